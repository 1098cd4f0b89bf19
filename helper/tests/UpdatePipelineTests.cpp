// The coordinator's pipeline in this process, behind the real delegate and a real connection,
// with the peer's bundle given by the test in place of a validated process.

#include "HelperAuthoriser.h"
#include "HelperErrors.h"
#include "HelperXPCDelegate.h"
#include "LoopbackHttpsServer.h"
#include "PrivilegedUpdaterCoordinator.h"
#include "TestBundles.h"
#include "UpdaterProtocols.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
namespace sel = UpdaterProtocols::selectors;
using namespace std::chrono_literals;
using nlohmann::json;
using State = UpdateIPC::State;
using Reason = UpdateIPC::FailureReason;
using testing::LoopbackHttpsServer;

// The app's end of the connection. Replies and statuses arrive in callbacks while the test thread
// waits, so m_mutex guards what they write and m_changed serves both kinds of wait.
class PipelineClient {
public:
    explicit PipelineClient(int fd) : m_connection(IpcConnection::create(UniqueFd(fd))) {
        m_connection->setRemoteInterface(&UpdaterProtocols::updaterHelperProtocol());
        m_connection->setExportedInterface(
            &UpdaterProtocols::updaterClientProgressProtocol(),
            [this](const IpcMethod&, const json& arguments, IpcReply) {
                auto message = UpdateIPC::StatusMessage::decode(
                    *ipcDecodeData(arguments[0].get<std::string>()));
                std::lock_guard lock(m_mutex);
                // A message that does not decode is dropped, so a test notices it as a status that
                // is missing.
                if (message)
                    m_statuses.push_back(*message);
                m_changed.notify_all();
            });
        // Comes after both interfaces are set, so that a message arriving at once finds its
        // handler.
        m_connection->resume();
    }
    // The progress handler uses this object, so the connection is shut down before the members it
    // writes to are destroyed. After close() this is a second invalidation.
    ~PipelineClient() { m_connection->invalidateAndWait(); }

    json call(std::string_view selector, json arguments = json::array()) {
        std::optional<json> result;
        bool done = false;
        m_connection->call(selector, std::move(arguments), [&](std::optional<json> values) {
            std::lock_guard lock(m_mutex);
            result = std::move(values);
            done = true;
            m_changed.notify_all();
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [&] { return done; });
        // A timeout and a reply without values both give a null json. It equals none of the arrays
        // the tests expect, so either one fails the comparison.
        return result.value_or(json());
    }
    /// Waits for a status of the state; every status seen so far.
    std::vector<UpdateIPC::StatusMessage> waitFor(State state) {
        std::unique_lock lock(m_mutex);
        // Statuses are kept for the life of the client, so one that arrived before the call counts
        // too, and waiting again for the same state returns at once. After ten seconds the list is
        // returned as it is, which is why tests check its last entry.
        m_changed.wait_for(lock, 10s, [&] {
            return std::any_of(m_statuses.begin(), m_statuses.end(),
                               [&](const auto& m) { return m.state == state; });
        });
        return m_statuses;
    }
    void close() { m_connection->invalidateAndWait(); }

private:
    std::shared_ptr<IpcConnection> m_connection;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<UpdateIPC::StatusMessage> m_statuses;
};

// Holds a bundle replacement at its copy into staging until released, so that a test can act
// while the bundle is being replaced.
class ReplacementGate {
public:
    /// On the helper's thread.
    void hold() {
        // Waits with no time limit, so every gate has to be released in the end; TearDown does
        // that for tests that stop early.
        std::unique_lock lock(m_mutex);
        m_copying = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }
    // Returns false if the copy has not begun within ten seconds, for instance because the run
    // failed earlier.
    bool waitUntilCopying() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_copying; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        // The flag stays set, so a release that comes before the hold is not lost, and releasing
        // twice does no harm.
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_copying = false;
    bool m_released = false;
};

// Gives each test an installed bundle of version 100, a signed package of version 200 on a local
// server, and settings that point below a temporary folder. Each connect() then adds a client, and
// the coordinator made for it is appended to m_coordinators, so the two lists run in the same
// order.
class UpdatePipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_key = testing::devSigningKey();
        // TearDown runs after a skip as well, with m_root and m_server still unset, so it has to
        // cope with both being empty.
        if (m_key.empty())
            GTEST_SKIP() << "release trust anchors: no development key to sign test bundles";
        char name[] = "/tmp/zs-pipeline-XXXXXX";
        m_root = ::mkdtemp(name);
        m_server = std::make_unique<LoopbackHttpsServer>(m_root);
        m_installed = testing::makeAppBundle(m_root / "opt", "100");
        testing::signBundle(m_installed, m_key);
        const fs::path source = testing::makeAppBundle(m_root / "src", "200");
        testing::signBundle(source, m_key);
        // The entries are stored under the bundle's name and not under the path of the source
        // folder, so the archive unpacks to a bundle at its top level.
        testing::writeZip(m_root / "update.zip",
                          testing::entriesOf(source, "Zento Screenshot.app"));
        const std::string bytes = testing::readFile(m_root / "update.zip");
        // Taken from the same bytes the server hands out, so the digest in a default request
        // matches the download.
        m_sha256 = testing::sha256Hex(bytes);
        m_server->set("/update.zip", LoopbackHttpsServer::file(bytes, "\"1\""));

