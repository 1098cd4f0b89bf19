// The updater client against the real helper (its test build, started by socket activation on
// a test socket): the client is a signed application bundle running zs_updater_test_app.

#include "CodeSignature.h"
#include "Ipc.h"
#include "LoopbackHttpsServer.h"
#include "SocketActivation.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using Server = testing::LoopbackHttpsServer;

// Names the helper inside the client's bundle, the installed executable and its socket unit, so
// the three places agree.
const std::string kLabel = "com.zento.screenshot.helpertool";

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

void copyExecutable(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms(0755));
}

// One status line printed by the client, with the fields in the order in which runClient() reads
// them: milliseconds, state, reason, progress, and 1 when it arrived on the main thread.
struct Line {
    long long ms = 0;
    std::string state;
    std::string reason;
    double progress = 0;
    bool mainThread = false;
};

// Each test gets its own folder with a web server, a signed client bundle, an installed helper and
// a helper process. The test publishes a feed, runs the client to its end and judges the lines it
// printed.
class RealHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef ZS_TEST_HOOKS
        // A skip or a failed assertion leaves SetUp() early, but TearDown() still runs, so it
        // checks what was created before cleaning up.
        GTEST_SKIP() << "built without ZS_TEST_HOOKS: the client reads no test settings";
#endif
        const fs::path key = ZS_BINARY_DIR "/codesign/development-signing-key.pem";
        if (!fs::exists(key))
            GTEST_SKIP() << "release trust anchors: no development key to sign the client";
        if (!fs::exists(ZS_HELPER_TEST_TOOL) || !fs::exists(ZS_HELPER_EXECUTABLE))
            GTEST_SKIP() << "the helper programs are not built";
        // An array rather than a literal, because mkdtemp() writes the chosen name into it. The
        // folder is created with mode 0700, hence the wider permissions set below.
        char folder[] = "/tmp/zs-updater-XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder));
        m_root = folder;
        fs::permissions(m_root, fs::perms(0755));
        m_socket = (m_root / "helper.sock").string();
        m_server = std::make_unique<Server>(m_root);

        // The client: a signed bundle that carries the helper, as the application does.
        m_bundle = m_root / "opt/Zento Screenshot.app";
        copyExecutable(ZS_UPDATER_TEST_APP, m_bundle / "Contents/MacOS/Zento Screenshot");
        copyExecutable(ZS_HELPER_EXECUTABLE,
                       m_bundle / ("Contents/Library/LaunchServices/" + kLabel));
        write(m_bundle / "Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>com.zento.screenshot</string>"
              "<key>CFBundleVersion</key><string>1</string></dict></plist>");
        // Directories made along the way take their mode from the umask, so each is set
        // explicitly. The iterator does not visit m_root itself, which was handled above.
        for (auto it = fs::recursive_directory_iterator(m_root);
             it != fs::recursive_directory_iterator(); ++it)
            if (it->is_directory())
                fs::permissions(it->path(), fs::perms(0755));
        std::string error;
        // Signing comes after the last file of the bundle is in place, since the signature has to
        // match the finished content.
        ASSERT_TRUE(CodeSignature::sign(m_bundle, "com.zento.screenshot", "Q2W8RX4N6T",
                                        readFile(key), &error))
            << error;

        // The helper already installed (same version) below a root of our own.
        const fs::path sysroot = m_root / "sysroot";
        // The same executable as in the bundle, with a unit that names the test socket, so the
        // client finds an up-to-date helper and has no reason to run the installer.
        copyExecutable(ZS_HELPER_EXECUTABLE, sysroot / ("usr/local/libexec/" + kLabel));
        write(sysroot / ("etc/systemd/system/" + kLabel + ".socket"),
              "[Socket]\nListenStream=" + m_socket + "\n");
        write(m_root / "settings.json", nlohmann::json{{"feedURL", m_server->url("/feed.xml")},
                                                       {"caFile", m_server->caFile().string()},
                                                       {"helperSocket", m_socket},
                                                       {"installRoot", sysroot.string()}}
                                            .dump());

        // The socket is already listening before the helper starts, as with real socket
        // activation, so a client that connects early waits in the queue instead of being refused.
        auto listener = IpcListener::listenOn(m_socket, 0666, &error);
        ASSERT_TRUE(listener) << error;
        UniqueFd fd = listener->release();
        m_helper = testing::spawnSocketActivated(
            {ZS_HELPER_TEST_TOOL, (m_root / "run").string(), m_server->caFile().string(), "100"},
            fd);
        ASSERT_GT(m_helper, 0);
    }
    // The helper is stopped and reaped before the server and the folder it was given go away.
    void TearDown() override {
        if (m_helper > 0) {
            ::kill(m_helper, SIGTERM);
            ::waitpid(m_helper, nullptr, 0);
        }
        m_server.reset();
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    // Offers version 2 to a client whose bundle says 1, so an update is available. The digest is
    // the caller's choice and need not match the package of 256 KiB.
    void publish(const std::string& md5) {
        m_server->set("/pkg.zip", Server::file(std::string(256 * 1024, 'x')));
        m_server->set("/feed.xml",
                      Server::file("<rss><item><version>2</version><versionString>2.0"
                                   "</versionString><zipUrl>" +
                                   m_server->url("/pkg.zip") + "</zipUrl><zipMD5>" + md5 +
                                   "</zipMD5><targetBuild>1</targetBuild></item></rss>"));
    }

    // Blocks until the client exits and closes its output. The paths and extra arguments are put
    // between single quotes for the shell, so they must not contain one themselves.
    std::vector<Line> runClient(std::vector<std::string> extra = {}) {
        std::string command = "ZS_TEST_SETTINGS='" + (m_root / "settings.json").string() + "' '" +
                              (m_bundle / "Contents/MacOS/Zento Screenshot").string() + "' '" +
                              (m_root / "prefs").string() + "'";
        for (const auto& argument : extra)
            command += " '" + argument + "'";
        FILE* out = ::popen((command + " 2>&1").c_str(), "r");
        std::vector<Line> lines;
        if (!out)
            return lines;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, out)) {
            std::istringstream in(buffer);
            Line line;
            int main = 0;
            // Standard error is merged in, so other output can appear between the statuses. A line
            // counts only if all five fields parse: "120 downloading none 0.5 1" is kept as a
            // status, while a log message goes to m_output alone, for use in failure messages.
            if (in >> line.ms >> line.state >> line.reason >> line.progress >> main) {
                line.mainThread = main == 1;
                lines.push_back(line);
            }
            m_output += buffer;
        }
        ::pclose(out);
        return lines;
    }

    fs::path m_root;
    fs::path m_bundle;
    std::string m_socket;
    std::unique_ptr<Server> m_server;
    pid_t m_helper = -1;
    std::string m_output;
};

