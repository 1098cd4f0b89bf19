#include "Bundle.h"
#include "ProgramUnderTest.h"
#include "PropertyList.h"
#include "TempHome.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::kExecutable;
using testing::logText;
using testing::waitFor;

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
    ASSERT_TRUE(
        waitFor([&] { return logText(logFolder).find("APPVersion: ") != std::string::npos; }, 30s))
        << "log so far: " << logText(logFolder);

    Bundle::setMainBundlePath(ZS_BINARY_DIR "/Zento Screenshot.app");
    const std::string version = Bundle::shortVersion() + "_" + Bundle::buildVersion();
    Bundle::setMainBundlePath({});
    const auto log = logText(logFolder);
    EXPECT_NE(log.find("App Startup!!!"), std::string::npos);
    EXPECT_NE(log.find("SystemVersion: "), std::string::npos);
    EXPECT_NE(log.find("APPVersion: " + version), std::string::npos) << log;
    EXPECT_LT(log.find("App Startup!!!"), log.find("SystemVersion: "));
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
    EXPECT_EQ(first->state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(20000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    const auto after = parsePropertyList(testing::readFile(settings));
    ASSERT_TRUE(after) << testing::readFile(settings);
    EXPECT_EQ(*after.value, *before.value);
    for (const auto& entry : fs::directory_iterator(settings.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos);
}

TEST_F(X11Startup, WaylandSessionIsRefusedWithAMessage) {
    environment.insert("WAYLAND_DISPLAY", "wayland-0");
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(kExecutable, {});
    ASSERT_TRUE(process->waitForFinished(15000));
    EXPECT_EQ(process->exitCode(), 1);
    EXPECT_TRUE(process->readAllStandardError().contains("X11 session"));
    EXPECT_FALSE(fs::exists(logFolder));
}

} // namespace
} // namespace zs
