#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace zs {

/// The dashboard window's controller.
///
/// A placeholder for now: an empty window with the application's name. The dashboard's own
/// work builds its content behind this interface.
class MainWindowViewController {
public:
    /// A new controller with its window, not shown yet.
    static std::unique_ptr<MainWindowViewController> instantiate();

    MainWindowViewController();
    ~MainWindowViewController();
    MainWindowViewController(const MainWindowViewController&) = delete;
    MainWindowViewController& operator=(const MainWindowViewController&) = delete;

    QWidget* window() const;
    /// Shows the window and brings it forward.
    void showWindow();
    /// Centres the window on the screen it is on (the primary screen before it is shown).
    void centerWindow();

    /// Runs when the window is about to close. The controller may be destroyed from inside it;
    /// its window then goes away after the close has finished.
    std::function<void()> onWindowClose;

private:
    class Window;
    Window* m_window;
};

} // namespace zs
