#include "EventLoop.h"
#include "ProgramUnderTest.h"
#include "TempHome.h"
#include "X11CompositingManager.h"
#include "X11TestScene.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace zs {
namespace {

using namespace std::chrono_literals;
using testing::kExecutable;
using testing::logText;
using testing::waitFor;

/// The window capture of the running program, end to end: the hot key, a click on a window of
/// the test's and the editor's confirm; the clipboard then holds what the capture made.
struct X11WindowCapture : testing::ProgramTest {
    testing::X11TestScene scene;
    QRect screen;

    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(scene.isValid());
        screen = QGuiApplication::primaryScreen()->geometry();
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(testing::programEnvironment(home));
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    static void xdotool(const QStringList& arguments) {
        ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
    }

    /// Launches the program, picks the window under `at` with the window-capture hot key and
    /// confirms; the copied picture, or a null one.
    QImage pickAndConfirm(QPoint at) {
        // The log folder outlives a program: this launch is the next line of its kind.
        const int launches = logCount("APPVersion: ");
        program->start(kExecutable, {"--silent-relaunch"});
        EXPECT_TRUE(program->waitForStarted(10000));
        EXPECT_TRUE(waitFor([&] { return logCount("APPVersion: ") > launches; }, 30s))
            << logText(logFolder);
        xdotool({"mousemove", "5", "5"});
        xdotool({"key", "--clearmodifiers", "alt+ctrl+2"});
        EXPECT_TRUE(
            waitFor([&] { return !testing::mappedTopLevelsOfSize(screen.size()).empty(); }, 20s))
            << logText(logFolder);
        // The keyboard grab and the window list follow the mapping within moments.
        std::this_thread::sleep_for(500ms);
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        std::this_thread::sleep_for(300ms);
        xdotool({"click", "1"});
        // The window's own picture is prepared behind the open editor.
        std::this_thread::sleep_for(1500ms);
        xdotool({"key", "--clearmodifiers", "ctrl+c"});
        QByteArray png;
        EXPECT_TRUE(testing::waitForClipboardPng(png, 30s)) << logText(logFolder);
        QImage picture;
        picture.loadFromData(png, "PNG");
        return picture.convertToFormat(QImage::Format_ARGB32);
    }

    static int alpha(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

    /// The corners of a 16-point rounding are clear, the middle of each edge is not.
    static void expectRoundedCorners(const QImage& picture, QColor colour) {
        const int w = picture.width(), h = picture.height();
        for (QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                         QPoint(2, 2), QPoint(w - 3, h - 3)})
            EXPECT_EQ(alpha(picture, p.x(), p.y()), 0) << p.x() << "," << p.y();
        for (QPoint p : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w / 2, h / 2)}) {
            EXPECT_EQ(alpha(picture, p.x(), p.y()), 255) << p.x() << "," << p.y();
            EXPECT_EQ(QColor(picture.pixel(p)).rgb() & 0xffffff, colour.rgb() & 0xffffff);
        }
    }

    /// Ends the running program and makes the next one.
    void restart() {
        TearDown();
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(testing::programEnvironment(home));
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    int logCount(const std::string& needle) const {
        const std::string log = logText(logFolder);
        int count = 0;
        for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
            ++count;
        return count;
    }
};

const QColor kTeal(20, 150, 140);

TEST_F(X11WindowCapture, AnArgbWindowKeepsItsOwnTransparentCornersFromItsOwnPixels) {
    testing::X11CompositingManager manager;
    ASSERT_TRUE(manager.isValid());
    const QRect rect(300, 200, 320, 240);
    const auto window = scene.addArgbWindow(rect, kTeal, 6, "argb window");
    ASSERT_NE(window, 0u) << "no 32-bit visual";
    const QImage picture = pickAndConfirm(rect.center());
    ASSERT_EQ(picture.size(), rect.size());
    // Its own 6-pixel corners are clear; just past them the 16-point rounding does not cut.
    for (QPoint p : {QPoint(0, 0), QPoint(5, 5), QPoint(314, 234)})
        EXPECT_EQ(alpha(picture, p.x(), p.y()), 0) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(7, 0), QPoint(0, 7), QPoint(160, 120), QPoint(312, 239)})
        EXPECT_EQ(alpha(picture, p.x(), p.y()), 255) << p.x() << "," << p.y();
    EXPECT_EQ(QColor(picture.pixel(160, 120)).rgb() & 0xffffff, kTeal.rgb() & 0xffffff);
}

TEST_F(X11WindowCapture, AnOpaqueWindowGetsSixteenPointCornersWithOrWithoutAManager) {
    for (bool compositing : {true, false}) {
        SCOPED_TRACE(compositing ? "with a compositing manager" : "without one");
        std::optional<testing::X11CompositingManager> manager;
        if (compositing) {
            manager.emplace();
            ASSERT_TRUE(manager->isValid());
        }
        const QRect rect(260, 180, 300, 220);
        scene.addFramedWindow(rect, kTeal, QRect(QPoint(0, 0), rect.size()), kTeal, "opaque");
        const QImage picture = pickAndConfirm(rect.center());
        ASSERT_EQ(picture.size(), rect.size());
        expectRoundedCorners(picture, kTeal);
        EXPECT_EQ(logCount("stage=window.visibleFallback"), 0);
        restart();
    }
}

TEST_F(X11WindowCapture, AWindowAcrossTheEdgeComesWholeWithAManagerAndAsItsVisiblePartWithout) {
    // Its right third lies beyond the display's right edge, with a stripe of another colour.
    const QRect rect(screen.right() - 199, 300, 300, 200);
    const QColor stripe(230, 60, 40);
    scene.addFramedWindow(rect, kTeal, QRect(250, 0, 50, 200), stripe, "across");
    {
        testing::X11CompositingManager manager;
        ASSERT_TRUE(manager.isValid());
        const QImage whole = pickAndConfirm(QPoint(rect.x() + 100, rect.center().y()));
        ASSERT_EQ(whole.size(), rect.size());
        EXPECT_EQ(QColor(whole.pixel(100, 100)).rgb() & 0xffffff, kTeal.rgb() & 0xffffff);
        EXPECT_EQ(QColor(whole.pixel(280, 100)).rgb() & 0xffffff, stripe.rgb() & 0xffffff)
            << "the part off the display comes from the window's own pixels";
        EXPECT_EQ(logCount("stage=window.visibleFallback"), 0);
    }
    restart();
    const int before = logCount("stage=window.visibleFallback window=");
    const QImage visible = pickAndConfirm(QPoint(rect.x() + 100, rect.center().y()));
    ASSERT_EQ(visible.size(), QSize(200, 200));
    expectRoundedCorners(visible, kTeal);
    EXPECT_EQ(logCount("stage=window.visibleFallback window=") - before, 1) << logText(logFolder);
}

} // namespace
} // namespace zs
