/*
 * Turns a small image with two coloured corners and checks where the corners land and how the
 * pixel and point sizes change. It also covers raw value conversion, the turn that changes
 * nothing, and an image without pixels.
 */
#include "ImageRotation.h"

#include <QColor>
#include <gtest/gtest.h>

namespace zs {
namespace {

// 3 x 2 pixels in 1.5 x 1 points: red top-left, blue bottom-right.
Image marked() {
    QImage pixels(3, 2, QImage::Format_RGB32);
    pixels.fill(Qt::white);
    pixels.setPixelColor(0, 0, Qt::red);
    pixels.setPixelColor(2, 1, Qt::blue);
    return Image(QSizeF(1.5, 1), {ImageRep(BitmapImageRep(pixels, QSizeF(1.5, 1)))});
}

TEST(ImageRotation, RawValuesRoundTrip) {
    for (int raw = 0; raw < 4; ++raw)
        EXPECT_EQ(static_cast<int>(*ImageRotations::fromRawValue(raw)), raw);
    // Raw values run from 0 to 3, so 4 and -1 are the nearest ones outside and must give an empty
    // optional.
    EXPECT_FALSE(ImageRotations::fromRawValue(4).has_value());
    EXPECT_FALSE(ImageRotations::fromRawValue(-1).has_value());
}

TEST(ImageRotation, TurnsPixelsAndSwapsSizes) {
    struct Row {
        const char* name;
        ImageRotation rotation;
        QSize pixels;
        QSizeF points;
        QPoint red, blue;
    } rows[] = {
        {"left", ImageRotation::left, {2, 3}, {1, 1.5}, {0, 2}, {1, 0}},
        {"upside down", ImageRotation::upsideDown, {3, 2}, {1.5, 1}, {2, 1}, {0, 0}},
        {"right", ImageRotation::right, {2, 3}, {1, 1.5}, {1, 0}, {0, 2}},
    };
    // A left turn sends pixel (x, y) to (y, 2 - x), so blue at (2, 1) lands on (1, 0); a right
    // turn sends it to (1 - y, x), which is (0, 2).
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto turned = rotateImage(marked(), row.rotation);
        ASSERT_TRUE(turned.has_value());
        EXPECT_EQ(turned->size(), row.points);
        const QImage pixels = *turned->bestCGImage();
        EXPECT_EQ(pixels.size(), row.pixels);
        EXPECT_EQ(pixels.pixelColor(row.red), QColor(Qt::red));
        EXPECT_EQ(pixels.pixelColor(row.blue), QColor(Qt::blue));
    }
}

TEST(ImageRotation, NoneIsTheSameImageAndNoPixelsGiveNone) {
    const Image image = marked();
    auto same = rotateImage(image, ImageRotation::none);
    ASSERT_TRUE(same.has_value());
    // Equal cache keys mean that both QImages share one pixel buffer, so no copy was made.
    EXPECT_EQ(same->bestCGImage()->cacheKey(), image.bestCGImage()->cacheKey());
    EXPECT_FALSE(rotateImage(Image(), ImageRotation::left).has_value());
}

} // namespace
} // namespace zs
