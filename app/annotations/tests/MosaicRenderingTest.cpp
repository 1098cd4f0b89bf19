#include "ImageCompare.h"
#include "MosaicBlurKernels.h"
#include "MosaicFilters.h"
#include "MosaicRegion.h"

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace zs {
namespace {

QImage checkerboard(int w, int h, int square, QRgb a, QRgb b) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, ((x / square + y / square) % 2) == 0 ? a : b);
        }
    }
    return image;
}

QImage impulse(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    image.setPixel(size / 2, size / 2, qRgb(255, 255, 255));
    return image;
}

// Every pixel of every block of b x b pixels, the grid aligned on the image centre, has the
// block's first pixel colour.
bool blocksAreFlat(const QImage& image, int b) {
    const double cx = image.width() / 2.0;
    const double cy = image.height() / 2.0;
    const auto block = [b](int i, double c) {
        return static_cast<int>(std::floor((i + 0.5 - c) / b));
    };
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int x0 = x > 0 && block(x - 1, cx) == block(x, cx) ? x - 1 : x;
            const int y0 = y > 0 && block(y - 1, cy) == block(y, cy) ? y - 1 : y;
            if (image.pixel(x, y) != image.pixel(x0, y0)) {
                return false;
            }
        }
    }
    return true;
}

TEST(Pixelate, CheckerboardAlignedWithTheBlocksKeepsItsColours) {
    // 64 x 64 with 8-pixel squares: the centre-aligned grid of 8 falls on the squares.
    const QImage board = checkerboard(64, 64, 8, qRgb(255, 0, 0), qRgb(0, 0, 255));
    const QImage out = MosaicFilters::pixelate(board, 8);
    ASSERT_EQ(out.size(), board.size());
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(out.pixel(x, y), board.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(Pixelate, BlocksAverageTheirPixels) {
    // Blocks of 16 over 8-pixel squares hold two of each colour: every block is the mean.
    const QImage board = checkerboard(64, 64, 8, qRgb(200, 0, 0), qRgb(0, 0, 100));
    const QImage out = MosaicFilters::pixelate(board, 16);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(out.pixel(x, y), qRgb(100, 0, 50)) << x << "," << y;
        }
    }
}

TEST(Pixelate, GridIsAlignedOnTheCentreWithPartialEdgeBlocks) {
    struct Row {
        const char* name;
        int w, h, block;
    };
    const Row rows[] = {
        {"odd size", 37, 23, 5},
        {"one pixel", 1, 1, 4},
        {"block larger than the image", 6, 3, 40},
        {"one row", 50, 1, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QImage gradient(row.w, row.h, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < row.h; ++y) {
            for (int x = 0; x < row.w; ++x) {
                gradient.setPixel(x, y, qRgb(x * 5 % 256, y * 7 % 256, 90));
            }
        }
        const QImage out = MosaicFilters::pixelate(gradient, row.block);
        ASSERT_EQ(out.size(), gradient.size());
        EXPECT_TRUE(blocksAreFlat(out, row.block));
    }
    // A width of 9 puts the centre on pixel 4's centre, 4.5; the block edges at 0.5, 4.5 and
    // 8.5 fall on pixel centres, which go to the block on their right: blocks 0-3, 4-7, 8.
    QImage row(9, 1, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < 9; ++x) {
        row.setPixel(x, 0, qRgb(x * 10, 0, 0));
    }
    const QImage out = MosaicFilters::pixelate(row, 4);
    EXPECT_EQ(qRed(out.pixel(0, 0)), 15);
    EXPECT_EQ(qRed(out.pixel(3, 0)), 15);
    EXPECT_EQ(qRed(out.pixel(4, 0)), 55);
    EXPECT_EQ(qRed(out.pixel(7, 0)), 55);
    EXPECT_EQ(qRed(out.pixel(8, 0)), 80);
}

TEST(GaussianBlur, BoxRadiiMatchTheGaussiansVariance) {
    for (double sigma : {1.0, 2.5, 12.0, 24.0, 96.0}) {
        SCOPED_TRACE(sigma);
        const auto radii = MosaicFilters::boxRadiiForSigma(sigma);
        double variance = 0;
        for (int r : radii) {
            const double w = 2 * r + 1;
            variance += (w * w - 1) / 12;
        }
        // Odd box widths move the variance in steps, which matters most for small sigmas.
        EXPECT_NEAR(std::sqrt(variance), sigma, std::max(0.2, 0.05 * sigma));
    }
    EXPECT_EQ(MosaicFilters::boxRadiiForSigma(0), (std::array{0, 0, 0}));
    EXPECT_EQ(MosaicFilters::boxRadiiForSigma(std::numeric_limits<double>::quiet_NaN()),
              (std::array{0, 0, 0}));
}

TEST(GaussianBlur, ImpulseIsSymmetricAndKeepsItsEnergy) {
    for (double sigma : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(sigma);
        constexpr int size = 41;
        const QImage out =
            MosaicFilters::gaussianBlur(impulse(size), QRect(0, 0, size, size), sigma);
        ASSERT_EQ(out.size(), QSize(size, size));
        long total = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const int v = qRed(out.pixel(x, y));
                total += v;
                ASSERT_EQ(v, qGreen(out.pixel(x, y)));
                // Mirror symmetric about both axes; about the diagonal within the one
                // rounding to 8 bits between the vertical and the horizontal passes.
                ASSERT_EQ(v, qRed(out.pixel(size - 1 - x, y))) << x << "," << y;
                ASSERT_EQ(v, qRed(out.pixel(x, size - 1 - y))) << x << "," << y;
                ASSERT_NEAR(v, qRed(out.pixel(y, x)), 1) << x << "," << y;
                ASSERT_EQ(qAlpha(out.pixel(x, y)), 255);
            }
        }
        // Each output pixel is rounded once; the errors stay far below one per touched pixel.
        EXPECT_NEAR(total, 255, 12);
        // The centre is the peak and the profile never rises outward.
        const int c = size / 2;
        for (int x = c; x + 1 < size; ++x) {
            EXPECT_GE(qRed(out.pixel(x, c)), qRed(out.pixel(x + 1, c))) << x;
        }
        EXPECT_GT(qRed(out.pixel(c, c)), qRed(out.pixel(c + static_cast<int>(2 * sigma), c)));
    }
}

