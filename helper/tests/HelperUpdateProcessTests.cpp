// Whole updates through the helper program, started the way systemd starts it, on a private
// working folder, against a loopback https server whose certificate it is told to trust. The
// installed bundle lives below a temporary root and holds the test client, which runs from it
// (as "nobody" when the tests run as root) and asks for its own bundle to be updated. The bundle
// belongs to the client's user unless a test says otherwise; the authorisation program is a
// script that logs its arguments and refuses.

#include "Ipc.h"
#include "LoopbackHttpsServer.h"
#include "TestBundles.h"
#include "TestProcesses.h"
#include "UpdateIPC.h"
#include "UpdatePayload.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::LoopbackHttpsServer;

// One running test client in session mode.
class Session {
public:
    Session(const fs::path& exe, const std::string& socket,
            const testing::ClientOptions& options = {}) {
        const std::string target = options.connectFirst.empty() ? socket : "fd:3";
        m_pid = testing::spawnClient({exe.string(), target, "session"}, m_out, m_in, options);
        EXPECT_GE(m_pid, 0);
    }
    pid_t pid() const { return m_pid; }
    ~Session() {
        m_in.reset();
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    void command(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_TRUE(writeAll(m_in.get(), text));
    }
    // The next line of the given kind ("reply" or "status"); lines of the other kind are kept.
    std::optional<std::string> next(const std::string& kind, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
                if (it->rfind(kind + " ", 0) == 0) {
                    std::string value = it->substr(kind.size() + 1);
                    m_lines.erase(it);
                    return value;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd fd{m_out.get(), POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t n = readSome(m_out.get(), buffer, sizeof buffer);
            if (n <= 0)
                return std::nullopt;
            m_pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
                m_lines.push_back(m_pending.substr(0, end));
                m_pending.erase(0, end + 1);
            }
        }
    }
    std::optional<json> call(const std::string& line) {
        command(line);
        const auto reply = next("reply");
        if (!reply)
            return std::nullopt;
        return json::parse(*reply);
    }
    std::optional<UpdateIPC::StatusMessage> status() {
        const auto line = next("status");
        if (!line)
            return std::nullopt;
        auto decoded = UpdateIPC::StatusMessage::decode(*line);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
    // Statuses up to and including the first of the given states.
    std::vector<UpdateIPC::StatusMessage> statusesUntil(std::vector<UpdateIPC::State> ends) {
        std::vector<UpdateIPC::StatusMessage> seen;
        while (auto message = status()) {
            seen.push_back(*message);
            if (std::find(ends.begin(), ends.end(), message->state) != ends.end())
                break;
        }
        return seen;
    }

private:
    pid_t m_pid = -1;
    UniqueFd m_out;
    UniqueFd m_in;
    std::string m_pending;
    std::vector<std::string> m_lines;
};

class HelperUpdateProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_key = testing::devSigningKey();
        if (m_key.empty())
            GTEST_SKIP() << "release trust anchors: no development key to sign test bundles";
        char folder[] = "/tmp/zs-update-XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder));
        m_root = folder;
        fs::permissions(m_root, fs::perms(0755));
        m_socket = (m_root / "helper.sock").string();
        m_server = std::make_unique<LoopbackHttpsServer>(m_root);
        m_installed =
            testing::makeAppBundle(m_root / "opt", "100", testing::kAppIdentifier, ZS_TEST_CLIENT);
        testing::signBundle(m_installed, m_key);
        if (::geteuid() == 0)
            setOwner(m_installed, kNobody);
        std::ofstream(m_root / "pkcheck")
            << "#!/bin/sh\necho \"$@\" >> '" << (m_root / "pkcheck.log").string() << "'\nexit 1\n";
        fs::permissions(m_root / "pkcheck", fs::perms(0755));
        startHelper();
    }
    void TearDown() override {
        stopHelper();
        m_server.reset();
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    static constexpr uid_t kNobody = 65534;
    static void setOwner(const fs::path& tree, uid_t uid) {
        ASSERT_EQ(::lchown(tree.c_str(), uid, uid), 0);
        for (const auto& entry : fs::recursive_directory_iterator(tree))
            ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0);
    }

