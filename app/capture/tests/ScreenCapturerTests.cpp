/*
 * Checks the screen capturer's functions against a fake source with two displays and against
 * pictures built in memory, so no real screen is read. Rectangles are given in root pixels, are
 * widened to whole pixels, and give an image whose size in points is its pixel count divided by
 * the scale. The tests follow this arithmetic through blocking, window and crop captures, and
 * check that bad input, failed loads and timeouts give an empty result. Others cover the window
 * exclusion list, the transparency check and the sharing of pixels between a picture and its crop.
 */
#include "DoubleDescription.h"
#include "EventLoop.h"
#include "FakeContentSource.h"
#include "OwnWindowRegistry.h"
#include "ScreenCapturer.h"
#include "TempHome.h"

#include <QElapsedTimer>
#include <future>
#include <gtest/gtest.h>

namespace zs {
namespace {

// The capturer logs through the file logger: its files go to a temporary home.
const zs::testing::TempHome logHome;

using testing::FakeContentSource;
using testing::monitor;
using testing::windowInfo;

// Display 5 starts at the root origin. Display 6 starts at x = 800 with scale 2, so its 400 by 300
// points cover 800 by 600 root pixels. Window 42 lies within display 6.
std::shared_ptr<FakeContentSource> twoDisplays() {
    auto source = std::make_shared<FakeContentSource>();
    source->contents = {ShareableContent{
        {monitor(5, QRect(0, 0, 800, 600)), monitor(6, QRect(800, 0, 400, 300), 2.0)},
        {windowInfo(42, QRectF(850, 10, 100, 50))}}};
    return source;
}

TEST(ScreenCapturer, WaitDurationIsWholeMillisecondsAtLeastOne) {
    struct Row {
        double timeout;
        long long ms;
    };
    // Fractions of a millisecond are cut off, so 2.9999 s gives 2999 and not 3000. Whatever falls
    // below one millisecond, is negative or is not a number becomes 1, and a huge value is capped
    // at 86,400,000 ms, which is one day.
    const Row rows[] = {{0.0004, 1}, {2.9999, 2999},    {3.0, 3000},        {0.0, 1},
                        {-2.0, 1},   {std::nan(""), 1}, {1e300, 86'400'000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.timeout);
        EXPECT_EQ(ScreenCapturer::waitDuration(row.timeout).count(), row.ms);
    }
}

TEST(ScreenCapturer, DoubleDescriptionMatchesTheLogLines) {
    // Whole numbers keep their ".0", and 0.0004 stays in plain notation while 0.00001 changes to
    // an exponent of two digits. The texts are compared exactly.
    const std::pair<double, const char*> rows[] = {
        {3.0, "3.0"}, {0.0, "0.0"}, {120.0, "120.0"}, {0.0004, "0.0004"},
        {2.5, "2.5"}, {8.0, "8.0"}, {0.1, "0.1"},     {1e-05, "1e-05"}};
    for (const auto& [value, text] : rows)
        EXPECT_EQ(doubleDescription(value), text);
}

TEST(ScreenCapturer, BlockingCaptureTakesTheRootPixelsFromItsDisplay) {
    auto source = twoDisplays(); // display 6: root pixels from (800, 0), at 2x
    struct Row {
        const char* name;
        QRectF rect;
        QRectF local;
        QSizeF points;
    } rows[] = {
        {"whole pixels", QRectF(900, 100, 50, 40), QRectF(100, 100, 50, 40), QSizeF(25, 20)},
        {"widened to whole pixels", QRectF(900.5, 100, 50, 40), QRectF(100, 100, 51, 40),
         QSizeF(25.5, 20)},
    };
    // In the second row the edges 900.5 and 950.5 are 100.5 and 150.5 on the display. They widen
    // to 100 and 151, which makes 51 pixels, or 25.5 points at scale 2.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fake adds to these lists on each capture, so they are emptied for each row. The list
        // of displays is left to grow, which is why 6 is expected twice at the end.
        source->capturedRects.clear();
        source->capturedSizes.clear();
        auto image = ScreenCapturer::captureSynchronously(row.rect, {6, 2.0}, {}, 1.0, source);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), row.points);
        EXPECT_EQ(image->pixelSize(), row.local.size());
        EXPECT_EQ(source->capturedRects, std::vector<QRectF>{row.local});
        EXPECT_EQ(source->capturedSizes, std::vector<QSize>{row.local.size().toSize()});
    }
    EXPECT_EQ(source->capturedDisplays, (std::vector<std::uint32_t>{6, 6}));
}

