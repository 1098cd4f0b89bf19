/*
 * Builds images from bitmaps, drawing callbacks, encoded data and QImages, and checks which
 * representation answers for the whole image. Two sizes run through the tests: the point size the
 * image is laid out in and the pixel count of its bitmaps. Lookups prefer the bitmap with most
 * pixels, then a rendered drawing, then the bare point size. The remaining tests cover the
 * conversion that makes points equal pixels, and the sharing of pixel data between copies.
 */
#include "Image.h"

#include "ImageCompare.h"

#include <QBuffer>
#include <QPainter>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

QImage filled(int width, int height, QColor color = Qt::red) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

using testing::encoded;

struct LargestCase {
    std::string name;
    std::vector<QSize> pixels; // a null size stands for an empty representation
    int expectedIndex;         // -1: none
};

TEST(Image, LargestBitmapRepresentationPicksMostPixelsEarliestOnTies) {
    // In the tie row both bitmaps hold 20000 pixels, so index 0 must stay: a later one wins only
    // with strictly more.
    const std::vector<LargestCase> cases = {
        {"1x_then_2x", {{100, 50}, {200, 100}}, 1},
        {"2x_then_1x", {{200, 100}, {100, 50}}, 0},
        {"equal_counts_first_wins", {{200, 100}, {100, 200}}, 0},
        {"empty_never_chosen", {{0, 0}, {10, 10}}, 1},
        {"only_empty", {{0, 0}}, -1},
        {"zero_height", {{300, 0}, {2, 2}}, 1},
        {"no_representations", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(QSizeF(100, 50));
        for (std::size_t i = 0; i < c.pixels.size(); ++i) {
            // A size with just one zero side counts as empty too: 300 x 0 becomes a null QImage
            // and must lose to 2 x 2.
            const QSize s = c.pixels[i];
            // Colours tell the representations apart after the copy.
            QImage pixels =
                s.isEmpty() ? QImage() : filled(s.width(), s.height(), QColor(int(i), 0, 0));
            image.addRepresentation(BitmapImageRep(pixels, QSizeF(100, 50)));
        }
        const auto largest = image.largestBitmapRepresentation();
        if (c.expectedIndex < 0) {
            EXPECT_FALSE(largest.has_value());
            continue;
        }
        ASSERT_TRUE(largest.has_value());
        EXPECT_EQ(QSize(largest->pixelsWide(), largest->pixelsHigh()),
                  c.pixels[std::size_t(c.expectedIndex)]);
        // The red channel holds the index given at creation, so this proves which bitmap's pixels
        // came back, not merely that the size fits.
        EXPECT_EQ(largest->pixels().pixelColor(0, 0).red(), c.expectedIndex);
    }
}

TEST(Image, PixelSizeAndBitmapKeepTheImageScale) {
    Image image(QSizeF(100, 50));
    image.addRepresentation(BitmapImageRep(filled(100, 50), QSizeF(100, 50)));
    image.addRepresentation(BitmapImageRep(filled(200, 100), QSizeF(100, 50)));
    EXPECT_EQ(image.pixelSize(), QSizeF(200, 100));

    // The result keeps 200 x 100 pixels in 100 x 50 points, two pixels per point; taking its size
    // from the pixels would double the image on screen.
    const auto rep = image.bitmapImageRep();
    ASSERT_TRUE(rep.has_value());
    EXPECT_EQ(rep->pixelsWide(), 200);
    EXPECT_EQ(rep->pixelsHigh(), 100);
    EXPECT_EQ(rep->size(), QSizeF(100, 50));
}

TEST(Image, WithoutBitmapsFallsBackToRenderingThenToPoints) {
    Image drawn(QSizeF(30, 20));
    drawn.addRepresentation(DrawingImageRep{
        QSizeF(30, 20), [](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::blue); }});
    // With no bitmap to count, a drawing is measured at one pixel per point. The probe at (29, 19)
    // is the last pixel of 30 x 20, so the callback's rectangle must reach the far corner.
    EXPECT_EQ(drawn.pixelSize(), QSizeF(30, 20));
    const auto best = drawn.bestCGImage();
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->pixelColor(29, 19), QColor(Qt::blue));
    ASSERT_TRUE(drawn.bitmapImageRep().has_value());

    // Only empty bitmaps and nothing to render: no CGImage, the point size stands in.
    Image empty(QSizeF(40, 10));
    empty.addRepresentation(BitmapImageRep(QImage(), QSizeF(40, 10)));
    EXPECT_FALSE(empty.bestCGImage().has_value());
    EXPECT_FALSE(empty.bitmapImageRep().has_value());
    EXPECT_EQ(empty.pixelSize(), QSizeF(40, 10));
}

