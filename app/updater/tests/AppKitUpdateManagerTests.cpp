#include "AppKitUpdateManager.h"
#include "AtomicFile.h"
#include "Bundle.h"
#include "Dispatch.h"
#include "FakeClock.h"
#include "FakeInputIdle.h"
#include "FakeUpdateHelper.h"
#include "FakeUpdateWindow.h"
#include "GradientButton.h"
#include "HostAppInfo.h"
#include "HttpsClient.h"
#include "LoopbackHttpsServer.h"
#include "OnceContinuation.h"
#include "PropertyList.h"
#include "ShellScript.h"
#include "TempHome.h"
#include "TestSettings.h"
#include "UpdatePayload.h"
#include "UpdateViewController.h"
#include "UpdateWindowController.h"
#include "UpdaterProtocols.h"
#include "UpdaterResourceBundle.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = testing::LoopbackHttpsServer;
using Kind = UpdateStateKind;
using Reason = UpdateIPC::FailureReason;

// Runs the main queue on the calling thread until the condition holds, and returns false once the
// limit has passed. The condition is asked before the clock, so one that came true during the last
// sleep still counts. Qt's own event loop is not run here; deferred deletes need their own push.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        DispatchQueue::drainMainQueue();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The condition never holds, so the full duration is spent draining the queue. It gives an
// unwanted second event the time to arrive before a test asserts that there was none.
void spinFor(std::chrono::milliseconds duration) {
    spinUntil([] { return false; }, duration);
}

// A feed with one entry. Version 130 lies above build 1, the build HostAppInfo falls back to
// without an Info.plist, and targetBuild names that same build. The digest mixes upper and lower
// case on purpose of the payload test, which expects it in lower case.
std::string feed(int updateType, bool withMD5 = true, int nextUpdate = 1) {
    return "<?xml version=\"1.0\"?><rss><channel><item><version>130</version>"
           "<versionString>1.3.0</versionString><zipUrl>https://127.0.0.1/z.zip</zipUrl>" +
           std::string(withMD5 ? "<zipMD5>0123456789ABCDEF0123456789abcdef</zipMD5>" : "") +
           "<updateType>" + std::to_string(updateType) + "</updateType><targetBuild>1" +
           "</targetBuild><nextUpdate>" + std::to_string(nextUpdate) +
           "</nextUpdate></item></channel></rss>";
}
// Values for the feed's updateType: 0 ends in the state available, 1 in required, and 2 starts the
// download without showing a window.
constexpr int kNormal = 0;
constexpr int kMandatory = 1;
constexpr int kSilent = 2;

// Copies the state and sets a fixed title, and never declines to build a model. Progress, versions
// or the force flag that a test reads from a shown model were therefore not put there by this
// function.
UpdateStateModelBuilder builder() {
    return [](const UpdateState& state) {
        UpdateStateModel model;
        model.state = state;
        model.title = "title";
        return std::optional<UpdateStateModel>(model);
    };
}

// The fixture owns the surroundings of one manager and lets each test change them through plain
// members. The lambdas given to the manager capture the fixture and read those members when they
// are called, so most changes work without building a new manager.
class UpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No such bundle exists, which makes the host's version and build fall back to 1.0.0 and
        // 1, whatever bundle the test program might otherwise be assigned to.
        Bundle::setMainBundlePath(m_home.path() / "None.app");
        m_defaults = std::make_unique<UserDefaults>(m_home.path() / "prefs");
        m_server = std::make_unique<Server>(m_home.path());
        m_helper = std::make_unique<testing::FakeUpdateHelper>(m_home.path() / "helper.sock");
        // The contents are fillers: runInstaller is replaced in makeManager by a lambda that
        // ignores its path, so that step runs no installer file.
        testing::writeFile(m_home.path() / "embedded-helper", "helper");
        testing::writeFile(m_home.path() / "installer", "installer");
        makeManager();
    }
    void TearDown() override {
        // The manager goes first because it holds a raw pointer to the defaults and lambdas over
        // this fixture. Blocks still queued on the main queue then run while the helper, the
        // server and the recorders still exist.
        m_manager.reset();
        DispatchQueue::drainMainQueue();
        m_helper.reset();
        m_server.reset();
        Bundle::setMainBundlePath({});
    }

    void makeManager() {
        // The old manager ends before the new one is built, so two of them never use the same
        // defaults and helper socket at once.
        m_manager.reset();
        PrivilegedUpdaterConnector::Settings connector;
        connector.paths.installRoot = m_home.path() / "root";
        connector.paths.socketPath = (m_home.path() / "helper.sock").string();
        connector.paths.embeddedHelper = m_home.path() / "embedded-helper";
        connector.paths.installer = m_home.path() / "installer";
        // Counts the run and returns the prepared outcome; a default one means that the
        // installation succeeded. The counter is atomic, but m_installerRun is a plain member and
        // has to be set before the call that leads here.
        connector.runInstaller = [this](const fs::path&) {
            ++m_installs;
            return m_installerRun;
        };
        // Kept far below the 5 s of spinUntil, so that a helper which never answers shows up as a
        // failed update and not as a test that ran out of time.
        connector.replyTimeout = 500ms;
        AppKitUpdateManager::Dependencies dependencies;
        dependencies.defaults = m_defaults.get();
        // Time stands still unless a test advances the clock, so intervals of an hour or a day are
        // tested to the second without waiting.
        dependencies.now = [this] { return m_clock.now(); };
        dependencies.http =
            std::make_shared<HttpsClient>(HttpsClient::Settings{m_server->caFile(), "test"});
        dependencies.connector = PrivilegedUpdaterConnector::create(connector);
        // Bounds a feed that never finishes. Tests that must outlast this deadline spin for 600
        // ms.
        dependencies.feedDeadline = 400ms;
        dependencies.currentAppPath = [] { return std::string("/opt/Zento Screenshot.app"); };
        // The choice is made when a window is needed, not when the manager is built. The fake one
        // writes into m_window, which outlives it.
        dependencies.makeUpdateWindow = [this]() -> std::unique_ptr<UpdateWindowPresenter> {
            if (m_realWindow)
                return std::make_unique<UpdateWindowController>();
            return std::make_unique<testing::FakeUpdateWindow>(m_window);
        };
        dependencies.appWindows = [this] { return m_facts.windows; };
        dependencies.isApplicationActive = [this] { return m_facts.active; };
        dependencies.secondsSinceLastInput = [this] { return m_idle->secondsSinceLastInput(); };
        dependencies.isModalLoopRunning = [this] { return m_facts.modal; };
        // Short enough that a spin of 150 ms covers three ticks of the wait for an idle user.
        dependencies.silentIdleCheckInterval = 40ms;
        dependencies.relaunchExecutable = [] {
            return std::string("/opt/Z S.app/Contents/MacOS/z");
        };
        dependencies.terminate = [this] { ++m_terminations; };
        // The lock allows lines to arrive from a thread other than the test's; logged() takes the
        // same one.
        dependencies.log = [this](std::string_view line) {
            std::lock_guard lock(m_logMutex);
            m_logged.emplace_back(line);
        };
        // Only records the request: no process is started, and m_spawnResult decides whether the
        // manager believes that one was.
        dependencies.spawnScript = [this](const std::string& script, const std::string& name,
                                          const std::vector<std::string>& arguments) {
            m_spawns.push_back({script, name, arguments});
            return m_spawnResult;
        };
        m_manager = std::make_unique<AppKitUpdateManager>(std::move(dependencies));
    }

    /// A manual check of a feed path; waits until the check ended.
    void manualCheck(const std::string& path) {
        m_manager->checkForUpdatesManually(m_server->url(path), builder());
        // A check is over when none runs, a session exists and its state has left checking.
        // Waiting for isCheckRunning alone could return before the result reached the session. A
        // failed assertion here leaves only this function, and the calling test goes on.
        ASSERT_TRUE(spinUntil([&] {
            return !m_manager->isCheckRunning() && m_manager->updateStateModle() &&
                   m_manager->updateStateModle()->state.kind != Kind::checking;
        }));
    }
    /// A fresh session: a normal update found by a manual check and started, until the helper
    /// has its payload.
    void startNormalUpdate() {
        // A manual check during a live session asks for no feed, so an earlier session has to be
        // ended first.
        m_manager->resetUpdateSession();
        m_server->set("/feed", Server::file(feed(kNormal)));
        manualCheck("/feed");
        // The helper keeps the payloads of earlier rounds, so the wait is for one more than before
        // and not for a non-empty list.
        const auto payloads = m_helper->payloads().size();
        m_manager->startUpdate();
        ASSERT_TRUE(spinUntil([&] { return m_helper->payloads().size() > payloads; }));
    }
    // Empty when there is no session. Code that dereferences the result without testing it relies
    // on a session being open at that moment.
    std::optional<UpdateState> lastState() const {
        if (!m_manager->updateStateModle())
            return std::nullopt;
        return m_manager->updateStateModle()->state;
    }
    // Counts the requests for any path since the server started, so a test compares against a
    // running total, not against the number for one feed.
    int feedRequests() const { return static_cast<int>(m_server->requests().size()); }

    testing::TempHome m_home;
    testing::FakeClock m_clock;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<testing::FakeUpdateHelper> m_helper;
    // Counts and shown models gather here across windows and stay readable after a window was
    // destroyed. They are not cleared between the rows of a table unless the test does it.
    testing::UpdateWindowLog m_window;
    bool m_realWindow = false;
    // What the busy test is told about the application; as initialised, no window is open, the
    // application is inactive and no modal dialog runs.
    struct Facts {
        std::vector<AppWindow> windows;
        bool active = false;
        bool modal = false;
    } m_facts;
    // An hour without input makes the user idle by default; tests of a busy user lower the
    // seconds.
    std::shared_ptr<testing::FakeInputIdle> m_idle = [] {
        auto idle = std::make_shared<testing::FakeInputIdle>();
        idle->seconds = 3600;
        return idle;
    }();
    struct Spawn {
        std::string script;
        std::string name;
        std::vector<std::string> arguments;
    };
    std::vector<Spawn> m_spawns;
    // Any value counts as a started script, and no process with this number is touched. Without a
    // value the start has failed.
    std::optional<pid_t> m_spawnResult = 4242;
    int m_terminations = 0;
    std::mutex m_logMutex;
    std::vector<std::string> m_logged;
    // Returns a copy made under the lock, so a test can look through it while further lines come
    // in.
    std::vector<std::string> logged() {
        std::lock_guard lock(m_logMutex);
        return m_logged;
    }
    std::atomic<int> m_installs{0};
    PrivilegedUpdaterConnector::InstallerRun m_installerRun;
    // Declared last and therefore destroyed first, also when TearDown did not run: its lambdas
    // refer to the members above.
    std::unique_ptr<AppKitUpdateManager> m_manager;
};

