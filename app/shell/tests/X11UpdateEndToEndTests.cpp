// An update of the real program from end to end: a signed copy of the built bundle in a
// temporary folder, a loopback feed offering build 102 of it, and the helper's test build
// started by socket activation on a test socket, which downloads the package and swaps the
// bundle; the program then relaunches itself from the same path.

#include "CodeSignature.h"
#include "Ipc.h"
#include "LoopbackHttpsServer.h"
#include "ProgramUnderTest.h"
#include "SocketActivation.h"
#include "TempHome.h"

#include <QProcess>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = testing::LoopbackHttpsServer;
using testing::waitFor;

// Drives an installed copy of the program from outside and judges the outcome by what is left on
// disk, in /proc and in the log. The fixture's SetUp seals build 101 at the path the program runs
// from, packs build 102 as the download, writes the program's settings and starts the helper. A
// test then publishes the feed, starts the program and clicks through its windows with xdotool.
// Publishing comes before starting, because the program asks for the feed soon after its start.
// TearDown finds leftover processes by executable path, since a relaunched program is not a child
// of the test.
const std::string kLabel = "com.zento.screenshot.helpertool";
const std::string kIdentifier = "com.zento.screenshot";
const std::string kTeam = "Q2W8RX4N6T";

// The mode is set explicitly after the copy, so the result depends neither on the source file's
// mode nor on the umask. The std::filesystem calls used here throw on failure, so a missing source
// ends the test with an exception and not with a false result.
void copyFile(const fs::path& from, const fs::path& to, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, mode);
}

/// A bundle as the signing step of the build lays it out: the program and its information
/// list, the helper and its installer, the helper's units and policy; then sealed.
bool makeSignedBundle(const fs::path& bundle, const std::string& buildVersion, std::string* error) {
    const fs::path built = ZS_BINARY_DIR "/Zento Screenshot.app";
    copyFile(built / "Contents/MacOS/Zento Screenshot", bundle / "Contents/MacOS/Zento Screenshot",
             fs::perms(0755));
    std::string info = testing::readFile(built / "Contents/Info.plist");
    const std::string key = "<key>CFBundleVersion</key>";
    const size_t at = info.find(key);
    // A search that starts at npos finds nothing and returns npos again, so a missing key carries
    // through all three searches and the one check below catches it.
    const size_t open = info.find("<string>", at);
    const size_t close = info.find("</string>", open);
    if (at == std::string::npos || open == std::string::npos || close == std::string::npos) {
        *error = "no CFBundleVersion in the built information list";
        return false;
    }
    // The 8 is the length of "<string>". With the tag at 100 and "</string>" at 111, the three
    // characters from 108 are replaced, whatever the length of the new build number.
    info.replace(open + 8, close - open - 8, buildVersion);
    testing::writeFile(bundle / "Contents/Info.plist", info);
    const fs::path services = bundle / "Contents/Library/LaunchServices";
    copyFile(ZS_HELPER_EXECUTABLE, services / kLabel, fs::perms(0755));
    copyFile(ZS_HELPER_INSTALLER, services / (kLabel + "-installer"), fs::perms(0755));
    for (const char* folder : {"systemd", "polkit"}) {
        for (const auto& entry :
             fs::directory_iterator(fs::path(ZS_SOURCE_DIR "/resources") / folder))
            copyFile(entry.path(),
                     bundle / "Contents/Resources" / folder / entry.path().filename());
    }
    // New folders get their mode from the umask, so each is set to 0755 here. The iterator yields
    // what lies below the bundle but not the bundle itself, which the line after the loop covers.
    for (auto it = fs::recursive_directory_iterator(bundle);
         it != fs::recursive_directory_iterator(); ++it)
        if (it->is_directory())
            fs::permissions(it->path(), fs::perms(0755));
    fs::permissions(bundle, fs::perms(0755));
    // Signing comes last, once the build number is rewritten and the files are in place, so that
    // the seal is made over the final contents.
    return CodeSignature::sign(
        bundle, kIdentifier, kTeam,
        testing::readFile(ZS_BINARY_DIR "/codesign/development-signing-key.pem"), error);
}

