/*
 * Drives the application delegate against fakes and checks what it asks of them, in which order
 * and when. The fixture's services append short texts to one shared list, which a test compares
 * with the expected sequence after it has launched or called the delegate. Work put off to a later
 * event turn is awaited by running the event loop, and handlers the delegate hands out are kept so
 * that a test can fire them later. The last tests need no delegate object: they check static
 * helpers for the feed address, the update texts and the log form of collections.
 */
#include "AppDelegate.h"
#include "AppDelegateMenu.h"
#include "CancelEditManger.h"
#include "EventLoop.h"
#include "LanguageManager.h"
#include "LocalizedBundle.h"
#include "MainWindowViewController.h"
#include "ScreenshotStatistics.h"
#include "StatusBarController.h"
#include "TempHome.h"
#include "UpdateIPC.h"
#include "UserDefaults.h"
#include "ZentoStatistics.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <thread>

namespace zs {
namespace {

using Source = AppDelegate::Source;

// Stands in for the application menu: two counters show what the delegate asked of it, and two
// flags set by a test decide what it reports about open windows.
struct CountingMenu : AppDelegateMenu {
    int titles = 0;
    int settingsShown = 0;
    bool settingsOpen = false;
    bool aboutOpen = false;
    void applyLocalizedTitles() override { ++titles; }
    void showSettingsWindow() override { ++settingsShown; }
    bool hasSettingsWindow() const override { return settingsOpen; }
    bool hasAboutWindow() const override { return aboutOpen; }
};

// Records every capture request instead of starting a session.
struct RecordingDelegate : AppDelegate {
    using AppDelegate::AppDelegate;
    // Points at the fixture's list. The overrides write through it unchecked, so make sets it
    // before launch, which already calls warmUpCapture.
    std::vector<std::string>* calls = nullptr;
    void warmUpCapture() override { calls->push_back("warmUp"); }
    void captureArea(Source s) override { record("area", s); }
    void captureWindow(Source s) override { record("window", s); }
    void captureScreen(Source s) override { record("screen", s); }
    void captureScrolling(Source s) override { record("scrolling", s); }
    void record(const std::string& kind, Source s) {
        // An area capture asked for by the dashboard gives area:mainWindow, so one entry checks
        // both the kind and the source.
        calls->push_back(kind + ":" + std::string(text(s)));
    }
};

// The services capture this fixture by pointer, so the delegate has to go before the members they
// use. TearDown resets it explicitly instead of relying on member order, in which feedURL,
// busyHandler and others come after the delegate and would be destroyed before it.
struct DelegateFixture : ::testing::Test {
    testing::TempHome home;
    UserDefaults defaults{home.path() / "prefs"};
    LocalizedBundle bundle;
    LanguageManager language{defaults, bundle, [] { return std::vector<std::string>{"en-US"}; }};
    CountingMenu menu;
    std::vector<std::string> calls;
    std::vector<std::string> logLines;
    std::optional<ZentoStatisticsConfig> statistics;
    bool mandatoryPending = false;
    bool loginItemEnabled = false;
    std::map<std::filesystem::path, AppDelegate::PackageReadResult> packages;
    std::vector<std::filesystem::path> packagesRead;
    std::unique_ptr<RecordingDelegate> delegate;
    std::optional<std::string> feedURL;
    double idleThreshold = 0;
    std::function<bool()> busyHandler;
    std::function<void(std::optional<UpdaterError>)> helperCompletion;
    UpdateStateModelBuilder builder;

    // The standard settings are shared by the process, while the delegate under test gets the
    // fixture's own defaults; resetting them before and after keeps one test's state from reaching
    // the next.
    void SetUp() override { UserDefaults::standard().reset(); }
    void TearDown() override {
        delegate.reset();
        // Windows closed by the delegate go away on the next event turn.
        QApplication::processEvents();
        // Outside a running exec loop processEvents leaves objects given to deleteLater alone, so
        // their deferred deletions are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UserDefaults::standard().reset();
    }

