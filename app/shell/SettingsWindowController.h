#pragma once

#include <functional>
#include <memory>

namespace zs {

class LanguageManager;
class MovableWindow;
class ScreenshotHotKey;
class SettingsViewController;

/// The settings window. Lives while the window is open: the application menu releases it
/// from onWindowClose. Main thread only.
class SettingsWindowController {
public:
    /// The window's width, unless the texts of the language in effect need more.
    static constexpr int kWidth = 440;

    /// A new controller with its window and content, not shown yet; the shared owners when
    /// none are given.
    static std::unique_ptr<SettingsWindowController>
    instantiate(ScreenshotHotKey* hotKeys = nullptr, LanguageManager* language = nullptr);

    SettingsWindowController(ScreenshotHotKey* hotKeys, LanguageManager* language);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    MovableWindow* window() const { return m_window; }
    SettingsViewController* contentViewController() const { return m_content; }

    void showWindow();
    /// Centres the window on the screen it is on (the primary screen before it is shown).
    void centerWindow();

    /// Runs once when the window is about to close; the controller may be destroyed from
    /// inside it.
    std::function<void()> onWindowClose;

private:
    int fittedWidth() const;

    MovableWindow* m_window;
    SettingsViewController* m_content;
};

} // namespace zs
