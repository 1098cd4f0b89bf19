/*
 * Checks where linear gradients start and end in Qt's coordinates, where y grows downward,
 * although the angles run counter-clockwise and the unit points have y growing upward. The end
 * points are compared as numbers, and one angle is also painted and read back as pixels.
 */
#include "GradientGeometry.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace zs {
namespace {

struct AngleCase {
    const char* name;
    double degrees;
    QPointF start;
    QPointF end;
};

TEST(GradientGeometry, AnglesRunCounterClockwiseFromTheRightAndCoverTheRectangle) {
    const QRectF rect(0, 0, 200, 100);
    // Half the gradient's length: the half size 100 by 50 projected onto the 46 degree direction,
    // about 69.5 + 36.0 = 105.4. With this length the perpendiculars through the two end points
    // just touch opposite corners.
    const double d46 = 100 * std::cos(46 * M_PI / 180) + 50 * std::sin(46 * M_PI / 180);
    const AngleCase cases[] = {
        {"0_leftToRight", 0, {0, 50}, {200, 50}},
        {"90_bottomToTop", 90, {100, 100}, {100, 0}},
        {"180_startOnTheRight", 180, {200, 50}, {0, 50}},
        {"270_topToBottom", 270, {100, 0}, {100, 100}},
        {"minus46_topLeftToBottomRight",
         -46,
         {100 - d46 * std::cos(46 * M_PI / 180), 50 - d46 * std::sin(46 * M_PI / 180)},
         {100 + d46 * std::cos(46 * M_PI / 180), 50 + d46 * std::sin(46 * M_PI / 180)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QLinearGradient gradient = GradientGeometry::forAngle(rect, c.degrees);
        // The sine and cosine of a right angle are not exact in floating point, so a tiny
        // tolerance is allowed.
        EXPECT_NEAR(gradient.start().x(), c.start.x(), 1e-9);
        EXPECT_NEAR(gradient.start().y(), c.start.y(), 1e-9);
        EXPECT_NEAR(gradient.finalStop().x(), c.end.x(), 1e-9);
        EXPECT_NEAR(gradient.finalStop().y(), c.end.y(), 1e-9);
    }
    // Mirroring left to right turns an angle into 180 minus itself: 180 - 30 = 150.
    EXPECT_DOUBLE_EQ(GradientGeometry::mirroredAngle(30), 150);
}

TEST(GradientGeometry, MinusFortySixPaintsTheStartColourTopLeftAndTheEndBottomRight) {
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    QLinearGradient gradient = GradientGeometry::forAngle(image.rect(), -46);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    // The temporary painter ends with this statement, so the image is finished before its pixels
    // are read.
    QPainter(&image).fillRect(image.rect(), gradient);
    // Pixel centres lie slightly inside the corners, so the colour there is nearly pure, not
    // exactly 255.
    EXPECT_GT(qRed(image.pixel(0, 0)), 245);
    EXPECT_GT(qBlue(image.pixel(59, 39)), 245);
    // The other two corners lie symmetrically about the middle.
    EXPECT_NEAR(qRed(image.pixel(59, 0)), qBlue(image.pixel(0, 39)), 8);
}

TEST(GradientGeometry, UnitPointsAreYUp) {
    const QRectF rect(10, 20, 100, 50);
    // Unit y 1 is the top edge: it maps to 20, and unit y 0 maps to 20 + 50 = 70.
    const QLinearGradient diagonal = GradientGeometry::forUnitPoints(rect, {0, 1}, {1, 0});
    EXPECT_EQ(diagonal.start(), QPointF(10, 20));
    EXPECT_EQ(diagonal.finalStop(), QPointF(110, 70));
    const QLinearGradient vertical = GradientGeometry::forUnitPoints(rect, {0.5, 1}, {0.5, 0});
    EXPECT_EQ(vertical.start(), QPointF(60, 20));
    EXPECT_EQ(vertical.finalStop(), QPointF(60, 70));
}

} // namespace
} // namespace zs
