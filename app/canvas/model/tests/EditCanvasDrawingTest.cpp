/*
 * Paints an EditCanvasModel through CanvasPicture and compares single pixels with a reference copy
 * of the base image, then checks the rectangles that drawingBounds reports. The fixture supplies a
 * 240 x 160 canvas over frozenBase(), so the colour of a pixel without decoration is known in
 * advance. Tests write marks, styles and gesture state straight into the model instead of sending
 * pointer events. A picture shows the model as it was when the picture was built, so a test that
 * changes the model builds another one. Points are in canvas coordinates with y upward, and baseAt
 * turns them into image rows.
 */
#include "EditCanvasDrawing.h"

#include "CanvasGeometry.h"
#include "CanvasModelFakes.h"
#include "CanvasScene.h"
#include "MarkGeometry.h"
#include "ShapeDrawing.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

using testing::CanvasPicture;
using testing::frozenBase;

// Compares red, green and blue separately and leaves alpha out. A difference equal to the
// tolerance still passes, so 252 matches 255 at the default of 3.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Darker in every channel by more than the antialiasing could explain.
bool dimmed(const QColor& seen, const QColor& base) {
    // The + 2 keeps dark channels passable: a base channel of 0 gives a limit of 2, so a seen 0
    // counts as dimmed, while 200 gives about 142. All three channels have to pass.
    return seen.red() < base.red() * 0.7 + 2 && seen.green() < base.green() * 0.7 + 2 &&
           seen.blue() < base.blue() * 0.7 + 2;
}

// The opaque fill lets a probe anywhere inside the rectangle meet the mark's colour, not just a
// probe on its outline.
RectAnnotation rectMark(const QRectF& rect, QColor color = Qt::blue, double width = 4) {
    RectAnnotation mark;
    mark.rect = rect;
    mark.color = color;
    mark.lineWidth = width;
    mark.fillMode = ShapeFillMode::opaque;
    return mark;
}

// The braces fill ArrowAnnotation by position, so a change to the order of its members changes
// what these values mean.
ArrowAnnotation arrowMark(QPointF from, QPointF to) {
    return {from, to, Qt::blue, 6, ArrowStyle::line, std::nullopt};
}

class EditCanvasDrawingTest : public ::testing::Test {
protected:
    // The height of 160 belongs together with the 159 in baseAt. If one changes, the other has to
    // follow, or expected colours come from the wrong row.
    EditCanvasDrawingTest() {
        model.setCanvasSize({240, 160});
        model.overrideBaseImage = frozenBase();
    }
    // Canvas y counts from the bottom and image rows from the top, so baseAt(5, 150) reads row 9.
    // Fractions are cut off: x = 20.5 reads column 20. The point must lie on the canvas, because
    // QImage::pixelColor gives an invalid colour outside the image.
    QColor baseAt(double x, double y) const {
        return m_pixels.pixelColor(static_cast<int>(x), static_cast<int>(159 - y));
    }

    // Comes from its own frozenBase() call, so the reference stays the same when a test gives the
    // model another base image.
    QImage m_pixels = *frozenBase().bestCGImage();
    ::zs::testing::TempHome home;
    // Members are built in this order and destroyed in reverse: the directory exists before the
    // store gets a path in it, and the model, which is built from host and store, goes before
    // both.
    UserDefaults store{home.path() / "defaults"};
    ::zs::testing::RecordingCanvasHost host;
    EditCanvasModel model{host, store};
};

TEST_F(EditCanvasDrawingTest, TheBaseIsDrawnPixelForPixelAndNothingPastTheBounds) {
    model.appendAnnotation(rectMark(QRectF(200, 120, 80, 80)));
    // The drag spans x 10 to 300 and y -30 to 10, so its preview would reach past the right and
    // bottom edges.
    model.gesture.shapeStart = QPointF(10, 10);
    model.gesture.shapeCurrent = QPointF(300, -30);
    model.setActiveTool(EditTool::mosaic);
    const CanvasPicture picture(model);
    EXPECT_EQ(picture.at(5, 150), baseAt(5, 150));
    EXPECT_EQ(picture.at(-10, 50), CanvasPicture::kDesktop);
    // This point lies inside the mark, which spans x 200 to 280 and y 120 to 200, but outside the
    // canvas. The next probe does the same for the dragged shape.
    EXPECT_EQ(picture.at(260, 180), CanvasPicture::kDesktop) << "the mark is cut at the edge";
    EXPECT_EQ(picture.at(260, -20), CanvasPicture::kDesktop) << "so is the shape preview";
    EXPECT_EQ(EditCanvasDrawing::drawingBounds(model), model.bounds());

    // The flag widens the drawing area beyond the canvas, so the part of the mark cut off above
    // now appears. The base image still ends at x = 0, which the last probe checks.
    model.previewsAcrossSelectionEdge = true;
    model.setSelection({0}, 0);
    const CanvasPicture across(model);
    EXPECT_TRUE(near(across.at(270, 190), Qt::blue)) << "the mark shows whole";
    EXPECT_EQ(across.at(-10, 50), CanvasPicture::kDesktop);
}

