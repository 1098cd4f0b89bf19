#include "EventLoop.h"
#include "FakeSystemTray.h"
#include "HotKeys.h"
#include "KeyEventTranslation.h"
#include "ProgramUnderTest.h"
#include "ShortcutConfig.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPalette>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QWidget>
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
using testing::PatternWindow;
using testing::waitFor;
using testing::xdotool;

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

/// The capture with the editor at a scale: the pattern window has the focus, the hot key opens
/// the overlay, a drag selects and the finishing gesture runs.
struct X11HotKeyEditorCapture : X11HotKeyCapture {
    std::unique_ptr<PatternWindow> window;
    QRect screen;

    void open(const char* scale) {
        prepare(scale);
        press("shift+ctrl+2");
        ASSERT_TRUE(
            waitFor([&] { return !testing::mappedTopLevelsOfSize(screen.size()).empty(); }, 20s))
            << logText(logFolder);
        // The keyboard grab follows the mapping within a few retries of the grab owner.
        std::this_thread::sleep_for(300ms);
    }

    /// The pattern window with the focus and the program launched, the hot key not pressed.
    void prepare(const char* scale) {
        auto environment = program->processEnvironment();
        if (scale)
            environment.insert("QT_SCREEN_SCALE_FACTORS", scale);
        program->setProcessEnvironment(environment);
        window = std::make_unique<PatternWindow>();
        ASSERT_TRUE(testing::runEventsUntil([&] {
            return testing::rootPicture(PatternWindow::frame) ==
                   window->pattern.convertToFormat(QImage::Format_RGB32);
        }));
        xdotool({"windowfocus", "--sync", QString::fromStdString(window->id())});
        ASSERT_EQ(xdotool({"getwindowfocus"}), window->id());
        screen = QGuiApplication::primaryScreen()->geometry();
        launch();
    }

    void drag(QPoint from, QPoint to) {
        const auto at = [](QPoint p) {
            return QStringList{QString::number(p.x()), QString::number(p.y())};
        };
        xdotool(QStringList{"mousemove"} + at(from) + QStringList{"mousedown", "1"});
        xdotool(QStringList{"mousemove"} + at((from + to) / 2));
        xdotool(QStringList{"mousemove"} + at(to) + QStringList{"mouseup", "1"});
    }

    std::string records() const { return testing::readFile(statistics); }

    void expectEnded() {
        EXPECT_TRUE(
            waitFor([&] { return testing::mappedTopLevelsOfSize(screen.size()).empty(); }, 10s))
            << "the panels are gone";
        EXPECT_EQ(xdotool({"getwindowfocus"}), window->id()) << "the focus is back";
    }

    void confirmCopiesTheDraggedPixels(const char* scale) {
        open(scale);
        // Corners on whole points at both scales.
        const QRect expected(150, 150, 201, 150);
        drag(expected.topLeft(), expected.topLeft() + QPoint(expected.width(), expected.height()));
        press("ctrl+c");

        QByteArray png;
        ASSERT_TRUE(testing::waitForClipboardPng(png, 30s)) << logText(logFolder);
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(png, "PNG"));
        EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32),
                  window->pattern.copy(expected.translated(-PatternWindow::frame.topLeft()))
                      .convertToFormat(QImage::Format_RGB32));
        expectEnded();
        std::string stats;
        EXPECT_TRUE(waitFor(
            [&] {
                stats = records();
                return stats.find("\"1007\"") != std::string::npos;
            },
            10s))
            << stats;
        for (const char* event : {"\"1002\"", "\"1003\""})
            EXPECT_NE(stats.find(event), std::string::npos) << event << " in " << stats;
        const std::string log = logText(logFolder);
        EXPECT_NE(log.find("[Capture] mode=captureArea stage=complete size="), std::string::npos)
            << log;
    }

    void cancelLeavesTheClipboard(bool escape) {
        ASSERT_EQ(
            QProcess::execute("sh", {"-c", "printf before | xclip -l 2 -selection clipboard"}), 0);
        open(nullptr);
        if (escape) {
            press("Escape");
        } else {
            xdotool({"mousemove", "300", "300", "click", "3"});
        }
        expectEnded();
        std::string stats;
        EXPECT_TRUE(waitFor(
            [&] {
                stats = records();
                return stats.find("\"1010\"") != std::string::npos;
            },
            10s))
            << stats;
        for (const char* absent : {"\"1007\"", "\"1031\""})
            EXPECT_EQ(stats.find(absent), std::string::npos) << absent << " in " << stats;
        EXPECT_EQ(clipboard("UTF8_STRING"), QByteArray("before"));
    }
};

