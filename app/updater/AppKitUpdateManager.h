#pragma once

#include "LifetimeGuard.h"
#include "PrivilegedUpdaterConnector.h"
#include "RemoteVersionInfo.h"
#include "Task.h"
#include "UpdateIPC.h"
#include "UpdateMode.h"
#include "UpdaterConfiguration.h"
#include "UpdaterError.h"
#include "UserDefault.h"

#include <QIcon>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace zs {

class HttpsClient;
class UserDefaults;

/// The state an update run is in, as the update window shows it.
enum class UpdateStateKind {
    checkFailed,
    updateFailed,
    checking,
    available,
    upToDate,
    required,
    downloading,
    installing,
    instaled,
};

struct UpdateState {
    UpdateStateKind kind = UpdateStateKind::checking;
    /// Set for checkFailed and updateFailed.
    std::optional<UpdateIPC::FailureReason> failureReason;

    bool operator==(const UpdateState&) const = default;
};

/// What the update window shows for a state; the builder fills state, title, description,
/// buttonList and windowName, the manager the rest.
struct UpdateStateModel {
    UpdateState state;
    std::string title;
    std::string description;
    std::vector<std::string> buttonList;
    double progress = 0;
    std::string windowName;
    std::string oldVersion;
    std::string newVersion;
    std::string appName;
    bool isForceUpdate = false;
};

/// Why a privileged file operation failed, when the helper was reached.
struct PrivilegedFileError {
    enum class Kind { xpcConnectionFailed, operationFailed, helperNotAvailable };
    Kind kind = Kind::operationFailed;
    /// The connection's description, or the helper's message; empty for helperNotAvailable.
    std::string payload;

    /// "XPC 通信异常: " + the payload, the payload as it stands, or "无法获取提权辅助服务代理".
    std::string errorDescription() const;
    bool operator==(const PrivilegedFileError&) const = default;
};

/// How a privileged call failed: the helper's installation error unchanged, or the call's own.
using PrivilegedCallError = std::variant<UpdaterError, PrivilegedFileError>;
/// Runs once, on any thread: no value on success.
using PrivilegedCallCompletion = std::function<void(std::optional<PrivilegedCallError>)>;

using UpdateStateModelBuilder = std::function<std::optional<UpdateStateModel>(const UpdateState&)>;

/// The update window as the manager drives it. Main thread.
class UpdateWindowPresenter {
public:
    virtual ~UpdateWindowPresenter() = default;
    /// Shows a state; the two buttons run the actions.
    virtual void configure(const UpdateStateModel& model, std::function<void()> leftAction,
                           std::function<void()> rightAction) = 0;
    /// Mandatory: no close button, the modal-panel level and every other window of the
    /// application refusing input. Otherwise the floating level.
    virtual void setMandatory(bool mandatory) = 0;
    /// Makes the window key, orders it to the front and activates the application.
    virtual void bringToFront() = 0;
    virtual bool isVisible() const = 0;
    /// Closes the window; the close handler runs.
    virtual void close() = 0;
    /// Runs whenever the window closes, however it closes; empty detaches.
    virtual void setCloseHandler(std::function<void()> handler) = 0;
    /// Every other window of the application takes input again.
    virtual void releaseOtherWindows() = 0;
    /// The window's identity in AppWindow::id.
    virtual std::uintptr_t windowID() const = 0;
};

/// A top-level window of the application, as the busy test sees it.
struct AppWindow {
    std::uintptr_t id = 0;
    bool visible = false;
    bool minimized = false;
    double width = 0;
    double height = 0;
    /// The tray icon's window, a toast or a tool tip: never the user's.
    bool transient = false;
};