// The three box passes per axis in double precision with clamped edges, rounded once: what the
// filter computes, without its chunks, strips, integer sums and single 8-bit rounding.
QImage referenceBlur(const QImage& source, double sigma) {
    const auto radii = MosaicFilters::boxRadiiForSigma(sigma);
    const int w = source.width();
    const int h = source.height();
    std::vector<double> values(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = source.pixel(x, y);
            const int base = (y * w + x) * 4;
            values[base] = qRed(p);
            values[base + 1] = qGreen(p);
            values[base + 2] = qBlue(p);
            values[base + 3] = qAlpha(p);
        }
    }
    const auto pass = [&](bool horizontal, int r) {
        std::vector<double> out(values.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 4; ++c) {
                    double sum = 0;
                    for (int k = -r; k <= r; ++k) {
                        const int sx = horizontal ? std::clamp(x + k, 0, w - 1) : x;
                        const int sy = horizontal ? y : std::clamp(y + k, 0, h - 1);
                        sum += values[static_cast<std::size_t>((sy * w + sx) * 4 + c)];
                    }
                    out[static_cast<std::size_t>((y * w + x) * 4 + c)] = sum / (2 * r + 1);
                }
            }
        }
        values = out;
    };
    for (bool horizontal : {false, true}) {
        for (int r : radii) {
            pass(horizontal, r);
        }
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto at = [&](int c) {
                return static_cast<int>(
                    std::lround(values[static_cast<std::size_t>((y * w + x) * 4 + c)]));
            };
            out.setPixel(x, y, qRgba(at(0), at(1), at(2), at(3)));
        }
    }
    return out;
}

TEST(GaussianBlur, MatchesThePlainBoxPassesAcrossChunksAndStrips) {
    // Wide enough for several column chunks of both axes, and rows that leave a partial strip;
    // the regions cut chunks and strips at odd places.
    QImage noise(1300, 37, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            const int a = 128 + static_cast<int>(state >> 25);
            noise.setPixel(x, y,
                           qRgba(static_cast<int>((state >> 8) & 0xff) * a / 255,
                                 static_cast<int>((state >> 16) & 0xff) * a / 255,
                                 (x * 255 / 1300) * a / 255, a));
        }
    }
    const QImage expected = referenceBlur(noise, 3);
    struct Row {
        const char* name;
        QRect region;
    };
    const Row rows[] = {
        {"whole picture", noise.rect()},
        {"interior band", {250, 5, 900, 20}},
        {"right part", {1000, 0, 300, 37}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage out = MosaicFilters::gaussianBlur(noise, row.region, 3);
        EXPECT_LE(testing::maxChannelDifference(out, expected.copy(row.region)), 1);
    }
}

