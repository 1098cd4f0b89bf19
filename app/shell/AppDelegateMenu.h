#pragma once

#include "AppLanguageType.h"
#include "LifetimeGuard.h"
#include "Logger.h"

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QAction;
class QMenu;
class QUrl;

namespace zs {

class AboutWindowController;
class SettingsWindowController;

/// The application menu, one menu named after the application: About, Check for Updates,
/// Settings, Feedback, Log, Hide and Quit. Owns the settings and About window controllers
/// while their windows are open. Main thread only.
class AppDelegateMenu {
public:
    /// What the menu uses outside the shell; an empty function takes the application's own.
    struct Services {
        /// Default: the application delegate's statistics client.
        std::function<void(const std::string&)> reportUsageEvent;
        std::function<bool()> isMandatoryUpdatePending;
        /// Opens a page with the desktop's default handler.
        std::function<bool(const QUrl&)> openUrl;
        /// The interface language in effect (never system).
        std::function<AppLanguageType()> currentLanguage;
        /// The user's desktop folder.
        std::function<std::filesystem::path()> desktopFolder;
        /// Writes the log archive; the completion runs on any thread.
        std::function<void(const std::filesystem::path&, std::function<void(ExportResult)>)>
            exportLogs;
        std::function<void(std::string_view)> log;
    };

    static constexpr std::string_view kLogArchiveName = "ZentoScreenshot_Logs.zip";

    explicit AppDelegateMenu(Services services);
    /// Usage events go to the sink when one is given; everything else is the application's.
    explicit AppDelegateMenu(std::function<void(const std::string&)> reportUsageEvent = {});
    virtual ~AppDelegateMenu();
    AppDelegateMenu(const AppDelegateMenu&) = delete;
    AppDelegateMenu& operator=(const AppDelegateMenu&) = delete;

    /// The menu itself, for the dashboard's menu bar.
    QMenu* menu() const { return m_menu.get(); }
    QAction* aboutMenuItem() const { return m_aboutMenuItem; }
    QAction* settingtMenuItem() const { return m_settingtMenuItem; }
    QAction* feedbackMenuItem() const { return m_feedbackMenuItem; }
    QAction* hideMenuItem() const { return m_hideMenuItem; }
    QAction* quitMenuItem() const { return m_quitMenuItem; }
    QAction* checkUpdateMenuItem() const { return m_checkUpdateMenuItem; }
    QAction* logMenuItem() const { return m_logMenuItem; }

    /// Sets the menu's and every item's title from the string tables of the language in
    /// effect; Check for Updates is enabled only while the feed URL is valid.
    virtual void applyLocalizedTitles();
    /// Shows the settings window, creating its controller on first use: centred, brought
    /// forward, and usage event 1026 reported.
    virtual void showSettingsWindow();
    /// Opens or re-shows the About window; one window however often it is asked for.
    virtual void showAboutWindow();
    /// Opens the feedback page of the language in effect and reports 1028; nothing when the
    /// language has no valid page.
    virtual void openFeedbackPage();
    /// Writes the log archive to the desktop folder; nothing while a mandatory update is
    /// pending. A missing folder or a failed export is logged with its reason, never shown.
    virtual void exportLogs();
    /// The export's end, on the main thread: usage event 1029, written or not.
    void reportLogExport(bool success);
    /// Minimises every open window of ours.
    void hideApplication();

    /// Runs the action unless a mandatory update is pending.
    void performUnlessMandatoryUpdate(const std::function<void()>& action);

    // The item actions.
    void about();
    void openSettings();
    void openFeedback();
    void cheackUpdate();
    void log();

    /// Whether the settings window controller exists (its window is open).
    virtual bool hasSettingsWindow() const { return m_settingsWindow != nullptr; }
    /// Whether the About window controller exists (its window is open).
    virtual bool hasAboutWindow() const { return m_aboutWindow != nullptr; }

    /// The settings window's controller while its window is open.
    SettingsWindowController* settingsWindow() const { return m_settingsWindow.get(); }
    AboutWindowController* aboutWindow() const { return m_aboutWindow.get(); }

private:
    void buildMenu();
    void reportUsageEvent(const std::string& eventKey) const;
    bool isMandatoryUpdatePending() const;
    void logLine(std::string_view message) const;

    Services m_services;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_aboutMenuItem = nullptr;
    QAction* m_settingtMenuItem = nullptr;
    QAction* m_feedbackMenuItem = nullptr;
    QAction* m_hideMenuItem = nullptr;
    QAction* m_quitMenuItem = nullptr;
    QAction* m_checkUpdateMenuItem = nullptr;
    QAction* m_logMenuItem = nullptr;
    std::unique_ptr<AboutWindowController> m_aboutWindow;
    std::unique_ptr<SettingsWindowController> m_settingsWindow;
    LifetimeGuard m_lifetime;
};

} // namespace zs