// Each stored value is read back twice, as an integer with the default 1 and as a Boolean with the
// default false, which shows both the exact conversions and the fall back.
TEST(UpdaterSettings, ReadsConvertExactlyAndFallBackToTheDefault) {
    testing::TempHome home;
    UserDefaults defaults(home.path() / "prefs");
    UserDefault<std::int64_t> interval("update_interval_num", 1, defaults);
    UserDefault<bool> pending("has_pending_mandatory_update", false, defaults);
    struct Row {
        const char* name;
        std::optional<PlistValue> stored;
        std::int64_t integer;
        bool flag;
    };
    // The real 1440.0 is whole and reads as 1440, but it is neither 0 nor 1 and so the flag falls
    // back to false. 1.5 is no integer and yields both defaults. Text is not parsed, so "5" reads
    // as 1 and "YES" as false.
    const std::vector<Row> rows = {
        {"absent", std::nullopt, 1, false},
        {"zero", PlistValue(std::int64_t{0}), 0, false},
        {"one", PlistValue(std::int64_t{1}), 1, true},
        {"two", PlistValue(std::int64_t{2}), 2, false},
        {"true", PlistValue(true), 1, true},
        {"whole real", PlistValue(1440.0), 1440, false},
        {"fraction", PlistValue(1.5), 1, false},
        {"text", PlistValue(std::string("5")), 1, false},
        {"text yes", PlistValue(std::string("YES")), 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored) {
            defaults.set("update_interval_num", *row.stored);
            defaults.set("has_pending_mandatory_update", *row.stored);
        } else {
            // Removing the keys keeps the absent case independent of what an earlier row may have
            // stored.
            defaults.remove("update_interval_num");
            defaults.remove("has_pending_mandatory_update");
        }
        EXPECT_EQ(interval.value(), row.integer);
        EXPECT_EQ(pending.value(), row.flag);
    }
    interval.set(7);
    // Reads the store directly, past the setting's own conversion, to show that a plain integer
    // was written.
    EXPECT_EQ(*defaults.object("update_interval_num")->asInteger(), 7);
}

// First a bundle without an Info.plist, where the program's own name and fixed versions are used,
// then one whose list names only some of the keys.
TEST(UpdaterSettings, HostInfoAndTheDefaultConfigurationFallBack) {
    testing::TempHome home;
    Bundle::setMainBundlePath(home.path() / "None.app");
    EXPECT_EQ(HostAppInfo::displayName(), program_invocation_short_name);
    EXPECT_EQ(HostAppInfo::shortVersion(), "1.0.0");
    EXPECT_EQ(HostAppInfo::build(), "1");
    {
        // The scope ends the manager before the defaults it points to, and both before the main
        // bundle path changes.
        UserDefaults defaults(home.path() / "prefs");
        AppKitUpdateManager::Dependencies dependencies;
        dependencies.defaults = &defaults;
        AppKitUpdateManager manager(std::move(dependencies));
        EXPECT_EQ(manager.config().notificationPrefix, "com.zento.updater");
        EXPECT_EQ(manager.config().sessionID, std::to_string(::getpid()));
        EXPECT_EQ(manager.config().helperExecutableName, "ZentoUpdaterTool");
        EXPECT_FALSE(manager.config().updateURL);
    }

    testing::writeFile(home.path() / "Named.app/Contents/Info.plist",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                       "<key>CFBundleName</key><string>Plain</string>"
                       "<key>CFBundleIdentifier</key><string>com.zento.screenshot</string>"
                       "<key>CFBundleVersion</key><string>101</string></dict></plist>");
    Bundle::setMainBundlePath(home.path() / "Named.app");
    // The list has no CFBundleDisplayName, so the name comes from CFBundleName.
    EXPECT_EQ(AppKitUpdateManager::hostAppDisplayName(), "Plain");
    EXPECT_EQ(HostAppInfo::build(), "101");
    EXPECT_EQ(HostAppInfo::bundleIdentifier(), "com.zento.screenshot");
    // An empty path takes the override back, so that later tests do not see a bundle in a deleted
    // temporary home.
    Bundle::setMainBundlePath({});
}

// Moves the folder through the candidate places and checks which one wins. It calls find and
// candidateFolders directly, because updaterResourceBundle keeps its first answer for the whole
// process and would stop the test program on a failure.
TEST(UpdaterResources, TheResourceBundleIsTheFirstFoundInItsPlaces) {
    testing::TempHome home;
    const fs::path app = home.path() / "Z.app";
    const fs::path resources = app / "Contents/Resources";
    fs::create_directories(resources);
    Bundle::setMainBundlePath(app);
    // The test program is in no bundle: the main bundle's resources and folder remain.
    EXPECT_EQ(UpdaterResourceBundle::candidateFolders(), (std::vector<fs::path>{resources, app}));
    // Both places exist, but neither holds the resource folder yet.
    EXPECT_FALSE(UpdaterResourceBundle::find(UpdaterResourceBundle::candidateFolders()));
    // Beside the bundle folder only (the third place) it is still found.
    fs::create_directories(app / UpdaterResourceBundle::folderName);
    EXPECT_EQ(UpdaterResourceBundle::find(UpdaterResourceBundle::candidateFolders()),
              app / UpdaterResourceBundle::folderName);
    fs::create_directories(resources / UpdaterResourceBundle::folderName);
    // The folder now lies in both places, and the one in Resources wins because it comes first in
    // the list.
    EXPECT_EQ(UpdaterResourceBundle::find(UpdaterResourceBundle::candidateFolders()),
              resources / UpdaterResourceBundle::folderName);
    // A file of that name is no bundle.
    fs::remove_all(resources / UpdaterResourceBundle::folderName);
    fs::remove_all(app / UpdaterResourceBundle::folderName);
    testing::writeFile(resources / UpdaterResourceBundle::folderName, "x");
    EXPECT_FALSE(UpdaterResourceBundle::find(UpdaterResourceBundle::candidateFolders()));
    // Places that do not exist are left out.
    Bundle::setMainBundlePath(home.path() / "None.app");
    EXPECT_TRUE(UpdaterResourceBundle::candidateFolders().empty());
    Bundle::setMainBundlePath({});

    // The built application carries it.
    EXPECT_TRUE(
        UpdaterResourceBundle::find({ZS_BINARY_DIR "/Zento Screenshot.app/Contents/Resources"}));
}

TEST(UpdaterResourcesDeathTest, WithoutTheResourceBundleTheProcessStopsNamingIt) {
    // In this style the child runs the program anew for this one test. It starts without threads
    // left by earlier tests and with a lookup that has not yet cached a bundle.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            testing::TempHome home;
            Bundle::setMainBundlePath(home.path() / "None.app");
            updaterResourceBundle();
        },
        "unable to find bundle named ZentoUpdaterKit_AppKitUpdater");
}

