/*
 * Drives the real program in an X session: xdotool supplies the pointer and the keys, and the
 * results are read back from the settings store, the log, the statistics file and the clipboard.
 * SetUp prepares the process without starting it. openSettings then puts up a tray, launches the
 * program, clicks through its menu and stores the window's place in `settings`. The helpers that
 * click inside the window build on that rectangle, so openSettings has to come first. The last two
 * tests launch the program several times and set up a new process object between rounds.
 */
#include "Bundle.h"
#include "FakeSystemTray.h"
#include "HotKeys.h"
#include "LaunchAtLoginManager.h"
#include "MovableWindow.h"
#include "PreferenceKeys.h"
#include "ProgramUnderTest.h"
#include "ScreenshotHotKey.h"
#include "SettingShotKeyCellView.h"
#include "SettingView.h"
#include "SettingsViewController.h"
#include "SettingsWindowController.h"
#include "ShortcutConfig.h"
#include "ShortcutRecorderButton.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "X11KeyHolder.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLayout>
#include <QProcess>
#include <QScreen>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::clipboard;
using testing::kExecutable;
using testing::logText;
using testing::waitFor;

/// Whether the program started an area capture (its first log line of one).
bool captureStarted(const fs::path& logFolder) {
    return logText(logFolder).find("[Capture] mode=captureArea stage=snapshot") !=
           std::string::npos;
}

// The letter P is no hex digit, so the escape ends after 89 and the literal is the first four
// bytes of a PNG. The check tells a new capture from an old one only because SetUp first puts
// plain text on the clipboard.
bool hasPicture() {
    return clipboard("image/png").startsWith("\x89PNG");
}

// The assertion lives in a void helper: on a failing xdotool call it records the failure with the
// arguments and returns from here only, not from the calling test.
void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

/// The first visible window whose name matches the pattern, as xdotool finds it.
std::optional<QString> visibleWindow(const QString& pattern) {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", pattern});
    search.waitForFinished(5000);
    const auto lines =
        QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The list is checked besides the exit code because front() below needs at least one element.
    if (search.exitCode() != 0 || lines.isEmpty())
        return std::nullopt;
    return lines.front();
}