        m_settings = HelperSettings::standard();
        m_settings.runtimeDirectory = m_root / "run";
        m_settings.download.caFile = m_server->caFile();
        // Keeps the retries of a failing download from slowing the tests down.
        m_settings.download.retryDelayUnit = 1ms;
        m_settings.packageSigners = testing::packageSigners();
    }
    void TearDown() override {
        // A test that stopped early must not leave a replacement waiting for ever.
        for (const auto& gate : m_gates)
            gate->release();
        // Destroying the clients closes their connections, which ends runs that still wait for a
        // confirmation. Without this the wait below would use up its time for each such run.
        m_clients.clear();
        // Runs hold their coordinator until their clean-up is done.
        for (const auto& coordinator : m_coordinators)
            for (int i = 0; i < 500 && coordinator->isRunning(); ++i)
                std::this_thread::sleep_for(10ms);
        m_coordinators.clear();
        // The server and the folder go last, because a run that is still ending may use them. The
        // wait above allows each coordinator 500 times 10 ms, about five seconds.
        m_server.reset();
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    /// Holds the latest connection's next replacement at its copy into staging.
    std::shared_ptr<ReplacementGate> holdReplacementAtCopy() {
        auto gate = m_gates.emplace_back(std::make_shared<ReplacementGate>());
        // Applies to the coordinator added last, so call this after connect() and before the
        // install is confirmed. The hook returns false to let a step go ahead; returning true
        // makes the step fail. It shares ownership of the gate, which therefore lasts as long as
        // the hook.
        m_coordinators.back()->setReplacementHookForTesting([gate](auto step) {
            if (step == PrivilegedAppBundleInstaller::ReplaceStep::copyToStaging)
                gate->hold();
            return false;
        });
        return gate;
    }

    // Without an argument the peer counts as running from the installed bundle. Tests that need
    // other settings change m_settings before they connect.
    PipelineClient& connect(fs::path peerBundle = {}) {
        if (peerBundle.empty())
            peerBundle = m_installed;
        // The delegate lives only for this call. The coordinator it reports is kept in
        // m_coordinators, so tests can still ask about a run after its client has closed.
        HelperXPCDelegate delegate(
            [peerBundle](const PeerProcess&) -> std::optional<fs::path> { return peerBundle; },
            [this](const auto& c) { m_coordinators.push_back(c); }, m_settings);
        // Both ends belong to this process, so the helper sees the test itself as its peer, with
        // the test's own pid and user. Each end passes to one owner: the first to the delegate,
        // the second to the client.
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        EXPECT_TRUE(delegate.shouldAcceptNewConnection(UniqueFd(fds[0])));
        m_clients.push_back(std::make_unique<PipelineClient>(fds[1]));
        // The vector holds pointers, so this reference stays valid when later connections make it
        // grow.
        return *m_clients.back();
    }
    json startArguments(const std::string& url = {}, std::optional<std::string> sha = {},
                        std::string appPath = {}) const {
        // An empty URL or path selects the fixture's own. The digest is optional instead, because
        // an empty one is a case of its own: no value sends the right digest, while an empty
        // string is sent as it is.
        const UpdatePayload payload(0, appPath.empty() ? m_installed.string() : appPath,
                                    url.empty() ? m_server->url("/update.zip") : url, std::nullopt,
                                    sha ? *sha : m_sha256, "2.0", "p", "1");
        return json::array({ipcEncodeData(*payload.encode())});
    }
    std::string installedVersion() const {
        // Read from disk, so it tells which bundle is really in place: "100" for the old one,
        // "200" for the packaged one.
        return testing::readFile(m_installed / "Contents/Resources/version.txt");
    }
    // Counts the entries at the top of the run folder, the lock file among them, and does not
    // descend into unpacked bundles. The folder must exist, or the iterator throws.
    std::size_t workFiles() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_root / "run"), fs::directory_iterator()));
    }

    std::string m_key;
    fs::path m_root;
    std::unique_ptr<LoopbackHttpsServer> m_server;
    fs::path m_installed;
    std::string m_sha256;
    HelperSettings m_settings;
    std::vector<std::shared_ptr<PrivilegedUpdaterCoordinator>> m_coordinators;
    std::vector<std::shared_ptr<ReplacementGate>> m_gates;
    std::vector<std::unique_ptr<PipelineClient>> m_clients;
};