TEST(ScreenCapturer, UnknownDisplayFallsBackToTheFirstListed) {
    auto source = twoDisplays();
    auto image = ScreenCapturer::captureRect(QRectF(10, 10, 20, 20), 99, 0.5, {}, *source);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(source->capturedDisplays, std::vector<std::uint32_t>{5});
    EXPECT_EQ(source->capturedSizes, std::vector<QSize>{QSize(20, 20)});
    // A scale below 1 counts as 1.
    EXPECT_EQ(image->size(), QSizeF(20, 20));

    // A source without any display has no first entry to fall back to, so the result is empty.
    FakeContentSource empty;
    EXPECT_FALSE(ScreenCapturer::captureRect(QRectF(0, 0, 5, 5), 5, 1, {}, empty).has_value());
}

TEST(ScreenCapturer, BlockingCaptureGivesNoneForBadRectanglesFailuresAndTimeouts) {
    auto source = twoDisplays();
    EXPECT_FALSE(
        ScreenCapturer::captureSynchronously(QRectF(0, 0, 0, 120), {5, 1}, {}, 1.0, source));
    EXPECT_FALSE(
        ScreenCapturer::captureSynchronously(QRectF(0, 0, 10, -1), {5, 1}, {}, 1.0, source));
    // Rectangles without a positive size are turned away before the source is asked for its
    // contents.
    EXPECT_EQ(source->loads, 0);

    auto failing = twoDisplays();
    // An exception raised while loading must turn into an empty result and not escape to the
    // caller.
    failing->loadError = std::make_exception_ptr(
        ScreenCaptureServiceError(ScreenCaptureError::grabFailed, "refused"));
    EXPECT_FALSE(
        ScreenCapturer::captureSynchronously(QRectF(0, 0, 10, 10), {5, 1}, {}, 1.0, failing));

    auto slow = twoDisplays();
    std::promise<void> release;
    auto released = release.get_future().share();
    // The callback holds its own copy of the shared future, so the load can go on waiting after
    // the capture call has given up. The five seconds bound that wait.
    slow->onLoad = [released](int) { released.wait_for(std::chrono::seconds(5)); };
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(
        ScreenCapturer::captureSynchronously(QRectF(0, 0, 10, 10), {5, 1}, {}, 0.05, slow));
    // The capture's limit is 0.05 s while the load may hold for 5 s. Returning in under 2 s shows
    // that the call gave up and did not wait for the load, with room for a slow machine.
    EXPECT_LT(timer.elapsed(), 2000);
    release.set_value();
}

TEST(ScreenCapturer, WindowCaptureUsesTheWindowsDisplayScale) {
    auto source = twoDisplays();
    // The window spans x = 850 to 950, which is on display 6, so its 100 by 50 root pixels are
    // divided by 2.
    auto image = ScreenCapturer::captureWindow(42, std::nullopt, source);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixelSize(), QSizeF(100, 50));
    EXPECT_EQ(image->size(), QSizeF(50, 25)); // on the 2x display
    EXPECT_FALSE(ScreenCapturer::captureWindow(43, std::nullopt, source).has_value());
}

