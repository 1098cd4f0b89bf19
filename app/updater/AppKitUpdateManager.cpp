/*
 * Runs an update session: fetches the version feed, decides whether its entry is offered, required
 * or installed without asking, hands the work to a privileged helper and shows the progress in a
 * window. Control goes from beginUpdateCheck through the feed result to startUpdate, then comes
 * back as helper status messages whose rank may not fall. applyUpdateState ties state, model and
 * window together, and resetUpdateSession ends a session. Callbacks that touch the session check a
 * lifetime token first, since the manager may be gone by then. Separate privileged file operations
 * use the same helper connector.
 */
#include "AppKitUpdateManager.h"

#include "Bundle.h"
#include "Dispatch.h"
#include "HostAppInfo.h"
#include "HttpsClient.h"
#include "InputIdle.h"
#include "LoggerManger.h"
#include "OnceContinuation.h"
#include "RequiredService.h"
#include "ShellScript.h"
#include "TestSettings.h"
#include "UpdateFeedRequest.h"
#include "UpdatePayload.h"
#include "UpdateWindowController.h"
#include "UpdaterProtocols.h"
#include "UserDefaults.h"
#include "VersionXMLParser.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QUrl>
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <utility>

namespace zs {

namespace {

using namespace std::chrono_literals;
using FailureReason = UpdateIPC::FailureReason;
using HelperState = UpdateIPC::State;
using CallResult = PrivilegedUpdaterConnector::CallResult;

constexpr std::chrono::milliseconds kStatusDelay{300};
constexpr const char* kRelaunchScriptName = "zento-relaunch";

// The executable this process was started from, inside the bundle folder: after the bundle is
// replaced the same path holds the new version.
std::string startedExecutable() {
    // Only the file name is taken from the running executable; the folder comes from the bundle.
    // Without a bundle the link's own target is returned, and if the link cannot be read the
    // result is empty.
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path bundle = Bundle::bundlePath();
    if (error || bundle.empty())
        return exe.string();
    return (bundle / "Contents" / "MacOS" / exe.filename()).string();
}

// Orders the helper's states so that receiveStatusMessage can drop late ones: after installing
// (4), a verifying message (2) is ignored. Failed and cancelled share the top rank, so either can
// follow any other state.
int rank(HelperState state) {
    switch (state) {
    case HelperState::downloading:
        return 1;
    case HelperState::verifying:
        return 2;
    case HelperState::readyToInstall:
        return 3;
    case HelperState::installing:
        return 4;
    case HelperState::installed:
        return 5;
    case HelperState::failed:
    case HelperState::cancelled:
        return 6;
    }
    return 6;
}

UpdateState failedState(UpdateStateKind kind, FailureReason reason) {
    return UpdateState{kind, reason};
}

// Accepts only a reply whose first element is the JSON boolean true. An empty array, a number 1 or
// a call that got no reply counts as a refusal.
bool repliedTrue(CallResult result, const std::optional<nlohmann::json>& values) {
    return result == CallResult::replied && values && values->is_array() && !values->empty() &&
           (*values)[0].is_boolean() && (*values)[0].get<bool>();
}

// Called from the constructor's initialiser list, so the service is checked before the stored
// settings are bound to it.
UserDefaults& requiredDefaults(UserDefaults* defaults) {
    requireService(defaults, "AppKitUpdateManager::Dependencies::defaults");
    return *defaults;
}

UpdaterConfiguration defaultConfiguration() {
    UpdaterConfiguration config;
    config.notificationPrefix = HostAppInfo::bundleIdentifier().value_or("com.zento.updater");
    // The process id tells two running copies of the app apart, although their notification prefix
    // is the same.
    config.sessionID = std::to_string(::getpid());
    config.helperExecutableName = "ZentoUpdaterTool";
    return config;
}

} // namespace

// Sets only the defaults, the HTTP client, the connector and the feed override. The functions left
// empty here are filled in by the constructor.
AppKitUpdateManager::Dependencies
AppKitUpdateManager::standardDependencies(UserDefaults& defaults) {
    Dependencies dependencies;
    dependencies.defaults = &defaults;
    const TestSettings test = TestSettings::load();
    HttpsClient::Settings http;
    http.caFile = test.caFile.value_or("");
    dependencies.http = std::make_shared<HttpsClient>(http);
    PrivilegedUpdaterConnector::Settings connector;
    connector.paths = PrivilegedUpdaterConnector::Paths::standard();
    dependencies.connector = PrivilegedUpdaterConnector::create(std::move(connector));
    dependencies.feedURLOverride = test.feedURL;
    return dependencies;
}

AppKitUpdateManager& AppKitUpdateManager::shared() {
    // Kept to the end of the process: timers and helper callbacks may still refer to it.
    static auto* instance = [] {
        auto* manager = new AppKitUpdateManager(standardDependencies(UserDefaults::standard()));
        // A threshold from the test settings replaces the member's initial value, for the shared
        // instance only.
        if (auto idle = TestSettings::load().idleThresholdSeconds)
            manager->silentIdleThresholdSeconds = *idle;
        return manager;
    }();
    return *instance;
}

AppKitUpdateManager::AppKitUpdateManager(UserDefaults& defaults)
    : AppKitUpdateManager(standardDependencies(defaults)) {}

// Accepts a partly filled set of dependencies, of which only the defaults are required. Despite
// the similar names, m_updateInterval is a length in minutes, while m_autoUpdateInterval holds the
// time of the last automatic check in seconds since the epoch.
AppKitUpdateManager::AppKitUpdateManager(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)),
      m_updateInterval("update_interval_num", 1, requiredDefaults(m_dependencies.defaults)),
      m_autoUpdateInterval("autoUpdate_interval_num", 0, *m_dependencies.defaults),
      m_hasPendingMandatoryUpdate("has_pending_mandatory_update", false, *m_dependencies.defaults),
      m_config(defaultConfiguration()) {
    // From here on each empty dependency gets its real implementation, so the methods below call
    // these functions without testing them first.
    if (!m_dependencies.now)
        m_dependencies.now = [] { return std::chrono::system_clock::now(); };
    if (!m_dependencies.http)
        m_dependencies.http = std::make_shared<HttpsClient>();
    if (!m_dependencies.connector)
        m_dependencies.connector = PrivilegedUpdaterConnector::create({});
    if (!m_dependencies.currentAppPath)
        m_dependencies.currentAppPath = [] { return Bundle::bundlePath().string(); };
    // The path is worked out now and not at relaunch: once the running file has been replaced,
    // Linux marks the link's target as deleted and the file name taken from it would be wrong.
    if (!m_dependencies.relaunchExecutable)
        m_dependencies.relaunchExecutable = [exe = startedExecutable()] { return exe; };
    if (!m_dependencies.makeUpdateWindow) {
        m_dependencies.makeUpdateWindow = []() -> std::unique_ptr<UpdateWindowPresenter> {
            return std::make_unique<UpdateWindowController>();
        };
    }
    if (!m_dependencies.appWindows)
        m_dependencies.appWindows = [] { return UpdateWindowController::appWindows(); };
    if (!m_dependencies.isApplicationActive)
        m_dependencies.isApplicationActive = [] {
            return UpdateWindowController::isApplicationActive();
        };
    if (!m_dependencies.secondsSinceLastInput)
        m_dependencies.secondsSinceLastInput = [] {
            return InputIdle::shared()->secondsSinceLastInput();
        };
    if (!m_dependencies.isModalLoopRunning)
        m_dependencies.isModalLoopRunning = [] {
            return UpdateWindowController::isModalLoopRunning();
        };
    if (!m_dependencies.spawnScript)
        m_dependencies.spawnScript = spawnShellScript;
    // exit, not quit: quit asks every window first, and a mandatory update's window refuses.
    if (!m_dependencies.terminate)
        m_dependencies.terminate = [] {
            // Posted to the main queue, so relaunchApp can finish its own turn before the event
            // loop is told to end.
            DispatchQueue::main().async([] { QCoreApplication::exit(0); });
        };
    if (!m_dependencies.log)
        m_dependencies.log = [](std::string_view line) { logPrint(line); };
    m_helperConnector = m_dependencies.connector;
    // The connector is shared and can outlive the manager, while its callbacks hold a plain
    // pointer to the manager; the token tells them whether that pointer may still be used.
    const LifetimeGuard::Token alive = m_lifetime.token();
    m_helperConnector->onStatusMessage = [this, alive](const UpdateIPC::StatusMessage& message) {
        if (alive.alive())
            receiveStatusMessage(message);
    };
    m_helperConnector->onConnectionLost = [this, alive] {
        if (alive.alive())
            helperConnectionLost();
    };
}

