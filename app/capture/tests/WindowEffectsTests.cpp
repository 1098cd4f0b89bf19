/*
 * Checks the image operations that shape a captured window: measuring its alpha, cutting or
 * rounding the picture beneath, and adding a shadow. Small synthetic pictures go in, and the tests
 * read single pixels whose alpha tells the possible outcomes apart. The tests climb from the alpha
 * analysis and the corner mask to finalWindowImage, which chooses between the window's own outline
 * and rounding. Sizes are given in points as well as pixels, and several pictures use two pixels
 * per point so that mixing them up shows.
 */
#include "WindowEffects.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace zs {
namespace {

using namespace WindowEffects;

// The format matters to callers: ARGB32 carries an outline, whereas RGB32 and RGB888 have no alpha
// and so cannot describe one.
QImage filled(int w, int h, QColor colour, QImage::Format format = QImage::Format_ARGB32) {
    QImage image(w, h, format);
    image.fill(colour);
    return image;
}

// A window picture transparent but for an opaque rectangle.
QImage windowWithVisible(int w, int h, const QRect& visible) {
    // The temporary painter is destroyed at the end of the next statement, so drawing has finished
    // before the image is returned.
    QImage image = filled(w, h, Qt::transparent);
    QPainter(&image).fillRect(visible, Qt::red);
    return image;
}

int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y));
}

TEST(WindowEffects, PartialDisplayWindowTable) {
    const QRectF display(0, 0, 1000, 800);
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        QRectF window;
        bool partial;
    } rows[] = {
        {"1ptNarrowerEachSide95pcHigh", {1, 0, 998, 760}, false},
        {"exactlyTheDisplay", {0, 0, 1000, 800}, false},
        {"1.5ptNarrowerOnTheLeft", {1.5, 0, 998.5, 760}, true},
        {"1.5ptNarrowerOnTheRight", {0, 0, 998.5, 760}, true},
        {"90pcHigh", {0, 0, 1000, 720}, false},
        {"89pcHigh", {0, 0, 1000, 712}, true},
        {"90pcHighButHalfOffTheTop", {0, -400, 1000, 720}, true},
        {"notTouching", {2000, 0, 300, 300}, true},
        {"emptyWindow", {0, 0, 0, 800}, true},
        {"infiniteWindow", {0, 0, inf, 800}, true},
        {"negativeSizeIsStandardised", {1000, 800, -1000, -800}, false},
    };
    // Empty and infinite rectangles count as partial. The negative size describes the same area as
    // the whole display once normalised, so it is not partial.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isPartialDisplayWindow(row.window, display), row.partial);
    }
    // An empty display cannot be filled, so the answer is partial here too.
    EXPECT_TRUE(isPartialDisplayWindow({0, 0, 10, 10}, QRectF(0, 0, 0, 0)));
}

TEST(WindowEffects, AlphaAnalysisCopiesAlphaAndBoundsTheVisiblePixels) {
    QImage picture = filled(10, 8, Qt::transparent);
    picture.setPixel(2, 3, qRgba(0, 0, 0, 3)); // at the threshold: not visible
    picture.setPixel(4, 1, qRgba(255, 0, 0, 200));
    // Alpha 4 is the lowest value that counts as visible, one above the pixel at the threshold.
    picture.setPixel(7, 5, qRgba(0, 255, 0, 4));
    auto analysis = alphaMaskAnalysis(picture, 10, 8);
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->mask.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(analysis->mask.size(), QSize(10, 8));
    // The mask stores the alpha value itself, at row 1, column 4; it is not reduced to on and off.
    // Row 3 keeps its 3 as well, although that pixel is too faint for the bounds.
    EXPECT_EQ(analysis->mask.constScanLine(1)[4], 200);
    EXPECT_EQ(analysis->mask.constScanLine(3)[2], 3);
    // Visible pixels at (4, 1) and (7, 5) span columns 4 to 7 and rows 1 to 5, hence 4 x 5. The
    // faint pixel at column 2 would have widened this.
    EXPECT_EQ(analysis->visibleBounds, QRect(4, 1, 4, 5));

    // A fully clear picture is still analysed but has no bounds, whereas a zero width or a stop
    // request gives no analysis at all.
    EXPECT_FALSE(alphaMaskAnalysis(filled(4, 4, Qt::transparent), 4, 4)->visibleBounds);
    EXPECT_FALSE(alphaMaskAnalysis(picture, 0, 8));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(alphaMaskAnalysis(picture, 10, 8, stop.get_token()));
}

