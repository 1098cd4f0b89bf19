#pragma once

#include <memory>
#include <string>

namespace zs::testing {

/// The kinds of desktop a test of the real program runs on, as users have them.
enum class DesktopKind {
    bare,       ///< the X server alone: no window manager, no compositing manager
    openbox,    ///< a reparenting EWMH window manager
    compositing ///< openbox with picom, which owns _NET_WM_CM_S0 and redirects every window
};

/// Printable name of a kind, for test names.
std::string desktopKindName(DesktopKind kind);

/// A desktop on $DISPLAY for the length of a test: the window manager (and compositing
/// manager) of the kind, running until it is destroyed, and at a scale above 1 the Xft.dpi a
/// desktop sets for it (192 at 2) in the server's resources, from which Qt programs take
/// their scale.
class X11TestDesktop {
public:
    /// Starts what the kind needs and waits until it has taken the screen (the window
    /// manager's check window, the compositing manager's selection); isValid() says whether it
    /// did.
    explicit X11TestDesktop(DesktopKind kind, int scale = 1);
    ~X11TestDesktop();
    X11TestDesktop(const X11TestDesktop&) = delete;
    X11TestDesktop& operator=(const X11TestDesktop&) = delete;

    bool isValid() const;
    DesktopKind kind() const;
    int scale() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zs::testing