// The plist names the icon without an extension. The first lookup finds no such file, and the
// second finds the PNG written in between, so the icon is not remembered from the first call.
TEST(UpdaterResources, TheApplicationIconComesFromTheBundlesIconFile) {
    testing::TempHome home;
    const fs::path app = home.path() / "Z.app";
    testing::writeFile(app / "Contents/Info.plist",
                       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                       "<key>CFBundleIconFile</key><string>AppIcon</string></dict></plist>");
    Bundle::setMainBundlePath(app);
    // Named but missing: the application's window icon, none here.
    EXPECT_TRUE(AppKitUpdateManager::hostAppIcon().isNull());
    QImage pixels(32, 32, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    // QImage::save does not create missing folders.
    fs::create_directories(app / "Contents/Resources");
    ASSERT_TRUE(
        pixels.save(QString::fromStdString((app / "Contents/Resources/AppIcon.png").string())));
    const QIcon icon = AppKitUpdateManager::hostAppIcon();
    ASSERT_FALSE(icon.isNull());
    // Samples the middle of the picture, away from edges that scaling or smoothing could blend.
    EXPECT_EQ(icon.pixmap(QSize(32, 32)).toImage().pixelColor(16, 16), QColor(Qt::red));
    Bundle::setMainBundlePath({});
}

// Unknown keys are ignored. Text that is not JSON, or a value of the wrong type such as a number
// for feedURL, leaves the setting empty instead of failing the whole parse.
TEST(UpdaterSettings, TestSettingsAreReadFromTheirFile) {
    const auto settings = TestSettings::parse(
        R"({"feedURL":"https://127.0.0.1:1/f","caFile":"/c","helperSocket":"/s",)"
        R"("installRoot":"/r","idleThreshold":2.5,"unknown":1,)"
        R"("statisticsOrigin":"https://127.0.0.1:2","statisticsCaFile":"/sc"})");
    EXPECT_EQ(settings.feedURL, "https://127.0.0.1:1/f");
    EXPECT_EQ(settings.caFile, "/c");
    EXPECT_EQ(settings.helperSocket, "/s");
    EXPECT_EQ(settings.installRoot, fs::path("/r"));
    EXPECT_EQ(settings.idleThresholdSeconds, 2.5);
    EXPECT_EQ(settings.statisticsOrigin, "https://127.0.0.1:2");
    EXPECT_EQ(settings.statisticsCaFile, "/sc");
    EXPECT_FALSE(TestSettings::parse("not json").feedURL);
    EXPECT_FALSE(TestSettings::parse(R"({"feedURL":3})").feedURL);
}

// Pins the table from error domain and code to the reason shown to the user, with neighbours just
// outside the ranges.
TEST(UpdaterSettings, FailureReasonsFollowTheDomainAndCode) {
    struct Row {
        const char* domain;
        int code;
        Reason reason;
    };
    // For the updater's own domain the code is an HTTP status: 400 and 599 blame the server, while
    // 304 and 600 lie outside and stay unknown. In the same way -60005 to -60007 mean a lack of
    // permission and -60008 no longer does. Among the URL errors, a timeout counts against the
    // server but a lost connection against the network.
    const std::vector<Row> rows = {
        {"SMJobBless", -1, Reason::permissionDenied},
        {"com.apple.ServiceManagement.framework", 3, Reason::permissionDenied},
        {"NSOSStatusErrorDomain", -60005, Reason::permissionDenied},
        {"NSOSStatusErrorDomain", -60006, Reason::permissionDenied},
        {"NSOSStatusErrorDomain", -60007, Reason::permissionDenied},
        {"NSOSStatusErrorDomain", -60008, Reason::unknown},
        {"NSPOSIXErrorDomain", 28, Reason::insufficientDiskSpace},
        {"NSCocoaErrorDomain", 640, Reason::insufficientDiskSpace},
        {"NSURLErrorDomain", -1001, Reason::serverUnavailable},
        {"NSURLErrorDomain", -1011, Reason::serverUnavailable},
        {"NSURLErrorDomain", -1200, Reason::serverUnavailable},
        {"NSURLErrorDomain", -1005, Reason::networkInterrupted},
        {"NSURLErrorDomain", -1002, Reason::networkInterrupted},
        {"AppKitUpdater", 400, Reason::serverUnavailable},
        {"AppKitUpdater", 599, Reason::serverUnavailable},
        {"AppKitUpdater", 304, Reason::unknown},
        {"AppKitUpdater", 600, Reason::unknown},
        {"PrivilegedUpdaterConnector", -2, Reason::unknown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.domain) + " " + std::to_string(row.code));
        EXPECT_EQ(AppKitUpdateManager::failureReason({row.domain, row.code, ""}), row.reason);
    }
}

// One manual check for each kind of answer, from a usable entry to a server that stalls, with the
// state it must end in.
TEST_F(UpdateManagerTest, FeedAnswersBecomeTheirStates) {
    Server::Resource stall = Server::stalling();
    m_server->set("/normal", Server::file(feed(kNormal)));
    m_server->set("/mandatory", Server::file(feed(kMandatory)));
    m_server->set("/304", Server::errorStatus(304));
    m_server->set("/503", Server::errorStatus(503));
    m_server->set("/empty", Server::file(""));
    m_server->set("/html", Server::file("<html><body>maintenance</body></html>"));
    // 5 MiB of spaces: a body this large ends like an unavailable server.
    m_server->set("/huge", Server::file(std::string(5u << 20, ' ')));
    m_server->set("/stall", stall);
    m_server->set("/plain", Server::redirectTo("http://127.0.0.1:1/feed"));
    struct Row {
        const char* path;
        UpdateState state;
        bool entry;
    };
    // A status reaches the user through the same mapping as other errors, so 503 blames the server
    // while 304 has no reason of its own. Answers that hold no usable entry, empty or HTML, count
    // as an unavailable server too. Only the first two rows leave a feed entry behind.
    const std::vector<Row> rows = {
        {"/normal", {Kind::available, std::nullopt}, true},
        {"/mandatory", {Kind::required, std::nullopt}, true},
        {"/304", {Kind::checkFailed, Reason::unknown}, false},
        {"/503", {Kind::checkFailed, Reason::serverUnavailable}, false},
        {"/empty", {Kind::checkFailed, Reason::serverUnavailable}, false},
        {"/html", {Kind::checkFailed, Reason::serverUnavailable}, false},
        {"/huge", {Kind::checkFailed, Reason::serverUnavailable}, false},
        {"/stall", {Kind::checkFailed, Reason::serverUnavailable}, false},
        {"/plain", {Kind::checkFailed, Reason::networkInterrupted}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        m_manager->resetUpdateSession();
        // The recorder gathers across rows; without this the first shown state would be that of
        // the first row.
        m_window.shown.clear();
        const auto start = std::chrono::steady_clock::now();
        manualCheck(row.path);
        // Matters for the stalled feed, whose 400 ms deadline has to end the check; the limit is
        // wide enough for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        EXPECT_EQ(lastState(), row.state);
        EXPECT_EQ(m_manager->xmlInfo().has_value(), row.entry);
        ASSERT_FALSE(m_window.shown.empty());
        // A manual check shows its progress at once, and the result replaces it as the last state
        // shown.
        EXPECT_EQ(m_window.shown.front().state.kind, Kind::checking);
        EXPECT_EQ(m_window.shown.back().state, row.state);
    }
    // The builder did not set this version; it equals the host's fall back version.
    EXPECT_EQ(m_window.shown.back().oldVersion, "1.0.0");
    // The http:// location was never asked for.
    EXPECT_EQ(m_server->connectionCount(), static_cast<int>(rows.size()));
}

// The pending flag has to survive the end of the session, since it is what makes the next
// automatic checks ignore their interval.
TEST_F(UpdateManagerTest, AMandatoryEntrySetsTheFlagUntilAFeedSaysOtherwise) {
    m_server->set("/feed", Server::file(feed(kMandatory)));
    manualCheck("/feed");
    EXPECT_EQ(lastState()->kind, Kind::required);
    // Written when the entry is accepted, before the user has started anything.
    EXPECT_TRUE(m_defaults->boolean("has_pending_mandatory_update"));
    EXPECT_TRUE(m_manager->isMandatoryUpdatePending());
    m_manager->windowWillClose();
    EXPECT_FALSE(m_manager->xmlInfo());
    EXPECT_TRUE(m_manager->isMandatoryUpdatePending()); // from the stored flag

    // Only a new feed answer without a mandatory entry takes the flag back here; closing the
    // window above did not.
    m_server->set("/feed", Server::file(feed(kNormal)));
    manualCheck("/feed");
    EXPECT_FALSE(m_defaults->boolean("has_pending_mandatory_update"));
    EXPECT_FALSE(m_manager->isMandatoryUpdatePending());
}

TEST_F(UpdateManagerTest, ASilentEntrySendsThePayloadWithoutShowingAnything) {
    m_server->set("/feed", Server::file(feed(kSilent)));
    // The last check counts as made at time 0, so without this step the automatic check would come
    // too early and ask nothing.
    m_clock.advance(1h);
    m_manager->checkForUpdatesAutomatically(m_server->url("/feed"), builder());
    ASSERT_TRUE(spinUntil([&] { return !m_helper->payloads().empty(); }));
    // The helper records the payload before the manager has handled the reply, so the state needs
    // its own wait.
    ASSERT_TRUE(spinUntil([&] { return lastState() && lastState()->kind == Kind::downloading; }));
    EXPECT_TRUE(m_window.shown.empty());
    EXPECT_EQ(m_installs.load(), 1); // the helper was not installed yet
    const auto payload = UpdatePayload::decode(m_helper->payloads().front());
    ASSERT_TRUE(payload) << payload.error().localizedDescription;
    EXPECT_EQ(payload->downloadURL(), "https://127.0.0.1/z.zip");
    // The feed gave the first half in capitals; the payload carries the digest in lower case.
    EXPECT_EQ(payload->expectedMD5(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(payload->version(), "1.3.0");
    // The helper is told which process asked, and the session takes its name from the same process
    // number.
    EXPECT_EQ(payload->parentPID(), ::getpid());
    EXPECT_EQ(payload->currentAppPath(), "/opt/Zento Screenshot.app");
    EXPECT_EQ(payload->sessionID(), std::to_string(::getpid()));
}

// Each row breaks one step between the button and a running update: the entry itself, the helper's
// answer or the helper's installation. The reason and the number of log lines together show which
// step was blamed.
TEST_F(UpdateManagerTest, StartFailuresShowUpdateFailed) {
    struct Row {
        const char* name;
        testing::FakeUpdateHelper::Answer answer;
        PrivilegedUpdaterConnector::InstallerRun run;
        bool withMD5;
        Reason reason;
    };
    using Run = PrivilegedUpdaterConnector::InstallerRun;
    using Answer = testing::FakeUpdateHelper::Answer;
    // A missing digest fails although the helper would have said yes. Exits 126 and 21 are both
    // failures of the installer, but only the first is the user's own refusal and becomes
    // permissionDenied. The last three rows end as helperNotInstalled for three different causes.
    const std::vector<Row> rows = {
        {"no digest", Answer::yes, {}, false, Reason::fileDamagedOrIncomplete},
        {"start refused", Answer::no, {}, true, Reason::unknown},
        {"no reply", Answer::never, {}, true, Reason::unknown},
        {"authorisation cancelled",
         Answer::yes,
         {Run::Kind::exited, 126, ""},
         true,
         Reason::permissionDenied},
        // The helper could not be installed: that is what the user is told, not a lack of
        // permission, and the log holds the reason.
        {"installer step failed",
         Answer::yes,
         {Run::Kind::exited, 21, ""},
         true,
         Reason::helperNotInstalled},
        {"unsafe installer location",
         Answer::yes,
         {Run::Kind::unsafeLocation, 0, "/home/u/build"},
         true,
         Reason::helperNotInstalled},
        {"no administrator prompt",
         Answer::yes,
         {Run::Kind::noPkexec, 0, ""},
         true,
         Reason::helperNotInstalled},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both are set before the update starts, because the helper and the installer lambda read
        // them while it runs.
        m_helper->startAnswer = row.answer;
        m_installerRun = row.run;
        m_server->set("/feed", Server::file(feed(kNormal, row.withMD5)));
        m_manager->resetUpdateSession();
        manualCheck("/feed");
        ASSERT_EQ(lastState()->kind, Kind::available);
        // The log gathers over the rows, so each row compares with the size just before its own
        // start.
        const std::size_t lines = logged().size();
        m_manager->startUpdate();
        ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::updateFailed; }));
        EXPECT_EQ(lastState()->failureReason, row.reason);
        const std::vector<std::string> now = logged();
        // An installer that succeeded has nothing to log, and the failure must come from a later
        // step or from the entry.
        if (row.run.kind == Run::Kind::exited && row.run.status == 0) {
            EXPECT_EQ(now.size(), lines);
            continue;
        }
        ASSERT_EQ(now.size(), lines + 1);
        // rfind from position 0 matches only at the start of the line, so this tests the prefix
        // and leaves the detail behind it free.
        EXPECT_EQ(now.back().rfind("[Updater] update not started: the helper could not be "
                                   "installed: ",
                                   0),
                  0u)
            << now.back();
        // For a refused location the log has to name the folder, as the state shown to the user
        // does not carry it.
        if (row.run.kind == Run::Kind::unsafeLocation) {
            EXPECT_NE(now.back().find("/home/u/build"), std::string::npos) << now.back();
        }
    }
    // The user's own refusal of the password stays a lack of permission.
    EXPECT_EQ(AppKitUpdateManager::helperInstallationFailureReason(
                  {std::string(PrivilegedUpdaterConnector::osStatusDomain),
                   PrivilegedUpdaterConnector::authorizationDenied, ""}),
              Reason::permissionDenied);
}

TEST_F(UpdateManagerTest, OnlyAnHttpsPackageAddressMakesAnEntry) {
    struct Row {
        const char* address;
        bool accepted;
    } rows[] = {
        // Refused first: a mandatory entry accepted later sets the stored flag.
        {"http://127.0.0.1/z.zip", false},   {"file:///tmp/z.zip", false},
        {"ftp://host/z.zip", false},         {"https://127.0.0.1/z.zip", true},
        {"HTTPS://example.com/z.zip", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        // A mandatory entry is used so that a refused one can also be shown not to set the pending
        // flag, which would outlast the session.
        std::string entry = feed(kMandatory);
        const std::string from = "https://127.0.0.1/z.zip";
        // Swaps only the address in the ready-made feed; the rest of the entry stays acceptable,
        // so the address alone decides.
        entry.replace(entry.find(from), from.size(), row.address);
        m_server->set("/feed", Server::file(entry));
        m_manager->resetUpdateSession();
        const std::size_t lines = logged().size();
        manualCheck("/feed");
        const std::vector<std::string> now = logged();
        if (row.accepted) {
            EXPECT_EQ(lastState()->kind, Kind::required);
            EXPECT_EQ(now.size(), lines);
            continue;
        }
        // The user sees the same failure as for an unavailable server; the refused address appears
        // only in the log.
        EXPECT_EQ(lastState(), (UpdateState{Kind::checkFailed, Reason::serverUnavailable}));
        EXPECT_FALSE(m_manager->xmlInfo());
        EXPECT_FALSE(m_manager->isMandatoryUpdatePending());
        ASSERT_EQ(now.size(), lines + 1);
        EXPECT_EQ(now.back(), std::string("[Updater] feed entry refused: the download address "
                                          "is not https: ") +
                                  row.address);
    }
}

TEST_F(UpdateManagerTest, AnUnreachableHelperFailsWithinASecond) {
    m_helper.reset();
    m_server->set("/feed", Server::file(feed(kNormal)));
    manualCheck("/feed");
    const auto start = std::chrono::steady_clock::now();
    m_manager->startUpdate();
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::updateFailed; }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(lastState()->failureReason, Reason::unknown);
}

TEST_F(UpdateManagerTest, ARetryCancelsTheRunningCheckSilently) {
    m_server->set("/feed", Server::stalling());
    m_manager->checkForUpdatesManually(m_server->url("/feed"), builder());
    // The first request must have reached the server, otherwise the retry would find nothing in
    // flight to cancel.
    ASSERT_TRUE(spinUntil([&] { return feedRequests() == 1; }));
    // Affects only later requests; the one already stalling stays unanswered.
    m_server->set("/feed", Server::file(feed(kNormal)));
    m_manager->retryUpdateCheck();
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::available; }));
    spinFor(600ms); // past the first check's deadline
    // Looks through the whole record and not just the last state, because a failure shown for a
    // moment would be overwritten by the later result.
    for (const auto& state : m_window.states())
        EXPECT_NE(state.kind, Kind::checkFailed);
    EXPECT_EQ(lastState()->kind, Kind::available);
}

