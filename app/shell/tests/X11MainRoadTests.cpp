// The main road as a user walks it, on the desktops users have: the bare X server, openbox,
// and openbox with picom, each also at scale 2. The windows below the capture are drawn as
// ordinary clients draw (most leave the unused pixel byte 0; one sets it), and every check is
// made on what the screen, the clipboard or the saved file holds.

#include "FakeSystemTray.h"
#include "ProgramUnderTest.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "X11TestDesktop.h"
#include "X11TestScene.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DesktopKind;
using testing::drag;
using testing::logText;
using testing::press;
using testing::waitFor;

const QColor kMarkColor(0xFA, 0x51, 0x4D); // the rectangle's default colour

struct Desktop {
    DesktopKind kind;
    int scale;
};

std::string desktopName(const ::testing::TestParamInfo<Desktop>& info) {
    return testing::desktopKindName(info.param.kind) + "Scale" + std::to_string(info.param.scale);
}

/// A picture in which neighbouring pixels differ, so a shifted or scaled copy never matches.
QImage busyPicture(QSize size, int seed) {
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y,
                             qRgb((x * 7 + seed) % 256, (y * 5 + seed * 3) % 256,
                                  (x * 3 + y * 11 + seed) % 256));
    return picture;
}

/// Whether two colours differ by at most `tolerance` in each channel.
bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

/// Whether the picture holds `part` at `at`, pixel for pixel (alpha ignored) or within the
/// tolerance.
bool holdsAt(const QImage& picture, const QImage& part, QPoint at, int tolerance = 0) {
    if (!QRect(QPoint(0, 0), picture.size()).contains(QRect(at, part.size())))
        return false;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (!near(picture.pixel(at.x() + x, at.y() + y), part.pixel(x, y), tolerance))
                return false;
    return true;
}

/// Where the picture holds `part`, searched near `around`.
std::optional<QPoint> findNear(const QImage& picture, const QImage& part, QPoint around,
                               int radius) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (holdsAt(picture, part, around + QPoint(dx, dy)))
                return around + QPoint(dx, dy);
    return std::nullopt;
}

struct X11MainRoad : testing::ProgramTest, ::testing::WithParamInterface<Desktop> {
    std::optional<testing::X11TestDesktop> desktop;
    std::optional<testing::X11TestScene> scene{std::in_place};
    QRect screen;
    // Three ordinary windows side by side; the area crosses all of them.
    const QRect left{80, 120, 240, 260}, middle{320, 120, 200, 260}, right{520, 120, 220, 260};
    const QRect area{201, 163, 441, 181}; // odd: a scale of 2 cannot round it
    const QRect mark{41, 41, 121, 81};    // the rectangle, relative to the area
    QImage before;                        // the screen under the area before the capture
    fs::path saveFolder = home.path() / "Shots";

    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(scene->isValid());
        desktop.emplace(GetParam().kind, GetParam().scale);
        ASSERT_TRUE(desktop->isValid()) << testing::desktopKindName(GetParam().kind);
        screen = scene->rootRect();
        scene->addClientWindow(left, busyPicture(left.size(), 1), "left", "An ordinary client");
        scene->addClientWindow(middle, busyPicture(middle.size(), 2), "middle", "Opaque pixels",
                               0xff);
        scene->addClientWindow(right, busyPicture(right.size(), 3), "right", "Another client");
        ASSERT_TRUE(waitFor(
            [&] {
                before = testing::rootPicture(area);
                return holdsAt(before, busyPicture(middle.size(), 2).copy(30, 70, 100, 100),
                               middle.topLeft() + QPoint(30, 70) - area.topLeft());
            },
            10s));
    }

    void TearDown() override {
        ProgramTest::TearDown();
        desktop.reset();
    }

    /// Starts the program with beautify on B and a quarter turn on K (neither has a default
    /// key), the template "Shot" and the save folder.
    void start() {
        {
            UserDefaults store(home.path() / ".config/zento-screenshot");
            const std::string json = R"({"overrides": {
                "toolbar.beautify": {"binding": {"keyCode": 11, "modifiers": 0}},
                "toolbar.rotate": {"binding": {"keyCode": 40, "modifiers": 0}}}})";
            store.set("editor.shortcutConfiguration.v1", PlistData(json.begin(), json.end()));
            store.set("lastBeautifyPresetID", PlistValue(std::string("deep-purple")));
            store.set("imageFilenameTemplate", PlistValue(std::string("Shot")));
            store.set("screenshotSaveDirectory", PlistValue(saveFolder.string()));
        }
        // No file manager opens the folder after a save.
        const fs::path bin = home.path() / "bin";
        fs::create_directories(bin);
        testing::writeFile(bin / "xdg-open", "#!/bin/sh\nexit 0\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        auto environment = editorEnvironment();
        environment.insert("PATH",
                           QString::fromStdString(bin.string()) + ":" + environment.value("PATH"));
        launch(environment);
    }

    /// The area hot key, the drag over the area and a rectangle inside it.
    void captureWithARectangle() {
        selectArea(area);
        press("r");
        drag(area.topLeft() + mark.topLeft(), area.topLeft() + mark.bottomRight() + QPoint(1, 1));
    }

    /// The picture is the screen as it was, but for the rectangle's stroke, and opaque.
    void expectTheScreenWithTheMark(const QImage& picture) {
        ASSERT_EQ(picture.size(), area.size()) << logText(logFolder);
        const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
        int alphaFaults = 0, pixelFaults = 0;
        // Clear of the stroke (a few pixels wide, anti-aliased) by a margin on both sides.
        const QRect strokeOuter = mark.adjusted(-8, -8, 8, 8);
        const QRect strokeInner = mark.adjusted(8, 8, -8, -8);
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb p = argb.pixel(x, y);
                alphaFaults += qAlpha(p) != 255;
                const QPoint at(x, y);
                const bool nearStroke = strokeOuter.contains(at) && !strokeInner.contains(at);
                if (!nearStroke && (p & 0xffffff) != (before.pixel(x, y) & 0xffffff))
                    ++pixelFaults;
            }
        }
        EXPECT_EQ(alphaFaults, 0) << "pixels that are not opaque";
        EXPECT_EQ(pixelFaults, 0) << "pixels away from the mark that differ from the screen";
        EXPECT_EQ(QColor(argb.pixel(mark.center().x(), mark.top())), kMarkColor)
            << "the rectangle's top edge";
    }

    /// The topmost mapped window of the screen, in root coordinates.
    static QRect topmost() {
        const auto windows = testing::mappedTopLevels();
        return windows.empty() ? QRect() : windows.back();
    }
};

