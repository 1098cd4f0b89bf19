// Whole updates through the helper program, started the way systemd starts it, on a private
// working folder, against a loopback https server whose certificate it is told to trust. The
// installed bundle lives below a temporary root and holds the test client, which runs from it
// (as "nobody" when the tests run as root) and asks for its own bundle to be updated.

#include "Ipc.h"
#include "LoopbackHttpsServer.h"
#include "TestBundles.h"
#include "TestProcesses.h"
#include "UpdateIPC.h"
#include "UpdatePayload.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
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
    Session(const fs::path& exe, const std::string& socket) {
        m_pid = testing::spawnClient({exe.string(), socket, "session"}, m_out, m_in);
        EXPECT_GE(m_pid, 0);
    }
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
        startHelper();
    }
    void TearDown() override {
        if (m_helper > 0) {
            ::kill(m_helper, SIGTERM);
            ::waitpid(m_helper, nullptr, 0);
        }
        m_server.reset();
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    void startHelper() {
        std::string error;
        auto listener = IpcListener::listenOn(m_socket, 0666, &error);
        ASSERT_TRUE(listener) << error;
        UniqueFd fd = listener->release();
        const pid_t child = testing::spawnSocketActivated(
            {ZS_HELPER_TEST_TOOL, (m_root / "run").string(), m_server->caFile().string(), "200"},
            fd);
        ASSERT_GE(child, 0);
        m_helper = child;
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
        const UpdatePayload payload(0, m_installed.string(), m_server->url(path), std::nullopt,
                                    sha256, "2.0", "com.zento.updater", "1");
        return "start " + ipcEncodeData(*payload.encode());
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
    // Only the lock file stays in the working folder; the installation is over, so a cancel
    // is answered as with nothing running.
    std::vector<std::string> work;
    for (const auto& entry : fs::directory_iterator(m_root / "run"))
        work.push_back(entry.path().filename().string());
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].rfind("ZentoUpdater_", 0), 0u);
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

} // namespace
} // namespace zs