    AppDelegate::Services services() {
        AppDelegate::Services s;
        s.isMandatoryUpdatePending = [this] { return mandatoryPending; };
        s.configureStatistics = [this](const ZentoStatisticsConfig& c) {
            statistics = c;
            calls.push_back("configureStatistics");
        };
        s.reportUsageEvent = [this](const std::string& key) { calls.push_back("usage " + key); };
        s.reportInstall = [this] { calls.push_back("install"); };
        s.reportActiveDay = [this] { calls.push_back("day"); };
        s.reportActiveMonth = [this] { calls.push_back("month"); };
        s.configureUpdater = [this](double threshold, std::function<bool()> busy) {
            calls.push_back("configureUpdater");
            idleThreshold = threshold;
            // The busy handler here and the helper's completion below are kept rather than called,
            // so a test decides when they run, even after the delegate has been destroyed.
            busyHandler = std::move(busy);
        };
        s.installHelperToolInBackground =
            [this](std::function<void(std::optional<UpdaterError>)> completion) {
                calls.push_back("installHelper");
                helperCompletion = std::move(completion);
            };
        s.checkForUpdatesAutomatically = [this](const std::optional<std::string>& url,
                                                UpdateStateModelBuilder b) {
            calls.push_back("autoCheck " + url.value_or("none"));
            builder = std::move(b);
        };
        s.checkForUpdatesManually = [this](const std::optional<std::string>& url,
                                           UpdateStateModelBuilder b) {
            calls.push_back("manualCheck " + url.value_or("none"));
            builder = std::move(b);
        };
        // Empty unless a test sets it, so by default a launch finds no feed address and starts no
        // check.
        s.updateFeedURL = [this] { return feedURL; };
        s.registerHotKeys = [this] { calls.push_back("hotKeys"); };
        s.isLoginItemEnabled = [this] { return loginItemEnabled; };
        s.enableLoginItem = [this] {
            calls.push_back("enableLogin");
            return true;
        };
        s.readPackage = [this](const std::filesystem::path& p) -> AppDelegate::PackageReadResult {
            packagesRead.push_back(p);
            if (auto it = packages.find(p); it != packages.end())
                return it->second;
            return PKGDownloadInfoError::packageNotFound;
        };
        s.configureCrashReporting = [this] { calls.push_back("crashReporting"); };
        s.log = [this](std::string_view m) {
            // The status item's own lines (no tray offscreen) are its tests' business.
            if (m.starts_with("[StatusBar]"))
                return;
            logLines.emplace_back(m);
            // Only the text up to the first space goes into calls: App Startup!!! becomes log App,
            // and a line without a space is kept whole because find returns npos. The full line
            // stays in logLines.
            calls.push_back("log " + std::string(m.substr(0, m.find(' '))));
        };
        s.languageManager = &language;
        return s;
    }

    // The new delegate is constructed before the assignment destroys the one it replaces, so for a
    // moment both exist; a test that needs the old one gone first resets it itself. The result is
    // not launched, which lets a test call single steps.
    RecordingDelegate& make(std::vector<std::string> arguments = {"Zento Screenshot"}) {
        delegate = std::make_unique<RecordingDelegate>(std::move(arguments), services(), defaults);
        delegate->calls = &calls;
        delegate->setAppMenu(&menu);
        return *delegate;
    }

    RecordingDelegate& launched(std::vector<std::string> arguments = {"Zento Screenshot"}) {
        auto& d = make(std::move(arguments));
        d.launch();
        return d;
    }