TEST_F(EditCanvasDrawingTest, SpotlightsDimEverythingElseLastAndNeverEachOther) {
    model.appendAnnotation(SpotlightAnnotation{QRectF(20, 20, 60, 60)});
    model.appendAnnotation(SpotlightAnnotation{QRectF(140, 60, 60, 60)});
    // Added after the spotlights, the arrow is still dimmed outside them.
    model.appendAnnotation(arrowMark({10, 100}, {230, 100}));
    const CanvasPicture picture(model);
    // Exact equality in the middle of both spotlights rules out a separate dimming layer per
    // spotlight, since the layer of one would darken the opening of the other.
    EXPECT_EQ(picture.at(50, 50), baseAt(50, 50));
    EXPECT_EQ(picture.at(170, 90), baseAt(170, 90));
    EXPECT_TRUE(dimmed(picture.at(110, 30), baseAt(110, 30)));
    // The openings span x 20 to 80 and x 140 to 200. The arrow at y = 100 is therefore outside
    // both at x = 110 and inside the second at x = 170, and the undimmed blue there serves as the
    // reference.
    const QColor arrowOutside = picture.at(110, 100);
    const QColor arrowInside = picture.at(170, 100);
    EXPECT_TRUE(near(arrowInside, Qt::blue));
    EXPECT_TRUE(dimmed(arrowOutside, arrowInside));
}

TEST_F(EditCanvasDrawingTest, TheSpotlightDragDimsLiveAndAFlatDragNotAtAll) {
    model.setActiveTool(EditTool::spotlight);
    model.gesture.shapeStart = QPointF(20, 20);
    model.gesture.shapeCurrent = QPointF(100, 90);
    EXPECT_EQ(EditCanvasDrawing::spotlightPreviewRect(model), QRectF(20, 20, 80, 70));
    const CanvasPicture dragging(model);
    EXPECT_EQ(dragging.at(60, 60), baseAt(60, 60));
    EXPECT_TRUE(dimmed(dragging.at(200, 140), baseAt(200, 140)));

    // Start and current now share y = 20, so the rectangle has no height and no preview exists.
    // Dimming around such a drag would darken the whole canvas without any opening.
    model.gesture.shapeCurrent = QPointF(100, 20);
    EXPECT_FALSE(EditCanvasDrawing::spotlightPreviewRect(model));
    const CanvasPicture flat(model);
    EXPECT_EQ(flat.at(200, 140), baseAt(200, 140));
}

