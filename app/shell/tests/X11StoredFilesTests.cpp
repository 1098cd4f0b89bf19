/*
 * Starts the real program in a temporary home whose settings, records or lock file is unreadable,
 * oversized, linked, cut off or slow to open, and checks that it still launches, captures and
 * keeps the stored data. The tests lay out files on disk, start the program through the fixture or
 * a QProcess of their own, then judge by the log, the folders and the exit code. The fixture's
 * home, log folder and program are shared by all cases within a test, so a new case first ends the
 * old program and clears what it left. Files have to be in place before the start they are meant
 * for, because launch is when the program meets them.
 */
#include "AtomicFile.h"
#include "ProgramUnderTest.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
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

// Ways to make a stored file unreadable; the switch in the first test builds each one on disk.
enum class Kind { namedPipe, folder, danglingLink, noPermission };
enum class Store { settings, records };

// One case of the first test: which file is spoiled, how, and the words the log must give for it.
struct Row {
    const char* name;
    Store store;
    Kind kind;
    // Matched literally inside the parentheses of the log line, so rewording the program's message
    // means changing it here too.
    const char* reason;
};

// Uses lchown so that a link itself changes hands; chown would follow a dangling link and fail.
// The top folder needs its own call because the iterator yields only what lies below it.
void changeOwner(const fs::path& top, uid_t uid, gid_t gid) {
    ASSERT_EQ(lchown(top.c_str(), uid, gid), 0) << top;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

/// Names in the folder that our atomic writes of the file use for their temporary files.
std::vector<std::string> temporariesOf(const fs::path& file) {
    std::vector<std::string> found;
    // For statistics_records.json the head is ".statistics_records.json.", so the file itself and
    // its set-aside copies, which lack the leading dot, do not match.
    const std::string head = "." + file.filename().string() + ".";
    // With an error code the iterator of a missing folder is simply at its end, so the result is
    // an empty list and not an exception.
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
    // UserDefaults is given this file's parent folder when a test opens the same settings from its
    // own process.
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
            // Comes after programEnvironment, which makes the private runtime folder, so that this
            // folder changes owner as well. Without the change the unprivileged program could not
            // write in a home made by root.
            changeOwner(home.path(), uid, gid);
            // Runs in the child between fork and exec, so the test process keeps its own user.
            program->setChildProcessModifier([uid, gid] {
                // The order matters: once setuid has given up root, the process may no longer
                // change its groups or group id. On failure _exit ends the child without running
                // the exit handlers it copied from the test.
                if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                    _exit(126);
            });
        }
        // Taken before the start, so the limit covers process creation as well as the launch.
        const auto started = std::chrono::steady_clock::now();
        program->start(kExecutable, {"--silent-relaunch"});
        if (!program->waitForStarted(10000))
            return false;
        // Waits up to 10 s whatever the limit. A launch that takes 4 s under a limit of 3 s still
        // returns false, but by then its log holds the whole launch for the failure message.
        const bool up = waitFor([&] { return testing::programLaunched(logFolder); }, 10s);
        return up && std::chrono::steady_clock::now() - started <= limit;
    }

    // Presses the hot key, confirms a selection and waits for the log to report a complete
    // capture. The whole log is searched, so the line of an earlier capture would satisfy it too;
    // clear the log folder before expecting a new one.
    bool answersTheAreaHotKey() {
        // A negative result means xdotool could not start or crashed, so a missing tool counts as
        // a failure here as well.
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

// For each row, spoils one of the two files, starts the program within 3 s, takes a capture, and
// then checks that the spoiled file is still what it was and that the log says why it was not
// read.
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
    // Null when the system has no such user; that matters only to the rows without permission when
    // the test runs as root, and they assert it there.
    const passwd* nobody = getpwnam("nobody");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The fixture's teardown runs between rows, before the folders go, since a program still
        // running could write them anew.
        TearDown();
        program.reset();
        // Deleting needs rights on the folder, not on the file, so a file of mode 000 from an
        // earlier row goes too. Links are removed themselves, not followed.
        fs::remove_all(home.path() / ".config");
        fs::remove_all(home.path() / ".local");
        fs::remove_all(home.path() / "run");

        const fs::path path = row.store == Store::settings ? settings : records;
        fs::create_directories(path.parent_path());
        // Compared again after the run in the folder and permission rows; a pipe and a dangling
        // link have no content to keep.
        const std::string stored =
            row.store == Store::settings
                ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                  "<dict>\n\t<key>OpenLoingState</key>\n\t<false/>\n</dict>\n</plist>\n"
                : "{\"buckets\": {}}";
        const passwd* user = nullptr;
        switch (row.kind) {
        case Kind::namedPipe:
            // A plain open for reading blocks on a pipe until a writer comes, and none does here,
            // so a program that opened it unchecked would overrun the 3 s limit.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::folder:
            // The folder holds a file so that its loss would show, not only the loss of the
            // folder.
            testing::writeFile(path / "inside", stored);
            break;
        case Kind::danglingLink:
            // The target is relative to the link's own folder, where nothing of that name exists.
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
                // A user other than root may still hold the capability that overrides file modes;
                // a successful open shows it, and the case cannot be tested then.
                close(fd);
                GTEST_SKIP() << "this user reads a file of mode 000";
            }
            break;
        }
        // Looks at the link itself: status() would report a dangling link as not found. Taken
        // before the start, it is compared afterwards to catch a file that was replaced by a
        // regular one.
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
        // Being unreadable is not being corrupt, so nothing may appear under the name given to
        // files set aside.
        for (const auto& entry : fs::directory_iterator(path.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos);

        // For the records pipe this gives "[Statistics] the record file", the path, then "cannot
        // be read (it is a named pipe); left in place".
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

// Leaves real temporary files behind by killing our own atomic writes, makes them look old, and
// then checks that the next start clears them for both stores.
TEST_F(X11StoredFiles, WritesKilledHalfwayLeaveNoTemporaryFileAfterTheNextStart) {
    testing::writeFile(settings, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<plist version=\"1.0\">\n<dict/>\n</plist>\n");
    testing::writeFile(records, "");
    // 64 MiB, so that the write lasts long enough to be caught and killed before its temporary
    // file takes the final name.
    const std::string big(64 << 20, '{');
    for (const fs::path& file : {settings, records}) {
        SCOPED_TRACE(file.string());
        // A write of our own, killed as soon as its temporary file shows up.
        for (int attempt = 0; attempt < 5 && temporariesOf(file).empty(); ++attempt) {
            // The child uses AtomicFile itself, so the leftover carries exactly the name a killed
            // program would leave.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                AtomicFile::write(file, big);
                // Leaves without the test framework's and Qt's exit handlers, which belong to the
                // parent.
                _exit(0);
            }
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            // Yields instead of sleeping so that the short life of the temporary file is not
            // missed. If the child finished unseen, the deadline ends the wait and the next
            // attempt follows.
            while (temporariesOf(file).empty() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ::kill(child, SIGKILL);
            // After this the child is surely gone and can no longer rename its file, so the
            // listing that follows is final. Until it is reaped its process id cannot be reused,
            // which keeps the kill above from hitting another process.
            waitpid(child, nullptr, 0);
        }
        const auto left = temporariesOf(file);
        ASSERT_EQ(left.size(), 1u) << "no temporary file was caught";
        // Younger ones may belong to a write in progress; this one is two minutes old.
        struct timespec old[2];
        clock_gettime(CLOCK_REALTIME, &old[0]);
        old[0].tv_sec -= 120;
        // The first entry is the access time, the second the modification time; both are set back.
        old[1] = old[0];
        ASSERT_EQ(utimensat(AT_FDCWD, (file.parent_path() / left[0]).c_str(), old, 0), 0);
    }

    ASSERT_TRUE(startAndWaitUntilUp(nullptr, 3s)) << logText(logFolder);
    // The records' leftover may go a little after the launch is logged, so it is waited for. The
    // settings get no wait of their own.
    EXPECT_TRUE(waitFor([&] { return temporariesOf(records).empty(); }, 5s));
    EXPECT_EQ(temporariesOf(settings), std::vector<std::string>{});
    EXPECT_EQ(temporariesOf(records), std::vector<std::string>{});
}

// Reads the kernel's high-water mark of resident memory, in bytes, or 0 when the line is absent.
// The process must still be running, as its status file goes with it.
std::size_t peakMemory(const QProcess& process) {
    const std::string status =
        testing::readFile("/proc/" + std::to_string(process.processId()) + "/status");
    const auto at = status.find("VmHWM:");
    // Skips the six characters of "VmHWM:"; stoul then passes over the blanks and stops before
    // "kB". A value of 204800 kB becomes 209715200 bytes.
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;
}

// Looks only in the folder of the path it is given, so for a linked file the tests pass the target
// and not the link.
std::vector<fs::path> setAsideBeside(const fs::path& file) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
        if (entry.path().filename().string().rfind(file.filename().string() + ".corrupt-", 0) == 0)
            found.push_back(entry.path());
    }
    return found;
}

