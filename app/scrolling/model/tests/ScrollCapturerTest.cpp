/*
 * Runs whole captures against a scripted image source and compares the stitched result with the
 * page the frames were cut from. A rig supplies the source, the recorded sleeps, the log lines and
 * the allocation limit. A test usually settles the source on a viewport, creates the capturer,
 * which takes the first frame, then settles on the next viewport and runs one step. Capturer state
 * is read on its capture queue, while previews and notices arrive on the main queue and reach a
 * test only once it runs the event loop.
 */
#include "ScrollCapturer.h"

#include "EventLoop.h"
#include "ScrollTestSupport.h"
#include "SyntheticPage.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

using namespace std::chrono_literals;
using testing::CapturerRig;
using testing::SyntheticPage;
using testing::ViewportDecor;
using testing::viewportFrame;
using Outcome = ScrollCapturer::FrameOutcome;

// Runs one frame step the way the session's timer does: from a queue other than the main one.
Outcome step(ScrollCapturer& capturer) {
    // The call blocks the main thread until the step is done, so whatever the step posts to the
    // main queue waits until the test next runs events.
    return DispatchQueue::global().sync([&] { return capturer.captureNextFrame(); });
}

std::optional<Image> finishAndWait(ScrollCapturer& capturer) {
    // The outer optional tells whether the completion has come, the inner one whether it brought
    // an image. Without the outer one, a finish that delivers nothing would look like one still
    // pending.
    std::optional<std::optional<Image>> result;
    capturer.finish([&](std::optional<Image> image) { result = std::move(image); });
    EXPECT_TRUE(zs::testing::runEventsUntil([&] { return result.has_value(); }));
    return result.value_or(std::nullopt);
}

QImage pixelsOf(const Image& image) {
    // QImage compares formats as well as pixels, so both sides of a comparison must be RGB32. A
    // missing image becomes a null QImage, which equals no page cut.
    return image.bestCGImage().value_or(QImage()).convertToFormat(QImage::Format_RGB32);
}

void drainMain() {
    // The condition is never met, so posted blocks get the full 20 ms to run.
    zs::testing::runEventsUntil([] { return false; }, 20ms);
}

TEST(ScrollCapturerTest, SettledGrabWaitsForTwoEqualGrabs) {
    CapturerRig rig;
    const QImage page = SyntheticPage{100, 400}.render();
    auto capturer = ScrollCapturer::create(rig.dependencies());
    // The page keeps changing: three different grabs, then the same one twice.
    for (int offset : {0, 10, 20, 30})
        rig.source->script.push_back(Image::fromQImage(viewportFrame(page, offset, 100)));
    rig.source->script.push_back(Image::fromQImage(viewportFrame(page, 30, 100)));
    // Creating the capturer has already grabbed once, so the count is taken as a difference from
    // here.
    const int before = rig.source->grabs;
    auto frame = capturer->captureQueue().sync([&] { return capturer->grabFrame(); });
    ASSERT_TRUE(frame);
    EXPECT_EQ(pixelsOf(*frame), viewportFrame(page, 30, 100));
    // The offsets served are 0, 10, 20, 30 and 30. Only the fifth grab equals the one before it,
    // which ends the wait after four pauses.
    EXPECT_EQ(rig.source->grabs - before, 5);
    // The pause grows by half to at most 80 ms.
    ASSERT_GE(rig.sleeps->size(), 4u);
    EXPECT_EQ((*rig.sleeps)[0], 12ms);
    EXPECT_EQ((*rig.sleeps)[1], 18ms);
    EXPECT_EQ((*rig.sleeps)[2], 27ms);
    // 12 ms grows to 18, 27 and 40.5 ms, hence the microseconds.
    EXPECT_EQ((*rig.sleeps)[3], 40500us);
}