    // The helper with the limits given as name=value; `beforeStart` runs while the socket
    // already listens but nobody accepts yet.
    void startHelper(std::vector<std::string> options = {},
                     const std::function<void()>& beforeStart = {}) {
        std::string error;
        auto listener = IpcListener::listenOn(m_socket, 0666, &error);
        ASSERT_TRUE(listener) << error;
        // Kept, as systemd keeps it, so that connections wait while no helper runs.
        m_listening = listener->release();
        if (beforeStart)
            beforeStart();
        m_options = std::move(options);
        spawnHelper();
    }
    // The helper again on the listening socket, as systemd starts it on a connection.
    void spawnHelper() {
        std::vector<std::string> argv{ZS_HELPER_TEST_TOOL, (m_root / "run").string(),
                                      m_server->caFile().string(), "200",
                                      "pkcheck=" + (m_root / "pkcheck").string()};
        argv.insert(argv.end(), m_options.begin(), m_options.end());
        if (!m_mounts.empty()) {
            // A mount namespace of its own, set up by a shell that then becomes the helper.
            argv.insert(argv.begin(), {"/usr/bin/unshare", "--mount", "--propagation", "private",
                                       "/bin/sh", "-c", m_mounts + " && exec \"$@\"", "sh"});
        }
        const pid_t child = testing::spawnSocketActivated(argv, m_listening);
        ASSERT_GE(child, 0);
        m_helper = child;
    }
    void stopHelper() {
        if (m_helper > 0) {
            ::kill(m_helper, SIGTERM);
            ::waitpid(m_helper, nullptr, 0);
            m_helper = -1;
        }
        m_listening.reset();
        std::error_code ignored;
        fs::remove(m_socket, ignored);
    }
    // The helper's exit status once it ends by itself; -1 when it is still running after a
    // minute.
    int waitForHelperExit() {
        int status = 0;
        for (int i = 0; i < 6000; ++i) {
            if (::waitpid(m_helper, &status, WNOHANG) == m_helper) {
                m_helper = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    bool helperRunning() const { return ::waitpid(m_helper, nullptr, WNOHANG) == 0; }

    // Runs the helper as systemd's sandbox does, in a mount namespace of its own, with its
    // working folder on a small file system of its own as /run is, and `more` shell commands
    // (mounts) after that. False when this system cannot make mount namespaces.
    bool sandboxHelper(std::vector<std::string> options, const std::string& more = {},
                       const std::string& folderSize = "64m") {
        if (::geteuid() != 0 ||
            std::system("/usr/bin/unshare --mount --propagation private true >/dev/null 2>&1") != 0)
            return false;
        const std::string run = quoted(m_root / "run");
        m_mounts = "mkdir -p " + run + " && mount -t tmpfs -o size=" + folderSize +
                   ",mode=0700 zs-run " + run;
        if (!more.empty())
            m_mounts += " && " + more;
        restartHelper(std::move(options));
        return true;
    }
    static std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
    // The working folder as the helper sees it, through its own root.
    fs::path helperView(const fs::path& path) const {
        return fs::path("/proc/" + std::to_string(m_helper) + "/root") / path.relative_path();
    }
    // Bytes in use on the file system of the helper's working folder.
    std::uint64_t folderUsed() const {
        struct statvfs space {};
        if (::statvfs(helperView(m_root / "run").c_str(), &space) != 0)
            return 0;
        return std::uint64_t(space.f_blocks - space.f_bfree) * space.f_frsize;
    }
    // The most in use on it while it is watched.
    class FolderWatch {
    public:
        explicit FolderWatch(const HelperUpdateProcessTest& test)
            : m_thread([this, &test] {
                  while (!m_stop.load()) {
                      m_most.store(std::max(m_most.load(), test.folderUsed()));
                      std::this_thread::sleep_for(2ms);
                  }
              }) {}
        ~FolderWatch() { stop(); }
        std::uint64_t most() {
            stop();
            return m_most.load();
        }

    private:
        void stop() {
            m_stop.store(true);
            if (m_thread.joinable())
                m_thread.join();
        }
        std::atomic<bool> m_stop{false};
        std::atomic<std::uint64_t> m_most{0};
        std::thread m_thread;
    };
    void restartHelper(std::vector<std::string> options,
                       const std::function<void()>& beforeStart = {}) {
        stopHelper();
        startHelper(std::move(options), beforeStart);
    }
    std::vector<std::string> workFolder() const {
        std::vector<std::string> names;
        const fs::path folder = m_mounts.empty() ? m_root / "run" : helperView(m_root / "run");
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The new version's package on the server; `prepare` signs (or spoils) its bundle.
    std::string publish(const std::string& path,
                        const std::function<void(const fs::path&)>& prepare,
                        std::vector<testing::ZipEntry> extra = {},
                        const std::function<void(LoopbackHttpsServer::Resource&)>& serve = {}) {
        const fs::path source = m_root / ("src" + std::to_string(m_count++));
        // The new version is never started here, so its executable can stay small.
        const fs::path bundle = testing::makeAppBundle(source, "200");
        if (prepare)
            prepare(bundle);
        auto entries = testing::entriesOf(bundle, "Zento Screenshot.app");
        entries.insert(entries.end(), extra.begin(), extra.end());
        const fs::path zip = source.string() + ".zip";
        testing::writeZip(zip, entries);
        auto resource = LoopbackHttpsServer::file(testing::readFile(zip), "\"" + path + "\"");
        if (serve)
            serve(resource);
        m_server->set(path, resource);
        return testing::sha256Hex(testing::readFile(zip));
    }
    std::function<void(const fs::path&)> properlySigned() {
        return [this](const fs::path& b) { testing::signBundle(b, m_key); };
    }
    std::string startLine(const std::string& path, const std::string& sha256) const {
        return startLine(m_installed, path, sha256);
    }
    std::string startLine(const fs::path& bundle, const std::string& path,
                          const std::string& sha256) const {
        const UpdatePayload payload(0, bundle.string(), m_server->url(path), std::nullopt, sha256,
                                    "2.0", "com.zento.updater", "1");
        return "start " + ipcEncodeData(*payload.encode());
    }
    // A signed installed bundle of the given user, holding the test client.
    fs::path installedBundleOf(const std::string& folder, uid_t uid) {
        const fs::path bundle =
            testing::makeAppBundle(m_root / folder, "100", testing::kAppIdentifier, ZS_TEST_CLIENT);
        testing::signBundle(bundle, m_key);
        setOwner(bundle, uid);
        return bundle;
    }
    fs::path clientExe() const { return m_installed / "Contents/MacOS/Zento Screenshot"; }
    std::string installedVersion() const {
        return testing::readFile(m_installed / "Contents/Resources/version.txt");
    }
    std::vector<std::string> siblings() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_installed.parent_path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string m_key;
    fs::path m_root;
    std::string m_socket;
    std::unique_ptr<LoopbackHttpsServer> m_server;
    fs::path m_installed;
    pid_t m_helper = -1;
    int m_count = 0;
    UniqueFd m_listening;
    std::vector<std::string> m_options;
    std::string m_mounts;
};

const json kAccepted = json::array({true, nullptr});

TEST_F(HelperUpdateProcessTest, ASignedPackageIsDownloadedVerifiedConfirmedAndSwappedIn) {
    const std::string sha256 = publish("/update.zip", properlySigned());
    Session client(clientExe(), m_socket);
    EXPECT_EQ(client.call(startLine("/update.zip", sha256)), kAccepted);
    const auto before = client.statusesUntil(
        {UpdateIPC::State::readyToInstall, UpdateIPC::State::failed, UpdateIPC::State::cancelled});
    ASSERT_GE(before.size(), 3u);
    for (std::size_t i = 0; i + 2 < before.size(); ++i) {
        EXPECT_EQ(before[i].state, UpdateIPC::State::downloading);
        EXPECT_GT(before[i].progress, 0);
    }
    EXPECT_GE(before[before.size() - 3].progress, 1.0);
    EXPECT_EQ(before[before.size() - 2], (UpdateIPC::StatusMessage{UpdateIPC::State::verifying, 1.0,
                                                                   std::nullopt, std::nullopt}));
    EXPECT_EQ(before.back().state, UpdateIPC::State::readyToInstall);
    EXPECT_EQ(installedVersion(), "100") << "nothing is replaced before the confirmation";

    EXPECT_EQ(client.call("confirm"), kAccepted);
    const auto after =
        client.statusesUntil({UpdateIPC::State::installed, UpdateIPC::State::failed});
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].state, UpdateIPC::State::installing);
    EXPECT_EQ(after[1], (UpdateIPC::StatusMessage{UpdateIPC::State::installed, 1.0, std::nullopt,
                                                  std::nullopt}));
    EXPECT_EQ(installedVersion(), "200");
    EXPECT_TRUE(CodeSignature::verifyBundle(m_installed, {"com.zento.screenshot", "Q2W8RX4N6T",
                                                          testing::packageSigners().anchors})
                    .ok());
    EXPECT_EQ(siblings(), std::vector<std::string>{"Zento Screenshot.app"}) << "backup is gone";
    // Nothing of the run stays in the working folder, its lock file neither; the installation
    // is over, so a cancel is answered as with nothing running.
    EXPECT_EQ(workFolder(), std::vector<std::string>{});
    EXPECT_EQ(client.call("cancel"), json::array({false}));
}

TEST_F(HelperUpdateProcessTest, ACancelDuringTheDownloadLeavesTheBundleAlone) {
    // About a megabyte at 16 KiB per 100 ms: the cancel comes long before the end.
    const std::string sha256 = publish(
        "/slow.zip",
        [&](const fs::path& b) {
            std::ofstream(b / "Contents/Resources/large.bin") << std::string(1 << 20, 'z');
            testing::signBundle(b, m_key);
        },
        {}, [](auto& r) { r.chunkDelay = 100ms; });
    const auto started = std::chrono::steady_clock::now();
    Session client(clientExe(), m_socket);
    EXPECT_EQ(client.call("confirm"), json::array({false, "当前未处于等待安装确认状态"}));
    EXPECT_EQ(client.call(startLine("/slow.zip", sha256)), kAccepted);
    const auto first = client.status();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->state, UpdateIPC::State::downloading);
    EXPECT_EQ(client.call("cancel"), json::array({true}));
    const auto rest = client.statusesUntil(
        {UpdateIPC::State::cancelled, UpdateIPC::State::failed, UpdateIPC::State::readyToInstall});
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), (UpdateIPC::StatusMessage{UpdateIPC::State::cancelled, 0.0, std::nullopt,
                                                     std::nullopt}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "the transfer was stopped";
    EXPECT_EQ(m_server->requests().size(), 1u) << "and not retried";
    EXPECT_EQ(installedVersion(), "100");
    EXPECT_EQ(siblings(), std::vector<std::string>{"Zento Screenshot.app"});
}

TEST_F(HelperUpdateProcessTest, BadPackagesFailAndReplaceNothing) {
    const std::string stranger = CodeSignature::generateSigningKeyPem();
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::vector<testing::ZipEntry> extra;
        const char* text; // null: the signature text with its status
    } rows[] = {
        {"unsigned", nullptr, {}, nullptr},
        {"anotherKey", [&](const fs::path& b) { testing::signBundle(b, stranger); }, {}, nullptr},
        {"anotherTeam",
         [&](const fs::path& b) {
             testing::signBundle(b, m_key, testing::kAppIdentifier, "ZZZZZZZZZZ");
         },
         {},
         "开发者签名团队不一致"},
        {"tamperedAfterSigning",
         [&](const fs::path& b) {
             testing::signBundle(b, m_key);
             std::ofstream(b / "Contents/Resources/version.txt", std::ios::app) << "!";
         },
         {},
         nullptr},
        {"parentFolderEntry",
         properlySigned(),
         {{"../escaped.txt", "x"}},
         "安装包解压或查找 .app 失败"},
    };
    // One connection runs them one after the other: each run's end frees the lock at once.
    Session client(clientExe(), m_socket);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = std::string("/") + row.name + ".zip";
        const std::string sha256 = publish(path, row.prepare, row.extra);
        EXPECT_EQ(client.call(startLine(path, sha256)), kAccepted);
        const auto seen =
            client.statusesUntil({UpdateIPC::State::failed, UpdateIPC::State::cancelled,
                                  UpdateIPC::State::readyToInstall});
        ASSERT_FALSE(seen.empty());
        const auto& last = seen.back();
        EXPECT_EQ(last.state, UpdateIPC::State::failed);
        EXPECT_EQ(last.progress, 0.0);
        EXPECT_EQ(last.failureReason, UpdateIPC::FailureReason::fileDamagedOrIncomplete);
        ASSERT_TRUE(last.errorMessage);
        if (row.text)
            EXPECT_EQ(*last.errorMessage, row.text);
        else
            EXPECT_EQ(last.errorMessage->rfind("新版代码签名校验失败 (", 0), 0u)
                << *last.errorMessage;
        EXPECT_EQ(installedVersion(), "100");
        EXPECT_EQ(siblings(), std::vector<std::string>{"Zento Screenshot.app"});
    }
    EXPECT_FALSE(fs::exists(m_root / "escaped.txt"));
    EXPECT_FALSE(fs::exists(m_root / "run" / "escaped.txt"));
}

