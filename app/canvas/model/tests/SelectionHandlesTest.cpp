/*
 * Checks where a selected mark's frame, handles and buttons lie, which of them a point hits, and
 * what a button press does to the mark. The geometry is tested first through the SelectionHandles
 * functions, then the model's presses, undo entries and selection rules, and last the pixels that
 * SelectionChromeDrawing paints. The y axis points up: a frame's visual top is QRectF::bottom(),
 * and top() is its lower edge. The drawing test samples pixels in the same canvas coordinates, so
 * a change of geometry can fail there too.
 */
#include "SelectionHandles.h"

#include "CanvasModelFakes.h"
#include "CanvasScene.h"
#include "EditCanvasModel.h"
#include "SelectionChromeDrawing.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QDir>
#include <gtest/gtest.h>
#include <numbers>

namespace zs {
namespace {

using testing::rectMark;

using namespace SelectionHandles;
using testing::CanvasPicture;

const QRectF kCanvas(0, 0, 400, 300);

// Without a source the loupe magnifies around its own centre. The picture has the size of kCanvas.
MagnifierAnnotation loupe(QPointF centre, double radius, double zoom,
                          std::optional<QPointF> source = std::nullopt) {
    return MagnifierAnnotation{centre, radius, Qt::red, 3, zoom, Image(QSizeF(400, 300)), source};
}

// The tip is optional; the tests pass one to see whether a button press removes it.
NumberAnnotation badge(QPointF centre, int number, std::optional<QPointF> tip = std::nullopt) {
    return NumberAnnotation{centre, tip, std::nullopt, number, Qt::red, 4};
}

// Builds a text without a rotation or a stored selection frame, so tests that need either set it
// afterwards.
TextAnnotation textMark(QPointF origin, bool callout = false) {
    TextAnnotation text;
    text.text = QStringLiteral("Release notes");
    text.origin = origin;
    text.color = QColor(250, 81, 77);
    text.fontSize = 20;
    text.hasCallout = callout;
    return text;
}

void expectNear(QPointF a, QPointF b, double tolerance = 1e-6) {
    EXPECT_NEAR(a.x(), b.x(), tolerance);
    EXPECT_NEAR(a.y(), b.y(), tolerance);
}

TEST(SelectionHandlesTest, ARectangleIsFramed6OutsideWithItsHandlesOnItsBounds) {
    const Annotation mark = rectMark(QRectF(100, 100, 80, 40));
    // The frame is the bounds grown by 6 on each side: 100 - 6 = 94 and 80 + 12 = 92. The handles
    // below lie on the bounds and not on this frame.
    EXPECT_EQ(selectionFrame(mark, kCanvas), QRectF(94, 94, 92, 52));
    const std::vector<std::pair<ResizeAnchor, QPointF>> points{
        {ResizeAnchor::topLeft, {100, 140}},     {ResizeAnchor::top, {140, 140}},
        {ResizeAnchor::topRight, {180, 140}},    {ResizeAnchor::right, {180, 120}},
        {ResizeAnchor::bottomRight, {180, 100}}, {ResizeAnchor::bottom, {140, 100}},
        {ResizeAnchor::bottomLeft, {100, 100}},  {ResizeAnchor::left, {100, 120}}};
    for (const auto& [anchor, point] : points) {
        expectNear(resizeHandlePoint(mark, anchor, kCanvas), point);
        // The press is off by 6 on both axes, about 8.5 away, and must still find the handle, as
        // the reach is wider than the exact spot.
        EXPECT_EQ(handleKindAt(mark, point + QPointF(6, 6), kCanvas), HandleKind::resize(anchor));
    }
    // The rotate handle is 22 above the frame's top edge, which is at 140 + 6 = 146, and not above
    // the mark's own edge.
    expectNear(rotateHandlePoint(mark, kCanvas), QPointF(140, 146 + 22));
    // The buttons hang off the frame's top-right corner (186, 146).
    EXPECT_EQ(deleteButtonRect(mark, kCanvas), QRectF(190, 124, 22, 22));
    EXPECT_FALSE(editTextButtonRect(mark, kCanvas));
}

// Handles can overlap on small marks, so the order of the checks decides which one a press takes.
// Changing that order changes what the user grabs.
TEST(SelectionHandlesTest, HitTestsFollowTheirOrder) {
    struct Case {
        const char* name;
        Annotation mark;
        QPointF point;
        std::optional<HandleKind> kind;
    };
    using Type = HandleKind::Type;
    // The first loupe's top-left handle is at (80, 120), the same point as its source, and the
    // source wins. In the 10 by 8 rectangle the press is exactly on the top handle, yet topLeft, 5
    // away, is checked first and taken: the first hit counts, not the nearest. The rotate handle
    // is at (140, 168), so x = 153 is just within its reach of 13. A press midway along the 6 long
    // arrow is 3 from both ends and gives the end.
    const std::vector<Case> cases{
        // The source of a loupe without one is its centre, inside the resize handles' reach
        // only for a tiny loupe; a source handle on a corner handle wins.
        {"source over resize",
         loupe({100, 100}, 20, 2, QPointF(80, 120)),
         {81, 119},
         HandleKind::of(Type::magnifierSource)},
        {"anchor order",
         rectMark(QRectF(100, 100, 10, 8)),
         {105, 108},
         HandleKind::resize(ResizeAnchor::topLeft)},
        {"rotate", rectMark(QRectF(100, 100, 80, 40)), {140, 170}, HandleKind::of(Type::rotate)},
        {"rotate reach 13",
         rectMark(QRectF(100, 100, 80, 40)),
         {153, 168},
         HandleKind::of(Type::rotate)},
        {"beyond the rotate reach", rectMark(QRectF(100, 100, 80, 40)), {153.5, 168}, std::nullopt},
        {"end before start",
         ArrowAnnotation{{100, 100}, {106, 100}, Qt::red, 4, ArrowStyle::line, std::nullopt},
         {103, 100},
         HandleKind::of(Type::arrowEnd)},
        {"start",
         LineAnnotation{{100, 100}, {200, 100}, Qt::red, 4},
         {92, 100},
         HandleKind::of(Type::arrowStart)},
        {"a badge has no handles", badge({100, 100}, 3), {100, 100}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handleKindAt(c.mark, c.point, kCanvas), c.kind);
    }
}

TEST(SelectionHandlesTest, ButtonSquaresAndTheirEffects) {
    const Annotation lens = loupe({200, 150}, 40, 1);
    // Zoom out centred at (188, 91), zoom in at (212, 91).
    EXPECT_EQ(chromeButtonAt(lens, {188, 91}, kCanvas), MarkChromeButton::zoomOut);
    EXPECT_EQ(chromeButtonAt(lens, {212, 91}, kCanvas), MarkChromeButton::zoomIn);
    // The point midway between the two squares belongs to neither, so a press there changes no
    // zoom.
    EXPECT_EQ(chromeButtonAt(lens, {200, 91}, kCanvas), std::nullopt);
    const Annotation number = badge({100, 100}, 4);
    // Radius 14: squares (78, 59) and (102, 59), 20 on a side; the right edge is outside.
    EXPECT_EQ(chromeButtonAt(number, {78, 59}, kCanvas), MarkChromeButton::numberDecrement);
    EXPECT_EQ(chromeButtonAt(number, {121.9, 78.9}, kCanvas), MarkChromeButton::numberIncrement);
    EXPECT_EQ(chromeButtonAt(number, {122, 70}, kCanvas), std::nullopt);

    struct Step {
        const char* name;
        Annotation mark;
        MarkChromeButton button;
        Annotation expected;
    };
    // The expected result of the last step: number 2 and no tip.
    NumberAnnotation untailed = badge({100, 100}, 2);
    // Values stop at their limits: 5.8 plus a zoom step of 0.5 would be 6.3 and is held at 6, zoom
    // does not go below 1, and a badge does not go below 1. At a limit the mark comes back equal
    // to the input, which lets a caller see that nothing changed.
    const std::vector<Step> steps{
        {"zoom in to the top", loupe({200, 150}, 40, 5.8), MarkChromeButton::zoomIn,
         loupe({200, 150}, 40, 6)},
        {"zoom out at 1", loupe({200, 150}, 40, 1), MarkChromeButton::zoomOut,
         loupe({200, 150}, 40, 1)},
        {"decrement 1", badge({100, 100}, 1), MarkChromeButton::numberDecrement,
         badge({100, 100}, 1)},
        {"increment drops the tail", badge({100, 100}, 1, QPointF(200, 200)),
         MarkChromeButton::numberIncrement, untailed},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(steppedByButton(s.mark, s.button), s.expected);
    }
}

TEST(SelectionHandlesTest, TextFramesKeepInsideTheCanvasAndTurnTheirHandlesNotTheirButtons) {
    TextAnnotation text = textMark({100, 40});
    const QRectF box = textSelectionBox(text);
    // With no stored frame, and the box inside the canvas, the frame is the text's own box.
    EXPECT_EQ(selectionFrame(text, kCanvas), box);

    // A fitted box reaching below the canvas: the frame's bottom sits on the canvas bottom.
    text.selectionFrame = QRectF(-4, -60, 200, 90);
    QRectF frame = selectionFrame(text, kCanvas);
    EXPECT_DOUBLE_EQ(frame.top(), 0);
    EXPECT_DOUBLE_EQ(frame.bottom(), 40 + 30);
    // Entirely below: one point high at its top.
    TextAnnotation sunk = textMark({100, -200});
    // Clipping this one to the canvas would leave nothing, since it ends far below y = 0. It keeps
    // a height of 1 so that there is still a frame to hang handles on.
    sunk.selectionFrame = QRectF(0, 0, 120, 30);
    frame = selectionFrame(sunk, kCanvas);
    // The frame covers both the text box and the stored frame, so the upper edge is taken from
    // their union.
    const QRectF united = textSelectionBox(sunk).united(QRectF(100, -200, 120, 30));
    EXPECT_DOUBLE_EQ(frame.height(), 1);
    EXPECT_DOUBLE_EQ(frame.bottom(), united.bottom());

    TextAnnotation turned = textMark({100, 100});
    turned.rotation = std::numbers::pi / 2;
    const QRectF r = selectionFrame(turned, kCanvas);
    // The turn is about the centre of the bounds, which need not be the centre of the frame; using
    // the frame's centre would put the corner elsewhere.
    const QPointF c = turned.bounds().center();
    // A quarter turn counter-clockwise: the top-right corner goes to the top-left.
    const QPointF corner(c.x() - (r.bottom() - c.y()), c.y() + (r.right() - c.x()));
    expectNear(buttonCorner(turned, kCanvas), corner, 1e-9);
    // The button starts from the turned corner, but its offset of (4, -22) is not turned, so it
    // stays upright. The resize handle below does turn with the text.
    EXPECT_EQ(deleteButtonRect(turned, kCanvas).topLeft(), corner + QPointF(4, -22));
    EXPECT_EQ(editTextButtonRect(turned, kCanvas)->size(), QSizeF(22, 22));
    expectNear(resizeHandlePoint(turned, ResizeAnchor::right, kCanvas),
               QPointF(c.x() - (r.center().y() - c.y()), c.y() + (r.right() - c.x())), 1e-9);
}

TEST(SelectionHandlesTest, CalloutTipHandlesDefaultBesideTheBubble) {
    const TextAnnotation text = textMark({100, 100}, true);
    const QRectF bubble = text.bubbleRect();
    // With no tip set, the handle waits 18 below the bubble's lower edge; the second one waits 18
    // to the left of it. Both need a place before the tips exist, or they could not be dragged
    // out.
    expectNear(*calloutTipHandlePoint(text), QPointF(bubble.center().x(), bubble.top() - 18));
    expectNear(*secondCalloutTipHandlePoint(text),
               QPointF(bubble.left() - 18, bubble.center().y()));
    // Ten from the second handle still counts as a hit.
    EXPECT_EQ(handleKindAt(text, QPointF(bubble.left() - 18, bubble.center().y() + 10), kCanvas),
              HandleKind::of(HandleKind::Type::secondTextCalloutTip));
    // A text without a callout has no tip handle, so the function returns nothing instead of a
    // default position.
    EXPECT_FALSE(calloutTipHandlePoint(textMark({100, 100})));
}

// The store reads its path from home, and the model is built from host and store, so the
// declaration order matters.
class SelectionChromeModelTest : public ::testing::Test {
protected:
    SelectionChromeModelTest() { model.setCanvasSize(kCanvas.size()); }
    // Selects the new mark alone by its index, which is the last one, since appended marks go to
    // the end. Chrome then belongs to the mark just added.
    void add(Annotation mark) {
        model.appendAnnotation(std::move(mark));
        const int last = static_cast<int>(model.annotations().size()) - 1;
        model.setSelection({last}, last);
    }