TEST(ScrollCapturerTest, SettledGrabGivesUpAtTheDeadlineOrAfterTwentyAttempts) {
    CapturerRig rig;
    const QImage page = SyntheticPage{100, 4000}.render();
    auto capturer = ScrollCapturer::create(rig.dependencies());
    // Never settles: with slow grabs the deadline ends it, the last grab made is the result.
    rig.source->grabCost = 200ms;
    for (int i = 0; i < 30; ++i)
        rig.source->script.push_back(Image::fromQImage(viewportFrame(page, i * 3, 100)));
    auto frame = capturer->captureQueue().sync([&] { return capturer->grabFrame(); });
    ASSERT_TRUE(frame);
    const int made = rig.source->grabs - 1; // the creation's grab came first
    // Each frame is 3 rows further on, so no two are equal. Fewer than twenty grabs shows that the
    // deadline ended the wait and not the limit on attempts.
    EXPECT_LT(made, 20);
    EXPECT_EQ(pixelsOf(*frame), viewportFrame(page, (made - 1) * 3, 100));
    // Timeouts shrink with the time left.
    EXPECT_DOUBLE_EQ(rig.source->timeouts[1], 1.5);
    EXPECT_LT(rig.source->timeouts.back(), 1.5);

    // Fast grabs: twenty attempts, then the last one.
    rig.source->grabCost = 0ms;
    // What the slow run left over must go first, or the offsets expected below would not match the
    // grab count.
    rig.source->script.clear();
    for (int i = 0; i < 30; ++i)
        rig.source->script.push_back(Image::fromQImage(viewportFrame(page, i * 3, 100)));
    const int before = rig.source->grabs;
    frame = capturer->captureQueue().sync([&] { return capturer->grabFrame(); });
    EXPECT_EQ(rig.source->grabs - before, 20);
    EXPECT_EQ(pixelsOf(*frame), viewportFrame(page, 19 * 3, 100));

    // Nothing but failures: no image, 30 ms naps until the deadline.
    rig.source->script.clear();
    // With the script empty and no last image to repeat, the source has nothing left to hand out
    // but the queued failures.
    rig.source->last.reset();
    rig.source->fail(30);
    rig.sleeps->clear();
    frame = capturer->captureQueue().sync([&] { return capturer->grabFrame(); });
    EXPECT_FALSE(frame);
    EXPECT_EQ(rig.sleeps->front(), 30ms);
}

TEST(ScrollCapturerTest, NewRowThresholdFollowsTheFrameHeight) {
    // The limits fit a threshold of height / 200 that is never below 8 rows: 2400 / 200 = 12,
    // while 1000 / 200 = 5 is raised to 8. Each height is tried one row below its limit and
    // exactly on it.
    struct Case {
        int height;
        int step;
        Outcome outcome;
    } cases[] = {
        {1000, 7, Outcome::noNewContent},
        {1000, 8, Outcome::appended},
        {2400, 11, Outcome::noNewContent},
        {2400, 12, Outcome::appended},
    };
    for (const auto& c : cases) {
        CapturerRig rig;
        const QImage page = SyntheticPage{120, c.height + 100}.render();
        rig.source->settle(viewportFrame(page, 0, c.height));
        auto capturer = ScrollCapturer::create(rig.dependencies());
        rig.source->settle(viewportFrame(page, c.step, c.height));
        EXPECT_EQ(step(*capturer), c.outcome) << c.height << " " << c.step;
        drainMain();
    }
}

