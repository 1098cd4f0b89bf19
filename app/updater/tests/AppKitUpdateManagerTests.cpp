#include "AppKitUpdateManager.h"
#include "Bundle.h"
#include "Dispatch.h"
#include "FakeClock.h"
#include "FakeUpdateHelper.h"
#include "FakeUpdateWindow.h"
#include "HostAppInfo.h"
#include "HttpsClient.h"
#include "LoopbackHttpsServer.h"
#include "PropertyList.h"
#include "TempHome.h"
#include "TestSettings.h"
#include "UpdatePayload.h"
#include "UpdaterProtocols.h"
#include "UserDefaults.h"

#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = testing::LoopbackHttpsServer;
using Kind = UpdateStateKind;
using Reason = UpdateIPC::FailureReason;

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

void spinFor(std::chrono::milliseconds duration) {
    spinUntil([] { return false; }, duration);
}

std::string feed(int updateType, bool withMD5 = true, int nextUpdate = 1) {
    return "<?xml version=\"1.0\"?><rss><channel><item><version>130</version>"
           "<versionString>1.3.0</versionString><zipUrl>https://127.0.0.1/z.zip</zipUrl>" +
           std::string(withMD5 ? "<zipMD5>0123456789ABCDEF0123456789abcdef</zipMD5>" : "") +
           "<updateType>" + std::to_string(updateType) + "</updateType><targetBuild>1" +
           "</targetBuild><nextUpdate>" + std::to_string(nextUpdate) +
           "</nextUpdate></item></channel></rss>";
}
constexpr int kNormal = 0;
constexpr int kMandatory = 1;
constexpr int kSilent = 2;

UpdateStateModelBuilder builder() {
    return [](const UpdateState& state) {
        UpdateStateModel model;
        model.state = state;
        model.title = "title";
        return std::optional<UpdateStateModel>(model);
    };
}

class UpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Bundle::setMainBundlePath(m_home.path() / "None.app");
        m_defaults = std::make_unique<UserDefaults>(m_home.path() / "prefs");
        m_server = std::make_unique<Server>(m_home.path());
        m_helper = std::make_unique<testing::FakeUpdateHelper>(m_home.path() / "helper.sock");
        testing::writeFile(m_home.path() / "embedded-helper", "helper");
        testing::writeFile(m_home.path() / "installer", "installer");
        makeManager();
    }
    void TearDown() override {
        m_manager.reset();
        DispatchQueue::drainMainQueue();
        m_helper.reset();
        m_server.reset();
        Bundle::setMainBundlePath({});
    }

    void makeManager() {
        m_manager.reset();
        PrivilegedUpdaterConnector::Settings connector;
        connector.paths.installRoot = m_home.path() / "root";
        connector.paths.socketPath = (m_home.path() / "helper.sock").string();
        connector.paths.embeddedHelper = m_home.path() / "embedded-helper";
        connector.paths.installer = m_home.path() / "installer";
        connector.runInstaller = [this](const fs::path&) {
            ++m_installs;
            return m_installerRun;
        };
        connector.replyTimeout = 500ms;
        AppKitUpdateManager::Dependencies dependencies;
        dependencies.defaults = m_defaults.get();
        dependencies.now = [this] { return m_clock.now(); };
        dependencies.http =
            std::make_shared<HttpsClient>(HttpsClient::Settings{m_server->caFile(), "test"});
        dependencies.connector = PrivilegedUpdaterConnector::create(connector);
        dependencies.feedDeadline = 400ms;
        dependencies.currentAppPath = [] { return std::string("/opt/Zento Screenshot.app"); };
        dependencies.makeUpdateWindow = [this] {
            return std::make_unique<testing::FakeUpdateWindow>(m_window);
        };
        dependencies.appWindows = [] { return std::vector<AppWindow>(); };
        dependencies.isApplicationActive = [] { return false; };
        dependencies.secondsSinceLastInput = [] { return std::optional<double>(3600); };
        dependencies.isModalLoopRunning = [] { return false; };
        dependencies.terminate = [] {};
        dependencies.spawnScript = [](const std::string&, const std::string&,
                                      const std::vector<std::string>&) {
            return std::optional<pid_t>();
        };
        m_manager = std::make_unique<AppKitUpdateManager>(std::move(dependencies));
    }

    /// A manual check of a feed path; waits until the check ended.
    void manualCheck(const std::string& path) {
        m_manager->checkForUpdatesManually(m_server->url(path), builder());
        ASSERT_TRUE(spinUntil([&] {
            return !m_manager->isCheckRunning() && m_manager->updateStateModle() &&
                   m_manager->updateStateModle()->state.kind != Kind::checking;
        }));
    }
    std::optional<UpdateState> lastState() const {
        if (!m_manager->updateStateModle())
            return std::nullopt;
        return m_manager->updateStateModle()->state;
    }
    int feedRequests() const { return static_cast<int>(m_server->requests().size()); }

    testing::TempHome m_home;
    testing::FakeClock m_clock;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<testing::FakeUpdateHelper> m_helper;
    testing::UpdateWindowLog m_window;
    std::atomic<int> m_installs{0};
    PrivilegedUpdaterConnector::InstallerRun m_installerRun;
    std::unique_ptr<AppKitUpdateManager> m_manager;
};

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
            defaults.remove("update_interval_num");
            defaults.remove("has_pending_mandatory_update");
        }
        EXPECT_EQ(interval.value(), row.integer);
        EXPECT_EQ(pending.value(), row.flag);
    }
    interval.set(7);
    EXPECT_EQ(*defaults.object("update_interval_num")->asInteger(), 7);
}

