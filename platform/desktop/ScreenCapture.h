#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QScreen;

namespace zs {

/// Window levels in the numbering the capture code reasons in (higher is in front).
namespace WindowLevel {
inline constexpr std::int64_t desktop = -2147483623;
inline constexpr std::int64_t normal = 0;
inline constexpr std::int64_t floating = 3;
inline constexpr std::int64_t modalPanel = 8;
inline constexpr std::int64_t utility = 19;
inline constexpr std::int64_t dock = 20;
inline constexpr std::int64_t mainMenu = 24;
inline constexpr std::int64_t status = 25;
inline constexpr std::int64_t popUpMenu = 101;
inline constexpr std::int64_t help = 200;
inline constexpr std::int64_t dragging = 500;
inline constexpr std::int64_t screenSaver = 1000;
} // namespace WindowLevel

/// The EWMH window types, plus `unknown` for a window that names none.
enum class WindowType {
    unknown,
    desktop,
    dock,
    toolbar,
    menu,
    utility,
    splash,
    dialog,
    dropdownMenu,
    popupMenu,
    tooltip,
    notification,
    combo,
    dnd,
    normal
};

/// What decides a window's level besides its type.
struct WindowLevelTraits {
    WindowType type = WindowType::unknown;
    bool overrideRedirect = false;
    bool modal = false;       ///< _NET_WM_STATE_MODAL
    bool above = false;       ///< _NET_WM_STATE_ABOVE
    bool fullscreen = false;  ///< _NET_WM_STATE_FULLSCREEN
    bool skipTaskbar = false; ///< _NET_WM_STATE_SKIP_TASKBAR: an accessory window
};

/// The one table that gives an X window its level. Never fails: unknown managed windows are
/// normal, unknown override-redirect windows count as pop-up menus.
std::int64_t windowLevelFor(const WindowLevelTraits& traits);

/// One monitor. X11 has one coordinate space: `pixelBounds` are root-window coordinates;
/// `bounds` keeps the origin and divides the size by `scale`, as Qt does for its screens.
struct MonitorInfo {
    std::uint32_t displayID = 0; ///< RandR monitor name atom, stable for the server's life
    std::string name;            ///< the same name Qt gives the matching QScreen
    QRect pixelBounds;
    QRectF bounds;
    double scale = 1.0;
    bool primary = false;
};

/// One top-level window, described the way a window list describes it. Fields the X server
/// could not give stay empty rather than being guessed.
struct WindowInfo {
    std::uint32_t windowID = 0;     ///< the top-level window (the frame under a reparenting WM)
    std::uint32_t clientWindow = 0; ///< the application's own window inside it
    std::optional<std::int32_t> ownerPID;
    std::optional<std::string> ownerName; ///< WM_CLASS class, else instance
    std::string title;
    std::optional<QRectF> bounds; ///< global top-left coordinates
    std::optional<double> alpha;  ///< _NET_WM_WINDOW_OPACITY as 0...1, absent when unset
    WindowLevelTraits traits;
    std::int64_t level = WindowLevel::normal;
    bool onScreen = false;
};

enum class ScreenCaptureError {
    noConnection,         ///< no X display could be opened
    windowListUnreadable, ///< the server's answer to the window query was unusable
    invalidRect,          ///< an empty rectangle, or one outside the root window
    grabFailed,           ///< the server refused the image request
    windowNotFound        ///< no such window, or it is not viewable
};

struct ScreenCaptureFailure {
    ScreenCaptureError code;
    std::string message;
};

template <typename T>
using ScreenCaptureResult = std::variant<T, ScreenCaptureFailure>;

/// The X11 facts behind snapshots, window lists and window pictures. Every operation may be
/// called from any thread; each blocks on the X server.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    /// Active monitors in the server's order, the primary one first when there is one.
    virtual ScreenCaptureResult<std::vector<MonitorInfo>> monitors() = 0;
    /// Top-level windows, mapped or not, front-most first.
    virtual ScreenCaptureResult<std::vector<WindowInfo>> windows() = 0;
    /// Pixels of a rectangle of the root window (what the monitors show), as RGB32.
    virtual ScreenCaptureResult<QImage> captureRootRect(const QRect& pixelRect) = 0;
    /// One window's own picture: from its composite pixmap when a compositor redirects
    /// windows, else its part of the root window (what covers it included).
    virtual ScreenCaptureResult<QImage> captureWindow(std::uint32_t windowID) = 0;
    /// The window named by _NET_ACTIVE_WINDOW; none without a window manager that sets it.
    virtual std::optional<std::uint32_t> activeWindow() = 0;
    /// Makes a picture of this connection's (a root rectangle it grabbed, still held) the X
    /// background of a window, so that the server shows it the moment the window maps; a null
    /// picture takes the background away (not waited for, so never false). False when the
    /// picture cannot serve (not in shared memory, another format) or the server refused.
    virtual bool setWindowBackground(std::uint32_t window, const QImage& picture) {
        (void)window;
        (void)picture;
        return false;
    }

    /// The shared connection to $DISPLAY, opened on first use; none when it cannot be opened.
    static std::shared_ptr<ScreenCapture> shared();
    /// A new connection to the named display (for tools and tests); without shared memory
    /// every picture comes through plain image requests, as from a remote server.
    static std::shared_ptr<ScreenCapture> open(const std::string& displayName,
                                               bool sharedMemory = true);
    /// How long a connection keeps its idle shared-memory segment after the last picture in it
    /// is gone (a minute by default); for tests.
    static void setIdleSegmentLifetimeForTesting(std::chrono::milliseconds lifetime);
};

/// The active window as _NET_ACTIVE_WINDOW names it, with its listed entry.
struct ActiveWindow {
    std::uint32_t activeID = 0; ///< the window the window manager named (frame or client)
    WindowInfo window;          ///< its entry in the window list; ownerPID is set
};
/// The shared connection's entry in the window list for this window, matched by frame or client
/// window, when it has an owner pid; none without a display or such an entry.
std::optional<WindowInfo> ownedWindow(std::uint32_t id);
/// The shared connection's active window, matched by frame or client window, when its entry has
/// an owner pid; none without a display, an active window or its owner.
std::optional<ActiveWindow> activeOwnedWindow();

/// The monitor of a Qt screen (matched by name against the monitor list, else by its pixel
/// rectangle), or none.
std::optional<MonitorInfo> monitorForScreen(const QScreen* screen);
/// The display ID of a Qt screen's monitor, or none.
std::optional<std::uint32_t> displayIDForScreen(const QScreen* screen);

} // namespace zs
