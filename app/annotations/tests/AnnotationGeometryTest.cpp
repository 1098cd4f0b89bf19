/*
 * Checks where marks lie and which points select them. Tables of marks with hand-computed results
 * cover bounds() and hitTest(), often with two points just inside and just outside a limit, so
 * that a changed margin shows up. The arrow and magnifier tests then look at the intermediate
 * geometry, mainly for short, curved and degenerate cases. The last tests cover text: line
 * breaking, the frame and its callout bubble, and hits on rotated text. Small builder functions
 * fix the fields that a row doesn't vary.
 */
#include "Annotation.h"
#include "MarkGeometry.h"
#include "MarkSamples.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace zs {
namespace {

using namespace samples;

// Compares the four numbers one by one within 1e-9, since margins are sums of rounded doubles, and
// a failure names the one that is off.
void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// The nullopt stands for the control point: without one the arrow follows the straight line
// between its ends.
ArrowAnnotation straightArrow(ArrowStyle style, QPointF from, QPointF to, double lineWidth) {
    return {from, to, Qt::red, lineWidth, style, std::nullopt};
}

// The badge sits at the origin with size 4, so its tail counts from a length of 5 x 4 = 20. Its
// disc has radius 14, as the expected bounds from -14 to 14 show.
NumberAnnotation badgeWithTip(QPointF tip, std::optional<QPointF> control = std::nullopt) {
    return {{0, 0}, tip, control, 1, Qt::red, 4};
}

// Margins follow from the line width. The pen of width 4 grows by 2 and the marker of width 5 by
// 15. A doubleEnded arrow of width 20 has a margin of 33.5, which is half a head width of 60 plus
// 3.5. A curved arrow is bounded by its control point: y 80 plus the margin 7 on both sides gives
// the height 94, although the curve itself rises to just 40.
TEST(AnnotationBounds, ByKind) {
    struct Row {
        const char* name;
        Annotation mark;
        QRectF bounds;
    };
    // Rectangles are given as x, y, width and height. For the badge with tip (20, 0) and control
    // point (10, 30) the box runs from -14 to 20 and from -14 to 30, hence 34 by 44.
    const Row rows[] = {
        {"pen grows the path by half the line width", pen(), {-2, -2, 14, 4}},
        {"marker grows the path by three line widths", marker(), {-15, -15, 40, 30}},
        {"rectangle is its rect without the line width", rect(), {10, 20, 30, 40}},
        {"ellipse is its rect", ellipse(), {10, 20, 30, 40}},
        {"line holds both endpoints", line(), {0, 20, 10, 30}},
        {"mosaic", mosaic(), {5, 5, 20, 10}},
        {"spotlight", spotlight(), {1, 2, 3, 4}},
        {"picture", image(), {0, 0, 10, 10}},
        {"emoji", emoji(), {0, 0, 48, 48}},
        {"magnifier is the loupe square without the source", magnifier(), {30, 30, 40, 40}},
        {"line arrow: half head width + 3.5",
         straightArrow(ArrowStyle::line, {0, 0}, {100, 0}, 2),
         {-7, -7, 114, 14}},
        {"dotTail arrow: dot radius + 3.5",
         straightArrow(ArrowStyle::dotTail, {0, 0}, {100, 0}, 2),
         {-7.5, -7.5, 115, 15}},
        {"doubleEnded arrow: head width follows a thick line",
         straightArrow(ArrowStyle::doubleEnded, {0, 0}, {0, 100}, 20),
         {-33.5, -33.5, 67, 167}},
        {"curved arrow holds its control point, not the curve",
         ArrowAnnotation{{0, 0}, {100, 0}, Qt::red, 2, ArrowStyle::line, QPointF(50, 80)},
         {-7, -7, 114, 94}},
        {"tapered arrow: half head width",
         straightArrow(ArrowStyle::tapered, {0, 0}, {100, 0}, 4),
         {-15, -15, 130, 30}},
        {"short tapered arrow scales its head width",
         straightArrow(ArrowStyle::tapered, {0, 0}, {11, 0}, 1),
         {-5.5, -5.5, 22, 11}},
        {"tapered arrow of zero length has no margin",
         straightArrow(ArrowStyle::tapered, {5, 5}, {5, 5}, 4),
         {5, 5, 0, 0}},
        {"stroked arrow of zero length: half the line width",
         straightArrow(ArrowStyle::line, {5, 5}, {5, 5}, 6),
         {2, 2, 6, 6}},
        {"badge tail shorter than 5 x size is left out", badgeWithTip({19, 0}), {-14, -14, 28, 28}},
        {"badge tail of 5 x size counts with its control point",
         badgeWithTip({20, 0}, QPointF(10, 30)),
         {-14, -14, 34, 44}},
        {"badge control point ignored while the tail does not count",
         badgeWithTip({0, -19}, QPointF(60, 60)),
         {-14, -14, 28, 28}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        expectRect(row.mark.bounds(), row.bounds);
    }
}

// Line width 2 gives the outline a reach of 4 to either side, which the rows at 3.9 and 4.1 rely
// on.
RectAnnotation shape(ShapeStrokeStyle stroke, ShapeFillMode fill, double rotation = 0,
                     QRectF r = QRectF(0, 0, 100, 100)) {
    // The rough style is made from the same rectangle and width as the mark, so the two agree.
    return {r, Qt::red, 2, fill, stroke, makeRoughShapeStyle(1, r, 2), rotation};
}

// An ellipse 100 wide and 50 high with its centre at (50, 25); the points in the table are worked
// out from these numbers.
EllipseAnnotation oval(ShapeStrokeStyle stroke, ShapeFillMode fill) {
    const QRectF r(0, 0, 100, 50);
    return {r, Qt::red, 2, fill, stroke, makeRoughShapeStyle(1, r, 2), 0};
}

// A loupe of radius 100 at the origin, whose source ring has radius 14. The ring appears when the
// source is farther away than 100 + 14 + 2 = 116, so a source at 110 has none and one at 120 has
// one.
MagnifierAnnotation loupe(QPointF source) {
    return {{0, 0}, 100, Qt::red, 2, 2, picture(4, 4), source};
}

// Many rows come in pairs around one limit. A pen of width 20 is hit up to 10 + 2 = 12 from its
// path and a marker of width 5 up to 15 + 2 = 17. Mosaics and pictures include their minimum edges
// but not their maximum ones, unlike QRectF::contains, so the point (25, 10) misses the mosaic
// that spans x 5 to 25.
TEST(AnnotationHitTest, ByKindAndPoint) {
    // A point 40 from the centre (50, 10) along the axis turned by 0.5, about (85.1, 29.2). It is
    // inside the turned rectangle but 9.2 above the unturned one, which is more than the outline's
    // reach, so one point serves both rows.
    const QPointF turnedInside(50 + 40 * std::cos(0.5), 10 + 40 * std::sin(0.5));
    // This variable has the same name as the namespace std. Names such as std::numbers below still
    // work, because lookup before :: passes over variables.
    const auto std = ShapeStrokeStyle::standard;
    const auto none = ShapeFillMode::none;
    struct Row {
        const char* name;
        Annotation mark;
        QPointF point;
        bool hit;
    };
    // The hand-drawn corner is an arc of radius 12 around (12, 12). The point 12 - 12 * sqrt(2) /
    // 2, about 3.51 on both axes, lies on it, while (0.5, 0.5) is about 4.26 away from it and so
    // just out of reach. A curve with control point (50, 80) passes its middle at (50, 40), half
    // way up to that point, which is why the chord below it misses.
    const Row rows[] = {
        {"filled rect at its centre", shape(std, ShapeFillMode::opaque), {50, 50}, true},
        {"unfilled rect not at its centre", shape(std, none), {50, 50}, false},
        {"unfilled rect within 4 of its outline", shape(std, none), {3.9, 50}, true},
        {"unfilled rect beyond 4 of its outline", shape(std, none), {4.1, 50}, false},
        {"unfilled rect outside within 4", shape(std, none), {-3.9, 50}, true},
        {"rotated rect inside its turned outline",
         shape(std, ShapeFillMode::opaque, 0.5, {0, 0, 100, 20}), turnedInside, true},
        {"the same point misses the unturned rect",
         shape(std, ShapeFillMode::opaque, 0, {0, 0, 100, 20}), turnedInside, false},
        {"standard rect at its sharp corner", shape(std, none), {0.5, 0.5}, true},
        {"hand-drawn rect misses the sharp corner",
         shape(ShapeStrokeStyle::handDrawn, none),
         {0.5, 0.5},
         false},
        {"hand-drawn rect along its rounded corner",
         shape(ShapeStrokeStyle::handDrawn, none),
         {12 - 12 * std::numbers::sqrt2 / 2, 12 - 12 * std::numbers::sqrt2 / 2},
         true},
        {"rounded rect misses the sharp corner",
         shape(ShapeStrokeStyle::rounded, none),
         {0.5, 0.5},
         false},
        {"hand-drawn rect thinner than 0.4 is hit along its line",
         shape(ShapeStrokeStyle::handDrawn, none, 0, {0, 0, 100, 0.2}),
         {50, 0.1},
         true},
        {"hand-drawn rect thinner than 0.4 missed beyond its stroke",
         shape(ShapeStrokeStyle::handDrawn, none, 0, {0, 0, 100, 0.2}),
         {50, 6},
         false},
        {"hand-drawn ellipse on its outline",
         oval(ShapeStrokeStyle::handDrawn, none),
         {50, 1},
         true},
        {"hand-drawn ellipse is a plain ellipse: corner misses",
         oval(ShapeStrokeStyle::handDrawn, none),
         {3, 3},
         false},
        {"filled ellipse inside", oval(std, ShapeFillMode::translucent), {50, 25}, true},
        {"pen width 20 within 12",
         PenAnnotation{linePath({0, 0}, {100, 0}), Qt::red, 20, 0},
         {50, 11.9},
         true},
        {"pen width 20 beyond 12",
         PenAnnotation{linePath({0, 0}, {100, 0}), Qt::red, 20, 0},
         {50, 12.1},
         false},
        {"marker width 5 within 17",
         MarkerAnnotation{linePath({0, 0}, {100, 0}), Qt::red, 5, 0},
         {50, 16.9},
         true},
        {"marker width 5 beyond 17",
         MarkerAnnotation{linePath({0, 0}, {100, 0}), Qt::red, 5, 0},
         {50, 17.1},
         false},
        {"rotated pen hit on its turned stroke",
         PenAnnotation{linePath({0, 0}, {100, 0}), Qt::red, 2, std::numbers::pi / 2},
         {50, 40},
         true},
        {"thin line within the 8-point stroke",
         LineAnnotation{{0, 0}, {100, 0}, Qt::red, 1},
         {50, 3.9},
         true},
        {"thin line beyond it", LineAnnotation{{0, 0}, {100, 0}, Qt::red, 1}, {50, 4.1}, false},
        {"dotTail within dot radius 4 + 4",
         straightArrow(ArrowStyle::dotTail, {0, 0}, {100, 0}, 2),
         {-7.9, 0},
         true},
        {"dotTail beyond it",
         straightArrow(ArrowStyle::dotTail, {0, 0}, {100, 0}, 2),
         {-8.1, 0},
         false},
        {"line arrow has no dot",
         straightArrow(ArrowStyle::line, {0, 0}, {100, 0}, 2),
         {-7.9, 0},
         false},
        {"doubleEnded start head",
         straightArrow(ArrowStyle::doubleEnded, {0, 0}, {100, 0}, 2),
         {5, 1.5},
         true},
        {"doubleEnded beside the start head",
         straightArrow(ArrowStyle::doubleEnded, {0, 0}, {100, 0}, 2),
         {5, 3},
         false},
        {"end head wider than the stroke",
         straightArrow(ArrowStyle::line, {0, 0}, {100, 0}, 12),
         {60, 12},
         true},
        {"curved arrow on its curve",
         ArrowAnnotation{{0, 0}, {100, 0}, Qt::red, 2, ArrowStyle::line, QPointF(50, 80)},
         {50, 40},
         true},
        {"curved arrow not on the chord",
         ArrowAnnotation{{0, 0}, {100, 0}, Qt::red, 2, ArrowStyle::line, QPointF(50, 80)},
         {50, 0},
         false},
        {"stroked arrow of zero length never hit",
         straightArrow(ArrowStyle::line, {5, 5}, {5, 5}, 6),
         {5, 5},
         false},
        {"tapered head", straightArrow(ArrowStyle::tapered, {0, 0}, {100, 0}, 4), {80, 10}, true},
        {"tapered body within its half-width + 3",
         straightArrow(ArrowStyle::tapered, {0, 0}, {100, 0}, 4),
         {10, 4.4},
         true},
        {"tapered body beyond it",
         straightArrow(ArrowStyle::tapered, {0, 0}, {100, 0}, 4),
         {10, 5},
         false},
        {"curved tapered body near its curve",
         ArrowAnnotation{{0, 0}, {100, 0}, Qt::red, 4, ArrowStyle::tapered, QPointF(50, 60)},
         {44, 30},
         true},
        {"curved tapered body not on the chord",
         ArrowAnnotation{{0, 0}, {100, 0}, Qt::red, 4, ArrowStyle::tapered, QPointF(50, 60)},
         {30, 0},
         false},
        {"tapered arrow of zero length never hit",
         straightArrow(ArrowStyle::tapered, {5, 5}, {5, 5}, 4),
         {5, 5},
         false},
        {"loupe rim is inclusive", loupe({300, 0}), {100, 0}, true},
        {"connector within 6", loupe({300, 0}), {200, 5.9}, true},
        {"connector beyond 6", loupe({300, 0}), {200, 6.1}, false},
        {"source ring within 14 + 5", loupe({300, 0}), {318.9, 0}, true},
        {"source ring beyond 19", loupe({300, 0}), {319.1, 0}, false},
        {"source on the loupe has no ring", loupe({110, 0}), {110, 0}, false},
        {"source farther than radius + ring + 2 has one", loupe({120, 0}), {120, 0}, true},
        {"badge disc edge is inclusive", badgeWithTip({19, 0}), {14, 0}, true},
        {"badge tail at 19 does not count", badgeWithTip({19, 0}), {18, 0}, false},
        {"badge tail at 20 counts", badgeWithTip({20, 0}), {18, 0}, true},
        {"mosaic min edges inside", mosaic(), {5, 5}, true},
        {"mosaic max x edge outside", mosaic(), {25, 10}, false},
        {"mosaic max y edge outside", mosaic(), {10, 15}, false},
        {"spotlight inside", spotlight(), {2, 3}, true},
        {"picture within the 8-point margin",
         ImageAnnotation{picture(2, 2), QRectF(0, 0, 10, 10), 0},
         {-8, -8},
         true},
        {"picture margin's max edge is outside",
         ImageAnnotation{picture(2, 2), QRectF(0, 0, 10, 10), 0},
         {18, 5},
         false},
        {"rotated picture hit where it is turned to",
         ImageAnnotation{picture(2, 2), QRectF(0, 0, 100, 10), std::numbers::pi / 2},
         {50, 50},
         true},
        {"unrotated picture not there",
         ImageAnnotation{picture(2, 2), QRectF(0, 0, 100, 10), 0},
         {50, 50},
         false},
        {"emoji within its margin", EmojiAnnotation{"x", QRectF(0, 0, 10, 10), 0}, {17.9, 5}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Points are in the coordinates of the unrotated page, so hitTest has to account for the
        // mark's rotation itself.
        EXPECT_EQ(row.mark.hitTest(row.point), row.hit);
    }
}

// A head has a smallest length, so on a very short arrow it is the shaft that shrinks. The cases
// here are 3, 6 and 11 long to reach those limits.
TEST(ArrowGeometry, ShortArrowsKeepTheirHeads) {
    // A line arrow 3 long keeps a head 4 long, so its head reaches 1 beyond the start; the
    // shaft gives way to a length of 1.
    const ArrowAnnotation shortLine = straightArrow(ArrowStyle::line, {0, 0}, {3, 0}, 1);
    // headGeometry() returns an optional, so it is tested before the next line dereferences it.
    ASSERT_TRUE(shortLine.headGeometry());
    EXPECT_DOUBLE_EQ(shortLine.headGeometry()->headLength, 4);
    // The shaft would have to back off farther than the arrow is long. The back-off stops at 3 - 1
    // = 2, so the shaft runs from 0 to 1.
    EXPECT_NEAR(shortLine.shaftEndpoints().end.x(), 1, 1e-12);
    EXPECT_NEAR(shortLine.shaftEndpoints().start.x(), 0, 1e-12);

    // A doubleEnded arrow splits the back-off of a - 1 between both ends.
    const ArrowAnnotation shortDouble = straightArrow(ArrowStyle::doubleEnded, {0, 0}, {6, 0}, 1);
    // For a length of 6 the back-off is 6 - 1 = 5, or 2.5 from each end, which leaves a shaft of
    // length 1 from 2.5 to 3.5.
    EXPECT_NEAR(shortDouble.shaftEndpoints().start.x(), 2.5, 1e-12);
    EXPECT_NEAR(shortDouble.shaftEndpoints().end.x(), 3.5, 1e-12);

    // A tapered arrow shorter than its head draws a head exactly its length, all else scaled.
    const auto tapered = straightArrow(ArrowStyle::tapered, {0, 0}, {11, 0}, 1).taperedGeometry();
    ASSERT_TRUE(tapered);
    EXPECT_DOUBLE_EQ(tapered->headLength, 11);
    // This width agrees with the bounds test, where the same arrow has a margin of 11 / 2 = 5.5.
    EXPECT_DOUBLE_EQ(tapered->headWidth, 11);
    EXPECT_DOUBLE_EQ(tapered->shaftHalfWidth, 1.5);
    EXPECT_DOUBLE_EQ(tapered->tailHalfWidth, 0.25);
    // The notch is 0.14 of the head length, here 1.54, so it shrinks along with the head.
    EXPECT_DOUBLE_EQ(tapered->notch, 0.14 * 11);

    const auto dot = straightArrow(ArrowStyle::dotTail, {0, 0}, {50, 0}, 1).headGeometry();
    ASSERT_TRUE(dot);
    // The bounds test implies the same radius at line width 2, where the margin is 4 + 3.5 = 7.5.
    EXPECT_DOUBLE_EQ(dot->dotRadius, 4);
    // Tapered arrows describe their head through taperedGeometry() and return nothing here, so
    // callers must check the result for every style.
    EXPECT_FALSE(straightArrow(ArrowStyle::tapered, {0, 0}, {50, 0}, 1).headGeometry());
}

// At its ends a quadratic curve points along the line to its control point. From (0, 0) towards
// (0, 50) that gives the unit vector (0, 1), although the arrow's tip lies to the right.
TEST(ArrowGeometry, CurvedDirectionsFollowTheControlPoint) {
    const ArrowAnnotation curved{{0, 0}, {100, 0}, Qt::red, 2, ArrowStyle::line, QPointF(0, 50)};
    EXPECT_NEAR(curved.startDirection().x(), 0, 1e-12);
    EXPECT_NEAR(curved.startDirection().y(), 1, 1e-12);
    // With the control point on the tip, the vector between them is (0, 0) and has no direction,
    // so it can't be scaled to length 1.
    const ArrowAnnotation degenerate{{0, 0}, {100, 0},         Qt::red,
                                     2,      ArrowStyle::line, QPointF(100, 0)};
    // A control point on the tip falls back to the chord for the end direction.
    EXPECT_NEAR(degenerate.endDirection().x(), 1, 1e-12);
    EXPECT_NEAR(degenerate.endDirection().y(), 0, 1e-12);
}

// The ring is 0.14 of the loupe radius, held between 12 and 24. Radius 50 would give 7 and is
// raised to 12, 100 gives 14, 150 gives 21, and 400 would give 56 and is cut to 24.
TEST(MagnifierGeometry, SourceRingRadiusIsClamped) {
    struct Row {
        double radius;
        double ring;
    };
    for (const Row row : {Row{50, 12}, Row{100, 14}, Row{150, 21}, Row{400, 24}}) {
        SCOPED_TRACE(row.radius);
        // The source lies on the x axis and far away, so both edge points can be read off as plain
        // x values. The picture is left empty because the geometry doesn't need it.
        const MagnifierAnnotation m{{0, 0}, row.radius, Qt::red, 2, 2, {}, QPointF(1000, 0)};
        const auto g = magnifierSourceGeometry(m);
        ASSERT_TRUE(g);
        EXPECT_NEAR(g->ringRadius, row.ring, 1e-12);
        EXPECT_NEAR(g->loupeEdgePoint.x(), row.radius, 1e-12);
        // The connector ends on the side of the ring that faces the loupe, so the ring radius is
        // subtracted from 1000.
        EXPECT_NEAR(g->ringEdgePoint.x(), 1000 - row.ring, 1e-12);
    }
    // With an empty source there is no ring or connector to place and the result is empty, so
    // callers must test it before use.
    EXPECT_FALSE(magnifierSourceGeometry(MagnifierAnnotation{{0, 0}, 100, Qt::red, 2, 2, {}, {}}));
}

} // namespace
} // namespace zs

namespace zs {
namespace {

// A CR LF pair counts as a single break: a, b and c make three lines, where counting both
// characters would give four. The frame checks then build on the fact that even empty text has one
// line.
TEST(TextAnnotationLayout, HardLinesAndFrame) {
    struct Row {
        const char* name;
        QString text;
        int lines;
    };
    const Row rows[] = {
        {"CR LF, CR and LF all break", QStringLiteral("a\r\nb\rc"), 3},
        {"a trailing LF adds an empty line", QStringLiteral("x\n"), 2},
        {"empty text is one empty line", QString(), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextAnnotation t;
        t.text = row.text;
        EXPECT_EQ(t.hardLines().size(), row.lines);
    }
    TextAnnotation empty;
    empty.origin = {5, 7};
    const QRectF frame = empty.textFrame();
    EXPECT_EQ(frame.topLeft(), QPointF(5, 7));
    // Empty text still gets a frame 20 wide, so that there is something to see and to hit.
    EXPECT_EQ(frame.width(), 20);
    // The height comes from font metrics, which differ between systems, so no exact number is
    // expected here.
    EXPECT_GT(frame.height(), 0);

    TextAnnotation two = empty;
    two.text = QStringLiteral("a\nb");
    // Copying empty keeps the font settings, so the height of its one line can serve as the unit
    // for two.
    EXPECT_DOUBLE_EQ(two.textFrame().height(), 2 * frame.height());
    // A callout's bubble is the frame grown by 10 across and 4 up and down, and its bounds
    // hold the bubble with 3 to spare.
    two.hasCallout = true;
    EXPECT_EQ(two.bubbleRect(), geometry::grown(two.textFrame(), 10, 4));
    // Counted from the text frame, the bounds thus reach 10 + 3 = 13 across and 4 + 3 = 7 up and
    // down. This test sets no callout tip, which leaves the bubble alone to decide them.
    EXPECT_EQ(two.bounds(), geometry::grown(two.bubbleRect(), 3));
}

// Uses one point for both cases, so that the rotation alone makes the difference between a miss
// and a hit.
TEST(TextAnnotationLayout, HitTestUndoesTheRotation) {
    TextAnnotation t;
    t.text = QStringLiteral("Wide text line");
    t.origin = {0, 0};
    t.fontSize = 20;
    const QRectF frame = t.textFrame();
    // Straight above the centre, 2 short of half the frame's width. The text is much wider than it
    // is high, so this point is outside the unturned frame. Turned back by a quarter turn it lies
    // on the middle line, 2 inside the right end.
    const QPointF beyondRightEnd(frame.center().x(), frame.center().y() + frame.width() / 2 - 2);
    EXPECT_FALSE(t.hitTest(beyondRightEnd));
    // Turned a quarter turn counter-clockwise, its right end points up.
    EXPECT_TRUE(t.withRotation(std::numbers::pi / 2).hitTest(beyondRightEnd));
}

} // namespace
} // namespace zs