// Follows the request count through the due times of the automatic check, on both sides of each
// limit.
TEST_F(UpdateManagerTest, AutomaticChecksKeepTheirInterval) {
    m_server->set("/feed", Server::errorStatus(503));
    // Waits until no check runs and a drain of the main queue found nothing to do, so that a
    // result still on its way is handled before the next step. It works equally when no check was
    // started.
    auto automatic = [&] {
        m_manager->checkForUpdatesAutomatically(m_server->url("/feed"), builder());
        spinUntil(
            [&] { return !m_manager->isCheckRunning() && DispatchQueue::drainMainQueue() == 0; });
    };
    automatic();
    EXPECT_EQ(feedRequests(), 1);        // the last check lies at time 0
    EXPECT_TRUE(m_window.shown.empty()); // an automatic failure is not shown
    m_clock.advance(60s);
    automatic();
    EXPECT_EQ(feedRequests(), 1);
    // After exactly 60 s nothing was asked, and after 61 s it is: the time passed has to exceed
    // the one-minute interval, not just reach it. The failed check at time 0 counts as the last
    // one.
    m_clock.advance(1s);
    automatic();
    EXPECT_EQ(feedRequests(), 2);

    // An entry's nextUpdate of 1440 minutes: nothing for a day.
    m_server->set("/feed", Server::file("<rss><item><version>1</version><zipUrl>https://x/z"
                                        "</zipUrl><nextUpdate>1440</nextUpdate></item></rss>"));
    // Again one second over the minute, as the new interval applies only once this answer has been
    // read.
    m_clock.advance(61s);
    automatic();
    EXPECT_EQ(feedRequests(), 3);
    EXPECT_TRUE(m_window.shown.empty()); // nothing applies: no session is left behind
    // 1440 minutes are 86400 s, exactly these 24 hours, so the check is not yet due; the single
    // second added below makes it so.
    m_clock.advance(24h);
    automatic();
    EXPECT_EQ(feedRequests(), 3);
    m_clock.advance(1s);
    automatic();
    EXPECT_EQ(feedRequests(), 4);

    // A pending mandatory update checks every time (a failed check leaves the flag as it is).
    m_server->set("/feed", Server::errorStatus(503));
    m_defaults->set("has_pending_mandatory_update", PlistValue(true));
    // The clock is not moved here, and still both calls ask the feed: 4 requests become 6.
    automatic();
    automatic();
    EXPECT_EQ(feedRequests(), 6);
}