// With --shell, xdotool prints one KEY=value pair on each line. "WIDTH=600" splits into two parts
// and becomes values["WIDTH"] = 600; a line that does not split into exactly two parts is passed
// over.
std::optional<QRect> windowGeometry(const QString& window) {
    QProcess geometry;
    geometry.start("xdotool", {"getwindowgeometry", "--shell", window});
    geometry.waitForFinished(5000);
    QMap<QString, int> values;
    for (const auto& line : QString::fromUtf8(geometry.readAllStandardOutput()).split('\n')) {
        const auto parts = line.split('=');
        if (parts.size() == 2)
            values[parts[0]] = parts[1].toInt();
    }
    // QMap's operator[] would make up a 0 for an absent key, so a window that vanished since the
    // search must be caught here instead of coming back as an empty rectangle at the origin.
    if (!values.contains("X") || !values.contains("WIDTH"))
        return std::nullopt;
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

// The real program with its icon in the test's tray; the settings window is opened from the
// mini menu's settings row.
struct X11SettingsWindow : ::testing::Test {
    // Declared first because the two paths below are computed from it, and members are initialised
    // in the order of their declaration.
    testing::TempHome home;
    fs::path logFolder = testing::programLogFolder(home);
    fs::path statistics =
        home.path() / ".local/share/com.zento.screenshot/Statistic/statistics_records.json";
    std::unique_ptr<QProcess> program;
    std::unique_ptr<testing::FakeSystemTray> tray;
    // The window's place and size on the screen while nothing is being recorded, set at the end of
    // openSettings. It is the origin for screenPoint and the height that
    // startRecordingOnTheAreaRow compares with.
    QRect settings;

    void SetUp() override {
        ASSERT_TRUE(QFile::exists(kExecutable)) << kExecutable.toStdString();
        UserDefaults::standard().reset();
        program = std::make_unique<QProcess>();
        auto environment = testing::programEnvironment(home);
        // Without a session bus Qt cannot offer the icon over D-Bus and falls back to docking it
        // in an XEmbed tray, which is what the test provides.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The other tests of this process may have left a picture there. xclip stays behind
        // to serve the text until someone else takes the clipboard: it keeps none of our
        // descriptors.
        QProcess::execute("sh", {"-c", "printf x | xclip -selection clipboard >/dev/null 2>&1"});
    }

    // Ending by SIGTERM with exit code 0 is part of what each test checks, as long as the program
    // is still running. A process that was killed or never started skips that part, so a second
    // call does no harm. The tray goes only after the program has ended.
    void TearDown() override {
        if (program && program->state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
            EXPECT_TRUE(program->waitForFinished(20000));
            EXPECT_EQ(program->exitCode(), 0);
        }
        tray.reset();
        UserDefaults::standard().reset();
        xdotool({"mousemove", "0", "0"});
    }

    void openSettings() {
        const QRect root = QGuiApplication::primaryScreen()->geometry();
        // QRect::right() is the last column inside the rectangle. On a screen 1920 wide it is
        // 1919, so the tray starts at 1860 and its 60 columns end exactly at the edge.
        tray = std::make_unique<testing::FakeSystemTray>(QRect(root.right() - 59, 0, 60, 26),
                                                         QPoint(30, 2), QSize(22, 22));
        ASSERT_TRUE(tray->isValid());
        // A silent start opens no dashboard. That matters here because the dashboard's title is
        // "Zento Screenshot", the very pattern the tests below use to detect the alert.
        program->start(kExecutable, {"--silent-relaunch"});
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor(
            [&] { return logText(logFolder).find("APPVersion: ") != std::string::npos; }, 30s))
            << logText(logFolder);
        ASSERT_TRUE(waitFor([&] { return !tray->dockedIcons().empty(); }, 15s));
        // An icon can be docked before it is mapped; a click sent in between would miss it.
        std::this_thread::sleep_for(300ms);

        const QPoint icon = tray->iconRect().center();
        xdotool({"mousemove", QString::number(icon.x()), QString::number(icon.y())});
        xdotool({"click", "1"});
        std::optional<QRect> menu;
        ASSERT_TRUE(waitFor(
            [&] {
                const auto found = testing::mappedTopLevelsOfSize(QSize(292, 328));
                // The menu is recognised by its size alone, so two windows of that size count as
                // no answer and the polling goes on.
                if (found.size() == 1)
                    menu = found.front();
                return menu.has_value();
            },
            10s));
        // The settings row: 12 + 44 + 44 + 40 + 40 + 44 down, 48 high.
        const QPoint row = menu->topLeft() + QPoint(140, 12 + 212 + 24);
        // The 212 is 44 + 44 + 40 + 40 + 44, the rows above. With the 12 in front and half of the
        // row's 48 added, the click lands 248 below the menu's top, in the middle of the row.
        xdotool({"mousemove", QString::number(row.x()), QString::number(row.y())});
        xdotool({"click", "1"});

        std::optional<QString> window;
        ASSERT_TRUE(waitFor(
            [&] {
                window = visibleWindow("^Zento Screenshot Settings$");
                return window.has_value();
            },
            10s));
        std::optional<QRect> geometry;
        // A window can be visible before it has its final size. Taking the geometry only once the
        // width is right keeps a passing size out of `settings`, which would shift every later
        // click.
        ASSERT_TRUE(waitFor(
            [&] {
                geometry = windowGeometry(*window);
                return geometry && geometry->width() == SettingsWindowController::kWidth;
            },
            10s));
        settings = *geometry;
    }

    /// Where a control of the settings window sits on the screen, from the same layout built
    /// here.
    QPoint screenPoint(const std::function<QWidget*(SettingView&)>& control) const {
        // The bundle path is shared by the whole process. It points at the built application while
        // the window is laid out, so that both layouts draw on the same bundle, and is cleared
        // again before returning.
        Bundle::setMainBundlePath(ZS_BINARY_DIR "/Zento Screenshot.app");
        // The controller is given a pointer to this object, so it is declared first and outlives
        // it.
        ScreenshotHotKey owner(&UserDefaults::standard());
        auto controller = SettingsWindowController::instantiate(&owner);
        QWidget* window = controller->window();
        // With this attribute show() runs the usual polishing and layout but puts no window on the
        // screen, so the searches by title cannot find a second settings window.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        // No event loop runs between show() and the measurement, so the layout has to be computed
        // on the spot.
        window->layout()->activate();
        const QWidget* target = control(*controller->contentViewController()->settingView());
        // The control's centre in window coordinates. If it is (400, 120) and the real window sits
        // at (300, 200), the function returns (700, 320).
        const QPoint inWindow = target->mapTo(window, target->rect().center());
        // Equal heights are the evidence that this layout and the program's agree; if they differ,
        // the computed point may lie beside the control. It is an EXPECT because a function that
        // returns a value cannot use ASSERT.
        EXPECT_EQ(window->height(), settings.height());
        window->hide();
        controller.reset();
        // Objects released with deleteLater would wait for an event loop. Delivering the deferred
        // deletions now, for all receivers, finishes them while the bundle path is still set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Bundle::setMainBundlePath({});
        return settings.topLeft() + inWindow;
    }

    QPoint areaButton() const {
        return screenPoint([](SettingView& view) { return view.cells().at(0)->keyButton(); });
    }

    void startRecordingOnTheAreaRow() {
        const QPoint button = areaButton();
        xdotool({"mousemove", QString::number(button.x()), QString::number(button.y())});
        xdotool({"click", "1"});
        // The tip grows the window while it records.
        ASSERT_TRUE(waitFor(
            [&] {
                // The height is compared with the one stored before recording, so `settings` is
                // deliberately not updated here: the clicks computed from it belong to the idle
                // layout.
                auto window = visibleWindow("^Zento Screenshot Settings$");
                auto now = window ? windowGeometry(*window) : std::nullopt;
                return now && now->height() > settings.height();
            },
            10s));
    }

    // The --clearmodifiers option lifts modifiers that are already down, so the program sees
    // exactly the combination named.
    static void press(const char* keys) { xdotool({"key", "--clearmodifiers", keys}); }

    // This process has its own copy of the defaults. Resetting it before each read lets a polling
    // caller see what the program has written in the meantime.
    static ShortcutConfig storedArea() {
        UserDefaults::standard().reset();
        return ScreenshotHotKey(&UserDefaults::standard()).captureAreaShortcutConfig().value();
    }
};

