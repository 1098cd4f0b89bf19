/*
 * Checks the beautified frame by reading pixels back: the shadow recipe and its margins, the
 * exported picture, and the drawing steps it can be built from, namely shadow, checkerboard,
 * wallpaper and corner mask. Most tests paint on a small canvas and compare single pixels or whole
 * pictures with zero tolerance. Drawing mostly happens through a painter flipped to y-up, while
 * pixels are read with y down, so row numbers in the checks are counted from the other edge.
 * Painters are often closed by a block before their canvas is read.
 */
#include "BeautifyRenderer.h"

#include "ImageCompare.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace zs {
namespace {

using BeautifyRenderer::CornerMask;
using WindowEffects::EdgeInsets;

// A capture with detail in every pixel, so a moved or resampled pixel shows.
QImage capturePixels(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // One step to the right changes red by 7 and one step down changes green by 11, modulo
            // 256, so a shift by a single pixel cannot pass a comparison with zero tolerance.
            image.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 11) & 0xFF, ((x + y) * 5) & 0xFF));
        }
    }
    return image;
}

// The size is in points and the scale says how many pixels each holds: 100 x 50 at scale 2 has 200
// x 100 pixels. The points should be whole numbers, as fractions are cut off.
Image capture(QSizeF points, int scale) {
    const QImage pixels = capturePixels(int(points.width()) * scale, int(points.height()) * scale);
    return Image(points, {BitmapImageRep(pixels, points)});
}

// The image must have pixels, since the result is dereferenced unchecked. The test of failing
// exports therefore asks isNull instead.
QImage pixelsOf(const Image& image) {
    return *image.bestCGImage();
}

// A y-up painter over a picture, as the frame's owners set it up.
void flipUp(QPainter& painter, int height) {
    // Together these send y to height - y. The shift has to come first; after the flip it would
    // move the drawing the other way, off the picture.
    painter.translate(0, height);
    painter.scale(1, -1);
}

TEST(WindowShadowRecipe, LayersAndInsetsFollowTheSize) {
    const auto layers = WindowEffects::shadowLayers(22);
    // The layers are indexed below, so a wrong count must stop the test.
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_DOUBLE_EQ(layers[0].blur, 9.9);
    EXPECT_DOUBLE_EQ(layers[0].opacity, 0.2);
    EXPECT_EQ(layers[0].offset, QSizeF(0, 0));
    EXPECT_DOUBLE_EQ(layers[1].blur, 0.52 * 22);
    EXPECT_DOUBLE_EQ(layers[1].opacity, 0.56);
    // A negative height moves the layer down in y-up coordinates.
    EXPECT_DOUBLE_EQ(layers[1].offset.height(), -0.24 * 22);
    EXPECT_DOUBLE_EQ(layers[2].blur, 0.12 * 22);
    EXPECT_DOUBLE_EQ(layers[2].offset.height(), -1.54);
    const auto small = WindowEffects::shadowLayers(6);
    // The last layer has lower limits: at size 6 its blur would be 0.12 x 6 = 0.72 but is held at
    // 2, and its offset of 0.42 is held at 1.
    EXPECT_DOUBLE_EQ(small[2].blur, 2);
    EXPECT_EQ(small[2].offset, QSizeF(0, -1));
    EXPECT_TRUE(WindowEffects::shadowLayers(0).empty());
    EXPECT_TRUE(WindowEffects::shadowLayers(-3).empty());
    EXPECT_TRUE(WindowEffects::shadowLayers(std::nan("")).empty());

    // The third value is the bottom one. It is the largest of the four at every size but 0,
    // because the lower layers of the shadow are shifted down.
    const std::vector<std::pair<double, EdgeInsets>> insets = {
        {22, {19, 19, 25, 19}}, {24, {20, 20, 26, 20}}, {6, {9, 9, 11, 9}},
        {60, {43, 43, 57, 43}}, {0, {0, 0, 0, 0}},
    };
    for (const auto& [size, expected] : insets) {
        SCOPED_TRACE(size);
        EXPECT_EQ(WindowEffects::shadowInsets(size), expected);
    }
}