void AppKitUpdateManager::helperConnectionLost() {
    // Only a run the helper was still working on fails: after its last word (installed,
    // failed, cancelled) the end of the connection is the ordinary one.
    const bool running =
        m_updateStateModle && (m_updateStateModle->state.kind == UpdateStateKind::downloading ||
                               m_updateStateModle->state.kind == UpdateStateKind::installing);
    // The rank rises as soon as installed arrives, but the shown state follows 300 ms later. If
    // the connection ends in between, the model still says installing and only the rank shows that
    // the run is over.
    if (!running || m_currentStateRank >= rank(HelperState::installed))
        return;
    // Raised before the state is applied, so a downloading or installing message that arrives
    // afterwards ranks lower and cannot undo the failure.
    m_currentStateRank = rank(HelperState::failed);
    applyUpdateState(failedState(UpdateStateKind::updateFailed, FailureReason::unknown), 0);
}

// The close handler is cleared first, so that destroying the window does not lead back into a
// session reset. The connector may have other owners, which is why its connection is dropped here
// explicitly.
AppKitUpdateManager::~AppKitUpdateManager() {
    stopSilentIdleCheck();
    if (m_updateWindow)
        m_updateWindow->setCloseHandler({});
    if (m_checkUpdateTask)
        m_checkUpdateTask->cancel();
    m_helperConnector->dropConnection();
}

// Posts even when the caller is already on the main queue, so code there finishes its turn before
// the block runs. If the manager is destroyed in the meantime, the block is dropped without
// notice.
void AppKitUpdateManager::onMain(std::function<void()> block) const {
    const LifetimeGuard::Token alive = m_lifetime.token();
    DispatchQueue::main().async([alive, block = std::move(block)] {
        if (alive.alive())
            block();
    });
}

// As onMain, but with a delay. The token is checked when the delay is over, not when it begins.
void AppKitUpdateManager::onMainAfter(std::chrono::nanoseconds delay,
                                      std::function<void()> block) const {
    const LifetimeGuard::Token alive = m_lifetime.token();
    DispatchQueue::main().asyncAfter(delay, [alive, block = std::move(block)] {
        if (alive.alive())
            block();
    });
}

// An entry fetched in this session decides if it is newer than the running build. Otherwise the
// stored flag answers, which survives a restart and so covers the time before the first check.
bool AppKitUpdateManager::isMandatoryUpdatePending() const {
    if (m_xmlInfo && m_xmlInfo->isNeedUpdate(HostAppInfo::build()))
        return m_xmlInfo->updateMode() == UpdateMode::mandatory;
    return m_hasPendingMandatoryUpdate.value();
}

std::string AppKitUpdateManager::hostAppDisplayName() {
    return HostAppInfo::displayName();
}

std::string AppKitUpdateManager::hostAppShortVersion() {
    return HostAppInfo::shortVersion();
}

std::string AppKitUpdateManager::hostAppBuild() {
    return HostAppInfo::build();
}

std::optional<std::string> AppKitUpdateManager::hostAppBundleIdentifier() {
    return HostAppInfo::bundleIdentifier();
}