TEST_F(HelperUpdateProcessTest, ASecondStartForTheSameBundleIsRefusedWhileOneRuns) {
    const std::string sha256 = publish("/update.zip", properlySigned());
    Session first(clientExe(), m_socket);
    Session second(clientExe(), m_socket);
    EXPECT_EQ(first.call(startLine("/update.zip", sha256)), kAccepted);
    const auto seen = first.statusesUntil(
        {UpdateIPC::State::readyToInstall, UpdateIPC::State::failed, UpdateIPC::State::cancelled});
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back().state, UpdateIPC::State::readyToInstall);
    const json refused = json::array({false, "当前应用已有正在进行的更新任务"});
    EXPECT_EQ(second.call(startLine("/update.zip", sha256)), refused);
    EXPECT_EQ(first.call(startLine("/update.zip", sha256)), refused);
    // A payload naming another bundle than the caller's own is refused whatever it names.
    const UpdatePayload elsewhere(0, (m_root / "opt").string(), m_server->url("/update.zip"),
                                  std::nullopt, sha256, "2.0", "p", "1");
    EXPECT_EQ(second.call("start " + ipcEncodeData(*elsewhere.encode())),
              json::array({false, "目标应用与当前连接的应用不一致"}));

    // The first one gives up while waiting: its run ends and the second may start.
    EXPECT_EQ(first.call("cancel"), json::array({true}));
    EXPECT_EQ(first.status()->state, UpdateIPC::State::cancelled);
    EXPECT_EQ(second.call(startLine("/update.zip", sha256)), kAccepted);
    EXPECT_EQ(second.statusesUntil({UpdateIPC::State::readyToInstall, UpdateIPC::State::failed})
                  .back()
                  .state,
              UpdateIPC::State::readyToInstall);
    EXPECT_EQ(installedVersion(), "100");
}

TEST_F(HelperUpdateProcessTest, ADroppedConnectionResumesWithARangeRequest) {
    const std::string sha256 =
        publish("/update.zip", properlySigned(), {}, [](auto& r) { r.dropHalfway = 1; });
    Session client(clientExe(), m_socket);
    EXPECT_EQ(client.call(startLine("/update.zip", sha256)), kAccepted);
    const auto seen = client.statusesUntil(
        {UpdateIPC::State::readyToInstall, UpdateIPC::State::failed, UpdateIPC::State::cancelled});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().state, UpdateIPC::State::readyToInstall)
        << (seen.back().errorMessage ? *seen.back().errorMessage : "");
    const auto requests = m_server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.count("range"), 0u);
    ASSERT_EQ(requests[1].headers.count("range"), 1u);
    EXPECT_NE(requests[1].headers.at("range"), "bytes=0-");
    EXPECT_EQ(requests[1].headers.at("if-range"), "\"/update.zip\"");
    EXPECT_EQ(client.call("confirm"), kAccepted);
    EXPECT_EQ(
        client.statusesUntil({UpdateIPC::State::installed, UpdateIPC::State::failed}).back().state,
        UpdateIPC::State::installed);
    EXPECT_EQ(installedVersion(), "200");
}

// A client in a one-call mode, to its end: exit status, output and how long it took.
struct ClientRun {
    int exitCode = -1;
    std::string output;
    std::chrono::steady_clock::duration took{};
};
ClientRun runClient(std::vector<std::string> argv, const testing::ClientOptions& options = {}) {
    const auto started = std::chrono::steady_clock::now();
    UniqueFd out;
    UniqueFd in;
    const pid_t child = testing::spawnClient(std::move(argv), out, in, options);
    in.reset();
    ClientRun run;
    readAll(out.get(), run.output);
    out.reset();
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.took = std::chrono::steady_clock::now() - started;
    return run;
}

const json kNotAuthorised = json::array({false, "当前用户无权更新此应用"});

TEST_F(HelperUpdateProcessTest, TheGenuineClientRunByAnotherUserCannotUpdateABundleItDoesNotOwn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the client as another user than the bundle's owner";
    setOwner(m_installed, 0);
    const std::string sha256 = publish("/update.zip", properlySigned());
    const std::string log = (m_root / "pkcheck.log").string();
    auto expectRefusedByTheAuthoriser = [&](Session& client) {
        EXPECT_EQ(client.call(startLine("/update.zip", sha256)), kNotAuthorised);
        const std::string asked = testing::readFile(log);
        EXPECT_NE(asked.find("--action-id com.zento.screenshot.helpertool.update --process " +
                             std::to_string(client.pid()) + ","),
                  std::string::npos)
            << asked;
        EXPECT_NE(asked.find(",65534\n"), std::string::npos) << asked;
        fs::remove(log);
    };
    {
        SCOPED_TRACE("code injected with LD_PRELOAD");
        testing::ClientOptions injected;
        injected.environment = {"LD_PRELOAD=libm.so.6", "ASAN_OPTIONS=verify_asan_link_order=0"};
        Session client(clientExe(), m_socket, injected);
        expectRefusedByTheAuthoriser(client);
    }
    {
        // Connected while the helper does not accept yet, then turned into the genuine program:
        // by the time the helper looks, the process is the signed client.
        SCOPED_TRACE("exec after connect");
        std::unique_ptr<Session> client;
        testing::ClientOptions connected;
        restartHelper({}, [&] {
            connected.connectFirst = m_socket;
            client = std::make_unique<Session>(clientExe(), m_socket, connected);
        });
        expectRefusedByTheAuthoriser(*client);
    }
    EXPECT_EQ(installedVersion(), "100");
    EXPECT_EQ(m_server->requests().size(), 0u);
}