// Gives both stores a file of 1 GiB and checks that the program sets them aside whole, goes on
// with new ones, and never holds as much memory as one of them takes.
TEST_F(X11StoredFiles, AnOversizedFileIsSetAsideUnreadLikeACorruptOne) {
    // The cast comes before the shift so that the shift is done in the wide type.
    constexpr std::uintmax_t kSize = std::uintmax_t(1) << 30;
    for (const fs::path& file : {settings, records}) {
        fs::create_directories(file.parent_path());
        testing::writeFile(file, "<");
        // Only the length grows: the added bytes read as zeros, and file systems with sparse files
        // need hardly any disk space for them.
        fs::resize_file(file, kSize);
    }
    ASSERT_TRUE(startAndWaitUntilUp(nullptr, 5s)) << logText(logFolder);
    EXPECT_TRUE(answersTheAreaHotKey()) << logText(logFolder);
    // Records are set aside at their next save, which the launch's records make.
    ASSERT_TRUE(waitFor([&] { return setAsideBeside(records).size() == 1; }, 10s))
        << logText(logFolder);
    for (const fs::path& file : {settings, records}) {
        SCOPED_TRACE(file.string());
        const auto aside = setAsideBeside(file);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(fs::file_size(aside.front()), kSize) << "kept whole";
        // file_size throws for a missing file, so this also demands that a new file has taken the
        // old one's place.
        EXPECT_LT(fs::file_size(file), kSize);
    }
    // Read while the program still runs and after both files were dealt with, so the peak includes
    // any reading of them. Loading either one whole would reach 1 GiB and fail the check below.
    const std::size_t peak = peakMemory(*program);
    std::printf("[ figure ] peak memory with 1 GiB settings and records files: %zu MiB\n",
                peak >> 20);
    EXPECT_LT(peak, std::size_t(kSize));
    const std::string log = logText(logFolder);
    EXPECT_NE(log.find("the settings file " + settings.string() +
                       " cannot be used (it is larger than the limit of 4 MiB); set aside as"),
              std::string::npos)
        << log;
}