// Replies to start and confirm are a pair: whether the request was accepted, and the error text,
// null on success.
const json kAccepted = json::array({true, nullptr});

TEST_F(UpdatePipelineTest, AFailedSwapEndsInFailedWithTheOldBundleBack) {
    PipelineClient& client = connect();
    // Fails the step that moves the new bundle into place, so the run has to restore the old one
    // to pass the checks below.
    m_coordinators.back()->setReplacementHookForTesting(
        [](auto step) { return step == PrivilegedAppBundleInstaller::ReplaceStep::moveIntoPlace; });
    EXPECT_EQ(client.call(sel::startUpdate, startArguments()), kAccepted);
    client.waitFor(State::readyToInstall);
    EXPECT_EQ(client.call(sel::confirmInstall), kAccepted);
    const auto seen = client.waitFor(State::failed);
    // Guards the calls to back() below, which are undefined on an empty list.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().state, State::failed);
    EXPECT_EQ(seen.back().failureReason, Reason::installationFailed);
    EXPECT_EQ(installedVersion(), "100");
    // The installed bundle is the only entry left beside itself, so neither a staging copy nor a
    // backup remains after the failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "opt"), fs::directory_iterator()), 1);
    // The replacement is over: a cancel is answered as with nothing running.
    EXPECT_EQ(client.call(sel::cancelCurrentUpdate), json::array({false}));
}

TEST_F(UpdatePipelineTest, AReplacementThatHasBegunRunsToItsEnd) {
    PipelineClient& client = connect();
    const auto gate = holdReplacementAtCopy();
    EXPECT_EQ(client.call(sel::startUpdate, startArguments()), kAccepted);
    client.waitFor(State::readyToInstall);
    EXPECT_EQ(client.call(sel::confirmInstall), kAccepted);
    // A cancel is answered false with nothing running as well, so the checks below mean something
    // only while the replacement is known to be under way.
    ASSERT_TRUE(gate->waitUntilCopying());
    EXPECT_EQ(client.call(sel::cancelCurrentUpdate), json::array({false}));
    // The first confirmation has already been used up, so a second one is refused and cannot start
    // another replacement.
    EXPECT_EQ(client.call(sel::confirmInstall), json::array({false, "当前未处于等待安装确认状态"}));
    gate->release();
    const auto seen = client.waitFor(State::installed);
    ASSERT_FALSE(seen.empty());
    // The cancel that was refused must leave no trace: the last status is installed, not
    // cancelled.
    EXPECT_EQ(seen.back().state, State::installed);
    EXPECT_EQ(installedVersion(), "200");
}

TEST_F(UpdatePipelineTest, ACancelWhileWaitingRemovesTheUnpackedBundle) {
    PipelineClient& client = connect();
    EXPECT_EQ(client.call(sel::startUpdate, startArguments()), kAccepted);
    client.waitFor(State::readyToInstall);
    EXPECT_GT(workFiles(), 1u) << "the package and the unpacked bundle are there";
    EXPECT_EQ(client.call(sel::cancelCurrentUpdate), json::array({true}));
    const auto seen = client.waitFor(State::cancelled);
    // Compares the whole message: progress is back at zero, and a cancel carries neither a reason
    // nor an error text.
    EXPECT_EQ(seen.back(),
              (UpdateIPC::StatusMessage{State::cancelled, 0.0, std::nullopt, std::nullopt}));
    // Checked without waiting, so the cancelled status must be sent after the files are gone.
    // Sending it before the clean-up would make this fail now and then.
    EXPECT_EQ(workFiles(), 0u) << "nothing stays, the lock file neither";
    EXPECT_EQ(client.call(sel::confirmInstall), json::array({false, "当前未处于等待安装确认状态"}));
    EXPECT_EQ(installedVersion(), "100");
    // The same connection may start again after the run ended.
    EXPECT_EQ(client.call(sel::startUpdate, startArguments()), kAccepted);
}