    // The condition is never met, so events run for the full time; used where a test has to show
    // that nothing more happens.
    void spin(std::chrono::milliseconds time = std::chrono::milliseconds(30)) {
        testing::runEventsUntil([] { return false; }, time);
    }
};

TEST_F(DelegateFixture, LaunchRunsItsStepsInOrder) {
    launched();
    // configureUpdater and the three reports after it come from showing the dashboard; the silent
    // relaunch below gives the same list without them. No helper installation appears, as this is
    // the first showing and feedURL is empty.
    const std::vector<std::string> expected = {"warmUp",
                                               "configureStatistics",
                                               "configureUpdater",
                                               "install",
                                               "day",
                                               "month",
                                               "hotKeys",
                                               "enableLogin",
                                               "log App",
                                               "log SystemVersion:",
                                               "crashReporting"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(menu.titles, 1);
    ASSERT_NE(delegate->dashboardWindow(), nullptr);
    EXPECT_TRUE(delegate->dashboardWindow()->window()->isVisible());
    EXPECT_TRUE(defaults.boolean("NSApplicationCrashOnExceptions"));
    // Registered only: nothing of it reaches the settings file.
    EXPECT_FALSE(defaults.persistentValues().contains("NSApplicationCrashOnExceptions"));

    // Launch runs once.
    calls.clear();
    delegate->launch();
    EXPECT_TRUE(calls.empty());
}

TEST_F(DelegateFixture, StartupLinesCarryTheSystemAndApplicationVersions) {
    launched();
    // The two startup lines are the last ones logged, so they are looked up from the end and other
    // lines may come before them; the assertion guards the index arithmetic.
    ASSERT_GE(logLines.size(), 2u);
    EXPECT_EQ(logLines[logLines.size() - 2], "App Startup!!!");
    // Neither side of the underscore may hold another underscore or a line break, so a text ending
    // in 1.2.0_120 matches and one ending in 1.2.0_120_x does not.
    const std::regex versions(R"(SystemVersion: \d+\.\d+\.\d+\nAPPVersion: [^_\n]*_[^_\n]*)");
    EXPECT_TRUE(std::regex_match(logLines.back(), versions)) << logLines.back();
    EXPECT_EQ(logLines.back().substr(logLines.back().find("APPVersion: ")),
              "APPVersion: " + AppDelegate::appVersionText());
}

TEST_F(DelegateFixture, SilentRelaunchShowsNothingButKeepsTheWiring) {
    launched({"Zento Screenshot", "--silent-relaunch"});
    EXPECT_EQ(delegate->dashboardWindow(), nullptr);
    const std::vector<std::string> expected = {
        "warmUp",  "configureStatistics", "hotKeys",       "enableLogin",
        "log App", "log SystemVersion:",  "crashReporting"};
    EXPECT_EQ(calls, expected);

    // The usage-event channel is connected: each event is a usage report followed by the
    // three install and activity reports.
    calls.clear();
    // The channel is a process-wide object that reaches the delegate through its subscription, and
    // it delivers within send: the list is compared below without running any events.
    auto& channel = ScreenshotStatistics::shared().sendValue;
    channel.send(ScreenshotStatisticsType::screenshotViaShortcutKey);
    channel.send(ScreenshotStatisticsType::areaScreenshot);
    channel.send(ScreenshotStatisticsType::finishandCopyScreenshot);
    const std::vector<std::string> forwarded = {"usage 1002", "install", "day", "month",
                                                "usage 1003", "install", "day", "month",
                                                "usage 1007", "install", "day", "month"};
    EXPECT_EQ(calls, forwarded);

    // The language subscription is in place too.
    language.setSelectedLanguage(AppLanguageType::de);
    EXPECT_EQ(menu.titles, 2);
    language.setSelectedLanguage(AppLanguageType::system);
}

// The channel outlives the delegate, so the subscription has to end with it; a callback left
// behind would run on a destroyed object and could add a usage entry here.
TEST_F(DelegateFixture, EventsAreDroppedOnceTheDelegateIsGone) {
    launched({"Zento Screenshot", "--silent-relaunch"});
    delegate.reset();
    calls.clear();
    ScreenshotStatistics::shared().sendValue.send(ScreenshotStatisticsType::undo);
    EXPECT_TRUE(calls.empty());
}

TEST_F(DelegateFixture, StatisticsAreConfiguredWithTheApplicationsValues) {
    defaults.set("pkg_insur_key", std::string("web"));
    launched({"Zento Screenshot", "--silent-relaunch"});
    ASSERT_TRUE(statistics.has_value());
    EXPECT_EQ(statistics->commonParameter.app, "quorbix1");
    EXPECT_EQ(statistics->commonParameter.pr, "zento");
    EXPECT_EQ(statistics->commonParameter.insur, "web");
    EXPECT_EQ(statistics->commonParameter.type, 10);
    EXPECT_EQ(statistics->pdName, "quorbix");
    EXPECT_EQ(statistics->retryPollingInterval, 14400);
    EXPECT_TRUE(statistics->isDebug);
    EXPECT_TRUE(statistics->enableRetryPolling);
    EXPECT_FALSE(statistics->authorization.has_value());
}

// A missing setting counts as on, and registering needs both the wish and a missing registration.
// With the setting off, an item that is already registered is left as it is.
TEST_F(DelegateFixture, LoginItemIsRegisteredOnlyWhenWantedAndMissing) {
    struct Row {
        const char* name;
        std::optional<bool> setting;
        bool enabled;
        bool registers;
    };
    const std::vector<Row> rows = {
        {"default on, not registered", std::nullopt, false, true},
        {"on, already registered", true, true, false},
        {"on, not registered", true, false, true},
        {"off, registered stays", false, true, false},
        {"off, not registered", false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        calls.clear();
        if (row.setting)
            defaults.setBoolean("OpenLoingState", *row.setting);
        else
            defaults.remove("OpenLoingState");
        loginItemEnabled = row.enabled;
        // Each row gets a new delegate, as launch does its work only once per object.
        launched({"Zento Screenshot", "--silent-relaunch"});
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "enableLogin"), row.registers ? 1 : 0);
    }
}

// A directory at the settings path stands for a file that exists but cannot be read. A missing
// setting would normally count as on and register the item, so zero registrations show that the
// delegate tells unread from unset.
TEST_F(DelegateFixture, AnUnreadSettingsFileRegistersNoLoginItem) {
    // The file is there but cannot be read: the user may have switched the login item off.
    std::filesystem::create_directories(defaults.filePath());
    // The diagnostics sink is process-wide; it is silenced for this launch and cleared afterwards
    // so that no other test inherits it.
    UserDefaults::setDiagnostics([](std::string_view) {});
    loginItemEnabled = false;
    launched({"Zento Screenshot", "--silent-relaunch"});
    UserDefaults::setDiagnostics({});
    EXPECT_TRUE(defaults.writesBlocked());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "enableLogin"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(defaults.filePath()));
}

PKGDownloadInfo downloadedFrom(const std::string& url) {
    return PKGDownloadInfo(url, std::nullopt, {url},
                           PKGDownloadInfo::SourceMethod::extendedAttributes, std::nullopt,
                           std::nullopt, {});
}

// For a.pkg the query insur=abc&insur=def is logged with both values, yet only the first, abc, is
// stored, and b.pkg is not read at all. A package whose address has no query stores other; without
// a package, or with one that cannot be read, the earlier value kept remains.
TEST_F(DelegateFixture, InstallSourceComesFromTheFirstPackageArgument) {
    packages["/tmp/a.pkg"] = downloadedFrom("https://dl.example.com/a.pkg?insur=abc&insur=def");
    packages["/tmp/b.pkg"] = downloadedFrom("https://dl.example.com/b.pkg?insur=zzz");
    packages["/tmp/plain.pkg"] = downloadedFrom("https://dl.example.com/plain.pkg");

    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::filesystem::path> read;
        std::string stored;
        std::vector<std::string> log;
    };
    const std::vector<Row> rows = {
        {"no argument", {"app"}, {}, "kept", {}},
        {"argument without a path", {"app", "--pkg-path"}, {}, "kept", {}},
        {"first of two packages",
         {"app", "--pkg-path", "/tmp/a.pkg", "--pkg-path", "/tmp/b.pkg"},
         {"/tmp/a.pkg"},
         "abc",
         {"PKG Path: /tmp/a.pkg",
          "PKGUR:[\"https://dl.example.com/a.pkg?insur=abc&insur=def\"] URLPare:[\"insur\": "
          "[\"abc\", \"def\"]]"}},
        {"address without a query",
         {"app", "--pkg-path", "/tmp/plain.pkg"},
         {"/tmp/plain.pkg"},
         "other",
         {"PKG Path: /tmp/plain.pkg", "PKGUR:[\"https://dl.example.com/plain.pkg\"] URLPare:[:]"}},
        {"unreadable package",
         {"app", "--pkg-path", "/tmp/missing.pkg"},
         {"/tmp/missing.pkg"},
         "kept",
         {"PKG Path: /tmp/missing.pkg", "PKG Read Error！！！"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Set again for each row, since an earlier row may have replaced it.
        defaults.set("pkg_insur_key", std::string("kept"));
        logLines.clear();
        packagesRead.clear();
        auto& d = make(row.arguments);
        // Called directly on a delegate that was not launched, so logLines holds this step's lines
        // only.
        d.readInstallerPackageInfo();
        EXPECT_EQ(packagesRead, row.read);
        EXPECT_EQ(d.pkgInsur(), row.stored);
        EXPECT_EQ(logLines, row.log);
    }
}

// launch has to read the package before it configures the statistics: with the two steps swapped,
// the configuration would carry the previously stored source instead of abc.
TEST_F(DelegateFixture, InstallSourceReadAtLaunchReachesTheStatisticsAtOnce) {
    packages["/tmp/a.pkg"] = downloadedFrom("https://dl.example.com/a.pkg?insur=abc");
    launched({"app", "--silent-relaunch", "--pkg-path", "/tmp/a.pkg"});
    ASSERT_TRUE(statistics.has_value());
    EXPECT_EQ(statistics->commonParameter.insur, "abc");
    EXPECT_EQ(*defaults.string("pkg_insur_key"), "abc");
}

// An operation works in two steps: the dashboard closes within the call and the capture follows
// from the event loop, so the capture starts with the application's own window already gone.
TEST_F(DelegateFixture, CapturesAreDispatchedAfterTheMenuAndDashboardClosed) {
    auto& d = launched();
    calls.clear();
    d.performOperation(OperationType::captureArea, Source::mainWindow);
    // The dashboard closed at once; the request waits for the next turn.
    EXPECT_EQ(d.dashboardWindow(), nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(testing::runEventsUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"area:mainWindow"});

    const std::vector<std::pair<OperationType, std::string>> rows = {
        {OperationType::captureWindow, "window:keyboardShortcut"},
        {OperationType::captureScreen, "screen:keyboardShortcut"},
        {OperationType::scrollingCapture, "scrolling:keyboardShortcut"},
    };
    for (const auto& [operation, expected] : rows) {
        SCOPED_TRACE(expected);
        calls.clear();
        d.performOperation(operation, Source::keyboardShortcut);
        EXPECT_TRUE(testing::runEventsUntil([&] { return !calls.empty(); }));
        EXPECT_EQ(calls, std::vector<std::string>{expected});
    }

    // Two presses within the delay give two dispatches.
    calls.clear();
    d.performOperation(OperationType::captureArea, Source::menu);
    d.performOperation(OperationType::captureArea, Source::menu);
    EXPECT_TRUE(testing::runEventsUntil([&] { return calls.size() == 2; }));
}

TEST_F(DelegateFixture, AMandatoryUpdateRefusesAllButQuitAndTheWindowSaysWhy) {
    const std::string url = "https://updates.example.com/infofiles/quorbix/v1/update.xml";
    // Needed for a refusal to lead to a manual check, which does nothing without a feed address.
    feedURL = url;
    auto& d = launched();
    mandatoryPending = true;
    calls.clear();
    for (auto operation :
         {OperationType::openScreenshot, OperationType::captureArea, OperationType::settings})
        d.performOperation(operation, Source::menu);
    spin();
    // Each refusal is logged and brings the update window up through a manual check.
    EXPECT_EQ(calls, (std::vector<std::string>{"log [Update]", "manualCheck " + url, "log [Update]",
                                               "manualCheck " + url, "log [Update]",
                                               "manualCheck " + url}));
    EXPECT_EQ(logLines.back(), "[Update] SETTINGS refused: a mandatory update is pending");
    EXPECT_EQ(menu.settingsShown, 0);
    // The refusal comes before the dashboard is closed, unlike an accepted operation, which closes
    // it at once.
    ASSERT_NE(d.dashboardWindow(), nullptr);
    EXPECT_TRUE(d.dashboardWindow()->window()->isVisible());
    // Quit goes through as always (the menus quit themselves).
    calls.clear();
    d.performOperation(OperationType::quit, Source::menu);
    EXPECT_EQ(d.dashboardWindow(), nullptr);
    EXPECT_TRUE(calls.empty());
}

// Normally a failed helper installation or the switched-off setting ends the automatic check, as
// two tests further down show; a pending mandatory update overrides both, and also makes a silent
// relaunch ask.
TEST_F(DelegateFixture, APendingMandatoryUpdateIsAskedAboutWithoutTheHelper) {
    const std::string url = "https://updates.example.com/infofiles/quorbix/v1/update.xml";
    // Marks this as a later start; an ordinary first one installs no helper and so would hand out
    // no completion to call.
    defaults.setBoolean("isFirstStartup", false);
    feedURL = url;
    mandatoryPending = true;
    // The helper cannot be installed: the feed is asked all the same.
    auto& d = make();
    d.autoCheckForUpdates();
    ASSERT_TRUE(helperCompletion);
    calls.clear();
    helperCompletion(UpdaterError{"SMJobBless", -1, "unsafe"});
    EXPECT_EQ(calls.back(), "autoCheck " + url);
    // Automatic checks switched off.
    defaults.setBoolean("AutomUpdateState", false);
    calls.clear();
    d.autoCheckForUpdates();
    EXPECT_EQ(calls.back(), "autoCheck " + url);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "installHelper"), 0);
    // A silent relaunch shows no dashboard but asks too.
    delegate.reset();
    calls.clear();
    launched({"Zento Screenshot", "--silent-relaunch"});
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "autoCheck " + url), 1);
    // Nothing pending: nothing asked.
    mandatoryPending = false;
    // The old delegate goes before calls is cleared, so nothing it does while ending is counted
    // with the next launch.
    delegate.reset();
    calls.clear();
    launched({"Zento Screenshot", "--silent-relaunch"});
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "autoCheck " + url), 0);
}