/// The bundle zipped below its own name, every entry stored with its Unix mode.
bool zipBundle(const fs::path& bundle, const fs::path& file) {
    // libzip only records the entries here and reads the files when the archive is closed, so the
    // bundle must stay unchanged on disk until this method returns.
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    const std::string top = bundle.filename().string();
    bool ok = zip_dir_add(zip, top.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
    // The archive is newly created, so the top folder just added has index 0. The Unix mode
    // belongs in the upper 16 bits of the external attributes: 040755 is the folder type 040000
    // plus the permissions 0755.
    ok = ok && zip_file_set_external_attributes(zip, 0, 0, ZIP_OPSYS_UNIX, (040755u) << 16) == 0;
    for (auto it = fs::recursive_directory_iterator(bundle);
         ok && it != fs::recursive_directory_iterator(); ++it) {
        // Names are relative to the bundle and put below its own name, for example "Zento
        // Screenshot.app/Contents/Info.plist".
        const std::string name = top + "/" + fs::relative(it->path(), bundle).string();
        zip_int64_t index = -1;
        unsigned mode = 0;
        if (it->is_directory()) {
            index = zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8);
            mode = 040755;
        } else {
            // Offset 0 and length -1 take the whole file.
            zip_source_t* source = zip_source_file(zip, it->path().c_str(), 0, -1);
            index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
            // A successful zip_file_add takes ownership of the source. After a failed one it still
            // belongs to the caller and has to be freed here.
            if (index < 0 && source)
                zip_source_free(source);
            const bool executable =
                (fs::status(it->path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
            // Only the owner's execute bit is looked at, and the mode is reduced to one of two:
            // 0100755 or 0100644, where 0100000 marks a regular file.
            mode = executable ? 0100755 : 0100644;
            if (index >= 0)
                zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        ok = index >= 0 && zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index),
                                                            0, ZIP_OPSYS_UNIX, mode << 16) == 0;
    }
    // The loop stops at the first entry that fails. Discarding drops the recorded changes and
    // frees the handle without writing an archive.
    if (!ok) {
        zip_discard(zip);
        return false;
    }
    return zip_close(zip) == 0;
}

// md5sum prints 32 hexadecimal digits followed by the file name, so the first 32 characters are
// the sum. A tool that can't be started, runs over a minute or fails gives an empty string, which
// SetUp detects by its length.
std::string md5Of(const fs::path& file) {
    QProcess md5;
    md5.start("md5sum", {QString::fromStdString(file.string())});
    if (!md5.waitForFinished(60000) || md5.exitCode() != 0)
        return {};
    return md5.readAllStandardOutput().left(32).toStdString();
}

/// The processes running the executable at this path (a replaced one included).
std::vector<pid_t> processesOf(const fs::path& executable) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Folders of processes in /proc have names made of digits only; the other entries there
        // are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code error;
        // The overload with an error code is needed: a process may end between the listing and
        // this read, and the link of another user's process may be unreadable. Both are passed
        // over instead of throwing.
        std::string target = fs::read_symlink(entry.path() / "exe", error).string();
        if (error)
            continue;
        // Linux appends this 10-character suffix to the link once the running file has been
        // unlinked. Cutting it off lets a program whose bundle was swapped still match its old
        // path.
        if (target.ends_with(" (deleted)"))
            target.resize(target.size() - 10);
        if (target == executable.string())
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// The kernel ends each argument with a null byte, so "a\0--b\0" gives "a" and "--b". Empty
// arguments are kept, and text after the last null byte is dropped.
std::vector<std::string> argumentsOf(pid_t pid) {
    const std::string text = testing::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            arguments.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return arguments;
}

// Signal 0 delivers nothing and only tests whether the pid can be signalled. That also succeeds
// for a process that has ended but is not yet reaped, so the state letter after the bracketed name
// in stat is checked as well: "123 (name) Z 1" counts as not alive.
bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0 &&
           testing::readFile("/proc/" + std::to_string(pid) + "/stat").find(") Z ") ==
               std::string::npos;
}