TEST(ScrollCapturerTest, FramesThatBringNothingAreDropped) {
    CapturerRig rig;
    const QImage page = SyntheticPage{200, 1200}.render();
    // The first frame starts at page row 200 and not at 0, which leaves room to scroll back up in
    // the cases below.
    rig.source->settle(viewportFrame(page, 200, 300));
    auto capturer = ScrollCapturer::create(rig.dependencies());
    const auto frames = [&] {
        return capturer->captureQueue().sync([&] { return capturer->frameCount(); });
    };
    // The capturer holds page rows 200 ... 499. Offset 150 is a shift of -50, and offset 800
    // shares no row with them. The last two cases have a usable offset of 260 but a different
    // height or pixel format, which rules out a comparison.
    struct Case {
        const char* name;
        QImage frame;
    } cases[] = {
        {"same content", viewportFrame(page, 200, 300)},
        {"moved down", viewportFrame(page, 150, 300)},
        {"jumped past the frame", viewportFrame(page, 800, 300)},
        {"other height", viewportFrame(page, 260, 299)},
        {"other format", viewportFrame(page, 260, 300).convertToFormat(QImage::Format_RGB888)},
    };
    for (const auto& c : cases) {
        rig.source->settle(c.frame);
        EXPECT_EQ(step(*capturer), Outcome::noNewContent) << c.name;
    }
    EXPECT_EQ(frames(), 1u);
    // Back into overlap: accepted again.
    rig.source->settle(viewportFrame(page, 260, 300));
    // The dropped frames must not have replaced the reference: 260 is measured against the first
    // frame at 200, so the overlap is 300 - 60 = 240.
    EXPECT_EQ(step(*capturer), Outcome::appended);
    EXPECT_EQ(capturer->captureQueue().sync([&] { return capturer->overlaps(); }),
              std::vector<int>{240});
    // A grab that fails all along.
    rig.source->script.clear();
    rig.source->last.reset();
    rig.source->fail(100);
    // A failed grab is reported like a frame without news, so the polling can simply go on.
    EXPECT_EQ(step(*capturer), Outcome::noNewContent);
    drainMain();
}

TEST(ScrollCapturerTest, FailedFirstGrabMakesTheNextFrameTheFirst) {
    CapturerRig rig;
    const QImage page = SyntheticPage{200, 1000}.render();
    rig.source->fail();
    auto capturer = ScrollCapturer::create(rig.dependencies());
    EXPECT_FALSE(capturer->hasPreview());
    std::vector<Image> previews;
    capturer->onPreviewUpdated = [&](const Image& image) { previews.push_back(image); };
    rig.source->settle(viewportFrame(page, 500, 200));
    // Without an earlier frame there is nothing to align with, so this one is accepted as it is
    // and adds no overlap.
    EXPECT_EQ(step(*capturer), Outcome::appended);
    rig.source->settle(viewportFrame(page, 550, 200));
    EXPECT_EQ(step(*capturer), Outcome::appended);
    // Two frames have one overlap between them: 200 - 50 = 150 rows.
    EXPECT_EQ(capturer->captureQueue().sync([&] { return capturer->overlaps(); }),
              std::vector<int>{150});
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return previews.size() == 2; }));
    EXPECT_EQ(previews.back().size(), QSizeF(200, 250));
    const auto image = finishAndWait(*capturer);
    ASSERT_TRUE(image);
    // The stitch starts at page row 500, where the first successful grab was, and has 200 + 50
    // rows. The last step made by finish() sees offset 550 again and adds nothing.
    EXPECT_EQ(pixelsOf(*image), page.copy(0, 500, 200, 250));
    ASSERT_FALSE(rig.lines->empty());
    EXPECT_EQ(rig.lines->front(), "[ScrollCapture] initial frame capture returned no image");
}

