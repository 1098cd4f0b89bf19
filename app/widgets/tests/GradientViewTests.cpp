/*
 * Checks GradientView by drawing it into an image and reading single pixels. Start and end points
 * are fractions of the view with y running up, so (0, 1) is the top left corner, while image rows
 * run down. Colours are light and dark pairs resolved against the shared appearance, which the
 * fixture sets to light before each test.
 */
#include "Appearance.h"
#include "GradientView.h"
#include "LightAppearanceTest.h"

#include <QImage>
#include <gtest/gtest.h>

namespace zs {
namespace {

using testing::rendered;

// Alpha is not compared; the tolerance applies to each channel in 8-bit steps.
bool near(QRgb pixel, QColor expected, int tolerance) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

struct GradientViewTest : testing::LightAppearanceTest {};

TEST_F(GradientViewTest, TheDefaultRunsBlueTopLeftToPurpleBottomRight) {
    GradientView view;
    view.resize(120, 80);
    EXPECT_EQ(view.startPoint(), QPointF(0, 1));
    EXPECT_EQ(view.endPoint(), QPointF(1, 0));
    const QImage image = rendered(view);
    EXPECT_TRUE(near(image.pixel(0, 0), QColor(0x00, 0x7A, 0xFF), 6))
        << std::hex << image.pixel(0, 0);
    EXPECT_TRUE(near(image.pixel(119, 79), QColor(0xAF, 0x52, 0xDE), 6))
        << std::hex << image.pixel(119, 79);
    // Half way along the diagonal the colours are mixed.
    const QRgb middle = image.pixel(60, 40);
    // Red runs from 0 to 0xAF (175) along the diagonal, so the middle is near 88, well within the
    // bounds of 32 and 144.
    EXPECT_GT(qRed(middle), 0x20);
    EXPECT_LT(qRed(middle), 0x90);
}

TEST_F(GradientViewTest, VerticalWithLocationsAndABorderLiesBeneathItsChildren) {
    GradientView view;
    view.resize(100, 200);
    view.setColors({NamedColor::fixed(Qt::red), NamedColor::fixed(Qt::blue)});
    view.setStartPoint({0.5, 1});
    view.setEndPoint({0.5, 0});
    view.setLocations(QList<qreal>{0, 1});
    view.setBorderColor(NamedColor::fixed(Qt::green));
    view.setBorderWidth(1);
    QWidget child(&view);
    child.setGeometry(40, 90, 20, 20);
    child.setAutoFillBackground(true);
    QPalette palette = child.palette();
    palette.setColor(QPalette::Window, Qt::yellow);
    child.setPalette(palette);

    const QImage image = rendered(view);
    // Row 2 of 200 is already about 1.25 % blue, some 3 steps of 255, which the tolerance of 6
    // allows.
    EXPECT_TRUE(near(image.pixel(50, 2), Qt::red, 6)) << std::hex << image.pixel(50, 2);
    EXPECT_TRUE(near(image.pixel(50, 197), Qt::blue, 6)) << std::hex << image.pixel(50, 197);
    // Straight across, one colour.
    EXPECT_EQ(image.pixel(5, 50), image.pixel(94, 50));
    // The point is inside the child, which covers 40 to 59 by 90 to 109. An exact yellow shows
    // that nothing of the gradient is painted over it.
    EXPECT_TRUE(near(image.pixel(50, 100), Qt::yellow, 0));
    EXPECT_TRUE(near(image.pixel(0, 100), Qt::green, 0));
    EXPECT_TRUE(near(image.pixel(99, 100), Qt::green, 0));
}

TEST_F(GradientViewTest, ColoursAreResolvedAgainWhenTheAppearanceChanges) {
    GradientView view;
    view.resize(40, 40);
    const NamedColor pair{"pair", QColor(250, 250, 250), QColor(20, 30, 40)};
    // Equal colours at both stops make the fill flat, so the pixels can be compared with tolerance
    // 0.
    view.setColors({pair, pair});
    EXPECT_TRUE(near(rendered(view).pixel(20, 20), QColor(250, 250, 250), 0));
    Appearance::shared().setOverrideMode(Appearance::Mode::dark);
    EXPECT_EQ(view.resolvedColors().front(), QColor(20, 30, 40));
    EXPECT_TRUE(near(rendered(view).pixel(20, 20), QColor(20, 30, 40), 0));
    Appearance::shared().setOverrideMode(Appearance::Mode::light);
    EXPECT_TRUE(near(rendered(view).pixel(20, 20), QColor(250, 250, 250), 0));
}

} // namespace
} // namespace zs