// False covers a tool that did not start, took over 10 seconds or exited with an error; `output`
// is written only on success.
bool xdotool(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start("xdotool", arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

/// The geometry of the one visible window of that exact name.
std::optional<QRect> windowNamed(const QString& name) {
    // The name becomes an anchored regular expression, so "Zento Screenshot" does not match "Zento
    // Screenshot Settings". No match and several matches both give nullopt, which lets callers
    // poll until exactly one window is there.
    QByteArray ids;
    if (!xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}, &ids))
        return std::nullopt;
    const QList<QByteArray> lines = ids.trimmed().split('\n');
    if (lines.size() != 1 || lines[0].isEmpty())
        return std::nullopt;
    QByteArray shell;
    if (!xdotool({"getwindowgeometry", "--shell", QString::fromLatin1(lines[0])}, &shell))
        return std::nullopt;
    // The --shell form prints lines such as "X=100" and "WIDTH=480". Lines without a name before
    // the equals sign are skipped, and a value that was not printed reads as 0 in the rectangle.
    std::map<QByteArray, int> values;
    for (const QByteArray& line : shell.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            values[line.left(equals)] = line.mid(equals + 1).toInt();
    }
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

// Takes screen coordinates. The pause gives the program time to react before the caller's next
// step, and the result only says that xdotool ran, not that a button was hit.
bool click(QPoint point) {
    const bool done = xdotool(
        {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
    std::this_thread::sleep_for(300ms);
    return done;
}

struct X11UpdateEndToEnd : ::testing::Test {
    testing::TempHome home;
    // Stays empty when SetUp is skipped before the folder is made; TearDown uses that to know
    // there is nothing to remove. The same holds for `executable`.
    fs::path root;
    fs::path bundle;
    fs::path executable;
    // Computed from `home`, so it must be declared after it: members are initialized in the order
    // of their declaration.
    fs::path logFolder = testing::programLogFolder(home);
    std::string socket;
    std::unique_ptr<Server> server;
    std::string packageMD5;
    // Above 0 only while a helper is left for TearDown to stop and reap. A test that reaps it
    // itself has to set this back to -1.
    pid_t helper = -1;
    std::unique_ptr<QProcess> program;
    /// The pid of the program the test started last.
    pid_t first = -1;

    void SetUp() override {
#ifndef ZS_TEST_HOOKS
        GTEST_SKIP() << "built without ZS_TEST_HOOKS: the program reads no test settings";
#endif
        if (!fs::exists(ZS_BINARY_DIR "/codesign/development-signing-key.pem"))
            GTEST_SKIP() << "release trust anchors: no development key to sign the bundles";
        for (const char* needed : {ZS_HELPER_EXECUTABLE, ZS_HELPER_INSTALLER, ZS_HELPER_TEST_TOOL})
            if (!fs::exists(needed))
                GTEST_SKIP() << "the helper programs are not built: " << needed;
        // mkdtemp writes the final name into this array, so it can't be a string literal. It
        // creates the folder with mode 0700, which is then widened so that other users can reach
        // what lies below it.
        char folder[] = "/tmp/zs-update-e2e-XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder));
        root = folder;
        fs::permissions(root, fs::perms(0755));
        bundle = root / "opt/Zento Screenshot.app";
        executable = bundle / "Contents/MacOS/Zento Screenshot";
        std::string error;
        ASSERT_TRUE(makeSignedBundle(bundle, "101", &error)) << error;
        // Built in another folder but under the same bundle name, because that name becomes the
        // top folder in the archive and has to equal the installed one.
        const fs::path next = root / "next/Zento Screenshot.app";
        ASSERT_TRUE(makeSignedBundle(next, "102", &error)) << error;
        ASSERT_TRUE(zipBundle(next, root / "update.zip"));
        // Possible only now that the archive is closed. From here on build 102 exists only inside
        // the zip file.
        fs::remove_all(root / "next");
        packageMD5 = md5Of(root / "update.zip");
        ASSERT_EQ(packageMD5.size(), 32u);

        server = std::make_unique<Server>(root);
        socket = (root / "helper.sock").string();
        // The helper already installed, the same build as the bundle's, below a root of ours.
        const fs::path sysroot = root / "sysroot";
        copyFile(ZS_HELPER_EXECUTABLE, sysroot / ("usr/local/libexec/" + kLabel), fs::perms(0755));
        testing::writeFile(sysroot / ("etc/systemd/system/" + kLabel + ".socket"),
                           "[Socket]\nListenStream=" + socket + "\n");
        // Written before any program starts and after the server exists, since the feed address
        // and the certificate file come from it. `helperSocket` has to be the very path on which
        // startHelper listens.
        testing::writeFile(home.path() / "test-settings.json",
                           nlohmann::json{{"feedURL", server->url("/feed.xml")},
                                          {"caFile", server->caFile().string()},
                                          {"helperSocket", socket},
                                          {"installRoot", sysroot.string()},
                                          {"idleThreshold", 1},
                                          {"statisticsOrigin", ""}}
                               .dump());
        // Not the first start, so showing the dashboard checks for updates.
        testing::writeFile(home.path() / ".config/zento-screenshot/com.zento.screenshot.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                           "<dict>\n\t<key>isFirstStartup</key>\n\t<false/>\n"
                           "\t<key>OpenLoingState</key>\n\t<false/>\n</dict>\n</plist>\n");
        startHelper();
    }

    void startHelper() {
        std::string error;
        // Binding to a path that already exists fails, so a leftover socket file goes first;
        // removing one that is absent is not an error.
        fs::remove(socket);
        auto listener = IpcListener::listenOn(socket, 0666, &error);
        ASSERT_TRUE(listener) << error;
        UniqueFd fd = listener->release();
        helper = testing::spawnSocketActivated(
            {ZS_HELPER_TEST_TOOL, (root / "run").string(), server->caFile().string(), "100"}, fd);
        ASSERT_GT(helper, 0);
    }

    void TearDown() override {
        // Runs after a skipped or failed SetUp too, so each step checks that its part was made.
        // Looking up by path also catches the relaunched program, which `program` knows nothing
        // about.
        if (!executable.empty()) {
            for (pid_t pid : processesOf(executable))
                ::kill(pid, SIGKILL);
        }
        // The kill above has ended the direct child; waiting here reaps it before its folder
        // disappears.
        if (program)
            program->waitForFinished(10000);
        if (helper > 0) {
            ::kill(helper, SIGTERM);
            ::waitpid(helper, nullptr, 0);
        }
        // The server was given `root` as its folder, so it goes before the folder is deleted.
        server.reset();
        if (!root.empty())
            fs::remove_all(root);
    }

    /// The feed's update types: 0 normal, 2 silent. No wait before the next automatic check.
    void publish(int mode, Server::Resource package) {
        // The package is set before the feed, so a program that reads the new feed finds its
        // download already in place. The feed carries the sum of update.zip, so `package` has to
        // hold exactly that file's bytes.
        server->set("/update.zip", std::move(package));
        server->set("/feed.xml",
                    Server::file("<rss><item><version>102</version><versionString>1.0.1"
                                 "</versionString><zipUrl>" +
                                 server->url("/update.zip") + "</zipUrl><zipMD5>" + packageMD5 +
                                 "</zipMD5><targetBuild>101</targetBuild><updateType>" +
                                 std::to_string(mode) +
                                 "</updateType><nextUpdate>0</nextUpdate></item></rss>"));
    }
    Server::Resource package() const {
        // Reads the file anew on each call, so a caller can slow down its own resource without
        // changing another's.
        return Server::file(testing::readFile(root / "update.zip"));
    }

    void start(const QStringList& arguments = {}) {
        // Replaces the previous QProcess, whose destructor would kill a program still running; a
        // test that starts a second one waits for the first to end. Output is appended, so
        // diagnostics shows both runs.
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(testing::programEnvironment(home));
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->setStandardOutputFile(QString::fromStdString((home.path() / "out.txt").string()),
                                       QIODevice::Append);
        program->start(QString::fromStdString(executable.string()), arguments);
        ASSERT_TRUE(program->waitForStarted(10000));
        // Kept separately because QProcess reports 0 as the pid once the program has ended, while
        // relaunched() still needs the number to tell the old program from the new one.
        first = static_cast<pid_t>(program->processId());
    }
    /// A slowly served package, offered at start and taken with the update window's right
    /// button, until its download has begun; `window` is the update window's frame.
    void startSlowDownload(std::optional<QRect>& window) {
        Server::Resource slow = package();
        slow.chunkDelay = 2ms;
        publish(0, std::move(slow));
        ASSERT_NO_FATAL_FAILURE(start());
        // The condition also stores the frame, so `window` holds the value of the last poll when
        // the wait succeeds.
        ASSERT_TRUE(
            waitFor([&] { return (window = windowNamed("Check for Updates")).has_value(); }, 60s));
        std::this_thread::sleep_for(500ms);
        // bottomRight() is the last pixel inside the frame. For a window at 100,100 of 480 by 300
        // it is 579,399, and the click lands on 495,359.
        ASSERT_TRUE(click(window->bottomRight() - QPoint(84, 40)));
        // A request on record means the download has begun, not that it is complete. The delay
        // between chunks keeps it going while the test interferes.
        ASSERT_TRUE(waitFor([&] { return requested("/update.zip"); }, 30s));
    }
    // Looks through the requests the server has on record, so it can't tell a second run's request
    // from the first's; a test with two runs compares the number of requests instead.
    bool requested(const std::string& path) const {
        for (const auto& request : server->requests())
            if (request.path == path)
                return true;
        return false;
    }
    // Reports "101" for anything that does not contain the new build string. An answer of "101"
    // therefore means "not swapped", not that the old number was read.
    std::string installedBuild() const {
        return testing::readFile(bundle / "Contents/Info.plist").find("<string>102</string>") !=
                       std::string::npos
                   ? "102"
                   : "101";
    }
    /// The program started by the relaunch: running from the same path, not the first one.
    std::optional<pid_t> relaunched() const {
        // The old program may still be running from the same path while the new one starts, so its
        // pid is left out.
        for (pid_t pid : processesOf(executable))
            if (pid != first && alive(pid))
                return pid;
        return std::nullopt;
    }
    /// What a failure needs to be understood: the requests, the program's output and log.
    std::string diagnostics() const {
        std::string text = "requests:";
        for (const auto& request : server->requests())
            text += " " + request.path;
        return text + "\noutput:\n" + testing::readFile(home.path() / "out.txt") + "log:\n" +
               testing::logText(logFolder);
    }
    // Searches the whole log and not just new lines, so the text must be one that an earlier
    // program can't have written, such as a version ending in the new build.
    bool logged(const std::string& text) const {
        return testing::logText(logFolder).find(text) != std::string::npos;
    }
};

TEST_F(X11UpdateEndToEnd, ASilentUpdateSwapsTheBundleAndRelaunchesItQuietly) {
    publish(2, package());
    start();
    ASSERT_TRUE(waitFor([&] { return requested("/feed.xml"); }, 60s))
        << testing::logText(logFolder);
    // The dashboard closes (its CAPTURE, then the capture cancelled), so the user is idle.
    const auto dashboard = windowNamed("Zento Screenshot");
    ASSERT_TRUE(dashboard);
    // The offsets come to 44 left of and 68 above the bottom right corner.
    ASSERT_TRUE(click(dashboard->bottomRight() - QPoint(24 + 20, 330 - 262)));
    std::this_thread::sleep_for(1500ms);
    xdotool({"key", "Escape"});

    // Read while the program still runs, as the pid is no longer available from QProcess after it
    // has ended.
    const pid_t old = static_cast<pid_t>(program->processId());
    ASSERT_TRUE(waitFor([&] { return installedBuild() == "102"; }, 40s)) << diagnostics();
    // Reaped at once, as a launcher does: the relaunch waits until the old pid is gone.
    ASSERT_TRUE(program->waitForFinished(60000)) << "the old program did not leave";
    EXPECT_FALSE(alive(old));
    std::optional<pid_t> next;
    ASSERT_TRUE(waitFor([&] { return (next = relaunched()).has_value(); }, 30s)) << diagnostics();
    EXPECT_TRUE(waitFor([&] { return logged("APPVersion: 1.0.1_102"); }, 30s))
        << testing::logText(logFolder);
    const auto arguments = argumentsOf(*next);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments[0], executable.string());
    // The flag tells this relaunch from the one a user asks for: here it must be present and no
    // dashboard may show, while the test for a normal update expects the reverse.
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--silent-relaunch"), arguments.end());
    EXPECT_FALSE(windowNamed("Zento Screenshot").has_value());
}

TEST_F(X11UpdateEndToEnd, UpdateNowInstallsAndRestartNowRelaunchesNormally) {
    publish(0, package());
    start();
    std::optional<QRect> window;
    ASSERT_TRUE(
        waitFor([&] { return (window = windowNamed("Check for Updates")).has_value(); }, 60s))
        << testing::logText(logFolder);
    // The right button: UPDATE_NOW, then, once installed, RESTART_NOW.
    const auto rightButton = [&] { return window->bottomRight() - QPoint(84, 40); };
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(click(rightButton()));
    ASSERT_TRUE(waitFor([&] { return installedBuild() == "102"; }, 40s)) << diagnostics();
    const pid_t old = static_cast<pid_t>(program->processId());
    EXPECT_TRUE(alive(old)) << "a normal update waits for the user";
    std::this_thread::sleep_for(1s);
    // The window is looked up again because its frame may have changed after the install. The
    // lambda refers to `window` and doesn't copy it, so the next click uses the new frame.
    ASSERT_TRUE(window = windowNamed("Check for Updates"));
    ASSERT_TRUE(click(rightButton()));
    // If the program hangs instead of leaving, its thread stacks, memory map and current system
    // call are collected while it is still there, before TearDown kills it.
    if (!program->waitForFinished(30000)) {
        QProcess gdb;
        gdb.start("gdb", {QString::fromStdString(executable.string()), "-p", QString::number(old),
                          "-batch", "-ex", "thread apply all bt"});
        gdb.waitForFinished(60000);
        FAIL() << diagnostics() << gdb.readAllStandardOutput().toStdString()
               << testing::readFile("/proc/" + std::to_string(old) + "/maps")
               << testing::readFile("/proc/" + std::to_string(old) + "/syscall");
    }
    EXPECT_FALSE(alive(old));
    std::optional<pid_t> next;
    ASSERT_TRUE(waitFor([&] { return (next = relaunched()).has_value(); }, 30s)) << diagnostics();
    EXPECT_TRUE(waitFor([&] { return logged("APPVersion: 1.0.1_102"); }, 30s));
    const auto arguments = argumentsOf(*next);
    EXPECT_EQ(std::find(arguments.begin(), arguments.end(), "--silent-relaunch"), arguments.end());
    EXPECT_TRUE(waitFor([&] { return windowNamed("Zento Screenshot").has_value(); }, 30s));
}

TEST_F(X11UpdateEndToEnd, KillingTheProgramMidDownloadLeavesTheBundleAndTheNextCheckWorks) {
    std::optional<QRect> window;
    ASSERT_NO_FATAL_FAILURE(startSlowDownload(window));
    std::this_thread::sleep_for(1s);
    ::kill(static_cast<pid_t>(program->processId()), SIGKILL);
    ASSERT_TRUE(program->waitForFinished(10000));
    // Leaves the helper time to act on the loss of its client, so that a late swap would still be
    // noticed by the checks below.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(installedBuild(), "101");
    // The build number alone would not show a program file that was only partly written; the size
    // is compared with the built one for that.
    EXPECT_EQ(fs::file_size(executable),
              fs::file_size(ZS_BINARY_DIR "/Zento Screenshot.app/Contents/MacOS/Zento Screenshot"));

    // The next run checks again and offers the update.
    const size_t feeds = server->requests().size();
    publish(0, package());
    // The last check's time is kept; the next automatic one is due at once in a new run.
    start();
    EXPECT_TRUE(waitFor([&] { return windowNamed("Check for Updates").has_value(); }, 60s));
    EXPECT_GT(server->requests().size(), feeds);
}

TEST_F(X11UpdateEndToEnd, KillingTheHelperEndsInAFailureWithoutAHang) {
    std::optional<QRect> window;
    ASSERT_NO_FATAL_FAILURE(startSlowDownload(window));
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
    // The helper is already reaped, and its pid may be given to another process; TearDown must not
    // signal it.
    helper = -1;
    // The failure's buttons: CANCEL on the left, TRY_AGAIN on the right; CANCEL closes it.
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(window = windowNamed("Check for Updates"));
    // The left button lies 132 further left than the right one, so the click is 216 from the
    // corner: 363,359 for the frame of 480 by 300 at 100,100.
    ASSERT_TRUE(click(window->bottomRight() - QPoint(84 + 132, 40)));
    EXPECT_TRUE(waitFor([&] { return !windowNamed("Check for Updates").has_value(); }, 10s));
    EXPECT_EQ(installedBuild(), "101");
    // Cancelling closes only the update window; the program itself has to survive the loss of its
    // helper.
    EXPECT_EQ(program->state(), QProcess::Running);
}

} // namespace
} // namespace zs