TEST(ScrollCapturerTest, FinishDeliversNothingTheFrameOrTheStitch) {
    const QImage page = SyntheticPage{200, 1700}.render();
    {
        CapturerRig rig;
        // Enough failures for the grab at creation and for the repeated attempts of the last step
        // in finish().
        rig.source->fail(200);
        auto capturer = ScrollCapturer::create(rig.dependencies());
        EXPECT_FALSE(finishAndWait(*capturer));
    }
    {
        CapturerRig rig;
        QImage hidpi = viewportFrame(page, 0, 200);
        hidpi.setDevicePixelRatio(2.0);
        rig.source->settle(hidpi);
        auto capturer = ScrollCapturer::create(rig.dependencies());
        const auto image = finishAndWait(*capturer);
        ASSERT_TRUE(image);
        // The size is in points, 200 pixels / 2, while the pixels themselves stay at full
        // resolution.
        EXPECT_EQ(image->size(), QSizeF(100, 100));
        EXPECT_EQ(pixelsOf(*image), viewportFrame(page, 0, 200));
    }
    {
        // Two frames of 1000 rows with overlap 700, then more at assorted steps.
        CapturerRig rig;
        rig.source->settle(viewportFrame(page, 0, 1000));
        auto capturer = ScrollCapturer::create(rig.dependencies());
        rig.source->settle(viewportFrame(page, 300, 1000));
        EXPECT_EQ(step(*capturer), Outcome::appended);
        rig.source->settle(viewportFrame(page, 310, 1000));
        EXPECT_EQ(step(*capturer), Outcome::appended);
        rig.source->settle(viewportFrame(page, 700, 1000)); // taken by the finish's last step
        const auto image = finishAndWait(*capturer);
        ASSERT_TRUE(image);
        // Each overlap is the frame height less the step: 1000 - 300, 1000 - 10 and 1000 - 390.
        // The total height is 1000 + 300 + 10 + 390 = 1700.
        EXPECT_EQ(capturer->captureQueue().sync([&] { return capturer->overlaps(); }),
                  (std::vector<int>{700, 990, 610}));
        EXPECT_EQ(image->size(), QSizeF(200, 1700));
        EXPECT_EQ(pixelsOf(*image), page.copy(0, 0, 200, 1700));
    }
}

TEST(ScrollCapturerTest, FrameLimitStopsGrabbingAndTheStitchUsesAllFrames) {
    CapturerRig rig;
    const int h = 60;
    const QImage page = SyntheticPage{100, h + 100 * 10}.render();
    rig.source->settle(viewportFrame(page, 0, h));
    auto capturer = ScrollCapturer::create(rig.dependencies());
    // The count starts at 1 because the creation took the first frame. Each step of 10 rows leaves
    // 50 of the 60 rows as overlap.
    for (int i = 1; i < ScrollCapturer::kMaxFrames; ++i) {
        rig.source->settle(viewportFrame(page, i * 10, h));
        ASSERT_EQ(step(*capturer), Outcome::appended) << i;
    }
    const int grabs = rig.source->grabs;
    // The limit is checked before the grab, so the source's counter stays where it was, and
    // finish() makes no last grab either.
    EXPECT_EQ(step(*capturer), Outcome::atFrameLimit);
    EXPECT_EQ(rig.source->grabs, grabs);
    const auto image = finishAndWait(*capturer);
    EXPECT_EQ(rig.source->grabs, grabs);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOf(*image), page.copy(0, 0, 100, h + 99 * 10));
}

TEST(ScrollCapturerTest, StickyHeaderAndScrollbarAreLeftOutOfTheAlignmentOnly) {
    CapturerRig rig;
    const QImage page = SyntheticPage{400, 3000, {{1200, 1500}}, 1, 20}.render();
    const ViewportDecor decor{60, 12};
    rig.source->settle(viewportFrame(page, 0, 500, decor));
    auto capturer = ScrollCapturer::create(rig.dependencies());
    int offset = 0;
    // The steps add up to 860 rows, so the stitch must be 500 + 860 = 1360 rows high. The largest
    // step still leaves 300 rows of overlap.
    for (int stepRows : {200, 97, 150, 33, 200, 180}) {
        offset += stepRows;
        rig.source->settle(viewportFrame(page, offset, 500, decor));
        EXPECT_EQ(step(*capturer), Outcome::appended) << offset;
    }
    const auto detection = capturer->captureQueue().sync([&] { return capturer->detection(); });
    // The thumb is 12 pixels wide and the detection adds 4 more columns on its inner side.
    EXPECT_EQ(detection.scrollbarWidthPx, 12 + 4);
    EXPECT_TRUE(detection.stickyHeaderDetectionDone);
    EXPECT_EQ(detection.stickyHeaderPx, 60);
    const auto image = finishAndWait(*capturer);
    ASSERT_TRUE(image);
    const QImage stitched = pixelsOf(*image);
    ASSERT_EQ(stitched.height(), 500 + offset);
    // The first frame's header stays on top; below it the page's rows of the content area.
    EXPECT_EQ(stitched.copy(0, 0, 400, 500), viewportFrame(page, 0, 500, decor));
    // The columns from 388 on are left out because they show the scrollbar of whichever frame
    // supplied the row, not the page.
    EXPECT_EQ(stitched.copy(0, 60, 388, 500 + offset - 60),
              page.copy(0, 60, 388, 500 + offset - 60));
}