// Without a padding the shadow's insets make the margin; with one, the padding alone does, whether
// or not there is a shadow. The two pixel fields count at twice the point size.
struct ExportCase {
    std::string name;
    std::optional<double> padding;
    bool shadow;
    double shadowSize;
    QSize canvasPixels;
    QPoint capturePixel; // its top-left corner in the canvas picture (y down)
};

TEST(BeautifyRenderer, ExportMarginsComeFromPaddingOrShadow) {
    const double inf = std::numeric_limits<double>::infinity();
    // Size 3 is raised to 6, whose insets 9/9/11/9 give 118 x 70 points, or 236 x 140 pixels. Size
    // 100 is lowered to 60: insets 43/43/57/43 give 186 x 150 points, or 372 x 300. A negative
    // padding still counts as given, so it yields no margin even with the shadow on.
    const std::vector<ExportCase> cases = {
        // 100 x 50 points at 2x, insets 20/20/26/20: 140 x 96 points, the capture at (20, 26).
        {"shadow_24", std::nullopt, true, 24, {280, 192}, {40, 40}},
        {"padding_without_shadow", 10, false, 24, {240, 140}, {20, 20}},
        {"padding_with_shadow", 10, true, 24, {240, 140}, {20, 20}},
        {"negative_padding_is_none", -4, true, 24, {200, 100}, {0, 0}},
        {"no_shadow_no_margin", std::nullopt, false, 24, {200, 100}, {0, 0}},
        {"infinite_size_is_24", std::nullopt, true, inf, {280, 192}, {40, 40}},
        {"size_3_is_6", std::nullopt, true, 3, {236, 140}, {18, 18}},
        {"size_100_is_60", std::nullopt, true, 100, {372, 300}, {86, 86}},
    };
    const Image source = capture(QSizeF(100, 50), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image framed = BeautifyRenderer::renderBeautifiedImage(
            source, *BeautifyPreset::preset("aurora"), c.padding, std::nullopt, c.shadow,
            c.shadowSize, std::nullopt);
        const QImage pixels = pixelsOf(framed);
        ASSERT_EQ(pixels.size(), c.canvasPixels);
        // The frame keeps the capture's density of two pixels to a point.
        EXPECT_EQ(framed.size(), QSizeF(c.canvasPixels) / 2);
        // Pixel for pixel: no resampling, no shadow over the capture.
        const QImage inside = pixels.copy(QRect(c.capturePixel, QSize(200, 100)));
        std::string why;
        EXPECT_TRUE(testing::imagesMatch(inside, pixelsOf(source), 0, &why)) << why;
    }
}

