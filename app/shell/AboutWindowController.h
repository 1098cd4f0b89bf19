#pragma once

#include <functional>
#include <memory>

namespace zs {

class AboutViewController;
class MovableWindow;

/// The About window. Lives while the window is open: the application menu releases it from
/// onWindowClose. Main thread only.
class AboutWindowController {
public:
    /// A new controller with its window and content, not shown yet.
    static std::unique_ptr<AboutWindowController> instantiate();

    AboutWindowController();
    ~AboutWindowController();
    AboutWindowController(const AboutWindowController&) = delete;
    AboutWindowController& operator=(const AboutWindowController&) = delete;

    MovableWindow* window() const { return m_window; }
    AboutViewController* contentViewController() const { return m_content; }

    void showWindow();
    /// Centres the window on the screen it is on (the primary screen before it is shown).
    void centerWindow();

    /// Runs once when the window is about to close; the controller may be destroyed from
    /// inside it.
    std::function<void()> onWindowClose;

private:
    MovableWindow* m_window;
    AboutViewController* m_content;
};

} // namespace zs
