/*
 * Checks the operations that return an altered copy of an Annotation: moving, rotating,
 * recolouring, and changing line width, font size or fill. The table tests take a sample mark,
 * build the expected mark by editing its fields through changed(), and compare that with what the
 * operation returns. A kind that an operation doesn't apply to is expected back equal to the
 * original. Two further tests cover what a table row can't show: a line turns by moving its
 * endpoints, and copies share pictures while the original stays as it was.
 */
#include "Annotation.h"
#include "MarkImages.h"
#include "MarkSamples.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace zs {
namespace {

using namespace samples;

// The expected copy built from the original by changing fields directly.
template <typename M>
Annotation changed(M mark, const std::function<void(M&)>& change) {
    // mark is taken by value, so the edit reaches this function's own copy and not the sample in
    // the caller. Callers name M explicitly, as in changed<PenAnnotation>, because a lambda
    // doesn't match the std::function parameter during template deduction. The callback must hold
    // a function: calling an empty std::function throws.
    change(mark);
    // The return converts the concrete mark M to Annotation, which lets marks of different kinds
    // stand in one table column.
    return mark;
}

// Each mark is moved by (5, -3) and compared with a sample whose positions were shifted by hand.
// The mosaic and badge rows also show that a move brings a value outside its limits back into
// range, so the copy can differ from the original in more than its position.
TEST(AnnotationCopies, MovedCopies) {
    // The two offsets differ in both size and sign, so swapped axes or a lost minus would give a
    // position other than the expected one.
    constexpr double dx = 5;
    constexpr double dy = -3;
    const QPointF d(dx, dy);
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        Annotation mark;
        // The expected copy comes from field edits alone and doesn't call offsetBy, so an error in
        // offsetBy can't hide in both sides of the comparison.
        Annotation moved;
    };
    // The lambdas hold d and inf by reference. That works because changed() runs each one at once,
    // while the array is being built, and keeps none of them.
    const Row rows[] = {
        {"pen translates its path", pen(),
         changed<PenAnnotation>(pen(), [&](auto& m) { m.path.translate(d); })},
        {"marker translates its path", marker(),
         changed<MarkerAnnotation>(marker(), [&](auto& m) { m.path.translate(d); })},
        {"rect keeps its rough style", rect(),
         changed<RectAnnotation>(rect(), [&](auto& m) { m.rect.translate(d); })},
        {"ellipse", ellipse(),
         changed<EllipseAnnotation>(ellipse(), [&](auto& m) { m.rect.translate(d); })},
        {"arrow moves both ends and the control point", arrow(),
         changed<ArrowAnnotation>(arrow(),
                                  [&](auto& m) {
                                      // The control point has to travel with the ends. Left
                                      // behind, it would bend the shaft differently and the copy
                                      // would no longer have the shape of the original.
                                      m.startPoint += d;
                                      m.endPoint += d;
                                      // The control point is optional, so it is read through * and
                                      // assigned back as a whole. The sample arrow must therefore
                                      // have one; reading an empty optional this way is undefined
                                      // behaviour.
                                      m.controlPoint = *m.controlPoint + d;
                                  })},
        {"line", line(),
         changed<LineAnnotation>(line(),
                                 [&](auto& m) {
                                     m.startPoint += d;
                                     m.endPoint += d;
                                 })},
        {"mosaic keeps its picture", mosaic(),
         changed<MosaicAnnotation>(mosaic(), [&](auto& m) { m.rect.translate(d); })},
        {"mosaic with an infinite blur radius gets 12",
         changed<MosaicAnnotation>(mosaic(), [&](auto& m) { m.blurRadius = inf; }),
         changed<MosaicAnnotation>(mosaic(),
                                   [&](auto& m) {
                                       m.rect.translate(d);
                                       // An infinite radius is not treated as a very large one: it
                                       // becomes 12, while the finite 60 two rows further down
                                       // stops at 48.
                                       m.blurRadius = 12;
                                   })},
        {"mosaic blur radius 0.5 gets 1",
         changed<MosaicAnnotation>(mosaic(), [&](auto& m) { m.blurRadius = 0.5; }),
         changed<MosaicAnnotation>(mosaic(),
                                   [&](auto& m) {
                                       m.rect.translate(d);
                                       // 0.5 lies below the lower limit and rises to 1. The next
                                       // row tests the other end, where 60 falls to 48. The
                                       // rectangle is moved as usual in both.
                                       m.blurRadius = 1;
                                   })},
        {"mosaic blur radius 60 gets 48",
         changed<MosaicAnnotation>(mosaic(), [&](auto& m) { m.blurRadius = 60; }),
         changed<MosaicAnnotation>(mosaic(),
                                   [&](auto& m) {
                                       m.rect.translate(d);
                                       m.blurRadius = 48;
                                   })},
        {"spotlight", spotlight(),
         changed<SpotlightAnnotation>(spotlight(), [&](auto& m) { m.rect.translate(d); })},
        {"magnifier moves the loupe, not its source", magnifier(),
         changed<MagnifierAnnotation>(magnifier(), [&](auto& m) { m.center += d; })},
        {"badge moves disc, tip and control point together", badge(),
         changed<NumberAnnotation>(badge(),
                                   [&](auto& m) {
                                       // Disc, tip and control point get the same shift, so the
                                       // tail keeps its length and bend. Both optionals must be
                                       // set in the sample, as they are dereferenced here.
                                       m.center += d;
                                       m.tip = *m.tip + d;
                                       m.controlPoint = *m.controlPoint + d;
                                   })},
        {"badge size is clamped", changed<NumberAnnotation>(badge(), [&](auto& m) { m.size = 9; }),
         changed<NumberAnnotation>(badge(),
                                   [&](auto& m) {
                                       m.center += d;
                                       m.tip = *m.tip + d;
                                       m.controlPoint = *m.controlPoint + d;
                                       // 9 is above the largest size and becomes 7, although a
                                       // move has nothing to do with size. The lower limit of 2 is
                                       // tested in Restyles.
                                       m.size = 7;
                                   })},
        {"picture", image(),
         changed<ImageAnnotation>(image(), [&](auto& m) { m.rect.translate(d); })},
        {"emoji", emoji(),
         changed<EmojiAnnotation>(emoji(), [&](auto& m) { m.rect.translate(d); })},
        {"text moves origin and tips, not its relative selection frame", text(),
         changed<TextAnnotation>(text(),
                                 [&](auto& m) {
                                     m.origin += d;
                                     // The callout tip is a position of its own, so it needs the
                                     // shift as well; otherwise the callout would point at a
                                     // different spot relative to the text.
                                     m.calloutTip = *m.calloutTip + d;
                                 })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.mark.offsetBy(dx, dy), row.moved);
        // Checks the kind of mark separately, so a copy that came back as another kind is reported
        // as such next to the failed comparison above.
        EXPECT_EQ(row.mark.offsetBy(dx, dy).mark().index(), row.mark.mark().index());
    }
}