TEST_P(X11MainRoad, ARectangleConfirmedWithCtrlCKeepsEveryOtherPixelOfTheScreen) {
    start();
    captureWithARectangle();
    press("ctrl+c");
    QImage picture;
    ASSERT_TRUE(testing::waitForClipboardPicture(picture, 30s)) << logText(logFolder);
    expectTheScreenWithTheMark(picture);
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
}

TEST_P(X11MainRoad, SaveAsComesUpAboveTheOverlayAndReturnSavesThePicture) {
    start();
    captureWithARectangle();
    press("ctrl+s");
    // The dialog is a window of its own, above the overlay and on the screen.
    ASSERT_TRUE(waitFor(
        [&] {
            const QRect top = topmost();
            return !top.isEmpty() && top.size() != screen.size() && screen.contains(top.center());
        },
        15s))
        << "topmost: " << topmost().x() << "," << topmost().y() << " " << topmost().width() << "x"
        << topmost().height() << "\n"
        << logText(logFolder);
    std::this_thread::sleep_for(500ms);
    press("Return");
    const fs::path saved = saveFolder / "Shot.png";
    ASSERT_TRUE(waitFor([&] { return fs::is_regular_file(saved); }, 20s)) << logText(logFolder);
    ASSERT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(saved.string())));
    expectTheScreenWithTheMark(picture);
}

TEST_P(X11MainRoad, APinShowsTheCapturedPixelsInItsViewer) {
    start();
    captureWithARectangle();
    press("p");
    ASSERT_TRUE(waitFor([&] { return !overlayShown(); }, 15s)) << logText(logFolder);
    // Only the viewer shows the capture from now on.
    scene.reset();
    // The part of the capture right of the mark, text on white included, is shown pixel for
    // pixel inside the viewer, near where it was.
    const QRect clear(mark.right() + 10, 2, area.width() - mark.right() - 12, area.height() - 4);
    const QImage part = before.copy(clear);
    std::optional<QPoint> at;
    QImage shown;
    // Its title strip and margins are twice as many pixels at a scale of 2.
    const QRect around = area.adjusted(-180, -180, 180, 180).intersected(screen);
    // Found twice at the same place: the viewer has settled where it stays.
    std::optional<QPoint> previous;
    ASSERT_TRUE(waitFor(
        [&] {
            shown = testing::rootPicture(around);
            previous = std::exchange(
                at,
                findNear(shown, part, clear.topLeft() + area.topLeft() - around.topLeft(), 160));
            return at && previous == at;
        },
        10s))
        << "the capture is not shown as it was";
    // The mark is there too, where the capture has it.
    const QPoint origin = *at - clear.topLeft();
    EXPECT_EQ(QColor(shown.pixel(origin + QPoint(mark.center().x(), mark.top()))), kMarkColor);
}

TEST_P(X11MainRoad, BeautifyWithAPresetFramesTheScreenshot) {
    start();
    selectArea(area);
    press("b");
    std::this_thread::sleep_for(800ms);
    press("ctrl+c");
    QImage picture;
    ASSERT_TRUE(testing::waitForClipboardPicture(picture, 30s)) << logText(logFolder);
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    ASSERT_GT(picture.width(), area.width()) << logText(logFolder);
    // The middle of the screenshot, away from its rounded corners, inside the frame.
    const QRect core = QRect(QPoint(0, 0), area.size()).adjusted(30, 30, -30, -30);
    const QImage part = before.copy(core);
    const QPoint expected =
        QPoint((picture.width() - area.width()) / 2, (picture.height() - area.height()) / 2) +
        core.topLeft();
    EXPECT_TRUE(findNear(picture, part, expected, 40)) << "the screenshot is not in the frame";
    EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 255) << "the preset's opaque background";
}

