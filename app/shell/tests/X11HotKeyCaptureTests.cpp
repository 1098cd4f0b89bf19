#include "HotKeys.h"
#include "ProgramUnderTest.h"
#include "ShortcutConfig.h"
#include "TempHome.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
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

using testing::clipboard;
using testing::kExecutable;
using testing::logText;
using testing::waitFor;

/// The running program, under a temporary home, without its dashboard.
struct X11HotKeyCapture : testing::ProgramTest {
    fs::path statistics =
        home.path() / ".local/share/com.zento.screenshot/Statistic/statistics_records.json";

    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(testing::programEnvironment(home));
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    /// Starts the program and waits until its launch, hot keys included, has run.
    void launch() {
        program->start(kExecutable, {"--silent-relaunch"});
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return testing::programLaunched(logFolder); }, 30s))
            << logText(logFolder);
    }

    static void press(const char* keys) {
        ASSERT_EQ(QProcess::execute("xdotool", {"key", "--clearmodifiers", keys}), 0);
    }
};

TEST_F(X11HotKeyCapture, TheAreaShortcutPutsAPictureOfTheDisplayOnTheClipboard) {
    launch();
    press("shift+ctrl+2");

    QByteArray png;
    ASSERT_TRUE(waitFor(
        [&] {
            png = clipboard("image/png");
            return png.startsWith("\x89PNG");
        },
        30s))
        << logText(logFolder);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(png, "PNG"));
    EXPECT_EQ(picture.size(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_FALSE(clipboard("image/tiff").isEmpty());

    const std::string log = logText(logFolder);
    EXPECT_NE(log.find("[Capture] mode=captureArea stage=snapshot display="), std::string::npos)
        << log;
    EXPECT_NE(log.find("[Capture] mode=captureArea stage=complete size="), std::string::npos);
    EXPECT_EQ(log.find("stage=register reason="), std::string::npos);

    // Shortcut source, area kind, then the copy, as counted by the statistics client.
    std::string records;
    EXPECT_TRUE(waitFor(
        [&] {
            records = testing::readFile(statistics);
            return records.find("\"1007\"") != std::string::npos;
        },
        10s))
        << records;
    for (const char* event : {"\"1002\"", "\"1003\"", "\"1007\""})
        EXPECT_NE(records.find(event), std::string::npos) << event << " in " << records;
}

TEST_F(X11HotKeyCapture, ACombinationAnotherClientHoldsIsInUseAndLoggedAtLaunch) {
    // This test process is the other client: it holds Shift+Ctrl+2 before the program starts.
    HotKey holder(*HotKeyKey::fromVirtualKeyCode(19),
                  EventModifierFlags::shift | EventModifierFlags::command);
    ASSERT_EQ(holder.status(), HotKeyGrabStatus::grabbed);
    EXPECT_TRUE(ShortcutConfig::isInUse(19, 0x120000, {}));
    EXPECT_FALSE(ShortcutConfig::isInUse(40, 0x120000, {}));

    launch();
    const std::string log = logText(logFolder);
    EXPECT_NE(log.find("[HotKey] operation=captureArea key=⇧⌘2 keyCode=19 modifierRaw=1179648 "
                       "stage=register reason=in use"),
              std::string::npos)
        << log;
    // The other three registered.
    EXPECT_EQ(log.find("operation=captureWindow"), std::string::npos);
    EXPECT_TRUE(ShortcutConfig::isInUse(19, 0x180000, {}));
}

} // namespace
} // namespace zs
