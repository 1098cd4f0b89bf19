/*
 * Runs the application's shell from launch to close: it applies the language, configures
 * statistics, shows the dashboard, registers hot keys and passes capture requests on. Work outside
 * the shell goes through the functions in m_services, which standardServices() binds to the shared
 * objects. An operation enters at performOperation(), which may refuse it for a pending mandatory
 * update, and continues in handleOperation() one main-queue turn later. Update checks start from a
 * dashboard showing, the menu or a refused operation, and share one feed URL service and one model
 * builder. Callbacks that can outlive the delegate hold a QPointer and do nothing once it is gone.
 */
#include "AppDelegate.h"

#include "AppDelegateMenu.h"
#include "AppKitUpdateManager.h"
#include "AtomicFile.h"
#include "Bundle.h"
#include "CancelEditManger.h"
#include "CrashReporter.h"
#include "Dispatch.h"
#include "FileOutput.h"
#include "LanguageManager.h"
#include "LaunchAtLoginManager.h"
#include "LocalizedBundle.h"
#include "LoggerManger.h"
#include "MainWindowViewController.h"
#include "PreferenceKeys.h"
#include "Preferences.h"
#include "RequiredService.h"
#include "ScreenshotHotKey.h"
#include "ScreenshotStatistics.h"
#include "StatisticsSystemFacts.h"
#include "StatusBarController.h"
#include "TestSettings.h"
#include "ZentoStatistics.h"

#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zs {