// Kinds that can turn take the new angle in place of their old one: the pen goes from 0.25 to 0.7,
// not to 0.95. The others report an angle of 0 and come back unchanged. The line is left out
// because it turns without storing an angle.
TEST(AnnotationCopies, Rotation) {
    constexpr double angle = 0.7;
    struct Row {
        const char* name;
        Annotation mark;
        // The angle the sample has before the call. Most turnable samples use different values, so
        // reading the wrong mark's angle would show.
        double rotation;
        bool supportsRotation;
        Annotation rotated;
    };
    const Row rows[] = {
        {"pen", pen(), 0.25, true,
         changed<PenAnnotation>(pen(), [](auto& m) { m.rotation = angle; })},
        {"marker", marker(), 0.5, true,
         changed<MarkerAnnotation>(marker(), [](auto& m) { m.rotation = angle; })},
        {"rect", rect(), 0.3, true,
         changed<RectAnnotation>(rect(), [](auto& m) { m.rotation = angle; })},
        {"ellipse", ellipse(), 0.4, true,
         changed<EllipseAnnotation>(ellipse(), [](auto& m) { m.rotation = angle; })},
        {"arrow stays unturned", arrow(), 0, false, arrow()},
        {"mosaic stays unturned", mosaic(), 0, false, mosaic()},
        {"spotlight stays unturned", spotlight(), 0, false, spotlight()},
        {"magnifier stays unturned", magnifier(), 0, false, magnifier()},
        {"badge stays unturned", badge(), 0, false, badge()},
        {"picture", image(), 0.2, true,
         changed<ImageAnnotation>(image(), [](auto& m) { m.rotation = angle; })},
        {"emoji", emoji(), 0.1, true,
         changed<EmojiAnnotation>(emoji(), [](auto& m) { m.rotation = angle; })},
        {"text", text(), 0.6, true,
         changed<TextAnnotation>(text(), [](auto& m) { m.rotation = angle; })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.mark.rotation(), row.rotation);
        EXPECT_EQ(row.mark.supportsRotation(), row.supportsRotation);
        EXPECT_EQ(row.mark.withRotation(angle), row.rotated);
    }
}