TEST_F(HelperUpdateProcessTest, ADowngradeFailsEvenForTheOwner) {
    const struct {
        const char* name;
        const char* build;
    } rows[] = {{"sameBuild", "100"}, {"olderBuild", "99"}, {"notANumber", "2.x"}};
    Session client(clientExe(), m_socket);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = std::string("/") + row.name + ".zip";
        const std::string sha256 = publish(path, [&](const fs::path& b) {
            std::ofstream(b / "Contents/Info.plist")
                << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                << "<key>CFBundleIdentifier</key><string>com.zento.screenshot</string>"
                << "<key>CFBundleVersion</key><string>" << row.build << "</string></dict></plist>";
            testing::signBundle(b, m_key);
        });
        EXPECT_EQ(client.call(startLine(path, sha256)), kAccepted);
        const auto seen =
            client.statusesUntil({UpdateIPC::State::failed, UpdateIPC::State::readyToInstall,
                                  UpdateIPC::State::cancelled});
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().state, UpdateIPC::State::failed);
        EXPECT_EQ(seen.back().failureReason, UpdateIPC::FailureReason::fileDamagedOrIncomplete);
        EXPECT_EQ(seen.back().errorMessage, "新版本号不高于已安装版本，拒绝降级安装");
    }
    EXPECT_EQ(installedVersion(), "100");
    EXPECT_EQ(workFolder(), std::vector<std::string>{});
}

TEST_F(HelperUpdateProcessTest, ACopiedBundleWithASparseFileIsRejectedAtOnce) {
    const fs::path copies = m_root / "copies";
    const struct {
        const char* name;
        const char* file;
        std::uintmax_t size;
    } rows[] = {
        {"unsealedHugeFile", "Contents/Resources/huge.bin", std::uintmax_t(20) << 30},
        {"sealedFileMadeSparse", "Contents/Resources/version.txt", std::uintmax_t(400) << 20},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path bundle = copies / row.name / "Zento Screenshot.app";
        fs::create_directories(bundle.parent_path());
        fs::copy(m_installed, bundle, fs::copy_options::recursive);
        fs::permissions(copies, fs::perms(0755));
        fs::permissions(bundle.parent_path(), fs::perms(0755));
        std::ofstream(bundle / row.file, std::ios::app).close();
        fs::resize_file(bundle / row.file, row.size);
        fs::permissions(bundle / row.file, fs::perms(0644));
        const std::string exe = (bundle / "Contents/MacOS/Zento Screenshot").string();
        std::vector<std::thread> hostile;
        std::vector<ClientRun> runs(4);
        for (auto& run : runs)
            hostile.emplace_back([&, exe] { run = runClient({exe, m_socket, "version"}); });
        const ClientRun genuine = runClient({clientExe().string(), m_socket, "version"});
        for (auto& thread : hostile)
            thread.join();
        EXPECT_EQ(genuine.output, "101\n");
        EXPECT_LT(genuine.took, 1s);
        for (const auto& run : runs) {
            EXPECT_EQ(run.exitCode, 3);
            EXPECT_LT(run.took, 1s);
        }
    }
}

TEST_F(HelperUpdateProcessTest, AFloodOfIdleConnectionsFromOneUserDoesNotKeepAnotherOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run clients as two users";
    UniqueFd out;
    UniqueFd in;
    const pid_t flood =
        testing::spawnClient({clientExe().string(), m_socket, "flood", "300"}, out, in);
    ASSERT_GE(flood, 0);
    std::string line;
    char c;
    while (readSome(out.get(), &c, 1) == 1 && c != '\n')
        line += c;
    EXPECT_EQ(line, "open 8") << "the rest were closed at once";
    testing::ClientOptions another;
    another.uid = 65533;
    another.gid = 65533;
    const ClientRun other = runClient({clientExe().string(), m_socket, "version"}, another);
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_EQ(other.output, "101\n");
    EXPECT_EQ(runClient({clientExe().string(), m_socket, "version"}).exitCode, 3)
        << "the flooding user has no place left";
    in.reset();
    ::waitpid(flood, nullptr, 0);
    out.reset();
    // Its places are given back when its connections end.
    for (int i = 0; i < 50; ++i) {
        if (runClient({clientExe().string(), m_socket, "version"}).exitCode == 0)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(runClient({clientExe().string(), m_socket, "version"}).output, "101\n");
}

TEST_F(HelperUpdateProcessTest, AnUnfinishedFrameAndAnIdleConnectionAreClosed) {
    restartHelper({"partialFrameMs=500", "idleMs=1000"});
    const ClientRun partial = runClient({clientExe().string(), m_socket, "partial"});
    EXPECT_EQ(partial.output, "closed \n");
    EXPECT_GE(partial.took, 400ms);
    EXPECT_LT(partial.took, 5s);

    UniqueFd out;
    UniqueFd in;
    const pid_t holder = testing::spawnClient({clientExe().string(), m_socket, "hold"}, out, in);
    std::this_thread::sleep_for(2500ms);
    in.reset();
    int status = 0;
    ::waitpid(holder, &status, 0);
    out.reset();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "closed while idle";

    // A connection whose run is waiting is not idle, however long it keeps quiet.
    const std::string sha256 = publish("/update.zip", properlySigned());
    Session client(clientExe(), m_socket);
    EXPECT_EQ(client.call(startLine("/update.zip", sha256)), kAccepted);
    EXPECT_EQ(client.statusesUntil({UpdateIPC::State::readyToInstall, UpdateIPC::State::failed})
                  .back()
                  .state,
              UpdateIPC::State::readyToInstall);
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(client.call("confirm"), kAccepted);
    EXPECT_EQ(
        client.statusesUntil({UpdateIPC::State::installed, UpdateIPC::State::failed}).back().state,
        UpdateIPC::State::installed);
}

TEST_F(HelperUpdateProcessTest, AZipBombAndAnEndlessBodyStopAtTheirCaps) {
    restartHelper({"maxPackage=1048576", "unpackFloor=1048576"});
    const std::string bomb = publish("/bomb.zip", properlySigned(),
                                     {{"Zento Screenshot.app/Contents/Resources/zeros.bin",
                                       std::string(std::size_t(64) << 20, '\0'), 0100644, true}});
    const std::string endless = publish("/endless.zip", properlySigned(), {}, [](auto& r) {
        r.body += std::string(std::size_t(8) << 20, 'x');
        r.unknownLength = true;
    });
    ASSERT_LT(fs::file_size(m_root / "src0.zip"), std::uintmax_t(1) << 20);
    const struct {
        const char* path;
        const std::string& sha256;
        UpdateIPC::FailureReason reason;
        const char* text;
    } rows[] = {
        {"/bomb.zip", bomb, UpdateIPC::FailureReason::fileDamagedOrIncomplete,
         "安装包解压或查找 .app 失败"},
        {"/endless.zip", endless, UpdateIPC::FailureReason::networkInterrupted,
         "resource exceeds maximum size"},
    };
    Session client(clientExe(), m_socket);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(client.call(startLine(row.path, row.sha256)), kAccepted);
        const auto seen =
            client.statusesUntil({UpdateIPC::State::failed, UpdateIPC::State::readyToInstall,
                                  UpdateIPC::State::cancelled});
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().state, UpdateIPC::State::failed);
        EXPECT_EQ(seen.back().failureReason, row.reason);
        EXPECT_EQ(seen.back().errorMessage, row.text);
        EXPECT_EQ(workFolder(), std::vector<std::string>{});
    }
    EXPECT_EQ(m_server->requests().size(), 2u) << "the capped body is not fetched again";
    EXPECT_EQ(installedVersion(), "100");
}

