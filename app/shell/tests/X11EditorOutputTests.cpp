#include "EventLoop.h"
#include "FakeSystemTray.h"
#include "ProgramUnderTest.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::drag;
using testing::logText;
using testing::PatternWindow;
using testing::press;
using testing::waitFor;
using testing::xdotool;

const QColor kMarkColor(0xFA, 0x51, 0x4D); // "ColorFA514D"

/// The program with the template "Shot", a fake file-manager opener first on the path and no
/// session bus, over the pattern window.
struct X11EditorOutput : testing::ProgramTest {
    std::unique_ptr<PatternWindow> window;
    fs::path opened = home.path() / "xdg-open.log";

    void start(const char* scale, const fs::path& saveFolder, const char* pattern = "Shot") {
        {
            UserDefaults store(home.path() / ".config/zento-screenshot");
            store.set("imageFilenameTemplate", PlistValue(std::string(pattern)));
            store.set("screenshotSaveDirectory", PlistValue(saveFolder.string()));
        }
        const fs::path bin = home.path() / "bin";
        fs::create_directories(bin);
        testing::writeFile(bin / "xdg-open",
                           "#!/bin/sh\necho \"$@\" >> '" + opened.string() + "'\n");
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);

        auto environment = editorEnvironment();
        environment.insert("PATH",
                           QString::fromStdString(bin.string()) + ":" + environment.value("PATH"));
        if (scale)
            environment.insert("QT_SCREEN_SCALE_FACTORS", scale);

        window = std::make_unique<PatternWindow>();
        ASSERT_TRUE(testing::runEventsUntil(
            [&] { return testing::rootPicture(PatternWindow::frame) == window->pattern; }));
        xdotool({"windowfocus", "--sync", QString::fromStdString(window->id())});
        launch(environment);
    }

    /// A rectangle from (30, 30) to (110, 90) and an arrow from (50, 120) to (170, 50) of the
    /// area, in its pixels.
    void drawMarks(const QRect& area) {
        press("r");
        drag(area.topLeft() + QPoint(30, 30), area.topLeft() + QPoint(110, 90));
        press("a");
        drag(area.topLeft() + QPoint(50, 120), area.topLeft() + QPoint(170, 50));
    }

    /// Ctrl+S, then Return in the save dialog once it is up.
    void saveWithReturn() {
        press("ctrl+s");
        // The dialog comes up over the overlay and takes the keys.
        std::this_thread::sleep_for(1500ms);
        press("Return");
    }

    void confirmCopiesTheAreaWithItsMarks(const char* scale) {
        start(scale, home.path() / "Shots");
        const QRect area(150, 150, 200, 150);
        selectArea(area);
        drawMarks(area);
        press("ctrl+z");
        press("z");
        press("ctrl+c");
        QByteArray png;
        ASSERT_TRUE(testing::waitForClipboardPng(png, 30s)) << logText(logFolder);
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(png, "PNG"));
        picture = picture.convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(picture.size(), area.size()) << logText(logFolder);
        // Mid-stroke on the rectangle's top edge and on the arrow's shaft.
        EXPECT_EQ(QColor(picture.pixel(70, 30)), kMarkColor);
        EXPECT_EQ(QColor(picture.pixel(110, 85)), kMarkColor);
        const QImage pattern = window->pattern.convertToFormat(QImage::Format_RGB32);
        const QPoint offset = area.topLeft() - PatternWindow::frame.topLeft();
        for (const QPoint away : {QPoint(5, 5), QPoint(190, 140), QPoint(10, 140), QPoint(70, 60)})
            EXPECT_EQ(picture.pixel(away), pattern.pixel(away + offset))
                << away.x() << "," << away.y();
        EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
    }
};

TEST_F(X11EditorOutput, TheConfirmCopiesTheAreaWithTheMarksThatSurvivedUndoAndRedo) {
    confirmCopiesTheAreaWithItsMarks(nullptr);
}

