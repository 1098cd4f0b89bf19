#include "EventLoop.h"
#include "FakeSystemTray.h"
#include "ProgramUnderTest.h"
#include "SyntheticPage.h"
#include "TempHome.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace zs {
namespace {

using namespace std::chrono_literals;
using testing::clipboard;
using testing::kExecutable;
using testing::logText;
using testing::waitFor;

// The page the scrolled window shows: 300 rows at a time, 60 more per wheel notch.
constexpr QRect kViewport{200, 150, 400, 300};
constexpr int kStep = 60;
constexpr int kSteps = 5;
constexpr int kPageHeight = 300 + kSteps * kStep;
constexpr unsigned kSeed = 11;
// The area dragged: inside the window, clear of its edges.
constexpr QRect kArea{220, 170, 360, 260};

void run(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
}

QStringList at(QPoint p) {
    return {QString::number(p.x()), QString::number(p.y())};
}

/// The program over a tall page in a window of another process, scrolled by the wheel.
struct X11ScrollingCaptureProgram : testing::ProgramTest {
    QProcess page;
    QImage pageImage = testing::SyntheticPage(kViewport.width(), kPageHeight, {}, kSeed).render();
    QByteArray pageOutput;

    void SetUp() override {
        testing::ProgramTest::SetUp();
        page.setProgram(QStringLiteral(ZS_SCROLL_TEST_CLIENT));
        QStringList arguments;
        for (int v : {kViewport.x(), kViewport.y(), kViewport.width(), kViewport.height(), kStep,
                      kPageHeight, static_cast<int>(kSeed)})
            arguments << QString::number(v);
        page.setArguments(arguments);
        page.start();
        ASSERT_TRUE(page.waitForStarted(5000));
        ASSERT_TRUE(waitForOffset(0));

        program = std::make_unique<QProcess>();
        auto environment = testing::programEnvironment(home);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(kExecutable, {"--silent-relaunch"});
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return testing::programLaunched(logFolder); }, 30s))
            << logText(logFolder);
    }

    void TearDown() override {
        testing::ProgramTest::TearDown();
        page.kill();
        page.waitForFinished(2000);
    }

    bool waitForOffset(int offset) {
        const QByteArray line = "offset " + QByteArray::number(offset) + "\n";
        return waitFor(
            [&] {
                page.waitForReadyRead(0);
                pageOutput += page.readAllStandardOutput();
                return pageOutput.contains(line);
            },
            10s);
    }

    bool overlayShown() const {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        return !testing::mappedTopLevelsOfSize(screen).empty();
    }

    /// What the screen shows inside the area: the page at that offset once the overlay lets it
    /// through.
    bool showsPageThroughOverlay(int offset) const {
        const QRect inPage = kArea.translated(-kViewport.topLeft()).translated(0, offset);
        return testing::rootPicture(kArea) ==
               pageImage.copy(inPage).convertToFormat(QImage::Format_RGB32);
    }

    /// Around the area only its accent frame is ours: beyond it the page shows live.
    bool showsFrameAndLivePageAround(int offset) const {
        const QRect band(kViewport.left(), kViewport.top(), kViewport.width(), 10);
        const bool live = testing::rootPicture(band) ==
                          pageImage.copy(QRect(0, offset, band.width(), band.height()))
                              .convertToFormat(QImage::Format_RGB32);
        const QImage frame =
            testing::rootPicture(QRect(kArea.left() - 3, kArea.center().y(), 1, 1));
        const QImage below = pageImage.copy(kArea.left() - 3 - kViewport.left(),
                                            kArea.center().y() - kViewport.top() + offset, 1, 1);
        return live && !frame.isNull() && frame.pixel(0, 0) != below.pixel(0, 0);
    }

    /// The preview window beside the area, once the capture has its first frame.
    std::optional<QRect> previewWindow() const {
        for (const QRect& frame : testing::mappedTopLevels()) {
            if (frame.left() >= kArea.right() && frame.width() < 500)
                return frame;
        }
        return std::nullopt;
    }

    /// The hot key and a drag over the area: the editor opens and the capture starts. Its
    /// preview shows once the overlay lets the page and the input through.
    QRect startScrollingCapture() {
        run({"key", "--clearmodifiers", "alt+ctrl+4"});
        EXPECT_TRUE(waitFor([&] { return overlayShown(); }, 20s)) << logText(logFolder);
        std::this_thread::sleep_for(300ms);
        run(QStringList{"mousemove"} + at(kArea.topLeft()) + QStringList{"mousedown", "1"});
        run(QStringList{"mousemove"} + at(kArea.center()));
        run(QStringList{"mousemove"} + at(kArea.topLeft() + QPoint(kArea.width(), kArea.height())));
        run({"mouseup", "1"});
        std::optional<QRect> preview;
        EXPECT_TRUE(waitFor([&] { return (preview = previewWindow()).has_value(); }, 20s))
            << logText(logFolder);
        EXPECT_TRUE(showsPageThroughOverlay(0));
        EXPECT_TRUE(showsFrameAndLivePageAround(0));
        return preview.value_or(QRect());
    }
};

TEST_F(X11ScrollingCaptureProgram, WheelScrollsThroughTheOverlayAndAKeyCopiesTheStitchedPage) {
    startScrollingCapture();
    ASSERT_FALSE(HasFailure());
    const QPoint inside = kArea.center();
    for (int step = 1; step <= kSteps; ++step) {
        // Between notches the engine takes at least one settled frame.
        std::this_thread::sleep_for(700ms);
        run(QStringList{"mousemove"} + at(inside) + QStringList{"click", "5"});
        ASSERT_TRUE(waitForOffset(step * kStep)) << "the wheel reaches the window below";
    }
    std::this_thread::sleep_for(900ms);
    run({"key", "a"});

    QByteArray png;
    ASSERT_TRUE(testing::waitForClipboardPng(png, 20s)) << logText(logFolder);
    const QImage stitched = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
    const QRect inPage = kArea.translated(-kViewport.topLeft());
    const QImage expected =
        pageImage.copy(inPage.x(), inPage.y(), inPage.width(), inPage.height() + kSteps * kStep)
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(stitched.size(), expected.size()) << logText(logFolder);
    EXPECT_TRUE(stitched == expected) << "every row is the page's own";
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s)) << "the editor closed";
}

TEST_F(X11ScrollingCaptureProgram, ClosingThePreviewCancelsAndCopiesNothing) {
    const QRect preview = startScrollingCapture();
    ASSERT_FALSE(HasFailure());
    // The close button sits at the left of the preview's title strip.
    run(QStringList{"mousemove"} + at(preview.topLeft() + QPoint(18, 14)) +
        QStringList{"click", "1"});
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s)) << "the whole session ends";
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(clipboard("image/png").startsWith("\x89PNG"));
}

} // namespace
} // namespace zs