// While a session is open, neither an automatic nor a manual check starts a new one, even after
// the interval has passed.
TEST_F(UpdateManagerTest, AnAutomaticCheckLeavesARunningSessionAlone) {
    m_server->set("/feed", Server::file(feed(kNormal)));
    m_clock.advance(1h);
    m_manager->checkForUpdatesAutomatically(m_server->url("/feed"), builder());
    ASSERT_TRUE(spinUntil([&] { return lastState() && lastState()->kind == Kind::available; }));
    // Unlike a manual check, an automatic one opens the window only with its result.
    EXPECT_EQ(m_window.states().front().kind, Kind::available); // checking was never shown
    m_clock.advance(1h);
    m_manager->checkForUpdatesAutomatically(m_server->url("/feed"), builder());
    m_manager->checkForUpdatesManually(m_server->url("/feed"), builder());
    spinFor(100ms);
    // Both later calls ended without a request to the feed.
    EXPECT_EQ(feedRequests(), 1);
    EXPECT_EQ(m_window.states().back().kind, Kind::available); // brought forward again
}

TEST_F(UpdateManagerTest, ClosingTheWindowQueuesOneCancel) {
    m_server->set("/feed", Server::file(feed(kNormal)));
    manualCheck("/feed");
    m_manager->windowWillClose();
    // The session is gone at once, while the cancel travels to the helper on its own. Hence the
    // wait below applies to the helper only.
    EXPECT_FALSE(m_manager->updateStateModle());
    ASSERT_TRUE(spinUntil([&] {
        return m_helper->count(std::string(UpdaterProtocols::selectors::cancelCurrentUpdate)) > 0;
    }));
    // Leaves time for a second cancel or a late start to arrive before the counts are taken.
    spinFor(100ms);
    EXPECT_EQ(m_helper->count(std::string(UpdaterProtocols::selectors::cancelCurrentUpdate)), 1);
    EXPECT_EQ(m_helper->count(std::string(UpdaterProtocols::selectors::startUpdate)), 0);
}

// Reports can arrive late, and a session must not step back from installing to downloading because
// of one.
TEST_F(UpdateManagerTest, HelperStatusesMoveTheSessionForwardOnly) {
    using State = UpdateIPC::State;
    m_server->set("/feed", Server::file(feed(kMandatory)));
    manualCheck("/feed");
    m_manager->startUpdate();
    ASSERT_TRUE(spinUntil([&] { return !m_helper->payloads().empty(); }));
    // The payload is recorded before the start is confirmed to the manager; reports sent earlier
    // would meet a session that is not yet downloading.
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::downloading; }));
    EXPECT_TRUE(m_manager->updateStateModle()->isForceUpdate);

    // The order is the point: verifying moves the session on, so the report of 0.9 that follows
    // belongs to a phase already left.
    m_helper->sendStatus({State::downloading, 0.5, std::nullopt, std::nullopt});
    m_helper->sendStatus({State::verifying, 1, std::nullopt, std::nullopt});
    m_helper->sendStatus({State::downloading, 0.9, std::nullopt, std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::installing; }));
    // The helper reported 1 for verifying, but the installing state starts with a progress of 0.
    EXPECT_EQ(m_window.shown.back().progress, 0);
    for (const auto& model : m_window.shown)
        EXPECT_NE(model.progress, 0.9); // the late download report was dropped

    // readyToInstall confirms at once; installed clears the mandatory flag.
    m_helper->sendStatus({State::readyToInstall, 1, std::nullopt, std::nullopt});
    // The test never confirms anything itself; the manager answers the report with exactly one
    // request.
    ASSERT_TRUE(spinUntil([&] {
        return m_helper->count(std::string(UpdaterProtocols::selectors::confirmInstall)) == 1;
    }));
    m_helper->sendStatus({State::installed, 1, std::nullopt, std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::instaled; }));
    EXPECT_FALSE(m_defaults->boolean("has_pending_mandatory_update"));
}

// Losing the connection is a failure while work is under way, but not after the helper has
// reported the installation as done.
TEST_F(UpdateManagerTest, AHelperThatGoesAwayMidRunFailsTheUpdate) {
    using State = UpdateIPC::State;
    struct Row {
        const char* name;
        std::optional<State> lastWord; // the helper's last status before it goes
        Kind expected;
    };
    const std::vector<Row> rows = {
        {"while downloading", State::downloading, Kind::updateFailed},
        {"while installing", State::installing, Kind::updateFailed},
        {"after installing", State::installed, Kind::instaled},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(startNormalUpdate());
        m_helper->sendStatus({*row.lastWord, 0.5, std::nullopt, std::nullopt});
        // The state to wait for before the connection is cut, so that the helper's last report is
        // known to have been handled.
        const Kind shown = *row.lastWord == State::downloading  ? Kind::downloading
                           : *row.lastWord == State::installing ? Kind::installing
                                                                : Kind::instaled;
        ASSERT_TRUE(spinUntil([&] { return lastState()->kind == shown; }));
        m_helper->dropConnections();
        // The result is not checked, since the last row expects no change and uses up the whole
        // 1.5 s. The state afterwards decides.
        spinUntil([&] { return lastState()->kind != shown; }, std::chrono::milliseconds(1500));
        EXPECT_EQ(lastState()->kind, row.expected);
        if (row.expected == Kind::updateFailed) {
            EXPECT_EQ(lastState()->failureReason, Reason::unknown);
        }
    }
}

// An update that reached the helper can still fail at its own report or at the confirmation, and
// the two confirmation failures differ in their reason.
TEST_F(UpdateManagerTest, FailedAndUnconfirmedUpdatesShowTheirReason) {
    using State = UpdateIPC::State;
    using Answer = testing::FakeUpdateHelper::Answer;
    struct Row {
        const char* name;
        std::optional<Answer> confirm; // no value: the helper reports failed without a reason
        Reason reason;
    };
    const std::vector<Row> rows = {
        {"failed without a reason", std::nullopt, Reason::unknown},
        {"confirm refused", Answer::no, Reason::installationFailed},
        {"confirm unanswered", Answer::never, Reason::unknown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(startNormalUpdate());
        if (row.confirm) {
            m_helper->confirmAnswer = *row.confirm;
            m_helper->sendStatus({State::readyToInstall, 1, std::nullopt, std::nullopt});
        } else {
            // The text "x" alone gives no reason, so the update ends as unknown.
            m_helper->sendStatus({State::failed, 0, std::string("x"), std::nullopt});
        }
        ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::updateFailed; }));
        EXPECT_EQ(lastState()->failureReason, row.reason);
    }
}

TEST_F(UpdateManagerTest, BackgroundInstallationReportsOnTheMainThread) {
    m_installerRun = {PrivilegedUpdaterConnector::InstallerRun::Kind::exited, 127, ""};
    // The outer optional tells whether the completion ran, the inner one whether it carried an
    // error. A single optional could not tell success from no answer yet.
    std::optional<std::optional<UpdaterError>> outcome;
    m_manager->installHelperToolInBackground([&](std::optional<UpdaterError> error) {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        outcome = error;
    });
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    // Exit 127 of the installer arrives as this code, which the reason table maps to a lack of
    // permission.
    EXPECT_EQ((*outcome)->code, -60005);
    EXPECT_EQ(AppKitUpdateManager::failureReason(**outcome), Reason::permissionDenied);
    EXPECT_FALSE(m_manager->updateStateModle()); // nothing is shown for it
}