TEST(UpdaterSettings, HostInfoAndTheDefaultConfigurationFallBack) {
    testing::TempHome home;
    Bundle::setMainBundlePath(home.path() / "None.app");
    EXPECT_EQ(HostAppInfo::displayName(), program_invocation_short_name);
    EXPECT_EQ(HostAppInfo::shortVersion(), "1.0.0");
    EXPECT_EQ(HostAppInfo::build(), "1");
    {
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
    EXPECT_EQ(AppKitUpdateManager::hostAppDisplayName(), "Plain");
    EXPECT_EQ(HostAppInfo::build(), "101");
    EXPECT_EQ(HostAppInfo::bundleIdentifier(), "com.zento.screenshot");
    Bundle::setMainBundlePath({});
}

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

TEST(UpdaterSettings, FailureReasonsFollowTheDomainAndCode) {
    struct Row {
        const char* domain;
        int code;
        Reason reason;
    };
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

TEST_F(UpdateManagerTest, FeedAnswersBecomeTheirStates) {
    Server::Resource stall = Server::stalling();
    m_server->set("/normal", Server::file(feed(kNormal)));
    m_server->set("/mandatory", Server::file(feed(kMandatory)));
    m_server->set("/304", Server::errorStatus(304));
    m_server->set("/503", Server::errorStatus(503));
    m_server->set("/empty", Server::file(""));
    m_server->set("/html", Server::file("<html><body>maintenance</body></html>"));
    m_server->set("/huge", Server::file(std::string(5u << 20, ' ')));
    m_server->set("/stall", stall);
    m_server->set("/plain", Server::redirectTo("http://127.0.0.1:1/feed"));
    struct Row {
        const char* path;
        UpdateState state;
        bool entry;
    };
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
        m_window.shown.clear();
        const auto start = std::chrono::steady_clock::now();
        manualCheck(row.path);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        EXPECT_EQ(lastState(), row.state);
        EXPECT_EQ(m_manager->xmlInfo().has_value(), row.entry);
        ASSERT_FALSE(m_window.shown.empty());
        EXPECT_EQ(m_window.shown.front().state.kind, Kind::checking);
        EXPECT_EQ(m_window.shown.back().state, row.state);
    }
    EXPECT_EQ(m_window.shown.back().oldVersion, "1.0.0");
    // The http:// location was never asked for.
    EXPECT_EQ(m_server->connectionCount(), static_cast<int>(rows.size()));
}

TEST_F(UpdateManagerTest, AMandatoryEntrySetsTheFlagUntilAFeedSaysOtherwise) {
    m_server->set("/feed", Server::file(feed(kMandatory)));
    manualCheck("/feed");
    EXPECT_EQ(lastState()->kind, Kind::required);
    EXPECT_TRUE(m_defaults->boolean("has_pending_mandatory_update"));
    EXPECT_TRUE(m_manager->isMandatoryUpdatePending());
    m_manager->windowWillClose();
    EXPECT_FALSE(m_manager->xmlInfo());
    EXPECT_TRUE(m_manager->isMandatoryUpdatePending()); // from the stored flag

    m_server->set("/feed", Server::file(feed(kNormal)));
    manualCheck("/feed");
    EXPECT_FALSE(m_defaults->boolean("has_pending_mandatory_update"));
    EXPECT_FALSE(m_manager->isMandatoryUpdatePending());
}

TEST_F(UpdateManagerTest, ASilentEntrySendsThePayloadWithoutShowingAnything) {
    m_server->set("/feed", Server::file(feed(kSilent)));
    m_clock.advance(1h);
    m_manager->checkForUpdatesAutomatically(m_server->url("/feed"), builder());
    ASSERT_TRUE(spinUntil([&] { return !m_helper->payloads().empty(); }));
    ASSERT_TRUE(spinUntil([&] { return lastState() && lastState()->kind == Kind::downloading; }));
    EXPECT_TRUE(m_window.shown.empty());
    EXPECT_EQ(m_installs.load(), 1); // the helper was not installed yet
    const auto payload = UpdatePayload::decode(m_helper->payloads().front());
    ASSERT_TRUE(payload) << payload.error().localizedDescription;
    EXPECT_EQ(payload->downloadURL(), "https://127.0.0.1/z.zip");
    EXPECT_EQ(payload->expectedMD5(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(payload->version(), "1.3.0");
    EXPECT_EQ(payload->parentPID(), ::getpid());
    EXPECT_EQ(payload->currentAppPath(), "/opt/Zento Screenshot.app");
    EXPECT_EQ(payload->sessionID(), std::to_string(::getpid()));
}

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
    const std::vector<Row> rows = {
        {"no digest", Answer::yes, {}, false, Reason::fileDamagedOrIncomplete},
        {"start refused", Answer::no, {}, true, Reason::unknown},
        {"no reply", Answer::never, {}, true, Reason::unknown},
        {"authorisation cancelled",
         Answer::yes,
         {Run::Kind::exited, 126, ""},
         true,
         Reason::permissionDenied},
        {"installer step failed",
         Answer::yes,
         {Run::Kind::exited, 21, ""},
         true,
         Reason::permissionDenied},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_helper->startAnswer = row.answer;
        m_installerRun = row.run;
        m_server->set("/feed", Server::file(feed(kNormal, row.withMD5)));
        m_manager->resetUpdateSession();
        manualCheck("/feed");
        ASSERT_EQ(lastState()->kind, Kind::available);
        m_manager->startUpdate();
        ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::updateFailed; }));
        EXPECT_EQ(lastState()->failureReason, row.reason);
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
    ASSERT_TRUE(spinUntil([&] { return feedRequests() == 1; }));
    m_server->set("/feed", Server::file(feed(kNormal)));
    m_manager->retryUpdateCheck();
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::available; }));
    spinFor(600ms); // past the first check's deadline
    for (const auto& state : m_window.states())
        EXPECT_NE(state.kind, Kind::checkFailed);
    EXPECT_EQ(lastState()->kind, Kind::available);
}