// The pending flag matters twice: when an operation is requested and, for a capture, again when
// its delayed part runs. Three operations are accepted here before the flag is set; settings and
// the dashboard still appear, the capture does not.
TEST_F(DelegateFixture, MandatoryUpdateArrivingDuringTheDelayStopsOnlyCaptures) {
    auto& d = launched({"app", "--silent-relaunch"});
    calls.clear();
    d.performOperation(OperationType::captureScreen, Source::menu);
    d.performOperation(OperationType::settings, Source::mainWindow);
    d.performOperation(OperationType::openScreenshot, Source::menu);
    mandatoryPending = true;
    // The launch was silent, so the dashboard can only come from openScreenshot; spin then leaves
    // time for a capture that must not come.
    EXPECT_TRUE(testing::runEventsUntil([&] { return d.dashboardWindow() != nullptr; }));
    spin();
    EXPECT_EQ(menu.settingsShown, 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "screen:menu"), 0);
}

TEST_F(DelegateFixture, OpenScreenshotRebuildsTheDashboardAndQuitOnlyCloses) {
    auto& d = launched();
    calls.clear();
    d.performOperation(OperationType::openScreenshot, Source::menu);
    EXPECT_EQ(d.dashboardWindow(), nullptr);
    EXPECT_TRUE(testing::runEventsUntil([&] { return d.dashboardWindow() != nullptr; }));
    EXPECT_TRUE(d.dashboardWindow()->window()->isVisible());
    // Every showing repeats the update check and the three reports.
    EXPECT_EQ(calls, (std::vector<std::string>{"configureUpdater", "install", "day", "month"}));

    calls.clear();
    d.performOperation(OperationType::quit, Source::menu);
    EXPECT_EQ(d.dashboardWindow(), nullptr);
    spin();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(d.dashboardWindow(), nullptr);
}

