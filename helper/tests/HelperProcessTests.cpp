// The real helper executable, started the way systemd starts it (LISTEN_FDS, fd 3) on a socket
// in a temporary folder, talking to a test client copied into bundles signed in different ways.
// When the tests run as root, the clients run as "nobody".

#include "CodeSignature.h"
#include "Ipc.h"
#include "TestProcesses.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, which SetUp treats like having no key.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The exit code stays -1 until the client has been waited for, a value that no finished process
// yields.
struct ClientRun {
    int exitCode = -1;
    std::string output;
};

class HelperProcessTest : public ::testing::Test {
public:
    void SetUp() override {
        m_devKey = std::string(ZS_DEV_SIGNING_KEY).empty() ? "" : readAll(ZS_DEV_SIGNING_KEY);
        if (m_devKey.empty())
            GTEST_SKIP() << "release trust anchors: no development key to sign test clients";
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/zs-helper-XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder));
        m_root = folder;
        // mkdtemp creates the folder with mode 0700. A client running as "nobody" could then reach
        // neither the socket nor its own executable.
        fs::permissions(m_root, fs::perms(0755));
        m_socket = (m_root / "helper.sock").string();
        startHelper();
    }

    void TearDown() override {
        // After a skip or a failed start this is still -1, and kill with -1 would signal every
        // process the user may signal. The wait lets the helper end before its folder is removed.
        if (m_helper > 0) {
            ::kill(m_helper, SIGTERM);
            ::waitpid(m_helper, nullptr, 0);
        }
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    void startHelper() {
        std::string error;
        // Connecting to a Unix socket needs write permission on it, so the mode has to admit
        // clients that run as another user.
        auto listener = IpcListener::listenOn(m_socket, 0666, &error);
        ASSERT_TRUE(listener) << error;
        // The descriptor has to stay open until the child has been started with it.
        UniqueFd fd = listener->release();
        const pid_t child = testing::spawnSocketActivated({ZS_HELPER_EXECUTABLE}, fd);
        ASSERT_GE(child, 0);
        m_helper = child;
    }

    // A bundle holding a copy of the test client; returns its executable.
    fs::path makeBundle(const std::string& name,
                        const std::function<void(const fs::path& bundle)>& sign) {
        // Each name gets a folder of its own because the bundles inside share one file name.
        // copy_file throws if its target exists, so a name can be used once per test.
        const fs::path bundle = m_root / name / "Zento Screenshot.app";
        const fs::path exe = bundle / "Contents/MacOS/Zento Screenshot";
        fs::create_directories(exe.parent_path());
        fs::copy_file(ZS_TEST_CLIENT, exe);
        fs::permissions(exe, fs::perms(0755));
        std::ofstream(bundle / "Contents/Info.plist") << "<plist version=\"1.0\"><dict/></plist>";
        // The umask may have closed the new folders to other users, so each is opened. The
        // iterator visits what lies below the named folder but not the folder itself, which is why
        // that follows separately.
        for (auto it = fs::recursive_directory_iterator(m_root / name);
             it != fs::recursive_directory_iterator(); ++it)
            if (it->is_directory())
                fs::permissions(it->path(), fs::perms(0755));
        fs::permissions(m_root / name, fs::perms(0755));
        // Signing comes after all the files are written, so they are covered as they stand. An
        // empty function leaves the bundle unsigned.
        if (sign)
            sign(bundle);
        return exe;
    }

    std::function<void(const fs::path&)>
    signedWith(const std::string& identifier, const std::string& team, const std::string& key) {
        // The strings are captured by value because the lambda runs after signedWith has returned.
        // A failed assertion leaves only the lambda; the test is marked as failed but goes on.
        return [identifier, team, key](const fs::path& bundle) {
            std::string error;
            ASSERT_TRUE(CodeSignature::sign(bundle, identifier, team, key, &error)) << error;
        };
    }

    std::function<void(const fs::path&)> properlySigned() {
        return signedWith("com.zento.screenshot", "Q2W8RX4N6T", m_devKey);
    }

    // Starts the client; as "nobody" when we are root. Its stdin stays open until inWrite is
    // closed, which ends a client in "hold" mode.
    pid_t spawnClient(const fs::path& exe, const std::string& mode, UniqueFd& outRead,
                      UniqueFd& inWrite) {
        return testing::spawnClient({exe.string(), m_socket, mode}, outRead, inWrite);
    }

    // Reading one byte at a time takes nothing beyond the newline. The call blocks until a line
    // arrives, and at end of file it returns what it has.
    static std::string readLine(const UniqueFd& fd) {
        std::string line;
        char c;
        while (readSome(fd.get(), &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    ClientRun runClient(const fs::path& exe, const std::string& mode = "version") {
        UniqueFd outRead;
        UniqueFd inWrite;
        const pid_t child = spawnClient(exe, mode, outRead, inWrite);
        // Closed before reading, or a client that waits for the end of its input would keep its
        // output open and the read below would not finish.
        inWrite.reset();
        ClientRun run;
        // Reading to the end before waiting keeps the client from blocking on a full pipe while
        // the test waits for it to exit.
        zs::readAll(outRead.get(), run.output);
        outRead.reset();
        int status = 0;
        ::waitpid(child, &status, 0);
        // Death by a signal is mapped as shells do it: signal 9 gives 137, which can't be mistaken
        // for the 0 or 3 the tests expect.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

    fs::path m_root;
    std::string m_socket;
    std::string m_devKey;
    pid_t m_helper = -1;
};

TEST_F(HelperProcessTest, ASignedClientGetsTheVersion) {
    const ClientRun run = runClient(makeBundle("good", properlySigned()));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "101\n");
}

TEST_F(HelperProcessTest, RejectedClientsAreDroppedWithoutAReply) {
    const std::string strangerKey = CodeSignature::generateSigningKeyPem();
    // Each row spoils one thing and leaves the rest in order: the signature, the identifier, the
    // team, the signing key, the sealed content, or, with a properly signed bundle, what the
    // client itself presents.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> sign;
        // Runs once the bundle is signed, so whatever it changes no longer matches the seal.
        std::function<void(const fs::path& exe)> afterwards;
        const char* mode;
    } rows[] = {
        {"unsigned", nullptr, nullptr, "version"},
        {"otherIdentifier", signedWith("com.zento.other", "Q2W8RX4N6T", m_devKey), nullptr,
         "version"},
        {"otherTeam", signedWith("com.zento.screenshot", "ZZZZZZZZZZ", m_devKey), nullptr,
         "version"},
        {"keyNotAnAnchor", signedWith("com.zento.screenshot", "Q2W8RX4N6T", strangerKey), nullptr,
         "version"},
        {"executableModifiedAfterSigning", properlySigned(),
         [](const fs::path& exe) { std::ofstream(exe, std::ios::app) << "patched"; }, "version"},
        {"wrongSignatureString", properlySigned(), nullptr, "mismatch"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path exe = makeBundle(row.name, row.sign);
        if (row.afterwards)
            row.afterwards(exe);
        const ClientRun run = runClient(exe, row.mode);
        // The status and the empty output are the same for each row, so a client can't tell from
        // them which check turned it down.
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.output, "");
    }
    // The helper is still there for a proper client afterwards.
    EXPECT_EQ(runClient(makeBundle("afterwards", properlySigned())).output, "101\n");
}

TEST_F(HelperProcessTest, TwoClientsAreServedAtOnce) {
    const fs::path exe = makeBundle("good", properlySigned());
    UniqueFd outA, inA, outB, inB;
    const pid_t a = spawnClient(exe, "hold", outA, inA);
    const pid_t b = spawnClient(exe, "hold", outB, inB);
    // Both hold their connection open while the other one is answered.
    EXPECT_EQ(readLine(outA), "101");
    // The first client is still connected here, as its input is open. A helper that served one
    // connection at a time would leave this read waiting.
    EXPECT_EQ(readLine(outB), "101");
    // Closing the inputs is what ends both clients, so it has to come before the waits.
    inA.reset();
    inB.reset();
    int statusA = 0;
    int statusB = 0;
    ::waitpid(a, &statusA, 0);
    ::waitpid(b, &statusB, 0);
    outA.reset();
    outB.reset();
    EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
    EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
}

TEST_F(HelperProcessTest, PeersThatLeaveAtOnceDoNotDisturbIt) {
    // Each peer connects and leaves without a call, so the helper may find it gone while still
    // examining it. A proper client must be served afterwards.
    for (int i = 0; i < 20; ++i) {
        auto connection = IpcConnection::connectTo(m_socket);
        ASSERT_TRUE(connection);
        connection->invalidateAndWait();
    }
    EXPECT_EQ(runClient(makeBundle("good", properlySigned())).output, "101\n");
}

TEST(HelperProcess, RefusesToStartWithoutAnActivatedSocket) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char* argv[] = {const_cast<char*>(ZS_HELPER_EXECUTABLE), nullptr};
        // The empty environment guarantees that no LISTEN_FDS reaches the helper, whatever the
        // tests were started with.
        char* envp[] = {nullptr};
        ::execve(ZS_HELPER_EXECUTABLE, argv, envp);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The child exits with 127 if the helper could not be executed, so 1 shows that it ran and
    // refused.
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
} // namespace zs