TEST_F(UpdateManagerTest, AutomaticChecksKeepTheirInterval) {
    m_server->set("/feed", Server::errorStatus(503));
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
    m_clock.advance(1s);
    automatic();
    EXPECT_EQ(feedRequests(), 2);

    // An entry's nextUpdate of 1440 minutes: nothing for a day.
    m_server->set("/feed", Server::file("<rss><item><version>1</version><zipUrl>https://x/z"
                                        "</zipUrl><nextUpdate>1440</nextUpdate></item></rss>"));
    m_clock.advance(61s);
    automatic();
    EXPECT_EQ(feedRequests(), 3);
    EXPECT_TRUE(m_window.shown.empty()); // nothing applies: no session is left behind
    m_clock.advance(24h);
    automatic();
    EXPECT_EQ(feedRequests(), 3);
    m_clock.advance(1s);
    automatic();
    EXPECT_EQ(feedRequests(), 4);

    // A pending mandatory update checks every time (a failed check leaves the flag as it is).
    m_server->set("/feed", Server::errorStatus(503));
    m_defaults->set("has_pending_mandatory_update", PlistValue(true));
    automatic();
    automatic();
    EXPECT_EQ(feedRequests(), 6);
}

TEST_F(UpdateManagerTest, AnAutomaticCheckLeavesARunningSessionAlone) {
    m_server->set("/feed", Server::file(feed(kNormal)));
    m_clock.advance(1h);
    m_manager->checkForUpdatesAutomatically(m_server->url("/feed"), builder());
    ASSERT_TRUE(spinUntil([&] { return lastState() && lastState()->kind == Kind::available; }));
    EXPECT_EQ(m_window.states().front().kind, Kind::available); // checking was never shown
    m_clock.advance(1h);
    m_manager->checkForUpdatesAutomatically(m_server->url("/feed"), builder());
    m_manager->checkForUpdatesManually(m_server->url("/feed"), builder());
    spinFor(100ms);
    EXPECT_EQ(feedRequests(), 1);
    EXPECT_EQ(m_window.states().back().kind, Kind::available); // brought forward again
}