TEST(Image, PixelSizedImageFromBitmapResizesTheCallersRepresentation) {
    BitmapImageRep retina(filled(2880, 1800), QSizeF(1440, 900));
    // The call changes its argument: retina goes from 1440 x 900 points to its 2880 x 1800 pixels,
    // and the new image carries that size as well. Callers that still need the old point size must
    // save it first.
    const auto image = Image::pixelSizedImage(retina);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSizeF(2880, 1800));
    EXPECT_EQ(retina.size(), QSizeF(2880, 1800));
    ASSERT_EQ(image->representations().size(), 1);
    EXPECT_EQ(image->representations().front().size(), QSizeF(2880, 1800));

    BitmapImageRep empty(QImage(), QSizeF(5, 5));
    EXPECT_FALSE(Image::pixelSizedImage(empty).has_value());
    // On refusal the caller's representation keeps its size.
    EXPECT_EQ(empty.size(), QSizeF(5, 5));
}

TEST(Image, PixelSizedImageFromData) {
    QImage source = filled(64, 32, QColor(10, 200, 30));
    // At ratio 2 these 64 x 32 pixels measure 32 x 16 points; the result must still be 64 x 32
    // points, one per pixel.
    source.setDevicePixelRatio(2.0);
    for (const char* format : {"PNG", "BMP", "TIFF"}) {
        SCOPED_TRACE(format);
        const auto image = Image::pixelSizedImage(encoded(source, format));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), QSizeF(64, 32));
        EXPECT_EQ(image->pixelSize(), QSizeF(64, 32));
        EXPECT_EQ(image->bestCGImage()->pixelColor(3, 3), QColor(10, 200, 30));
    }

    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='12' height='8'>"
                           "<rect width='12' height='8' fill='#00ff00'/></svg>";
    const auto vector = Image::pixelSizedImage(svg);
    ASSERT_TRUE(vector.has_value());
    EXPECT_EQ(vector->pixelSize(), QSizeF(12, 8));

    EXPECT_FALSE(Image::pixelSizedImage(QByteArray("not an image at all")).has_value());
    EXPECT_FALSE(Image::pixelSizedImage(QByteArray()).has_value());
    // A truncated PNG is refused rather than half-decoded into garbage.
    EXPECT_FALSE(Image::pixelSizedImage(encoded(source, "PNG").left(20)).has_value());
}

TEST(Image, CopiesShareThePixels) {
    const Image original = Image::fromQImage(filled(400, 300));
    const Image copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    // The addresses match only while both images share one buffer. constBits reads without
    // detaching, whereas bits on a shared QImage would make a copy first.
    EXPECT_EQ(original.representations().front().bitmap()->pixels().constBits(),
              copy.representations().front().bitmap()->pixels().constBits());

    QImage hiDpi = filled(200, 100);
    hiDpi.setDevicePixelRatio(2.0);
    const Image scaled = Image::fromQImage(hiDpi);
    // The device pixel ratio sets the points: 200 x 100 pixels at ratio 2 give 100 x 50.
    EXPECT_EQ(scaled.size(), QSizeF(100, 50));
    EXPECT_EQ(scaled.pixelSize(), QSizeF(200, 100));
    EXPECT_TRUE(Image::fromQImage(QImage()).isNull());
}

} // namespace
} // namespace zs
