#pragma once

namespace zs {

/// The application menu: owns the settings and About window controllers.
///
/// No items and no windows yet: the application menu's own work builds the menu, its titles
/// and the two windows behind these operations.
class AppDelegateMenu {
public:
    virtual ~AppDelegateMenu() = default;

    /// Sets every item's title from the string tables of the language in effect.
    virtual void applyLocalizedTitles() {}
    /// Shows the settings window, creating it on first use.
    virtual void showSettingsWindow() {}
    /// Whether the settings window controller exists (its window is open).
    virtual bool hasSettingsWindow() const { return false; }
    /// Whether the About window controller exists (its window is open).
    virtual bool hasAboutWindow() const { return false; }
};

} // namespace zs