// One privileged call, waited for: how often its completion ran and with what.
struct CallOutcome {
    // Guards the count and the error, which the completion writes on whichever thread it is
    // called.
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::optional<PrivilegedCallError> error;

    // The returned function refers to this object, so the object has to outlive the call,
    // including a second completion that comes late.
    PrivilegedCallCompletion completion() {
        return [this](std::optional<PrivilegedCallError> received) {
            std::lock_guard lock(mutex);
            ++calls;
            error = std::move(received);
            changed.notify_all();
        };
    }
    // Blocks without draining the main queue, so it relies on the completion arriving without the
    // main thread's help. Testing the count also covers a completion that ran before the wait
    // began.
    bool wait() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return calls > 0; });
    }
};

// Wraps a file error in the type that the completions deliver, so that the table can compare whole
// values.
std::optional<PrivilegedCallError> fileError(PrivilegedFileError::Kind kind, std::string text) {
    return PrivilegedCallError(PrivilegedFileError{kind, std::move(text)});
}

// Whatever happens to the connection around the reply, the caller gets one completion, the helper
// one request with the arguments in their wire form, and the installer has run before it.
TEST_F(UpdateManagerTest, PrivilegedCallsSendOneRequestAndEndOnce) {
    namespace sel = UpdaterProtocols::selectors;
    using FileKind = PrivilegedFileError::Kind;
    using json = nlohmann::json;
    // How the stand-in answers, by the first path (or the selector for the uninstall).
    m_helper->setFileCallHandler([](const std::string& selector, const json& arguments,
                                    IpcReply reply, const std::shared_ptr<IpcConnection>& link) {
        // The calls differ in shape: some pass a list of paths first, others a single path, and
        // the helper's own uninstall passes nothing. The selector has to be tested first, as there
        // is no first argument to look at in that case.
        const std::string what = selector == sel::uninstallHelperTool ? "uninstall"
                                 : arguments[0].is_array()            ? arguments[0][0]
                                                                      : arguments[0];
        // A reply followed by the end of the connection offers two ways to finish the same call;
        // the reply came first and has to win.
        if (what == "ok-then-drop") {
            reply.send(json::array({true, nullptr}));
            link->invalidate();
        } else if (what == "drop-then-reply") {
            // Here the connection is already gone when the reply is sent, so the caller must learn
            // of the loss and not of a success.
            link->invalidate();
            reply.send(json::array({true, nullptr}));
        } else if (what == "no-message") {
            reply.send(json::array({false, nullptr}));
        } else if (what == "refused") {
            reply.send(json::array({false, "拒绝删除非法或根目录路径: /"}));
        } else {
            reply.send(json::array({true, nullptr}));
        }
    });
    // Each row pairs a call with its selector, the exact arguments the helper must see and the
    // error the caller must get. The path names double as orders to the handler above; "/x"
    // matches none of them and gets a plain success.
    const struct {
        const char* name;
        std::function<void(AppKitUpdateManager&, PrivilegedCallCompletion)> call;
        std::string selector;
        json arguments;
        std::optional<PrivilegedCallError> error;
    } rows[] = {
        {"reply, then the connection ends",
         [](auto& m, auto done) { m.removeItems({"ok-then-drop"}, done); },
         std::string(sel::removeItemsAtPaths), json::array({json::array({"ok-then-drop"})}),
         std::nullopt},
        {"the connection ends first",
         [](auto& m, auto done) { m.createDirectory("drop-then-reply", 5, -1, done); },
         std::string(sel::createDirectory), json::array({"drop-then-reply", 5, -1}),
         fileError(FileKind::xpcConnectionFailed,
                   "The connection to the helper was invalidated before it replied.")},
        {"a failure without a message",
         [](auto& m, auto done) { m.moveItem("no-message", "/b", true, done); },
         std::string(sel::moveItem), json::array({"no-message", "/b", true}),
         fileError(FileKind::operationFailed, "未知错误")},
        {"a failure with the helper's text",
         [](auto& m, auto done) { m.copyItem("refused", "/b", false, done); },
         std::string(sel::copyItem), json::array({"refused", "/b", false}),
         fileError(FileKind::operationFailed, "拒绝删除非法或根目录路径: /")},
        {"uninstall the application",
         [](auto& m, auto done) {
             m.uninstallMainApp({"/x", "/y"}, true, done);
         },
         std::string(sel::uninstallMainApp), json::array({json::array({"/x", "/y"}), true}),
         std::nullopt},
        {"uninstall the helper", [](auto& m, auto done) { m.uninstallHelperTool(done); },
         std::string(sel::uninstallHelperTool), json::array(), std::nullopt},
    };
    // Counts are taken before each call because the helper and the installer counter are shared by
    // the rows.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int before = m_helper->count(row.selector);
        const int installsBefore = m_installs;
        CallOutcome outcome;
        row.call(*m_manager, outcome.completion());
        ASSERT_TRUE(outcome.wait());
        // The first completion has arrived; the pause gives a wrong second one the time to raise
        // the count.
        spinFor(50ms);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.error, row.error);
        EXPECT_EQ(m_helper->count(row.selector), before + 1);
        EXPECT_EQ(m_helper->arguments(row.selector).back(), row.arguments);
        EXPECT_EQ(m_installs, installsBefore + 1) << "the helper is installed first";
    }
    // Only the connection error adds a prefix to its text. A failed operation shows the helper's
    // words alone, and a missing helper has a fixed sentence that needs no text.
    EXPECT_EQ((PrivilegedFileError{FileKind::xpcConnectionFailed, "gone"}.errorDescription()),
              "XPC 通信异常: gone");
    EXPECT_EQ((PrivilegedFileError{FileKind::operationFailed, "text"}.errorDescription()), "text");
    EXPECT_EQ((PrivilegedFileError{FileKind::helperNotAvailable, {}}.errorDescription()),
              "无法获取提权辅助服务代理");
}

TEST_F(UpdateManagerTest, AnInstallationErrorReachesTheCallerAndNothingIsSent) {
    m_installerRun = {PrivilegedUpdaterConnector::InstallerRun::Kind::exited, 126, {}};
    // Built from the same installer outcome as the call will see, so the test compares the whole
    // error without repeating its code and wording.
    const auto expected = PrivilegedUpdaterConnector::blessingError(m_installerRun);
    ASSERT_TRUE(expected);
    CallOutcome outcome;
    m_manager->uninstallHelperTool(outcome.completion());
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.error, std::optional<PrivilegedCallError>(*expected));
    EXPECT_EQ(m_installs, 1);
    // The installation comes before the request, and its failure ends the call there.
    EXPECT_EQ(m_helper->count(std::string(UpdaterProtocols::selectors::uninstallHelperTool)), 0);
}

// A later resume is dropped without a sign to its caller, and its value appears nowhere.
TEST(OnceContinuation, OnlyTheFirstResumeReachesTheCaller) {
    std::vector<int> seen;
    OnceContinuation<int> once([&](int value) { seen.push_back(value); });
    once.resume(1);
    once.resume(2);
    EXPECT_EQ(seen, std::vector<int>{1});
}

} // namespace
} // namespace zs

namespace zs {
namespace {

using State = UpdateIPC::State;

// Raising the window takes it in front of the user's work, so it must happen for a new state but
// not for each progress report.
TEST_F(UpdateManagerTest, AShownSessionRaisesItsWindowWhenTheStateChangesOnly) {
    m_server->set("/feed", Server::file(feed(kNormal)));
    m_clock.advance(1h);
    m_manager->checkForUpdatesAutomatically(m_server->url("/feed"), builder());
    ASSERT_TRUE(spinUntil([&] { return lastState() && lastState()->kind == Kind::available; }));
    EXPECT_EQ(m_window.made, 1);
    EXPECT_EQ(m_window.mandatory.back(), false); // the floating level
    // The running count over the test is 1 for available, 2 for downloading and 3 for installing.
    EXPECT_EQ(m_window.fronts, 1);

    m_manager->startUpdate();
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::downloading; }));
    ASSERT_TRUE(spinUntil([&] { return !m_helper->payloads().empty(); }));
    EXPECT_FALSE(m_manager->updateStateModle()->isForceUpdate);
    m_helper->sendStatus({State::downloading, 0.3, std::nullopt, std::nullopt});
    m_helper->sendStatus({State::downloading, 0.5, std::nullopt, std::nullopt});
    // Waits for the second report, so that both have been handled before the count of raises is
    // read.
    ASSERT_TRUE(spinUntil([&] { return m_window.shown.back().progress == 0.5; }));
    EXPECT_EQ(m_window.fronts, 2); // downloading once, not for each progress report

    m_helper->sendStatus({State::verifying, 1, std::nullopt, std::nullopt});
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::installing; }));
    // The switch to installing is held back after verifying; the test asks for at least 290 ms
    // between sending the report and seeing the state.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 290ms);
    EXPECT_EQ(m_window.fronts, 3);
    EXPECT_EQ(m_window.made, 1);
}

