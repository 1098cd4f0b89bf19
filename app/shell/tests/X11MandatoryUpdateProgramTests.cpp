// The program from the build tree, as a user runs it, against a loopback feed: a mandatory
// update held in the settings. The helper cannot be installed from a build tree, so the
// update itself can never start here; what is tested is that the application says so, stays
// easy to leave, and lets go once the feed no longer asks for the update.

#include "FakeSystemTray.h"
#include "LoopbackHttpsServer.h"
#include "PreferenceKeys.h"
#include "ProgramUnderTest.h"
#include "UserDefaults.h"
#include "X11TestDesktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = testing::LoopbackHttpsServer;
using testing::logText;
using testing::waitFor;

const QSize kMenuSize(292, 328);
const QString kUpdateWindowName = QStringLiteral("Check for Updates");

/// The frame of the one visible window of that exact name.
std::optional<QRect> windowNamed(const QString& name) {
    const std::string ids =
        testing::xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"});
    if (ids.empty() || ids.find('\n') != std::string::npos)
        return std::nullopt;
    const std::string shell =
        testing::xdotool({"getwindowgeometry", "--shell", QString::fromStdString(ids)});
    std::map<std::string, int> values;
    std::size_t start = 0;
    while (start < shell.size()) {
        std::size_t end = shell.find('\n', start);
        if (end == std::string::npos)
            end = shell.size();
        const std::string line = shell.substr(start, end - start);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        start = end + 1;
    }
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

/// The build number of the built bundle, which the feed's entries aim at.
std::string builtBuild() {
    const std::string info =
        testing::readFile(ZS_BINARY_DIR "/Zento Screenshot.app/Contents/Info.plist");
    const std::size_t key = info.find("<key>CFBundleVersion</key>");
    const std::size_t open = info.find("<string>", key);
    const std::size_t close = info.find("</string>", open);
    if (key == std::string::npos || open == std::string::npos || close == std::string::npos)
        return {};
    return info.substr(open + 8, close - open - 8);
}

struct X11MandatoryUpdate : testing::ProgramTest {
    std::unique_ptr<Server> server;
    std::unique_ptr<testing::FakeSystemTray> tray;

    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
#ifndef ZS_TEST_HOOKS
        GTEST_SKIP() << "built without ZS_TEST_HOOKS: the program reads no test settings";
#endif
        ASSERT_FALSE(builtBuild().empty());
        fs::create_directories(home.path() / "feed");
        server = std::make_unique<Server>(home.path() / "feed");
        // No helper answers on the socket, and nothing is installed outside the home.
        testing::writeFile(home.path() / "test-settings.json",
                           nlohmann::json{{"feedURL", server->url("/feed.xml")},
                                          {"caFile", server->caFile().string()},
                                          {"helperSocket", (home.path() / "helper.sock").string()},
                                          {"installRoot", (home.path() / "sysroot").string()},
                                          {"statisticsOrigin", ""}}
                               .dump());
        UserDefaults::standard().reset();
        UserDefaults& store = UserDefaults::standard();
        // Not the first start: showing the dashboard checks for updates.
        store.setBoolean(PreferenceKeys::isFirstStartup, false);
        store.setBoolean(PreferenceKeys::openLoginState, false);
        // An earlier run found the mandatory update.
        store.setBoolean(PreferenceKeys::hasPendingMandatoryUpdate, true);
        UserDefaults::standard().reset();
    }

    void TearDown() override {
        ProgramTest::TearDown();
        tray.reset();
        UserDefaults::standard().reset();
        testing::xdotool({"mousemove", "0", "0"});
    }

    /// An entry for the built build: 1 mandatory; another build's entry applies to nobody.
    void publish(int updateType, const std::string& targetBuild = builtBuild()) {
        server->set("/feed.xml",
                    Server::file("<rss><item><version>99999</version><versionString>9.9.9"
                                 "</versionString><zipUrl>" +
                                 server->url("/update.zip") +
                                 "</zipUrl><zipMD5>0123456789abcdef0123456789abcdef</zipMD5>"
                                 "<targetBuild>" +
                                 targetBuild + "</targetBuild><updateType>" +
                                 std::to_string(updateType) +
                                 "</updateType><nextUpdate>0</nextUpdate></item></rss>"));
    }

    /// The program as a user starts it: with its dashboard.
    void start() {
        program = std::make_unique<QProcess>();
        auto environment = testing::programEnvironment(home);
        // Qt then docks its icon in the test's XEmbed tray.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(testing::kExecutable, {});
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return testing::programLaunched(logFolder); }, 30s))
            << logText(logFolder);
    }

    bool logged(const std::string& text) const {
        return logText(logFolder).find(text) != std::string::npos;
    }

    /// Waits for the required update's window and gives it the keyboard.
    std::optional<QRect> updateWindow() {
        std::optional<QRect> window;
        if (!waitFor([&] { return (window = windowNamed(kUpdateWindowName)).has_value(); }, 60s))
            return std::nullopt;
        std::this_thread::sleep_for(500ms);
        return window;
    }

    void focusUpdateWindow() {
        const std::string id =
            testing::xdotool({"search", "--onlyvisible", "--name", "^" + kUpdateWindowName + "$"});
        testing::xdotool({"windowfocus", "--sync", QString::fromStdString(id)});
        std::this_thread::sleep_for(200ms);
    }

    bool exitedCleanly() {
        return program->waitForFinished(15000) && program->exitStatus() == QProcess::NormalExit &&
               program->exitCode() == 0;
    }
};