// The delayed parts are already queued when the delegate is destroyed; they have to notice this
// when they run instead of using the dead object.
TEST_F(DelegateFixture, DispatchAfterTheDelegateIsGoneDoesNothing) {
    auto& d = launched({"app", "--silent-relaunch"});
    calls.clear();
    d.performOperation(OperationType::captureArea, Source::menu);
    d.performOperation(OperationType::openScreenshot, Source::menu);
    delegate.reset();
    spin();
    EXPECT_TRUE(calls.empty());
}

TEST_F(DelegateFixture, ReopenShowsTheDashboardAgainAndRepeatsTheReports) {
    auto& d = launched();
    auto* first = d.dashboardWindow();
    calls.clear();
    EXPECT_TRUE(d.applicationShouldHandleReopen(false));
    // An open dashboard is kept, so the controller is the same one, while the reports are
    // repeated.
    EXPECT_EQ(d.dashboardWindow(), first);
    EXPECT_EQ(calls, (std::vector<std::string>{"configureUpdater", "install", "day", "month"}));

    // Closing the window empties the controller; the next reopen builds a new one.
    first->window()->close();
    // The delegate has let go of the controller, so first may dangle from here on.
    EXPECT_EQ(d.dashboardWindow(), nullptr);
    d.applicationShouldHandleReopen(true);
    ASSERT_NE(d.dashboardWindow(), nullptr);
    EXPECT_TRUE(d.dashboardWindow()->window()->isVisible());
}

