/*
 * Checks that a screen picture is cropped by a rectangle in device pixels, and that an empty
 * rectangle, an empty image or a null screen gives no crop.
 */
#include "ScreenCanvasImageServices.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace zs {
namespace {

TEST(ScreenCanvasImageServices, CutsTheScreensPictureUnderARootRectangle) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const double ratio = screen->devicePixelRatio();
    const QSize pixels = (QSizeF(screen->geometry().size()) * ratio).toSize();
    QImage picture(pixels, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The only red pixel lies at the rectangle's corner, so a crop shifted by even one pixel fails
    // the colour check.
    picture.setPixelColor(10, 20, Qt::red);
    const auto& services = *ScreenCanvasImageServices::shared();

    auto crop =
        services.cropDisplayImage(Image::fromQImage(picture), QRectF(10, 20, 30, 40), screen);
    ASSERT_TRUE(crop.has_value());
    EXPECT_EQ(crop->pixelSize(), QSizeF(30, 40));
    // Size is the pixel size divided by the ratio: at 2, 30 x 40 pixels give 15 x 20.
    EXPECT_EQ(crop->size(), QSizeF(30, 40) / ratio);
    EXPECT_EQ(crop->bestCGImage()->pixelColor(0, 0), QColor(Qt::red));

    EXPECT_FALSE(
        services.cropDisplayImage(Image::fromQImage(picture), QRectF(10, 20, 0, 40), screen));
    EXPECT_FALSE(services.cropDisplayImage(Image(), QRectF(10, 20, 30, 40), screen));
    EXPECT_FALSE(
        services.cropDisplayImage(Image::fromQImage(picture), QRectF(10, 20, 30, 40), nullptr));
}

} // namespace
} // namespace zs