TEST_F(X11MandatoryUpdate, CapturesAreRefusedWithTheWindowUpUpdateNowSaysWhyAndCtrlQQuits) {
    publish(1);
    ASSERT_NO_FATAL_FAILURE(start());
    // The helper cannot be installed, yet the feed is asked and the window says why.
    std::optional<QRect> window = updateWindow();
    ASSERT_TRUE(window) << logText(logFolder);
    EXPECT_TRUE(logged("[Update] a mandatory update is pending: asking the feed again"))
        << logText(logFolder);

    testing::press("shift+ctrl+2");
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(overlayShown());
    EXPECT_TRUE(logged("[Update] CAPTURE_AREA refused: a mandatory update is pending"))
        << logText(logFolder);
    EXPECT_TRUE(windowNamed(kUpdateWindowName).has_value());

    // Update Now: the helper cannot be installed, and the log says why.
    testing::clickAt(window->bottomRight() - QPoint(84, 40));
    EXPECT_TRUE(waitFor(
        [&] { return logged("[Updater] update not started: the helper could not be installed: "); },
        30s))
        << logText(logFolder);

    focusUpdateWindow();
    testing::press("ctrl+q");
    EXPECT_TRUE(exitedCleanly()) << logText(logFolder);
}

TEST_F(X11MandatoryUpdate, UnderAWindowManagerTheMandatoryWindowsCloseQuits) {
    testing::X11TestDesktop desktop(testing::DesktopKind::openbox);
    ASSERT_TRUE(desktop.isValid());
    publish(1);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(updateWindow()) << logText(logFolder);
    focusUpdateWindow();
    testing::press("alt+F4");
    EXPECT_TRUE(exitedCleanly()) << logText(logFolder);
    EXPECT_TRUE(logged("[Updater] quit from the update window")) << logText(logFolder);
}

TEST_F(X11MandatoryUpdate, TheTrayMenuOpensRefusesItsCapturesAndItsQuitQuits) {
    tray = std::make_unique<testing::FakeSystemTray>(
        QRect(QGuiApplication::primaryScreen()->geometry().right() - 59, 0, 60, 26), QPoint(30, 2),
        QSize(22, 22));
    ASSERT_TRUE(tray->isValid());
    publish(1);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(updateWindow()) << logText(logFolder);
    ASSERT_TRUE(waitFor([&] { return !tray->dockedIcons().empty(); }, 15s));
    std::this_thread::sleep_for(300ms);

    const auto openMenu = [&] {
        testing::clickAt(tray->iconRect().center());
        std::optional<QRect> menu;
        EXPECT_TRUE(waitFor(
            [&] {
                const auto found = testing::mappedTopLevelsOfSize(kMenuSize);
                if (found.size() == 1)
                    menu = found.front();
                return menu.has_value();
            },
            10s));
        return menu.value_or(QRect());
    };
    // Row 3 (capture screen): refused, and the update window is still what shows.
    QRect menu = openMenu();
    testing::clickAt(menu.topLeft() + QPoint(140, 12 + 128 + 20));
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(overlayShown());
    EXPECT_TRUE(logged("[Update] CAPTURE_SCREEN refused: a mandatory update is pending"))
        << logText(logFolder);
    EXPECT_TRUE(windowNamed(kUpdateWindowName).has_value());

    // The last row quits.
    menu = openMenu();
    testing::clickAt(menu.topLeft() + QPoint(140, 12 + 260 + 24));
    EXPECT_TRUE(exitedCleanly()) << logText(logFolder);
}

TEST_F(X11MandatoryUpdate, AFeedThatNoLongerAsksLetsTheHotKeysCaptureAgain) {
    // The entry is for another build now: nothing applies to this one.
    publish(1, "1");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitFor([&] { return !server->requests().empty(); }, 60s)) << logText(logFolder);
    ASSERT_TRUE(waitFor(
        [&] {
            UserDefaults::standard().reset();
            return !UserDefaults::standard().boolean(PreferenceKeys::hasPendingMandatoryUpdate);
        },
        30s))
        << logText(logFolder);
    EXPECT_FALSE(windowNamed(kUpdateWindowName).has_value());
    testing::press("shift+ctrl+2");
    EXPECT_TRUE(testing::selectDisplayAndConfirm(20s)) << logText(logFolder);
    EXPECT_TRUE(waitFor([] { return testing::clipboard("image/png").startsWith("\x89PNG"); }, 30s))
        << logText(logFolder);
}

} // namespace
} // namespace zs