// Each reason to be busy is switched on alone, with the others off, so each one is shown to be
// enough by itself.
TEST_F(DelegateFixture, BusyTestSeesWindowsCapturesAndTheMiniMenu) {
    auto& d = launched();
    EXPECT_TRUE(d.hasVisibleAppWindow());
    d.dashboardWindow()->window()->close();
    EXPECT_FALSE(d.hasVisibleAppWindow());

    menu.settingsOpen = true;
    EXPECT_TRUE(d.hasVisibleAppWindow());
    menu.settingsOpen = false;
    menu.aboutOpen = true;
    EXPECT_TRUE(d.hasVisibleAppWindow());
    menu.aboutOpen = false;

    // A capture session counts even without any visible window.
    CancelEditManger::shared().isActiveCapturer = true;
    EXPECT_TRUE(d.hasVisibleAppWindow());
    // The manager is shared by the process, so the flag has to be cleared for the tests that
    // follow.
    CancelEditManger::shared().isActiveCapturer = false;
    EXPECT_FALSE(d.hasVisibleAppWindow());
}

// The current delegate is process-wide, so the opening check relies on earlier tests having
// destroyed theirs, which TearDown does. A second object does not replace the first, and when the
// first goes the pointer becomes null rather than moving on to the second, which is still alive at
// that point.
TEST_F(DelegateFixture, FirstDelegateIsTheCurrentOne) {
    EXPECT_EQ(AppDelegate::current(), nullptr);
    auto& d = make();
    EXPECT_EQ(AppDelegate::current(), &d);
    AppDelegate second({"app"}, services(), defaults);
    EXPECT_EQ(AppDelegate::current(), &d);
    delegate.reset();
    EXPECT_EQ(AppDelegate::current(), nullptr);
}

// A very first showing, where isFirstStartup was never set, only configures the updater and clears
// the flag; a later one goes on to install the helper. No check is listed even then, because the
// fake never calls the completion on which the check waits.
TEST_F(DelegateFixture, AutomaticChecksFollowTheFirstStartAndTheSwitch) {
    const std::string url = "https://updates.example.com/infofiles/quorbix/v1/update.xml";
    struct Row {
        const char* name;
        std::optional<bool> automatic;
        std::optional<bool> firstStartup;
        std::optional<std::string> feedURL;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {"very first showing", std::nullopt, std::nullopt, url, {"configureUpdater"}},
        {"later showing", std::nullopt, false, url, {"configureUpdater", "installHelper"}},
        {"switched off", false, false, url, {"configureUpdater"}},
        {"switched off, first start", false, true, url, {"configureUpdater"}},
        {"no valid feed URL", true, false, std::nullopt, {"configureUpdater"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty optional removes the key instead of setting false, so never set and switched
        // off stay two different cases.
        for (const auto& [key, value] :
             {std::pair{"AutomUpdateState", row.automatic}, {"isFirstStartup", row.firstStartup}}) {
            if (value)
                defaults.setBoolean(key, *value);
            else
                defaults.remove(key);
        }
        feedURL = row.feedURL;
        auto& d = make();
        calls.clear();
        d.autoCheckForUpdates();
        EXPECT_EQ(calls, row.calls);
        // Every path but the check itself clears the first start.
        EXPECT_FALSE(defaults.boolean("isFirstStartup"));
        EXPECT_EQ(idleThreshold, 30);
    }
}

// The check hangs on the completion's argument: an error is logged and ends it, while an empty
// optional starts the check with the feed address.
TEST_F(DelegateFixture, TheHelperInstallationDecidesTheAutomaticCheck) {
    const std::string url = "https://updates.example.com/infofiles/quorbix/v1/update.xml";
    defaults.setBoolean("isFirstStartup", false);
    feedURL = url;
    auto& d = make();
    d.autoCheckForUpdates();
    ASSERT_TRUE(helperCompletion);
    calls.clear();
    helperCompletion(UpdaterError{"Helper", 3, "declined"});
    EXPECT_EQ(logLines.back(),
              "*************UpdateHelperTool Installer Error:declined*************");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "autoCheck " + url), 0);

    calls.clear();
    // The kept completion is called again with the other outcome, which spares a second setup.
    helperCompletion(std::nullopt);
    EXPECT_EQ(logLines.back(), "*************UpdateHelperTool Installer Done.*************");
    EXPECT_EQ(calls.back(), "autoCheck " + url);
    ASSERT_TRUE(builder);
    EXPECT_TRUE(builder(UpdateState{}).has_value());
}