QImage noiseImage(int w, int h, std::uint32_t seed) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t state = seed;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const int a = 64 + static_cast<int>(state >> 26) * 3;
            image.setPixel(x, y,
                           qRgba(static_cast<int>((state >> 8) & 0xff) * a / 255,
                                 static_cast<int>((state >> 16) & 0xff) * a / 255,
                                 (x * 7 + y * 3) % 256 * a / 255, a));
        }
    }
    return image;
}

// The blur through one set of row kernels, then back to the fastest.
QImage blurWith(MosaicFilters::detail::BlurKernels kernels, const QImage& image,
                const QRect& region, double sigma) {
    MosaicFilters::detail::useBlurKernels(kernels);
    QImage out = MosaicFilters::gaussianBlur(image, region, sigma);
    MosaicFilters::detail::useBlurKernels(MosaicFilters::detail::BlurKernels::fastest);
    return out;
}

TEST(GaussianBlur, EveryKernelSetGivesTheSamePicture) {
    using MosaicFilters::detail::BlurKernels;
    struct Row {
        const char* name;
        QSize size;
        QRect region;
        double sigma;
        bool checkReference;
    };
    const Row rows[] = {
        // Widths that leave partial vectors at the end of every row and of every strip.
        {"odd width, partial groups of rows", {37, 23}, {0, 0, 37, 23}, 2, true},
        {"narrower than the boxes", {5, 60}, {0, 0, 5, 60}, 12, true},
        {"one column", {1, 40}, {0, 0, 1, 40}, 3, true},
        {"one row", {40, 1}, {0, 0, 40, 1}, 3, true},
        {"one pixel inside", {30, 30}, {11, 17, 1, 1}, 2, true},
        {"several tiles", {1100, 9}, {3, 1, 1090, 7}, 4, false},
        // Box widths whose product overflows the exact sums: every stage divides.
        {"dividing sums", {45, 33}, {2, 3, 40, 29}, 300, false},
        // Radii near the picture's size: the vertical passes in runs of columns.
        {"vertical passes in runs", {700, 200}, {0, 0, 700, 200}, 96, false},
        {"dividing sums in runs", {400, 400}, {10, 390, 380, 10}, 10000, false},
        {"no blur at sigma 0", {20, 9}, {0, 0, 20, 9}, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage image = noiseImage(row.size.width(), row.size.height(), 99);
        const QImage fastest = blurWith(BlurKernels::fastest, image, row.region, row.sigma);
        ASSERT_EQ(fastest.size(), row.region.size());
        EXPECT_EQ(fastest, blurWith(BlurKernels::avx2, image, row.region, row.sigma));
        EXPECT_EQ(fastest, blurWith(BlurKernels::portable, image, row.region, row.sigma));
        if (row.checkReference) {
            const QImage expected = referenceBlur(image, row.sigma).copy(row.region);
            EXPECT_LE(testing::maxChannelDifference(fastest, expected), 1);
        }
    }
}

TEST(GaussianBlur, RunsOfColumnsMatchTheTiledPasses) {
    // The whole picture is blurred in runs of columns (its rings would outgrow the cache);
    // a narrow region at its left edge needs few enough columns for the tiled passes.
    const QImage image = noiseImage(700, 200, 7);
    const QImage whole = MosaicFilters::gaussianBlur(image, image.rect(), 96);
    for (const QRect region : {QRect(0, 0, 60, 200), QRect(20, 150, 30, 50)}) {
        SCOPED_TRACE(region.x());
        EXPECT_EQ(MosaicFilters::gaussianBlur(image, region, 96), whole.copy(region));
    }
}

TEST(GaussianBlur, HugeRadiiKeepFlatPicturesFlat) {
    // Box widths whose product would overflow the exact integer sums take the dividing path.
    QImage flat(40, 30, QImage::Format_ARGB32_Premultiplied);
    flat.fill(qRgba(90, 60, 30, 180));
    for (double sigma : {200.0, 1e12}) {
        SCOPED_TRACE(sigma);
        const QImage out = MosaicFilters::gaussianBlur(flat, QRect(5, 5, 30, 20), sigma);
        ASSERT_EQ(out.size(), QSize(30, 20));
        EXPECT_LE(testing::maxChannelDifference(out, flat.copy(5, 5, 30, 20)), 1);
    }
}

TEST(GaussianBlur, EdgesExtendTheBorderPixels) {
    // A flat picture stays flat right up to its border: no dark or transparent fringe.
    QImage flat(30, 20, QImage::Format_ARGB32_Premultiplied);
    flat.fill(qRgb(200, 100, 50));
    const QImage out = MosaicFilters::gaussianBlur(flat, flat.rect(), 6);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            ASSERT_EQ(out.pixel(x, y), qRgb(200, 100, 50)) << x << "," << y;
        }
    }
}