// Tries the icon named by the bundle, then the application's window icon. A name without an
// extension is tried as PNG before SVG: "App" gives App.png, then App.svg. A name with a slash is
// skipped, which keeps the lookup in the resources folder.
QIcon AppKitUpdateManager::hostAppIcon() {
    const std::string name = Bundle::infoString("CFBundleIconFile");
    const std::filesystem::path resources = Bundle::resourcesPath();
    if (!name.empty() && !resources.empty() && name.find('/') == std::string::npos) {
        std::vector<std::filesystem::path> files{resources / name};
        if (std::filesystem::path(name).extension().empty())
            files = {resources / (name + ".png"), resources / (name + ".svg")};
        for (const std::filesystem::path& file : files) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(file, error))
                continue;
            QIcon icon(QString::fromStdString(file.string()));
            // An icon made from a file name is not null even when the file cannot be read, so the
            // null test alone would accept a broken image.
            if (!icon.isNull() && !icon.availableSizes().isEmpty())
                return icon;
            // A vector icon lists no sizes; it is drawable when it renders.
            if (!icon.isNull() && !icon.pixmap(QSize(16, 16)).isNull())
                return icon;
        }
    }
    // The window icon belongs to QGuiApplication; a process with only a core application gets an
    // empty icon instead.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::windowIcon();
    return {};
}

// True when a new check may replace the session: nothing has started, or the last one failed or
// found nothing new. An update that is offered, required, running or installed counts as busy, as
// does a check in flight.
bool AppKitUpdateManager::isIdle() const {
    if (m_checkUpdateTask)
        return false;
    if (!m_updateStateModle)
        return true;
    const UpdateStateKind kind = m_updateStateModle->state.kind;
    return kind == UpdateStateKind::checkFailed || kind == UpdateStateKind::updateFailed ||
           kind == UpdateStateKind::upToDate;
}

// An automatic check with no entry yet stays hidden. A normal or mandatory entry brings up the
// window, while a silent one is shown only if the user asked for the check.
bool AppKitUpdateManager::shouldPresentUpdateUI() const {
    return m_isManualUpdate || (m_xmlInfo && m_xmlInfo->updateMode() != UpdateMode::silent);
}

// The installation runs on a background queue because it may block, and the completion returns on
// the main queue. The blocks hold the connector and not the manager, so the completion still comes
// if the manager is destroyed.
void AppKitUpdateManager::installHelperToolInBackground(
    std::function<void(std::optional<UpdaterError>)> completion) {
    auto connector = m_helperConnector;
    DispatchQueue::global(QoS::userInitiated).async([connector, completion] {
        std::optional<UpdaterError> error = connector->installHelperIfNeeded();
        DispatchQueue::main().async([completion, error] {
            if (completion)
                completion(error);
        });
    });
}

void AppKitUpdateManager::checkForUpdatesManually(const std::optional<std::string>& feedURL,
                                                  UpdateStateModelBuilder builder) {
    onMain([this, feedURL, builder = std::move(builder)] {
        // A silent update may be waiting for a quiet moment to relaunch; that wait ends here, so
        // the app does not restart under a user who has just asked for a check.
        stopSilentIdleCheck();
        // Set before the check begins, because applyUpdateState reads it to decide whether to show
        // a window. It also turns a hidden automatic session into a visible one.
        m_isManualUpdate = true;
        beginUpdateCheck(feedURL, builder);
    });
}

void AppKitUpdateManager::checkForUpdatesAutomatically(const std::optional<std::string>& feedURL,
                                                       UpdateStateModelBuilder builder) {
    onMain([this, feedURL, builder = std::move(builder)] {
        if (!isIdle())
            return;
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                     m_dependencies.now().time_since_epoch())
                                     .count();
        const std::int64_t elapsed = now - m_autoUpdateInterval.value();
        // The interval is in minutes and must be exceeded: with 60, an elapsed time of 3600
        // seconds still returns and 3601 goes on. With no check recorded the stored time is 0, so
        // the first one passes. A pending mandatory update skips the wait.
        if (!m_hasPendingMandatoryUpdate.value() && m_updateInterval.value() * 60 >= elapsed)
            return;
        // Stored before the result is known, so a failed check also waits out the interval before
        // the next automatic one.
        m_autoUpdateInterval.set(now);
        m_isManualUpdate = false;
        beginUpdateCheck(feedURL, builder);
    });
}

bool AppKitUpdateManager::wasStartedWithSilentRelaunch(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), silentRelaunchArgument) != arguments.end();
}

// Waits for the old process to end, then replaces the shell with the new one. $1 is the process id
// and $2 the executable; as arguments they need no escaping, even with spaces. kill -0 sends no
// signal and only asks whether the process exists. With 600 sleeps of 0.1 s the wait ends after
// about a minute.
std::string AppKitUpdateManager::relaunchScript(bool silent) {
    // The wait is bounded: a process that cannot exit must not leave a shell polling for ever,
    // and then nothing is started.
    std::string script = "n=0\n"
                         "while kill -0 \"$1\" 2>/dev/null; do\n"
                         "    n=$((n + 1))\n"
                         "    [ \"$n\" -gt 600 ] && exit 1\n"
                         "    sleep 0.1\n"
                         "done\n"
                         "exec \"$2\"";
    // The text so far ends in the exec command without a line break, so the argument lands on that
    // command. The line break has to come last.
    if (silent)
        script += std::string(" ") + silentRelaunchArgument;
    return script + "\n";
}

// Decides whether a silent relaunch would disturb the user. The app's own handler is asked first,
// then its windows, then whether it is active, and last the time since any input.
bool AppKitUpdateManager::isUserBusy() const {
    if (customIsAppBusyHandler && customIsAppBusyHandler())
        return true;
    // 0 stands for no update window, in which case no window is left out on account of its id.
    const std::uintptr_t own = m_updateWindow ? m_updateWindow->windowID() : 0;
    for (const AppWindow& window : m_dependencies.appWindows()) {
        if ((own && window.id == own) || window.transient)
            continue;
        // Hidden, minimised or one-pixel windows do not count, as there is nothing in them the
        // user could be working with.
        if (window.visible && !window.minimized && window.width > 1 && window.height > 1)
            return true;
    }
    if (m_dependencies.isApplicationActive())
        return true;
    const std::optional<double> idle = m_dependencies.secondsSinceLastInput();
    // With a threshold of 300, 299 idle seconds mean busy and 300 do not. If the idle time is
    // unknown, it does not hold the relaunch back.
    return idle && *idle < silentIdleThresholdSeconds;
}