TEST_F(UpdatePipelineTest, ClosingTheConnectionWhileWaitingFreesTheLock) {
    PipelineClient& first = connect();
    EXPECT_EQ(first.call(sel::startUpdate, startArguments()), kAccepted);
    first.waitFor(State::readyToInstall);
    PipelineClient& second = connect();
    // The second connection has a coordinator of its own, so this refusal comes from the lock on
    // the shared target and not from the state of the connection.
    EXPECT_EQ(second.call(sel::startUpdate, startArguments()),
              json::array({false, "当前应用已有正在进行的更新任务"}));
    first.close();
    // A closed connection brings no reply to wait for, so the coordinator is polled, for about
    // five seconds at most.
    for (int i = 0; i < 500 && m_coordinators[0]->isRunning(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(m_coordinators[0]->isRunning());
    // The request refused above is accepted unchanged, which shows that the first run gave up the
    // lock.
    EXPECT_EQ(second.call(sel::startUpdate, startArguments()), kAccepted);
    second.waitFor(State::readyToInstall);
    EXPECT_EQ(installedVersion(), "100");
}

TEST_F(UpdatePipelineTest, StartRequestsThatAreRefused) {
    PipelineClient& client = connect();
    // Up to the NUL the path is exactly the installed bundle. Code that treated it as a C string
    // would stop there and accept it, so the payload has to be refused as a whole.
    const UpdatePayload withNul(0, m_installed.string() + std::string(1, '\0') + "x",
                                m_server->url("/update.zip"), std::nullopt, m_sha256, "2", "p",
                                "1");
    // Has the same folder name as the installed bundle, so a comparison of names alone would let
    // it through.
    fs::create_directories(m_root / "other/Zento Screenshot.app");
    const struct {
        const char* name;
        json arguments;
        json reply;
    } rows[] = {
        {"nulInPath", json::array({ipcEncodeData(*withNul.encode())}),
         json::array({false, "Payload 数据解析失败"})},
        {"anotherBundle", startArguments({}, {}, (m_root / "other/Zento Screenshot.app").string()),
         json::array({false, "目标应用与当前连接的应用不一致"})},
        {"missingBundle", startArguments({}, {}, (m_root / "nothing.app").string()),
         json::array({false, "目标应用与当前连接的应用不一致"})},
    };
    // The rows share one connection: a refused start must leave it usable, as the accepted start
    // at the end confirms.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(client.call(sel::startUpdate, row.arguments), row.reply);
    }
    EXPECT_FALSE(m_coordinators.back()->isRunning());
    // The same bundle named through a link and a trailing "/." resolves to the peer's own.
    fs::create_directory_symlink(m_installed.parent_path(), m_root / "alias");
    EXPECT_EQ(
        client.call(sel::startUpdate,
                    startArguments({}, {}, (m_root / "alias/Zento Screenshot.app/.").string())),
        kAccepted);
    client.waitFor(State::readyToInstall);
}

// Remembers what it was asked and answers as told.
class FakeAuthoriser final : public HelperAuthoriser {
public:
    explicit FakeAuthoriser(bool grant) : m_grant(grant) {}
    bool isAuthorised(const AuthorisationSubject& subject, std::string_view actionId,
                      bool allowUserInteraction) const override {
        // The question is recorded under the lock, because the call comes from the helper's side.
        // Tests read the list without the lock, once the reply to their request is in.
        std::lock_guard lock(m_mutex);
        asked.push_back({subject, std::string(actionId), allowUserInteraction});
        return m_grant;
    }
    struct Question {
        AuthorisationSubject subject;
        std::string actionId;
        bool interactive;
    };
    mutable std::vector<Question> asked;

private:
    bool m_grant;
    mutable std::mutex m_mutex;
};

TEST_F(UpdatePipelineTest, AStartForABundleOfAnotherUserNeedsTheAuthoriser) {
    // Only root can give the bundle to another user with chown.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the bundle to another user";
    auto refusing = std::make_shared<FakeAuthoriser>(false);
    m_settings.authoriser = refusing;
    // The bundle was made by this process and the peer is this process too, so the peer owns it.
    // The start succeeds although the authoriser would refuse.
    EXPECT_EQ(connect().call(sel::startUpdate, startArguments()), kAccepted)
        << "the owner is not asked about";
    connect().close();
    EXPECT_TRUE(refusing->asked.empty());
    // Ends the run started above and waits for it. Its lock would otherwise still be held, and the
    // next start could be refused for that reason instead of for the owner.
    m_clients.clear();
    for (const auto& coordinator : m_coordinators)
        for (int i = 0; i < 500 && coordinator->isRunning(); ++i)
            std::this_thread::sleep_for(10ms);

    // Changes the owner of the bundle's top folder and leaves its contents alone. The peer is
    // still user 0, so being root does not spare it the question.
    ASSERT_EQ(::chown(m_installed.c_str(), 65534, 65534), 0);
    EXPECT_EQ(connect().call(sel::startUpdate, startArguments()),
              json::array({false, "当前用户无权更新此应用"}));
    ASSERT_EQ(refusing->asked.size(), 1u);
    const auto& question = refusing->asked[0];
    EXPECT_EQ(question.subject.pid, ::getpid());
    EXPECT_EQ(question.subject.uid, 0u);
    // A pid can be used again after its process ends; the start time tells the two processes
    // apart.
    EXPECT_GT(question.subject.startTime, 0u);
    EXPECT_EQ(question.actionId, "com.zento.screenshot.helpertool.update");
    EXPECT_FALSE(question.interactive) << "silent updates never ask the user";
    EXPECT_FALSE(m_coordinators.back()->isRunning());

    // Replaces the authoriser before a new connection is made. The same request now succeeds, so
    // the answer alone made the difference.
    m_settings.authoriser = std::make_shared<FakeAuthoriser>(true);
    PipelineClient& granted = connect();
    EXPECT_EQ(granted.call(sel::startUpdate, startArguments()), kAccepted);
    granted.waitFor(State::readyToInstall);
}

TEST_F(UpdatePipelineTest, TheHelperIsNotUninstalledWhileTheBundleIsReplaced) {
    // Grants everything, so the refusals below can come only from the replacement in progress.
    m_settings.authoriser = std::make_shared<FakeAuthoriser>(true);
    // Moves the paths of the installed helper below the temporary folder, so that the files
    // created here, and any that an uninstall would delete, are not those of the real system.
    m_settings.installRoot = m_root / "inst";
    for (const fs::path& file : m_settings.installedHelperFiles()) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "installed";
    }
    PipelineClient& client = connect();
    const auto gate = holdReplacementAtCopy();
    EXPECT_EQ(client.call(sel::startUpdate, startArguments()), kAccepted);
    client.waitFor(State::readyToInstall);
    EXPECT_EQ(client.call(sel::confirmInstall), kAccepted);
    ASSERT_TRUE(gate->waitUntilCopying());
    const json refused = json::array({false, "当前正在执行更新安装，暂无法卸载 Helper Tool"});
    EXPECT_EQ(client.call(sel::uninstallHelperTool), refused);
    EXPECT_EQ(client.call(sel::uninstallMainApp, json::array({json::array(), true})), refused);
    // A refusal has to come before the first deletion, so each of the files must still be there.
    for (const fs::path& file : m_settings.installedHelperFiles())
        EXPECT_TRUE(fs::exists(file)) << file;
    gate->release();
    // The refused uninstalls must not have disturbed the replacement, which still runs to its end.
    EXPECT_EQ(client.waitFor(State::installed).back().state, State::installed);
}

