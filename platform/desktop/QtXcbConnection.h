#pragma once

struct xcb_connection_t;

namespace zs {

/// The X connection of Qt's application, for requests that must be ordered with Qt's own
/// (shapes, window states, round trips before a grab); none off the xcb platform or without a
/// GUI application. Main thread.
xcb_connection_t* qtXcbConnection();

} // namespace zs