// Dropping the pointer is the whole cancellation: a tick already posted holds only a weak
// reference, finds it expired and does nothing.
void AppKitUpdateManager::stopSilentIdleCheck() {
    m_silentIdleCheckTimer.reset();
}

// Relaunches at once if the user is not busy, otherwise keeps asking at silentIdleCheckInterval
// until that is so.
void AppKitUpdateManager::completeSilentInstall() {
    stopSilentIdleCheck();
    if (!isUserBusy()) {
        relaunchApp(true);
        return;
    }
    // The number is never read. The object serves only as a sign that the wait is still on, and a
    // new one makes ticks of an earlier wait expire.
    m_silentIdleCheckTimer = std::make_shared<int>(0);
    scheduleSilentIdleTick();
}

// Posts a single tick, which posts the next one if the wait has to go on. There is thus no
// repeating timer to stop.
void AppKitUpdateManager::scheduleSilentIdleTick() {
    const std::weak_ptr<int> timer = m_silentIdleCheckTimer;
    onMainAfter(m_dependencies.silentIdleCheckInterval, [this, timer] {
        if (timer.expired())
            return;
        // A dialog or popup running its own loop holds the tick, as a timer of the default
        // run-loop mode would be.
        if (m_dependencies.isModalLoopRunning()) {
            scheduleSilentIdleTick();
            return;
        }
        // The user has taken the session over, so the relaunch is left to the button in the
        // window.
        if (m_isManualUpdate) {
            stopSilentIdleCheck();
            return;
        }
        if (!isUserBusy()) {
            stopSilentIdleCheck();
            relaunchApp(true);
            return;
        }
        scheduleSilentIdleTick();
    });
}

// Starts a script that waits for this process to end, then ends the process. The script has to be
// running first, since nothing here can start it afterwards.
void AppKitUpdateManager::relaunchApp(bool silent) {
    stopSilentIdleCheck();
    const std::string executable = m_dependencies.relaunchExecutable();
    const std::string pid = std::to_string(::getpid());
    const std::optional<pid_t> child =
        m_dependencies.spawnScript(relaunchScript(silent), kRelaunchScriptName, {pid, executable});
    // Without a shell nothing would start the new version, so the app stays open instead of
    // closing for good.
    if (!child) {
        std::printf("启动重启脚本失败: %s\n", "the shell could not be started");
        std::fflush(stdout);
        return;
    }
    m_dependencies.terminate();
}

void AppKitUpdateManager::beginUpdateCheck(const std::optional<std::string>& feedURL,
                                           UpdateStateModelBuilder builder) {
    // Taken over even when a session is already running, so its state is shown again through the
    // new caller's builder.
    m_crateUpdateStateModle = std::move(builder);
    // The override from the dependencies beats the caller's address. With neither, the address of
    // the previous check stays in use.
    if (m_dependencies.feedURLOverride)
        m_currentUpdateURL = m_dependencies.feedURLOverride;
    else if (feedURL)
        m_currentUpdateURL = feedURL;
    if (isIdle()) {
        // The last session may have ended at the top rank, against which every downloading message
        // of this one would be dropped.
        m_currentStateRank = 1;
        m_currentProgress = 0;
        applyUpdateState(UpdateState{UpdateStateKind::checking, std::nullopt}, 0);
        if (m_currentUpdateURL)
            startCheckTask(*m_currentUpdateURL);
        return;
    }
    // A running session: show its state again (a manual check brings its window forward).
    m_frontState.reset();
    // If there is no model, the session can only be busy because a check is in flight, hence the
    // checking state.
    applyUpdateState(m_updateStateModle ? m_updateStateModle->state
                                        : UpdateState{UpdateStateKind::checking, std::nullopt},
                     m_currentProgress);
}

// Does nothing before a first check has left an address and a builder. Resetting the session
// clears the builder too, so a retry works only within a session.
void AppKitUpdateManager::retryUpdateCheck() {
    if (!m_currentUpdateURL || !m_crateUpdateStateModle)
        return;
    if (m_checkUpdateTask)
        m_checkUpdateTask->cancel();
    // Task and model are both cleared so that isIdle answers yes; otherwise beginUpdateCheck would
    // only show the failed state again.
    m_checkUpdateTask.reset();
    m_updateStateModle.reset();
    beginUpdateCheck(m_currentUpdateURL, m_crateUpdateStateModle);
}

// Fetches the feed on a background queue. The worker gets copies of all it needs and does not
// touch the manager; only the result handler does, after checking the token.
void AppKitUpdateManager::startCheckTask(const std::string& url) {
    if (m_checkUpdateTask)
        m_checkUpdateTask->cancel();
    // Numbers each check, so that a result can be matched to the check that asked for it. After a
    // second start, a result carrying 1 is out of date because the counter stands at 2.
    const std::uint64_t generation = ++m_checkGeneration;
    std::shared_ptr<const HttpsClient> http = m_dependencies.http;
    const auto deadline = m_dependencies.feedDeadline;
    const LifetimeGuard::Token alive = m_lifetime.token();
    m_checkUpdateTask = Task<UpdaterResult<std::string>>::start(
        [http, url, deadline](std::stop_token stop) {
            return UpdateFeedRequest::fetchVersionInfo(*http, url, stop, deadline);
        },
        [this, alive, generation](Outcome<UpdaterResult<std::string>> outcome) {
            if (!alive.alive())
                return;
            // A task that ended without a value is passed on as an ordinary error, because
            // handleFeedResult must still clear the running check.
            if (!outcome.hasValue()) {
                handleFeedResult(generation, UpdaterError{"AppKitUpdater", -1, "feed request"});
                return;
            }
            handleFeedResult(generation, outcome.get());
        },
        queueExecutor(DispatchQueue::global(QoS::defaultQoS)));
}