/// The application's update manager, one per process: the automatic and manual checks of the
/// feed, the decision by the entry's mode, the helper's installation and the start of an
/// update in it, and the mapping of every failure to one failure reason. Main thread, except
/// where said.
class AppKitUpdateManager {
public:
    struct Dependencies {
        /// Required: the store of the three settings.
        UserDefaults* defaults = nullptr;
        std::function<std::chrono::system_clock::time_point()> now;
        std::shared_ptr<PrivilegedUpdaterConnector> connector;
        std::shared_ptr<const HttpsClient> http;
        std::chrono::milliseconds feedDeadline{15000};
        /// Replaces the feed URL handed to each check (test settings).
        std::optional<std::string> feedURLOverride;
        /// The bundle the helper replaces; default the main bundle's folder.
        std::function<std::string()> currentAppPath;
        /// The program the relaunch starts: default our executable inside that bundle, as
        /// found when the manager was made.
        std::function<std::string()> relaunchExecutable;
        /// Makes the update window when a shown session first needs one; default the
        /// UpdateWindowController. Returning null leaves the states only stored.
        std::function<std::unique_ptr<UpdateWindowPresenter>()> makeUpdateWindow;
        /// The busy test's facts: the application's top-level windows, whether it is the
        /// active application, the input idle time (none counts as idle) and whether a modal
        /// dialog or popup runs its own loop. Defaults: Qt's and InputIdle's.
        std::function<std::vector<AppWindow>()> appWindows;
        std::function<bool()> isApplicationActive;
        std::function<std::optional<double>()> secondsSinceLastInput;
        std::function<bool()> isModalLoopRunning;
        std::chrono::milliseconds silentIdleCheckInterval{5000};
        /// Starts the relaunch script (default spawnShellScript) and ends the application
        /// (default a quit of the event loop on the main queue).
        std::function<std::optional<pid_t>(const std::string& script, const std::string& name,
                                           const std::vector<std::string>& arguments)>
            spawnScript;
        std::function<void()> terminate;
        /// Where the manager's own lines go; default the application's log.
        std::function<void(std::string_view)> log;
    };
    /// The system clock, the standard connector and https client, with the test settings
    /// applied in test builds.
    static Dependencies standardDependencies(UserDefaults& defaults);

    /// Created on first use over the standard user defaults; kept for the whole run.
    static AppKitUpdateManager& shared();

    explicit AppKitUpdateManager(UserDefaults& defaults);
    explicit AppKitUpdateManager(Dependencies dependencies);
    ~AppKitUpdateManager();
    AppKitUpdateManager(const AppKitUpdateManager&) = delete;
    AppKitUpdateManager& operator=(const AppKitUpdateManager&) = delete;

    /// Seconds without user input before a silent installation may start.
    double silentIdleThresholdSeconds = 30;
    /// True means the application is busy and a silent installation waits.
    std::function<bool()> customIsAppBusyHandler;

    /// The feed entry's mode when it applies to this build, else the stored
    /// "has_pending_mandatory_update".
    bool isMandatoryUpdatePending() const;

    /// "CFBundleDisplayName", else "CFBundleName", else the process name.
    static std::string hostAppDisplayName();
    static std::string hostAppShortVersion();
    static std::string hostAppBuild();
    static std::optional<std::string> hostAppBundleIdentifier();
    /// The application's icon: the file the main bundle's "CFBundleIconFile" names in its
    /// resources (".png" or ".svg" added when it has no extension), else the application's
    /// window icon; empty when neither is there.
    static QIcon hostAppIcon();

    /// Installs or updates the helper on a background queue; the completion runs on the main
    /// queue with no error or the installation's error.
    void installHelperToolInBackground(std::function<void(std::optional<UpdaterError>)> completion);
    /// Both schedule their work on the main queue and return at once.
    void checkForUpdatesManually(const std::optional<std::string>& feedURL,
                                 UpdateStateModelBuilder crateUpdateStateModle);
    void checkForUpdatesAutomatically(const std::optional<std::string>& feedURL,
                                      UpdateStateModelBuilder crateUpdateStateModle);
    /// Starts the script that waits for this process to end and then starts the new version
    /// (with "--silent-relaunch" when silent), then ends the application.
    void relaunchApp(bool silent);
    /// The helper installed a silent session's update: relaunches once the user is idle.
    void completeSilentInstall();
    /// The shell's handler, another own window in use, the application active, or input
    /// within silentIdleThresholdSeconds.
    bool isUserBusy() const;
    bool isSilentIdleCheckRunning() const { return m_silentIdleCheckTimer != nullptr; }

    static constexpr const char* silentRelaunchArgument = "--silent-relaunch";
    static bool wasStartedWithSilentRelaunch(const std::vector<std::string>& arguments);
    /// The relaunch script: waits for $1 to end (at most 600 polls), then runs $2.
    static std::string relaunchScript(bool silent);

    // The session, for the update window and the status handling.
    void retryUpdateCheck();
    void startUpdate();
    void resetUpdateSession();
    void applyUpdateState(const UpdateState& state, double progress);
    void receiveStatusMessage(const UpdateIPC::StatusMessage& message);
    /// The helper's connection ended by itself: a run still downloading or installing fails.
    void helperConnectionLost();
    /// The update window is closing, however it closes.
    void windowWillClose();
    void leftButtonTapped();
    void rightButtonTapped();
    /// The open update window, or null.
    UpdateWindowPresenter* updateWindow() const { return m_updateWindow.get(); }

