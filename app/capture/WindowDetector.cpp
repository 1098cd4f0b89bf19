/*
 * Turns the on-screen window list into two answers: which windows a capture may pick, and which
 * displays show windows that depend on focus. Entries run from x11WindowList, which reduces the
 * shared ScreenCapture's windows to WindowListEntry values, into loadWindows or
 * focusSensitiveDisplayIDs, each with its own filter. Both have a short overload that supplies the
 * X11 list and this process's ID to a longer one. List order is kept throughout, because
 * window(at) takes the first hit as the front-most. A failed list comes back from loadWindows as
 * an error, but from the display query as an empty set.
 */
#include "WindowDetector.h"

#include "DoubleDescription.h"
#include "ScreenCapture.h"

#include <cmath>
#include <limits>
#include <unistd.h>

namespace zs {

namespace {

// An owner ID outside the 32-bit range, such as 4294967296, cannot match the process IDs held
// here, so both filters drop its entry.
bool readsAsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// Only this case carries a meaningful area; the other two store 0.
WindowDetectionError WindowDetectionError::invalidPrimaryScreenArea(double area) {
    return {Case::invalidPrimaryScreenArea, area};
}
WindowDetectionError WindowDetectionError::windowListUnavailable() {
    return {Case::windowListUnavailable, 0};
}
WindowDetectionError WindowDetectionError::invalidWindowListPayload() {
    return {Case::invalidWindowListPayload, 0};
}

std::string WindowDetectionError::description() const {
    switch (m_case) {
    case Case::invalidPrimaryScreenArea:
        return "Invalid primary screen area for window detection: " + doubleDescription(m_area);
    case Case::windowListUnavailable:
        return "Core Graphics did not return a window list";
    case Case::invalidWindowListPayload:
        return "Core Graphics returned an unexpected window list payload";
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here.
    return {};
}

// The function-local static is built once, on first use and thread-safely, so the returned
// reference stays valid for callers on any thread.
const std::set<std::int64_t>& WindowDetector::selectableWindowLevels() {
    static const std::set<std::int64_t> levels = {WindowLevel::normal, WindowLevel::floating,
                                                  WindowLevel::modalPanel, WindowLevel::utility,
                                                  WindowLevel::popUpMenu};
    return levels;
}

const std::set<std::int64_t>& WindowDetector::focusSensitivePanelLevels() {
    static const std::set<std::int64_t> levels = {WindowLevel::floating, WindowLevel::modalPanel,
                                                  WindowLevel::utility};
    return levels;
}

// The first hit wins, so list order decides between overlapping windows. The level is tested again
// because `windows` is a public field that need not have been filled from loadWindows.
std::optional<DetectedWindow> WindowDetector::window(QPointF at) const {
    const auto& selectable = selectableWindowLevels();
    for (const auto& w : windows) {
        if (selectable.count(w.layer) == 0)
            continue;
        // Half-open containment: a point on the right or bottom edge is outside.
        const QRectF& f = w.frame;
        // With a left edge at 100 and a width of 50, x = 100 hits and x = 150 misses, so two
        // windows side by side never both claim their shared edge.
        if (at.x() >= f.left() && at.x() < f.left() + f.width() && at.y() >= f.top() &&
            at.y() < f.top() + f.height())
            return w;
    }
    return std::nullopt;
}

WindowDetectionResult WindowDetector::loadWindows(double primaryScreenArea) {
    return loadWindows(primaryScreenArea, &WindowDetector::x11WindowList,
                       static_cast<std::int32_t>(getpid()));
}

WindowDetectionResult WindowDetector::loadWindows(double primaryScreenArea,
                                                  const WindowListProvider& list,
                                                  std::int32_t currentProcessID) {
    // The area sets the size limit further down: zero would drop every window at layer 20 or
    // above, and infinity would switch the limit off.
    if (!(primaryScreenArea > 0) || !std::isfinite(primaryScreenArea))
        return WindowDetectionError::invalidPrimaryScreenArea(primaryScreenArea);
    WindowListResult listed = list();
    if (auto* error = std::get_if<WindowDetectionError>(&listed))
        return *error;
    const auto& selectable = selectableWindowLevels();
    std::vector<DetectedWindow> kept;
    for (const auto& entry : std::get<std::vector<WindowListEntry>>(listed)) {
        // Owner, bounds and layer are required, so an entry lacking one is dropped; a missing
        // alpha, name or window number is tolerated below.
        if (!entry.ownerPID || !readsAsInt32(*entry.ownerPID))
            continue;
        if (!entry.bounds)
            continue;
        if (!entry.layer || *entry.layer < 0)
            continue;
        const std::int64_t layer = *entry.layer;
        // Our overlay, toast and other high windows are never offered; ordinary ones are.
        if (*entry.ownerPID == currentProcessID && layer >= WindowLevel::screenSaver)
            continue;
        // A missing alpha counts as visible; zero, a negative value or NaN drops the entry.
        if (entry.alpha && !(*entry.alpha > 0))
            continue;
        const QRectF& frame = *entry.bounds;
        if (!(frame.width() > 1) || !(frame.height() > 1))
            continue;
        // On a 1920 by 1080 primary display the limit is 0.8 * 2073600 = 1658880: a window of that
        // full size is dropped at layer 20 or above and stays at a lower one. The primary
        // display's area applies to windows on other displays too.
        if (layer >= 20 && frame.width() * frame.height() > 0.8 * primaryScreenArea)
            continue;
        DetectedWindow w;
        w.name = entry.ownerName.value_or(std::string());
        // A number that is missing, negative or above 4294967295 becomes 0, and the window stays
        // in the list without a usable ID.
        w.windowID = entry.windowNumber && *entry.windowNumber >= 0 &&
                             *entry.windowNumber <= std::numeric_limits<std::uint32_t>::max()
                         ? static_cast<std::uint32_t>(*entry.windowNumber)
                         : 0;
        w.layer = layer;
        w.frame = frame;
        if (selectable.count(layer) == 0)
            continue;
        kept.push_back(std::move(w));
    }
    return kept;
}

std::set<std::uint32_t>
WindowDetector::focusSensitiveDisplayIDs(const std::vector<ScreenSnapshotTarget>& targets,
                                         bool includeFrontmostNormalWindows) {
    return focusSensitiveDisplayIDs(
        targets, includeFrontmostNormalWindows, &WindowDetector::x11WindowList,
        static_cast<std::int32_t>(getpid()), x11ForegroundApplication());
}

std::set<std::uint32_t> WindowDetector::focusSensitiveDisplayIDs(
    const std::vector<ScreenSnapshotTarget>& targets, bool includeFrontmostNormalWindows,
    const WindowListProvider& list, std::int32_t currentProcessID,
    const std::optional<ForegroundApplication>& frontmost) {
    WindowListResult listed = list();
    if (std::holds_alternative<WindowDetectionError>(listed))
        return {};
    // When this process is front-most, or no application is known, the candidate stays empty and
    // only pop-up menus can count below.
    std::optional<ForegroundApplication> candidate;
    if (frontmost && frontmost->processID != currentProcessID)
        candidate = frontmost;

    std::vector<QRectF> sensitive;
    for (const auto& entry : std::get<std::vector<WindowListEntry>>(listed)) {
        if (!entry.layer || !entry.ownerPID || !readsAsInt32(*entry.ownerPID))
            continue;
        if (entry.alpha && !(*entry.alpha > 0))
            continue;
        if (!entry.bounds || !(entry.bounds->width() > 1) || !(entry.bounds->height() > 1))
            continue;
        const std::int64_t layer = *entry.layer;
        const bool ownedByCandidate = candidate && *entry.ownerPID == candidate->processID;
        bool isSensitive = false;
        // The order matters: pop-up menus count whoever owns them, so they are tested before the
        // owner is. Past the owner test only the candidate's windows remain, which is what allows
        // the last branch to dereference it. With the flag off, a normal window still counts when
        // its application is an accessory.
        if (includeFrontmostNormalWindows && ownedByCandidate && layer == WindowLevel::normal)
            isSensitive = true;
        else if (layer == WindowLevel::popUpMenu)
            isSensitive = true;
        else if (!ownedByCandidate)
            isSensitive = false;
        else if (focusSensitivePanelLevels().count(layer) != 0)
            isSensitive = true;
        else if (layer == WindowLevel::normal && !candidate->isRegular)
            isSensitive = true;
        if (isSensitive)
            sensitive.push_back(*entry.bounds);
    }

    std::set<std::uint32_t> result;
    for (const auto& target : targets) {
        for (const auto& rect : sensitive) {
            // Touching edges do not intersect.
            if (rect.intersects(target.bounds)) {
                // One hit settles a display, so the break goes on to the next target. A rectangle
                // across two displays adds both.
                result.insert(target.displayID);
                break;
            }
        }
    }
    return result;
}

WindowListResult WindowDetector::x11WindowList() {
    auto capture = ScreenCapture::shared();
    if (!capture)
        return WindowDetectionError::windowListUnavailable();
    auto listed = capture->windows();
    // Only a lost connection is reported as an unavailable list; every other failure code is
    // folded into the invalid payload case.
    if (auto* failure = std::get_if<ScreenCaptureFailure>(&listed)) {
        return failure->code == ScreenCaptureError::noConnection
                   ? WindowDetectionError::windowListUnavailable()
                   : WindowDetectionError::invalidWindowListPayload();
    }
    std::vector<WindowListEntry> entries;
    for (const auto& w : std::get<std::vector<WindowInfo>>(listed)) {
        // Hidden and desktop windows are removed here because WindowListEntry has no field by
        // which the later filters could recognise them.
        if (!w.onScreen || w.traits.type == WindowType::desktop)
            continue;
        WindowListEntry entry;
        if (w.ownerPID)
            entry.ownerPID = *w.ownerPID;
        entry.bounds = w.bounds;
        entry.layer = w.level;
        entry.alpha = w.alpha;
        entry.ownerName = w.ownerName;
        entry.windowNumber = w.windowID;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A skip-taskbar window makes isRegular false, and focusSensitiveDisplayIDs then counts the
// application's normal windows even without the flag.
std::optional<ForegroundApplication> WindowDetector::x11ForegroundApplication() {
    const auto active = activeOwnedWindow();
    if (!active)
        return std::nullopt;
    // Windows kept off the task bar belong to accessory applications (tray tools).
    return ForegroundApplication{*active->window.ownerPID, !active->window.traits.skipTaskbar};
}

} // namespace zs