namespace {

// Both switches are compared with whole arguments, so the path must be an argument of its own:
// "--pkg-path=/tmp/a" would not match.
constexpr std::string_view kPkgPathArgument = "--pkg-path";
constexpr std::string_view kSilentRelaunchArgument = "--silent-relaunch";
constexpr std::string_view kDefaultInstallSource = "other";

// The update server; empty in builds that check for no updates.
#ifndef ZS_UPDATE_FEED_HOST
#define ZS_UPDATE_FEED_HOST ""
#endif

// Set by the first delegate constructed and cleared only by that delegate's destructor. A second
// delegate living at the same time neither replaces it nor takes over when the first goes. It is a
// plain pointer without a lock, so it relies on the main-thread rule.
AppDelegate* g_current = nullptr;

// A string as the logged lists and maps show it: in double quotes, quotes and backslashes
// escaped.
std::string quoted(const std::string& text) {
    // A value of a"b comes out as "a\"b", so a quote inside the text cannot be taken for the end
    // of the string.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

bool AppDelegate::standardMandatoryUpdatePending() {
    // A build that checks no update server cannot be held by a flag stored earlier: nothing
    // could ever clear it.
    return AppKitUpdateManager::shared().isMandatoryUpdatePending() &&
           (TestSettings::load().feedURL || updateFeedURL(ZS_UPDATE_FEED_HOST));
}

// Most of these lambdas look up their shared object when they are called, not when the struct is
// filled, so making the services starts none of those objects. languageManager stays null here,
// which makes launch() use the shared manager.
AppDelegate::Services AppDelegate::standardServices() {
    Services services;
    services.isMandatoryUpdatePending = [] { return standardMandatoryUpdatePending(); };
    services.configureStatistics = [](const ZentoStatisticsConfig& config) {
        ZentoStatistics::shared().configure(config);
    };
    services.reportUsageEvent = [](const std::string& key) {
        ZentoStatistics::shared().reportUsageEvent(key);
    };
    services.reportInstall = [] { ZentoStatistics::shared().reportInstall(); };
    services.reportActiveDay = [] { ZentoStatistics::shared().reportActiveDay(); };
    services.reportActiveMonth = [] { ZentoStatistics::shared().reportActiveMonth(); };
    // Calling this again replaces the earlier threshold and busy handler, so configureUpdater()
    // can run at each dashboard showing without piling up handlers.
    services.configureUpdater = [](double threshold, std::function<bool()> isAppBusy) {
        auto& manager = AppKitUpdateManager::shared();
        // Test builds may shorten the wait for an idle user.
        manager.silentIdleThresholdSeconds =
            TestSettings::load().idleThresholdSeconds.value_or(threshold);
        manager.customIsAppBusyHandler = std::move(isAppBusy);
    };
    services.installHelperToolInBackground =
        [](std::function<void(std::optional<UpdaterError>)> completion) {
            AppKitUpdateManager::shared().installHelperToolInBackground(std::move(completion));
        };
    services.checkForUpdatesAutomatically = [](const std::optional<std::string>& url,
                                               UpdateStateModelBuilder builder) {
        AppKitUpdateManager::shared().checkForUpdatesAutomatically(url, std::move(builder));
    };
    services.checkForUpdatesManually = [](const std::optional<std::string>& url,
                                          UpdateStateModelBuilder builder) {
        AppKitUpdateManager::shared().checkForUpdatesManually(url, std::move(builder));
    };
    // Returning an empty optional is how a build without an update server switches its checks off:
    // the callers in this class test the result before they start one.
    services.updateFeedURL = [] {
        // Test builds point the checks at a loopback feed.
        if (auto test = TestSettings::load().feedURL)
            return test;
        return updateFeedURL(ZS_UPDATE_FEED_HOST);
    };
    services.registerHotKeys = [] { ScreenshotHotKey::shared().registerHotKeys(); };
    services.isLoginItemEnabled = [] { return LaunchAtLoginManager::isEnabled(); };
    services.enableLoginItem = [] { return LaunchAtLoginManager::enable(); };
    services.readPackage = [](const std::filesystem::path& package) {
        return PKGDownloadInfoReader{}.read(package);
    };
    services.configureCrashReporting = [] {
        const auto folder = LoggerManger::shared().config().directory;
        if (!CrashReporter::install(folder, appVersionText()))
            logPrint("[Crash] reporting could not be set up");
    };
    services.log = [](std::string_view message) { logPrint(message); };
    return services;
}

// The status bar takes its log function from the member m_services, because the parameter has
// already been moved from. That works only while m_services is declared before m_statusBar in the
// class, as members are initialised in declaration order. The defaults are kept by reference and
// must outlive the delegate.
AppDelegate::AppDelegate(std::vector<std::string> arguments, Services services,
                         UserDefaults& defaults)
    : m_arguments(std::move(arguments)), m_services(std::move(services)), m_defaults(defaults),
      m_pkgInsur(std::string(PreferenceKeys::pkgInsur), std::string(kDefaultInstallSource),
                 &defaults),
      m_statusBar(
          std::make_unique<StatusBarController>(StatusBarController::Services{m_services.log})) {
    // A function added to Services needs its own line here, or a missing one shows up only when it
    // is first called. languageManager is left out because null is a valid value for it.
    ZS_REQUIRE_SERVICE(m_services.isMandatoryUpdatePending);
    ZS_REQUIRE_SERVICE(m_services.configureStatistics);
    ZS_REQUIRE_SERVICE(m_services.reportUsageEvent);
    ZS_REQUIRE_SERVICE(m_services.reportInstall);
    ZS_REQUIRE_SERVICE(m_services.reportActiveDay);
    ZS_REQUIRE_SERVICE(m_services.reportActiveMonth);
    ZS_REQUIRE_SERVICE(m_services.configureUpdater);
    ZS_REQUIRE_SERVICE(m_services.installHelperToolInBackground);
    ZS_REQUIRE_SERVICE(m_services.checkForUpdatesAutomatically);
    ZS_REQUIRE_SERVICE(m_services.checkForUpdatesManually);
    ZS_REQUIRE_SERVICE(m_services.updateFeedURL);
    ZS_REQUIRE_SERVICE(m_services.registerHotKeys);
    ZS_REQUIRE_SERVICE(m_services.isLoginItemEnabled);
    ZS_REQUIRE_SERVICE(m_services.enableLoginItem);
    ZS_REQUIRE_SERVICE(m_services.readPackage);
    ZS_REQUIRE_SERVICE(m_services.configureCrashReporting);
    ZS_REQUIRE_SERVICE(m_services.log);
    if (!g_current)
        g_current = this;
}

AppDelegate::~AppDelegate() {
    if (g_current == this)
        g_current = nullptr;
}

AppDelegate* AppDelegate::current() {
    return g_current;
}

void AppDelegate::log(std::string_view message) const {
    m_services.log(message);
}

void AppDelegate::launch() {
    if (m_launched)
        return;
    // Set before the work starts, so a call that arrives while the sequence is still running
    // returns at once too.
    m_launched = true;

    // Has to come before setUpStatistics() below, which hands the stored install source to the
    // statistics client; read later, a source from the package would miss this run's
    // configuration.
    readInstallerPackageInfo();

    auto& language =
        m_services.languageManager ? *m_services.languageManager : LanguageManager::shared();
    language.applyLanguage(language.currentLanguage());
    language.startObservingLocaleChanges();

    if (m_appMenu)
        m_appMenu->applyLocalizedTitles();
    // The subscription can call back at any later language change, when the menu may have been
    // taken away or the delegate destroyed, so both are tested at that time and not captured as
    // plain pointers.
    QPointer<AppDelegate> weakSelf(this);
    m_anycancable.push_back(language.languageChangedSubject.subscribe([weakSelf](const auto&) {
        if (weakSelf && weakSelf->m_appMenu)
            weakSelf->m_appMenu->applyLocalizedTitles();
    }));

    warmUpCapture();
    // Statistics must be configured before showDashboard(), which sends the install and activity
    // reports straight away.
    setUpStatistics(pkgInsur(), m_anycancable);

    const bool silentRelaunch = std::find(m_arguments.begin(), m_arguments.end(),
                                          kSilentRelaunchArgument) != m_arguments.end();
    // A silent relaunch opens no window, and so makes no install or activity report and no
    // ordinary update check here. Only a pending mandatory update is still asked about, since
    // without a dashboard nothing else in this sequence would do it.
    if (!silentRelaunch)
        showDashboard();
    else
        recheckPendingMandatoryUpdate();

    m_services.registerHotKeys();

    // The default of true means that a first start with no stored choice enables the login item. A
    // stored false leaves the item alone: this code never disables it.
    UserDefaultWrapper<bool> openAtLogin(std::string(PreferenceKeys::openLoginState), true,
                                         &m_defaults);
    if (m_defaults.setAsideAtLoad()) {
        // Settings that started empty because their file was corrupt are not a first start:
        // the login item as it stands is the user's last choice, and the switch follows it.
        openAtLogin.setValue(m_services.isLoginItemEnabled());
    } else if (openAtLogin.value() && !m_defaults.writesBlocked() &&
               !m_services.isLoginItemEnabled()) {
        // With the settings file unread the switch shows its default, not the user's choice.
        m_services.enableLoginItem();
    }

    logStartup();

    // What saves cut short by a kill or a crash left in the save folder; off the main thread,
    // as the folder may be on a slow disk.
    DispatchQueue::global(QoS::background)
        .async([folder = Preferences::screenshotSaveDirectory(m_defaults)] {
            FileOutput::removeStaleTemporaries(folder);
        });

    m_defaults.registerDefaults({{std::string(PreferenceKeys::crashOnExceptions), true}});
    m_services.configureCrashReporting();
}

// Leaves the stored install source untouched when the switch is missing, when it is the last
// argument or when the package cannot be read. A package that reads well always overwrites it,
// with "other" if it carries no "insur" value. For the values ["a", "b"] the first one, "a", is
// stored.
void AppDelegate::readInstallerPackageInfo() {
    const auto found = std::find(m_arguments.begin(), m_arguments.end(), kPkgPathArgument);
    if (found == m_arguments.end() || std::next(found) == m_arguments.end())
        return;
    const std::filesystem::path package = *std::next(found);
    log("PKG Path: " + package.string());
    const auto result = m_services.readPackage(package);
    const auto* info = std::get_if<PKGDownloadInfo>(&result);
    if (!info) {
        log("PKG Read Error！！！");
        return;
    }
    std::string source(kDefaultInstallSource);
    if (auto it = info->queryParameters.find("insur");
        it != info->queryParameters.end() && !it->second.empty())
        source = it->second.front();
    setPkgInsur(source);
    log("PKGUR:" + describe(info->whereFroms) + " URLPare:" + describe(info->queryParameters));
}

// Also the path of a reopen request and of the openScreenshot operation, so the update check and
// the reports below run at each call, even when the window is already open. The controller is
// reused until dashboardDidClose() drops it.
void AppDelegate::showDashboard() {
    if (!m_dashboardWindow) {
        m_dashboardWindow = MainWindowViewController::instantiate(
            m_appMenu ? m_appMenu->menu() : nullptr, nullptr, m_services.languageManager);
        QPointer<AppDelegate> weakSelf(this);
        m_dashboardWindow->onWindowClose = [weakSelf] {
            if (weakSelf)
                weakSelf->dashboardDidClose();
        };
    }
    // A desktop without a dock has no activation policy to switch: showing the window and
    // bringing it forward is the whole of becoming a regular application.
    m_dashboardWindow->centerWindow();
    m_dashboardWindow->showWindow();

    autoCheckForUpdates();
    m_services.reportInstall();
    m_services.reportActiveDay();
    m_services.reportActiveMonth();
}

void AppDelegate::dashboardDidClose() {
    std::puts("Main Window 关闭回调！！！");
    std::fflush(stdout);
    // Dropping the controller does more than free it: hasVisibleAppWindow() counts a non-null
    // pointer as an open window, so keeping it would make the application look busy for good. The
    // next showDashboard() builds a new one.
    m_dashboardWindow.reset();
}

// For the settings, about and dashboard windows existence is what counts, not visibility, so a
// minimised dashboard still makes the application busy and holds back a silent installation.
bool AppDelegate::hasVisibleAppWindow() const {
    if (m_appMenu && (m_appMenu->hasSettingsWindow() || m_appMenu->hasAboutWindow()))
        return true;
    if (m_dashboardWindow)
        return true;
    return CancelEditManger::shared().isActiveCapturer || m_statusBar->isDiplay();
}

void AppDelegate::logStartup() {
    log("App Startup!!!");
    log("SystemVersion: " + systemVersionText() + "\nAPPVersion: " + appVersionText());
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    showDashboard();
    return true;
}

void AppDelegate::performOperation(OperationType operation, Source source) {
    // Quitting is never refused; everything else waits for the update, and the update window
    // says why.
    if (operation != OperationType::quit && m_services.isMandatoryUpdatePending()) {
        showPendingMandatoryUpdate(operation);
        return;
    }
    // Closing the dashboard can lead to dashboardDidClose(), which resets m_dashboardWindow, so
    // the pointer must be tested again before any use after this point.
    m_statusBar->closeMiniWindow();
    if (m_dashboardWindow && m_dashboardWindow->window()->isVisible())
        m_dashboardWindow->window()->close();

    QPointer<AppDelegate> weakSelf(this);
    // The task runs after this call has returned to the event loop. The operation and source are
    // copied because the caller's arguments are gone by then, and the delegate is passed as a
    // QPointer because it may be gone as well.
    DispatchQueue::main().asyncAfter(std::chrono::milliseconds(1), [operation, weakSelf, source] {
        handleOperation(operation, weakSelf, source);
    });
}

void AppDelegate::handleOperation(OperationType operation, QPointer<AppDelegate> delegate,
                                  Source source) {
    if (!delegate)
        return;
    // These two are answered before the pending test below, so that test guards the captures only;
    // performOperation() has already made its own test for them.
    switch (operation) {
    case OperationType::openScreenshot:
        delegate->showDashboard();
        return;
    case OperationType::settings:
        if (delegate->m_appMenu)
            delegate->m_appMenu->showSettingsWindow();
        return;
    default:
        break;
    }
    // Asked a second time because the flag can be set during the delay after performOperation()
    // tested it. Without this a capture could start over an update that has just become mandatory.
    if (delegate->m_services.isMandatoryUpdatePending()) {
        if (operation != OperationType::quit)
            delegate->showPendingMandatoryUpdate(operation);
        return;
    }
    switch (operation) {
    case OperationType::captureArea:
        delegate->captureArea(source);
        break;
    case OperationType::captureWindow:
        delegate->captureWindow(source);
        break;
    case OperationType::captureScreen:
        delegate->captureScreen(source);
        break;
    case OperationType::scrollingCapture:
        delegate->captureScrolling(source);
        break;
    case OperationType::quit:
    case OperationType::openScreenshot:
    case OperationType::settings:
        break;
    }
}

// Without a feed URL the request is still logged and the mini menu closed, but no update window
// can be asked for.
void AppDelegate::showPendingMandatoryUpdate(OperationType operation) {
    log("[Update] " + std::string(Operation::rawValue(operation)) +
        " refused: a mandatory update is pending");
    // The menu's row was taken: the menu gives way to the update window.
    m_statusBar->closeMiniWindow();
    const std::optional<std::string> feedURL = m_services.updateFeedURL();
    if (!feedURL)
        return;
    // A manual check shows the window: a session already running comes forward with its
    // state, otherwise the feed is asked again and the window shows its answer.
    m_services.checkForUpdatesManually(feedURL, updateStateModelBuilder());
}

// Does nothing unless there is both a feed and a pending update, so callers need no test of their
// own. It configures the updater itself because after a silent relaunch autoCheckForUpdates() has
// not run yet.
void AppDelegate::recheckPendingMandatoryUpdate() {
    const std::optional<std::string> feedURL = m_services.updateFeedURL();
    if (!feedURL || !m_services.isMandatoryUpdatePending())
        return;
    log("[Update] a mandatory update is pending: asking the feed again");
    configureUpdater();
    m_services.checkForUpdatesAutomatically(feedURL, updateStateModelBuilder());
}

void AppDelegate::configureUpdater() {
    m_services.configureUpdater(kSilentIdleThresholdSeconds, isAppBusyHandler());
}

// Once the delegate is destroyed the answer is false, meaning not busy, so a handler left in the
// update manager cannot block a silent installation.
std::function<bool()> AppDelegate::isAppBusyHandler() {
    QPointer<AppDelegate> weakSelf(this);
    return [weakSelf] { return weakSelf && weakSelf->hasVisibleAppWindow(); };
}

UpdateStateModelBuilder AppDelegate::updateStateModelBuilder() {
    QPointer<AppDelegate> weakSelf(this);
    // The delegate serves only as a sign of life here: the model is built by a static method from
    // the state and the current language.
    return [weakSelf](const UpdateState& state) -> std::optional<UpdateStateModel> {
        if (!weakSelf)
            return std::nullopt;
        return makeUpdateStateModel(state);
    };
}

// On fresh settings the first showing finds isFirstStartup true, skips the helper and stores
// false; the second showing reads false and goes on to install the helper and check the feed. The
// flag is also cleared when there is no feed or automatic updates are off.
void AppDelegate::autoCheckForUpdates() {
    configureUpdater();
    const std::optional<std::string> feedURL = m_services.updateFeedURL();
    UserDefaultWrapper<bool> automatic(std::string(PreferenceKeys::autoUpdateState), true,
                                       &m_defaults);
    UserDefaultWrapper<bool> firstStartup(std::string(PreferenceKeys::isFirstStartup), true,
                                          &m_defaults);
    if (feedURL && automatic.value() && !firstStartup.value()) {
        QPointer<AppDelegate> weakSelf(this);
        // The completion may arrive after this method has returned. It carries its own copy of the
        // feed URL, so the check that follows uses the address formed for this showing.
        m_services.installHelperToolInBackground(
            [weakSelf, feedURL](std::optional<UpdaterError> error) {
                if (weakSelf)
                    weakSelf->handleHelperInstallResult(error, feedURL);
            });
        return;
    }
    firstStartup.setValue(false);
    // Automatic checks off: a pending mandatory update is still asked about, or it would hold
    // the application for good.
    recheckPendingMandatoryUpdate();
}

void AppDelegate::handleHelperInstallResult(const std::optional<UpdaterError>& error,
                                            const std::optional<std::string>& feedURL) {
    if (error) {
        log("*************UpdateHelperTool Installer Error:" + error->localizedDescription +
            "*************");
        // Without the helper nothing can be installed, but the feed may no longer ask for the
        // update that holds the application.
        recheckPendingMandatoryUpdate();
        return;
    }
    log("*************UpdateHelperTool Installer Done.*************");
    m_services.checkForUpdatesAutomatically(feedURL, updateStateModelBuilder());
}

// Clearing isFirstStartup means that the next dashboard showing may check automatically, even if
// no showing has cleared it before. Without a feed the flag stays as it was.
void AppDelegate::checkForUpdates() {
    const std::optional<std::string> feedURL = m_services.updateFeedURL();
    if (!feedURL)
        return;
    UserDefaultWrapper<bool>(std::string(PreferenceKeys::isFirstStartup), true, &m_defaults)
        .setValue(false);
    m_services.checkForUpdatesManually(feedURL, updateStateModelBuilder());
}

// Two tests in a row: the characters first, then the parsed URL. A host of "a.b/c" fails at the
// slash, which would otherwise change the path. "a.b:70000" has only allowed characters but is
// rejected by QUrl, as a port ends at 65535. The path comparison makes sure that the feed path
// arrived whole.
std::optional<std::string> AppDelegate::updateFeedURL(std::string_view host) {
    if (host.empty())
        return std::nullopt;
    // Only a host, an optional port and nothing else may come before the path.
    const bool plain = std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
    if (!plain)
        return std::nullopt;
    const std::string text = "https://" + std::string(host) + std::string(kUpdateFeedPath);
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        url.path() != QString::fromUtf8(kUpdateFeedPath.data(), kUpdateFeedPath.size()))
        return std::nullopt;
    return text;
}

namespace {

// Holds lookup keys, not display text; makeUpdateStateModel() translates them. The order of the
// buttons here is their order in the model's buttonList, so moving a key moves its button for
// whoever reads that list by position.
struct StateTexts {
    const char* title;
    const char* description; // none: the failure reason's message
    std::vector<const char*> buttons;
};

StateTexts stateTexts(UpdateStateKind kind) {
    switch (kind) {
    case UpdateStateKind::checking:
        return {"CHECK_FOR_UPDATES", "CHECK_FOR_UPDATES_DES", {"CANCEL"}};
    case UpdateStateKind::available:
        return {"AVAILABLE_TITLE", "AVAILABLE_DES", {"REMIND_ME", "UPDATE_NOW"}};
    case UpdateStateKind::upToDate:
        return {"YOU_UP_DATE", "YOU_UP_DATE_DES", {"OK"}};
    case UpdateStateKind::required:
        return {"REQUIRED_TITLE", "REQUIRED_DES", {"UPDATE_NOW"}};
    case UpdateStateKind::downloading:
        return {"DOWNLOADING_TITLE", "DOWNLOADING_DES", {"CANCEL"}};
    case UpdateStateKind::installing:
        return {"INSTALLING_TITLE", "INSTALLING_DES", {"CANCEL"}};
    case UpdateStateKind::instaled:
        return {"INSTALLED_TITLE", "INSTALLED_DES", {"RESTART_NOW"}};
    case UpdateStateKind::checkFailed:
        return {"CHECK_FAILED_TITLE", nullptr, {"CANCEL", "TRY_AGAIN"}};
    case UpdateStateKind::updateFailed:
        return {"DOWNLOAD_FAILED_TITLE", nullptr, {"CANCEL", "TRY_AGAIN"}};
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // can warn when a new state is added without its texts.
    return {"CHECK_FOR_UPDATES", "CHECK_FOR_UPDATES_DES", {"CANCEL"}};
}

std::string localizedText(const LocalizedBundle& bundle, const char* key) {
    return bundle.localizedString(QString::fromUtf8(key)).toStdString();
}

} // namespace

UpdateStateModel AppDelegate::makeUpdateStateModel(const UpdateState& state) {
    return makeUpdateStateModel(state, LocalizedBundle::main());
}

UpdateStateModel AppDelegate::makeUpdateStateModel(const UpdateState& state,
                                                   const LocalizedBundle& bundle) {
    const StateTexts texts = stateTexts(state.kind);
    UpdateStateModel model;
    model.state = state;
    model.title = localizedText(bundle, texts.title);
    // Only the two failed states have no description key. If such a state also carries no reason,
    // "unknown" stands in, so the window shows the general error text and not an empty one.
    model.description =
        texts.description
            ? localizedText(bundle, texts.description)
            : updateFailureMessage(state.failureReason.value_or(UpdateIPC::FailureReason::unknown),
                                   bundle);
    for (const char* key : texts.buttons)
        model.buttonList.push_back(localizedText(bundle, key));
    model.windowName = localizedText(bundle, "CHECK_FOR_UPDATES");
    return model;
}

std::string AppDelegate::updateFailureMessage(UpdateIPC::FailureReason reason) {
    return updateFailureMessage(reason, LocalizedBundle::main());
}

std::string AppDelegate::updateFailureMessage(UpdateIPC::FailureReason reason,
                                              const LocalizedBundle& bundle) {
    using Reason = UpdateIPC::FailureReason;
    // This start value serves Reason::unknown and any value the switch does not list, so the
    // lookup below always has a key.
    const char* key = "UPDATE_ERR_UNKNOWN";
    switch (reason) {
    case Reason::networkInterrupted:
        key = "UPDATE_ERR_NETWORK_INTERRUPTED";
        break;
    case Reason::serverUnavailable:
        key = "UPDATE_ERR_SERVER_UNAVAILABLE";
        break;
    case Reason::insufficientDiskSpace:
        key = "UPDATE_ERR_INSUFFICIENT_DISK_SPACE";
        break;
    case Reason::fileDamagedOrIncomplete:
        key = "UPDATE_ERR_FILE_DAMAGED";
        break;
    case Reason::permissionDenied:
        key = "UPDATE_ERR_PERMISSION_DENIED";
        break;
    case Reason::installationFailed:
        key = "UPDATE_ERR_INSTALLATION_FAILED";
        break;
    case Reason::helperNotInstalled:
        key = "UPDATE_ERR_HELPER_NOT_INSTALLED";
        break;
    case Reason::unknown:
        break;
    }
    const QString found = bundle.localizedString(QString::fromUtf8(key));
    // A lookup that gives back the key itself is taken as a missing translation. Showing it would
    // put "UPDATE_ERR_FILE_DAMAGED" in front of the user, so the built-in message for the reason
    // is used instead.
    if (found == QString::fromUtf8(key))
        return std::string(UpdateIPC::localizedMessage(reason));
    return found.toStdString();
}

// Only the install source varies between calls; the other values are fixed for the application.
ZentoStatisticsConfig AppDelegate::statisticsConfiguration(const std::string& installSource) {
    return ZentoStatisticsConfig("quorbix1", "quorbix", "zento", 14400, true, installSource,
                                 std::nullopt, true);
}

void AppDelegate::setUpStatistics(const std::string& installSource,
                                  std::vector<Subscription>& tokens) {
    // Configured before the subscription is made, so no forwarded event can reach a client that
    // has no configuration. The token goes into the caller's list; launch() passes m_anycancable,
    // which lives as long as the delegate.
    m_services.configureStatistics(statisticsConfiguration(installSource));
    QPointer<AppDelegate> weakSelf(this);
    tokens.push_back(ScreenshotStatistics::shared().sendValue.subscribe(
        [weakSelf](const ScreenshotStatisticsType& event) {
            if (weakSelf)
                weakSelf->forwardStatisticsEvent(event);
        }));
}

// The install and activity reports are repeated with each event, so a copy that was silently
// relaunched and has shown no dashboard still makes them when it is first used.
void AppDelegate::forwardStatisticsEvent(ScreenshotStatisticsType event) {
    m_services.reportUsageEvent(statisticsEventKey(event));
    m_services.reportInstall();
    m_services.reportActiveDay();
    m_services.reportActiveMonth();
}

std::string AppDelegate::systemVersionText() {
    std::string text;
    AtomicFile::read("/etc/os-release", text);
    const auto version = StatisticsSystemFacts::parseOsRelease(text);
    // The parts are printed as plain numbers, so a leading zero is lost: a minor version of 04
    // appears as 4.
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.patch);
}

std::string AppDelegate::appVersionText() {
    // Short version 1.2 and build 34 give "1.2_34". The underscore stays when a part is empty, so
    // the text is never empty itself. It labels both the startup log and the crash reporter's
    // setup.
    return Bundle::shortVersion() + "_" + Bundle::buildVersion();
}

std::string AppDelegate::describe(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ", ";
        out += quoted(list[i]);
    }
    return out + "]";
}

// Keys come out in the map's sorted order, whatever order the query had. An entry insur with the
// one value x gives ["insur": ["x"]], and a key without values gives an empty list after its
// colon. The empty map is written [:] to tell it from the empty list, [].
std::string AppDelegate::describe(const std::map<std::string, std::vector<std::string>>& map) {
    if (map.empty())
        return "[:]";
    std::string out = "[";
    bool first = true;
    for (const auto& [key, values] : map) {
        if (!first)
            out += ", ";
        first = false;
        out += quoted(key) + ": " + describe(values);
    }
    return out + "]";
}

} // namespace zs
