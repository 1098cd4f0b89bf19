#pragma once

#include "AppKitUpdateManager.h"
#include "CaptureTriggerContext.h"
#include "OperationType.h"
#include "PKGDownloadInfoReader.h"
#include "ScreenshotStatisticsType.h"
#include "Subject.h"
#include "UserDefaultWrapper.h"

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zs {

class AppDelegateMenu;
class LanguageManager;
class LocalizedBundle;
class MainWindowViewController;
class ScreenshotExtensionAppDelegate;
class StatusBarController;
struct ZentoStatisticsConfig;

/// The application's hub: the objects that live for the whole run, the launch sequence, the
/// dashboard, the operation entry and the forwarding of usage events. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    using Source = CaptureTriggerContext::Source;
    using PackageReadResult = std::variant<PKGDownloadInfo, PKGDownloadInfoError>;

    /// What the delegate uses outside the shell. standardServices() binds the application's
    /// shared objects; tests put fakes in their place. Every function is required (checked
    /// when the delegate is made); languageManager may stay null.
    struct Services {
        std::function<bool()> isMandatoryUpdatePending;
        std::function<void(const ZentoStatisticsConfig&)> configureStatistics;
        std::function<void(const std::string& eventKey)> reportUsageEvent;
        std::function<void()> reportInstall;
        std::function<void()> reportActiveDay;
        std::function<void()> reportActiveMonth;
        /// The update manager's side of the checks.
        std::function<void(double idleThresholdSeconds, std::function<bool()> isAppBusy)>
            configureUpdater;
        std::function<void(std::function<void(std::optional<UpdaterError>)>)>
            installHelperToolInBackground;
        std::function<void(const std::optional<std::string>&, UpdateStateModelBuilder)>
            checkForUpdatesAutomatically;
        std::function<void(const std::optional<std::string>&, UpdateStateModelBuilder)>
            checkForUpdatesManually;
        /// The update feed's URL, formed anew for each check; none when it is not valid.
        std::function<std::optional<std::string>()> updateFeedURL;
        /// The global hot keys' registration step of the launch sequence.
        std::function<void()> registerHotKeys;
        std::function<bool()> isLoginItemEnabled;
        std::function<bool()> enableLoginItem;
        std::function<PackageReadResult(const std::filesystem::path&)> readPackage;
        /// The last launch step.
        std::function<void()> configureCrashReporting;
        std::function<void(std::string_view)> log;
        /// The interface language; the shared manager when empty.
        LanguageManager* languageManager = nullptr;
    };
    static Services standardServices();
    /// Whether a mandatory update holds the application: the update manager says so and the
    /// build checks an update server (else nothing could ever lift it).
    static bool standardMandatoryUpdatePending();

    /// The first delegate made is the one other parts reach through current(). The
    /// statusBar is made here; nothing else starts before launch().
    AppDelegate(std::vector<std::string> arguments, Services services,
                UserDefaults& defaults = UserDefaults::standard());
    ~AppDelegate() override;

    /// The application's delegate, or null (before it exists, and in tests that made none).
    static AppDelegate* current();

    /// The application menu; must be connected before launch().
    void setAppMenu(AppDelegateMenu* menu) { m_appMenu = menu; }
    AppDelegateMenu* appMenu() const { return m_appMenu; }

    /// The install source reported to the statistics client ("pkg_insur_key", default "other").
    std::string pkgInsur() const { return m_pkgInsur.value(); }
    void setPkgInsur(const std::string& value) { m_pkgInsur.setValue(value); }

    StatusBarController& statusBar() const { return *m_statusBar; }
    /// The dashboard's controller while its window is open.
    MainWindowViewController* dashboardWindow() const { return m_dashboardWindow.get(); }

    /// The launch sequence; run once when the event loop is about to start.
    virtual void launch();
    /// Install-source attribution from "--pkg-path" <path>.
    virtual void readInstallerPackageInfo();

    /// Shows the dashboard (creating it when needed), runs the automatic update check and the
    /// install and activity reports.
    void showDashboard();
    /// The dashboard's close callback.
    void dashboardDidClose();
    /// The busy test: an own window exists, a capture session runs, or the mini menu shows.
    bool hasVisibleAppWindow() const;
    /// "App Startup!!!", then the system and application versions.
    void logStartup();

    /// A later start of the program sent its reopen request to this copy: shows the
    /// dashboard whatever hasVisibleWindows says; always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    /// Nothing to do; quitting needs no confirmation.
    void applicationWillTerminate() {}

    /// The operation entry of hot keys, the mini menu and the dashboard. Refuses everything
    /// while a mandatory update is pending; otherwise closes the mini menu and the dashboard
    /// and dispatches 1 ms later on the main queue.
    void performOperation(OperationType operation, Source source);
    /// The delayed dispatch; the operation is dropped when the delegate is gone.
    static void handleOperation(OperationType operation, QPointer<AppDelegate> delegate,
                                Source source);

    /// The automatic check of every dashboard showing: the updater configured first; the
    /// helper installed and the feed checked when automatic updates are on and this is not
    /// the first start, else "isFirstStartup" cleared and only a pending mandatory update
    /// checked again.
    void autoCheckForUpdates();
    /// The menu's check: nothing without a valid feed URL; else clears "isFirstStartup" and
    /// asks for a manual check.
    void checkForUpdates();
    /// The busy handler and the idle threshold of silent installations.
    void configureUpdater();
    /// A request refused while a mandatory update is pending: logged, and the update window
    /// brought up by a manual check so that it says why.
    void showPendingMandatoryUpdate(OperationType operation);
    /// With a feed and a pending mandatory update: an automatic check, which always runs then
    /// and clears the flag when the feed no longer asks for the update.
    void recheckPendingMandatoryUpdate();
    /// The busy handler: hasVisibleAppWindow while the delegate exists, else false.
    std::function<bool()> isAppBusyHandler();
    /// The background helper installation's completion: the automatic check on success, and
    /// after a failure while a mandatory update is pending.
    void handleHelperInstallResult(const std::optional<UpdaterError>& error,
                                   const std::optional<std::string>& feedURL);
    /// The update window's state-model builder; gives nothing once the delegate is gone.
    UpdateStateModelBuilder updateStateModelBuilder();
    /// The feed URL of the services; none when it is not valid.
    std::optional<std::string> updateFeedURL() const { return m_services.updateFeedURL(); }

    static constexpr int kSilentIdleThresholdSeconds = 30;
    static constexpr std::string_view kUpdateFeedPath = "/infofiles/quorbix/v1/update.xml";
    /// "https://" + host + the feed path; none for an empty host or one that is no plain
    /// host name or address with an optional port.
    static std::optional<std::string> updateFeedURL(std::string_view host);
    /// The texts and buttons of a state, looked up in the interface language.
    static UpdateStateModel makeUpdateStateModel(const UpdateState& state);
    static UpdateStateModel makeUpdateStateModel(const UpdateState& state,
                                                 const LocalizedBundle& bundle);
    /// The text of a failure reason; its English text when the key has no translation.
    static std::string updateFailureMessage(UpdateIPC::FailureReason reason);
    static std::string updateFailureMessage(UpdateIPC::FailureReason reason,
                                            const LocalizedBundle& bundle);

    /// Configures the statistics client and forwards the usage-event channel to it.
    void setUpStatistics(const std::string& installSource, std::vector<Subscription>& tokens);
    /// A usage event sent straight to the statistics client (the menu's and the settings
    /// window's own events).
    void reportUsageEvent(const std::string& eventKey) { m_services.reportUsageEvent(eventKey); }
    /// The usage report, then the install and activity reports.
    void forwardStatisticsEvent(ScreenshotStatisticsType event);
    /// The statistics configuration the application runs with.
    static ZentoStatisticsConfig statisticsConfiguration(const std::string& installSource);

    /// The capture launcher's steps.
    virtual void warmUpCapture();
    virtual void captureArea(Source source);
    virtual void captureWindow(Source source);
    virtual void captureScreen(Source source);
    virtual void captureScrolling(Source source);
    /// The capture launcher those steps go to; made on first use, kept for the run.
    ScreenshotExtensionAppDelegate& captureLauncher();

    /// "<major>.<minor>.<patch>" of the running system (VERSION_ID of os-release).
    static std::string systemVersionText();
    /// "<short version>_<build version>" of the main bundle, each empty when missing.
    static std::string appVersionText();
    /// The text forms the attribution log line uses: ["a", "b"] and ["k": ["v"]] ([:] empty).
    static std::string describe(const std::vector<std::string>& list);
    static std::string describe(const std::map<std::string, std::vector<std::string>>& map);

    const std::vector<std::string>& arguments() const { return m_arguments; }

private:
    void log(std::string_view message) const;

    std::vector<std::string> m_arguments;
    Services m_services;
    UserDefaults& m_defaults;
    AppDelegateMenu* m_appMenu = nullptr;
    UserDefaultWrapper<std::string> m_pkgInsur;
    std::vector<Subscription> m_anycancable;
    std::unique_ptr<StatusBarController> m_statusBar;
    std::unique_ptr<MainWindowViewController> m_dashboardWindow;
    std::shared_ptr<ScreenshotExtensionAppDelegate> m_captureLauncher;
    bool m_launched = false;
};

} // namespace zs