TEST_F(X11HotKeyEditorCapture, ADragAndTheConfirmKeyCopyExactlyTheDraggedPixels) {
    confirmCopiesTheDraggedPixels(nullptr);
}

TEST_F(X11HotKeyEditorCapture, AtScaleOneAndAHalfTheSamePixelsAreCopied) {
    confirmCopiesTheDraggedPixels("1.5");
}

TEST_F(X11HotKeyEditorCapture, AHoverMarksExactlyTheWindowAndAClickAndTheConfirmKeyCopyIt) {
    // A grey backdrop around the pattern window, so the dimming outside it shows.
    QWidget backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    backdrop.setGeometry(PatternWindow::frame.adjusted(-60, -60, 60, 60));
    QPalette grey;
    grey.setColor(QPalette::Window, QColor(200, 200, 200));
    backdrop.setPalette(grey);
    backdrop.setAutoFillBackground(true);
    backdrop.show();
    ASSERT_TRUE(testing::runEventsUntil([&] {
        return QColor(testing::rootPicture(QRect(60, 60, 1, 1)).pixel(0, 0)) ==
               QColor(200, 200, 200);
    }));
    open(nullptr);
    window->widget.raise();
    const QRect frame = PatternWindow::frame;
    // Near the bottom-right corner, so the hint chip by the pointer leaves the window free.
    const QPoint pointer = frame.bottomRight() - QPoint(3, 3);
    xdotool({"mousemove", QString::number(pointer.x()), QString::number(pointer.y())});
    const QImage pattern = window->pattern.convertToFormat(QImage::Format_RGB32);
    const auto highlighted = [&] {
        const QImage around = testing::rootPicture(frame.adjusted(-10, -10, 10, 10));
        const QColor dimmed(around.pixel(4, 4));
        const QColor border(around.pixel(8, 8));
        return around.copy(QRect(10, 10, frame.width(), frame.height())) == pattern &&
               dimmed.red() < 100 && dimmed.red() > 60 && border == QColor(0x2B, 0x6E, 0xE5);
    };
    EXPECT_TRUE(waitFor(highlighted, 10s)) << "the window alone is undimmed, framed outside";

    xdotool({"click", "1"});
    std::this_thread::sleep_for(200ms);
    press("ctrl+c");
    QByteArray png;
    ASSERT_TRUE(testing::waitForClipboardPng(png, 30s)) << logText(logFolder);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(png, "PNG"));
    // A picked window is edited with 16-point rounded corners; everywhere else it is the
    // window's pixels.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(argb.size(), pattern.size());
    EXPECT_EQ(qAlpha(argb.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(argb.pixel(argb.width() - 1, argb.height() - 1)), 0);
    int cut = 0, wrong = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) < 255)
                ++cut;
            else if ((argb.pixel(x, y) & 0xffffff) != (pattern.pixel(x, y) & 0xffffff))
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, 4 * 32 * 32) << "only the corners are cut";
    expectEnded();
}

TEST_F(X11HotKeyEditorCapture, EscapeCancelsAndLeavesTheClipboard) {
    cancelLeavesTheClipboard(true);
}

TEST_F(X11HotKeyEditorCapture, ARightClickCancelsAndLeavesTheClipboard) {
    cancelLeavesTheClipboard(false);
}

