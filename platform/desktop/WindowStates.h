#pragma once

#include <QStringList>
#include <cstdint>

namespace zs {

/// Keeps one of our top-level windows above ordinary windows and on every desktop: adds
/// _NET_WM_STATE_ABOVE and _NET_WM_STATE_STICKY to its _NET_WM_STATE (kept by Qt when it maps
/// the window) and, for a window manager that already manages it, sends the matching add
/// request. Over Qt's X connection; false without one. Main thread.
bool keepAboveOnAllDesktops(std::uint32_t window);

/// Restacks our override-redirect `overlay` directly below the top-level window that holds
/// `window` (its window manager's frame, or the window itself without one), so a managed
/// window of ours is seen above the overlay: a window manager stacks the windows it manages
/// among themselves and below override-redirect ones. False while `window` is not viewable
/// yet, or without a connection; true once done. Main thread.
bool stackBelowTopLevelOf(std::uint32_t overlay, std::uint32_t window);

/// The atom names of the window's _NET_WM_STATE; empty without a connection or property.
QStringList netWmStateNames(std::uint32_t window);

/// The window is mapped and all its ancestors are: the server would let it take a grab. Over
/// Qt's X connection; false without one. Main thread.
bool isWindowViewable(std::uint32_t window);

} // namespace zs