TEST_F(EditCanvasDrawingTest, SelectedMarksGetOutlinesOrTheChrome) {
    model.appendAnnotation(rectMark(QRectF(20, 20, 40, 40)));
    model.appendAnnotation(rectMark(QRectF(120, 60, 40, 40)));
    int chromeCalls = 0;
    EditCanvasDecorations decorations;
    // Counts calls and paints nothing, so the chrome leaves no pixels that the outline search
    // below could mistake for a dash.
    decorations.drawSelectedMarkChrome = [&](QPainter&, const EditCanvasModel&, int) {
        ++chromeCalls;
    };
    // Growing by 8 moves the left edge of the first mark's frame from x = 20 to x = 12, the column
    // that outlined searches.
    decorations.selectionFrame = [](const EditCanvasModel&, const Annotation& mark) {
        return geometry::grown(mark.bounds(), 8);
    };
    const QColor outline = EditCanvasModel::dashedOutlineColor();
    // The outline's left edge at x = 12 runs dashes of 4 from the frame's corner.
    const auto outlined = [&](const CanvasPicture& p) {
        // A single row might fall into a gap between two dashes, so the rows from 13 to 19 are
        // searched until one shows the outline.
        for (double y = 13; y < 20; y += 1) {
            const QColor c = p.at(12, y);
            // Green and blue are taken from the pixel itself, so only red is really compared, with
            // nine parts outline over one part base and a tolerance of 40. The second condition
            // keeps a bare base pixel from counting when its red happens to be that close.
            if (near(c,
                     QColor(static_cast<int>(outline.red() * 0.9 + 0.1 * baseAt(12, y).red()),
                            c.green(), c.blue()),
                     40) &&
                c != baseAt(12, y)) {
                return true;
            }
        }
        return false;
    };

    // Two selected marks get outlines and no chrome; the single selection below gets the chrome
    // and no outline.
    model.setSelection({0, 1}, 1);
    EXPECT_TRUE(outlined(CanvasPicture(model, decorations)));
    EXPECT_EQ(chromeCalls, 0);

    model.setSelection({0}, 0);
    EXPECT_FALSE(outlined(CanvasPicture(model, decorations)));
    EXPECT_EQ(chromeCalls, 1);

    // The last member is false, as for a marquee not yet dragged far enough, and its mere presence
    // already swaps the chrome for the outline.
    model.gesture.marqueeSelection = MarqueeSelection{{1, 1}, {2, 2}, {}, false};
    EXPECT_TRUE(outlined(CanvasPicture(model, decorations)));
    EXPECT_EQ(chromeCalls, 1) << "a marquee shows the outline only";
}

TEST_F(EditCanvasDrawingTest, HoverIsDrawnForAnUnselectedMarkOnly) {
    model.appendAnnotation(rectMark(QRectF(20, 20, 40, 40)));
    std::vector<int> hovered;
    EditCanvasDecorations decorations;
    decorations.drawHoverHighlight = [&](QPainter&, const EditCanvasModel&, int index) {
        hovered.push_back(index);
    };
    model.hoveredAnnotationIndex = 0;
    // The temporary is built for the callbacks that run while it paints; its pixels are not read.
    CanvasPicture(model, decorations);
    model.setSelection({0}, 0);
    CanvasPicture(model, decorations);
    // Index 3 has no mark behind it, as only one was added. A stale hover index has to be skipped,
    // not passed on to the callback.
    model.hoveredAnnotationIndex = 3;
    CanvasPicture(model, decorations);
    EXPECT_EQ(hovered, std::vector<int>{0});
}