TEST(GaussianBlur, RegionMatchesTheSameRegionOfTheWholeBlur) {
    const QImage board = checkerboard(80, 60, 5, qRgb(250, 10, 10), qRgb(10, 10, 250));
    const QImage whole = MosaicFilters::gaussianBlur(board, board.rect(), 4);
    struct Row {
        const char* name;
        QRect region;
    };
    const Row rows[] = {
        {"interior", {30, 20, 15, 10}},
        {"touching the top-left corner", {0, 0, 12, 9}},
        {"reaching past the right edge", {70, 25, 40, 10}},
        {"one pixel", {41, 33, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QRect clipped = row.region.intersected(board.rect());
        const QImage part = MosaicFilters::gaussianBlur(board, row.region, 4);
        ASSERT_EQ(part.size(), clipped.size());
        EXPECT_EQ(part, whole.copy(clipped));
    }
    EXPECT_TRUE(MosaicFilters::gaussianBlur(board, QRect(100, 100, 5, 5), 4).isNull());
}

Image capture(int pixelWidth, int pixelHeight, double pointWidth, double pointHeight,
              const QImage& pixels) {
    QImage p = pixels.isNull()
                   ? QImage(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied)
                   : pixels;
    if (pixels.isNull()) {
        p.fill(Qt::gray);
    }
    const QSizeF points(pointWidth, pointHeight);
    return Image(points, {BitmapImageRep(p, points)});
}

TEST(MosaicRegion, PixelRectFlipsAndScalesEachAxis) {
    struct Row {
        const char* name;
        QRectF region;
        double w, h;
        int pw, ph;
        QRect expected;
    };
    const Row rows[] = {
        {"two pixels per point", {10, 20, 100, 50}, 1000, 800, 2000, 1600, {20, 1460, 200, 100}},
        {"one pixel per point", {10, 20, 100, 50}, 1000, 800, 1000, 800, {10, 730, 100, 50}},
        // The vertical values use the vertical factor, here 3 against 2 horizontally.
        {"axes scaled apart", {10, 20, 100, 50}, 1000, 800, 2000, 2400, {20, 2190, 200, 150}},
        {"fractional edges grow to whole pixels", {0.5, 0.25, 1, 1}, 10, 10, 10, 10, {0, 8, 2, 2}},
        {"clipped to the picture", {990, 790, 50, 50}, 1000, 800, 1000, 800, {990, 0, 10, 10}},
        {"a canvas of a few atoms", {0, 0, 1e-300, 1e-300}, 1e-300, 1e-300, 10, 10, {0, 0, 10, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mosaicPixelRect(row.region, row.w, row.h, row.pw, row.ph), row.expected);
    }
    // Scale factors that overflow to infinity stay inside the picture.
    const QRect overflowed = mosaicPixelRect({0, 0, 1e-310, 1e-310}, 1e-310, 1e-310, 10, 10);
    EXPECT_TRUE(overflowed.isEmpty() || QRect(0, 0, 10, 10).contains(overflowed));
}

TEST(MosaicRegion, RegionsOffOrPartlyOffTheCanvas) {
    const Image base = capture(200, 100, 200, 100, {});
    const auto partial =
        makeMosaicImage(base, MosaicStyle::pixelate, QRectF(150, 80, 100, 50), 200, 100, 20, 12);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->rect, QRectF(150, 80, 50, 20));
    EXPECT_EQ(partial->pixelatedImage.size(), QSizeF(50, 20));
    EXPECT_EQ(partial->pixelatedImage.pixelSize(), QSizeF(50, 20));

    struct Row {
        const char* name;
        QRectF region;
        double w, h;
    };
    const Row none[] = {
        {"outside the canvas", {300, 300, 10, 10}, 200, 100},
        {"zero width", {10, 10, 0, 10}, 200, 100},
        {"zero height", {10, 10, 10, 0}, 200, 100},
        {"zero-size canvas", {0, 0, 10, 10}, 0, 100},
        {"negative canvas", {0, 0, 10, 10}, 200, -1},
        {"NaN canvas", {0, 0, 10, 10}, std::numeric_limits<double>::quiet_NaN(), 100},
    };
    for (const Row& row : none) {
        SCOPED_TRACE(row.name);
        for (MosaicStyle style : {MosaicStyle::pixelate, MosaicStyle::blur}) {
            EXPECT_FALSE(makeMosaicImage(base, style, row.region, row.w, row.h, 20, 12));
        }
    }
    EXPECT_FALSE(makeMosaicImage(Image(QSizeF(200, 100)), MosaicStyle::blur, QRectF(0, 0, 10, 10),
                                 200, 100, 20, 12));
}

TEST(MosaicRegion, PixelateBlockSizeIsInBasePixels) {
    // A 2x capture of an 8-pixel checkerboard: block size 2 pixelates with 4-pixel blocks
    // (each then one colour), block size 16 mixes two squares per block.
    const QImage board = checkerboard(160, 80, 4, qRgb(255, 255, 255), qRgb(0, 0, 0));
    const Image base = capture(160, 80, 80, 40, board);
    const auto small =
        makeMosaicImage(base, MosaicStyle::pixelate, QRectF(0, 0, 80, 40), 80, 40, 2, 12);
    ASSERT_TRUE(small);
    const QImage smallPixels = *small->pixelatedImage.bestCGImage();
    EXPECT_EQ(smallPixels.size(), QSize(160, 80));
    EXPECT_EQ(smallPixels.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              board.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    const auto large =
        makeMosaicImage(base, MosaicStyle::pixelate, QRectF(0, 0, 80, 40), 80, 40, 20, 12);
    ASSERT_TRUE(large);
    const QImage largePixels = *large->pixelatedImage.bestCGImage();
    EXPECT_TRUE(blocksAreFlat(largePixels, 20));
    // Neighbouring 20-pixel blocks hold different majorities of the 4-pixel squares.
    EXPECT_NE(largePixels.pixel(0, 0), largePixels.pixel(20, 0));
}

TEST(MosaicRegion, PixelateCutsTheFlippedRegion) {
    // The top half of the picture is red, the bottom half blue; y-up region (0, 0, 10, 5) is
    // the lower half of the canvas, so its picture is blue.
    QImage halves(20, 20, QImage::Format_ARGB32_Premultiplied);
    halves.fill(Qt::blue);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            halves.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    const Image base = capture(20, 20, 10, 10, halves);
    const auto lower =
        makeMosaicImage(base, MosaicStyle::pixelate, QRectF(0, 0, 10, 5), 10, 10, 4, 1);
    const auto upper = makeMosaicImage(base, MosaicStyle::blur, QRectF(0, 5, 10, 5), 10, 10, 4, 1);
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(lower->pixelatedImage.bestCGImage()->pixel(3, 3), qRgb(0, 0, 255));
    EXPECT_EQ(upper->pixelatedImage.bestCGImage()->pixel(3, 2), qRgb(255, 0, 0));
}

TEST(MosaicRegion, BlurRadiusIsNormalisedAndScaled) {
    // The blurred picture at radius r must equal the filter at sigma = normalised(r) x sx.
    const QImage board = checkerboard(120, 80, 6, qRgb(255, 0, 0), qRgb(0, 255, 0));
    const Image base = capture(120, 80, 60, 40, board);
    const QRectF region(10, 10, 30, 20);
    const QRect pixels = mosaicPixelRect(region, 60, 40, 120, 80);
    struct Row {
        const char* name;
        double radius;
        double sigma;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {"0.5 counts as 1", 0.5, 2},
        {"100 counts as 48", 100, 96},
        {"infinite counts as 12", inf, 24},
        {"NaN counts as 12", std::numeric_limits<double>::quiet_NaN(), 24},
        {"3 stays 3", 3, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto mosaic =
            makeMosaicImage(base, MosaicStyle::blur, region, 60, 40, 20, row.radius);
        ASSERT_TRUE(mosaic);
        EXPECT_EQ(mosaic->pixelatedImage.bestCGImage()->convertToFormat(
                      QImage::Format_ARGB32_Premultiplied),
                  MosaicFilters::gaussianBlur(board, pixels, row.sigma));
    }
}

} // namespace
} // namespace zs