TEST_F(HelperUpdateProcessTest, AnUnansweredReadyToInstallFreesTheLock) {
    restartHelper({"confirmMs=1000"});
    const std::string sha256 = publish("/update.zip", properlySigned());
    Session first(clientExe(), m_socket);
    EXPECT_EQ(first.call(startLine("/update.zip", sha256)), kAccepted);
    const auto started = std::chrono::steady_clock::now();
    const auto seen = first.statusesUntil(
        {UpdateIPC::State::cancelled, UpdateIPC::State::failed, UpdateIPC::State::installed});
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2].state, UpdateIPC::State::readyToInstall);
    EXPECT_EQ(seen.back(), (UpdateIPC::StatusMessage{UpdateIPC::State::cancelled, 0.0, std::nullopt,
                                                     std::nullopt}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
    EXPECT_EQ(first.call("confirm"), json::array({false, "当前未处于等待安装确认状态"}));
    Session second(clientExe(), m_socket);
    EXPECT_EQ(second.call(startLine("/update.zip", sha256)), kAccepted);
    EXPECT_EQ(second.statusesUntil({UpdateIPC::State::readyToInstall, UpdateIPC::State::failed})
                  .back()
                  .state,
              UpdateIPC::State::readyToInstall);
}

// The uncompressed size of one entry, in its local and its central header, set to `claimed`.
std::string lyingAboutTheSizeOf(std::string zip, const std::string& name, std::uint32_t claimed) {
    auto at16 = [&](std::size_t at) {
        return std::size_t(static_cast<unsigned char>(zip[at])) |
               std::size_t(static_cast<unsigned char>(zip[at + 1])) << 8;
    };
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = static_cast<char>(value >> (8 * i));
    };
    int patched = 0;
    for (std::size_t at = 0; at + 46 < zip.size(); ++at) {
        if (zip.compare(at, 4, "PK\x03\x04") == 0 && zip.compare(at + 30, name.size(), name) == 0 &&
            at16(at + 26) == name.size()) {
            put32(at + 22, claimed);
            ++patched;
        } else if (zip.compare(at, 4, "PK\x01\x02") == 0 &&
                   zip.compare(at + 46, name.size(), name) == 0 && at16(at + 28) == name.size()) {
            put32(at + 24, claimed);
            ++patched;
        }
    }
    EXPECT_EQ(patched, 2);
    return zip;
}

// The working folder lies in /run, in memory: no peer may fill it. Here it is a file system of
// 64 MiB of the helper's own, so all runs together may hold 16 MiB of it and one user 8 MiB.
TEST_F(HelperUpdateProcessTest, AnEndlessBodyALyingZipAndATrickleStopAtTheirLimitsAndLeaveNothing) {
    if (!sandboxHelper({"maxPackage=4194304", "stallMs=1000"}))
        GTEST_SKIP() << "needs root and mount namespaces for a working folder of its own";
    constexpr std::uint64_t kMiB = 1 << 20;
    const std::string endless = publish("/endless.zip", properlySigned(), {}, [](auto& r) {
        r.body += std::string(std::size_t(32) << 20, 'x');
        r.unknownLength = true;
    });
    // 48 MiB of zeros that claim to be 1 KiB.
    const std::string zeros = "Zento Screenshot.app/Contents/Resources/zeros.bin";
    std::string lie;
    publish("/lying.zip", properlySigned(),
            {{zeros, std::string(std::size_t(48) << 20, '\0'), 0100644, true}}, [&](auto& r) {
                r.body = lyingAboutTheSizeOf(r.body, zeros, 1024);
                lie = testing::sha256Hex(r.body);
            });
    // A byte every 20 ms, resumed where it stopped each time.
    const std::string trickle = publish("/trickle.zip", properlySigned(), {}, [](auto& r) {
        r.chunkBytes = 1;
        r.chunkDelay = 20ms;
    });
    const struct {
        const char* path;
        const std::string& sha256;
        UpdateIPC::FailureReason reason;
        std::uint64_t bound;
        std::size_t requests;
    } rows[] = {
        {"/endless.zip", endless, UpdateIPC::FailureReason::networkInterrupted, 4 * kMiB, 1},
        {"/lying.zip", lie, UpdateIPC::FailureReason::insufficientDiskSpace, 8 * kMiB, 1},
        {"/trickle.zip", trickle, UpdateIPC::FailureReason::serverUnavailable, kMiB, 4},
    };
    const std::uint64_t before = folderUsed();
    Session client(clientExe(), m_socket);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const std::size_t requests = m_server->requests().size();
        FolderWatch watch(*this);
        EXPECT_EQ(client.call(startLine(row.path, row.sha256)), kAccepted);
        const auto seen =
            client.statusesUntil({UpdateIPC::State::failed, UpdateIPC::State::readyToInstall,
                                  UpdateIPC::State::cancelled});
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().state, UpdateIPC::State::failed);
        EXPECT_EQ(seen.back().failureReason, row.reason) << seen.back().errorMessage.value_or("");
        EXPECT_LE(watch.most(), before + row.bound + 64 * 1024);
        EXPECT_EQ(folderUsed(), before) << "the folder is back to its size before";
        EXPECT_EQ(workFolder(), std::vector<std::string>{});
        EXPECT_EQ(m_server->requests().size() - requests, row.requests);
    }
    EXPECT_EQ(installedVersion(), "100");
}

// Runs of several users at once, each holding its package and unpacked bundle while it waits in
// readyToInstall: one user gets at most 8 MiB of the folder, all of them 16 MiB.
TEST_F(HelperUpdateProcessTest, SeveralUsersAtOnceStayWithinTheQuota) {
    if (!sandboxHelper({}))
        GTEST_SKIP() << "needs root and mount namespaces for a working folder of its own";
    // About 3 MiB that no compression shrinks: a run holds twice that.
    std::string noise(std::size_t(3) << 20, '\0');
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (char& c : noise) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    const std::string sha256 = publish("/large.zip", [&](const fs::path& b) {
        std::ofstream(b / "Contents/Resources/noise.bin", std::ios::binary) << noise;
        testing::signBundle(b, m_key);
    });
    struct Run {
        const char* name;
        uid_t uid;
        UpdateIPC::State end;
        std::optional<UpdateIPC::FailureReason> reason;
    };
    const Run runs[] = {
        {"first user", 65534, UpdateIPC::State::readyToInstall, std::nullopt},
        {"first user, second copy", 65534, UpdateIPC::State::failed,
         UpdateIPC::FailureReason::insufficientDiskSpace},
        {"second user", 65533, UpdateIPC::State::readyToInstall, std::nullopt},
        {"third user", 65532, UpdateIPC::State::failed,
         UpdateIPC::FailureReason::insufficientDiskSpace},
    };
    FolderWatch watch(*this);
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<fs::path> bundles;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        const fs::path bundle =
            installedBundleOf("opt-" + std::to_string(sessions.size()), run.uid);
        testing::ClientOptions as;
        as.uid = run.uid;
        as.gid = run.uid;
        sessions.push_back(
            std::make_unique<Session>(bundle / "Contents/MacOS/Zento Screenshot", m_socket, as));
        bundles.push_back(bundle);
        EXPECT_EQ(sessions.back()->call(startLine(bundle, "/large.zip", sha256)), kAccepted);
        const auto seen = sessions.back()->statusesUntil(
            {UpdateIPC::State::failed, UpdateIPC::State::readyToInstall});
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().state, run.end) << seen.back().errorMessage.value_or("");
        EXPECT_EQ(seen.back().failureReason, run.reason);
    }
    EXPECT_LE(watch.most(), std::uint64_t(16) << 20);
    // The first user's run gives its share back; the third user's next try gets it.
    EXPECT_EQ(sessions[0]->call("cancel"), json::array({true}));
    EXPECT_EQ(sessions[0]->statusesUntil({UpdateIPC::State::cancelled}).back().state,
              UpdateIPC::State::cancelled);
    EXPECT_EQ(sessions[3]->call(startLine(bundles[3], "/large.zip", sha256)), kAccepted);
    EXPECT_EQ(sessions[3]
                  ->statusesUntil({UpdateIPC::State::failed, UpdateIPC::State::readyToInstall})
                  .back()
                  .state,
              UpdateIPC::State::readyToInstall);
    sessions.clear();
    // Closed connections cancel their runs; everything they held goes.
    for (int i = 0; i < 500 && !workFolder().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(workFolder(), std::vector<std::string>{});
    EXPECT_EQ(folderUsed(), 0u);
}