TEST(ScreenCapturer, CropCoversTheWholeRectangleWithItsPixelsOverTheScale) {
    QImage display(400, 200, QImage::Format_RGB32); // root pixels (1000, 0) to (1400, 200), 2x
    display.fill(Qt::red);
    // A single marker pixel at root position (1010, 10); the checks below find it again to prove
    // where a crop begins.
    display.setPixelColor(10, 10, Qt::blue);
    const QRectF bounds(1000, 0, 400, 200);
    struct Row {
        const char* name;
        QRectF rect;
        std::optional<QRectF> bounds;
        double scale;
        // No value here means that the crop is expected to give no image.
        std::optional<QSize> pixels;
        QSizeF points;
    };
    // In the fractional row the edges 1010.2 and 1110.2 widen to 1010 and 1111, so 101 pixels make
    // 50.5 points. A scale of 1.25 turns 100 by 40 pixels into 80 by 32 points. The rows reaching
    // outside end at (1500, 300), past the display's corner at (1400, 200), and still keep their
    // full 200 by 200 pixels. Where the bounds are 200 by 100 but the picture is 400 by 200, one
    // bounds unit is two picture pixels, so 100 by 40 becomes 200 by 80.
    const Row rows[] = {
        {"inside", QRectF(1010, 10, 100, 40), bounds, 2.0, QSize(100, 40), QSizeF(50, 20)},
        {"fractionalEdgesWidenToWholePixels", QRectF(1010.2, 10, 100, 40), bounds, 2.0,
         QSize(101, 40), QSizeF(50.5, 20)},
        {"ratio 1.25", QRectF(1010, 10, 100, 40), bounds, 1.25, QSize(100, 40), QSizeF(80, 32)},
        {"reachingOutside", QRectF(1300, 100, 200, 200), bounds, 1.0, QSize(200, 200),
         QSizeF(200, 200)},
        {"reachingOutsideAt2x", QRectF(1300, 100, 200, 200), bounds, 2.0, QSize(200, 200),
         QSizeF(100, 100)},
        {"pictureOfAnotherSize", QRectF(1010, 10, 100, 40), QRectF(1000, 0, 200, 100), 1.0,
         QSize(200, 80), QSizeF(200, 80)},
        {"entirelyOutside", QRectF(0, 0, 50, 50), bounds, 1.0, std::nullopt, {}},
        {"emptyRect", QRectF(1010, 10, 0, 20), bounds, 1.0, std::nullopt, {}},
        {"noDisplayBounds", QRectF(1010, 10, 50, 20), std::nullopt, 1.0, std::nullopt, {}},
        {"emptyDisplayBounds",
         QRectF(1010, 10, 50, 20),
         QRectF(1000, 0, 0, 0),
         1.0,
         std::nullopt,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto image = ScreenCapturer::cropDisplayImage(display, row.rect, row.bounds, row.scale);
        // The two must agree on being empty, so past the skip below both the image and the
        // expected size can be dereferenced.
        ASSERT_EQ(image.has_value(), row.pixels.has_value());
        if (!image)
            continue;
        EXPECT_EQ(image->size(), row.points);
        EXPECT_EQ(image->pixelSize(), QSizeF(*row.pixels));
    }
    // Past the top left edge the kept part sits where it lies in the rectangle, the rest clear.
    auto past = ScreenCapturer::cropDisplayImage(display, QRectF(990, -10, 30, 30), bounds, 1.0);
    ASSERT_TRUE(past);
    ASSERT_EQ(past->size(), QSizeF(30, 30));
    const QImage pastPixels = *past->bestCGImage();
    // The rectangle starts at (990, -10), so the display's corner lands at (10, 10) and the marker
    // at (20, 20). The two clear pixels are above the display's top edge, and the first is also
    // left of it.
    EXPECT_EQ(pastPixels.pixelColor(20, 20), QColor(Qt::blue));
    EXPECT_EQ(pastPixels.pixelColor(21, 21), QColor(Qt::red));
    EXPECT_EQ(pastPixels.pixelColor(9, 9).alpha(), 0);
    EXPECT_EQ(pastPixels.pixelColor(25, 5).alpha(), 0);
    // The crop starts at the rectangle's own pixel.
    auto corner = ScreenCapturer::cropDisplayImage(display, QRectF(1010, 10, 5, 5), bounds, 1.0);
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->bestCGImage()->pixelColor(0, 0), QColor(Qt::blue));
}

TEST(ScreenCapturer, AWholeDisplayCropSharesThePictureUntilEitherIsWritten) {
    QImage display(400, 200, QImage::Format_RGB32);
    display.fill(Qt::red);
    const QRectF bounds(1000, 0, 400, 200);
    {
        auto whole = ScreenCapturer::cropDisplayImage(display, bounds, bounds, 2.0);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->size(), QSizeF(200, 100));
        QImage pixels = *whole->bestCGImage();
        // Equal addresses show that no pixels were copied. The const accessor matters here,
        // because QImage's non-const one would detach the data first.
        EXPECT_EQ(pixels.constBits(), display.constBits());
        // Writing makes this QImage take its own copy, so the display picture keeps its red pixel.
        pixels.setPixelColor(0, 0, Qt::green);
        EXPECT_EQ(display.pixelColor(0, 0), QColor(Qt::red));
    }
    // A rectangle reaching past the display all round keeps its own size, the display inside.
    auto larger =
        ScreenCapturer::cropDisplayImage(display, bounds.adjusted(-20, -20, 20, 20), bounds, 2.0);
    ASSERT_TRUE(larger);
    // 20 pixels more on each side make 440 by 240 pixels, halved by the scale. The display's first
    // pixel therefore sits at (20, 20) and (10, 10) is in the clear margin.
    EXPECT_EQ(larger->size(), QSizeF(220, 120));
    const QImage padded = *larger->bestCGImage();
    EXPECT_EQ(padded.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(padded.pixelColor(10, 10).alpha(), 0);
    EXPECT_EQ(display.pixelColor(0, 0), QColor(Qt::red));
    // Written after the crop, the display picture leaves the crop as it was.
    auto whole = ScreenCapturer::cropDisplayImage(display, bounds, bounds, 1.0);
    ASSERT_TRUE(whole);
    // This time the source is written while the crop still shares its data, so the source detaches
    // and the crop keeps the old pixel.
    display.setPixelColor(1, 1, Qt::blue);
    EXPECT_EQ(whole->bestCGImage()->pixelColor(1, 1), QColor(Qt::red));
}