// Gives a state's place in the normal course of an update, or -1 for an unknown one. An unknown
// state after a known one therefore fails the order check.
int rankOf(const std::string& state) {
    const std::vector<std::string> order = {"checking", "available", "downloading", "installing",
                                            "updateFailed"};
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == state)
            return static_cast<int>(i);
    return -1;
}

TEST_F(RealHelperTest, StatusesArriveInOrderOnTheMainThread) {
    // The package downloads, but its digest is not the feed's.
    publish("0123456789abcdef0123456789abcdef");
    const std::vector<Line> lines = runClient();
    // An assertion rather than an expectation, because front() and back() below need a list that
    // is not empty.
    ASSERT_GE(lines.size(), 4u) << m_output;
    EXPECT_EQ(lines.front().state, "checking");
    EXPECT_EQ(lines.back().state, "updateFailed") << m_output;
    EXPECT_EQ(lines.back().reason, "fileDamagedOrIncomplete") << m_output;
    int last = -1;
    double progress = 0;
    bool installing = false;
    for (const Line& line : lines) {
        EXPECT_TRUE(line.mainThread) << line.state;
        // Repeated states are allowed, but a step back is not: "available" (1) after "downloading"
        // (2) fails.
        EXPECT_GE(rankOf(line.state), last) << m_output;
        last = std::max(last, rankOf(line.state));
        if (line.state == "downloading") {
            // Progress may stand still between two lines but must not fall.
            EXPECT_GE(line.progress, progress);
            progress = line.progress;
        }
        installing = installing || line.state == "installing";
    }
    EXPECT_TRUE(installing) << m_output; // verifying shows as installing
    EXPECT_NE(m_output.find("downloading"), std::string::npos);
}

TEST_F(RealHelperTest, ARefusedStartFailsWithinASecond) {
    publish("0123456789abcdef0123456789abcdef");
    // A bundle that is not the caller's: the helper answers NO.
    const std::vector<Line> lines = runClient({(m_root / "elsewhere.app").string()});
    ASSERT_FALSE(lines.empty()) << m_output;
    EXPECT_EQ(lines.back().state, "updateFailed") << m_output;
    EXPECT_EQ(lines.back().reason, "unknown");
    // The time is taken from the first "downloading" line, which the client shows even though the
    // start is refused. Measuring from there leaves out the time for launching and for fetching
    // the feed.
    long long started = -1;
    for (const Line& line : lines)
        if (line.state == "downloading" && started < 0)
            started = line.ms;
    ASSERT_GE(started, 0) << m_output;
    EXPECT_LT(lines.back().ms - started, 1000) << m_output;
}

} // namespace
} // namespace zs