// The margin grows with the frame: 10 pixels pass at 1000 and 11 do not. It does not shrink in the
// same proportion, since 4 pixels still pass at 300, where 1 % would be 3.
TEST(WindowEffects, ShapeFillsFrameWithinTheMarginTable) {
    struct Row {
        const char* name;
        int size;
        int inset;
        bool fills;
    } rows[] = {
        {"300pxShortBy4", 300, 4, true},      {"300pxShortBy5", 300, 5, false},
        {"1000pxShortBy5", 1000, 5, true},    {"1000pxShortBy10", 1000, 10, true},
        {"1000pxShortBy11", 1000, 11, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int n = row.size;
        // The inset applies to all four sides: at size 300 and inset 5 the visible square is 290
        // wide.
        const QImage picture = windowWithVisible(
            n, n, QRect(row.inset, row.inset, n - 2 * row.inset, n - 2 * row.inset));
        auto analysis = alphaMaskAnalysis(picture, n, n);
        ASSERT_TRUE(analysis);
        EXPECT_EQ(windowShapeFillsFrame(*analysis), row.fills);
    }
    // Without visible bounds there is no shape, so the answer is false.
    EXPECT_FALSE(windowShapeFillsFrame(*alphaMaskAnalysis(filled(8, 8, Qt::transparent), 8, 8)));
}

TEST(WindowEffects, CornerMaskRoundsOnlyTheCornersAndCapsTheRadius) {
    // 200 pixels for 100 points is a scale of 2, so the radius of 16 points covers 32 pixels.
    auto mask = cornerMask(200, 100, QSizeF(100, 50), 16);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->size(), QSize(200, 100));
    for (QPoint corner : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99)})
        EXPECT_EQ(alphaAt(*mask, corner.x(), corner.y()), 0) << corner.x() << "," << corner.y();
    // Edge midpoints and the centre stay opaque; so does the pixel just past a corner's reach.
    for (QPoint inside : {QPoint(100, 0), QPoint(0, 50), QPoint(199, 50), QPoint(100, 99),
                          QPoint(100, 50), QPoint(64, 0)})
        EXPECT_EQ(alphaAt(*mask, inside.x(), inside.y()), 255) << inside.x() << "," << inside.y();

    // A radius beyond half the shorter side is that half.
    auto capped = cornerMask(60, 40, QSizeF(60, 40), 500);
    auto half = cornerMask(60, 40, QSizeF(60, 40), 20);
    ASSERT_TRUE(capped && half);
    EXPECT_EQ(*capped, *half);
    EXPECT_EQ(alphaAt(*capped, 0, 0), 0);

    auto square = cornerMask(30, 30, QSizeF(30, 30), 0);
    ASSERT_TRUE(square);
    // Radius 0 leaves the mask white and opaque up to the corners.
    EXPECT_EQ(*square, filled(30, 30, Qt::white, QImage::Format_ARGB32_Premultiplied));
    // With a width of 0 points there is no scale from points to pixels, and no mask comes back.
    EXPECT_FALSE(cornerMask(30, 30, QSizeF(0, 30), 8));
}

TEST(WindowEffects, AnOpaquePictureNeverCutsTheBase) {
    const QImage base = filled(40, 30, Qt::blue);
    // Neither format has an alpha channel, so there is no outline to cut with. The empty result
    // lets the caller choose another treatment.
    EXPECT_FALSE(maskedByWindowShape(filled(40, 30, Qt::red, QImage::Format_RGB32), base));
    EXPECT_FALSE(maskedByWindowShape(filled(40, 30, Qt::red, QImage::Format_RGB888), base));

    // With alpha, the base stays where the window is opaque and goes where it is clear.
    QImage window = filled(40, 30, Qt::red);
    // Single clear corner pixels leave the visible bounds at the full 40 x 30, because the rest of
    // the first and last rows is opaque. The shape therefore still fills its frame and may cut.
    window.setPixel(0, 0, qRgba(0, 0, 0, 0));
    window.setPixel(39, 29, qRgba(0, 0, 0, 0));
    auto cut = maskedByWindowShape(window, base);
    ASSERT_TRUE(cut);
    EXPECT_EQ(alphaAt(*cut, 0, 0), 0);
    EXPECT_EQ(alphaAt(*cut, 39, 29), 0);
    // Blue, so the colour comes from the base and the window contributes alpha alone.
    EXPECT_EQ(cut->pixel(20, 15), qRgb(0, 0, 255));

    // A window whose outline stops short of its frame does not cut.
    EXPECT_FALSE(maskedByWindowShape(windowWithVisible(300, 300, QRect(5, 5, 290, 290)),
                                     filled(300, 300, Qt::blue)));
}