TEST_F(UpdatePipelineTest, ABundleSwappedForALinkAfterConnectingIsNotReplaced) {
    // Connects while the real bundle is in place. The swap comes afterwards, so the start request
    // has to check the folder again and cannot rely on what held at connection time.
    PipelineClient& client = connect();
    // The caller moves its bundle away and leaves a link to a folder it does not own.
    const fs::path victim = m_root / "victim";
    fs::create_directories(victim / "keep");
    fs::rename(m_installed, m_root / "moved.app");
    fs::create_directory_symlink(victim, m_installed);
    const json refused = json::array({false, "目标应用与当前连接的应用不一致"});
    // The path in the request is still the one the peer was accepted with, and only what lies
    // there has changed. The next request names the link's target directly and is refused as well.
    EXPECT_EQ(client.call(sel::startUpdate, startArguments()), refused);
    EXPECT_EQ(client.call(sel::startUpdate, startArguments({}, {}, victim.string())), refused);
    // Nor is another real folder put in its place.
    fs::remove(m_installed);
    // Now the path is right and there is no link to resolve, so comparing resolved paths would
    // accept it. The refusal shows that the folder itself is compared.
    fs::create_directory(m_installed);
    EXPECT_EQ(client.call(sel::startUpdate, startArguments()), refused);
    EXPECT_TRUE(fs::exists(victim / "keep"));
    EXPECT_FALSE(m_coordinators.back()->isRunning());
}

