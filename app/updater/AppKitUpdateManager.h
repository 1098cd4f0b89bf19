#pragma once

#include "UpdateIPC.h"

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zs {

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

using UpdateStateModelBuilder = std::function<std::optional<UpdateStateModel>(const UpdateState&)>;

/// The application's update manager, one per process.
///
/// It never fetches a feed yet, so it never finds a pending update beyond the
/// persisted mandatory flag; checks, helper installation and relaunch do nothing yet. The
/// updater client's own work fills them in behind this interface.
class AppKitUpdateManager {
public:
    /// Created on first use over the standard user defaults; kept for the whole run.
    static AppKitUpdateManager& shared();

    explicit AppKitUpdateManager(UserDefaults& defaults);

    /// Seconds without user input before a silent installation may start.
    double silentIdleThresholdSeconds = 0;
    /// True means the application is busy and a silent installation waits.
    std::function<bool()> customIsAppBusyHandler;

    /// Without a fetched feed entry that requires an update: the persisted flag
    /// "has_pending_mandatory_update" (false when absent). No side effect.
    bool isMandatoryUpdatePending() const;

    /// "CFBundleDisplayName", else "CFBundleName", else the process name.
    static std::string hostAppDisplayName();

    /// Calls the completion later on the main queue. Not built yet: reports that the helper
    /// cannot be installed.
    void installHelperToolInBackground(std::function<void(std::error_code)> completion);
    /// Not built yet: nothing happens.
    void checkForUpdatesManually(const std::optional<std::string>& feedURL,
                                 UpdateStateModelBuilder crateUpdateStateModle);
    /// Not built yet: nothing happens.
    void checkForUpdatesAutomatically(const std::optional<std::string>& feedURL,
                                      UpdateStateModelBuilder crateUpdateStateModle);
    /// Not built yet: nothing happens.
    void relaunchApp();

private:
    UserDefaults& m_defaults;
};

} // namespace zs
