#include "EventLoop.h"
#include "ProgramUnderTest.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace zs {
namespace {

using namespace std::chrono_literals;

using testing::clickAt;
using testing::clipboard;
using testing::logText;
using testing::press;
using testing::waitFor;

const QColor kMarkColor(0xFA, 0x51, 0x4D); // "ColorFA514D"

void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
    std::this_thread::sleep_for(150ms);
}

/// The program over the whole display, with a key of its own for "ö" before it starts (a key
/// xdotool maps only for the moment of a press reaches a client before its new mapping).
struct X11EditorText : testing::ProgramTest {
    void SetUp() override {
        ASSERT_EQ(QProcess::execute("xmodmap", {"-e", "keycode 250 = odiaeresis Odiaeresis"}), 0);
        launch(editorEnvironment());
    }

    /// The hot key, a drag over the area, then the text tool.
    void openEditorOn(const QRect& area) {
        selectArea(area);
        press("t");
    }

    /// How many pixels of the mark colour the picture has in the rectangle.
    static int inked(const QImage& picture, const QRect& rect) {
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                count += std::abs(c.red() - kMarkColor.red()) < 40 &&
                         std::abs(c.green() - kMarkColor.green()) < 40 &&
                         std::abs(c.blue() - kMarkColor.blue()) < 40;
            }
        }
        return count;
    }

    QImage waitForCopiedPicture() {
        QByteArray png;
        if (!waitFor(
                [&] {
                    png = clipboard("image/png");
                    return png.startsWith("\x89PNG");
                },
                30s)) {
            return {};
        }
        QImage picture;
        picture.loadFromData(png, "PNG");
        return picture.convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(X11EditorText, TypedTextIsInTheCopiedPicture) {
    const QRect area(200, 200, 300, 160);
    openEditorOn(area);
    clickAt(area.topLeft() + QPoint(30, 40));
    xdotool({"type", "--delay", "30", "Hello wörld"});
    press("Return");
    press("ctrl+c");
    const QImage picture = waitForCopiedPicture();
    ASSERT_FALSE(picture.isNull()) << logText(logFolder);
    ASSERT_EQ(picture.size(), area.size());
    // The text stands right of and below the click, in the mark colour.
    EXPECT_GT(inked(picture, QRect(20, 25, 200, 45)), 60);
    EXPECT_EQ(inked(picture, QRect(0, 100, 300, 60)), 0) << "nothing below it";
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
}

TEST_F(X11EditorText, ConfirmIsRefusedWhileTheTextOverflowsTheBottomEdge) {
    const QRect area(200, 200, 300, 120);
    openEditorOn(area);
    const QPoint at = area.topLeft() + QPoint(30, 50);
    clickAt(at);
    xdotool({"type", "--delay", "30", "a"});
    for (int i = 0; i < 5; ++i) {
        press("shift+Return");
        xdotool({"type", "a"});
    }
    // The field keeps Ctrl+C for its own copy; ended, the text reaches past the bottom edge.
    press("Return");
    press("ctrl+c");
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(overlayShown()) << "the confirm waits for the text to fit";
    EXPECT_FALSE(clipboard("image/png").startsWith("\x89PNG"));
    // The warning fades before the program ends: a toast still pending at exit is reported
    // as a leak.
    std::this_thread::sleep_for(4600ms);

    // Re-opened all selected, one letter replaces the lines; now the confirm copies.
    xdotool({"mousemove", "--sync", QString::number(at.x() + 6), QString::number(at.y() + 10)});
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    std::this_thread::sleep_for(300ms);
    xdotool({"type", "b"});
    press("Return");
    press("ctrl+c");
    const QImage picture = waitForCopiedPicture();
    ASSERT_FALSE(picture.isNull())
        << "shortened, the text fits and is copied" << logText(logFolder);
    EXPECT_GT(inked(picture, QRect(20, 40, 60, 35)), 10);
    EXPECT_EQ(inked(picture, QRect(0, 80, 300, 40)), 0) << "one line is left";
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s));
}

} // namespace
} // namespace zs