// Two separate locks are followed here: the window's mandatory mode, which lasts as long as the
// session, and isForceUpdate in the model, which holds only while an update is running.
TEST_F(UpdateManagerTest, AMandatorySessionLocksUntilTheReset) {
    m_server->set("/feed", Server::file(feed(kMandatory)));
    manualCheck("/feed");
    EXPECT_EQ(lastState()->kind, Kind::required);
    EXPECT_TRUE(m_window.mandatory.back());
    // The update has been found but not started, so the model is not locked yet although the
    // window is mandatory.
    EXPECT_FALSE(m_window.shown.back().isForceUpdate);
    m_manager->startUpdate();
    ASSERT_TRUE(spinUntil([&] { return !m_helper->payloads().empty(); }));
    EXPECT_TRUE(m_window.shown.back().isForceUpdate);
    m_helper->sendStatus({State::installing, 1, std::nullopt, std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::installing; }));
    EXPECT_TRUE(m_window.shown.back().isForceUpdate);
    m_helper->sendStatus({State::failed, 0, std::nullopt, std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::updateFailed; }));
    // After the failure the model is unlocked, which leaves the user a way on, while the window
    // itself stays mandatory.
    EXPECT_FALSE(m_window.shown.back().isForceUpdate);
    EXPECT_TRUE(m_window.mandatory.back());

    ::testing::internal::CaptureStdout();
    // Calls the action given to the window with the last model, as a click on the left button
    // would.
    m_window.left(); // close
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Update窗口已正式关闭！"), std::string::npos);
    EXPECT_EQ(m_window.closes, 1);
    EXPECT_GE(m_window.releases, 1);
    // The manager lets go of the window at once, but the object is destroyed on a later turn of
    // the queue, since the close can come from the window's own handler. Hence the spin before the
    // count.
    EXPECT_FALSE(m_manager->updateWindow());
    spinFor(20ms);
    EXPECT_EQ(m_window.destroyed, 1);
}

TEST_F(UpdateManagerTest, TheButtonsActByState) {
    // What a click may cause. Each one has its own trace in the recorders: a close, a feed
    // request, a payload or a started script.
    enum class Effect { nothing, close, retry, update, relaunch };
    struct Row {
        Kind state;
        bool left;
        Effect effect;
    };
    // The same side acts differently by state: the right button retries a failed check but
    // restarts a failed update, and during checking, downloading and installing it closes. The
    // left one does nothing where the state offers no second choice, among them a required update.
    const std::vector<Row> rows = {
        {Kind::checkFailed, true, Effect::close},  {Kind::checkFailed, false, Effect::retry},
        {Kind::updateFailed, true, Effect::close}, {Kind::updateFailed, false, Effect::update},
        {Kind::available, true, Effect::close},    {Kind::available, false, Effect::update},
        {Kind::required, true, Effect::nothing},   {Kind::required, false, Effect::update},
        {Kind::checking, true, Effect::nothing},   {Kind::checking, false, Effect::close},
        {Kind::upToDate, false, Effect::close},    {Kind::downloading, true, Effect::nothing},
        {Kind::downloading, false, Effect::close}, {Kind::installing, false, Effect::close},
        {Kind::instaled, true, Effect::nothing},   {Kind::instaled, false, Effect::relaunch},
    };
    m_server->set("/feed", Server::file(feed(kNormal)));
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(row.state) << " left " << row.left);
        m_manager->resetUpdateSession();
        // Lets the work left over from the ended session run before the new one starts.
        spinFor(5ms);
        manualCheck("/feed");
        // Puts the session straight into the row's state, so that no feed or helper has to lead
        // there.
        m_manager->applyUpdateState(UpdateState{row.state, std::nullopt}, 0);
        // Taken after the setup, so that only the effects of the click itself are counted.
        const int closes = m_window.closes;
        const int requests = feedRequests();
        const auto payloads = m_helper->payloads().size();
        const auto spawns = m_spawns.size();
        (row.left ? m_window.left : m_window.right)();
        spinFor(30ms);
        EXPECT_EQ(m_window.closes - closes, row.effect == Effect::close ? 1 : 0);
        // A close ends the session too, and no other effect does, the relaunch included.
        EXPECT_EQ(!m_manager->updateStateModle(), row.effect == Effect::close);
        if (row.effect == Effect::retry) {
            ASSERT_TRUE(spinUntil([&] { return feedRequests() == requests + 1; }));
        }
        if (row.effect == Effect::update) {
            ASSERT_TRUE(spinUntil([&] { return m_helper->payloads().size() == payloads + 1; }));
        }
        EXPECT_EQ(m_spawns.size() - spawns, row.effect == Effect::relaunch ? 1u : 0u);
        if (row.effect == Effect::nothing) {
            EXPECT_EQ(lastState()->kind, row.state);
        }
    }
    // The restart after a shown session is not silent.
    ASSERT_FALSE(m_spawns.empty());
    EXPECT_EQ(m_spawns.back().script.find("--silent-relaunch"), std::string::npos);
    // Only one row relaunches, so the whole table leaves a single request to end the process.
    EXPECT_EQ(m_terminations, 1);
}

// A silent update that fails or is cancelled just ends its session, even when the helper gave a
// reason that a shown session would display.
TEST_F(UpdateManagerTest, ASilentSessionEndsUnseen) {
    struct Row {
        const char* name;
        UpdateIPC::StatusMessage message;
    };
    const std::vector<Row> rows = {
        {"failed", {State::failed, 0, std::string("no space"), Reason::insufficientDiskSpace}},
        {"cancelled", {State::cancelled, 0, std::nullopt, std::nullopt}},
    };
    m_server->set("/feed", Server::file(feed(kSilent)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each round needs its own hour, because the previous automatic check restarted the
        // interval.
        m_clock.advance(1h);
        const auto payloads = m_helper->payloads().size();
        m_manager->checkForUpdatesAutomatically(m_server->url("/feed"), builder());
        ASSERT_TRUE(spinUntil([&] { return m_helper->payloads().size() == payloads + 1; }));
        m_helper->sendStatus({State::downloading, 0.4, std::nullopt, std::nullopt});
        m_helper->sendStatus(row.message);
        // The session disappears instead of stopping in updateFailed, where it would keep later
        // checks from starting.
        ASSERT_TRUE(spinUntil([&] { return !m_manager->updateStateModle(); }, 2s));
        EXPECT_FALSE(m_manager->xmlInfo());
    }
    EXPECT_EQ(m_window.made, 0);
    EXPECT_TRUE(m_window.shown.empty());
}

// Most rows differ from the idle first one in a single fact, so a wrong answer points to the
// question that was missed.
TEST_F(UpdateManagerTest, TheBusyTestAsksInOrder) {
    struct Row {
        const char* name;
        std::optional<bool> handler;
        std::vector<AppWindow> windows;
        bool active;
        double idle;
        bool busy;
    };
    // In order: the window's number, visible, minimised, width, height and tray icon, as the rows
    // below vary them.
    const AppWindow big{7, true, false, 800, 600, false};
    // A side of 1 is too small to count as a window in use. 29.9 s since the last input is busy
    // and exactly 30 s is not; an unknown idle time, given as -1, does not count as typing. Window
    // 42 is visible and large enough, and is left out only because it is the update window.
    const std::vector<Row> rows = {
        {"all idle", std::nullopt, {}, false, 45, false},
        {"the shell is busy", true, {}, false, 45, true},
        {"the shell is not", false, {}, false, 45, false},
        {"a window in use", std::nullopt, {big}, false, 45, true},
        {"hidden", std::nullopt, {{7, false, false, 800, 600, false}}, false, 45, false},
        {"minimised", std::nullopt, {{7, true, true, 800, 600, false}}, false, 45, false},
        {"1 by 1", std::nullopt, {{7, true, false, 1, 1, false}}, false, 45, false},
        {"1 high", std::nullopt, {{7, true, false, 800, 1, false}}, false, 45, false},
        {"the tray", std::nullopt, {{7, true, false, 22, 22, true}}, false, 45, false},
        {"the update window", std::nullopt, {{42, true, false, 480, 204, false}}, false, 45, false},
        {"active", std::nullopt, {}, true, 45, true},
        {"typing", std::nullopt, {}, false, 29.9, true},
        {"exactly the threshold", std::nullopt, {}, false, 30, false},
        {"no idle time known", std::nullopt, {}, false, -1, false},
    };
    // A shown session makes the update window whose own window does not count.
    m_server->set("/feed", Server::file(feed(kNormal)));
    manualCheck("/feed");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The value is copied into the handler, and rows without one clear what an earlier row had
        // set.
        if (row.handler)
            m_manager->customIsAppBusyHandler = [value = *row.handler] { return value; };
        else
            m_manager->customIsAppBusyHandler = nullptr;
        m_facts.windows = row.windows;
        m_facts.active = row.active;
        m_idle->seconds = row.idle;
        EXPECT_EQ(m_manager->isUserBusy(), row.busy);
    }
}