TEST_F(DelegateFixture, ManualChecksIgnoreTheSwitchAndClearTheFirstStart) {
    const std::string url = "https://updates.example.com/infofiles/quorbix/v1/update.xml";
    defaults.setBoolean("AutomUpdateState", false);
    auto& d = make();

    // Without a valid feed URL the check does nothing at all.
    d.checkForUpdates();
    EXPECT_TRUE(calls.empty());
    // The early return also leaves the first start unmarked: a check that did not run does not
    // count as one.
    EXPECT_FALSE(defaults.persistentValues().contains("isFirstStartup"));

    feedURL = url;
    d.checkForUpdates();
    // Neither the helper nor the busy handler: the updater sees to them when it updates.
    EXPECT_EQ(calls, std::vector<std::string>{"manualCheck " + url});
    EXPECT_FALSE(defaults.boolean("isFirstStartup"));
}

TEST_F(DelegateFixture, BuilderAndBusyHandlerLetGoOfAGoneDelegate) {
    auto& d = launched();
    ASSERT_TRUE(busyHandler);
    EXPECT_TRUE(busyHandler());
    d.dashboardWindow()->window()->close();
    EXPECT_FALSE(busyHandler());
    const UpdateStateModelBuilder made = d.updateStateModelBuilder();
    EXPECT_TRUE(made(UpdateState{}).has_value());

    // Both functions outlive the delegate: with it gone the handler answers not busy and the
    // builder returns no model.
    delegate.reset();
    EXPECT_FALSE(busyHandler());
    EXPECT_FALSE(made(UpdateState{}).has_value());
}

// The host is put into a fixed https address, so it may hold a name or an address and a numeric
// port, nothing else. With evil.example/x? the question mark would turn the fixed path into a
// query, and with user@host the text before the sign would become user information; both give no
// URL.
TEST(UpdateFeedURL, OnlyAPlainHostMakesAURL) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"", std::nullopt},
        {"updates.example.com", "https://updates.example.com/infofiles/quorbix/v1/update.xml"},
        {"127.0.0.1:8443", "https://127.0.0.1:8443/infofiles/quorbix/v1/update.xml"},
        {"[::1]:8443", "https://[::1]:8443/infofiles/quorbix/v1/update.xml"},
        {"evil.example/x?", std::nullopt},
        {"user@host", std::nullopt},
        {"two words", std::nullopt},
        {"host:port", std::nullopt},
    };
    for (const auto& [host, expected] : rows) {
        SCOPED_TRACE(host);
        EXPECT_EQ(AppDelegate::updateFeedURL(host), expected);
    }
}