TEST_F(X11SettingsWindow, ARecordedShortcutIsStoredReportedAndCapturesFromThenOn) {
    openSettings();
    startRecordingOnTheAreaRow();
    press("shift+ctrl+5");

    // The first value is a virtual key code. The Ctrl that was pressed is stored as ⌘, so
    // Shift+Ctrl+5 reads "⇧⌘5".
    const ShortcutConfig expected{23, 0x120000, "⇧⌘5"};
    EXPECT_TRUE(waitFor([&] { return storedArea() == expected; }, 10s)) << logText(logFolder);
    std::string records;
    EXPECT_TRUE(waitFor(
        [&] {
            // The two tests that leave the shortcut unchanged expect "1027" to be missing, so here
            // it stands for a completed change. The text is kept for the check of "1026", which
            // must therefore be in the file by the time "1027" is.
            records = testing::readFile(statistics);
            return records.find("\"1027\"") != std::string::npos;
        },
        10s))
        << records;
    EXPECT_NE(records.find("\"1026\""), std::string::npos) << records;

    // The old combination must have stopped working. There is no event to wait for when nothing
    // happens, so the test allows a fixed time and then looks at both the clipboard and the log.
    // This has to come before the new combination, whose capture would make both checks useless.
    press("shift+ctrl+2");
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(hasPicture());
    EXPECT_FALSE(captureStarted(logFolder));
    press("shift+ctrl+5");
    EXPECT_TRUE(testing::selectDisplayAndConfirm(30s)) << logText(logFolder);
    EXPECT_TRUE(waitFor(hasPicture, 30s)) << logText(logFolder);
}

TEST_F(X11SettingsWindow, AnExistingShortcutStartsNothingWhileRecordingAndEscapeKeepsIt) {
    openSettings();
    startRecordingOnTheAreaRow();
    // The area's own shortcut reaches the window instead of capturing: it is in use.
    press("shift+ctrl+2");
    // The anchors are needed: without them the pattern would also match the settings window, whose
    // title begins with the same words, and the wait would succeed without an alert.
    EXPECT_TRUE(waitFor([] { return visibleWindow("^Zento Screenshot$").has_value(); }, 10s));
    std::this_thread::sleep_for(1000ms);
    EXPECT_FALSE(hasPicture());
    EXPECT_FALSE(captureStarted(logFolder));
    press("Escape");
    EXPECT_TRUE(waitFor([] { return !visibleWindow("^Zento Screenshot$"); }, 10s));
    EXPECT_EQ(storedArea(), ShortcutConfig::defaultCaptureArea());

    // Escape during a recording keeps the old one, which captures again afterwards.
    startRecordingOnTheAreaRow();
    press("Escape");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(storedArea(), ShortcutConfig::defaultCaptureArea());
    // The abandoned recording must not be reported as a change either.
    EXPECT_EQ(testing::readFile(statistics).find("\"1027\""), std::string::npos);
    // The log is searched from the launch on, so this covers both recordings. It has to stand
    // before the next press, which does start a capture.
    EXPECT_FALSE(captureStarted(logFolder));
    press("shift+ctrl+2");
    EXPECT_TRUE(testing::selectDisplayAndConfirm(30s)) << logText(logFolder);
    EXPECT_TRUE(waitFor(hasPicture, 30s)) << logText(logFolder);
}