// Every bundle path has a lock file only while its run lasts.
TEST_F(HelperUpdateProcessTest, TwoHundredRenamedCopiesLeaveNoLockFileBehind) {
    const std::string sha256 = publish("/update.zip", properlySigned());
    const std::string wrong(64, '0');
    fs::path bundle = m_installed;
    for (int i = 0; i < 200; ++i) {
        const fs::path renamed = m_installed.parent_path() / ("Copy " + std::to_string(i) + ".app");
        fs::rename(bundle, renamed);
        bundle = renamed;
        Session client(bundle / "Contents/MacOS/Zento Screenshot", m_socket);
        ASSERT_EQ(client.call(startLine(bundle, "/update.zip", wrong)), kAccepted) << i;
        const auto seen = client.statusesUntil({UpdateIPC::State::failed});
        ASSERT_FALSE(seen.empty()) << i;
        ASSERT_EQ(seen.back().errorMessage, "安装包 SHA256 校验失败") << i;
    }
    EXPECT_EQ(workFolder(), std::vector<std::string>{});
    EXPECT_EQ(m_server->requests().size(), 200u);
}

// With no connection and no run the helper ends; the socket keeps listening, and the next
// connection finds a helper started afresh.
TEST_F(HelperUpdateProcessTest, AnIdleHelperEndsAndIsStartedAfreshByTheNextConnection) {
    restartHelper({"idleExitMs=300"});
    const std::string sha256 = publish("/update.zip", properlySigned());
    {
        Session client(clientExe(), m_socket);
        EXPECT_EQ(client.call(startLine("/update.zip", sha256)), kAccepted);
        EXPECT_EQ(client.statusesUntil({UpdateIPC::State::readyToInstall}).back().state,
                  UpdateIPC::State::readyToInstall);
        // Far longer than the idle time: a run and its connection keep the helper.
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(helperRunning());
        EXPECT_EQ(client.call("cancel"), json::array({true}));
        EXPECT_EQ(client.statusesUntil({UpdateIPC::State::cancelled}).back().state,
                  UpdateIPC::State::cancelled);
    }
    EXPECT_EQ(waitForHelperExit(), 0);
    // Connected while no helper runs: the connection waits in the socket.
    UniqueFd out;
    UniqueFd in;
    const pid_t waiting =
        testing::spawnClient({clientExe().string(), m_socket, "version"}, out, in);
    ASSERT_GE(waiting, 0);
    in.reset();
    spawnHelper();
    std::string output;
    readAll(out.get(), output);
    int status = 0;
    ::waitpid(waiting, &status, 0);
    EXPECT_EQ(output, "101\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The file operations and the uninstalls through the real helper. The authorisation program
// grants the files action; the helper's installed files live below a temporary root and its
// systemctl is a script that logs its arguments. Items inside the bundle are made only after
// the client's connection was accepted, since the bundle's seal is checked then.
class HelperFileOperationProcessTest : public HelperUpdateProcessTest {
protected:
    void SetUp() override {
        HelperUpdateProcessTest::SetUp();
        if (IsSkipped())
            return;
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the client must be another user than the helper";
        std::ofstream(m_root / "pkcheck")
            << "#!/bin/sh\necho \"$@\" >> '" << (m_root / "pkcheck.log").string()
            << "'\ncase \"$2\" in *.files) exit 0;; esac\nexit 1\n";
        std::ofstream(m_root / "systemctl")
            << "#!/bin/sh\necho \"$@\" >> '" << (m_root / "systemctl.log").string() << "'\n";
        fs::permissions(m_root / "systemctl", fs::perms(0755));
        for (const std::string& file : helperFiles()) {
            fs::create_directories((m_root / "inst" / file).parent_path());
            std::ofstream(m_root / "inst" / file) << "installed";
        }
        const fs::path wants = m_root / "inst/etc/systemd/system/sockets.target.wants";
        fs::create_directories(wants);
        fs::create_symlink("../com.zento.screenshot.helpertool.socket",
                           wants / "com.zento.screenshot.helpertool.socket");
        // A folder of root's standing in for /etc, and a file of root's in /tmp.
        fs::create_directories(m_root / "etc");
        std::ofstream(m_root / "etc/passwd") << "root:x:0:0";
        char name[] = "/tmp/zs-victim-XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        m_victim = name;
        fs::permissions(m_victim, fs::perms(0644));
        restartHelper({"installRoot=" + (m_root / "inst").string(),
                       "systemctl=" + (m_root / "systemctl").string()});
    }
    void TearDown() override {
        if (!m_victim.empty())
            fs::remove(m_victim);
        HelperUpdateProcessTest::TearDown();
    }
    static std::vector<std::string> helperFiles() {
        return {"usr/local/libexec/com.zento.screenshot.helpertool",
                "etc/systemd/system/com.zento.screenshot.helpertool.socket",
                "etc/systemd/system/com.zento.screenshot.helpertool.service",
                "usr/share/polkit-1/actions/com.zento.screenshot.helpertool.policy"};
    }
    bool helperInstalled() const {
        for (const std::string& file : helperFiles())
            if (!fs::exists(m_root / "inst" / file))
                return false;
        return true;
    }
    // A session whose connection has been accepted.
    std::unique_ptr<Session> connected() {
        auto session = std::make_unique<Session>(clientExe(), m_socket);
        EXPECT_EQ(session->call("call getVersionWithReply: []"), json::array({"101"}));
        return session;
    }
    static std::string line(std::string_view selector, const json& arguments) {
        return "call " + std::string(selector) + " " + arguments.dump();
    }
    fs::path inBundle(const std::string& relative) const { return m_installed / relative; }
    void writeFile(const fs::path& file, const std::string& text) const {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // Waits for the helper to end; its exit status and how long it took.
    std::pair<int, std::chrono::milliseconds> helperExit() {
        const auto started = std::chrono::steady_clock::now();
        int status = -1;
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(m_helper, &status, WNOHANG) == m_helper) {
                m_helper = -1;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started)};
    }

    fs::path m_victim;
};

json failure(const std::string& text) {
    return json::array({false, text});
}

TEST_F(HelperFileOperationProcessTest, TheOperationsInsideTheBundle) {
    const auto client = connected();
    const std::string doomed = inBundle("Contents/Resources/doomed").string();
    writeFile(doomed + "/inner/file", "x");
    EXPECT_EQ(client->call(line("removeItemsAtPaths:withReply:",
                                json::array({json::array({doomed + "/x/..", "/"})}))),
              failure("拒绝删除非法或根目录路径: /"));
    EXPECT_FALSE(fs::exists(doomed)) << "the first path was removed before the refusal";
    EXPECT_EQ(
        client->call(line("removeItemsAtPaths:withReply:",
                          json::array({json::array({inBundle("Contents/none/at/all").string()})}))),
        kAccepted);

    const std::string created = inBundle("Contents/New/Deep").string();
    EXPECT_EQ(
        client->call(line("createDirectoryAtPath:ownerUID:ownerGID:withReply:", {created, -1, -1})),
        kAccepted);
    struct stat info {};
    ASSERT_EQ(::stat(created.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, 0u) << "inside the bundle it runs as root";
    const std::string owned = inBundle("Contents/Owned").string();
    EXPECT_EQ(client->call(
                  line("createDirectoryAtPath:ownerUID:ownerGID:withReply:", {owned, kNobody, -1})),
              kAccepted);
    ASSERT_EQ(::stat(owned.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, 0u) << "only the user changed";
    const std::string file = inBundle("Contents/Resources/version.txt").string();
    const json inTheWay =
        *client->call(line("createDirectoryAtPath:ownerUID:ownerGID:withReply:", {file, -1, -1}));
    EXPECT_EQ(inTheWay[0], false);
    EXPECT_EQ(inTheWay[1].get<std::string>().rfind("创建目录失败 [" + file + "]: ", 0), 0u)
        << inTheWay;

    const std::string moved = inBundle("Contents/Later/Parent/moved.txt").string();
    writeFile(inBundle("Contents/Resources/move-me.txt"), "move");
    EXPECT_EQ(
        client->call(line("moveItemFromPath:toPath:overwrite:withReply:",
                          {inBundle("Contents/Resources/move-me.txt").string(), moved, false})),
        kAccepted);
    EXPECT_EQ(testing::readFile(moved), "move");
    EXPECT_FALSE(fs::exists(inBundle("Contents/Resources/move-me.txt")));
    EXPECT_EQ(client->call(
                  line("copyItemFromPath:toPath:overwrite:withReply:", {moved, file + "/", false})),
              failure("目标路径已存在: " + file));
    EXPECT_EQ(installedVersion(), "100");
    EXPECT_EQ(client->call(line("moveItemFromPath:toPath:overwrite:withReply:",
                                {inBundle("Contents/gone").string(), moved, true})),
              failure("源文件或目录不存在: " + inBundle("Contents/gone").string()));

    // A copy with overwrite replaces the destination and drops setuid.
    const fs::path tool = inBundle("Contents/Resources/tool");
    writeFile(tool, "new");
    fs::permissions(tool, fs::perms(04755));
    EXPECT_EQ(client->call(line("copyItemFromPath:toPath:overwrite:withReply:",
                                {tool.string(), file, true})),
              kAccepted);
    EXPECT_EQ(installedVersion(), "new");
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(HelperFileOperationProcessTest, AttacksAreRefusedAndTouchNothing) {
    const auto client = connected();
    const std::string etc = (m_root / "etc").string();
    fs::create_symlink(etc, inBundle("Contents/evil"));
    fs::create_directories(inBundle("Contents/Swap"));
    const std::string version = inBundle("Contents/Resources/version.txt").string();
    const std::string evil = inBundle("Contents/evil").string();
    const std::string remove = "removeItemsAtPaths:withReply:";
    const std::string create = "createDirectoryAtPath:ownerUID:ownerGID:withReply:";
    const std::string copy = "copyItemFromPath:toPath:overwrite:withReply:";
    const std::string move = "moveItemFromPath:toPath:overwrite:withReply:";
    const std::string illegal = "非法的源路径或目标路径";
    const std::string denied = "Permission denied";
    const std::string notPermitted = "Operation not permitted";
    const struct {
        const char* name;
        std::string selector;
        json arguments;
        json reply;
    } rows[] = {
        {"link as a parent to remove", remove, json::array({json::array({evil + "/passwd"})}),
         failure("拒绝删除非法或根目录路径: " + evil + "/passwd")},
        {"link as the source", copy, {evil + "/passwd", version, true}, failure(illegal)},
        {"the link itself as the source",
         move,
         {evil, inBundle("Contents/x").string(), false},
         failure(illegal)},
        {"link as the destination", copy, {version, evil, true}, failure(illegal)},
        {"link as the destination's parent",
         move,
         {version, evil + "/passwd", true},
         failure(illegal)},
        {"link as a parent to create in",
         create,
         {evil + "/new", -1, -1},
         failure("拒绝创建非法路径: " + evil + "/new")},
        {"a file of root's outside the bundle", remove,
         json::array({json::array({etc + "/passwd"})}),
         failure("删除失败 [" + etc + "/passwd]: " + denied)},
        {"overwriting it",
         copy,
         {version, etc + "/passwd", true},
         failure("复制失败 [" + version + " -> " + etc + "/passwd]: " + denied)},
        {"a file of root's in /tmp", remove, json::array({json::array({m_victim.string()})}),
         failure("删除失败 [" + m_victim.string() + "]: " + notPermitted)},
        {"moving it away",
         move,
         {m_victim.string(), inBundle("Contents/stolen").string(), false},
         failure("移动失败 [" + m_victim.string() + " -> " + inBundle("Contents/stolen").string() +
                 "]: " + notPermitted)},
        {"a home path", remove, json::array({json::array({"~/x"})}),
         failure("拒绝删除非法或根目录路径: ~/x")},
        {"a relative path", remove, json::array({json::array({"Contents/Resources"})}),
         failure("拒绝删除非法或根目录路径: Contents/Resources")},
        {"a relative source", copy, {"version.txt", version, true}, failure(illegal)},
        {"another user's uid",
         create,
         {inBundle("Contents/Given").string(), 0, -1},
         failure("修改目录属主失败 [" + inBundle("Contents/Given").string() +
                 "]: " + notPermitted)},
        {"another user's gid",
         create,
         {inBundle("Contents/Given").string(), -1, 0},
         failure("修改目录属主失败 [" + inBundle("Contents/Given").string() +
                 "]: " + notPermitted)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(client->call(line(row.selector, row.arguments)), row.reply);
        EXPECT_EQ(testing::readFile(m_root / "etc/passwd"), "root:x:0:0");
        EXPECT_TRUE(fs::exists(m_victim));
        EXPECT_EQ(installedVersion(), "100");
        EXPECT_TRUE(fs::is_symlink(inBundle("Contents/evil")));
        EXPECT_FALSE(fs::exists(inBundle("Contents/stolen")));
    }
    EXPECT_EQ(fs::directory_iterator(m_root / "etc")->path().filename(), "passwd");
    // A parent that was a folder when the client looked and is a link when the helper acts.
    fs::remove(inBundle("Contents/Swap"));
    fs::create_symlink(etc, inBundle("Contents/Swap"));
    EXPECT_EQ(client->call(line(
                  remove, json::array({json::array({inBundle("Contents/Swap/passwd").string()})}))),
              failure("拒绝删除非法或根目录路径: " + inBundle("Contents/Swap/passwd").string()));
    EXPECT_EQ(client->call(line(copy, {version, inBundle("Contents/Swap/passwd").string(), true})),
              failure(illegal));
    EXPECT_EQ(testing::readFile(m_root / "etc/passwd"), "root:x:0:0");
}

TEST_F(HelperFileOperationProcessTest, WithoutTheFilesGrantNothingIsDone) {
    std::ofstream(m_root / "pkcheck")
        << "#!/bin/sh\necho \"$@\" >> '" << (m_root / "pkcheck.log").string() << "'\nexit 1\n";
    const auto client = connected();
    writeFile(inBundle("Contents/Resources/keep"), "k");
    EXPECT_EQ(client->call(
                  line("removeItemsAtPaths:withReply:",
                       json::array({json::array({inBundle("Contents/Resources/keep").string()})}))),
              failure("当前用户无权更新此应用"));
    EXPECT_EQ(client->call("call uninstallHelperToolWithReply: []"),
              failure("当前用户无权更新此应用"));
    EXPECT_TRUE(fs::exists(inBundle("Contents/Resources/keep")));
    EXPECT_TRUE(helperInstalled());
    const std::string asked = testing::readFile(m_root / "pkcheck.log");
    EXPECT_NE(asked.find("--action-id com.zento.screenshot.helpertool.files --process "),
              std::string::npos);
    EXPECT_NE(asked.find("--allow-user-interaction"), std::string::npos);
}

TEST_F(HelperFileOperationProcessTest, AFailingUninstallKeepsTheHelper) {
    const auto client = connected();
    const std::string data = inBundle("Contents/Resources/data").string();
    writeFile(data + "/cache", "c");
    const std::string passwd = (m_root / "etc/passwd").string();
    EXPECT_EQ(client->call(line("uninstallMainAppWithPaths:shouldRemoveHelper:withReply:",
                                {json::array({data, "/", passwd, "relative"}), true})),
              failure("部分文件清理失败:\n" + passwd + ": Permission denied"));
    EXPECT_FALSE(fs::exists(data)) << "the other paths were still removed";
    EXPECT_TRUE(helperInstalled());
    EXPECT_EQ(client->call("call getVersionWithReply: []"), json::array({"101"}));
    EXPECT_FALSE(fs::exists(m_root / "systemctl.log"));
}

// The folders that the shipped service unit leaves writable under ProtectSystem=strict.
std::vector<std::string> unitReadWritePaths() {
    std::vector<std::string> paths;
    std::istringstream unit(testing::readFile(
        fs::path(ZS_SOURCE_DIR) / "resources/systemd/com.zento.screenshot.helpertool.service"));
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind("ReadWritePaths=", 0) != 0)
            continue;
        std::istringstream words(line.substr(std::string("ReadWritePaths=").size()));
        for (std::string path; words >> path;)
            paths.push_back(path.front() == '-' ? path.substr(1) : path);
    }
    return paths;
}

// The uninstall in the sandbox of the service unit: the helper's installed files lie below a
// root that is read-only but for the unit's writable folders, as ProtectSystem=strict makes it.
TEST_F(HelperFileOperationProcessTest, AnUninstallInTheUnitsSandboxRemovesEverythingOrNothing) {
    const std::vector<std::string> writable = unitReadWritePaths();
    ASSERT_NE(std::find(writable.begin(), writable.end(), "/etc/systemd/system"), writable.end());
    const fs::path inst = m_root / "inst";
    auto sandbox = [&](const std::vector<std::string>& paths, const std::string& more) {
        std::string script = "mount --bind " + quoted(inst) + " " + quoted(inst) +
                             " && mount -o remount,bind,ro " + quoted(inst) + " " + quoted(inst);
        for (const std::string& path : paths) {
            const std::string folder = quoted(inst / fs::path(path).relative_path());
            script += " && if [ -d " + folder + " ]; then mount --bind " + folder + " " + folder +
                      " && mount -o remount,bind,rw " + folder + " " + folder + "; fi";
        }
        return more.empty() ? script : script + " && " + more;
    };
    std::vector<std::string> withoutPolicy;
    for (const std::string& path : writable)
        if (path != "/usr/share/polkit-1/actions")
            withoutPolicy.push_back(path);
    const std::string executable =
        quoted(inst / "usr/local/libexec/com.zento.screenshot.helpertool");
    const std::vector<std::string> options = {"installRoot=" + inst.string(),
                                              "systemctl=" + (m_root / "systemctl").string()};
    const fs::path wants =
        inst / "etc/systemd/system/sockets.target.wants/com.zento.screenshot.helpertool.socket";
    const struct {
        const char* name;
        std::vector<std::string> writable;
        std::string more;
        json reply;
    } rows[] = {
        {"the policy's folder left read-only", withoutPolicy, "",
         failure("删除 Helper Tool 文件失败: Read-only file system")},
        // The executable goes last: the files set aside before it are put back.
        {"the executable in use as a mount point", writable,
         "mount --bind " + executable + " " + executable,
         failure("删除 Helper Tool 文件失败: Device or resource busy")},
        {"the unit's own sandbox", writable, "", kAccepted},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!sandboxHelper(options, sandbox(row.writable, row.more)))
            GTEST_SKIP() << "needs mount namespaces for the sandbox";
        const auto client = connected();
        EXPECT_EQ(client->call("call uninstallHelperToolWithReply: []"), row.reply);
        for (const auto& entry : fs::recursive_directory_iterator(inst))
            EXPECT_EQ(entry.path().filename().string().find(".uninstall-"), std::string::npos)
                << entry.path();
        if (row.reply == kAccepted) {
            for (const std::string& file : helperFiles())
                EXPECT_FALSE(fs::exists(inst / file)) << file;
            EXPECT_FALSE(fs::exists(fs::symlink_status(wants)));
            EXPECT_EQ(helperExit().first, 0);
        } else {
            EXPECT_TRUE(helperInstalled()) << "nothing was removed";
            EXPECT_TRUE(fs::is_symlink(wants));
            EXPECT_EQ(client->call("call getVersionWithReply: []"), json::array({"101"}));
            EXPECT_FALSE(fs::exists(m_root / "systemctl.log"));
        }
    }
}

TEST_F(HelperFileOperationProcessTest, UninstallDuringADownloadStopsItAndEndsTheHelper) {
    const std::string sha256 = publish(
        "/slow.zip",
        [&](const fs::path& b) {
            std::ofstream(b / "Contents/Resources/large.bin") << std::string(1 << 20, 'z');
            testing::signBundle(b, m_key);
        },
        {}, [](auto& r) { r.chunkDelay = 100ms; });
    const auto client = connected();
    EXPECT_EQ(client->call(startLine("/slow.zip", sha256)), kAccepted);
    const auto first = client->status();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->state, UpdateIPC::State::downloading);
    EXPECT_EQ(client->call(line("uninstallMainAppWithPaths:shouldRemoveHelper:withReply:",
                                {json::array({inBundle("Contents/none").string()}), true})),
              kAccepted);
    for (const std::string& file : helperFiles())
        EXPECT_FALSE(fs::exists(m_root / "inst" / file)) << file;
    EXPECT_FALSE(
        fs::exists(fs::symlink_status(m_root / "inst/etc/systemd/system/sockets.target.wants/"
                                               "com.zento.screenshot.helpertool.socket")));
    const auto [status, took] = helperExit();
    EXPECT_EQ(status, 0);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(testing::readFile(m_root / "systemctl.log"),
              "--no-block stop com.zento.screenshot.helpertool.socket\ndaemon-reload\n");
    EXPECT_EQ(m_server->requests().size(), 1u) << "the download was not retried";
    EXPECT_EQ(workFolder(), std::vector<std::string>{});
    EXPECT_EQ(installedVersion(), "100");
}

TEST_F(HelperFileOperationProcessTest, AKilledCopyWithOverwriteLeavesTheOldOrTheNewFile) {
    const std::string large(48 << 20, 'n');
    for (const auto delay : {5ms, 40ms, 150ms}) {
        SCOPED_TRACE(delay.count());
        const auto client = connected();
        const fs::path source = inBundle("Contents/Resources/large.bin");
        writeFile(source, large);
        const fs::path destination = inBundle("Contents/Resources/target.bin");
        writeFile(destination, "old");
        client->command(line("copyItemFromPath:toPath:overwrite:withReply:",
                             {source.string(), destination.string(), true}));
        std::this_thread::sleep_for(delay);
        ::kill(m_helper, SIGKILL);
        ::waitpid(m_helper, nullptr, 0);
        m_helper = -1;
        const std::string now = testing::readFile(destination);
        EXPECT_TRUE(now == "old" || now == large) << now.size();
        restartHelper({"installRoot=" + (m_root / "inst").string(),
                       "systemctl=" + (m_root / "systemctl").string()});
        // The seal is checked again at the next connection.
        for (const auto& entry : fs::directory_iterator(inBundle("Contents/Resources")))
            if (entry.path().filename() != "version.txt")
                fs::remove_all(entry.path());
    }
}

} // namespace
} // namespace zs