/// The first row below `fromY` holding a run of the colour between the widths, as a rectangle
/// one pixel high: a small panel of the editor found by its background.
std::optional<QRect> findRun(const QImage& shown, QRgb colour, int minWidth, int maxWidth,
                             int fromY) {
    for (int y = std::max(0, fromY); y < shown.height(); ++y) {
        int runStart = -1;
        for (int x = 0; x <= shown.width(); ++x) {
            const bool inRun = x < shown.width() && near(shown.pixel(x, y), colour, 8);
            if (inRun && runStart < 0)
                runStart = x;
            if (!inRun && runStart >= 0) {
                const int width = x - runStart;
                if (width >= minWidth && width <= maxWidth)
                    return QRect(runStart, y, width, 1);
                runStart = -1;
            }
        }
    }
    return std::nullopt;
}

TEST_P(X11MainRoad, AQuarterTurnShowsTheTurnedPictureInTheEditor) {
    if (GetParam().scale != 1)
        GTEST_SKIP() << "at a scale of 2 the editor draws the turned picture resampled";
    start();
    selectArea(area);
    press("k");
    // The rotation bar (92 points wide, the panels' navy) opens below the tool strip; its
    // right button turns the picture a quarter to the right.
    const int scale = GetParam().scale;
    std::optional<QRect> bar;
    ASSERT_TRUE(waitFor(
        [&] {
            bar = findRun(testing::rootPicture(screen), 0x151e33, 80 * scale, 92 * scale,
                          area.bottom());
            return bar.has_value();
        },
        5s))
        << "no rotation bar";
    testing::clickAt(QPoint(bar->left() + bar->width() * 3 / 4, bar->top() + 12 * scale));
    std::this_thread::sleep_for(800ms);
    QTransform turn;
    turn.rotate(90);
    const QImage part = before.copy(QRect(QPoint(0, 0), area.size()).adjusted(20, 20, -20, -20));
    const QImage turned = part.transformed(turn);
    const QImage shown = testing::rootPicture(screen);
    bool found = false;
    // Centred where the area was, or moved to keep it on screen.
    for (int dy = -300; dy <= 300 && !found; ++dy)
        for (int dx = -300; dx <= 300 && !found; ++dx)
            found = holdsAt(shown, turned,
                            area.center() - QPoint(turned.width(), turned.height()) / 2 +
                                QPoint(dx, dy));
    EXPECT_TRUE(found) << "the editor does not show the turned picture";
    press("Escape");
    press("Escape");
}

TEST_P(X11MainRoad, ACaptureStartedWhileSettingsIsOpenShowsItsOverlay) {
    start();
    // A second start brings the dashboard; its Ctrl+, opens Settings.
    QProcess second;
    second.setProcessEnvironment(editorEnvironment());
    second.start(testing::kExecutable, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    const auto windowNamed = [](const char* pattern) {
        return testing::xdotool({"search", "--onlyvisible", "--name", pattern});
    };
    std::string dashboard;
    ASSERT_TRUE(waitFor(
        [&] {
            dashboard = windowNamed("^Zento Screenshot$");
            return !dashboard.empty();
        },
        15s))
        << logText(logFolder);
    dashboard = dashboard.substr(0, dashboard.find('\n'));
    testing::xdotool({"windowactivate", "--sync", QString::fromStdString(dashboard)});
    testing::xdotool({"windowfocus", "--sync", QString::fromStdString(dashboard)});
    press("ctrl+comma");
    ASSERT_TRUE(waitFor([&] { return !windowNamed("^Zento Screenshot Settings$").empty(); }, 10s))
        << logText(logFolder);
    std::this_thread::sleep_for(300ms);
    press("shift+ctrl+2");
    EXPECT_TRUE(waitFor([] { return overlayShown(); }, 10s)) << logText(logFolder);
    // The overlay is above Settings (only its own small chips may be above it) and takes the
    // keys: Escape ends the capture.
    const auto windows = testing::mappedTopLevels();
    const auto overlay = std::find_if(windows.rbegin(), windows.rend(),
                                      [&](const QRect& w) { return w.size() == screen.size(); });
    ASSERT_NE(overlay, windows.rend());
    for (auto above = windows.rbegin(); above != overlay; ++above)
        EXPECT_LT(above->width() * above->height(), 400 * 120 * GetParam().scale * GetParam().scale)
            << "a window above the overlay: " << above->width() << "x" << above->height();
    std::this_thread::sleep_for(300ms);
    press("Escape");
    EXPECT_TRUE(waitFor([] { return !overlayShown(); }, 10s));
}

INSTANTIATE_TEST_SUITE_P(X11Desktops, X11MainRoad,
                         ::testing::Values(Desktop{DesktopKind::bare, 1},
                                           Desktop{DesktopKind::openbox, 1},
                                           Desktop{DesktopKind::compositing, 1},
                                           Desktop{DesktopKind::bare, 2},
                                           Desktop{DesktopKind::compositing, 2}),
                         desktopName);

} // namespace
} // namespace zs
