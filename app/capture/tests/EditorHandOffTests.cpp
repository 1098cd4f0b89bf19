/*
 * Checks the decisions taken when a captured window is handed to the editor: whether to capture it
 * directly by its number, whether to prefetch it, which part of it is visible, and what the log
 * says. The functions under test take plain values, so tables of rectangles, layers and flags
 * cover them without a screen or an event loop.
 */
#include "EditorHandOff.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

using namespace EditorHandOff;

// Starting from a listed window 7 on a low layer, most rows change one thing. Layer 20 rules out
// direct capture and 19 does not. 720 of 800 at full width is 90 percent of the display and counts
// as filling it, while 712 is 89 percent and does not. Crossing the display's edge makes no
// difference by itself. With the third field false, even layer 20 is captured directly.
TEST(EditorHandOff, DirectOrFrozenDecisionTable) {
    const QRectF display(0, 0, 1000, 800);
    const QRectF partial(100, 100, 300, 200);
    struct Row {
        const char* name;
        WindowChoice choice;
        std::int64_t layer;
        bool listed;
        bool direct;
    } rows[] = {
        {"layer19Partial", {true, 7, true, partial, display}, 19, true, true},
        {"layer20Partial", {true, 7, true, partial, display}, 20, true, false},
        {"unlistedPartial", {true, 7, true, partial, display}, 0, false, true},
        {"fullWidth90pc", {true, 7, true, {0, 0, 1000, 720}, display}, 0, true, false},
        {"fullWidth89pc", {true, 7, true, {0, 0, 1000, 712}, display}, 0, true, true},
        {"crossingTheEdge", {true, 7, true, {900, 100, 300, 200}, display}, 0, true, true},
        {"crossingTheEdgeOnLayer20",
         {true, 7, true, {900, 100, 300, 200}, display},
         20,
         true,
         false},
        {"noSnapshotLayer20", {true, 7, false, partial, display}, 20, true, true},
        {"anArea", {false, std::nullopt, true, partial, display}, 0, true, false},
        {"aWindowWithoutNumber", {true, std::nullopt, true, partial, display}, 0, true, false},
        {"noOwnPixelsWithoutACompositor", {true, 7, true, partial, display, false}, 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Window 3 is in the list every time, so an ID taken from the wrong entry would show up as
        // 3.
        std::vector<DetectedWindow> windows = {{"other", 3, 0, QRectF(0, 0, 10, 10)}};
        if (row.listed)
            windows.push_back({"app", 7, row.layer, row.choice.captureRect});
        const auto id = directWindowCaptureID(row.choice, windows);
        EXPECT_EQ(id.has_value(), row.direct);
        // Passes for an empty result too, since the line before has already settled whether there
        // should be one.
        EXPECT_EQ(id.value_or(7u), 7u);
    }
}

// The same limits of layer 20 and 90 percent apply here, tested against several displays. The
// window across both covers the whole second display but just 600 of 800, or 75 percent, of the
// first, and is still prefetched: covering one of the displays it spans is not enough.
TEST(EditorHandOff, PrefetchSkipsHighLayersAndDisplayFillingWindows) {
    const std::vector<QRectF> displays = {QRectF(0, 0, 1000, 800), QRectF(1000, 0, 800, 600)};
    struct Row {
        const char* name;
        DetectedWindow window;
        bool prefetch;
    } rows[] = {
        {"partial", {"a", 1, 0, QRectF(100, 100, 300, 200)}, true},
        {"layer19", {"a", 1, 19, QRectF(100, 100, 300, 200)}, true},
        {"layer20", {"a", 1, 20, QRectF(100, 100, 300, 200)}, false},
        {"fillsTheFirst", {"a", 1, 0, QRectF(0, 0, 1000, 720)}, false},
        {"fillsTheSecond", {"a", 1, 0, QRectF(1000, 0, 800, 600)}, false},
        {"89pcOfTheFirst", {"a", 1, 0, QRectF(0, 0, 1000, 712)}, true},
        {"acrossBoth", {"a", 1, 0, QRectF(0, 0, 1800, 600)}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(prefetches(row.window, displays), row.prefetch);
    }
}

// A result comes back just when the display cuts the window. From x 900 to 1200 on a display 1000
// wide, 100 remain; from -50, -20 at 200 by 100, 150 by 80 remain. Wholly inside and wholly
// outside both give an empty result, so the caller can't tell them apart by it.
TEST(EditorHandOff, VisiblePartIsTheWindowOnItsDisplayOnly) {
    const QRectF display(0, 0, 1000, 800);
    EXPECT_EQ(visiblePart(QRectF(900, 100, 300, 200), display), QRectF(900, 100, 100, 200));
    EXPECT_EQ(visiblePart(QRectF(-50, -20, 200, 100), display), QRectF(0, 0, 150, 80));
    EXPECT_FALSE(visiblePart(QRectF(100, 100, 300, 200), display)) << "all of it is there";
    EXPECT_FALSE(visiblePart(QRectF(1100, 100, 300, 200), display)) << "none of it is there";
}

// The text is compared to the character: coordinates have one decimal, and a missing window number
// reads 0 in the log line but "unknown" in the failure reason.
TEST(EditorHandOff, LogLineAndFailureReason) {
    EXPECT_EQ(visibleFallbackLine("captureWindow", 42, QRectF(100, 0, 640, 480)),
              "[Capture] mode=captureWindow stage=window.visibleFallback window=42 "
              "rect=(100.0, 0.0, 640.0, 480.0)");
    EXPECT_EQ(visibleFallbackLine("editor", std::nullopt, QRectF(0.5, 2, 3, 4)),
              "[Capture] mode=editor stage=window.visibleFallback window=0 "
              "rect=(0.5, 2.0, 3.0, 4.0)");
    EXPECT_EQ(noUsableImageReason(9), "no usable direct image or frozen crop for window 9");
    EXPECT_EQ(noUsableImageReason(std::nullopt),
              "no usable direct image or frozen crop for window unknown");
}

} // namespace
} // namespace zs
