/*
 * Tests the program's tray icon and the small menu it opens, from outside the process: the test
 * plays the tray, sends clicks and keys with xdotool, and finds the menu by its size on the
 * screen. The usual order is startTray, launch, waitForDock and then openMenu; one test launches
 * first, to see how the program behaves without a tray. What the menu shows is checked against
 * pixels of the root window, in one test also against the same panel drawn in this process.
 */
#include "Bundle.h"
#include "FakeSystemTray.h"
#include "FloatingStatusPanel.h"
#include "ImageCompare.h"
#include "PreferenceKeys.h"
#include "ProgramUnderTest.h"
#include "ScreenshotHotKey.h"
#include "ShortcutConfig.h"
#include "StatusBarMiniView.h"
#include "StatusBarTableCellView.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::clipboard;
using testing::kExecutable;
using testing::logText;
using testing::waitFor;

// The size of the whole menu window. The rows lie inside a margin of 12 on each side, which leaves
// 268 by 304; the row offsets in the tests all begin with that 12.
const QSize kMenuSize(292, 328);

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

// Answers only when exactly one window has the menu's size, so a doubtful match is treated as no
// menu.
std::optional<QRect> shownMenu() {
    const auto found = testing::mappedTopLevelsOfSize(kMenuSize);
    if (found.size() != 1)
        return std::nullopt;
    return found.front();
}

// The program runs under a temporary home with no session bus, so Qt docks its icon in the
// test's XEmbed tray in the top-right corner of the screen.
struct X11StatusItem : testing::ProgramTest {
    std::unique_ptr<testing::FakeSystemTray> tray;
    QRect root = QGuiApplication::primaryScreen()->geometry();

    void SetUp() override {
        ProgramTest::SetUp();
        // A failed ASSERT in the base class returns only from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure())
            return;
        UserDefaults::standard().reset();
        program = std::make_unique<QProcess>();
        auto environment = testing::programEnvironment(home);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    void TearDown() override {
        // The base class goes first, so that the tray outlives its work with the program.
        ProgramTest::TearDown();
        tray.reset();
        UserDefaults::standard().reset();
        xdotool({"mousemove", "0", "0"});
    }

    void startTray() {
        // right() is the last column inside the screen, so starting 59 before it makes the 60
        // columns end exactly at the edge.
        tray = std::make_unique<testing::FakeSystemTray>(QRect(root.right() - 59, 0, 60, 26),
                                                         QPoint(30, 2), QSize(22, 22));
        ASSERT_TRUE(tray->isValid());
    }

    // By default the start is silent and no dashboard appears. An explicit {} passes an empty list
    // instead of the default, which is a normal start with the dashboard.
    void launch(const QStringList& arguments = {"--silent-relaunch"}) {
        program->start(kExecutable, arguments);
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return testing::programLaunched(logFolder); }, 30s))
            << logText(logFolder);
    }

    void waitForDock() {
        ASSERT_TRUE(waitFor([&] { return !tray->dockedIcons().empty(); }, 15s));
        // Qt maps the icon once it is embedded; give it that round trip.
        std::this_thread::sleep_for(300ms);
    }

    void clickIcon(const char* button = "1") {
        const QPoint centre = tray->iconRect().center();
        xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())});
        xdotool({"click", button});
    }

    // When no menu appears in time the failure is recorded and an empty rectangle returned, so the
    // caller goes on with that; ASSERT is not possible in a function that returns a value.
    QRect openMenu(const char* button = "1") {
        clickIcon(button);
        std::optional<QRect> menu;
        EXPECT_TRUE(waitFor(
            [&] {
                menu = shownMenu();
                return menu.has_value();
            },
            10s));
        return menu.value_or(QRect());
    }

    // Waits up to five seconds for the menu to go, so a false result means it was still there at
    // the end.
    static bool menuGone() {
        return waitFor([] { return !shownMenu(); }, 5s);
    }
};