// Four stages share one home: the program makes its records, they are moved and linked, a capture
// and a changed setting are written through the links, and at last the records target is spoiled.
TEST_F(X11StoredFiles, LinkedSettingsAndRecordsStayLinksAndTheirTargetsAreWrittenWhole) {
    // Files the program wrote, then moved into a dot-file folder and linked back, as dot-file
    // managers do; the records link is relative, the settings one absolute.
    ASSERT_TRUE(startAndWaitUntilUp(nullptr, 5s)) << logText(logFolder);
    EXPECT_TRUE(answersTheAreaHotKey()) << logText(logFolder);
    ASSERT_TRUE(waitFor([&] { return fs::exists(records); }, 10s));
    TearDown();
    program.reset();
    fs::remove_all(logFolder);
    const fs::path dotfiles = home.path() / "dotfiles";
    const fs::path settingsTarget = dotfiles / "settings.plist";
    const fs::path recordsTarget = dotfiles / "records/statistics.json";
    fs::create_directories(recordsTarget.parent_path());
    // The settings are written afresh instead of moved, with the switch off, so that turning it on
    // later is visible in the target.
    testing::writeFile(settingsTarget,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                       "<dict>\n\t<key>OpenLoingState</key>\n\t<false/>\n</dict>\n</plist>\n");
    fs::remove(settings);
    // Moved only after the program has ended; a save still to come would otherwise make a new file
    // where the link must go.
    fs::rename(records, recordsTarget);
    fs::create_symlink(settingsTarget, settings);
    // The link's folder lies four levels below the home, so the target becomes
    // ../../../../dotfiles/records/statistics.json.
    fs::create_symlink(fs::relative(recordsTarget, records.parent_path()), records);
    // Taken before the second start so that the change made by the capture can be told from what
    // was there.
    const std::string recordsBefore = testing::readFile(recordsTarget);

    ASSERT_TRUE(startAndWaitUntilUp(nullptr, 5s)) << logText(logFolder);
    // A capture counts a usage event into the records.
    EXPECT_TRUE(answersTheAreaHotKey()) << logText(logFolder);
    EXPECT_TRUE(waitFor([&] { return testing::readFile(recordsTarget) != recordsBefore; }, 10s));
    // Ends the program before the test writes the settings itself, so that two processes do not
    // write one file.
    TearDown();
    // A changed setting, written by the stores' own writer as the program's switches do.
    {
        UserDefaults store(settings.parent_path());
        ASSERT_TRUE(store.setBoolean("OpenLoingState", true)) << store.lastError();
    }
    // An atomic write that renamed its new file over the link would leave a regular file here and
    // the target unchanged.
    EXPECT_TRUE(fs::is_symlink(settings));
    EXPECT_TRUE(fs::is_symlink(records));
    EXPECT_NE(testing::readFile(settingsTarget).find("<key>OpenLoingState</key>\n\t<true/>"),
              std::string::npos);
    EXPECT_NE(testing::readFile(recordsTarget).find("\"buckets\""), std::string::npos);
    // Leftovers are looked for beside the targets and under the targets' names.
    EXPECT_EQ(temporariesOf(settingsTarget), std::vector<std::string>{});
    EXPECT_EQ(temporariesOf(recordsTarget), std::vector<std::string>{});
    // Corrupt behind its link, the file is set aside beside itself and made new there.
    testing::writeFile(recordsTarget, "{ cut");
    // Without this, the capture line of the previous run would satisfy the hot key check at once.
    fs::remove_all(logFolder);
    ASSERT_TRUE(startAndWaitUntilUp(nullptr, 5s)) << logText(logFolder);
    EXPECT_TRUE(answersTheAreaHotKey()) << logText(logFolder);
    EXPECT_TRUE(waitFor([&] { return setAsideBeside(recordsTarget).size() == 1; }, 10s))
        << logText(logFolder);
    // Setting the file aside takes it from its name, and the new one comes after that, hence a
    // second wait.
    EXPECT_TRUE(waitFor([&] { return fs::exists(recordsTarget); }, 10s));
    EXPECT_TRUE(fs::is_symlink(records));
}

