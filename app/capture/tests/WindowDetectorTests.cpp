/*
 * Checks which windows of a list may be picked, which one lies under a point, and which displays
 * hold windows that react to a focus change. Lists come from fake providers, so the results depend
 * only on the entries, the primary area, the caller's own pid and the foreground application
 * passed in. Most tests are tables whose rows change one property of an otherwise acceptable
 * window.
 */
#include "WindowDetector.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace zs {
namespace {

// Passed to the detector as the calling process, so entries with this pid are its own windows.
constexpr std::int32_t self = 100;
constexpr std::int32_t other = 200;
// 800,000 square points, the yardstick for the size limit on popup menus.
constexpr double primaryArea = 1000.0 * 800.0;

// By default an acceptable window: another application's, on layer 0. The alpha is left unset,
// which counts as visible.
WindowListEntry entry(std::int64_t number, QRectF bounds, std::int64_t layer = 0,
                      std::int64_t pid = other) {
    WindowListEntry e;
    e.ownerPID = pid;
    e.bounds = bounds;
    e.layer = layer;
    e.ownerName = "App" + std::to_string(pid);
    e.windowNumber = number;
    return e;
}

// The provider owns a copy of the entries and can be called repeatedly with the same outcome.
WindowListProvider listOf(std::vector<WindowListEntry> entries) {
    return [entries] { return WindowListResult(entries); };
}

std::vector<std::uint32_t> idsOf(const WindowDetectionResult& result) {
    std::vector<std::uint32_t> ids;
    // std::get throws when the result holds an error, so such a result fails the test here and
    // does not pass as an empty list.
    for (const auto& w : std::get<std::vector<DetectedWindow>>(result))
        ids.push_back(w.windowID);
    return ids;
}

TEST(WindowDetector, FilterKeepsOnlySelectableWindowsInListOrder) {
    struct Row {
        const char* name;
        WindowListEntry entry;
        bool kept;
    };
    // Takes the entry by value, applies one change and returns it, so each row starts from a fresh
    // valid entry.
    auto with = [](WindowListEntry e, auto change) {
        change(e);
        return e;
    };
    const QRectF small(10, 10, 100, 100);
    // The root of 640,000 is 800, so an 800 x 800 popup sits right on the limit and is kept. The
    // 1000 x 700 one covers 87.5 % and is dropped. The limit does not touch layer 0, where 3000 x
    // 3000 passes.
    const double side80 = std::sqrt(0.8 * primaryArea); // exactly 80 % of the primary area
    // Layers 0, 3, 8, 19 and 101 are kept for small windows; -1, 20, 24, 25 and 200 are not. The
    // detector's own pid does not exclude a window by itself: its layer 0 window stays, its layer
    // 1000 overlay goes. Width and height must each exceed one point, so 1 fails and 1.5 passes.
    const Row rows[] = {
        {"normalWindowOfAnotherApp", entry(1, small), true},
        {"missingPid", with(entry(1, small), [](auto& e) { e.ownerPID.reset(); }), false},
        {"pidBeyond32Bits", with(entry(1, small), [](auto& e) { e.ownerPID = 1ll << 40; }), false},
        {"missingBounds", with(entry(1, small), [](auto& e) { e.bounds.reset(); }), false},
        {"missingLayer", with(entry(1, small), [](auto& e) { e.layer.reset(); }), false},
        {"negativeLayer", entry(1, small, -1), false},
        {"ownOverlayAtScreenSaverLevel", entry(1, small, 1000, self), false},
        {"ownOrdinaryWindow", entry(1, small, 0, self), true},
        {"alphaZero", with(entry(1, small), [](auto& e) { e.alpha = 0.0; }), false},
        {"alphaAbsent", entry(1, small), true},
        {"alphaSmallButVisible", with(entry(1, small), [](auto& e) { e.alpha = 0.01; }), true},
        {"onePointWide", entry(1, QRectF(0, 0, 1, 50)), false},
        {"onePointHigh", entry(1, QRectF(0, 0, 50, 1)), false},
        {"onePointFiveWide", entry(1, QRectF(0, 0, 1.5, 50)), true},
        {"hugePopupMenu", entry(1, QRectF(0, 0, 1000, 700), 101), false},
        {"popupMenuAtEightyPercent", entry(1, QRectF(0, 0, side80, side80), 101), true},
        {"hugeNormalWindow", entry(1, QRectF(0, 0, 3000, 3000), 0), true},
        {"floating", entry(1, small, 3), true},
        {"modalPanel", entry(1, small, 8), true},
        {"utility", entry(1, small, 19), true},
        {"dock", entry(1, small, 20), false},
        {"mainMenu", entry(1, small, 24), false},
        {"status", entry(1, small, 25), false},
        {"help", entry(1, small, 200), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One entry per call, so the result has size 1 or 0 and a row cannot be hidden by its
        // neighbours.
        auto result = WindowDetector::loadWindows(primaryArea, listOf({row.entry}), self);
        ASSERT_TRUE(std::holds_alternative<std::vector<DetectedWindow>>(result));
        EXPECT_EQ(std::get<std::vector<DetectedWindow>>(result).size(), row.kept ? 1u : 0u);
    }

    // Front to back, no sorting or de-duplication; absent names and numbers give defaults.
    auto nameless = entry(0, small);
    nameless.ownerName.reset();
    nameless.windowNumber.reset();
    auto result = WindowDetector::loadWindows(
        primaryArea, listOf({entry(7, small), entry(3, small, 25), entry(7, small), nameless}),
        self);
    // Entry 3 is on layer 25 and drops out, both entries numbered 7 stay, and the nameless one
    // appears with window number 0.
    EXPECT_EQ(idsOf(result), (std::vector<std::uint32_t>{7, 7, 0}));
    const auto& windows = std::get<std::vector<DetectedWindow>>(result);
    EXPECT_EQ(windows[0], (DetectedWindow{"App200", 7, 0, small}));
    EXPECT_EQ(windows[2].name, "");
}

TEST(WindowDetector, InvalidAreaFailsBeforeTheListIsRead) {
    struct Row {
        double area;
        const char* description;
    };
    // NaN and infinity have rows of their own because a plain test for an area of zero or less
    // would let both through.
    const Row rows[] = {
        {0.0, "Invalid primary screen area for window detection: 0.0"},
        {-5.0, "Invalid primary screen area for window detection: -5.0"},
        {std::nan(""), "Invalid primary screen area for window detection: nan"},
        {std::numeric_limits<double>::infinity(),
         "Invalid primary screen area for window detection: inf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.description);
        // Stays false only if the provider was not called, which proves that the area is checked
        // first.
        bool read = false;
        auto result = WindowDetector::loadWindows(
            row.area,
            [&] {
                read = true;
                return WindowListResult(std::vector<WindowListEntry>{});
            },
            self);
        ASSERT_TRUE(std::holds_alternative<WindowDetectionError>(result));
        EXPECT_EQ(std::get<WindowDetectionError>(result).description(), row.description);
        EXPECT_FALSE(read);
    }
    // The area is valid here, so the provider does run and its error comes back as the result.
    auto unavailable = WindowDetector::loadWindows(
        primaryArea, [] { return WindowListResult(WindowDetectionError::windowListUnavailable()); },
        self);
    EXPECT_EQ(std::get<WindowDetectionError>(unavailable).description(),
              "Core Graphics did not return a window list");
    EXPECT_EQ(WindowDetectionError::invalidWindowListPayload().description(),
              "Core Graphics returned an unexpected window list payload");
}

TEST(WindowDetector, HitTestFindsTheFrontMostSelectableWindowWithHalfOpenEdges) {
    WindowDetector detector;
    EXPECT_FALSE(detector.window(QPointF(5, 5)).has_value()); // nothing listed yet
    // Assigned directly, without loading. The order is front to back, so the first selectable
    // match wins.
    detector.windows = {
        {"Dock", 1, 20, QRectF(0, 0, 400, 400)}, // not selectable: skipped
        {"Front", 2, 0, QRectF(50, 50, 100, 100)},
        {"Back", 3, 0, QRectF(0, 0, 300, 300)},
    };
    struct Row {
        QPointF at;
        std::optional<std::uint32_t> id;
    };
    // Front spans 50 to 150 both ways: (50, 50) belongs to it, while (150, 100) is on its excluded
    // right edge and falls to Back. At (300, 10) Back has ended too; the Dock entry still covers
    // that point but is skipped, so nothing is hit.
    const Row rows[] = {
        {{60, 60}, 2},       {{50, 50}, 2}, {{150, 100}, 3},           {{100, 150}, 3},
        {{149.9, 149.9}, 2}, {{10, 10}, 3}, {{300, 10}, std::nullopt}, {{350, 350}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.at.x() << "," << row.at.y());
        auto hit = detector.window(row.at);
        EXPECT_EQ(hit ? std::optional<std::uint32_t>(hit->windowID) : std::nullopt, row.id);
    }
}

TEST(WindowDetector, FocusSensitiveDisplays) {
    // Two displays side by side with a common border at x = 1000. The straddling window runs from
    // 900 to 1100 and meets both; the touching one ends exactly at 1000 and meets only the first.
    const std::vector<ScreenSnapshotTarget> targets = {{1, QRectF(0, 0, 1000, 800), 1.0},
                                                       {2, QRectF(1000, 0, 1000, 800), 1.0}};
    const QRectF onFirst(100, 100, 200, 200);
    const QRectF onSecond(1200, 100, 200, 200);
    const QRectF straddling(900, 100, 200, 200);
    const QRectF touching(800, 100, 200, 200); // right edge on the border: first only
    const ForegroundApplication regular{other, true};
    const ForegroundApplication accessory{other, false};
    const ForegroundApplication ourselves{self, true};
    struct Row {
        const char* name;
        std::vector<WindowListEntry> list;
        std::optional<ForegroundApplication> frontmost;
        bool fromShortcut;
        std::set<std::uint32_t> displays;
    };
    // Popups on layer 101 count whoever owns them. A normal window of the frontmost application
    // counts if that application is not a regular one, or if the call came from a shortcut. Panels
    // on layer 8 count only for the frontmost application, so with none known the result is empty.
    // While the detector's own process is in front, its floating window does not count.
    const Row rows[] = {
        {"popupMenuOfAnyone", {entry(1, onSecond, 101, 999)}, regular, false, {2}},
        {"ownPopupWhileWeAreFrontmost", {entry(1, onFirst, 101, self)}, ourselves, false, {1}},
        {"regularAppNormalWindowWithoutShortcut", {entry(1, onFirst)}, regular, false, {}},
        {"regularAppNormalWindowFromShortcut", {entry(1, onFirst)}, regular, true, {1}},
        {"accessoryAppNormalWindow", {entry(1, onSecond)}, accessory, false, {2}},
        {"panelOfFrontmost", {entry(1, onFirst, 8)}, regular, false, {1}},
        {"panelOfAnotherApp", {entry(1, onFirst, 8, 999)}, regular, false, {}},
        {"panelWithoutFrontmost", {entry(1, onFirst, 19)}, std::nullopt, true, {}},
        {"weAreFrontmost", {entry(1, onFirst, 3, self)}, ourselves, true, {}},
        {"straddlingMarksBoth", {entry(1, straddling, 101)}, regular, false, {1, 2}},
        {"touchingEdgeIsNoIntersection", {entry(1, touching, 101)}, regular, false, {1}},
        {"invisible",
         {[&] {
             auto e = entry(1, onFirst, 101);
             e.alpha = 0.0;
             return e;
         }()},
         regular,
         false,
         {}},
        {"tooThin", {entry(1, QRectF(10, 10, 1, 100), 101)}, regular, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The result is a set, so a display appears once however many windows mark it.
        EXPECT_EQ(WindowDetector::focusSensitiveDisplayIDs(targets, row.fromShortcut,
                                                           listOf(row.list), self, row.frontmost),
                  row.displays);
    }
    // A list that cannot be read yields no displays at all; the caller gets no error to handle.
    EXPECT_TRUE(
        WindowDetector::focusSensitiveDisplayIDs(
            targets, true,
            [] { return WindowListResult(WindowDetectionError::invalidWindowListPayload()); }, self,
            regular)
            .empty());
}

} // namespace
} // namespace zs