TEST_F(UpdatePipelineTest, FailuresAreClassifiedByPhase) {
    // In a row, {} for the URL or the digest keeps the fixture's value, while std::string() sends
    // an empty digest. A null text means that the message is not compared.
    const struct {
        const char* name;
        std::string url;
        std::optional<std::string> sha256;
        Reason reason;
        const char* text;
    } rows[] = {
        {"notFound",
         m_server->url("/missing.zip"),
         {},
         Reason::serverUnavailable,
         "下载失败，状态码: 404"},
        {"plainHttp",
         "http://127.0.0.1:" + std::to_string(m_server->port()) + "/update.zip",
         {},
         Reason::networkInterrupted,
         nullptr},
        {"digestMismatch",
         {},
         std::string(64, 'a'),
         Reason::fileDamagedOrIncomplete,
         "安装包 SHA256 校验失败"},
        {"noDigest", {}, std::string(), Reason::fileDamagedOrIncomplete, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new client for each row, because statuses pile up: with a shared one, waitFor would
        // return at once on the failure of the row before.
        PipelineClient& client = connect();
        // Even these requests are accepted. The start checks just the request and the target, and
        // problems with the package come later, as a failed status.
        EXPECT_EQ(client.call(sel::startUpdate, startArguments(row.url, row.sha256)), kAccepted);
        const auto seen = client.waitFor(State::failed);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().state, State::failed);
        EXPECT_EQ(seen.back().failureReason, row.reason);
        if (row.text) {
            EXPECT_EQ(seen.back().errorMessage, row.text);
        }
    }
}

// Disk space and permission errors are recognised in whatever phase a row puts them, ahead of the
// phase's own reason: posixNoSpace while installing gives insufficientDiskSpace, not
// installationFailed. Other errors depend on the phase: posix(5) is installationFailed while
// installing but unknown while downloading. Of the two status codes in the download phase, 404
// counts as serverUnavailable and 302 as unknown.
TEST(PrivilegedUpdaterCoordinator, ClassifiesErrorsByDomainCodeAndPhase) {
    const struct {
        const char* name;
        UpdaterError error;
        State phase;
        Reason reason;
    } rows[] = {
        {"posixNoSpace", HelperErrors::posix(28), State::installing, Reason::insufficientDiskSpace},
        {"cocoaNoSpace",
         {"NSCocoaErrorDomain", 640, ""},
         State::verifying,
         Reason::insufficientDiskSpace},
        {"posixAccess", HelperErrors::posix(13), State::downloading, Reason::permissionDenied},
        {"posixPerm", HelperErrors::posix(1), State::installing, Reason::permissionDenied},
        {"cocoaWrite", {"NSCocoaErrorDomain", 513, ""}, State::verifying, Reason::permissionDenied},
        {"installing", HelperErrors::posix(5), State::installing, Reason::installationFailed},
        {"verifying", HelperErrors::updater(-10, "x"), State::verifying,
         Reason::fileDamagedOrIncomplete},
        {"otherPhase", HelperErrors::posix(5), State::readyToInstall, Reason::unknown},
        {"timedOut",
         {"NSURLErrorDomain", -1001, ""},
         State::downloading,
         Reason::serverUnavailable},
        {"cannotConnect",
         {"NSURLErrorDomain", -1004, ""},
         State::downloading,
         Reason::serverUnavailable},
        {"lost", {"NSURLErrorDomain", -1005, ""}, State::downloading, Reason::networkInterrupted},
        {"status404", HelperErrors::updater(404, ""), State::downloading,
         Reason::serverUnavailable},
        {"status302", HelperErrors::updater(302, ""), State::downloading, Reason::unknown},
        {"other", HelperErrors::posix(5), State::downloading, Reason::unknown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The function is static and needs no coordinator, so this test does without the fixture
        // and runs without a signing key too.
        EXPECT_EQ(PrivilegedUpdaterCoordinator::classifyHelperError(row.error, row.phase),
                  row.reason);
    }
}

} // namespace
} // namespace zs