TEST(ScreenCapturer, ExclusionListLeadsWithOurVisibleWindowsWithoutZerosOrRepeats) {
    auto& registry = OwnWindowRegistry::shared();
    // The registry is shared by the whole process, so the entry has to be removed by its handle
    // before the test ends.
    const int handle = registry.add({[] { return std::vector<std::uint32_t>{9}; }, [] {}, [] {}});
    // Our window 9 comes first, the 0 is dropped, and the second 9 and second 4 are skipped. The
    // others keep their order, which gives 9, 4, 2.
    EXPECT_EQ(ScreenCapturer::excludedWindowNumbers({0, 4, 9, 4, 2}),
              (std::vector<std::uint32_t>{9, 4, 2}));
    // Off the main thread the registry is read through the main queue.
    auto background =
        std::async(std::launch::async, [] { return ScreenCapturer::excludedWindowNumbers({3}); });
    // The main thread must keep running events here. Blocking on the future would deadlock, since
    // the background call waits for the main queue; the zero wait only polls.
    ASSERT_TRUE(zs::testing::runEventsUntil(
        [&] { return background.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(background.get(), (std::vector<std::uint32_t>{9, 3}));
    registry.remove(handle);
    EXPECT_EQ(ScreenCapturer::excludedWindowNumbers({}), std::vector<std::uint32_t>{});
}

TEST(ScreenCapturer, NearlyTransparentPictures) {
    auto filled = [](QSize size, QImage::Format format, QColor colour) {
        QImage image(size, format);
        image.fill(colour);
        return image;
    };
    QImage onePixel = filled(QSize(3000, 1000), QImage::Format_ARGB32, QColor(0, 0, 0, 3));
    onePixel.fill(QColor(0, 0, 0, 3));
    // The opaque corner has 40,000 of the 3,000,000 pixels, a little over one percent, and that
    // has to be enough for a picture not to count as transparent.
    QImage blotch = onePixel.copy();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            blotch.setPixelColor(x, y, QColor(255, 255, 255, 255));
    struct Row {
        const char* name;
        QImage picture;
        bool transparent;
    };
    // The limit passed below is 3 and is inclusive: alpha 3 counts as nearly transparent and alpha
    // 4 does not. RGB32 has no alpha channel, so black in it is opaque.
    const Row rows[] = {
        {"alphaThreeEverywhere", filled(QSize(20, 10), QImage::Format_ARGB32, QColor(0, 0, 0, 3)),
         true},
        {"alphaFour", filled(QSize(20, 10), QImage::Format_ARGB32, QColor(0, 0, 0, 4)), false},
        {"opaqueBlack", filled(QSize(20, 10), QImage::Format_RGB32, Qt::black), false},
        {"largeFaint", onePixel, true},
        {"largeWithAnOpaqueCorner", blotch, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScreenCapturer::isNearlyTransparent(Image::fromQImage(row.picture), 3),
                  row.transparent);
    }
    // An image that has a size but was given no picture does not count as transparent.
    EXPECT_FALSE(ScreenCapturer::isNearlyTransparent(Image(QSizeF(10, 10)), 3));
}

TEST(ScreenCapturer, MakeImageDividesByTheScaleAtLeastOne) {
    // The pixels are left unset because only sizes are read. Scales of 0.5 and not-a-number are
    // both taken as 1, so the size stays 200 by 100.
    QImage picture(200, 100, QImage::Format_RGB32);
    EXPECT_EQ(ScreenCapturer::makeImage(picture, 2.0).size(), QSizeF(100, 50));
    EXPECT_EQ(ScreenCapturer::makeImage(picture, 0.5).size(), QSizeF(200, 100));
    EXPECT_EQ(ScreenCapturer::makeImage(picture, std::nan("")).size(), QSizeF(200, 100));
}

} // namespace
} // namespace zs