TEST_F(X11EditorOutput, AtRatioTwoTheMarksAreDrawnAtFullResolution) {
    confirmCopiesTheAreaWithItsMarks("2");
}

TEST_F(X11EditorOutput, SavesWriteTheTemplateNameThenANumberedOneAndShowTheFolder) {
    const fs::path folder = home.path() / "Shots";
    start(nullptr, folder);
    const QRect area(160, 160, 120, 100);
    for (const char* name : {"Shot.png", "Shot_1.png"}) {
        SCOPED_TRACE(name);
        selectArea(area);
        press("r");
        drag(area.topLeft() + QPoint(20, 20), area.topLeft() + QPoint(80, 60));
        saveWithReturn();
        ASSERT_TRUE(waitFor([&] { return fs::is_regular_file(folder / name); }, 20s))
            << logText(logFolder);
        // The editor closes once the toast has faded, and the folder is shown.
        ASSERT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
        QImage saved(QString::fromStdString((folder / name).string()));
        EXPECT_EQ(saved.size(), area.size());
        EXPECT_EQ(QColor(saved.pixel(50, 20)), kMarkColor);
    }
    ASSERT_TRUE(waitFor([&] { return fs::exists(opened); }, 10s));
    const std::string shown = testing::readFile(opened);
    EXPECT_NE(shown.find(folder.string()), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Shot.png"), std::string::npos) << "the folder, not the file: " << shown;
}

TEST_F(X11EditorOutput, ACancelledSaveUsesUpNoCounterValue) {
    const fs::path folder = home.path() / "Shots";
    start(nullptr, folder, "Shot_{counter}");
    const QRect area(160, 160, 120, 100);
    selectArea(area);
    // Cancelled twice, then saved: the file gets the first number.
    for (int cancelled = 0; cancelled < 2; ++cancelled) {
        press("ctrl+s");
        std::this_thread::sleep_for(1500ms);
        press("Escape");
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(overlayShown()) << "a cancelled panel leaves the editor open";
    saveWithReturn();
    ASSERT_TRUE(waitFor([&] { return fs::is_regular_file(folder / "Shot_1.png"); }, 20s))
        << logText(logFolder);
    ASSERT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
    // The written file took the number: the next save gets the one after it.
    selectArea(area);
    saveWithReturn();
    EXPECT_TRUE(waitFor([&] { return fs::is_regular_file(folder / "Shot_2.png"); }, 20s))
        << logText(logFolder);
    EXPECT_FALSE(fs::exists(folder / "Shot_3.png"));
}

TEST_F(X11EditorOutput, AFailedWriteShowsTheFailureAndKeepsTheEditorWithItsMarks) {
    // A folder whose parent is a regular file cannot be made, even by root.
    testing::writeFile(home.path() / "file", "x");
    start(nullptr, home.path() / "file" / "Shots");
    const QRect area(160, 160, 120, 100);
    selectArea(area);
    press("r");
    drag(area.topLeft() + QPoint(20, 20), area.topLeft() + QPoint(80, 60));
    saveWithReturn();
    ASSERT_TRUE(waitFor(
        [&] {
            return logText(logFolder).find("[ScreenshotSave] mode=captureArea stage=save.write "
                                           "reason= ") != std::string::npos;
        },
        20s))
        << logText(logFolder);
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(overlayShown()) << "the editor stays open";
    // The mark is still on screen: the top edge of the rectangle, mid-stroke.
    const QImage shownNow =
        testing::rootPicture(QRect(area.topLeft() + QPoint(50, 20), QSize(1, 1)));
    EXPECT_EQ(QColor(shownNow.pixel(0, 0)), kMarkColor);
    EXPECT_FALSE(fs::exists(opened));
    const fs::path statistics =
        home.path() / ".local/share/com.zento.screenshot/Statistic/statistics_records.json";
    EXPECT_TRUE(waitFor(
        [&] { return testing::readFile(statistics).find("\"1033\"") != std::string::npos; }, 10s))
        << "imageSaveFailed";
    // Escape in the save dialog closes only the dialog; the next one ends the capture.
    press("ctrl+s");
    std::this_thread::sleep_for(1500ms);
    press("Escape");
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(overlayShown()) << "the editor is still open";
    press("Escape");
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
}

// Whether the screen shows the mark's colour within a pixel of the point.
bool strokeShownAt(QPointF point) {
    const QPoint p = point.toPoint();
    const QImage shown = testing::rootPicture(QRect(p - QPoint(1, 1), QSize(3, 3)));
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (QColor(shown.pixel(x, y)) == kMarkColor)
                return true;
    return false;
}

std::string describe(QPointF point) {
    const QImage shown = testing::rootPicture(QRect(point.toPoint() - QPoint(1, 1), QSize(3, 3)));
    std::string text = std::to_string(point.x()) + "," + std::to_string(point.y()) + ":";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            text += " " + QColor(shown.pixel(x, y)).name().toStdString();
    return text;
}

TEST_F(X11EditorOutput, ARectangleIsResizedTurnedNudgedCutAndPastedAndEachStepUndone) {
    start(nullptr, home.path() / "Shots");
    const QRect area(150, 150, 240, 180);
    const QPointF o = area.topLeft();
    selectArea(area);
    press("r");
    drag(area.topLeft() + QPoint(30, 30), area.topLeft() + QPoint(110, 90));
    // Off the new mark, so that its hover highlight does not cover its colour.
    xdotool({"mousemove", QString::number(o.x() + 200), QString::number(o.y() + 160)});

    // Points on the rectangle's top and right edges, away from its handles, for a centre and
    // a turn counter-clockwise on screen.
    struct Edges {
        QPointF top, right;
    };
    const auto edges = [&](QPointF centre, double halfWidth, double degrees) {
        const double a = degrees * 3.14159265358979 / 180;
        const auto turned = [&](double x, double y) {
            return o + centre +
                   QPointF(x * std::cos(a) + y * std::sin(a), -x * std::sin(a) + y * std::cos(a));
        };
        return Edges{turned(-halfWidth / 2, -30), turned(halfWidth, 15)};
    };
    const auto shows = [&](const Edges& e) {
        return waitFor([&] { return strokeShownAt(e.top) && strokeShownAt(e.right); }, 5s);
    };
    const auto gone = [&](const Edges& e) {
        return waitFor([&] { return !strokeShownAt(e.top) && !strokeShownAt(e.right); }, 5s);
    };
    const Edges drawn = edges({70, 60}, 40, 0);
    ASSERT_TRUE(shows(drawn)) << logText(logFolder);

    // Selected by a click on its edge, then its right handle dragged 40 to the right.
    xdotool({"mousemove", QString::number(o.x() + 50), QString::number(o.y() + 30), "click", "1"});
    std::this_thread::sleep_for(300ms);
    drag(area.topLeft() + QPoint(110, 60), area.topLeft() + QPoint(150, 60));
    const Edges resized = edges({90, 60}, 60, 0);
    ASSERT_TRUE(shows(resized));
    // The old right edge is gone (the top edge still runs through the old one's place).
    ASSERT_TRUE(waitFor([&] { return !strokeShownAt(drawn.right); }, 5s));

    // Turned about 50 degrees with Shift held: it snaps to 45.
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "shift"}), 0);
    const QPointF handle = o + QPointF(90, 60 - 58);
    const auto around = [&](double degrees) {
        const double a = degrees * 3.14159265358979 / 180;
        return (o + QPointF(90, 60) + QPointF(-58 * std::sin(a), -58 * std::cos(a))).toPoint();
    };
    xdotool(
        {"mousemove", QString::number(handle.x()), QString::number(handle.y()), "mousedown", "1"});
    for (double degrees : {15.0, 30.0, 50.0})
        xdotool({"mousemove", QString::number(around(degrees).x()),
                 QString::number(around(degrees).y())});
    xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(QProcess::execute("xdotool", {"keyup", "shift"}), 0);
    const Edges turned = edges({90, 60}, 60, 45);
    ASSERT_TRUE(shows(turned)) << describe(turned.top) << " " << describe(turned.right);

    // Two right, one up.
    press("Right");
    press("Right");
    press("Up");
    const Edges nudged = edges({92, 59}, 60, 45);
    ASSERT_TRUE(shows(nudged));

    // Cut, then pasted centred on the pointer; the pointer then leaves.
    press("ctrl+x");
    ASSERT_TRUE(gone(nudged));
    xdotool({"mousemove", QString::number(o.x() + 120), QString::number(o.y() + 80)});
    press("ctrl+v");
    const Edges pasted = edges({120, 80}, 60, 45);
    ASSERT_TRUE(shows(pasted));
    xdotool({"mousemove", QString::number(o.x() + 230), QString::number(o.y() + 170)});

    // Ctrl+Z takes each step back in turn.
    press("ctrl+z");
    EXPECT_TRUE(gone(pasted)) << "the paste";
    press("ctrl+z");
    EXPECT_TRUE(shows(nudged)) << "the cut";
    press("ctrl+z");
    press("ctrl+z");
    EXPECT_TRUE(shows(edges({91, 60}, 60, 45))) << "two nudges";
    press("ctrl+z");
    EXPECT_TRUE(shows(turned)) << "the last nudge";
    press("ctrl+z");
    EXPECT_TRUE(shows(resized)) << "the turn";
    press("ctrl+z");
    EXPECT_TRUE(shows(drawn)) << "the resize";
    press("ctrl+z");
    EXPECT_TRUE(gone(drawn)) << "the drawing";
    press("Escape");
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
}