void AppKitUpdateManager::handleFeedResult(std::uint64_t generation,
                                           const UpdaterResult<std::string>& result) {
    // Only the running check's own result clears it: a cancelled earlier one leaves the check
    // that replaced it alone.
    const bool current =
        generation == m_checkGeneration && m_checkUpdateTask && !m_checkUpdateTask->isCancelled();
    // Cleared before the result is handled: isIdle takes a set task for a running check, so a
    // failed one would otherwise block the next automatic check.
    if (current)
        m_checkUpdateTask.reset();
    if (!result) {
        // A cancelled or replaced check fails silently, as the session has either ended or belongs
        // to a newer check.
        if (UpdateFeedRequest::isCancellationError(result.error()) || !current)
            return;
        applyUpdateState(failedState(UpdateStateKind::checkFailed, failureReason(result.error())),
                         0);
        return;
    }
    if (!current)
        return;
    // A feed that cannot be parsed leaves no entry, just like a refused address below.
    // handleVersionInfo reports both as an unavailable server.
    UpdaterResult<RemoteVersionInfo> parsed = VersionXMLParser::parse(*result);
    if (parsed)
        m_xmlInfo = std::move(parsed).value();
    else
        m_xmlInfo.reset();
    // The helper downloads over https only; an entry pointing elsewhere is no entry at all,
    // so it neither offers nor requires anything.
    if (m_xmlInfo && !isAcceptedDownloadURL(m_xmlInfo->downloadURL())) {
        m_dependencies.log("[Updater] feed entry refused: the download address is not https: " +
                           m_xmlInfo->downloadURL());
        m_xmlInfo.reset();
    }
    handleVersionInfo(m_xmlInfo);
}

void AppKitUpdateManager::handleVersionInfo(const std::optional<RemoteVersionInfo>& entry) {
    if (!entry) {
        applyUpdateState(
            failedState(UpdateStateKind::checkFailed, FailureReason::serverUnavailable), 0);
        return;
    }
    // The feed sets the pause before the next automatic check, even when it offers nothing new.
    m_updateInterval.set(entry->nextUpdate());
    if (entry->isNeedUpdate(HostAppInfo::build())) {
        switch (entry->updateMode()) {
        case UpdateMode::normal:
            m_hasPendingMandatoryUpdate.set(false);
            applyUpdateState(UpdateState{UpdateStateKind::available, std::nullopt}, 0);
            return;
        case UpdateMode::mandatory:
            // Stored beyond this run: at the next start isMandatoryUpdatePending can answer before
            // any feed is read, and the automatic check skips its interval.
            m_hasPendingMandatoryUpdate.set(true);
            applyUpdateState(UpdateState{UpdateStateKind::required, std::nullopt}, 0);
            return;
        case UpdateMode::silent:
            m_hasPendingMandatoryUpdate.set(false);
            // A silent entry skips the offer and starts at once, even after a manual check; the
            // difference is that the manual one shows its progress.
            startUpdate();
            return;
        }
    }
    m_hasPendingMandatoryUpdate.set(false);
    // Someone who asked gets an answer. After an automatic check there is nothing to tell, so the
    // session just ends.
    if (m_isManualUpdate)
        applyUpdateState(UpdateState{UpdateStateKind::upToDate, std::nullopt}, 0);
    else
        resetUpdateSession();
}

// Begins a run, from the window's button or straight from a silent entry. It installs the helper
// if needed and asks it to start; progress then arrives as status messages, not in the reply.
void AppKitUpdateManager::startUpdate() {
    m_currentProgress = 0;
    // A retry after a failure finds the top rank here, which would make receiveStatusMessage
    // ignore the new run's progress.
    m_currentStateRank = 1;
    // The helper refuses a package without a digest; a mandatory entry would otherwise leave
    // the user in a window with no way out.
    if (!m_xmlInfo || !m_xmlInfo->md5()) {
        applyUpdateState(
            failedState(UpdateStateKind::updateFailed, FailureReason::fileDamagedOrIncomplete), 0);
        return;
    }
    onMain([this] {
        applyUpdateState(UpdateState{UpdateStateKind::downloading, std::nullopt}, 0);
    });
    // Copied before the background block starts, because a session reset can clear m_xmlInfo while
    // the block runs.
    const std::string downloadURL = m_xmlInfo->downloadURL();
    const std::string md5 = *m_xmlInfo->md5();
    const std::string version = m_xmlInfo->version();
    const std::string appPath = m_dependencies.currentAppPath();
    const UpdaterConfiguration config = m_config;
    auto connector = m_helperConnector;
    const LifetimeGuard::Token alive = m_lifetime.token();
    auto log = m_dependencies.log;
    DispatchQueue::global(QoS::defaultQoS)
        .async([this, alive, connector, downloadURL, md5, version, appPath, config, log] {
            // Brings a failure back to the main queue, where it is shown only if the manager still
            // exists. The helper's reply callback below uses it as well.
            auto fail = [this, alive](FailureReason reason) {
                DispatchQueue::main().async([this, alive, reason] {
                    if (alive.alive())
                        showUpdateFailure(reason);
                });
            };
            // Done before the request is sent, as there has to be a helper to receive it. It may
            // block, which is one reason to be off the main queue.
            if (std::optional<UpdaterError> error = connector->installHelperIfNeeded()) {
                log("[Updater] update not started: the helper could not be installed: " +
                    error->localizedDescription + " (" + error->domain + " " +
                    std::to_string(error->code) + ")");
                fail(helperInstallationFailureReason(*error));
                return;
            }
            const UpdatePayload payload(static_cast<std::int32_t>(::getpid()), appPath, downloadURL,
                                        md5, std::nullopt, version, config.notificationPrefix,
                                        config.sessionID);
            UpdaterResult<std::string> json = payload.encode();
            if (!json) {
                fail(FailureReason::unknown);
                return;
            }
            // The encoded payload is the call's single argument. A reply of true means only that
            // the helper accepted the job; a refusal, a timeout or a lost connection ends the run
            // with an unknown failure.
            connector->call(UpdaterProtocols::selectors::startUpdate,
                            nlohmann::json::array({ipcEncodeData(*json)}),
                            connector->settings().replyTimeout,
                            [fail](CallResult result, const std::optional<nlohmann::json>& values) {
                                if (!repliedTrue(result, values))
                                    fail(FailureReason::unknown);
                            });
        });
}