TEST(WindowEffects, FinalWindowImageTable) {
    const QRectF display(0, 0, 1000, 800);
    // 40 x 30 points for a base of 80 x 60 pixels, so this table too runs at 2x.
    const QRectF partial(100, 100, 40, 30);
    const QRectF filling(0, 0, 1000, 800);
    const QImage base = filled(80, 60, Qt::blue);
    QImage ownCorners = filled(80, 60, Qt::red);
    // Only the near corner is clear; the far one stays opaque and so tells this outline from
    // rounding.
    ownCorners.setPixel(0, 0, qRgba(0, 0, 0, 0));
    const QImage opaque = filled(80, 60, Qt::red, QImage::Format_RGB32);
    const QSizeF points(40, 30);

    // none means that no image is returned, which a caller asking to keep its fallback gets where
    // rounding would otherwise apply.
    enum class Expect { none, itsOwnCorners, rounded };
    struct Row {
        const char* name;
        QRectF selection;
        std::optional<QImage> window;
        bool keeps;
        Expect expect;
    } rows[] = {
        {"partialWithAlphaIsCutByTheWindow", partial, ownCorners, false, Expect::itsOwnCorners},
        {"partialWithAlphaKeepingFallback", partial, ownCorners, true, Expect::itsOwnCorners},
        {"partialOpaqueIsRounded", partial, opaque, false, Expect::rounded},
        {"partialOpaqueKeepingFallbackGivesNone", partial, opaque, true, Expect::none},
        {"fillingTheDisplayIsRounded", filling, ownCorners, false, Expect::rounded},
        {"fillingTheDisplayKeepingFallbackGivesNone", filling, ownCorners, true, Expect::none},
        {"noWindowPictureIsRounded", partial, std::nullopt, false, Expect::rounded},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The window's outline is used only if the selection is partial and the window has alpha.
        // Otherwise the keeps flag decides: false rounds the base, true returns nothing. With a
        // usable outline the flag changes nothing.
        auto result = finalWindowImage(base, row.selection, display, row.window, row.keeps, points);
        if (row.expect == Expect::none) {
            EXPECT_FALSE(result);
            continue;
        }
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), base.size());
        // Clear under both treatments, so it shows that a cut happened but not which one.
        EXPECT_EQ(alphaAt(*result, 0, 0), 0);
        EXPECT_EQ(alphaAt(*result, 40, 30), 255);
        // Only the 16-point rounding clears the far corner; the window's own outline keeps it.
        EXPECT_EQ(alphaAt(*result, 79, 59), row.expect == Expect::rounded ? 0 : 255);
    }
    // Without a base there is nothing to shape, even with a usable window picture. A stop
    // requested beforehand likewise yields no image.
    EXPECT_FALSE(finalWindowImage(std::nullopt, partial, display, ownCorners, false, points));
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(
        finalWindowImage(base, partial, display, ownCorners, false, points, stop.get_token()));
}

TEST(WindowEffects, AScreenPictureWithAZeroPadByteStaysOpaque) {
    // 24-bit pixels from the X server: RGB32 whose unused byte is 0, not 0xff.
    QImage base(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < base.height(); ++y) {
        // Written as raw 32-bit words, one scan line at a time, to get a zero top byte into the
        // pixels. Anything that took this byte for alpha would make the whole picture vanish.
        auto* row = reinterpret_cast<std::uint32_t*>(base.scanLine(y));
        std::fill(row, row + base.width(), 0x0014968cu);
    }
    QImage window = filled(40, 30, Qt::red);
    window.setPixel(0, 0, qRgba(0, 0, 0, 0));
    const QRectF display(0, 0, 1000, 800);
    // Runs both treatments: with the window picture the base is cut by its outline, without one it
    // is rounded.
    for (const auto& picture : {std::optional<QImage>(window), std::optional<QImage>()}) {
        auto result =
            finalWindowImage(base, {10, 10, 40, 30}, display, picture, false, QSizeF(40, 30));
        ASSERT_TRUE(result);
        // qRgb sets the alpha to 0xff, so this compares opacity as well as the three colour bytes.
        EXPECT_EQ(result->pixel(20, 15), qRgb(0x14, 0x96, 0x8c));
    }
    Image image(QSizeF(40, 30), {BitmapImageRep(base, QSizeF(40, 30))});
    EXPECT_EQ(maskedWindowImage(image, 8).bestCGImage()->pixel(20, 15), qRgb(0x14, 0x96, 0x8c));
    const QImage shadowed = *shadowedWindowImage(image, 6).bestCGImage();
    const EdgeInsets insets = shadowInsets(6);
    // One pixel per point here, so the insets serve directly as the pixel offset of the window
    // inside the larger picture.
    EXPECT_EQ(alphaAt(shadowed, int(insets.left) + 20, int(insets.top) + 15), 255);
}

