#pragma once

namespace zs {

/// True when a compositing manager runs on the display (it owns _NET_WM_CM_S<screen>), so
/// translucent windows and fades work. False off X11 (the offscreen platform of the tests).
/// Main thread.
bool compositingManagerRunning();

} // namespace zs