// Rows name the expected texts by table key or by the English text itself; both go through the
// same lookup before they are compared. The button lists are compared in order, so swapping Cancel
// and Try Again fails. A failed update without a reason gets the text that the unknown reason has
// in the next test.
TEST(UpdateStateModel, EachStateHasItsTextsAndButtonsInOrder) {
    using Kind = UpdateStateKind;
    using Reason = UpdateIPC::FailureReason;
    LocalizedBundle english;
    struct Row {
        UpdateState state;
        const char* title;
        std::string description;
        std::vector<std::string> buttons;
    };
    const std::vector<Row> rows = {
        {{Kind::checking, {}}, "Check for Updates", "%@ is checking for updates…", {"Cancel"}},
        {{Kind::available, {}}, "AVAILABLE_TITLE", "AVAILABLE_DES", {"REMIND_ME", "UPDATE_NOW"}},
        {{Kind::upToDate, {}}, "You’re up to date", "YOU_UP_DATE_DES", {"OK"}},
        {{Kind::required, {}}, "REQUIRED_TITLE", "REQUIRED_DES", {"UPDATE_NOW"}},
        {{Kind::downloading, {}}, "DOWNLOADING_TITLE", "DOWNLOADING_DES", {"CANCEL"}},
        {{Kind::installing, {}}, "INSTALLING_TITLE", "INSTALLING_DES", {"CANCEL"}},
        {{Kind::instaled, {}}, "INSTALLED_TITLE", "INSTALLED_DES", {"RESTART_NOW"}},
        {{Kind::checkFailed, Reason::serverUnavailable},
         "Unable to Check for Updates",
         "The update server is unavailable. Please try again later.",
         {"CANCEL", "TRY_AGAIN"}},
        {{Kind::updateFailed, std::nullopt},
         "DOWNLOAD_FAILED_TITLE",
         "The update couldn't be completed. Please try again later.",
         {"CANCEL", "TRY_AGAIN"}},
        // Update Now without the helper says what failed.
        {{Kind::updateFailed, Reason::helperNotInstalled},
         "DOWNLOAD_FAILED_TITLE",
         "The update helper could not be installed, so the update cannot start. The log holds "
         "the reason.",
         {"CANCEL", "TRY_AGAIN"}},
    };
    auto text = [&](const std::string& keyOrText) {
        // A key stands for its English text; a text stands for itself.
        return english.localizedString(QString::fromStdString(keyOrText)).toStdString();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        const UpdateStateModel model = AppDelegate::makeUpdateStateModel(row.state, english);
        EXPECT_EQ(model.state, row.state);
        EXPECT_EQ(model.title, text(row.title));
        EXPECT_EQ(model.description, text(row.description));
        std::vector<std::string> buttons;
        for (const auto& key : row.buttons)
            buttons.push_back(text(key));
        EXPECT_EQ(model.buttonList, buttons);
        EXPECT_EQ(model.windowName, "Check for Updates");
        // Progress, versions and the application's name start at zero or empty whatever the state.
        EXPECT_EQ(model.progress, 0);
        EXPECT_TRUE(model.oldVersion.empty() && model.newVersion.empty() && model.appName.empty());
        EXPECT_FALSE(model.isForceUpdate);
    }
}

TEST(UpdateStateModel, FailureTextsFallBackToEnglishForAnUntranslatedKey) {
    using Reason = UpdateIPC::FailureReason;
    // The made-up language xx has one entry, so serverUnavailable gives its translated text while
    // the other reasons miss and fall back to the English message instead of the bare key.
    testing::TempHome home;
    // A language whose table translates one message and lacks the others.
    testing::writeFile(home.path() / "tables/xx.lproj/Localizable.strings",
                       "\"UPDATE_ERR_SERVER_UNAVAILABLE\" = \"Server weg.\";\n");
    LocalizedBundle partial(QString::fromStdString((home.path() / "tables").string()));
    // Without this language in effect the rows would say nothing about the fallback, so the test
    // stops here.
    ASSERT_TRUE(partial.setLanguage(QStringLiteral("xx")));
    const std::vector<std::pair<Reason, std::string>> rows = {
        {Reason::networkInterrupted,
         "The download was interrupted. Check your internet connection and try again."},
        {Reason::serverUnavailable, "Server weg."},
        {Reason::insufficientDiskSpace, "Free up space on your Mac, then try again."},
        {Reason::fileDamagedOrIncomplete,
         "The downloaded update is incomplete or damaged. Please try again."},
        {Reason::permissionDenied, "The app doesn't have permission to install the update. "
                                   "Check your permissions and try again."},
        {Reason::installationFailed, "The update could not be installed. Please try again."},
        {Reason::helperNotInstalled, "The update helper could not be installed, so the update "
                                     "cannot start. The log holds the reason."},
        {Reason::unknown, "The update couldn't be completed. Please try again later."},
    };
    for (const auto& [reason, expected] : rows) {
        SCOPED_TRACE(std::string(UpdateIPC::text(reason)));
        EXPECT_EQ(AppDelegate::updateFailureMessage(reason, partial), expected);
        // For the untranslated reasons the expected text has to match UpdateIPC's own message too,
        // so the two sources of the English wording cannot drift apart unnoticed.
        if (reason != Reason::serverUnavailable) {
            EXPECT_EQ(expected, UpdateIPC::localizedMessage(reason));
        }
    }
}

// Strings are quoted, with quotes and backslashes escaped: c, one backslash and d come out with
// two backslashes. An empty list is [] and an empty map [:], so the two can be told apart in a
// log.
TEST(AppDelegateText, CollectionsAreWrittenInTheirTextForm) {
    EXPECT_EQ(AppDelegate::describe(std::vector<std::string>{}), "[]");
    EXPECT_EQ(AppDelegate::describe(std::vector<std::string>{"a\"b", "c\\d"}),
              R"(["a\"b", "c\\d"])");
    EXPECT_EQ(AppDelegate::describe(std::map<std::string, std::vector<std::string>>{}), "[:]");
    // std::map iterates in key order, so a comes before b whatever the order of insertion.
    EXPECT_EQ(AppDelegate::describe(
                  std::map<std::string, std::vector<std::string>>{{"a", {}}, {"b", {"1"}}}),
              R"(["a": [], "b": ["1"]])");
}

} // namespace
} // namespace zs