TEST_F(X11EditorOutput, BeautifyThroughAShortcutFramesTheConfirmedPictureOnItsGradient) {
    const std::string gradient = "deep-purple";
    {
        // The strip carries no beautify item: B switches the mode.
        UserDefaults store(home.path() / ".config/zento-screenshot");
        const std::string json = R"({"overrides": {
            "toolbar.beautify": {"binding": {"keyCode": 11, "modifiers": 0}}}})";
        store.set("editor.shortcutConfiguration.v1", PlistData(json.begin(), json.end()));
        store.set("lastBeautifyPresetID", PlistValue(gradient));
    }
    start(nullptr, home.path() / "Shots");
    const QRect area(150, 150, 200, 150);
    selectArea(area);
    press("b");
    std::this_thread::sleep_for(500ms);
    press("ctrl+c");
    QByteArray png;
    ASSERT_TRUE(testing::waitForClipboardPng(png, 30s)) << logText(logFolder);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(png, "PNG"));
    // Padding and shadow around the area.
    EXPECT_GT(picture.width(), area.width() + 20) << logText(logFolder);
    EXPECT_GT(picture.height(), area.height() + 20);
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    const QImage pattern = window->pattern.convertToFormat(QImage::Format_RGB32);
    const QPoint middle(picture.width() / 2, picture.height() / 2);
    const QPoint areaMiddle = area.center() - PatternWindow::frame.topLeft();
    // The capture sits inside the padding, moved up by the shadow that falls below it: its
    // middle pixel is found near the picture's middle.
    bool found = false;
    for (int dy = -40; dy <= 40 && !found; ++dy)
        for (int dx = -40; dx <= 40 && !found; ++dx)
            found = QColor(picture.pixel(middle + QPoint(dx, dy))).rgb() ==
                    QColor(pattern.pixel(areaMiddle)).rgb();
    EXPECT_TRUE(found);
    // The corner is the opaque gradient, not the capture.
    EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 255);
    EXPECT_NE(picture.pixel(1, 1), picture.pixel(middle));
    picture.save(QStringLiteral(ZS_BINARY_DIR "/beautify-confirmed.png"));
}

} // namespace
} // namespace zs