void AppKitUpdateManager::showUpdateFailure(FailureReason reason) {
    onMain([this, reason] {
        applyUpdateState(failedState(UpdateStateKind::updateFailed, reason), 0);
    });
}

// Tells a helper that has finished its checks to replace the app. Success shows nothing by itself,
// since the installing and installed states come as status messages.
void AppKitUpdateManager::confirmInstallAndReplace() {
    const LifetimeGuard::Token alive = m_lifetime.token();
    m_helperConnector->call(
        UpdaterProtocols::selectors::confirmInstall, nlohmann::json::array(),
        m_helperConnector->settings().replyTimeout,
        [this, alive](CallResult result, const std::optional<nlohmann::json>& values) {
            if (repliedTrue(result, values))
                return;
            // With no answer in time or no helper to reach, nothing is known about the
            // installation. A refusal or a connection lost during the call is reported as a failed
            // installation.
            const FailureReason reason =
                result == CallResult::timedOut || result == CallResult::unreachable
                    ? FailureReason::unknown
                    : FailureReason::installationFailed;
            DispatchQueue::main().async([this, alive, reason] {
                if (alive.alive())
                    applyUpdateState(failedState(UpdateStateKind::updateFailed, reason), 0);
            });
        });
}

// Sent without a callback, so neither a refusal nor a lost reply has any effect on the session.
void AppKitUpdateManager::cancelCurrentUpdate() {
    m_helperConnector->call(UpdaterProtocols::selectors::cancelCurrentUpdate,
                            nlohmann::json::array(), m_helperConnector->settings().replyTimeout,
                            {});
}

// Ends the session and returns its fields to their starting values. The feed address is kept for a
// later check that names none. The cancel request goes to the helper even if no update was
// running.
void AppKitUpdateManager::resetUpdateSession() {
    stopSilentIdleCheck();
    if (m_updateWindow)
        m_updateWindow->releaseOtherWindows();
    m_isManualUpdate = false;
    onMain([this] { cancelCurrentUpdate(); });
    if (m_checkUpdateTask)
        m_checkUpdateTask->cancel();
    m_checkUpdateTask.reset();
    if (m_updateWindow) {
        // Cleared before the window is given up, so that destroying it cannot call back and reset
        // a second time.
        m_updateWindow->setCloseHandler({});
        // The reset may run inside the window's own close: it goes on a later turn.
        std::shared_ptr<UpdateWindowPresenter> window(std::move(m_updateWindow));
        DispatchQueue::main().async([window] {});
    }
    m_frontState.reset();
    m_updateStateModle.reset();
    m_xmlInfo.reset();
    // Without a builder applyUpdateState makes no model, so a status message that comes after the
    // reset cannot open a window.
    m_crateUpdateStateModle = nullptr;
    m_currentStateRank = 1;
    m_currentProgress = 0;
}

// A visible window is only asked to close; its close handler then resets the session through
// windowWillClose. With no visible window nothing would call that handler, so the reset is done
// directly.
void AppKitUpdateManager::closeSession() {
    if (m_updateWindow && m_updateWindow->isVisible()) {
        m_updateWindow->close();
        return;
    }
    if (m_updateWindow)
        m_updateWindow->setCloseHandler({});
    resetUpdateSession();
}

// Closes the session, but only in states that leave the user a choice. A required update is not
// among them, so this button gives no way round it.
void AppKitUpdateManager::leftButtonTapped() {
    if (!m_updateStateModle)
        return;
    switch (m_updateStateModle->state.kind) {
    case UpdateStateKind::checkFailed:
    case UpdateStateKind::updateFailed:
    case UpdateStateKind::available:
        closeSession();
        return;
    default:
        return;
    }
}

// The meaning of the button follows the state: try again, start the update, close the session or
// relaunch. A failed check repeats the check, whereas a failed update starts the download again
// from the entry already fetched.
void AppKitUpdateManager::rightButtonTapped() {
    if (!m_updateStateModle)
        return;
    switch (m_updateStateModle->state.kind) {
    case UpdateStateKind::checkFailed:
        retryUpdateCheck();
        return;
    case UpdateStateKind::updateFailed:
    case UpdateStateKind::available:
    case UpdateStateKind::required:
        startUpdate();
        return;
    case UpdateStateKind::checking:
    case UpdateStateKind::upToDate:
    case UpdateStateKind::downloading:
    case UpdateStateKind::installing:
        closeSession();
        return;
    case UpdateStateKind::instaled:
        relaunchApp(false);
        return;
    }
}

// Reached through the window's close handler, whether the user closed the window or closeSession
// did.
void AppKitUpdateManager::windowWillClose() {
    std::printf("Update窗口已正式关闭！\n");
    std::fflush(stdout);
    resetUpdateSession();
}