TEST_F(EditCanvasDrawingTest, EachGesturePreviewShowsWhileItsStateExists) {
    // The probe is a canvas point. An invalid expected colour means the pixel merely has to differ
    // from the picture taken before the gesture, which suits a glyph whose exact colour is not
    // known.
    struct Case {
        const char* name;
        std::function<void(EditCanvasModel&)> set;
        QPointF probe;
        QColor expected;
    };
    const Case cases[] = {
        {"pen",
         [](EditCanvasModel& m) {
             m.styles.currentPenColor = Qt::magenta;
             m.gesture.currentPenPoints = QList<QPointF>{{20, 20}, {100, 20}};
         },
         {60, 20},
         Qt::magenta},
        {"rectangle",
         [](EditCanvasModel& m) {
             m.setActiveTool(EditTool::rectangle);
             m.styles.currentRectangleColor = Qt::cyan;
             m.styles.currentShapeFillMode = ShapeFillMode::opaque;
             m.gesture.shapeStart = QPointF(20, 20);
             m.gesture.shapeCurrent = QPointF(80, 60);
         },
         {50, 40},
         Qt::cyan},
        {"line",
         [](EditCanvasModel& m) {
             m.setActiveTool(EditTool::line);
             m.styles.currentLineColor = Qt::yellow;
             m.gesture.shapeStart = QPointF(20, 100);
             m.gesture.shapeCurrent = QPointF(200, 100);
         },
         {110, 100},
         Qt::yellow},
        {"shift makes the line horizontal",
         [](EditCanvasModel& m) {
             m.setActiveTool(EditTool::line);
             m.styles.currentLineColor = Qt::yellow;
             m.gesture.shapeStart = QPointF(20, 100);
             // The horizontal distance of 180 outweighs the vertical 30, so the preview ends at
             // (200, 100). Without the modifier the line would pass x = 190 at about y = 128 and
             // miss the probe.
             m.gesture.shapeCurrent = QPointF(200, 130);
             m.gesture.modifierFlags = 0x20000;
         },
         {190, 100},
         Qt::yellow},
        {"pending number",
         [](EditCanvasModel& m) {
             m.styles.currentNumberColor = Qt::red;
             // The probe looks 8 to the left of the first point, so the badge is expected around
             // (120, 80) although the second point has moved on.
             m.gesture.pendingNumberCreate = PendingNumberCreate{{120, 80}, {150, 90}};
         },
         {120 - 8, 80},
         Qt::red},
        {"emoji preview",
         [](EditCanvasModel& m) {
             m.setActiveTool(EditTool::emoji);
             m.styles.currentEmoji = QStringLiteral("X");
             m.gesture.emojiPreviewPoint = QPointF(1000, 1000);
         },
         // Pulled 8 points inside the corner, like a stamp: centred on (210, 130).
         {210, 130},
         QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model per case keeps the tool, styles and gesture state of one case out of the
        // next.
        EditCanvasModel m(model.host(), store);
        m.setCanvasSize({240, 160});
        m.overrideBaseImage = frozenBase();
        const CanvasPicture before(m);
        c.set(m);
        const CanvasPicture after(m);
        if (c.expected.isValid()) {
            EXPECT_TRUE(near(after.at(c.probe.x(), c.probe.y()), c.expected, 8))
                << after.at(c.probe.x(), c.probe.y()).name().toStdString();
        } else {
            EXPECT_NE(after.at(c.probe.x(), c.probe.y()), before.at(c.probe.x(), c.probe.y()));
        }
    }
}

TEST_F(EditCanvasDrawingTest, MarqueeAndEraserBoxesFollowTheirRules) {
    // The box is there but its last member is false, so nothing may be painted. With true, the
    // larger box below has to tint its inside.
    model.gesture.marqueeSelection = MarqueeSelection{{20, 20}, {22, 22}, {}, false};
    EXPECT_EQ(CanvasPicture(model).at(20.5, 21), baseAt(20.5, 21)) << "not yet dragged";
    model.gesture.marqueeSelection = MarqueeSelection{{20, 20}, {100, 80}, {}, true};
    EXPECT_NE(CanvasPicture(model).at(60, 50), baseAt(60, 50));
    model.gesture.marqueeSelection.reset();

    // Unlike the marquee, the eraser box shows even while its last member is false. The marquee
    // was reset first so that it cannot add to the colour measured here.
    model.gesture.eraserSelection = EraserSelection{{20, 20}, {100, 80}, false};
    const QColor inside = CanvasPicture(model).at(60, 50);
    EXPECT_GT(inside.red(), baseAt(60, 50).red()) << "a red wash from the first step";
}

TEST_F(EditCanvasDrawingTest, ATextPressPreviewsAnEmptyBubbleWithATailToThePointer) {
    model.styles.currentTextCallout = true;
    model.setCurrentFontColor(Qt::blue);
    // Start and current are equal, so the bubble appears beside the press point without a tail,
    // and (60, 40) further down keeps the base colour.
    model.gesture.pendingTextCreate = PendingTextCreate{{60, 100}, {60, 100}, false};
    const CanvasPicture still(model);
    EXPECT_TRUE(near(still.at(62, 90), Qt::blue));
    EXPECT_EQ(still.at(60, 40), baseAt(60, 40));

    model.gesture.pendingTextCreate->current = QPointF(60, 30);
    const CanvasPicture pulled(model);
    // The probe is 6 above the pointer, close to the narrow end of the tail, hence the wider
    // tolerance of 20.
    EXPECT_TRUE(near(pulled.at(60, 36), Qt::blue, 20)) << "the tail reaches the pointer";

    model.styles.currentTextCallout = false;
    // Without the callout a drag previews a plain box. It spans x 20 to 120 and y 60 to 120, and
    // the probe is its centre.
    model.gesture.pendingTextCreate = PendingTextCreate{{20, 120}, {120, 60}, false};
    EXPECT_NE(CanvasPicture(model).at(70, 90), baseAt(70, 90)) << "the dragged box";
}

TEST_F(EditCanvasDrawingTest, ATransparentBaseShowsTheDesktopOnlyWhereItIsClear) {
    model.overrideBaseImage = frozenBase(true);
    EXPECT_TRUE(EditCanvasDrawing::hasTransparency(*model.overrideBaseImage));
    EXPECT_FALSE(EditCanvasDrawing::hasTransparency(frozenBase()));
    // An image with a size but no pixels given to it has to count as having no transparency.
    EXPECT_FALSE(EditCanvasDrawing::hasTransparency(Image(QSizeF(10, 10))));
    // With the backdrop on, a checkerboard would lie under the clear pixels in place of the
    // desktop.
    model.drawsTransparencyBackdrop = false;
    const CanvasPicture picture(model);
    EXPECT_EQ(picture.at(10, 10), baseAt(10, 10));
    EXPECT_NE(picture.at(200, 10), baseAt(200, 10));
}

// A new QImage holds uninitialised pixels, so the fill is needed even for a fully clear image. The
// format keeps alpha, which the checkerboard test relies on.
Image solid(int w, int h, QColor colour) {
    QImage pixels(w, h, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(colour);
    return Image::fromQImage(pixels);
}

TEST_F(EditCanvasDrawingTest, ACheckerboardLiesUnderATransparentBaseOnly) {
    // Cells of 14 from the canvas's corner: (3, 3) and (17, 3) lie in neighbouring cells.
    model.overrideBaseImage = solid(240, 160, QColor(0, 0, 0, 0));
    const CanvasPicture checked(model);
    EXPECT_NE(checked.at(3, 3), CanvasPicture::kDesktop);
    EXPECT_NE(checked.at(3, 3), checked.at(17, 3));
    // x = 31 lies two cells of 14 further than x = 3, so the shade repeats there.
    EXPECT_EQ(checked.at(3, 3), checked.at(31, 3));

    model.drawsTransparencyBackdrop = false;
    EXPECT_EQ(CanvasPicture(model).at(3, 3), CanvasPicture::kDesktop);

    // With the backdrop on again but an opaque base, the two points that differed above both show
    // the base.
    model.drawsTransparencyBackdrop = true;
    model.overrideBaseImage = frozenBase();
    const CanvasPicture opaque(model);
    EXPECT_EQ(opaque.at(3, 3), baseAt(3, 3));
    EXPECT_EQ(opaque.at(17, 3), baseAt(17, 3));
}

TEST_F(EditCanvasDrawingTest, ACornerRadiusRoundsTheWholeCanvas) {
    // The mark covers the lower left corner. With a radius of 20 the corner's arc is centred on
    // (20, 20), about 27 away from (1, 1), so both base and mark are cut there.
    model.appendAnnotation(rectMark(QRectF(-20, -20, 60, 60)));
    model.beautifyCornerRadius = 20;
    const CanvasPicture rounded(model);
    EXPECT_EQ(rounded.at(1, 1), CanvasPicture::kDesktop) << "the mark is cut with the corner";
    EXPECT_EQ(rounded.at(238, 158), CanvasPicture::kDesktop);
    EXPECT_EQ(rounded.at(120, 80), baseAt(120, 80));
    EXPECT_EQ(model.beautifyCornerMask.cachedRadius(), 20);
    // Copies of a QImage share their data and cacheKey, so an equal key after the second picture
    // shows that no new mask was made.
    const QImage mask = model.beautifyCornerMask.cachedImage();
    // Needs a name: CanvasPicture(model) alone as a statement would be read as the declaration of
    // a local called model.
    CanvasPicture again(model);
    EXPECT_EQ(model.beautifyCornerMask.cachedImage().cacheKey(), mask.cacheKey())
        << "the mask is reused";
}

TEST_F(EditCanvasDrawingTest, DrawingBoundsFollowTheMarksTheSelectionAndTheGesture) {
    model.previewsAcrossSelectionEdge = true;
    const double m = 40; // every style at its default: max(16, 30, 4, 40)
    // The expected rectangles below are built with m, so another margin makes them meaningless and
    // the test stops here.
    ASSERT_EQ(EditCanvasDrawing::drawingMargin(model), m);
    const QRectF b = model.bounds();
    const auto grown = [](const QRectF& r, double d) { return geometry::grown(r, d); };

    struct Case {
        const char* name;
        std::function<void(EditCanvasModel&)> set;
        QRectF expected;
    };
    LineAnnotation line{{300, 50}, {400, 50}, Qt::red, 10};
    // A quarter turn about the centre (280, 50) swaps 40 x 20 for 20 x 40, which gives QRectF(270,
    // 30, 20, 40) before the margin.
    RectAnnotation turned = rectMark(QRectF(260, 40, 40, 20));
    turned.rotation = M_PI / 2;
    const Case cases[] = {
        {"nothing", [](EditCanvasModel&) {}, b},
        {"a line, grown by half its width", [&](EditCanvasModel& mm) { mm.appendAnnotation(line); },
         b.united(grown(QRectF(295, 45, 110, 10), m))},
        {"a turned rectangle", [&](EditCanvasModel& mm) { mm.appendAnnotation(turned); },
         b.united(grown(QRectF(270, 30, 20, 40), m))},
        {"a selected rectangle grows by 6",
         [&](EditCanvasModel& mm) {
             mm.appendAnnotation(rectMark(QRectF(300, 100, 20, 20)));
             mm.setSelection({0}, 0);
         },
         b.united(grown(QRectF(294, 94, 32, 32), m))},
        {"pen points",
         [&](EditCanvasModel& mm) {
             // Each point contributes a square of side 80, the margin of 40 on either side: (-100,
             // 0) gives x -140 to -60 and y -40 to 40.
             mm.gesture.currentPenPoints = QList<QPointF>{{-100, 0}, {0, 300}};
         },
         b.united(QRectF(-140, -40, 80, 80)).united(QRectF(-40, 260, 80, 80))},
        {"a shape needs both points",
         [&](EditCanvasModel& mm) { mm.gesture.shapeStart = QPointF(500, 500); }, b},
        {"eraser points",
         [&](EditCanvasModel& mm) {
             mm.gesture.eraserSelection = EraserSelection{{500, 10}, {10, 10}, false};
         },
         b.united(QRectF(460, -30, 80, 80)).united(QRectF(-30, -30, 80, 80))},
        {"a wider marker widens the margin",
         [&](EditCanvasModel& mm) {
             // The margin becomes 60 here, so m does not apply and the expected box runs from -60
             // to 60 around the point (0, 0).
             mm.setCurrentMarkerLineWidth(10);
             mm.gesture.pendingNumberCreate = PendingNumberCreate{{0, 0}, {0, 0}};
         },
         b.united(QRectF(-60, -60, 120, 120))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditCanvasModel mm(model.host(), store);
        mm.setCanvasSize({240, 160});
        mm.previewsAcrossSelectionEdge = true;
        c.set(mm);
        const QRectF got = EditCanvasDrawing::drawingBounds(mm);
        // The quarter turn goes through M_PI, so its bounds may carry rounding errors that an
        // exact comparison would reject.
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(got.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(got.height(), c.expected.height(), 1e-9);
    }
}

TEST_F(EditCanvasDrawingTest, ASelectedTextIsBoundedByItsBoxAndDecorations) {
    model.previewsAcrossSelectionEdge = true;
    TextAnnotation text;
    text.text = QStringLiteral("Hello");
    text.origin = {300, 20};
    text.color = Qt::red;
    text.fontSize = 50;
    text.hasStroke = true;
    // The frame is relative to the text's origin. Moved by (300, 20) it spans x 296 to 596 and y
    // -180 to 80, taller than the canvas.
    text.selectionFrame = QRectF(-4, -200, 300, 260);
    model.appendAnnotation(text);
    model.setSelection({0}, 0);
    const QRectF box = geometry::grown(text.textFrame(), 1.5);
    const QRectF v = box.united(text.selectionFrame->translated(text.origin));
    // The frame's bottom is raised so that it spans at most the canvas's height.
    const double y0 =
        std::max({v.y(), std::min(v.y() + v.height() - 1, 0.0), v.y() + v.height() - 160});
    // The top edge stays and the height shrinks to match y0. For the selection frame alone, the
    // three candidates are -180, 0 and -80, so the bottom would rise to 0 and leave a height of
    // 80.
    const QRectF d(v.x(), y0, v.width(), v.y() + v.height() - y0);
    const QRectF expected =
        model.bounds().united(geometry::grown(text.textFrame(), 40)).united(geometry::grown(d, 40));
    const QRectF got = EditCanvasDrawing::drawingBounds(model);
    EXPECT_NEAR(got.y(), expected.y(), 1e-9);
    EXPECT_NEAR(got.width(), expected.width(), 1e-9);
    EXPECT_NEAR(got.height(), expected.height(), 1e-9);
}

} // namespace
} // namespace zs
