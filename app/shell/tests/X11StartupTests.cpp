/*
 * Starts the real program as a separate process and judges it by what it leaves behind: its log,
 * settings file, statistics file, exit code and error output. One test follows a whole run, in
 * which a second start hands over to the first. The others cover starts that are refused, which
 * must end with exit code 1 and without a log folder. The processes take their environment from
 * the fixture, so a test changes that member, or a copy of it, before it starts one.
 */
#include "Bundle.h"
#include "ProgramUnderTest.h"
#include "PropertyList.h"
#include "TempHome.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::kExecutable;
using testing::logText;
using testing::waitFor;

// The anchored title matches only a window with exactly that name. The exit code and the output
// must both speak for a match, so a failed search counts as not shown.
bool dashboardShown() {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^Zento Screenshot$"});
    search.waitForFinished(5000);
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

struct X11Startup : ::testing::Test {
    testing::TempHome home;
    fs::path settings = home.path() / ".config/zento-screenshot/com.zento.screenshot.plist";
    fs::path logFolder = testing::programLogFolder(home);
    QProcessEnvironment environment = testing::programEnvironment(home);

    void SetUp() override { ASSERT_TRUE(QFile::exists(kExecutable)) << kExecutable.toStdString(); }

    // The caller owns the process. Its error output goes straight to the test's own, so a test
    // that has to read the messages builds its process by hand instead.
    std::unique_ptr<QProcess> start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(kExecutable, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }
};

TEST_F(X11Startup, StartsLogsHandsOverASecondStartAndEndsCleanly) {
    // One boolean, one string and one integer, under keys spelled exactly as they are here. The
    // whole dictionary is compared at the end, so dropping an entry or changing its type would
    // fail the test.
    const std::string stored =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>OpenLoingState</key>\n\t<false/>\n"
        "\t<key>pkg_insur_key</key>\n\t<string>web</string>\n"
        "\t<key>update_interval_num</key>\n\t<integer>1440</integer>\n"
        "</dict>\n</plist>\n";
    testing::writeFile(settings, stored);
    const auto before = parsePropertyList(stored);
    ASSERT_TRUE(before) << before.error;

    auto first = start({"--silent-relaunch"});
    ASSERT_TRUE(waitFor([&] { return testing::programLaunched(logFolder); }, 30s))
        << "log so far: " << logText(logFolder);

    // The expected version is read from the built bundle, with an underscore between its two
    // parts: "1.2" and "34" would give "1.2_34".
    Bundle::setMainBundlePath(ZS_BINARY_DIR "/Zento Screenshot.app");
    const std::string version = Bundle::shortVersion() + "_" + Bundle::buildVersion();
    Bundle::setMainBundlePath({});
    const auto log = logText(logFolder);
    EXPECT_NE(log.find("App Startup!!!"), std::string::npos);
    EXPECT_NE(log.find("SystemVersion: "), std::string::npos);
    EXPECT_NE(log.find("APPVersion: " + version), std::string::npos) << log;
    // Both texts were found above, so this compares real positions: the startup line comes first.
    EXPECT_LT(log.find("App Startup!!!"), log.find("SystemVersion: "));
    // The logger's first folder, replaced before its first line, is never made.
    EXPECT_FALSE(fs::exists(home.path() / ".local/state/Logs/LoggerKit"));
    // Has to be checked before the second start, which brings the dashboard up.
    EXPECT_FALSE(dashboardShown());
    // A silent relaunch asks for no install or activity report, so nothing is filed.
    const auto records =
        home.path() / ".local/share/com.zento.screenshot/Statistic" / "statistics_records.json";
    EXPECT_FALSE(fs::exists(records));

    // A second start hands over and leaves at once; the first shows its dashboard.
    auto second = start({});
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitFor(dashboardShown, 15s));
    // Showing the dashboard files the install and daily reports.
    EXPECT_TRUE(waitFor([&] { return fs::exists(records); }, 10s));
    // The dashboard must come from the process that was already running, not from one that
    // replaced it.
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(20000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    // The dashboard's first showing ends the first start; nothing else changed.
    auto after = parsePropertyList(testing::readFile(settings));
    ASSERT_TRUE(after) << testing::readFile(settings);
    ASSERT_NE(after.value->asDictionary(), nullptr);
    // The one expected addition is checked and then taken out, after which both dictionaries must
    // be equal. Comparing parsed values leaves the program free to format the file differently.
    auto& values = *after.value->asDictionary();
    ASSERT_TRUE(values.contains("isFirstStartup"));
    EXPECT_EQ(values.at("isFirstStartup"), PlistValue(false));
    values.erase("isFirstStartup");
    EXPECT_EQ(*after.value, *before.value);
    for (const auto& entry : fs::directory_iterator(settings.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos);
}

TEST_F(X11Startup, WaylandSessionIsRefusedWithAMessage) {
    environment.insert("WAYLAND_DISPLAY", "wayland-0");
    // Built without start(), because forwarded error output could not be read back below.
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(kExecutable, {});
    ASSERT_TRUE(process->waitForFinished(15000));
    EXPECT_EQ(process->exitCode(), 1);
    EXPECT_TRUE(process->readAllStandardError().contains("X11 session"));
    EXPECT_FALSE(fs::exists(logFolder));
}

TEST_F(X11Startup, NoDisplayOrOneThatDoesNotAnswerEndsWithOurMessage) {
    // Something that takes connections at an X display's address and never answers them.
    int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    int number = 0;
    for (int n = 40; n < 200 && !number; ++n) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(6000 + n));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            number = n;
    }
    ASSERT_NE(number, 0);
    // Listening without ever accepting is enough: the kernel completes the connection from the
    // backlog, and the client then waits for an answer that does not come.
    ASSERT_EQ(::listen(silent, 8), 0);
    // Counts upwards from 300 until no socket file exists for the display. That is above the range
    // tried for the silent listener, so the two cannot meet.
    int unused = 300;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused)))
        ++unused;

    // One way for the display to be unusable. An empty `display` removes the variable altogether,
    // and `says` is the part of the message that tells the cases apart.
    struct Row {
        const char* name;
        std::optional<QString> display;
        const char* says;
    };
    const std::vector<Row> rows = {
        {"no display", std::nullopt, "DISPLAY is not set"},
        {"no server", QString(":%1").arg(unused), "cannot be reached"},
        {"a server that does not answer", QString("127.0.0.1:%1").arg(number),
         "it does not answer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto env = environment;
        if (row.display)
            env.insert("DISPLAY", *row.display);
        else
            env.remove("DISPLAY");
        QProcess process;
        process.setProcessEnvironment(env);
        const auto started = std::chrono::steady_clock::now();
        process.start(kExecutable, {});
        ASSERT_TRUE(process.waitForFinished(15000));
        // The limit matters most for the silent listener, where the program has to give up by
        // itself instead of waiting for the other side.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        EXPECT_TRUE(err.startsWith("Zento Screenshot ")) << err.toStdString();
        EXPECT_TRUE(err.contains(row.says)) << err.toStdString();
        // The text was trimmed above, so the final line break does not count; a line break in the
        // middle would mean more than the single message.
        EXPECT_FALSE(err.contains('\n')) << err.toStdString();
        EXPECT_FALSE(fs::exists(logFolder));
    }
    ::close(silent);
}

} // namespace
} // namespace zs
