/*
 * Checks how dragging a handle reshapes, turns or re-aims a mark, first through the HandleDrag
 * functions alone and then through mouse events on an EditCanvasModel. The drag helper runs begin
 * and one step for a press and a pointer position; an empty result means that the step was dropped
 * and the mark stays as it was. The model tests add what a single step cannot show: a drag of
 * several moves, its undo entry and the live modifier keys. The y axis points up, so a mark's
 * visual top is at QRectF::bottom(), and a bottomRight handle sits at the rectangle's smallest y.
 */
#include "HandleDrag.h"

#include "CanvasModelFakes.h"
#include "EditCanvasModel.h"
#include "HotKeys.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace zs {
namespace {

using Type = HandleKind::Type;
using HandleDrag::resizeRotatedRect;

const QRectF kCanvas(0, 0, 400, 300);
constexpr double kPi = std::numbers::pi;

// Rotates a vector about the origin, counter-clockwise for a positive angle because y points up.
// Callers turn an offset from a centre and add the centre back themselves.
QPointF turned(QPointF v, double angle) {
    return QPointF(v.x() * std::cos(angle) - v.y() * std::sin(angle),
                   v.x() * std::sin(angle) + v.y() * std::cos(angle));
}

// Compares within 1e-9 because scaled and rotated results carry rounding error that an exact
// QRectF comparison could trip over.
void expectRect(const QRectF& a, const QRectF& b) {
    EXPECT_NEAR(a.x(), b.x(), 1e-9);
    EXPECT_NEAR(a.y(), b.y(), 1e-9);
    EXPECT_NEAR(a.width(), b.width(), 1e-9);
    EXPECT_NEAR(a.height(), b.height(), 1e-9);
}

// Gives the mark a rough style with known values, so that a test can tell whether a resized copy
// still carries them.
RectAnnotation rectMark(const QRectF& rect, double rotation = 0) {
    RectAnnotation mark = testing::rectMark(rect, rotation);
    mark.roughStyle = RoughShapeStyle{7, 0.3, 2};
    return mark;
}

// The last argument to step supplies a picture on demand, and here it always returns nothing.
// Marks that need no fresh picture are unaffected, while a mosaic, which does, has its step
// dropped. Each call starts from the mark passed in, so successive drags in a test do not build on
// each other.
std::optional<Annotation> drag(const Annotation& mark, HandleKind kind, QPointF press, QPointF to,
                               bool shift = false) {
    const HandleDragState state = HandleDrag::begin(kind, 0, mark, press);
    return HandleDrag::step(state, to, shift, kCanvas, [] { return std::optional<Image>(); });
}

TEST(HandleDragTest, ATurnedRectangleKeepsTheEdgeOppositeItsHandle) {
    const QRectF rect(100, 100, 80, 40);
    const double angle = kPi / 6;
    // The middle of the left edge as drawn: 40 left of the centre, turned with the rectangle. A
    // resize moves the centre, and rotation is about the centre, so this point stays put only if
    // the new centre is chosen to compensate.
    const QPointF fixed = rect.center() + turned(QPointF(-40, 0), angle);
    for (double along : {120.0, 30.0, -50.0}) {
        SCOPED_TRACE(along);
        // The pointer is placed in the rectangle's own turned axes: along its width from the fixed
        // edge, and 15 across. The right handle must ignore the 15, which is why the height stays
        // 40 below.
        const QPointF p = fixed + turned(QPointF(along, 15), angle);
        const QRectF r =
            resizeRotatedRect(rect, angle, p, ResizeAnchor::right, ResizeAspectMode::free);
        // At -50 the pointer has crossed the fixed edge; the width is then 50, not negative, and
        // the old left edge becomes the right one.
        EXPECT_NEAR(r.width(), std::abs(along), 1e-9);
        EXPECT_NEAR(r.height(), 40, 1e-9);
        // The left edge's middle, drawn turned about the new centre, has not moved; past it
        // the rectangle lies on the other side.
        const QPointF edge =
            r.center() + turned(QPointF(along < 0 ? r.width() / 2 : -r.width() / 2, 0), angle);
        EXPECT_NEAR(edge.x(), fixed.x(), 1e-9);
        EXPECT_NEAR(edge.y(), fixed.y(), 1e-9);
    }
}

// Runs with no rotation, so that the expected rectangles can be worked out by hand for each aspect
// mode.
TEST(HandleDragTest, ShiftModesOfResizeRotatedRect) {
    struct Case {
        const char* name;
        QRectF rect;
        ResizeAnchor anchor;
        QPointF to;
        ResizeAspectMode mode;
        QRectF expected;
    };
    // In the first two cases the pointer is 100 right of and 40 below the fixed corner. Square
    // takes the longer side, 100, and so reaches down to 130 - 100 = 30. Keeping 60:30 scales by
    // the pointer's projection on the diagonal, (100 * 60 + 40 * 30) / (60 * 60 + 30 * 30) = 1.6,
    // which gives 96 by 48. From an edge, the other dimension grows evenly about the middle: a
    // height of 80 makes a square from x = 160 to 240 around 200. A rectangle without area comes
    // back unchanged, as it has no aspect to keep.
    const std::vector<Case> cases{
        // The fixed corner of bottomRight is the top left (100, 130).
        {"square corner",
         {100, 100, 60, 30},
         ResizeAnchor::bottomRight,
         {200, 90},
         ResizeAspectMode::square,
         {100, 30, 100, 100}},
        {"aspect corner",
         {100, 100, 60, 30},
         ResizeAnchor::bottomRight,
         {200, 90},
         ResizeAspectMode::keepAspect,
         {100, 82, 96, 48}},
        {"square from the top edge",
         {100, 100, 200, 50},
         ResizeAnchor::top,
         {200, 180},
         ResizeAspectMode::square,
         {160, 100, 80, 80}},
        {"aspect from the left edge",
         {100, 100, 200, 50},
         ResizeAnchor::left,
         {200, 125},
         ResizeAspectMode::keepAspect,
         {200, 112.5, 100, 25}},
        {"free corner past the fixed point",
         {100, 100, 60, 30},
         ResizeAnchor::topRight,
         {80, 90},
         ResizeAspectMode::free,
         {80, 90, 20, 10}},
        {"no area",
         {100, 100, 0, 30},
         ResizeAnchor::right,
         {200, 90},
         ResizeAspectMode::free,
         {100, 100, 0, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(resizeRotatedRect(c.rect, 0, c.to, c.anchor, c.mode), c.expected);
    }
}

TEST(HandleDragTest, ResizeRulesByKindAndTheirMinimums) {
    const auto bottomRight = HandleKind::resize(ResizeAnchor::bottomRight);
    // Shift: a rectangle squares, an image keeps its aspect, an emoji squares.
    auto r = drag(rectMark({100, 100, 60, 30}), bottomRight, {160, 100}, {200, 90}, true);
    expectRect(r->as<RectAnnotation>()->rect, {100, 30, 100, 100});
    // A resize must carry over fields it does not deal with, here the seed and the pass count set
    // by rectMark.
    EXPECT_EQ(r->as<RectAnnotation>()->roughStyle.seed, 7U);
    EXPECT_EQ(r->as<RectAnnotation>()->roughStyle.passes, 2);
    const ImageAnnotation image{Image(QSizeF(60, 30)), {100, 100, 60, 30}, 0};
    r = drag(image, bottomRight, {160, 100}, {200, 90}, true);
    expectRect(r->as<ImageAnnotation>()->rect, {100, 82, 96, 48});

    // Below the minimum the step is dropped: 4 for shapes, 12 for pictures.
    EXPECT_FALSE(drag(rectMark({100, 100, 60, 30}), bottomRight, {160, 100}, {103, 90}));
    // The limit itself is allowed: the fixed corner is at x = 100, so a pointer at 104 leaves a
    // width of exactly 4, while 103 leaves 3.
    EXPECT_TRUE(drag(rectMark({100, 100, 60, 30}), bottomRight, {160, 100}, {104, 90}));
    EXPECT_FALSE(drag(image, bottomRight, {160, 100}, {111, 90}));
    const EmojiAnnotation emoji{QStringLiteral("x"), {100, 100, 44, 44}, 0};
    // Either side can fall short: the width is still 44, but the height is 144 - 133 = 11, under
    // 12.
    EXPECT_FALSE(drag(emoji, bottomRight, {144, 100}, {144, 133}));

    // A spotlight jumps back to its size at the press inside the zone.
    const SpotlightAnnotation spot{{100, 100, 60, 30}};
    // The pointer leaves a width of 2. Unlike the shapes above, the spotlight still returns a
    // mark, so this step changes the picture instead of being skipped.
    r = drag(spot, bottomRight, {160, 100}, {102, 50});
    EXPECT_EQ(r->as<SpotlightAnnotation>()->rect, QRectF(100, 100, 60, 30));
    // Ten to the left of the fixed corner is outside the zone again, and the rectangle flips over
    // to span 90 to 100.
    r = drag(spot, bottomRight, {160, 100}, {90, 50});
    EXPECT_EQ(r->as<SpotlightAnnotation>()->rect, QRectF(90, 50, 10, 80));

    // A loupe's radius is the distance from its centre, never below 16.
    const MagnifierAnnotation lens{{200, 150},  40, Qt::red, 3, 2, Image(QSizeF(400, 300)),
                                   std::nullopt};
    // The pointer is 15 from the centre, one short of the minimum, so the step is dropped rather
    // than held at 16.
    EXPECT_FALSE(drag(lens, HandleKind::resize(ResizeAnchor::left), {160, 150}, {185, 150}));
    // The pointer is off the handle's own axis: 30 across and 40 up give a distance of 50, so a
    // loupe's handle does not restrict the direction.
    r = drag(lens, HandleKind::resize(ResizeAnchor::top), {200, 190}, {230, 190});
    EXPECT_DOUBLE_EQ(r->as<MagnifierAnnotation>()->radius, 50);

    // A mosaic without a base picture cannot be rendered: dropped.
    const MosaicAnnotation mosaic{
        {100, 100, 60, 30}, Image(QSizeF(60, 30)), 20, MosaicStyle::pixelate, 12};
    EXPECT_FALSE(drag(mosaic, bottomRight, {160, 100}, {200, 90}));
}

// The angle added is the one swept around the centre since the press, on top of the rotation the
// mark already had. Shift then rounds the sum to steps of pi / 12, which is 15 degrees.
TEST(HandleDragTest, RotationFollowsThePressAndSnapsWithShift) {
    const RectAnnotation mark = rectMark({100, 100, 80, 40}, 0.2);
    const QPointF c(140, 120);
    const QPointF press = c + QPointF(0, 50);
    const auto at = [&](double degrees) { return c + turned(QPointF(0, 50), degrees * kPi / 180); };
    // No movement must leave 0.2 as it is; taking the pointer's absolute angle instead would make
    // the mark jump at the press.
    auto r = drag(mark, HandleKind::of(Type::rotate), press, press);
    EXPECT_NEAR(r->rotation(), 0.2, 1e-12);
    r = drag(mark, HandleKind::of(Type::rotate), press, at(10));
    EXPECT_NEAR(r->rotation(), 0.2 + kPi / 18, 1e-12);
    const double base = 0.2 * 180 / kPi;
    // Halves go away from zero: turned by exactly half a step, not moved.
    for (double sign : {1.0, -1.0}) {
        // Starts at plus or minus 7.5 degrees, halfway between two steps. Both signs are tried
        // because rounding halves upward would send -7.5 to 0 instead of -15.
        const RectAnnotation half = rectMark({100, 100, 80, 40}, sign * (kPi / 12) / 2);
        r = drag(half, HandleKind::of(Type::rotate), press, press, true);
        EXPECT_DOUBLE_EQ(r->rotation(), sign * kPi / 12);
    }
    // The mark starts at about 11.5 degrees and is turned by about 28.5, to a total of 40, which
    // snaps to 45. Snapping the turn alone would give 30 + 11.5 = 41.5 and fail.
    r = drag(mark, HandleKind::of(Type::rotate), press, at(40 - base), true);
    EXPECT_NEAR(r->rotation(), 3 * kPi / 12, 1e-9);
}

TEST(HandleDragTest, TipsSourcesAndLineEnds) {
    TextAnnotation text;
    text.text = QStringLiteral("Hello");
    text.origin = {100, 100};
    text.color = Qt::red;
    text.hasCallout = true;
    const QRectF bubble = text.bubbleRect();
    // QRectF::top() is the smallest y, so this is the middle of the bubble's lower edge on screen.
    const QPointF below(bubble.center().x(), bubble.top());
    // Released 10 from the bubble, the callout keeps no tip of its own; at 30 the tip is stored
    // exactly where the pointer is.
    auto r = drag(text, HandleKind::of(Type::textCalloutTip), below, below - QPointF(0, 10));
    EXPECT_FALSE(r->as<TextAnnotation>()->calloutTip);
    r = drag(text, HandleKind::of(Type::textCalloutTip), below, below - QPointF(0, 30));
    EXPECT_EQ(r->as<TextAnnotation>()->calloutTip, below - QPointF(0, 30));
    // The two tips are independent: moving the second leaves the first unset.
    r = drag(text, HandleKind::of(Type::secondTextCalloutTip), below, below - QPointF(0, 30));
    EXPECT_EQ(r->as<TextAnnotation>()->secondCalloutTip, below - QPointF(0, 30));
    EXPECT_FALSE(r->as<TextAnnotation>()->calloutTip);
    text.hasCallout = false;
    // Without a callout there is no tip to move, so the step is dropped even though the handle
    // kind asks for one.
    EXPECT_FALSE(drag(text, HandleKind::of(Type::textCalloutTip), below, below));

    const MagnifierAnnotation lens{{200, 150},       40, Qt::red, 3, 2, Image(QSizeF(400, 300)),
                                   QPointF(100, 100)};
    const auto source = HandleKind::of(Type::magnifierSource);
    // The source centre is clamped to the canvas on each axis separately: x from -50 to 0, y from
    // 400 to 300.
    r = drag(lens, source, {100, 100}, {-50, 400});
    EXPECT_EQ(r->as<MagnifierAnnotation>()->sourceCenter, QPointF(0, 300));
    // About 7.1 from the loupe's centre the separate source is given up; at (208, 150) below,
    // exactly 8 away, it is kept.
    r = drag(lens, source, {100, 100}, {205, 145});
    EXPECT_FALSE(r->as<MagnifierAnnotation>()->sourceCenter);
    r = drag(lens, source, {100, 100}, {208, 150});
    EXPECT_EQ(r->as<MagnifierAnnotation>()->sourceCenter, QPointF(208, 150));

    const LineAnnotation line{{100, 100}, {200, 100}, Qt::red, 4};
    // Shift flattens the line to the axis with the larger offset from its fixed end. Here both
    // offsets are 50, and the tie goes to horizontal.
    r = drag(line, HandleKind::of(Type::arrowEnd), {200, 100}, {150, 150}, true);
    EXPECT_EQ(r->as<LineAnnotation>()->endPoint, QPointF(150, 100));
    EXPECT_EQ(r->as<LineAnnotation>()->startPoint, QPointF(100, 100));
    // Measured from the fixed end (200, 100) the pointer is 10 across and 80 down, so the line
    // becomes vertical and the start takes x = 200.
    r = drag(line, HandleKind::of(Type::arrowStart), {100, 100}, {190, 20}, true);
    EXPECT_EQ(r->as<LineAnnotation>()->startPoint, QPointF(200, 20));
    const ArrowAnnotation arrow{{100, 100}, {200, 100},       Qt::red,
                                4,          ArrowStyle::line, QPointF(150, 130)};
    r = drag(arrow, HandleKind::of(Type::arrowStart), {100, 100}, {90, 80});
    EXPECT_EQ(r->as<ArrowAnnotation>()->startPoint, QPointF(90, 80));
    // Moving one end does not drag the bend along.
    EXPECT_EQ(r->as<ArrowAnnotation>()->controlPoint, QPointF(150, 130));
}

TEST(HandleDragTest, APlainTextNeverGetsNarrowerThan36AndKeepsItsFontSize) {
    TextAnnotation text;
    text.text = QStringLiteral("Some words to wrap");
    text.origin = {100, 100};
    text.color = Qt::red;
    text.fontSize = 24;
    const QRectF before = SelectionHandles::selectionFrame(text, kCanvas);
    // The second argument is an offset, not a position: the right edge is pushed 1000 to the left,
    // far past the left one, so that the minimum width has to apply.
    const TextAnnotation narrow =
        HandleDrag::resizedTextAnnotation(text, {-1000, 0}, ResizeAnchor::right, kCanvas);
    EXPECT_DOUBLE_EQ(narrow.fontSize, 24);
    ASSERT_TRUE(narrow.selectionFrame);
    EXPECT_GE(narrow.selectionFrame->width(), 36 - 1e-9);
    EXPECT_LT(narrow.selectionFrame->width(), before.width());

    // A callout's frame stops at its bubble box; a top handle moves the whole text.
    text.hasCallout = true;
    const QRectF box = SelectionHandles::textSelectionBox(text);
    const TextAnnotation up =
        HandleDrag::resizedTextAnnotation(text, {0, 20}, ResizeAnchor::top, kCanvas);
    // Dragging the top by 20 shifts the origin by 20.
    EXPECT_EQ(up.origin, QPointF(100, 120));
    const TextAnnotation squeezed =
        HandleDrag::resizedTextAnnotation(text, {500, 0}, ResizeAnchor::left, kCanvas);
    // The stored selection frame is relative to the text's origin, so the origin is added before
    // comparing with the box, which is in canvas coordinates.
    EXPECT_DOUBLE_EQ(squeezed.selectionFrame->left() + squeezed.origin.x(), box.left());
    EXPECT_DOUBLE_EQ(squeezed.fontSize, 24);
}

// The mark is selected up front because a press looks for handles on the selected mark. Members
// are built in declaration order: the store needs the path from home, and the model needs host and
// store, so keep that order.
class HandleDragModelTest : public ::testing::Test {
protected:
    HandleDragModelTest() {
        model.setCanvasSize(kCanvas.size());
        model.appendAnnotation(rectMark({100, 100, 80, 40}));
        model.setSelection({0}, 0);
    }
    CanvasPointerInput at(QPointF p, std::uint64_t flags = 0) { return {p, flags, 1}; }

    ::zs::testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    ::zs::testing::RecordingCanvasHost host;
    EditCanvasModel model{host, store};
};

TEST_F(HandleDragModelTest, APressWithoutMovingLeavesNoStepAndADragOne) {
    // (180, 120) is the middle of the right edge, where the right handle sits.
    model.mouseDown(at({180, 120}));
    ASSERT_TRUE(model.gesture.handleDragState);
    EXPECT_EQ(model.gesture.handleDragState->kind, HandleKind::resize(ResizeAnchor::right));
    model.mouseUp(at({180, 120}));
    // A bare click on a handle starts a drag state but must not add an undo entry that would
    // change nothing.
    EXPECT_TRUE(model.undoStack.empty());
    EXPECT_FALSE(model.gesture.handleDragState);

    model.mouseDown(at({180, 120}));
    model.mouseDragged(at({200, 120}));
    // This move would leave a width of 2 and is dropped, yet the drag goes on and the next move
    // takes effect.
    model.mouseDragged(at({102, 120}));
    model.mouseDragged(at({230, 120}));
    model.mouseUp(at({230, 120}));
    // Three moves and a release make one entry, so a single undo goes back to the width of 80.
    EXPECT_EQ(model.undoStack.size(), 1U);
    EXPECT_EQ(model.annotations()[0]->bounds(), QRectF(100, 100, 130, 40));
    EXPECT_EQ(model.selectedIndexes(), std::set<int>{0});
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.annotations()[0]->bounds(), QRectF(100, 100, 80, 40));
}

TEST_F(HandleDragModelTest, ADroppedStepKeepsTheLastSizeAndShiftIsReadLive) {
    model.mouseDown(at({180, 120}));
    model.mouseDragged(at({150, 120}));
    model.mouseDragged(at({102, 120}));
    // The width stays at 50 from the previous move; the dropped one neither resets it to 80 nor
    // clamps it to 4.
    EXPECT_EQ(model.annotations()[0]->bounds(), QRectF(100, 100, 50, 40));
    model.mouseUp(at({102, 120}));

    // Rotation with Shift held now, whatever the event said.
    host.liveFlags = EventModifierFlags::shift;
    const QPointF handle = SelectionHandles::rotateHandlePoint(*model.annotations()[0], kCanvas);
    model.mouseDown(at(handle));
    ASSERT_EQ(model.gesture.handleDragState->kind, HandleKind::of(Type::rotate));
    const QPointF c = model.annotations()[0]->bounds().center();
    // The event itself carries no flags. A turn of 0.3 is about 17 degrees and snaps to 15 because
    // the host reports Shift; reading the event's flags would leave 0.3.
    model.mouseDragged(at(c + turned(handle - c, 0.3)));
    EXPECT_NEAR(model.annotations()[0]->rotation(), kPi / 12, 1e-9);
}

} // namespace
} // namespace zs