// A selection 670 rows high scrolled by the wheel in steps of any size up to most of its
// height: every step is found and the stitch holds exactly the page's rows, with and without a
// sticky header and a scrollbar.
TEST(ScrollCapturerTest, LargeStepsAreAllStitchedExactly) {
    constexpr int kHeight = 670;
    constexpr int kSteps = 4;
    for (const ViewportDecor decor : {ViewportDecor{}, ViewportDecor{48, 12}}) {
        // At 560 rows two frames share 670 - 560 = 110 rows. With the 48 row header only 622 rows
        // of a frame scroll, which leaves 62 to align on.
        for (int stepRows : {120, 200, 400, 560}) {
            SCOPED_TRACE("header " + std::to_string(decor.headerRows) + ", step " +
                         std::to_string(stepRows));
            CapturerRig rig;
            // The page is exactly as high as the last frame reaches, for example 670 + 4 * 560 =
            // 2910 rows, so the stitch can be compared down to its last row.
            const QImage page = SyntheticPage{750, kHeight + kSteps * stepRows, {}, 7}.render();
            rig.source->settle(viewportFrame(page, 0, kHeight, decor));
            auto capturer = ScrollCapturer::create(rig.dependencies());
            for (int i = 1; i <= kSteps; ++i) {
                rig.source->settle(viewportFrame(page, i * stepRows, kHeight, decor));
                EXPECT_EQ(step(*capturer), Outcome::appended) << "step " << i;
            }
            const auto image = finishAndWait(*capturer);
            ASSERT_TRUE(image);
            const QImage stitched = pixelsOf(*image);
            ASSERT_EQ(stitched.height(), kHeight + kSteps * stepRows);
            const int right = 750 - decor.scrollbarWidth;
            // The page's own first rows lie hidden under the header in the first frame, so the
            // comparison starts below it and ends left of the scrollbar.
            EXPECT_EQ(
                stitched.copy(0, decor.headerRows, right, stitched.height() - decor.headerRows),
                page.copy(0, decor.headerRows, right, stitched.height() - decor.headerRows));
        }
    }
}

// A step past the frame leaves nothing to join: the user is told, once, and told again when
// scrolling back joins the content; the stitch then has no gap.
TEST(ScrollCapturerTest, AStepThatCannotBeJoinedIsToldAndSoIsJoiningAgain) {
    CapturerRig rig;
    const QImage page = SyntheticPage{300, 3000, {}, 5}.render();
    rig.source->settle(viewportFrame(page, 0, 400));
    auto capturer = ScrollCapturer::create(rig.dependencies());
    std::vector<bool> told;
    capturer->onJoinLost = [&](bool lost) { told.push_back(lost); };
    // The first frame ends at row 400, so neither offset touches it. The two would overlap each
    // other, but a dropped frame does not become the reference, so the second is refused too,
    // without a second notice.
    for (int offset : {500, 650}) {
        rig.source->settle(viewportFrame(page, offset, 400));
        EXPECT_EQ(step(*capturer), Outcome::noNewContent) << offset;
    }
    drainMain();
    EXPECT_EQ(told, std::vector<bool>{true});
    // Offset 300 shares rows 300 ... 399 with the first frame, so the content joins again and the
    // notice is taken back with false.
    rig.source->settle(viewportFrame(page, 300, 400));
    EXPECT_EQ(step(*capturer), Outcome::appended);
    drainMain();
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    const auto image = finishAndWait(*capturer);
    ASSERT_TRUE(image);
    // 400 rows of the first frame and 300 new ones; nothing of the frames at 500 and 650 is in it.
    EXPECT_EQ(pixelsOf(*image), page.copy(0, 0, 300, 700));
}