// Brings a silent update to its installed state, from where each test follows the wait for an idle
// user and the relaunch.
class SilentInstallTest : public UpdateManagerTest {
protected:
    /// An automatic check of a silent entry, installed by the helper.
    void installSilently() {
        m_server->set("/feed", Server::file(feed(kSilent)));
        m_clock.advance(1h);
        m_manager->checkForUpdatesAutomatically(m_server->url("/feed"), builder());
        // Any payload satisfies this wait, so the function suits one call per test.
        ASSERT_TRUE(spinUntil([&] { return !m_helper->payloads().empty(); }));
        m_helper->sendStatus({State::readyToInstall, 1, std::nullopt, std::nullopt});
        m_helper->sendStatus({State::installed, 1, std::nullopt, std::nullopt});
        ASSERT_TRUE(spinUntil([&] { return lastState() && lastState()->kind == Kind::instaled; }));
    }
};

TEST_F(SilentInstallTest, AnIdleUserGetsTheRelaunchAtOnce) {
    // 45 s lies above the 30 s at which a user counts as idle, so no waiting round is needed.
    m_idle->seconds = 45;
    installSilently();
    ASSERT_EQ(m_spawns.size(), 1u);
    EXPECT_EQ(m_spawns[0].script, AppKitUpdateManager::relaunchScript(true));
    EXPECT_NE(m_spawns[0].script.find("exec \"$2\" --silent-relaunch"), std::string::npos);
    // The script gets the old process number as its first argument and the program's path as its
    // second, which is the "$2" above. The space in the path stays inside one argument.
    EXPECT_EQ(m_spawns[0].arguments, (std::vector<std::string>{std::to_string(::getpid()),
                                                               "/opt/Z S.app/Contents/MacOS/z"}));
    EXPECT_EQ(m_terminations, 1);
    EXPECT_EQ(m_window.made, 0);
}

TEST_F(SilentInstallTest, ABusyUserIsAskedAgainEveryTick) {
    bool busy = true;
    // Reads the local by reference, so the change further down is seen at the next tick.
    m_manager->customIsAppBusyHandler = [&] { return busy; };
    installSilently();
    EXPECT_TRUE(m_manager->isSilentIdleCheckRunning());
    // Covers about three ticks of 40 ms, and each of them must find the user busy.
    spinFor(150ms);
    EXPECT_TRUE(m_spawns.empty());
    // A modal dialog holds the ticks even when the user is otherwise idle.
    m_facts.modal = true;
    busy = false;
    spinFor(150ms);
    EXPECT_TRUE(m_spawns.empty());
    m_facts.modal = false;
    // With the dialog gone and the user idle, one of the next ticks starts the script; the wait
    // then ends itself.
    ASSERT_TRUE(spinUntil([&] { return !m_spawns.empty(); }, 1s));
    EXPECT_FALSE(m_manager->isSilentIdleCheckRunning());
    EXPECT_EQ(m_terminations, 1);
}

TEST_F(SilentInstallTest, AManualCheckStopsTheWait) {
    // 2 s since the last input keeps the user busy, so the wait is running when the manual check
    // comes.
    m_idle->seconds = 2;
    installSilently();
    EXPECT_TRUE(m_manager->isSilentIdleCheckRunning());
    m_manager->checkForUpdatesManually(m_server->url("/feed"), builder());
    spinFor(20ms);
    EXPECT_FALSE(m_manager->isSilentIdleCheckRunning());
    // The user is idle from now on. A wait that had survived the manual check would start the
    // script within the next ticks.
    m_idle->seconds = 45;
    spinFor(150ms);
    EXPECT_TRUE(m_spawns.empty());
}

TEST_F(SilentInstallTest, AFailedSpawnKeepsTheApplicationRunning) {
    m_idle->seconds = 45;
    m_spawnResult = std::nullopt;
    ::testing::internal::CaptureStdout();
    installSilently();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("启动重启脚本失败: "), std::string::npos);
    EXPECT_EQ(m_spawns.size(), 1u);
    // Ending the process without a started script would leave the user with no application at all,
    // so the failure keeps it alive and is not tried again.
    EXPECT_EQ(m_terminations, 0);
    EXPECT_FALSE(m_manager->isSilentIdleCheckRunning());
}

// Runs the real script against real processes, where the other tests only look at its text.
TEST(RelaunchScript, WaitsForTheOldProcessThenStartsThePathAsOneArgument) {
    testing::TempHome home;
    // Quotes, spaces and dollar signs would be split or expanded if the path were pasted into the
    // script's text; as an argument it has to arrive unchanged.
    const fs::path macos = home.path() / "Z a'b\"c $HOME.app" / "Contents" / "MacOS";
    fs::create_directories(macos);
    const fs::path program = macos / "Zento $1 Screenshot";
    const fs::path out = home.path() / "out";
    // Stands in for the application and writes down how many arguments it got and which, so that a
    // split path or a stray argument would show.
    testing::writeFile(program, "#!/bin/sh\necho \"started $#:$*\" > \"" + out.string() + "\"\n");
    fs::permissions(program, fs::perms::owner_all);

    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        // The output of the previous round would otherwise pass for an early start.
        fs::remove(out);
        // Plays the old application, which lives on for 0.4 s; the look at the output after 0.2 s
        // falls well within that.
        const auto old = spawnShellScript("sleep 0.4", "old", {});
        ASSERT_TRUE(old);
        const auto script =
            spawnShellScript(AppKitUpdateManager::relaunchScript(silent), "zento-relaunch",
                             {std::to_string(*old), program.string()});
        ASSERT_TRUE(script);
        spinFor(200ms);
        EXPECT_FALSE(fs::exists(out)); // the old process still runs
        int status = 0;
        ::waitpid(*old, &status, 0); // reaped: kill -0 now fails
        ::waitpid(*script, &status, 0);
        std::string text;
        // The script hands over to the program with exec, so the wait for the script's process
        // above has also waited for the program to finish writing.
        ASSERT_TRUE(AtomicFile::read(out, text));
        EXPECT_EQ(text, silent ? "started 1:--silent-relaunch\n" : "started 0:\n");
    }
    EXPECT_TRUE(AppKitUpdateManager::wasStartedWithSilentRelaunch({"z", "--silent-relaunch"}));
    EXPECT_FALSE(AppKitUpdateManager::wasStartedWithSilentRelaunch({"z"}));
}

} // namespace
} // namespace zs

namespace zs {
namespace {

// Repeats the closing rules with the real window instead of the recorder: a normal session ends by
// the user's close, a mandatory one refuses it and ends when the helper reports a cancel.
TEST_F(UpdateManagerTest, TheRealWindowClosesIntoAResetAndAMandatoryOneOnlyByTheHelper) {
    m_realWindow = true;
    makeManager();
    m_server->set("/feed", Server::file(feed(kNormal)));
    manualCheck("/feed");
    auto* controller = dynamic_cast<UpdateWindowController*>(m_manager->updateWindow());
    ASSERT_TRUE(controller);
    // Becomes null when the widget is deleted, which allows asking about it after the controller
    // is gone.
    QPointer<QWidget> window = controller->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller->level(), 3);
    EXPECT_TRUE(window->close()); // the title bar's close button
    // The window's close has ended the session within the same call; only the deletion of the
    // widget is still to come.
    EXPECT_FALSE(m_manager->updateStateModle());
    EXPECT_FALSE(m_manager->updateWindow());
    spinFor(10ms);
    // Outside an event loop Qt does not deliver deferred deletes by itself, and spinFor drains
    // only the dispatch queue. Without this push the widget would still exist below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());

    m_server->set("/feed", Server::file(feed(kMandatory)));
    manualCheck("/feed");
    // The previous controller belonged to the ended session, so both pointers have to be fetched
    // anew.
    controller = dynamic_cast<UpdateWindowController*>(m_manager->updateWindow());
    ASSERT_TRUE(controller);
    window = controller->window();
    EXPECT_EQ(controller->level(), 8);
    // close returns false because the window refused it, and the session goes on.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(m_manager->updateStateModle());
    controller->contentViewController()->rightButton()->click(); // UPDATE_NOW
    ASSERT_TRUE(spinUntil([&] { return !m_helper->payloads().empty(); }));
    // Once the mandatory update runs, the model is locked and offers no button to leave it by.
    EXPECT_TRUE(controller->contentViewController()->rightButton()->isHidden());
    m_helper->sendStatus({UpdateIPC::State::cancelled, 0, std::nullopt, std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return !m_manager->updateStateModle(); }));
    // The widget is hidden at once but still exists, so the pointer can be used here; it is
    // deleted with the deferred events below.
    EXPECT_FALSE(window->isVisible());
    spinFor(10ms);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace
} // namespace zs