TEST_F(UpdateManagerTest, ClosingTheWindowQueuesOneCancel) {
    m_server->set("/feed", Server::file(feed(kNormal)));
    manualCheck("/feed");
    m_manager->windowWillClose();
    EXPECT_FALSE(m_manager->updateStateModle());
    ASSERT_TRUE(spinUntil([&] {
        return m_helper->count(std::string(UpdaterProtocols::selectors::cancelCurrentUpdate)) > 0;
    }));
    spinFor(100ms);
    EXPECT_EQ(m_helper->count(std::string(UpdaterProtocols::selectors::cancelCurrentUpdate)), 1);
    EXPECT_EQ(m_helper->count(std::string(UpdaterProtocols::selectors::startUpdate)), 0);
}

} // namespace
} // namespace zs

namespace zs {
namespace {

TEST_F(UpdateManagerTest, HelperStatusesMoveTheSessionForwardOnly) {
    using State = UpdateIPC::State;
    m_server->set("/feed", Server::file(feed(kMandatory)));
    manualCheck("/feed");
    m_manager->startUpdate();
    ASSERT_TRUE(spinUntil([&] { return !m_helper->payloads().empty(); }));
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::downloading; }));
    EXPECT_TRUE(m_manager->updateStateModle()->isForceUpdate);

    m_helper->sendStatus({State::downloading, 0.5, std::nullopt, std::nullopt});
    m_helper->sendStatus({State::verifying, 1, std::nullopt, std::nullopt});
    m_helper->sendStatus({State::downloading, 0.9, std::nullopt, std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::installing; }));
    EXPECT_EQ(m_window.shown.back().progress, 0);
    for (const auto& model : m_window.shown)
        EXPECT_NE(model.progress, 0.9); // the late download report was dropped

    // readyToInstall confirms at once; installed clears the mandatory flag.
    m_helper->sendStatus({State::readyToInstall, 1, std::nullopt, std::nullopt});
    ASSERT_TRUE(spinUntil([&] {
        return m_helper->count(std::string(UpdaterProtocols::selectors::confirmInstall)) == 1;
    }));
    m_helper->sendStatus({State::installed, 1, std::nullopt, std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::instaled; }));
    EXPECT_FALSE(m_defaults->boolean("has_pending_mandatory_update"));
}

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
        m_manager->resetUpdateSession();
        m_server->set("/feed", Server::file(feed(kNormal)));
        manualCheck("/feed");
        const auto payloads = m_helper->payloads().size();
        m_manager->startUpdate();
        ASSERT_TRUE(spinUntil([&] { return m_helper->payloads().size() > payloads; }));
        if (row.confirm) {
            m_helper->confirmAnswer = *row.confirm;
            m_helper->sendStatus({State::readyToInstall, 1, std::nullopt, std::nullopt});
        } else {
            m_helper->sendStatus({State::failed, 0, std::string("x"), std::nullopt});
        }
        ASSERT_TRUE(spinUntil([&] { return lastState()->kind == Kind::updateFailed; }));
        EXPECT_EQ(lastState()->failureReason, row.reason);
    }
}

TEST_F(UpdateManagerTest, BackgroundInstallationReportsOnTheMainThread) {
    m_installerRun = {PrivilegedUpdaterConnector::InstallerRun::Kind::exited, 127, ""};
    std::optional<std::optional<UpdaterError>> outcome;
    m_manager->installHelperToolInBackground([&](std::optional<UpdaterError> error) {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        outcome = error;
    });
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->code, -60005);
    EXPECT_EQ(AppKitUpdateManager::failureReason(**outcome), Reason::permissionDenied);
    EXPECT_FALSE(m_manager->updateStateModle()); // nothing is shown for it
}

} // namespace
} // namespace zs
