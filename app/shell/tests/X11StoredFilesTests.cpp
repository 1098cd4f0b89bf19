#include "AtomicFile.h"
#include "ProgramUnderTest.h"
#include "TempHome.h"

#include <QFile>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::kExecutable;
using testing::logText;
using testing::waitFor;

enum class Kind { namedPipe, folder, danglingLink, noPermission };
enum class Store { settings, records };

struct Row {
    const char* name;
    Store store;
    Kind kind;
    const char* reason;
};

void changeOwner(const fs::path& top, uid_t uid, gid_t gid) {
    ASSERT_EQ(lchown(top.c_str(), uid, gid), 0) << top;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

/// Names in the folder that our atomic writes of the file use for their temporary files.
std::vector<std::string> temporariesOf(const fs::path& file) {
    std::vector<std::string> found;
    const std::string head = "." + file.filename().string() + ".";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(head, 0) == 0)
            found.push_back(name);
    }
    return found;
}

/// The running program under a temporary home, started with its dashboard hidden.
struct X11StoredFiles : testing::ProgramTest {
    fs::path settings = home.path() / ".config/zento-screenshot/com.zento.screenshot.plist";
    fs::path records =
        home.path() / ".local/share/com.zento.screenshot/Statistic/statistics_records.json";

    /// Starts the program, as the given user when one is given, and waits until its launch,
    /// hot keys included, has run; false when that took longer than the limit.
    bool startAndWaitUntilUp(const passwd* user, std::chrono::milliseconds limit) {
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(testing::programEnvironment(home));
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (user) {
            const uid_t uid = user->pw_uid;
            const gid_t gid = user->pw_gid;
            changeOwner(home.path(), uid, gid);
            program->setChildProcessModifier([uid, gid] {
                if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                    _exit(126);
            });
        }
        const auto started = std::chrono::steady_clock::now();
        program->start(kExecutable, {"--silent-relaunch"});
        if (!program->waitForStarted(10000))
            return false;
        const bool up = waitFor([&] { return testing::programLaunched(logFolder); }, 10s);
        return up && std::chrono::steady_clock::now() - started <= limit;
    }

    bool answersTheAreaHotKey() {
        if (QProcess::execute("xdotool", {"key", "--clearmodifiers", "shift+ctrl+2"}) != 0)
            return false;
        if (!testing::selectDisplayAndConfirm(std::chrono::seconds(15)))
            return false;
        // Waits for the whole capture: ending the program halfway through is another matter.
        return waitFor(
            [&] {
                return logText(logFolder).find("[Capture] mode=captureArea stage=complete") !=
                       std::string::npos;
            },
            15s);
    }
};

TEST_F(X11StoredFiles, AFileThatCannotBeReadNeitherHangsTheStartNorIsLost) {
    const std::vector<Row> rows = {
        {"settings: named pipe", Store::settings, Kind::namedPipe, "it is a named pipe"},
        {"settings: folder", Store::settings, Kind::folder, "it is a folder"},
        {"settings: dangling link", Store::settings, Kind::danglingLink,
         "it is a link to a missing file"},
        {"settings: no permission", Store::settings, Kind::noPermission, "Permission denied"},
        {"records: named pipe", Store::records, Kind::namedPipe, "it is a named pipe"},
        {"records: folder", Store::records, Kind::folder, "it is a folder"},
        {"records: dangling link", Store::records, Kind::danglingLink,
         "it is a link to a missing file"},
        {"records: no permission", Store::records, Kind::noPermission, "Permission denied"},
    };
    const passwd* nobody = getpwnam("nobody");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        program.reset();
        fs::remove_all(home.path() / ".config");
        fs::remove_all(home.path() / ".local");
        fs::remove_all(home.path() / "run");

        const fs::path path = row.store == Store::settings ? settings : records;
        fs::create_directories(path.parent_path());
        const std::string stored =
            row.store == Store::settings
                ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                  "<dict>\n\t<key>OpenLoingState</key>\n\t<false/>\n</dict>\n</plist>\n"
                : "{\"buckets\": {}}";
        const passwd* user = nullptr;
        switch (row.kind) {
        case Kind::namedPipe:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::folder:
            testing::writeFile(path / "inside", stored);
            break;
        case Kind::danglingLink:
            fs::create_symlink("elsewhere/gone", path);
            break;
        case Kind::noPermission:
            testing::writeFile(path, stored);
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
            // Root reads any file: the program then runs as an unprivileged user.
            if (geteuid() == 0) {
                ASSERT_NE(nobody, nullptr);
                user = nobody;
            } else if (int fd = open(path.c_str(), O_RDONLY); fd >= 0) {
                close(fd);
                GTEST_SKIP() << "this user reads a file of mode 000";
            }
            break;
        }
        const auto type = fs::symlink_status(path).type();

        ASSERT_TRUE(startAndWaitUntilUp(user, 3s)) << logText(logFolder);
        EXPECT_TRUE(answersTheAreaHotKey()) << logText(logFolder);

        EXPECT_EQ(fs::symlink_status(path).type(), type);
        if (row.kind == Kind::noPermission) {
            EXPECT_EQ(fs::status(path).permissions(), fs::perms::none);
            EXPECT_EQ(testing::readFile(path), stored);
        }
        if (row.kind == Kind::folder) {
            EXPECT_EQ(testing::readFile(path / "inside"), stored);
        }
        for (const auto& entry : fs::directory_iterator(path.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos);

        const std::string told = (row.store == Store::settings ? "the settings file "
                                                               : "[Statistics] the record file ") +
                                 path.string() + " cannot be read (" + row.reason +
                                 "); left in place";
        const std::string log = logText(logFolder);
        EXPECT_NE(log.find(told), std::string::npos) << log;
        if (row.store == Store::settings) {
            // Unread settings are not the user's choice: no login item is registered for them.
            EXPECT_FALSE(
                fs::exists(home.path() / ".config/autostart/com.zento.screenshot.desktop"));
        }
    }
}

TEST_F(X11StoredFiles, WritesKilledHalfwayLeaveNoTemporaryFileAfterTheNextStart) {
    testing::writeFile(settings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<plist version=\"1.0\">\n<dict/>\n</plist>\n");
    testing::writeFile(records, "");
    const std::string big(64 << 20, '{');
    for (const fs::path& file : {settings, records}) {
        SCOPED_TRACE(file.string());
        // A write of our own, killed as soon as its temporary file shows up.
        for (int attempt = 0; attempt < 5 && temporariesOf(file).empty(); ++attempt) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                AtomicFile::write(file, big);
                _exit(0);
            }
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (temporariesOf(file).empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ::kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        const auto left = temporariesOf(file);
        ASSERT_EQ(left.size(), 1u) << "no temporary file was caught";
        // Younger ones may belong to a write in progress; this one is two minutes old.
        struct timespec old[2];
        clock_gettime(CLOCK_REALTIME, &old[0]);
        old[0].tv_sec -= 120;
        old[1] = old[0];
        ASSERT_EQ(utimensat(AT_FDCWD, (file.parent_path() / left[0]).c_str(), old, 0), 0);
    }

    ASSERT_TRUE(startAndWaitUntilUp(nullptr, 3s)) << logText(logFolder);
    EXPECT_TRUE(waitFor([&] { return temporariesOf(records).empty(); }, 5s));
    EXPECT_EQ(temporariesOf(settings), std::vector<std::string>{});
    EXPECT_EQ(temporariesOf(records), std::vector<std::string>{});
}

} // namespace
} // namespace zs
