#pragma once

#include <functional>
#include <memory>

class QMenu;
class QMenuBar;
class QWidget;

namespace zs {

class LanguageManager;
class MainViewController;
class ScreenshotHotKey;

/// The dashboard window's controller: a decorated window titled with the application's name
/// whose content is the MainViewController, with the application menu in its menu bar. Lives
/// while the window is open. Main thread only.
class MainWindowViewController {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 330;

    /// A new controller with its window, not shown yet; the menu bar holds the application
    /// menu when one is given; the shared owners when none are given.
    static std::unique_ptr<MainWindowViewController>
    instantiate(QMenu* appMenu = nullptr, ScreenshotHotKey* hotKeys = nullptr,
                LanguageManager* language = nullptr);

    MainWindowViewController(QMenu* appMenu, ScreenshotHotKey* hotKeys, LanguageManager* language);
    ~MainWindowViewController();
    MainWindowViewController(const MainWindowViewController&) = delete;
    MainWindowViewController& operator=(const MainWindowViewController&) = delete;

    QWidget* window() const;
    MainViewController* contentViewController() const { return m_content; }
    QMenuBar* menuBar() const { return m_menuBar; }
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
    QMenuBar* m_menuBar = nullptr;
    MainViewController* m_content;
};

} // namespace zs