// Puts something other than a usable file where the lock belongs. Where repair is expected, the
// program must run with a regular lock file that still keeps a second start out; a folder with
// content must be left alone and the start refused.
TEST_F(X11StoredFiles, ABrokenLockIsRepairedWhenItIsOursAndRefusedWhenNot) {
    enum class Lock { emptyFolder, fullFolder, danglingLink, namedPipe, noPermission };
    struct LockRow {
        const char* name;
        Lock kind;
        // False when the program must exit with an error and leave what it found untouched.
        bool repaired;
    };
    const std::vector<LockRow> rows = {
        {"empty folder", Lock::emptyFolder, true},
        {"folder with a file in it", Lock::fullFolder, false},
        {"dangling link", Lock::danglingLink, true},
        {"named pipe", Lock::namedPipe, true},
        {"mode 000", Lock::noPermission, true},
    };
    const passwd* nobody = getpwnam("nobody");
    for (const LockRow& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        program.reset();
        fs::remove_all(home.path() / "run");
        fs::remove_all(logFolder);
        const fs::path lock = home.path() / "run/com.zento.screenshot.lock";
        testing::programEnvironment(home); // makes the private runtime folder
        const passwd* user = nullptr;
        switch (row.kind) {
        case Lock::emptyFolder:
            fs::create_directories(lock);
            break;
        case Lock::fullFolder:
            testing::writeFile(lock / "kept", "x");
            break;
        case Lock::danglingLink:
            fs::create_symlink("gone/away", lock);
            break;
        case Lock::namedPipe:
            ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
            break;
        case Lock::noPermission:
            testing::writeFile(lock, "");
            ASSERT_EQ(chmod(lock.c_str(), 0), 0);
            if (geteuid() == 0) {
                ASSERT_NE(nobody, nullptr);
                user = nobody;
            }
            break;
        }
        // Has a process of its own because the exit code and error text are needed, while
        // startAndWaitUntilUp forwards the error channel and waits for a launch that must not
        // happen.
        if (!row.repaired) {
            QProcess refused;
            refused.setProcessEnvironment(testing::programEnvironment(home));
            refused.start(kExecutable, {"--silent-relaunch"});
            ASSERT_TRUE(refused.waitForFinished(20000));
            const std::string said = refused.readAllStandardError().toStdString();
            EXPECT_EQ(refused.exitCode(), 1) << said;
            EXPECT_NE(said.find("Zento Screenshot cannot start: its lock file " + lock.string() +
                                " is a folder that is not empty"),
                      std::string::npos)
                << said;
            EXPECT_EQ(testing::readFile(lock / "kept"), "x");
            continue;
        }
        ASSERT_TRUE(startAndWaitUntilUp(user, 5s)) << logText(logFolder);
        // Checked without following links, so a link to a regular file would not pass as repaired.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
        // A second start finds the first and hands over to it instead of running as well.
        QProcess second;
        second.setProcessEnvironment(testing::programEnvironment(home));
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The second start must run as the same user as the first; the home now belongs to that
        // user, and the handover is meant to be between two starts of one person.
        if (user) {
            const uid_t uid = user->pw_uid;
            const gid_t gid = user->pw_gid;
            second.setChildProcessModifier([uid, gid] {
                if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                    _exit(126);
            });
        }
        second.start(kExecutable, {"--silent-relaunch"});
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitCode(), 0);
        // The second start's exit code of 0 is not enough: the first must have survived it.
        EXPECT_EQ(program->state(), QProcess::Running);
    }
}