    ::zs::testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    ::zs::testing::RecordingCanvasHost host;
    EditCanvasModel model{host, store};
};

TEST_F(SelectionChromeModelTest, ButtonsActOnlyWhenTheyChangeTheMark) {
    add(loupe({200, 150}, 40, 1));
    // The press reports true because it hit a button, although zoom 1 cannot go lower. The empty
    // undo stack shows that the return value means handled, not changed.
    EXPECT_TRUE(model.pressChromeButton({188, 91}));
    EXPECT_TRUE(model.undoStack.empty());
    EXPECT_TRUE(model.pressChromeButton({212, 91}));
    EXPECT_EQ(model.undoStack.size(), 1U);
    EXPECT_EQ(model.annotations()[0]->as<MagnifierAnnotation>()->zoom, 1.5);

    add(badge({60, 200}, 3));
    model.numberCounter = 4;
    // The badge's increment square starts at (62, 159) and is 20 wide, so this is its centre.
    EXPECT_TRUE(model.pressChromeButton({72, 169}));
    EXPECT_EQ(model.annotations()[1]->as<NumberAnnotation>()->number, 4);
    // The counter was one above the badge's number and stays one above after the press.
    EXPECT_EQ(model.numberCounter, 5);

    // The delete button removes the mark as one step.
    const QRectF del = deleteButtonRect(*model.annotations()[1], kCanvas);
    EXPECT_TRUE(model.pressChromeButton(del.center()));
    // The loupe added first remains, but it does not become selected in place of the deleted
    // badge.
    EXPECT_EQ(model.annotations().size(), 1U);
    EXPECT_TRUE(model.selectedIndexes().empty());
}

TEST_F(SelectionChromeModelTest, TwoSelectedMarksOrAMarqueeHaveNoChrome) {
    add(rectMark(QRectF(100, 100, 80, 40)));
    // (100, 100) is the bottom-left handle; this confirms that it can be hit, so the misses below
    // come from the selection and not from the point.
    EXPECT_TRUE(model.handleKind({100, 100}));
    model.appendAnnotation(rectMark(QRectF(10, 10, 30, 30)));
    model.setSelection({0, 1}, 0);
    EXPECT_FALSE(model.handleKind({100, 100}));
    // (201, 135) is the centre of the delete button that the first rectangle would show if it were
    // selected alone.
    EXPECT_FALSE(model.chromeButton(QPointF(201, 135)));
    model.setSelection({0}, 0);
    // A marquee in progress hides the chrome even with a single mark selected, so that the press
    // belongs to the marquee.
    model.gesture.marqueeSelection = MarqueeSelection{};
    EXPECT_FALSE(model.hitsSelectionChrome({100, 100}));
}

// Tests pixels against loose limits instead of a stored picture, because smoothed edges mix the
// drawn colour with what lies under it.
TEST(SelectionChromeDrawingTest, ChromeOfATurnedTextAndARectangle) {
    ::zs::testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    ::zs::testing::RecordingCanvasHost host;
    EditCanvasModel model{host, store};
    model.setCanvasSize({240, 160});
    model.overrideBaseImage = testing::frozenBase();
    // Chrome past the canvas edge shows, as when the editor lets previews cross it.
    model.previewsAcrossSelectionEdge = true;
    TextAnnotation text = textMark({40, 80}, true);
    text.text = QStringLiteral("Ship it");
    text.rotation = std::numbers::pi / 10;
    text.calloutTip = QPointF(20, 30);
    model.appendAnnotation(text);
    const Annotation rect = rectMark(QRectF(150, 30, 60, 40));
    model.appendAnnotation(rect);
    const EditCanvasDecorations decorations = SelectionChromeDrawing::decorations();

    // Each mark's chrome alone, side by side in one picture.
    model.setSelection({0}, 0);
    // Each picture must be taken before the selection changes again, as it shows the model as it
    // stands at that moment.
    const CanvasPicture textChrome(model, decorations, 2);
    model.setSelection({1}, 1);
    const CanvasPicture rectChrome(model, decorations, 2);
    // And the hover highlights: a glowing arrow, a framed filled rectangle.
    model.clearSelection();
    model.appendAnnotation(
        ArrowAnnotation{{30, 140}, {110, 100}, Qt::red, 5, ArrowStyle::line, std::nullopt});
    RectAnnotation filled = rectMark(QRectF(150, 100, 60, 40));
    filled.fillMode = ShapeFillMode::opaque;
    model.appendAnnotation(filled);
    // Indexes follow the order of appending: the text is 0, the rectangle 1, the arrow 2 and the
    // filled rectangle 3. The selection was cleared first, so no resize handles mix with the
    // highlight.
    model.hoveredAnnotationIndex = 2;
    const CanvasPicture arrowHover(model, decorations, 2);
    model.hoveredAnnotationIndex = 3;
    const CanvasPicture rectHover(model, decorations, 2);
    const int w = textChrome.size().width();
    const int h = textChrome.size().height();
    QImage sheet(w * 2, h * 2, QImage::Format_ARGB32_Premultiplied);
    {
        // The inner block ends the painter before the image is saved; a QPainter must be done with
        // its image by then.
        QPainter p(&sheet);
        p.drawImage(0, 0, textChrome.image());
        p.drawImage(w, 0, rectChrome.image());
        p.drawImage(0, h, arrowHover.image());
        p.drawImage(w, h, rectHover.image());
    }
    // The sheet is meant for looking at and is not compared with anything, but a failed write
    // still stops the test here.
    ASSERT_TRUE(sheet.save(QStringLiteral(ZS_BINARY_DIR "/canvas-chrome.png")));

    // Resize handles: white discs with an accent ring, on the rectangle's bounds.
    const QColor accent = EditCanvasModel::selectionHighlightColor();
    // (210, 50) is the centre of the right resize handle, midway up the rectangle's right edge;
    // 4.3 further right lies its ring.
    const QColor handle = rectChrome.at(210, 50);
    EXPECT_GT(handle.lightness(), 230);
    EXPECT_LT(std::abs(rectChrome.at(214.3, 50).blue() - accent.blue()), 40);
    // The outline runs 6 outside: dashed grey on the frame's left edge, base inside it.
    const QRectF frame = selectionFrame(rect, model.bounds());
    int greyDashes = 0;
    // Walks y from 32 up to 67, 36 samples along the left edge, staying 8 away from the corners.
    // The dashes leave gaps, so a count above 8 is asked for instead of a fixed pattern.
    for (double y = frame.top() + 8; y < frame.bottom() - 8; y += 1) {
        const QColor seen = rectChrome.at(frame.left(), y);
        greyDashes += std::abs(seen.red() - seen.green()) < 12 &&
                      std::abs(seen.green() - seen.blue()) < 12 && seen.lightness() > 60;
    }
    EXPECT_GT(greyDashes, 8);
    // The delete button: dark disc with a white cross at its centre.
    const QRectF del = deleteButtonRect(rect, model.bounds());
    // This button spans x from 220 to 242 on a canvas 240 wide, so it crosses the edge and relies
    // on the preview setting above. The samples at x = 231 and 237 lie on the canvas.
    EXPECT_GT(rectChrome.at(del.center().x(), del.center().y()).lightness(), 200);
    EXPECT_LT(rectChrome.at(del.center().x() + 6, del.center().y()).lightness(), 60);
    // The turned text's buttons stay upright beside its turned corner.
    const QRectF edit = *editTextButtonRect(text, model.bounds());
    // A point 0.8 inside the button's lower edge, where the accent rim runs. It is found from the
    // unturned rectangle, so it would miss if the button were placed or turned differently.
    const QColor editRim = textChrome.at(edit.center().x(), edit.top() + 0.8);
    EXPECT_LT(std::abs(editRim.blue() - accent.blue()), 50);
    EXPECT_LT(textChrome.at(edit.center().x() + 5, edit.center().y() - 5).lightness(), 70);

    // A hovered arrow turns the accent colour with a soft glow beside its stroke.
    const QColor onArrow = arrowHover.at(70, 120);
    EXPECT_LT(std::abs(onArrow.blue() - accent.blue()), 30);
    EXPECT_LT(std::abs(onArrow.red() - accent.red()), 30);
    // The arrow's line passes through (70, 120), its midpoint. This point is 5 higher, about 4.5
    // from the line when measured across it.
    const QColor beside = arrowHover.at(70, 125);
    // The earlier picture serves as the background: it was taken before the arrow was added, while
    // the text and the first rectangle are in both. A difference here therefore comes from the
    // hovered arrow.
    const QColor bare = rectChrome.at(70, 125);
    EXPECT_GT(beside.blue(), bare.blue());
    // A hovered filled rectangle gets an accent frame 5 outside its bounds.
    const QColor rim = rectHover.at(145, 120);
    EXPECT_LT(std::abs(rim.blue() - accent.blue()), 40);
}

} // namespace
} // namespace zs