    const std::optional<UpdateStateModel>& updateStateModle() const { return m_updateStateModle; }
    const std::optional<RemoteVersionInfo>& xmlInfo() const { return m_xmlInfo; }
    const std::optional<std::string>& currentUpdateURL() const { return m_currentUpdateURL; }
    bool isManualUpdate() const { return m_isManualUpdate; }
    bool isCheckRunning() const { return m_checkUpdateTask.has_value(); }
    const UpdaterConfiguration& config() const { return m_config; }
    const std::shared_ptr<PrivilegedUpdaterConnector>& helperConnector() const {
        return m_helperConnector;
    }

    // The privileged file operations the helper performs as root (its reply texts say what
    // failed). Each makes sure the helper is installed first, then sends one request; the
    // completion runs once, on any thread.
    void removeItems(const std::vector<std::string>& paths, PrivilegedCallCompletion completion);
    void createDirectory(const std::string& path, std::int32_t ownerUID, std::int32_t ownerGID,
                         PrivilegedCallCompletion completion);
    void moveItem(const std::string& fromPath, const std::string& toPath, bool overwrite,
                  PrivilegedCallCompletion completion);
    void copyItem(const std::string& fromPath, const std::string& toPath, bool overwrite,
                  PrivilegedCallCompletion completion);
    void uninstallMainApp(const std::vector<std::string>& paths, bool shouldRemoveHelper,
                          PrivilegedCallCompletion completion);
    /// The helper is installed (or updated) before it is asked to remove itself.
    void uninstallHelperTool(PrivilegedCallCompletion completion);

    /// On a global user-initiated queue: installHelperIfNeeded (its error ends the call, nothing
    /// sent), then one call of the selector, whose (success, message) reply or the end of the
    /// connection decides the outcome, whichever comes first.
    static void executePrivilegedTask(std::shared_ptr<PrivilegedUpdaterConnector> connector,
                                      std::string_view selector, nlohmann::json arguments,
                                      PrivilegedCallCompletion completion);

    /// The failure reason an error stands for.
    static UpdateIPC::FailureReason failureReason(const UpdaterError& error);
    /// What the user is told when the helper could not be installed for an update: only the
    /// user's own refusal of the administrator's password is a lack of permission.
    static UpdateIPC::FailureReason helperInstallationFailureReason(const UpdaterError& error);
    /// Whether a feed's package address is one the update may download from: https with a
    /// host.
    static bool isAcceptedDownloadURL(std::string_view url);

private:
    bool isIdle() const;
    bool shouldPresentUpdateUI() const;
    void beginUpdateCheck(const std::optional<std::string>& feedURL,
                          UpdateStateModelBuilder builder);
    void startCheckTask(const std::string& url);
    void handleFeedResult(std::uint64_t generation, const UpdaterResult<std::string>& result);
    void handleVersionInfo(const std::optional<RemoteVersionInfo>& entry);
    void handleStatusMessage(const UpdateIPC::StatusMessage& message);
    void confirmInstallAndReplace();
    void cancelCurrentUpdate();
    void closeSession();
    void stopSilentIdleCheck();
    void scheduleSilentIdleTick();
    /// Any thread.
    void showUpdateFailure(UpdateIPC::FailureReason reason);
    /// Runs the block on the main queue while this manager exists.
    void onMain(std::function<void()> block) const;
    void onMainAfter(std::chrono::nanoseconds delay, std::function<void()> block) const;

    Dependencies m_dependencies;
    UserDefault<std::int64_t> m_updateInterval;
    UserDefault<std::int64_t> m_autoUpdateInterval;
    UserDefault<bool> m_hasPendingMandatoryUpdate;
    UpdaterConfiguration m_config;
    std::shared_ptr<PrivilegedUpdaterConnector> m_helperConnector;
    std::unique_ptr<UpdateWindowPresenter> m_updateWindow;
    /// The state last brought to the front: progress alone does not take the focus again.
    std::optional<UpdateState> m_frontState;
    /// The idle timer's ticks check it; dropping it stops the timer.
    std::shared_ptr<int> m_silentIdleCheckTimer;
    std::optional<UpdateStateModel> m_updateStateModle;
    UpdateStateModelBuilder m_crateUpdateStateModle;
    std::optional<RemoteVersionInfo> m_xmlInfo;
    std::optional<std::string> m_currentUpdateURL;
    double m_currentProgress = 0;
    bool m_isManualUpdate = false;
    std::optional<Task<UpdaterResult<std::string>>> m_checkUpdateTask;
    std::uint64_t m_checkGeneration = 0;
    int m_currentStateRank = 1;
    /// Queued work checks it, on the main thread, before touching the manager.
    LifetimeGuard m_lifetime;
};

} // namespace zs