// Starts twice on settings that were cut off. The first start sets them aside, the second meets
// what the first left, and neither may register the login item as a fresh installation would.
TEST_F(X11StoredFiles, SettingsSetAsideAtTheStartAreNotAFirstStartForTheLoginItem) {
    const fs::path entry = home.path() / ".config/autostart/com.zento.screenshot.desktop";
    fs::create_directories(settings.parent_path());
    // Cut off halfway, after the switch was turned off.
    testing::writeFile(settings,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                       "\n<dict>\n\t<key>OpenLoingState</key>\n\t<false/>\n\t<key>Scr");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the start that sets the file aside" : "the start after it");
        fs::remove_all(logFolder);
        ASSERT_TRUE(startAndWaitUntilUp(nullptr, 5s)) << logText(logFolder);
        EXPECT_TRUE(answersTheAreaHotKey()) << logText(logFolder);
        EXPECT_FALSE(fs::exists(entry));
        TearDown();
        program.reset();
    }
    // Exactly one after two starts: the second found the new settings usable and set nothing
    // aside.
    EXPECT_EQ(setAsideBeside(settings).size(), 1u);
    UserDefaults store(settings.parent_path());
    // The key has to be present, since a missing one would also be read as a switch nobody has
    // set.
    ASSERT_TRUE(store.object("OpenLoingState").has_value());
    EXPECT_FALSE(store.boolean("OpenLoingState")) << "the switch shows the login item as it is";
}

