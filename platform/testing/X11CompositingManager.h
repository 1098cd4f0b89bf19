#pragma once

#include <memory>

namespace zs::testing {

/// The test as the display's compositing manager: on its own connection it redirects every
/// top-level window of the default screen automatically (the server still paints the screen)
/// and owns _NET_WM_CM_S<screen>. Destroying it gives both up again.
class X11CompositingManager {
public:
    /// Connects to $DISPLAY; isValid() is false without a server, without the Composite
    /// extension or when another client already redirects the windows.
    X11CompositingManager();
    ~X11CompositingManager();
    X11CompositingManager(const X11CompositingManager&) = delete;
    X11CompositingManager& operator=(const X11CompositingManager&) = delete;

    bool isValid() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zs::testing