TEST(WindowEffects, MaskedWindowImageKeepsTheImageSizeOrTheImage) {
    Image image(QSizeF(50, 40), {BitmapImageRep(filled(100, 80, Qt::green), QSizeF(50, 40))});
    Image rounded = maskedWindowImage(image, 16);
    EXPECT_EQ(rounded.size(), QSizeF(50, 40));
    const QImage pixels = *rounded.bestCGImage();
    // Still 100 x 80 pixels for 50 x 40 points: rounding keeps the resolution and does not fall
    // back to one pixel per point.
    EXPECT_EQ(pixels.size(), QSize(100, 80));
    EXPECT_EQ(alphaAt(pixels, 0, 0), 0);
    EXPECT_EQ(alphaAt(pixels, 50, 40), 255);

    // An image with a size but no picture in it has nothing to mask and comes back null.
    const Image empty(QSizeF(10, 10));
    EXPECT_TRUE(maskedWindowImage(empty, 16).isNull());
}

TEST(WindowEffects, ShadowedWindowImageGrowsByTheInsetsAndShadowsBelow) {
    Image image(QSizeF(100, 60), {BitmapImageRep(filled(200, 120, Qt::white), QSizeF(100, 60))});
    // A radius of zero or less adds no shadow, so the size must not grow by any insets.
    EXPECT_EQ(shadowedWindowImage(image, 0).size(), image.size());
    EXPECT_EQ(shadowedWindowImage(image, -4).size(), image.size());

    const Image shadowed = shadowedWindowImage(image, 22);
    const EdgeInsets insets = shadowInsets(22);
    EXPECT_EQ(shadowed.size(),
              QSizeF(100 + insets.left + insets.right, 60 + insets.top + insets.bottom));
    const QImage pixels = *shadowed.bestCGImage();
    // The window is at 2x, and the added border has to use the same scale.
    EXPECT_EQ(pixels.size(),
              QSize(int(shadowed.size().width() * 2), int(shadowed.size().height() * 2)));
    // The window sits at (left, top) in the upright picture, unchanged.
    const int left = int(insets.left * 2), top = int(insets.top * 2);
    // The window covers 200 x 120 pixels from (left, top), so this is its centre.
    EXPECT_EQ(pixels.pixel(left + 100, top + 60), qRgb(255, 255, 255));
    // The shadow falls downwards: darker just below the window than just above it.
    const int centre = left + 100;
    // The window's last row is top + 119, which puts this sample nine rows below it; the one above
    // is eight rows away. The lower sample is not the nearer one, so a higher alpha there comes
    // from the downward offset.
    const int below = alphaAt(pixels, centre, top + 120 + 8);
    const int above = alphaAt(pixels, centre, top - 8);
    EXPECT_GT(below, above);
    EXPECT_GT(below, 0);
    EXPECT_EQ(alphaAt(pixels, 0, 0), 0);
}

TEST(WindowEffects, ClipToWindowMaskPaintsOnlyInsideTheOutline) {
    // Only the left half of the 20 x 20 window is visible. Stretched over 40 x 40, its outline
    // covers columns 0 to 19: x = 5 is painted and x = 30 is not.
    Image window(QSizeF(20, 20),
                 {BitmapImageRep(windowWithVisible(20, 20, QRect(0, 0, 10, 20)), QSizeF(20, 20))});
    QImage target = filled(40, 40, Qt::transparent);
    QPainter painter(&target);
    // The clip stays on the painter, so it limits the fill that follows.
    ASSERT_TRUE(clipToWindowMask(painter, window, QRectF(0, 0, 40, 40)));
    painter.fillRect(QRect(0, 0, 40, 40), Qt::black);
    // Painting has to end before the target's pixels are read.
    painter.end();
    EXPECT_EQ(alphaAt(target, 5, 20), 255);
    EXPECT_EQ(alphaAt(target, 30, 20), 0);

    QImage untouched = filled(4, 4, Qt::transparent);
    // Declared after its image so that it is destroyed first; a painter must not outlive the
    // device it paints on.
    QPainter other(&untouched);
    // Without a picture there is no outline, and the false return tells the caller that no clip
    // was made.
    EXPECT_FALSE(clipToWindowMask(other, Image(QSizeF(4, 4)), QRectF(0, 0, 4, 4)));
}

} // namespace
} // namespace zs