// Smooth across and down, every row distinct: shrinking it twice or once looks the same.
QImage gradientPage(int width, int height) {
    QImage page(width, height, QImage::Format_RGB32);
    // Blue rises for 256 rows and falls for the next 256, so neighbouring rows differ by at most
    // one step of it. Green goes up by 32 every 256 rows and tells apart rows of equal blue: rows
    // 100 and 411 both have blue 100, but green 0 and 32.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            page.setPixel(
                x, y,
                qRgb(x * 255 / width, (y / 256) * 32, y % 512 < 256 ? y % 256 : 255 - y % 256));
    return page;
}

TEST(ScrollCapturerTest, PreviewGrowsByTilesAtTheDisplayWidth) {
    CapturerRig rig;
    const QImage page = gradientPage(1000, 2000);
    QImage first = viewportFrame(page, 0, 400);
    first.setDevicePixelRatio(2.0);
    rig.source->settle(first);
    auto capturer = ScrollCapturer::create(rig.dependencies());
    std::vector<Image> previews;
    capturer->onPreviewUpdated = [&](const Image& image) { previews.push_back(image); };
    // The display width is 760 of 1000 pixels, so the source heights 400, 500 and 650 end at
    // display rows 304, 380 and 494. The tiles are therefore 304, 76 and 114 rows high and meet
    // without a gap.
    for (int offset : {100, 250}) {
        QImage next = viewportFrame(page, offset, 400);
        next.setDevicePixelRatio(2.0);
        rig.source->settle(next);
        EXPECT_EQ(step(*capturer), Outcome::appended);
    }
    // Three previews for two steps: the first was posted during creation and is delivered only
    // now, after the callback has been set.
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return previews.size() == 3; }));
    EXPECT_EQ(previews[0].size(), QSizeF(500, 200));
    // The sources hold 400 + 100 + 150 = 650 rows, which is 325 points at scale 2.
    EXPECT_EQ(previews[2].size(), QSizeF(500, 325));
    // Drawn at 1 px per point from tiles 760 px wide (380 points at scale 2).
    const auto drawn = previews[2].bestCGImage();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->size(), QSize(500, 325));
    const QImage expected = page.copy(0, 0, 1000, 650)
                                .scaled(500, 325, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Counts the pixels whose three channel differences add up to more than 24. The preview is
    // resampled twice, 1000 to 760 to 500, and the expected image once, so small differences are
    // normal.
    int far = 0;
    for (int y = 0; y < 325; ++y) {
        for (int x = 0; x < 500; ++x) {
            const QRgb a = drawn->pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            far +=
                qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b)) >
                24;
        }
    }
    // One pixel in a hundred may be off, 1625 of 162500. A seam or a misplaced tile would affect
    // whole rows of 500 pixels and soon pass that.
    EXPECT_LT(far, 325 * 500 / 100);
    // Earlier previews keep their own rows: tiles are shared, never rewritten.
    EXPECT_EQ(previews[0].bestCGImage()->size(), QSize(500, 200));
}