TEST_F(X11SettingsWindow, ACombinationAnotherClientHoldsBringsTheAlertAndChangesNothing) {
    // Shift+Ctrl+7 (ShiftMask | ControlMask); the holder passes its presses on to the window.
    testing::X11KeyHolder holder(HotKeyKey::fromVirtualKeyCode(26)->keysym(), 1 | 4);
    // The holder must own the combination before the program is launched, otherwise the recording
    // would find it free and the test would prove nothing.
    ASSERT_TRUE(holder.isHolding());
    openSettings();
    startRecordingOnTheAreaRow();
    press("shift+ctrl+7");
    EXPECT_TRUE(waitFor([] { return visibleWindow("^Zento Screenshot$").has_value(); }, 10s));
    press("Escape");
    EXPECT_TRUE(waitFor([] { return !visibleWindow("^Zento Screenshot$"); }, 10s));
    EXPECT_EQ(storedArea(), ShortcutConfig::defaultCaptureArea());
    EXPECT_EQ(testing::readFile(statistics).find("\"1027\""), std::string::npos);
    // Exactly one press went through the holder. It therefore still owned the combination when the
    // key was pressed, and the window learned of the press from the replay.
    EXPECT_EQ(holder.replayedPresses(), 1);
}

TEST_F(X11SettingsWindow, AKillRightAfterASwitchChangeLeavesEveryFileOldOrNew) {
    const fs::path entry = home.path() / ".config/autostart/com.zento.screenshot.desktop";
    const fs::path store = home.path() / ".config/zento-screenshot/com.zento.screenshot.plist";
    // The full text the login item must have. Comparing with it exposes a file that was cut short,
    // which a mere test for existence would miss.
    const std::string written =
        LaunchAtLoginManager::desktopEntry(kExecutable.toStdString(), "Zento Screenshot").value();
    int removed = 0;
    // The delays spread the kill from the moment of the click to well after it, so that it can
    // fall before, during or after the writing.
    for (int delay : {0, 2, 10, 40, 300}) {
        SCOPED_TRACE(delay);
        openSettings();
        // The launch registered the login item: the switch turns it off.
        ASSERT_EQ(testing::readFile(entry), written);
        const QPoint loginSwitch =
            screenPoint([](SettingView& view) { return view.openLoginSwitch(); });
        xdotool({"mousemove", QString::number(loginSwitch.x()), QString::number(loginSwitch.y())});
        xdotool({"click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ::kill(static_cast<pid_t>(program->processId()), SIGKILL);
        ASSERT_TRUE(program->waitForFinished(10000));

        // Both outcomes are valid, since the kill may come before the change or after it; only a
        // file with other contents fails.
        EXPECT_TRUE(!fs::exists(entry) || testing::readFile(entry) == written);
        // Counts the rounds in which the change got through. A short delay may leave the file in
        // place, so the test asks only that at least one round removed it.
        removed += fs::exists(entry) ? 0 : 1;
        // Drops what this process read earlier, so that the next lines judge the store as the
        // killed program left it.
        UserDefaults::standard().reset();
        const auto value = UserDefaults::standard().object(PreferenceKeys::openLoginState);
        EXPECT_TRUE(!value || value->asBoolean()) << testing::readFile(store);
        EXPECT_FALSE(UserDefaults::standard().writesBlocked());
        for (const auto& file : fs::directory_iterator(store.parent_path()))
            EXPECT_EQ(file.path().string().find(".corrupt"), std::string::npos) << file.path();

        // The next round starts from a fresh program with the login item on again.
        fs::remove(store);
        // Comes after the file is removed, so that no value of the finished round lives on in this
        // process.
        UserDefaults::standard().reset();
        tray.reset();
        // A new QProcess starts with none of SetUp's settings, so the environment and the channel
        // mode are given again.
        program = std::make_unique<QProcess>();
        auto environment = testing::programEnvironment(home);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // openSettings takes the "APPVersion: " line as the sign that the program is up. A log
        // from the last round would satisfy it before the new process had started.
        fs::remove_all(logFolder);
    }
    // The clicks did reach the switch.
    EXPECT_GT(removed, 0);
}

/// A small file system of its own over a folder, for as long as it lives; needs root.
struct SmallFileSystem {
    fs::path folder;
    // Stays false when the mount fails. The destructor then leaves the folder alone, and the test
    // skips itself.
    bool mounted = false;

    // The folder must exist before something can be mounted on it. At 64k the file system holds at
    // most sixteen of the 4096-byte blocks that fill() writes, so filling it is quick.
    explicit SmallFileSystem(fs::path at) : folder(std::move(at)) {
        fs::create_directories(folder);
        mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs",
                                              QString::fromStdString(folder.string())}) == 0;
    }
    // The lazy option detaches the mount at once, even if a process still has a file open in it.
    ~SmallFileSystem() {
        if (mounted)
            QProcess::execute("umount", {"-l", QString::fromStdString(folder.string())});
    }
    // fwrite may only reach stdio's buffer and succeed on a full disk. The flush after each block
    // forces the real write, so the loop ends at the first block that no longer fits.
    void fill() const {
        std::string block(4096, 'x');
        FILE* file = std::fopen((folder / "filler").c_str(), "w");
        ASSERT_NE(file, nullptr);
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size() &&
               std::fflush(file) == 0) {
        }
        std::fclose(file);
    }
    void makeReadOnly() const {
        ASSERT_EQ(QProcess::execute("mount",
                                    {"-o", "remount,ro", QString::fromStdString(folder.string())}),
                  0);
    }
};