// Builds a new model for the state, completes it with names and versions and, if the session is
// visible, hands it to the window. Call it after m_isManualUpdate and m_xmlInfo are set, because
// both decide whether anything is shown.
void AppKitUpdateManager::applyUpdateState(const UpdateState& state, double progress) {
    const bool shown = shouldPresentUpdateUI();
    // In a hidden session nobody would see these final states, so the session is cleared instead
    // of being kept.
    if (!shown &&
        (state.kind == UpdateStateKind::upToDate || state.kind == UpdateStateKind::checkFailed ||
         state.kind == UpdateStateKind::updateFailed)) {
        resetUpdateSession();
        return;
    }
    m_updateStateModle = m_crateUpdateStateModle ? m_crateUpdateStateModle(state)
                                                 : std::optional<UpdateStateModel>();
    if (m_updateStateModle) {
        UpdateStateModel& model = *m_updateStateModle;
        model.progress = progress;
        model.appName = HostAppInfo::displayName();
        model.oldVersion = HostAppInfo::shortVersion();
        // When nothing newer is known, both versions in the model are the installed one.
        model.newVersion = state.kind == UpdateStateKind::upToDate || !m_xmlInfo
                               ? HostAppInfo::shortVersion()
                               : m_xmlInfo->version();
    }
    // The model stays stored although no window is shown: isIdle and helperConnectionLost read the
    // state from it in hidden sessions too.
    if (!shown || !m_updateStateModle)
        return;
    // One window serves the whole session and is only configured anew for later states, so the
    // close handler is set once.
    if (!m_updateWindow) {
        m_updateWindow = m_dependencies.makeUpdateWindow();
        if (m_updateWindow) {
            const LifetimeGuard::Token alive = m_lifetime.token();
            m_updateWindow->setCloseHandler([this, alive] {
                if (alive.alive())
                    windowWillClose();
            });
        }
    }
    const bool mandatory = m_xmlInfo && m_xmlInfo->updateMode() == UpdateMode::mandatory;
    // True only while a mandatory update downloads or installs. The window itself is told about a
    // mandatory entry in every state, including the offer and a failure.
    m_updateStateModle->isForceUpdate =
        (state.kind == UpdateStateKind::downloading || state.kind == UpdateStateKind::installing) &&
        mandatory;
    if (!m_updateWindow)
        return;
    const LifetimeGuard::Token alive = m_lifetime.token();
    m_updateWindow->configure(
        *m_updateStateModle,
        [this, alive] {
            if (alive.alive())
                leftButtonTapped();
        },
        [this, alive] {
            if (alive.alive())
                rightButtonTapped();
        });
    m_updateWindow->setMandatory(mandatory);
    // Raised when the state changes, not for every progress report: the focus stays where
    // the user types while a download runs.
    if (m_frontState != state) {
        m_frontState = state;
        m_updateWindow->bringToFront();
    }
}

void AppKitUpdateManager::receiveStatusMessage(const UpdateIPC::StatusMessage& message) {
    const int messageRank = rank(message.state);
    // Equal ranks pass, because a download sends many messages of rank 1. After verifying (2), a
    // late downloading message is dropped and the display does not jump back.
    if (messageRank < m_currentStateRank)
        return;
    m_currentStateRank = messageRank;
    switch (message.state) {
    case HelperState::downloading:
        m_currentProgress = message.progress;
        applyUpdateState(UpdateState{UpdateStateKind::downloading, std::nullopt}, message.progress);
        return;
    case HelperState::cancelled:
        closeSession();
        return;
    case HelperState::readyToInstall:
        // Changes nothing on screen: the helper waits for a go-ahead, and it is given without
        // asking the user again.
        onMain([this] { confirmInstallAndReplace(); });
        return;
    case HelperState::verifying:
    case HelperState::installing:
    case HelperState::installed:
    case HelperState::failed:
        // The rank is already raised while the display waits, so a lower-ranked message arriving
        // within the delay is still dropped.
        onMainAfter(kStatusDelay, [this, message] { handleStatusMessage(message); });
        return;
    }
}

void AppKitUpdateManager::handleStatusMessage(const UpdateIPC::StatusMessage& message) {
    switch (message.state) {
    case HelperState::installed:
        m_hasPendingMandatoryUpdate.set(false);
        applyUpdateState(UpdateState{UpdateStateKind::instaled, std::nullopt}, 0);
        // applyUpdateState keeps the session in the installed state, so the entry can still be
        // read here. After a manual check the relaunch waits for the button, even for a silent
        // entry.
        if (!m_isManualUpdate && m_xmlInfo && m_xmlInfo->updateMode() == UpdateMode::silent)
            completeSilentInstall();
        return;
    case HelperState::failed:
        applyUpdateState(failedState(UpdateStateKind::updateFailed,
                                     message.failureReason.value_or(FailureReason::unknown)),
                         0);
        return;
    case HelperState::verifying:
    case HelperState::installing:
        applyUpdateState(UpdateState{UpdateStateKind::installing, std::nullopt}, 0);
        return;
    // Downloading, ready and cancelled were dealt with on arrival and are not sent here.
    default:
        return;
    }
}

// Turns an error into the reason shown to the user. The domain is tested along with the code,
// since the same number can mean different things: 28 means a full disk only under the POSIX
// domain.
UpdateIPC::FailureReason AppKitUpdateManager::failureReason(const UpdaterError& error) {
    const std::string& domain = error.domain;
    const int code = error.code;
    if (domain == "com.apple.ServiceManagement.framework" ||
        domain == PrivilegedUpdaterConnector::blessDomain)
        return FailureReason::permissionDenied;
    if (domain == PrivilegedUpdaterConnector::osStatusDomain &&
        (code == -60005 || code == -60006 || code == -60007))
        return FailureReason::permissionDenied;
    if (domain == "NSPOSIXErrorDomain" && code == 28)
        return FailureReason::insufficientDiskSpace;
    if (domain == "NSCocoaErrorDomain" && code == 640)
        return FailureReason::insufficientDiskSpace;
    if (domain == UpdateFeedRequest::urlErrorDomain)
        return UpdateIPC::failureReasonOfUrlError(code);
    // Covers client and server errors alike: 404 and 503 both count as an unavailable server,
    // while a status of 302 falls through to unknown.
    if (domain == UpdateFeedRequest::statusErrorDomain && code >= 400 && code <= 599)
        return FailureReason::serverUnavailable;
    return FailureReason::unknown;
}