// The line runs from (0, 0) to (100, 40), so its midpoint is (50, 20). A quarter turn takes an
// offset (x, y) from there to (-y, x): the start goes from (-50, -20) to (20, -50), which is the
// point (70, -30), and the end goes to (30, 70).
TEST(AnnotationCopies, LineTurnsItsEndpointsAboutTheMidpoint) {
    const Annotation l = LineAnnotation{{0, 0}, {100, 40}, Qt::red, 2};
    EXPECT_EQ(l.rotation(), 0);
    EXPECT_TRUE(l.supportsRotation());

    const Annotation turned = l.withRotation(std::numbers::pi / 2);
    // Its horizontal and vertical extents swap about the same centre, and it keeps no angle.
    EXPECT_NEAR(turned.bounds().width(), 40, 1e-9);
    // The turned ends lie at y -30 and 70, which gives the 100. Sine and cosine of a rounded pi /
    // 2 are not exact, hence the tolerance of 1e-9.
    EXPECT_NEAR(turned.bounds().height(), 100, 1e-9);
    EXPECT_NEAR(turned.bounds().center().x(), 50, 1e-9);
    EXPECT_NEAR(turned.bounds().center().y(), 20, 1e-9);
    // Nothing is left in an angle field, since the turn is already in the coordinates. A renderer
    // that applied an angle as well would turn the line twice.
    EXPECT_EQ(turned.rotation(), 0);
    // Counter-clockwise in y-up: the start at the lower left moves to the lower right.
    EXPECT_NEAR(turned.as<LineAnnotation>()->startPoint.x(), 70, 1e-9);
    EXPECT_NEAR(turned.as<LineAnnotation>()->startPoint.y(), -30, 1e-9);

    // Compared exactly and not within a tolerance: a turn by 0 must not disturb the coordinates
    // even by rounding.
    EXPECT_EQ(l.withRotation(0), l);
    // A non-finite angle would leave the line without coordinates.
    EXPECT_EQ(l.withRotation(std::numeric_limits<double>::quiet_NaN()), l);
    // Sine and cosine of infinity are not numbers, so this angle has to be caught just like NaN.
    EXPECT_EQ(l.withRotation(std::numeric_limits<double>::infinity()), l);
}