TEST_F(X11SettingsWindow, ASwitchChangeThatCannotBeSavedIsToldLoggedAndKeptForTheSession) {
    // The login item lies outside the folder that is mounted over, so it can still be written and
    // removed. Only the settings file is affected, which is why the switch can take effect without
    // being saved.
    const fs::path entry = home.path() / ".config/autostart/com.zento.screenshot.desktop";
    const fs::path folder = home.path() / ".config/zento-screenshot";
    const QString told =
        QStringLiteral("The setting could not be saved: it applies only until you quit.");
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full file system" : "read-only file system");
        // Mounted anew in each round and unmounted at the end of the loop body, after the TearDown
        // call below has ended the program that uses it.
        SmallFileSystem small(folder);
        if (!small.mounted)
            GTEST_SKIP() << "no file system can be mounted here (needs root)";
        // The folder is made unwritable before the launch, so the program meets the condition from
        // its first attempt to save.
        if (full)
            small.fill();
        else
            small.makeReadOnly();
        openSettings();
        ASSERT_TRUE(waitFor([&] { return fs::exists(entry); }, 10s));
        const QPoint loginSwitch =
            screenPoint([](SettingView& view) { return view.openLoginSwitch(); });
        // Whatever the launch could not save has been told by now.
        std::this_thread::sleep_for(1s);
        // A message left over from the launch has to be gone first; otherwise the one expected
        // after the click could be the old one.
        ASSERT_TRUE(waitFor([&] { return !testing::toastShown(told); }, 10s));
        std::this_thread::sleep_for(1s);
        // Marks the end of the log before the click. Only what follows is searched, since the
        // launch may have logged the same sentence.
        const std::size_t before = logText(logFolder).size();
        xdotool({"mousemove", QString::number(loginSwitch.x()), QString::number(loginSwitch.y())});
        xdotool({"click", "1"});
        // The change is made for this session, told on screen and in the log.
        EXPECT_TRUE(waitFor([&] { return !fs::exists(entry); }, 10s));
        EXPECT_TRUE(waitFor([&] { return testing::toastShown(told); }, 5s));
        const std::string log = logText(logFolder).substr(before);
        EXPECT_NE(log.find("[Settings] a change could not be saved and lasts for this session "
                           "only: cannot save the settings to " +
                           (folder / "com.zento.screenshot.plist").string()),
                  std::string::npos)
            << log;
        // Turned on again, it is still a change of the kept value, not of a lost one.
        std::this_thread::sleep_for(4s);
        // The pointer still rests on the switch, so a click without a move is enough.
        xdotool({"click", "1"});
        EXPECT_TRUE(waitFor([&] { return fs::exists(entry); }, 10s));

        // Ends the program while its file system is still mounted. The test framework calls
        // TearDown again at the very end, when it finds a process that was not started and no
        // tray.
        TearDown();
        program = std::make_unique<QProcess>();
        auto environment = testing::programEnvironment(home);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fs::remove_all(logFolder);
    }
}

} // namespace
} // namespace zs
