#pragma once

#include "ScreenSnapshotProvider.h"

#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace zs {

/// A window the user can pick during a capture.
struct DetectedWindow {
    std::string name;           ///< the owning application's name, empty when unknown
    std::uint32_t windowID = 0; ///< 0 when the entry had none
    std::int64_t layer = 0;     ///< the window level
    QRectF frame;               ///< global top-left coordinates

    bool operator==(const DetectedWindow&) const = default;
};

/// One entry of the on-screen window list as the platform reports it. A field the platform
/// could not read is empty; the filter decides what an empty field means.
struct WindowListEntry {
    std::optional<std::int64_t> ownerPID;
    std::optional<QRectF> bounds;
    std::optional<std::int64_t> layer;
    std::optional<double> alpha;
    std::optional<std::string> ownerName;
    std::optional<std::int64_t> windowNumber;
};

class WindowDetectionError {
public:
    enum class Case { invalidPrimaryScreenArea, windowListUnavailable, invalidWindowListPayload };

    static WindowDetectionError invalidPrimaryScreenArea(double area);
    static WindowDetectionError windowListUnavailable();
    static WindowDetectionError invalidWindowListPayload();

    Case errorCase() const { return m_case; }
    double area() const { return m_area; }
    /// The fixed English description.
    std::string description() const;

private:
    WindowDetectionError(Case c, double area) : m_case(c), m_area(area) {}
    Case m_case;
    double m_area;
};

/// The on-screen windows, front-most first, or why they could not be listed.
using WindowListResult = std::variant<std::vector<WindowListEntry>, WindowDetectionError>;
using WindowListProvider = std::function<WindowListResult()>;
using WindowDetectionResult = std::variant<std::vector<DetectedWindow>, WindowDetectionError>;

/// The front-most application other than us, when there is one.
struct ForegroundApplication {
    std::int32_t processID = 0;
    bool isRegular = true; ///< an application with ordinary windows, not an accessory
};
using ForegroundApplicationProvider = std::function<std::optional<ForegroundApplication>()>;

/// Which on-screen windows of other applications can be picked, and which displays show
/// windows that would vanish once the capture overlay takes focus. Instances live on the main
/// thread; the static operations keep no state and run on any thread.
class WindowDetector {
public:
    /// Selectable windows in the window list's order, front-most first.
    std::vector<DetectedWindow> windows;

    /// The front-most selectable window containing the point (min edges inclusive, max edges
    /// exclusive), or none.
    std::optional<DetectedWindow> window(QPointF at) const;

    /// Lists the selectable windows. The area is that of the primary display in square
    /// points; a non-positive or non-finite one fails before the list is read.
    static WindowDetectionResult loadWindows(double primaryScreenArea);
    static WindowDetectionResult loadWindows(double primaryScreenArea,
                                             const WindowListProvider& list,
                                             std::int32_t currentProcessID);

    /// The displays of the targets that show pop-up menus, or panels and transient windows of
    /// the front-most other application (its normal windows too when the flag is set). Never
    /// fails: an unreadable list gives the empty set.
    static std::set<std::uint32_t>
    focusSensitiveDisplayIDs(const std::vector<ScreenSnapshotTarget>& targets,
                             bool includeFrontmostNormalWindows);
    static std::set<std::uint32_t>
    focusSensitiveDisplayIDs(const std::vector<ScreenSnapshotTarget>& targets,
                             bool includeFrontmostNormalWindows, const WindowListProvider& list,
                             std::int32_t currentProcessID,
                             const std::optional<ForegroundApplication>& frontmost);

    /// Normal, floating, modal panel, utility and pop-up menu.
    static const std::set<std::int64_t>& selectableWindowLevels();
    /// Floating, modal panel and utility.
    static const std::set<std::int64_t>& focusSensitivePanelLevels();

    /// The X11 window list: on-screen windows without desktop elements, front-most first.
    static WindowListResult x11WindowList();
    /// The owner of the active window when it is another process.
    static std::optional<ForegroundApplication> x11ForegroundApplication();
};

} // namespace zs
