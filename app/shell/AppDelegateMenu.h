#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zs {

class SettingsWindowController;

/// The application menu: owns the settings and About window controllers.
///
/// No items yet: the application menu's own work builds the menu, its titles and the About
/// window behind these operations.
class AppDelegateMenu {
public:
    /// Usage events go to the application delegate's statistics client unless a sink is given.
    explicit AppDelegateMenu(std::function<void(const std::string&)> reportUsageEvent = {});
    virtual ~AppDelegateMenu();
    AppDelegateMenu(const AppDelegateMenu&) = delete;
    AppDelegateMenu& operator=(const AppDelegateMenu&) = delete;

    /// Sets every item's title from the string tables of the language in effect.
    virtual void applyLocalizedTitles() {}
    /// Shows the settings window, creating its controller on first use: centred, brought
    /// forward, and usage event 1026 reported.
    virtual void showSettingsWindow();
    /// Whether the settings window controller exists (its window is open).
    virtual bool hasSettingsWindow() const { return m_settingsWindow != nullptr; }
    /// Whether the About window controller exists (its window is open).
    virtual bool hasAboutWindow() const { return false; }

    /// The settings window's controller while its window is open.
    SettingsWindowController* settingsWindow() const { return m_settingsWindow.get(); }

private:
    void reportUsageEvent(const std::string& eventKey) const;

    std::function<void(const std::string&)> m_reportUsageEvent;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
};

} // namespace zs