TEST_F(X11StatusItem, AClickOpensTheMenuUnderTheIconWithTheStoredShortcuts) {
    {
        // Stored before the launch, so the program finds the changed shortcut when it starts. The
        // block ends this object's life before the program runs.
        ScreenshotHotKey storage(&UserDefaults::standard());
        storage.captureAreaShortcutConfig().setValue({23, 0x120000, "⇧⌘5"});
    }
    startTray();
    launch();
    waitForDock();

    for (const char* button : {"1", "3"}) {
        SCOPED_TRACE(button);
        const QRect menu = openMenu(button);
        const QRect icon = tray->iconRect();
        EXPECT_EQ(menu.size(), kMenuSize);
        // Centred under the icon it would leave the screen: moved in from the right edge.
        EXPECT_EQ(menu.right(), root.right());
        // bottom() is the last row inside the icon, so + 1 means that the menu touches it without
        // a gap: an icon covering rows 2 to 23 puts the menu's top at 24.
        EXPECT_EQ(menu.top(), icon.bottom() + 1);
        xdotool({"key", "Escape"});
        EXPECT_TRUE(menuGone());
    }

    // What the program shows is what this process draws for the same store.
    const QRect menu = openMenu();
    const QImage shown = testing::rootPicture(menu);
    ASSERT_FALSE(shown.isNull());
    // Cuts the margin of 12 off each side and compares only the 268 by 304 inside it.
    const QRect inside(12, 12, kMenuSize.width() - 24, kMenuSize.height() - 24);
    // The rows name the application as the bundle does.
    Bundle::setMainBundlePath(ZS_BINARY_DIR "/Zento Screenshot.app");
    // The panel is created after the bundle path is set and while the store still holds the
    // changed shortcut, so it has the same input as the program. It is rendered by grab() and
    // never shown.
    FloatingStatusPanel expected;
    // The two escapes are Unicode's left-to-right isolate and its end mark, which keep the order
    // of the keys in text that runs from right to left.
    EXPECT_EQ(expected.miniView()->cells().at(1)->keyboradLable()->text(),
              "\u2066Ctrl+Shift+5\u2069");
    // A picture of the screen has no transparency, so the drawn one is brought to a format without
    // it before the two are compared.
    const QImage drawn = expected.grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::string why;
    EXPECT_TRUE(testing::imagesMatch(shown.copy(inside), drawn.copy(inside), 8, &why)) << why;
    // The reason is filled in when the pictures differ; both are then written to the build folder
    // so they can be looked at.
    if (!why.empty()) {
        shown.save(QString(ZS_BINARY_DIR "/mini-menu-shown.png"));
        drawn.save(QString(ZS_BINARY_DIR "/mini-menu-drawn.png"));
    }

    // The default hint draws differently, so the comparison does see the hint.
    ScreenshotHotKey(&UserDefaults::standard())
        .captureAreaShortcutConfig()
        .setValue(ShortcutConfig::defaultCaptureArea());
    FloatingStatusPanel defaults;
    const QImage withDefaults = defaults.grab().toImage().convertToFormat(QImage::Format_RGB32);
    Bundle::setMainBundlePath({});
    // The counter-check uses the same area and the same tolerance as the match above. If it
    // matched too, the first comparison would be too coarse to notice a wrong shortcut.
    EXPECT_FALSE(testing::imagesMatch(shown.copy(inside), withDefaults.copy(inside), 8));
}

TEST_F(X11StatusItem, HoverPaintsTheHighlightAndEveryCloseWorks) {
    startTray();
    launch();
    waitForDock();

    QRect menu = openMenu();
    // Row 2 (capture window) starts at 12 + 44 + 44 in the menu; a point left of its icon.
    const QPoint inRow = menu.topLeft() + QPoint(10, 12 + 88 + 20);
    xdotool({"mousemove", QString::number(inRow.x()), QString::number(inRow.y())});
    EXPECT_TRUE(waitFor(
        [&] {
            // A single pixel is read from the screen. It lies in the row but beside the icon and
            // the text, so it shows only the background colour.
            const QImage pixel = testing::rootPicture(QRect(inRow, QSize(1, 1)));
            return !pixel.isNull() && pixel.pixel(0, 0) == qRgb(0xE8, 0xEA, 0xED);
        },
        5s));
    // A point 4 below the top is above the first row, which begins at 12. The pointer leaves the
    // rows while staying inside the window, so the highlight must go although the menu remains
    // open.
    const QPoint outsideRows = menu.topLeft() + QPoint(10, 4);
    xdotool({"mousemove", QString::number(outsideRows.x()), QString::number(outsideRows.y())});
    EXPECT_TRUE(waitFor(
        [&] {
            const QImage pixel = testing::rootPicture(QRect(inRow, QSize(1, 1)));
            return !pixel.isNull() && pixel.pixel(0, 0) == qRgb(0xFF, 0xFF, 0xFF);
        },
        5s));

    xdotool({"key", "Escape"});
    EXPECT_TRUE(menuGone());

    // A second press on the icon closes the menu and does not open it again.
    openMenu();
    clickIcon();
    EXPECT_TRUE(menuGone());
    // The menu being gone for a moment is not enough: if the same press opened it again, that
    // would happen shortly afterwards, so the test waits and looks once more.
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(shownMenu());

    // A press anywhere else closes it too.
    openMenu();
    xdotool({"mousemove", "200", "600"});
    xdotool({"click", "1"});
    EXPECT_TRUE(menuGone());
}

