#include "EventLoop.h"
#include "PreferenceKeys.h"
#include "ProgramUnderTest.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace zs {
namespace {

using namespace std::chrono_literals;
using testing::kExecutable;
using testing::logText;
using testing::waitFor;
using testing::xdotool;

QStringList at(QPoint p) {
    return {QString::number(p.x()), QString::number(p.y())};
}

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

/// The strip's dark blue, not the dimmed desktop nor the pattern.
bool isStrip(QColor c) {
    return c.red() < 40 && c.blue() > 30 && c.blue() < 90;
}

/// The running program with the editor open over a drag selection; a patterned window lies
/// under it so that content can be told apart.
struct X11EditorLayout : testing::ProgramTest {
    QWidget window;
    QImage pattern{QSize(1200, 800), QImage::Format_RGB32};
    QRect screen;

    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        for (int y = 0; y < pattern.height(); ++y)
            for (int x = 0; x < pattern.width(); ++x)
                pattern.setPixel(x, y, qRgb(x % 256, y % 256, (x / 2 + y * 3) % 256));
        window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setGeometry(0, 0, 1200, 800);
        QPalette palette;
        palette.setBrush(QPalette::Window, QBrush(pattern));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.show();
        ASSERT_TRUE(testing::runEventsUntil(
            [&] { return testing::rootPicture(QRect(0, 0, 1200, 800)) == pattern; }));
        xdotool({"windowfocus", "--sync", QString::number(window.winId())});
        screen = QGuiApplication::primaryScreen()->geometry();
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(testing::programEnvironment(home));
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(kExecutable, {"--silent-relaunch"});
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return testing::programLaunched(logFolder); }, 30s))
            << logText(logFolder);
    }

    void openOver(QRect selection) {
        ASSERT_EQ(QProcess::execute("xdotool", {"key", "--clearmodifiers", "shift+ctrl+2"}), 0);
        ASSERT_TRUE(
            waitFor([&] { return !testing::mappedTopLevelsOfSize(screen.size()).empty(); }, 20s))
            << logText(logFolder);
        std::this_thread::sleep_for(300ms);
        drag(selection.topLeft(),
             selection.topLeft() + QPoint(selection.width(), selection.height()));
        ASSERT_TRUE(waitFor([&] { return isStrip(pixel(24, stripMiddle(selection))); }, 20s))
            << "the strip below the selection";
    }

    static void press(const char* keys) {
        ASSERT_EQ(QProcess::execute("xdotool", {"key", "--clearmodifiers", keys}), 0);
    }
    static void drag(QPoint from, QPoint to) {
        xdotool(QStringList{"mousemove"} + at(from) + QStringList{"mousedown", "1"});
        for (int step = 1; step <= 4; ++step)
            xdotool(QStringList{"mousemove"} + at(from + (to - from) * step / 4));
        xdotool(QStringList{"mouseup", "1"});
    }
    QColor pixel(int x, int y) const {
        const QImage shot = testing::rootPicture(QRect(x, y, 1, 1));
        return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
    }
    /// The strip's middle row: 18 below the selection, 50 high.
    static int stripMiddle(QRect selection) { return selection.y() + selection.height() + 18 + 25; }
};

TEST_F(X11EditorLayout, TheStripGoesAboveASelectionAtTheScreensBottom) {
    const QRect low(150, screen.height() - 170, 201, 150);
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "--clearmodifiers", "shift+ctrl+2"}), 0);
    ASSERT_TRUE(
        waitFor([&] { return !testing::mappedTopLevelsOfSize(screen.size()).empty(); }, 20s));
    std::this_thread::sleep_for(300ms);
    drag(low.topLeft(), low.topLeft() + QPoint(low.width(), low.height()));
    EXPECT_TRUE(waitFor([&] { return isStrip(pixel(24, low.y() - 18 - 25)); }, 20s))
        << "18 above the selection";
    EXPECT_FALSE(isStrip(pixel(24, low.y() + low.height() + 10)));
    press("Escape");
}