TEST(BeautifyRenderer, ExportBackgrounds) {
    const Image source = capture(QSizeF(60, 40), 1);
    // Frames the 60 x 40 capture with a padding of 20 and no shadow or rounding, so whatever the
    // margin shows comes from the background.
    const auto frame = [&](const BeautifyPreset& preset, const std::optional<QImage>& picture) {
        return pixelsOf(BeautifyRenderer::renderBeautifiedImage(source, preset, 20, picture, false,
                                                                24, std::nullopt));
    };
    // 100 x 80 pixels: corners well away from the capture.
    const QImage transparent = frame(BeautifyPreset::transparent(), std::nullopt);
    EXPECT_EQ(qAlpha(transparent.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(transparent.pixel(97, 77)), 0);
    // With no picture to show, the wallpaper preset leaves the margin clear and the export still
    // succeeds.
    const QImage noPicture = frame(BeautifyPreset::wallpaper(), std::nullopt);
    EXPECT_EQ(qAlpha(noPicture.pixel(2, 2)), 0);

    // 135 degrees in y-up coordinates: start colour bottom right, end colour top left.
    const BeautifyPreset graphite = *BeautifyPreset::preset("graphite");
    const QImage gradient = frame(graphite, std::nullopt);
    // The gradient runs through the corner pixels, so their values lie close to its end colours
    // but need not equal them; three steps per channel are allowed.
    const auto near = [](QRgb a, QColor b) {
        return std::abs(qRed(a) - b.red()) <= 3 && std::abs(qGreen(a) - b.green()) <= 3 &&
               std::abs(qBlue(a) - b.blue()) <= 3;
    };
    EXPECT_TRUE(near(gradient.pixel(99, 79), graphite.startColor));
    EXPECT_TRUE(near(gradient.pixel(0, 0), graphite.endColor));

    QImage picture(10, 10, QImage::Format_ARGB32_Premultiplied);
    // A single flat colour survives any scaling, so the margin can be compared exactly.
    picture.fill(Qt::darkGreen);
    const QImage wallpaper = frame(BeautifyPreset::wallpaper(), picture);
    EXPECT_EQ(wallpaper.pixel(2, 2), QColor(Qt::darkGreen).rgb());
}

TEST(BeautifyRenderer, ExportRoundsTheCorners) {
    const Image source = capture(QSizeF(100, 50), 2);
    // No padding and no shadow, so the canvas is just the capture. The radius of 12 points is 24
    // pixels at this density.
    const QImage pixels = pixelsOf(BeautifyRenderer::renderBeautifiedImage(
        source, BeautifyPreset::transparent(), 0, std::nullopt, false, 24, 12.0));
    ASSERT_EQ(pixels.size(), QSize(200, 100));
    EXPECT_EQ(qAlpha(pixels.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(pixels.pixel(199, 99)), 0);
    // 24 pixels in, past the corner's curve, the capture is untouched.
    EXPECT_EQ(pixels.pixel(24, 24), pixelsOf(source).pixel(24, 24));
    // The middle of the top edge lies between the two curves, so the cut must not touch it.
    EXPECT_EQ(pixels.pixel(100, 0), pixelsOf(source).pixel(100, 0));
}

TEST(BeautifyRenderer, ExportFailuresReturnTheInput) {
    // Two inputs that cannot be framed: one without any area, and below it one with a size but no
    // pixels. Both come back as null images.
    const Image empty(QSizeF(0, 0));
    const Image framed = BeautifyRenderer::renderBeautifiedImage(
        empty, BeautifyPreset::transparent(), std::nullopt, std::nullopt, true, 24, 12.0);
    EXPECT_EQ(framed.size(), QSizeF(0, 0));
    EXPECT_TRUE(framed.isNull());
    const Image noPixels(QSizeF(10, 10));
    EXPECT_TRUE(BeautifyRenderer::renderBeautifiedImage(noPixels, BeautifyPreset::transparent(),
                                                        std::nullopt, std::nullopt, true, 24,
                                                        std::nullopt)
                    .isNull());
}

TEST(BeautifyRenderer, ShadowFallsBelowAndNeverOverTheCapture) {
    QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QImage box(100, 100, QImage::Format_ARGB32_Premultiplied);
    // An opaque colour unlike the ground: if the box itself were painted, the white centre checked
    // below would show it.
    box.fill(QColor(10, 120, 200));
    {
        QPainter painter(&canvas);
        flipUp(painter, 200);
        const QRectF rect(50, 50, 100, 100);
        BeautifyRenderer::drawShadow(painter, box, rect, 24, 1, 1);
    }
    // The capture's area is left as it was: the shadow is erased under it.
    EXPECT_EQ(canvas.pixel(100, 100), QColor(Qt::white).rgb());
    // The box covers rows and columns 50 to 149, so these three points lie about five pixels
    // outside its top, bottom and left edges. The shadow falls downwards and must be darkest
    // below.
    const int above = qGray(canvas.pixel(100, 45));
    const int below = qGray(canvas.pixel(100, 155));
    const int side = qGray(canvas.pixel(45, 100));
    EXPECT_LT(below, above);
    EXPECT_LT(below, 200);
    EXPECT_LT(side, 255);
    // Nothing beyond the reach.
    EXPECT_EQ(canvas.pixel(0, 0), QColor(Qt::white).rgb());

    // Told where the capture is opaque, the pass leaves that part out and paints the same.
    QImage skipping(200, 200, QImage::Format_ARGB32_Premultiplied);
    skipping.fill(Qt::white);
    {
        QPainter painter(&skipping);
        flipUp(painter, 200);
        BeautifyRenderer::drawShadow(painter, box, QRectF(50, 50, 100, 100), 24, 1, 1,
                                     QRectF(52, 52, 96, 96));
    }
    std::string why;
    EXPECT_TRUE(testing::imagesMatch(skipping, canvas, 0, &why)) << why;

    // A repaint clipped to a strip paints that strip exactly as the whole.
    QImage strip(200, 200, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::white);
    {
        QPainter painter(&strip);
        flipUp(painter, 200);
        painter.setClipRect(QRectF(0, 20, 200, 40)); // y up: rows 140 to 180 of the picture
        BeautifyRenderer::drawShadow(painter, box, QRectF(50, 50, 100, 100), 24, 1, 1);
    }
    // The strip takes in the box's last ten rows and the shadow below them, so both the erased
    // part and the painted part are compared.
    EXPECT_TRUE(
        testing::imagesMatch(strip.copy(0, 140, 200, 40), canvas.copy(0, 140, 200, 40), 0, &why))
        << why;
    EXPECT_EQ(strip.pixel(100, 100), QColor(Qt::white).rgb());
    // This point has shadow in the full picture when it lies outside the clip, so white here shows
    // that the clip was respected.
    EXPECT_EQ(strip.pixel(100, 45), QColor(Qt::white).rgb());
}

TEST(BeautifyRenderer, CheckerboardCellsStartLightAtTheMinimumCorner) {
    QImage canvas(30, 14, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::red);
    {
        QPainter painter(&canvas);
        flipUp(painter, 14);
        BeautifyRenderer::drawTransparencyCheckerboard(painter, QRectF(0, 0, 30, 14), 14);
    }
    const QRgb light = qRgb(224, 224, 224);
    const QRgb dark = qRgb(184, 184, 184);
    // Three columns, the last two points wide.
    for (int x = 0; x < 30; ++x) {
        SCOPED_TRACE(x);
        // Columns 0 to 13 are light, 14 to 27 dark, and the cut-off third cell at 28 and 29 is
        // light again.
        EXPECT_EQ(canvas.pixel(x, 7), (x < 14 || x >= 28) ? light : dark);
    }
    QImage tall(14, 20, QImage::Format_ARGB32_Premultiplied);
    tall.fill(Qt::red);
    {
        QPainter painter(&tall);
        flipUp(painter, 20);
        BeautifyRenderer::drawTransparencyCheckerboard(painter, QRectF(0, 0, 14, 20), 14);
    }
    // y up: the light corner cell is at the bottom.
    EXPECT_EQ(tall.pixel(5, 19), light);
    EXPECT_EQ(tall.pixel(5, 2), dark);

    // Clipped to a strip, the cells there are the same.
    QImage clipped(30, 14, QImage::Format_ARGB32_Premultiplied);
    clipped.fill(Qt::red);
    {
        QPainter painter(&clipped);
        flipUp(painter, 14);
        // The strip from 12 to 17 crosses the cell edge at 14. Counting cells from the clip
        // instead of from the rect would move that edge.
        painter.setClipRect(QRectF(12, 0, 5, 14));
        BeautifyRenderer::drawTransparencyCheckerboard(painter, QRectF(0, 0, 30, 14), 14);
    }
    EXPECT_EQ(clipped.copy(12, 0, 5, 14), canvas.copy(12, 0, 5, 14));
    EXPECT_EQ(clipped.pixel(20, 7), QColor(Qt::red).rgb());

    QImage untouched(4, 4, QImage::Format_ARGB32_Premultiplied);
    untouched.fill(Qt::red);
    {
        QPainter painter(&untouched);
        // A cell size of zero and a rect without width must both return with nothing painted.
        BeautifyRenderer::drawTransparencyCheckerboard(painter, QRectF(0, 0, 4, 4), 0);
        BeautifyRenderer::drawTransparencyCheckerboard(painter, QRectF(0, 0, 0, 4), 2);
    }
    EXPECT_EQ(untouched.pixel(1, 1), QColor(Qt::red).rgb());
}

TEST(BeautifyRenderer, WallpaperCoversTheRectUpright) {
    // 200 x 100: the top half red, the bottom half blue; a 40-pixel green band at each side.
    QImage picture(200, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    {
        QPainter p(&picture);
        p.fillRect(0, 50, 200, 50, Qt::blue);
        p.fillRect(0, 0, 40, 100, Qt::green);
        p.fillRect(160, 0, 40, 100, Qt::green);
    }
    QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        flipUp(painter, 100);
        // Covering takes the larger of 100 / 200 and 100 / 100, so columns 50 to 149 of the
        // picture are seen. Canvas column 5 is picture column 55, clear of the green band; a
        // picture squeezed to fit would show green there.
        BeautifyRenderer::drawWallpaper(painter, picture, QRectF(0, 0, 100, 100));
    }
    // Scaled by 1 and centred: the side bands are cut off, the red half stays on top.
    EXPECT_EQ(canvas.pixel(5, 10), QColor(Qt::red).rgb());
    EXPECT_EQ(canvas.pixel(95, 90), QColor(Qt::blue).rgb());
}

TEST(BeautifyRenderer, CornerMaskRebuildsOnlyWhenItsKeysChange) {
    CornerMask mask;
    // Radii in use are held at zero or more, so -1 can match none of them and marks a mask not yet
    // built.
    EXPECT_EQ(mask.cachedRadius(), -1);
    EXPECT_TRUE(mask.cachedImage().isNull());
    QImage canvas(200, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    // Fills more than the rect handed to the mask, so paint outside the rect would reveal a
    // missing cut.
    const auto fill = [&](QPainter& p) { p.fillRect(QRectF(0, 0, 200, 100), Qt::black); };
    canvas.fill(Qt::transparent);
    mask.clip(painter, QRectF(0, 0, 100, 50), 200, fill);
    // A radius past half the shorter side is held there.
    EXPECT_EQ(mask.cachedRadius(), 25);
    EXPECT_EQ(mask.cachedPixelWidth(), 100);
    EXPECT_EQ(mask.cachedImage().format(), QImage::Format_Grayscale8);
    // White in the mask keeps what is drawn and black cuts it away.
    EXPECT_EQ(qGray(mask.cachedImage().pixel(50, 25)), 255);
    EXPECT_EQ(qGray(mask.cachedImage().pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(50, 25)), 255);
    EXPECT_EQ(qAlpha(canvas.pixel(150, 25)), 0); // outside the rect

    // A QImage gets another cache key when its pixels are replaced or changed, so an equal key
    // means that the mask was reused.
    const qint64 built = mask.cachedImage().cacheKey();
    // The radius of 30 is held at 25 like the 200 before it, so it too counts as unchanged.
    mask.clip(painter, QRectF(10, 10, 100, 50), 30, fill);
    EXPECT_EQ(mask.cachedImage().cacheKey(), built); // moved, same size and radius

    // The mask is built in device pixels: the same 100 x 50 rect now needs 200 x 100 of them,
    // which forces a rebuild.
    painter.scale(2, 2);
    mask.clip(painter, QRectF(0, 0, 100, 50), 30, fill);
    EXPECT_NE(mask.cachedImage().cacheKey(), built);
    EXPECT_EQ(mask.cachedPixelWidth(), 200);
    EXPECT_EQ(mask.cachedPixelHeight(), 100);
    painter.resetTransform();

    // A negative radius gives square corners.
    canvas.fill(Qt::transparent);
    mask.clip(painter, QRectF(0, 0, 100, 50), -5, fill);
    EXPECT_EQ(mask.cachedRadius(), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(0, 0)), 255);

    // No area: drawn uncut, the cache kept.
    const qint64 kept = mask.cachedImage().cacheKey();
    canvas.fill(Qt::transparent);
    // The fill still runs for a rect without width, and paints at column 150, which the earlier
    // rect had cut off.
    mask.clip(painter, QRectF(0, 0, 0, 50), 5, fill);
    EXPECT_EQ(qAlpha(canvas.pixel(150, 25)), 255);
    EXPECT_EQ(mask.cachedImage().cacheKey(), kept);
}

TEST(BeautifyRenderer, CornerMaskCutsAlikeOnAndOffThePixelGrid) {
    const QImage pixels = capturePixels(120, 80);
    // Draws the picture at the given place through a mask of its own, so no run can profit from a
    // mask built by another.
    const auto cut = [&](QPointF at, QPainter::CompositionMode mode, bool flip) {
        QImage canvas(140, 100, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        if (flip) {
            flipUp(painter, 100);
        }
        painter.setCompositionMode(mode);
        const QRectF rect(at, QSizeF(120, 80));
        CornerMask mask;
        mask.clip(painter, rect, 16, [&](QPainter& p) { p.drawImage(rect, pixels); });
        return canvas;
    };
    // On whole pixels the inside is drawn straight through; any other operation, or a rect
    // between pixels, goes through a layer: onto a clear canvas both give the same picture.
    const QImage direct = cut({10, 10}, QPainter::CompositionMode_SourceOver, false);
    const QImage layered = cut({10, 10}, QPainter::CompositionMode_Source, false);
    std::string why;
    EXPECT_TRUE(testing::imagesMatch(direct, layered, 0, &why)) << why;
    EXPECT_EQ(qAlpha(direct.pixel(10, 10)), 0);
    // The rect starts at (10, 10), so canvas pixel (70, 50) shows picture pixel (60, 40).
    EXPECT_EQ(direct.pixel(70, 50), pixels.pixel(60, 40));
    // The rect's rows 10 to 89 map onto themselves in the flip, but the picture inside is turned
    // over. Only the alpha can be compared with the unflipped case.
    const QImage flipped = cut({10, 10}, QPainter::CompositionMode_SourceOver, true);
    EXPECT_EQ(qAlpha(flipped.pixel(10, 10)), 0);
    EXPECT_EQ(qAlpha(flipped.pixel(129, 89)), 0);
    EXPECT_EQ(qAlpha(flipped.pixel(70, 50)), 255);
    // Half a pixel off the grid the colours may be blended, so again only alpha is checked.
    const QImage between = cut({10.5, 10.5}, QPainter::CompositionMode_SourceOver, false);
    EXPECT_EQ(qAlpha(between.pixel(10, 10)), 0);
    EXPECT_EQ(qAlpha(between.pixel(70, 50)), 255);
}

TEST(BeautifyRenderer, OddPixelDensitiesGetNoExtraMaskPixel) {
    // 50 pixels over 11 points: 50 / 11 x 11 comes back as 50.00000000000001.
    QImage canvas(50, 44, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.scale(50 / 11.0, 1);
    CornerMask mask;
    mask.clip(painter, QRectF(0, 0, 11, 44), 2,
              [](QPainter& p) { p.fillRect(QRectF(0, 0, 11, 44), Qt::black); });
    // Simply rounding the width up would give 51. The last column, checked next, must also stay
    // fully covered.
    EXPECT_EQ(mask.cachedPixelWidth(), 50);
    EXPECT_EQ(qAlpha(canvas.pixel(49, 22)), 255);
}

TEST(BeautifyRenderer, RoundedImageWithoutRadiusIsTheSamePicture) {
    const QImage pixels = capturePixels(40, 20);
    const auto same = BeautifyRenderer::roundedImage(pixels, std::nullopt, QSizeF(20, 10));
    ASSERT_TRUE(same);
    // An equal cache key shows that the input's own pixels are handed back, not a redrawn copy.
    EXPECT_EQ(same->cacheKey(), pixels.cacheKey());
    // A size without width gives no density to turn the radius into pixels, and the result is
    // empty.
    EXPECT_FALSE(BeautifyRenderer::roundedImage(pixels, 4.0, QSizeF(0, 10)));
    // 40 pixels over 20 points make the radius of 4 points 8 pixels, so the corner is cut and the
    // centre keeps its colour.
    const auto rounded = BeautifyRenderer::roundedImage(pixels, 4.0, QSizeF(20, 10));
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->size(), QSize(40, 20));
    EXPECT_EQ(qAlpha(rounded->pixel(0, 0)), 0);
    EXPECT_EQ(rounded->pixel(20, 10), pixels.pixel(20, 10));
}

TEST(BeautifyRenderer, ShadowSizesAreHeldToTheFrameRange) {
    // Values that are not finite become the default of 24 instead of the nearest limit; finite
    // ones are held between 6 and 60.
    EXPECT_EQ(BeautifyRenderer::clampedShadowSize(std::numeric_limits<double>::infinity()), 24);
    EXPECT_EQ(BeautifyRenderer::clampedShadowSize(std::nan("")), 24);
    EXPECT_EQ(BeautifyRenderer::clampedShadowSize(3), 6);
    EXPECT_EQ(BeautifyRenderer::clampedShadowSize(100), 60);
    EXPECT_EQ(BeautifyRenderer::clampedShadowSize(30), 30);
}

} // namespace
} // namespace zs