// Keeps only a denied or cancelled authorisation and a full disk as reasons of their own. Others
// become helperNotInstalled, even an error in blessDomain, which failureReason would call a denied
// permission.
UpdateIPC::FailureReason
AppKitUpdateManager::helperInstallationFailureReason(const UpdaterError& error) {
    if (error.domain == PrivilegedUpdaterConnector::osStatusDomain &&
        (error.code == PrivilegedUpdaterConnector::authorizationDenied ||
         error.code == PrivilegedUpdaterConnector::authorizationCanceled))
        return FailureReason::permissionDenied;
    const FailureReason reason = failureReason(error);
    if (reason == FailureReason::insufficientDiskSpace)
        return reason;
    return FailureReason::helperNotInstalled;
}

// Strict parsing rejects a malformed address instead of repairing it. The scheme may be in
// capitals, but plain http or an address without a host is refused.
bool AppKitUpdateManager::isAcceptedDownloadURL(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                      QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
           !parsed.host().isEmpty();
}

std::string PrivilegedFileError::errorDescription() const {
    switch (kind) {
    case Kind::xpcConnectionFailed:
        return "XPC 通信异常: " + payload;
    case Kind::operationFailed:
        return payload;
    case Kind::helperNotAvailable:
        break;
    }
    // Reached for an unavailable helper, which carries no payload of its own to show.
    return "无法获取提权辅助服务代理";
}

// Common path of the file operations below: makes sure the helper is installed, sends the call and
// turns each way it can end into one completion. The completion gets no value on success and an
// error otherwise, and it is not moved to the main queue.
void AppKitUpdateManager::executePrivilegedTask(
    std::shared_ptr<PrivilegedUpdaterConnector> connector, std::string_view selector,
    nlohmann::json arguments, PrivilegedCallCompletion completion) {
    using Kind = PrivilegedFileError::Kind;
    using Result = PrivilegedUpdaterConnector::CallResult;
    // Shared because both the background block and the reply callback hold it, and wrapped so that
    // the completion is resumed once whichever path ends the call.
    auto once = std::make_shared<OnceContinuation<std::optional<PrivilegedCallError>>>(
        std::move(completion));
    if (!connector) {
        // Here the completion runs inside the caller's own call, before executePrivilegedTask
        // returns.
        once->resume(PrivilegedFileError{Kind::helperNotAvailable, {}});
        return;
    }
    DispatchQueue::global(QoS::userInitiated)
        .async([connector = std::move(connector), name = std::string(selector),
                arguments = std::move(arguments), once]() mutable {
            if (std::optional<UpdaterError> error = connector->installHelperIfNeeded()) {
                once->resume(std::move(*error));
                return;
            }
            connector->call(
                name, std::move(arguments), std::nullopt,
                [once](Result result, const std::optional<nlohmann::json>& values) {
                    switch (result) {
                    case Result::replied: {
                        // A reply is an array with the result first and, after a failure, an
                        // optional message: [true] succeeds, [false, "text"] fails with that text.
                        // Without a text the general message is used.
                        if (values && !values->empty() && (*values)[0] == true) {
                            once->resume(std::nullopt);
                            return;
                        }
                        std::string message = "未知错误";
                        if (values && values->size() > 1 && (*values)[1].is_string())
                            message = (*values)[1].get<std::string>();
                        once->resume(PrivilegedFileError{Kind::operationFailed, message});
                        return;
                    }
                    case Result::unreachable:
                        once->resume(PrivilegedFileError{Kind::helperNotAvailable, {}});
                        return;
                    // The helper may have done the work before the reply was lost, so this error
                    // does not prove that nothing has changed on disk.
                    case Result::timedOut:
                    case Result::connectionLost:
                        break;
                    }
                    once->resume(PrivilegedFileError{
                        Kind::xpcConnectionFailed,
                        "The connection to the helper was invalidated before it replied."});
                });
        });
}

// The list travels as one argument: two paths give [["a", "b"]] and not two separate arguments.
void AppKitUpdateManager::removeItems(const std::vector<std::string>& paths,
                                      PrivilegedCallCompletion completion) {
    executePrivilegedTask(m_helperConnector, UpdaterProtocols::selectors::removeItemsAtPaths,
                          nlohmann::json::array({paths}), std::move(completion));
}

// The order of path, user and group is part of the call's form, as the arguments are sent without
// names.
void AppKitUpdateManager::createDirectory(const std::string& path, std::int32_t ownerUID,
                                          std::int32_t ownerGID,
                                          PrivilegedCallCompletion completion) {
    executePrivilegedTask(m_helperConnector, UpdaterProtocols::selectors::createDirectory,
                          nlohmann::json::array({path, ownerUID, ownerGID}), std::move(completion));
}

// Nothing is checked here; the overwrite flag is handed on for the helper to act on.
void AppKitUpdateManager::moveItem(const std::string& fromPath, const std::string& toPath,
                                   bool overwrite, PrivilegedCallCompletion completion) {
    executePrivilegedTask(m_helperConnector, UpdaterProtocols::selectors::moveItem,
                          nlohmann::json::array({fromPath, toPath, overwrite}),
                          std::move(completion));
}

void AppKitUpdateManager::copyItem(const std::string& fromPath, const std::string& toPath,
                                   bool overwrite, PrivilegedCallCompletion completion) {
    executePrivilegedTask(m_helperConnector, UpdaterProtocols::selectors::copyItem,
                          nlohmann::json::array({fromPath, toPath, overwrite}),
                          std::move(completion));
}

// Sends two arguments, the nested list of paths and the flag that says whether the helper is to be
// removed as well.
void AppKitUpdateManager::uninstallMainApp(const std::vector<std::string>& paths,
                                           bool shouldRemoveHelper,
                                           PrivilegedCallCompletion completion) {
    executePrivilegedTask(m_helperConnector, UpdaterProtocols::selectors::uninstallMainApp,
                          nlohmann::json::array({paths, shouldRemoveHelper}),
                          std::move(completion));
}

// Takes the same path as the other operations, so installHelperIfNeeded runs before the removal is
// requested.
void AppKitUpdateManager::uninstallHelperTool(PrivilegedCallCompletion completion) {
    executePrivilegedTask(m_helperConnector, UpdaterProtocols::selectors::uninstallHelperTool,
                          nlohmann::json::array(), std::move(completion));
}

} // namespace zs