TEST_F(X11EditorLayout, AfterAChromeDragAndAMoveTheBarsFollowAndTheMarksKeepTheirContent) {
    const QRect selection(150, 150, 201, 150);
    openOver(selection);
    // A rectangle mark inside the selection.
    press("r");
    drag(QPoint(220, 210), QPoint(300, 280));
    const QColor mark(0xFA, 0x51, 0x4D);
    ASSERT_TRUE(waitFor([&] { return near(pixel(220, 245), mark, 24); }, 10s));

    // The bottom-right handle, 49 right and 30 down: the strip follows the new bottom.
    drag(QPoint(351, 300), QPoint(400, 330));
    const QRect resized(150, 150, 250, 180);
    EXPECT_TRUE(waitFor([&] { return isStrip(pixel(24, stripMiddle(resized))); }, 10s))
        << "the strip is attached to the resized selection";
    // The canvas is laid out again for the new selection: give its repaint a moment.
    EXPECT_TRUE(waitFor([&] { return near(pixel(220, 245), mark, 24); }, 5s))
        << "the mark stays where it was";

    // Move mode (the strip's first button), then a drag inside the selection 30 right, 20 down.
    xdotool(QStringList{"mousemove"} + at(QPoint(18 + 15 + 17, stripMiddle(resized))) +
            QStringList{"click", "1"});
    std::this_thread::sleep_for(200ms);
    drag(QPoint(330, 180), QPoint(360, 200));
    const QRect moved = resized.translated(30, 20);
    EXPECT_TRUE(waitFor([&] { return isStrip(pixel(24, stripMiddle(moved))); }, 10s))
        << "the strip is attached to the moved selection";
    const QColor accent(0x2B, 0x6E, 0xE5);
    EXPECT_TRUE(waitFor([&] { return near(pixel(moved.x(), 200), accent, 12); }, 10s))
        << "the selection stays where the drag ended: "
        << pixel(moved.x() - 1, 200).name().toStdString() << " "
        << pixel(moved.x(), 200).name().toStdString() << " "
        << pixel(moved.x() + 1, 200).name().toStdString() << " old edge "
        << pixel(150, 200).name().toStdString();
    EXPECT_TRUE(near(pixel(220, 245), mark, 24)) << "the mark lies over the same content";
    EXPECT_FALSE(near(pixel(250, 245), mark, 24)) << "it did not travel with the selection";

    // The marker's bar sits under the strip, centred on it, and follows the selection too.
    press("h");
    const int barMiddle = moved.y() + moved.height() + 18 + 50 + 4 + 18;
    const int barLeft = 18 + 779 / 2 - 265 / 2;
    EXPECT_TRUE(waitFor([&] { return isStrip(pixel(barLeft + 4, barMiddle)); }, 10s))
        << "the marker bar below the strip";
    press("Escape");
}

TEST_F(X11EditorLayout, AMarkerSliderDragIsOneUndoStepAndStoresTheWidth) {
    const QRect selection(150, 150, 201, 150);
    openOver(selection);
    press("h");
    // The marker bar: centred under the strip (18 ... 797), 265 wide, 4 below it.
    const int barLeft = 18 + 779 / 2 - 265 / 2;
    const int barMiddle = stripMiddle(selection) + 25 + 4 + 18;
    ASSERT_TRUE(waitFor([&] { return isStrip(pixel(barLeft + 4, barMiddle)); }, 10s));
    // A stroke, then a click on it selects it (its style, width 5, is taken).
    drag(QPoint(200, 220), QPoint(300, 220));
    const auto strokeShown = [&] {
        return !near(pixel(250, 220), pattern.pixelColor(250, 220), 4);
    };
    ASSERT_TRUE(waitFor(strokeShown, 10s));
    press("v");
    xdotool(QStringList{"mousemove"} + at(QPoint(250, 220)) + QStringList{"click", "1"});
    std::this_thread::sleep_for(300ms);
    // The slider is 136 wide at 12 in the bar; its track runs from 17 over 102 points, 1 ... 10.
    const auto sliderX = [&](double value) {
        return barLeft + 12 + 17 + static_cast<int>(std::lround(102 * (value - 1) / 9));
    };
    drag(QPoint(sliderX(5), barMiddle), QPoint(sliderX(8), barMiddle));
    // The slider reports where the pointer is, so whole pixels give 8 within a tenth.
    EXPECT_TRUE(waitFor(
        [&] {
            UserDefaults stored(UserDefaults::standardFolder());
            return stored.object(PreferenceKeys::lastMarkerLineWidth) &&
                   std::abs(stored.doubleValue(PreferenceKeys::lastMarkerLineWidth) - 8) < 0.1;
        },
        10s))
        << logText(logFolder);
    // A marker of width w is 6w high: width 8 reaches 17 below the stroke, width 5 does not
    // (and the selected mark's frame lies further out).
    EXPECT_TRUE(
        waitFor([&] { return !near(pixel(250, 237), pattern.pixelColor(250, 237), 4); }, 5s));
    // One undo step takes the width back; the stroke is still there.
    press("ctrl+z");
    EXPECT_TRUE(
        waitFor([&] { return near(pixel(250, 237), pattern.pixelColor(250, 237), 4); }, 10s))
        << "thinner again";
    EXPECT_TRUE(waitFor(strokeShown, 5s)) << "the stroke stays";
    press("Escape");
}

} // namespace
} // namespace zs