TEST_F(X11HotKeyEditorCapture, TheEditorOpensInPlaceWithItsChromeAndEscapeTearsItDown) {
    ASSERT_EQ(QProcess::execute("sh", {"-c", "printf before | xclip -l 2 -selection clipboard"}),
              0);
    const auto visibleWindows = [&] {
        return xdotool({"search", "--onlyvisible", "--pid", QString::number(program->processId())});
    };
    open(nullptr);
    const QRect selection(150, 150, 201, 150);
    drag(selection.topLeft(), selection.topLeft() + QPoint(selection.width(), selection.height()));

    const QColor accent(0x2B, 0x6E, 0xE5);
    const auto near = [](QColor a, QColor b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance &&
               std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    };
    QImage shot;
    const auto at = [&](int x, int y) { return shot.pixelColor(x, y); };
    // The chrome's border runs along the selection's edges.
    ASSERT_TRUE(waitFor(
        [&] {
            shot = testing::rootPicture(screen);
            return !shot.isNull() && near(at(150, 190), accent, 8) && near(at(200, 300), accent, 8);
        },
        20s))
        << logText(logFolder);
    // Its eight handles: white discs on the corners and the edge centres.
    const int midX = selection.left() + selection.width() / 2;
    const int midY = selection.top() + selection.height() / 2;
    const int right = selection.left() + selection.width();
    const int bottom = selection.top() + selection.height();
    for (const QPoint handle :
         {QPoint(150, 150), QPoint(right, 150), QPoint(150, bottom), QPoint(right, bottom),
          QPoint(midX, 150), QPoint(midX, bottom), QPoint(150, midY), QPoint(right, midY)}) {
        SCOPED_TRACE(std::to_string(handle.x()) + "," + std::to_string(handle.y()));
        EXPECT_TRUE(near(at(handle.x(), handle.y()), Qt::white, 8));
    }
    // The badge "201 x 150 px" above the top-left corner: white text on its dark plate, where
    // the dimmed desktop has no pixel that bright.
    bool text = false;
    for (int y = 120; y < 148 && !text; ++y)
        for (int x = 152; x < 240 && !text; ++x)
            text = near(at(x, y), Qt::white, 40);
    EXPECT_TRUE(text) << "the badge's text";
    // The strip below, right-aligned with the selection and held 18 from the screen's edge.
    const QColor strip = at(24, bottom + 18 + 25);
    EXPECT_LT(strip.red(), 40);
    EXPECT_GT(strip.blue(), 30) << "the strip's dark blue, not the dimmed black root";
    EXPECT_LT(strip.blue(), 90);
    EXPECT_FALSE(visibleWindows().empty()) << "the overlay is the program's";

    // R picks the rectangle; a drag inside the selection draws one in the mark colour.
    press("r");
    drag(QPoint(200, 190), QPoint(300, 260));
    // Off the new mark, so that its hover highlight does not cover its colour.
    xdotool({"mousemove", "170", "170"});
    const QColor mark(0xFA, 0x51, 0x4D);
    EXPECT_TRUE(waitFor(
        [&] {
            shot = testing::rootPicture(screen);
            return !shot.isNull() && near(at(200, 225), mark, 24) && near(at(250, 260), mark, 24);
        },
        10s))
        << at(200, 225).name().toStdString() << " " << at(250, 260).name().toStdString();
    EXPECT_FALSE(near(at(250, 225), mark, 24)) << "a frame, not filled";

    press("Escape");
    expectEnded();
    EXPECT_TRUE(waitFor([&] { return visibleWindows().empty(); }, 10s)) << visibleWindows();
    EXPECT_EQ(clipboard("UTF8_STRING"), QByteArray("before"));
}

