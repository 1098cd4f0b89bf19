/*
 * Checks the frame comparison stages on painted frames whose answers are known: which rows and
 * columns are sampled, when two frames count as equal, how wide the scrollbar strip and how high
 * the sticky header come out, and how many rows a page moved. The detector tests carry one
 * ScrollDetection from call to call, because the outcome depends on what it already holds, and
 * pass the current frame before the previous one. The aligner tests pass the older frame first and
 * cut both from one synthetic page, so the true shift is the difference of the two offsets.
 */
#include "FrameAligner.h"
#include "FrameComparison.h"
#include "ScrollDetector.h"
#include "SyntheticPage.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

using testing::SyntheticPage;
using testing::ViewportDecor;
using testing::viewportFrame;

TEST(FrameComparisonTest, SamplesSpreadWithMarginsAndWithoutRepeats) {
    // The expected columns are the middles of equal slots inside the margins: 4 ... 35 holds 32
    // columns, so two slots of 16 give 4 + 8 = 12 and 4 + 24 = 28, and a single slot gives 4 + 16
    // = 20.
    EXPECT_EQ(FrameComparison::columnSamples(40, 2), (std::vector<int>{12, 28}));
    EXPECT_EQ(FrameComparison::columnSamples(40, 1).front(), 20);
    EXPECT_TRUE(FrameComparison::columnSamples(0, 4).empty());
    EXPECT_TRUE(FrameComparison::columnSamples(10, 0).empty());
    EXPECT_EQ(FrameComparison::columnSamples(1, 4), (std::vector<int>{0}));
    // Width 40: samples stay inside 4 ... 35.
    for (int x : FrameComparison::columnSamples(40, 32)) {
        EXPECT_GE(x, 4);
        EXPECT_LE(x, 35);
    }
    // Rows have no margin: 10 rows in two slots of 5 have their middles at 2.5 and 7.5, cut to 2
    // and 7. Asking for more samples than there are rows gives each row once.
    EXPECT_EQ(FrameComparison::rowSamples(10, 2), (std::vector<int>{2, 7}));
    EXPECT_EQ(FrameComparison::rowSamples(3, 8), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(FrameComparison::rowSamples(0, 8).empty());
}

TEST(FrameComparisonTest, NearlyIdenticalBelowAMeanOfThree) {
    QImage a(400, 400, QImage::Format_RGB32);
    a.fill(QColor(100, 100, 100));
    QImage b = a.copy();
    EXPECT_TRUE(FrameComparison::isNearlyIdentical(a, b));
    b.fill(QColor(101, 101, 100)); // difference 2
    EXPECT_TRUE(FrameComparison::isNearlyIdentical(a, b));
    // The limit itself already counts as different: 1 + 1 + 1 = 3 is not below 3.
    b.fill(QColor(101, 101, 101)); // difference 3
    EXPECT_FALSE(FrameComparison::isNearlyIdentical(a, b));
    EXPECT_FALSE(FrameComparison::isNearlyIdentical(a, a.copy(0, 0, 400, 399)));
    // A narrow format reads only its own bytes.
    QImage gray(50, 50, QImage::Format_Grayscale8);
    gray.fill(7);
    EXPECT_TRUE(FrameComparison::isNearlyIdentical(gray, gray.copy()));
    // The gray pixel has a single byte, so the two bytes it lacks count as 0 against 100: |7 -
    // 100| = 93, then 100 and 100.
    EXPECT_EQ(FrameComparison::pixelDifference(gray, a, 0, 0), 93 + 100 + 100);
    // Column 500 lies outside the 400 pixel wide image and yields 0 instead of a read past the
    // row.
    EXPECT_EQ(FrameComparison::pixelDifference(a, a, 500, 0), 0);
}

TEST(ScrollDetectorTest, ScrollbarStripFromChangedColumnsAtTheEdge) {
    // Entry k of `changed` stands for the column k pixels in from the right edge, and a changed
    // column is black over its full height.
    const auto frames = [](std::vector<bool> changed, int width = 400, int height = 200) {
        QImage a(width, height, QImage::Format_RGB32);
        a.fill(Qt::white);
        QImage b = a.copy();
        for (std::size_t k = 0; k < changed.size(); ++k) {
            if (!changed[k])
                continue;
            for (int y = 0; y < height; ++y)
                b.setPixel(width - 1 - static_cast<int>(k), y, qRgb(0, 0, 0));
        }
        return std::pair{a, b};
    };
    const auto strip = [](int unchanged, int changed, int after) {
        std::vector<bool> columns(static_cast<std::size_t>(unchanged), false);
        columns.insert(columns.end(), static_cast<std::size_t>(changed), true);
        columns.insert(columns.end(), static_cast<std::size_t>(after), false);
        return columns;
    };
    // The expected width is the distance e from the edge to the inner end of the changed run, plus
    // 4: 3 + 4 = 7 and 40 + 4 = 44. With 2 or 41 changed columns there is no strip and the width
    // is 0.
    struct Case {
        std::vector<bool> columns;
        int expected;
    } cases[] = {
        {strip(0, 2, 5), 0},   // too narrow for a strip
        {strip(2, 10, 1), 16}, // e = 12
        {strip(0, 3, 1), 7},   {strip(0, 40, 1), 44},
        {strip(0, 41, 1), 0},  {strip(0, 50, 0), 0}, // every scanned column changed
        {strip(0, 0, 50), 0},
    };
    for (const auto& c : cases) {
        auto [a, b] = frames(c.columns);
        // A new state for each case, because the detection runs once per capture and marks the
        // state as done.
        ScrollDetection state;
        ScrollDetector::detectScrollbar(state, b, a);
        EXPECT_TRUE(state.scrollbarDetected);
        EXPECT_EQ(state.scrollbarWidthPx, c.expected);
    }
    // Ten changed columns would give 14 in the wide frames above; in a frame 80 pixels wide the
    // detection still counts as done, but with width 0.
    auto [a, b] = frames(strip(0, 10, 1), 80, 200);
    ScrollDetection small;
    ScrollDetector::detectScrollbar(small, b, a);
    EXPECT_TRUE(small.scrollbarDetected);
    EXPECT_EQ(small.scrollbarWidthPx, 0);
}

TEST(ScrollDetectorTest, StickyHeaderNeedsTwoCloseCandidates) {
    // Rows above `firstChangedRow` are equal in both frames, so that row is the header height a
    // pair suggests.
    const auto pair = [](int firstChangedRow, int height = 1000) {
        QImage a(200, height, QImage::Format_RGB32);
        a.fill(Qt::white);
        QImage b = a.copy();
        for (int y = firstChangedRow; y < height; ++y)
            for (int x = 0; x < 200; ++x)
                b.setPixel(x, y, qRgb(0, 0, 0));
        return std::pair{a, b};
    };
    // A single usable candidate is provisional: after {80} the height is already 80 but `done` is
    // still false. The second one settles it either way, to the smaller value for 83 and 80 and to
    // 0 for 80 and 90. Candidates such as 0, 5 and 700 of 1000 rows end the detection at once
    // without a header.
    struct Case {
        std::vector<int> candidates;
        int header;
        bool done;
    } cases[] = {
        {{80, 83}, 80, true}, {{83, 80}, 80, true},    {{5}, 0, true},
        {{80, 90}, 0, true},  {{700}, 0, true},        {{0}, 0, true},
        {{80}, 80, false},    {{598, 595}, 595, true}, {{598, 603}, 0, true},
    };
    for (const auto& c : cases) {
        ScrollDetection state;
        for (int row : c.candidates) {
            auto [a, b] = pair(row);
            ScrollDetector::detectStickyHeader(state, b, a);
        }
        EXPECT_EQ(state.stickyHeaderPx, c.header) << c.candidates.front();
        EXPECT_EQ(state.stickyHeaderDetectionDone, c.done) << c.candidates.front();
    }
    // No changed row records nothing; small frames end the detection at once.
    ScrollDetection state;
    // With a first changed row of 1000 the painting loop never runs, so the two frames are equal.
    auto [a, b] = pair(1000);
    ScrollDetector::detectStickyHeader(state, b, a);
    EXPECT_FALSE(state.stickyHeaderDetectionDone);
    EXPECT_EQ(state.stickyHeaderSamplesTaken, 0);
    auto [c, d] = pair(20, 40);
    ScrollDetector::detectStickyHeader(state, d, c);
    EXPECT_TRUE(state.stickyHeaderDetectionDone);
}

TEST(FrameAlignerTest, FindsEveryStepUpToTheFrameHeight) {
    const SyntheticPage page{300, 600, {}, 3};
    const QImage image = page.render();
    const int h = 150;
    const QImage first = viewportFrame(image, 100, h);
    // The range takes in both ends: step 0 is a page at rest, and at step 149 the two frames share
    // a single row.
    for (int step = 0; step < h; ++step) {
        const QImage next = viewportFrame(image, 100 + step, h);
        EXPECT_EQ(FrameAligner::findShift(first, next, first.rect()), step) << step;
    }
    // Scrolled back up: a negative shift. A jump past the frame has no match.
    EXPECT_EQ(FrameAligner::findShift(first, viewportFrame(image, 60, h), first.rect()), -40);
    // At a step of exactly 150 rows the second frame begins where the first one ends, so no row is
    // left to compare.
    EXPECT_EQ(FrameAligner::findShift(first, viewportFrame(image, 100 + h, h), first.rect()),
              std::nullopt);
    EXPECT_EQ(FrameAligner::findShift(first, viewportFrame(image, 400, h), first.rect()),
              std::nullopt);
    // Different sizes never align.
    EXPECT_EQ(FrameAligner::findShift(first, viewportFrame(image, 110, h - 1), first.rect()),
              std::nullopt);
}

TEST(FrameAlignerTest, HeaderThumbBlankStretchesAndCaret) {
    const SyntheticPage page{320, 1400, {{300, 520}, {700, 705}, {900, 1000}}, 5};
    const QImage image = page.render();
    const int h = 240;
    // `region` is what the aligner may look at. It leaves out the 30 header rows, or the 14 thumb
    // columns (320 - 14 = 306), since these do not move with the page. In the mostly blank case
    // the frames share page rows 280 ... 419, of which only 280 ... 299 carry content.
    struct Case {
        const char* name;
        int from;
        int step;
        ViewportDecor before;
        ViewportDecor after;
        QRect region;
    } cases[] = {
        {"header", 40, 57, {30}, {30}, QRect(0, 30, 320, h - 30)},
        {"thumb", 40, 90, {0, 14}, {0, 14}, QRect(0, 0, 306, h)},
        {"blank stretch above", 250, 40, {}, {}, QRect(0, 0, 320, h)},
        {"mostly blank", 180, 100, {}, {}, QRect(0, 0, 320, h)},
        {"caret blinks", 600, 33, {0, 0, QRect(50, 100, 2, 18), true}, {}, QRect(0, 0, 320, h)},
        {"caret moves",
         600,
         33,
         {0, 0, QRect(50, 100, 2, 12), true},
         {0, 0, QRect(60, 120, 2, 8), true},
         QRect(0, 0, 320, h)},
    };
    for (const auto& c : cases) {
        const QImage a = viewportFrame(image, c.from, h, c.before);
        const QImage b = viewportFrame(image, c.from + c.step, h, c.after);
        EXPECT_EQ(FrameAligner::findShift(a, b, c.region), c.step) << c.name;
    }
    // A page at rest with a blinking caret has not moved.
    const QImage rest = viewportFrame(image, 600, h);
    ViewportDecor caret{0, 0, QRect(50, 100, 2, 18), true};
    EXPECT_EQ(FrameAligner::findShift(rest, viewportFrame(image, 600, h, caret), rest.rect()), 0);
    // All blank: nothing to align on.
    const QImage blank = viewportFrame(image, 300, 200);
    // Both frames lie within the blank stretch 300 ... 520, where one shift fits as well as
    // another, so no answer is expected rather than 0.
    EXPECT_EQ(FrameAligner::findShift(blank, viewportFrame(image, 310, 200), blank.rect()),
              std::nullopt);
}

TEST(FrameAlignerTest, TooManyDifferentRowsFailVerification) {
    const QImage image = SyntheticPage{200, 800, {}, 9}.render();
    const QImage a = viewportFrame(image, 0, 200);
    QImage b = viewportFrame(image, 50, 200);
    EXPECT_TRUE(FrameAligner::verifies(a, b, a.rect(), 50));
    // 150 overlapping rows allow 18 different ones.
    for (int y = 0; y < 18; ++y)
        b.setPixel(100, y * 5, qRgb(1, 2, 3));
    // The changed pixels sit in rows 0, 5 ... 85, one per row, and one pixel is enough to make its
    // row different.
    EXPECT_TRUE(FrameAligner::verifies(a, b, a.rect(), 50));
    // Row 149 is the last one of `b` that overlaps `a` and was not touched by the loop, so it
    // becomes the nineteenth different row.
    b.setPixel(100, 149, qRgb(1, 2, 3));
    EXPECT_FALSE(FrameAligner::verifies(a, b, a.rect(), 50));
}

} // namespace
} // namespace zs