TEST(ScrollCapturerTest, FailedAllocationsCostThePreviewOrTheStitch) {
    const QImage page = SyntheticPage{200, 1000}.render();
    {
        // No preview at all, frames still stitched.
        CapturerRig rig;
        *rig.allocationLimit = 0;
        rig.source->settle(viewportFrame(page, 0, 200));
        auto capturer = ScrollCapturer::create(rig.dependencies());
        EXPECT_FALSE(capturer->hasPreview());
        rig.source->settle(viewportFrame(page, 100, 200));
        // The frame is accepted without a preview, because alignment and stitching do not depend
        // on it.
        EXPECT_EQ(step(*capturer), Outcome::appended);
        *rig.allocationLimit = static_cast<std::size_t>(-1);
        const auto image = finishAndWait(*capturer);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixelsOf(*image), page.copy(0, 0, 200, 300));
        // Compares the whole log, so the refused preview must be reported once and nothing else
        // may be logged.
        EXPECT_EQ(*rig.lines,
                  std::vector<std::string>{"[ScrollCapture] could not allocate the initial "
                                           "preview bitmap"});
    }
    {
        // One frame's rows miss the preview; the stitch falls back to the first frame.
        CapturerRig rig;
        rig.source->settle(viewportFrame(page, 0, 200));
        auto capturer = ScrollCapturer::create(rig.dependencies());
        std::vector<Image> previews;
        capturer->onPreviewUpdated = [&](const Image& image) { previews.push_back(image); };
        *rig.allocationLimit = 0;
        rig.source->settle(viewportFrame(page, 100, 200));
        // The preview cannot take these 100 rows, but the frame still counts as appended and
        // belongs to the stitch.
        EXPECT_EQ(step(*capturer), Outcome::appended);
        *rig.allocationLimit = static_cast<std::size_t>(-1);
        rig.source->settle(viewportFrame(page, 150, 200));
        EXPECT_EQ(step(*capturer), Outcome::appended);
        // Three frames but two previews: the refused one posts none.
        ASSERT_TRUE(zs::testing::runEventsUntil([&] { return previews.size() == 2; }));
        // 200 + 50 rows: the 100 rows of the second frame stay missing from the preview, although
        // the frames together cover 350.
        EXPECT_EQ(previews.back().size(), QSizeF(200, 250));
        *rig.allocationLimit = 200 * 4 * 300;
        // The limit allows 200 * 4 * 300 = 240000 bytes, while the stitch of 350 rows needs
        // 280000, so its bitmap is refused and the first frame is delivered instead.
        const auto image = finishAndWait(*capturer);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixelsOf(*image), viewportFrame(page, 0, 200));
        drainMain();
        EXPECT_EQ(rig.lines->back(), "[ScrollCapture] could not allocate the stitched bitmap "
                                     "(height=350, frames=3); returning the first frame");
    }
}

TEST(ScrollCapturerTest, PreviewAfterTheCallbackIsClearedOrTheCapturerIsGoneReachesNobody) {
    CapturerRig rig;
    const QImage page = SyntheticPage{200, 1000}.render();
    rig.source->settle(viewportFrame(page, 0, 200));
    int calls = 0;
    {
        // The inner scope ends the capturer's life before the main queue has run, so its first
        // preview is still waiting at that moment.
        auto capturer = ScrollCapturer::create(rig.dependencies());
        capturer->onPreviewUpdated = [&](const Image&) { ++calls; };
        // Released before the posted first preview runs.
    }
    drainMain();
    EXPECT_EQ(calls, 0);
    auto capturer = ScrollCapturer::create(rig.dependencies());
    capturer->onPreviewUpdated = [&](const Image&) { ++calls; };
    drainMain();
    // The same sequence with a living capturer does deliver, which shows that the silence above
    // came from the release and not from a preview that was never posted.
    EXPECT_EQ(calls, 1);
    rig.source->settle(viewportFrame(page, 100, 200));
    EXPECT_EQ(step(*capturer), Outcome::appended);
    // The step has already posted its preview. Clearing the callback now must still silence it, so
    // the callback has to be looked up on delivery and not when the preview is posted.
    capturer->onPreviewUpdated = nullptr;
    drainMain();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace zs