TEST_F(X11HotKeyEditorCapture, TheChromesCornerHandleResizesWhatTheConfirmCopies) {
    open(nullptr);
    drag(QPoint(150, 150), QPoint(351, 300));
    const QColor accent(0x2B, 0x6E, 0xE5);
    ASSERT_TRUE(waitFor(
        [&] {
            const QImage shot = testing::rootPicture(QRect(150, 190, 1, 1));
            return !shot.isNull() && shot.pixelColor(0, 0).blue() > 200 &&
                   std::abs(shot.pixelColor(0, 0).red() - accent.red()) < 12;
        },
        20s))
        << "the chrome is up";
    // The bottom-right handle, dragged 49 right and 30 down.
    drag(QPoint(351, 300), QPoint(400, 330));
    const QRect expected(150, 150, 250, 180);
    ASSERT_TRUE(waitFor(
        [&] {
            const QImage shot = testing::rootPicture(QRect(expected.right() + 1, 250, 1, 1));
            return !shot.isNull() && shot.pixelColor(0, 0).blue() > 200;
        },
        10s))
        << "the border follows the new right edge";
    press("ctrl+c");
    QByteArray png;
    ASSERT_TRUE(testing::waitForClipboardPng(png, 30s)) << logText(logFolder);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(png, "PNG"));
    EXPECT_EQ(picture.size(), expected.size());
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32),
              window->pattern.copy(expected.translated(-PatternWindow::frame.topLeft()))
                  .convertToFormat(QImage::Format_RGB32));
    expectEnded();
}

TEST_F(X11HotKeyEditorCapture, EndingTheProgramWithTheOverlayUpLeavesNothingBehind) {
    open(nullptr);
    // TearDown ends the program now: it exits cleanly (no leak report) and the panels go.
    TearDown();
    program.reset();
    EXPECT_TRUE(testing::mappedTopLevelsOfSize(screen.size()).empty());
}

/// Counts the key presses that reach the windows of this test process.
struct KeyPressCounter : QObject {
    int presses = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The modifiers of the hot key go down before it, to the window that has the focus.
        if (watched->isWindowType() && event->type() == QEvent::KeyPress &&
            !KeyEventTranslation::isModifierKey(static_cast<QKeyEvent*>(event)->key()))
            ++presses;
        return false;
    }
};

// Keys typed in the same burst as the hot key, before the overlay is even up, go to the capture:
// none reaches the window that had the focus.
TEST_F(X11HotKeyEditorCapture, KeysTypedRightAfterTheHotKeyReachNoOtherWindow) {
    prepare(nullptr);
    KeyPressCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    press("x");
    ASSERT_TRUE(testing::runEventsUntil([&] { return counter.presses == 1; }))
        << "before the capture the window gets its keys";
    counter.presses = 0;
    ASSERT_EQ(xdotool({"key", "--delay", "0", "shift+ctrl+2", "x", "y", "Delete", "z"}), "");
    ASSERT_TRUE(
        waitFor([&] { return !testing::mappedTopLevelsOfSize(screen.size()).empty(); }, 20s))
        << logText(logFolder);
    testing::runEventsUntil([] { return false; }, 500ms);
    EXPECT_EQ(counter.presses, 0) << "keys that reached the window below";
    press("Escape");
    expectEnded();
    QCoreApplication::instance()->removeEventFilter(&counter);
}

// Escape typed with the hot key cancels the capture it starts.
TEST_F(X11HotKeyEditorCapture, EscapeTypedWithTheHotKeyCancelsTheCapture) {
    prepare(nullptr);
    KeyPressCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    ASSERT_EQ(xdotool({"key", "--delay", "0", "shift+ctrl+2", "Escape"}), "");
    std::string stats;
    EXPECT_TRUE(waitFor(
        [&] {
            stats = records();
            return stats.find("\"1010\"") != std::string::npos;
        },
        15s))
        << stats << logText(logFolder);
    expectEnded();
    testing::runEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(counter.presses, 0) << "the Escape went to the capture only";
    QCoreApplication::instance()->removeEventFilter(&counter);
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