// Applies one styling operation per row. Rows that expect the plain sample show that the operation
// leaves that kind alone, such as a fill mode on a pen or a colour on a mosaic.
TEST(AnnotationCopies, Restyles) {
    const QColor colour(1, 2, 3);
    using Op = std::function<Annotation(const Annotation&)>;
    const Op withColor = [&](const Annotation& a) { return a.withColor(colour); };
    const Op withWidth = [](const Annotation& a) { return a.withLineWidth(10); };
    // Used for the lower end of the badge's range, where a width of 1 gives size 2.
    const Op withThinWidth = [](const Annotation& a) { return a.withLineWidth(1); };
    const Op withFont = [](const Annotation& a) { return a.withFontSize(33); };
    const Op withFill = [](const Annotation& a) { return a.withFillMode(ShapeFillMode::opaque); };
    // Expected effect of a width change on a rectangle or ellipse. The parameter is auto because
    // both kinds have the fields used here, so one lambda serves both.
    const auto rebuiltRough = [](auto& m) {
        m.lineWidth = 10;
        // The rough style depends on the rectangle and the line width, so a new width needs a new
        // style. Seed and passes are read from the old style before the assignment replaces it.
        // The 10 has to match the width set above and the one in withWidth.
        m.roughStyle =
            normalizedRoughShapeStyle(m.roughStyle.seed, m.roughStyle.passes, m.rect, 10);
    };
    struct Row {
        const char* name;
        Annotation mark;
        // Holds the operation itself, so one loop can run different calls. withColor refers to the
        // local colour, which outlives the table.
        Op op;
        Annotation expected;
    };
    const Row rows[] = {
        {"pen colour", pen(), withColor,
         changed<PenAnnotation>(pen(), [&](auto& m) { m.color = colour; })},
        {"pen width", pen(), withWidth,
         changed<PenAnnotation>(pen(), [](auto& m) { m.lineWidth = 10; })},
        {"pen font size", pen(), withFont, pen()},
        {"pen fill", pen(), withFill, pen()},
        {"marker colour", marker(), withColor,
         changed<MarkerAnnotation>(marker(), [&](auto& m) { m.color = colour; })},
        {"marker width", marker(), withWidth,
         changed<MarkerAnnotation>(marker(), [](auto& m) { m.lineWidth = 10; })},
        {"rect colour", rect(), withColor,
         changed<RectAnnotation>(rect(), [&](auto& m) { m.color = colour; })},
        {"rect width rebuilds its rough style", rect(), withWidth,
         changed<RectAnnotation>(rect(), rebuiltRough)},
        {"rect fill keeps its stroke style", rect(), withFill,
         changed<RectAnnotation>(rect(), [](auto& m) { m.fillMode = ShapeFillMode::opaque; })},
        {"rect font size", rect(), withFont, rect()},
        {"ellipse width rebuilds its rough style", ellipse(), withWidth,
         changed<EllipseAnnotation>(ellipse(), rebuiltRough)},
        {"ellipse fill", ellipse(), withFill,
         changed<EllipseAnnotation>(ellipse(),
                                    [](auto& m) { m.fillMode = ShapeFillMode::opaque; })},
        {"arrow colour", arrow(), withColor,
         changed<ArrowAnnotation>(arrow(), [&](auto& m) { m.color = colour; })},
        {"arrow width", arrow(), withWidth,
         changed<ArrowAnnotation>(arrow(), [](auto& m) { m.lineWidth = 10; })},
        {"arrow fill", arrow(), withFill, arrow()},
        {"line colour", line(), withColor,
         changed<LineAnnotation>(line(), [&](auto& m) { m.color = colour; })},
        {"line width", line(), withWidth,
         changed<LineAnnotation>(line(), [](auto& m) { m.lineWidth = 10; })},
        {"line fill", line(), withFill, line()},
        {"mosaic colour", mosaic(), withColor, mosaic()},
        {"mosaic width", mosaic(), withWidth, mosaic()},
        {"spotlight colour", spotlight(), withColor, spotlight()},
        {"spotlight fill", spotlight(), withFill, spotlight()},
        {"magnifier colour", magnifier(), withColor,
         changed<MagnifierAnnotation>(magnifier(), [&](auto& m) { m.color = colour; })},
        {"magnifier width", magnifier(), withWidth,
         changed<MagnifierAnnotation>(magnifier(), [](auto& m) { m.lineWidth = 10; })},
        {"badge colour keeps the tail and clamps the size",
         changed<NumberAnnotation>(badge(), [](auto& m) { m.size = 1; }), withColor,
         changed<NumberAnnotation>(badge(),
                                   [&](auto& m) {
                                       m.color = colour;
                                       // Recolouring also clamps the size: 1 is below the limit
                                       // and becomes 2, while tip and control point stay as they
                                       // are.
                                       m.size = 2;
                                   })},
        {"badge width 10 gives size 7", badge(), withWidth,
         changed<NumberAnnotation>(badge(), [](auto& m) { m.size = 7; })},
        {"badge width 1 gives size 2", badge(), withThinWidth,
         changed<NumberAnnotation>(badge(), [](auto& m) { m.size = 2; })},
        {"badge fill", badge(), withFill, badge()},
        {"picture colour", image(), withColor, image()},
        {"picture width", image(), withWidth, image()},
        {"emoji colour", emoji(), withColor, emoji()},
        {"emoji font size", emoji(), withFont, emoji()},
        {"text colour", text(), withColor,
         changed<TextAnnotation>(text(), [&](auto& m) { m.color = colour; })},
        {"text width", text(), withWidth, text()},
        {"text fill", text(), withFill, text()},
        {"text font size unchanged when equal", text(),
         [](const Annotation& a) { return a.withFontSize(20); }, text()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.op(row.mark), row.expected);
    }
}

// Shows both sides of copying: a picture is shared between the copies, while positions are
// separate.
TEST(AnnotationCopies, CopiesShareTheirPicturesAndLeaveTheOriginalAlone) {
    const MosaicAnnotation original = mosaic();
    const Annotation moved = Annotation(original).offsetBy(3, 4);
    const auto* copy = moved.as<MosaicAnnotation>();
    // as() gives a pointer, and ASSERT ends the test here if it is null, before the lines below
    // dereference it.
    ASSERT_TRUE(copy);
    EXPECT_TRUE(isSameImage(copy->pixelatedImage, original.pixelatedImage));
    // The original still has its own rectangle after the copy was moved by (3, 4).
    EXPECT_EQ(original.rect, QRectF(5, 5, 20, 10));

    const PenAnnotation p = pen();
    const Annotation movedPen = Annotation(p).offsetBy(1, 1);
    // QPainterPath shares its data between copies until one is changed. Translating the copy must
    // therefore detach it first: the original still starts at x 0 while the copy starts at 1.
    EXPECT_EQ(p.path.elementAt(0).x, 0);
    EXPECT_EQ(movedPen.as<PenAnnotation>()->path.elementAt(0).x, 1);

    // A different picture with the same pixels is another picture.
    EXPECT_FALSE(isSameImage(picture(20, 10), original.pixelatedImage));
}

} // namespace
} // namespace zs