/// A capture's two waits, hot key to overlay and confirm to clipboard picture.
struct CaptureTimes {
    std::chrono::milliseconds toOverlay{};
    std::chrono::milliseconds toPicture{};
};

// Runs the same two captures with the records file as usual and then with stalled opens. The times
// are only printed; the verdict comes from the log, which must show no wait for the record store
// given up during a capture.
TEST_F(X11StoredFiles, ARecordsFileWhoseOpensStallHoldsNoCapture) {
    const fs::path shim = ZS_SLOW_FILES;
    ASSERT_TRUE(fs::exists(shim)) << shim;
    // Times one capture from key press to overlay and from confirmation to picture. The pauses in
    // between fall outside both spans.
    const auto captureOnce = [&](CaptureTimes& times) {
        // Puts plain text on the clipboard so that the picture of the previous capture cannot be
        // taken for the new one.
        QProcess::execute("sh", {"-c", "printf x | xclip -selection clipboard >/dev/null 2>&1"});
        const auto pressed = std::chrono::steady_clock::now();
        testing::press("shift+ctrl+2");
        ASSERT_TRUE(waitFor([] { return overlayShown(); }, 20s));
        times.toOverlay = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - pressed);
        std::this_thread::sleep_for(300ms);
        const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
        ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(centre.x()),
                                                QString::number(centre.y()), "click", "1"}),
                  0);
        std::this_thread::sleep_for(200ms);
        const auto confirmed = std::chrono::steady_clock::now();
        testing::press("ctrl+c");
        QByteArray png;
        ASSERT_TRUE(testing::waitForClipboardPng(png, 20s)) << logText(logFolder);
        times.toPicture = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - confirmed);
        // Waits for the overlay to go, or the next capture would see this one and measure almost
        // nothing.
        ASSERT_TRUE(waitFor([] { return !overlayShown(); }, 10s));
    };
    testing::writeFile(records, "{\"buckets\": {}}");
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "stalled" : "as usual");
        TearDown();
        program.reset();
        fs::remove_all(logFolder);
        // The program is started by hand here because startAndWaitUntilUp builds its environment
        // itself. The additions reach only this child, not the test or its tools.
        auto environment = testing::programEnvironment(home);
        if (stalled) {
            environment.insert("LD_PRELOAD", QString::fromStdString(shim.string()));
            environment.insert("ZS_STALLED_PATH", "statistics_records.json");
            environment.insert("ZS_STALLED_MS", "8000");
            // The shim comes before the sanitizer's run-time in the preload list.
            environment.insert("ASAN_OPTIONS",
                               environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        }
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(kExecutable, {"--silent-relaunch"});
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return testing::programLaunched(logFolder); }, 30s))
            << logText(logFolder);
        // The launch's one bounded wait for the store shows the stall at work.
        if (stalled) {
            ASSERT_TRUE(waitFor(
                [&] {
                    return logText(logFolder).find("the record store did not answer whether "
                                                   "this is the first version") !=
                           std::string::npos;
                },
                10s))
                << logText(logFolder);
        }
        // Marks where the launch's log ends. Its message about the store begins with the very
        // words searched for below, so without the cut the stalled run would always fail.
        const std::size_t launchLog = logText(logFolder).size();
        for (int capture = 0; capture < 2; ++capture) {
            CaptureTimes times;
            captureOnce(times);
            std::printf("[ figure ] %s records file, capture %d: hot key to overlay %lld ms, "
                        "confirm to picture %lld ms\n",
                        stalled ? "stalled" : "usual", capture + 1,
                        static_cast<long long>(times.toOverlay.count()),
                        static_cast<long long>(times.toPicture.count()));
        }
        // Waits of the main thread for the record store are logged when they give up.
        const std::string captures = logText(logFolder).substr(launchLog);
        EXPECT_EQ(captures.find("the record store did not answer"), std::string::npos) << captures;
    }
}

} // namespace
} // namespace zs