TEST_F(X11StatusItem, TheCaptureRowCopiesAPictureAndTheQuitRowEndsTheProgram) {
    startTray();
    launch();
    waitForDock();

    QRect menu = openMenu();
    // Row 3 (capture screen): 12 + 44 + 44 + 40 down, 40 high.
    const QPoint captureRow = menu.topLeft() + QPoint(140, 12 + 128 + 20);
    // The 128 is 44 + 44 + 40; with the margin of 12 and half of the row's 40 the click lands 160
    // below the menu's top.
    xdotool({"mousemove", QString::number(captureRow.x()), QString::number(captureRow.y())});
    xdotool({"click", "1"});
    EXPECT_TRUE(menuGone());
    EXPECT_TRUE(testing::selectDisplayAndConfirm(std::chrono::seconds(20)));
    QByteArray png;
    ASSERT_TRUE(testing::waitForClipboardPng(png, 30s)) << logText(logFolder);
    EXPECT_NE(logText(logFolder).find("[Capture] mode=captureScreen"), std::string::npos)
        << logText(logFolder);

    menu = openMenu();
    // The quit row is the last: 304 − 44 + 12 down.
    const QPoint quitRow = menu.topLeft() + QPoint(140, 12 + 260 + 24);
    // The last row begins at 12 + 260, and 24 more puts the click 296 down, inside the row.
    xdotool({"mousemove", QString::number(quitRow.x()), QString::number(quitRow.y())});
    xdotool({"click", "1"});
    // The program has to end through the menu alone; no signal is sent here.
    ASSERT_TRUE(program->waitForFinished(15000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
}

TEST_F(X11StatusItem, AStoredMandatoryUpdateHoldsNothingInABuildWithoutAnUpdateServer) {
    // Nothing could ever clear the flag: the menu opens and the hot keys capture.
    UserDefaults::standard().set(std::string(PreferenceKeys::hasPendingMandatoryUpdate), true);
    startTray();
    launch();
    waitForDock();
    // Both mouse buttons are tried, left (1) and right (3), and each menu is closed before the
    // next press, which would otherwise close the open one.
    for (const char* button : {"1", "3"}) {
        SCOPED_TRACE(button);
        openMenu(button);
        xdotool({"key", "Escape"});
        EXPECT_TRUE(menuGone());
    }
    xdotool({"key", "--clearmodifiers", "shift+ctrl+2"});
    EXPECT_TRUE(testing::selectDisplayAndConfirm(std::chrono::seconds(20))) << logText(logFolder);
}

TEST_F(X11StatusItem, WithoutATrayTheDashboardShowsHotKeysWorkAndALaterTrayGetsTheIcon) {
    launch({});
    EXPECT_NE(logText(logFolder).find("[StatusBar] no system tray"), std::string::npos)
        << logText(logFolder);
    EXPECT_TRUE(waitFor(
        [] {
            QProcess search;
            search.start("xdotool", {"search", "--onlyvisible", "--name", "^Zento Screenshot$"});
            search.waitForFinished(5000);
            return search.exitCode() == 0;
        },
        15s));

    // Without a tray the hot key is a way to capture that needs no icon, so it has to work before
    // the tray is put up below.
    xdotool({"key", "--clearmodifiers", "shift+ctrl+2"});
    EXPECT_TRUE(testing::selectDisplayAndConfirm(std::chrono::seconds(20)));
    EXPECT_TRUE(waitFor([] { return clipboard("image/png").startsWith("\x89PNG"); }, 30s))
        << logText(logFolder);

    // The program is already running, so this passes only if it notices the new tray and docks
    // without a restart.
    startTray();
    waitForDock();
    const std::string log = logText(logFolder);
    const auto first = log.find("[StatusBar] no system tray");
    // Searching from one past the first match finds only a second one. The message must be logged
    // once, not each time the program looks for a tray.
    EXPECT_EQ(log.find("[StatusBar] no system tray", first + 1), std::string::npos);
}

} // namespace
} // namespace zs
