#include "EventLoop.h"
#include "FakeSystemTray.h"
#include "ProgramUnderTest.h"
#include "SyntheticPage.h"
#include "TempHome.h"
#include "X11TestDesktop.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    QRect viewport = kViewport;
    QRect area = kArea;
    int step = kStep;
    int steps = kSteps;
    QProcess page;
    QImage pageImage;
    QByteArray pageOutput;
    std::optional<testing::X11TestDesktop> desktop;

    /// Where the page and the area are, and the desktop under them: set before the set-up.
    virtual void choose() {}
    int pageHeight() const { return viewport.height() + steps * step; }

    void SetUp() override {
        testing::ProgramTest::SetUp();
        choose();
        if (HasFatalFailure())
            return;
        pageImage = testing::SyntheticPage(viewport.width(), pageHeight(), {}, kSeed).render();
        page.setProgram(QStringLiteral(ZS_SCROLL_TEST_CLIENT));
        QStringList arguments;
        for (int v : {viewport.x(), viewport.y(), viewport.width(), viewport.height(), step,
                      pageHeight(), static_cast<int>(kSeed)})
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
        desktop.reset();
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
        // A page as large as the screen is not ours.
        const std::size_t pages = viewport.size() == screen ? 1 : 0;
        return testing::mappedTopLevelsOfSize(screen).size() > pages;
    }

    /// What the screen shows inside the area: the page at that offset once the overlay lets it
    /// through.
    bool showsPageThroughOverlay(int offset) const {
        const QRect inPage = area.translated(-viewport.topLeft()).translated(0, offset);
        return testing::rootPicture(area) ==
               pageImage.copy(inPage).convertToFormat(QImage::Format_RGB32);
    }

    /// Around the area only its accent frame is ours: beyond it the page shows live.
    bool showsFrameAndLivePageAround(int offset) const {
        const QRect band(viewport.left(), viewport.top(), viewport.width(), 10);
        const bool live = testing::rootPicture(band) ==
                          pageImage.copy(QRect(0, offset, band.width(), band.height()))
                              .convertToFormat(QImage::Format_RGB32);
        const QImage frame = testing::rootPicture(QRect(area.left() - 3, area.center().y(), 1, 1));
        const QImage below = pageImage.copy(area.left() - 3 - viewport.left(),
                                            area.center().y() - viewport.top() + offset, 1, 1);
        return live && !frame.isNull() && frame.pixel(0, 0) != below.pixel(0, 0);
    }

    /// The preview window clear of the area, once the capture has its first frame.
    std::optional<QRect> previewWindow() const {
        for (const QRect& frame : testing::mappedTopLevels()) {
            if (!frame.intersects(area) && frame.width() <= 424 && frame.height() > 150)
                return frame;
        }
        return std::nullopt;
    }

    /// Every mapped window's rectangle that meets the area, but the page's and the overlay's.
    std::vector<QRect> windowsOverTheArea() const {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        std::vector<QRect> over;
        for (const QRect& frame : testing::mappedTopLevels()) {
            if (frame.intersects(area) && frame != viewport && frame.size() != screen)
                over.push_back(frame);
        }
        return over;
    }

    /// The hot key and a drag over the area: the editor opens and the capture starts. Its
    /// preview shows once the overlay lets the page and the input through.
    QRect startScrollingCapture(bool previewShows = true) {
        run({"key", "--clearmodifiers", "alt+ctrl+4"});
        EXPECT_TRUE(waitFor([&] { return overlayShown(); }, 20s)) << logText(logFolder);
        std::this_thread::sleep_for(300ms);
        run(QStringList{"mousemove"} + at(area.topLeft()) + QStringList{"mousedown", "1"});
        run(QStringList{"mousemove"} + at(area.center()));
        run(QStringList{"mousemove"} + at(area.topLeft() + QPoint(area.width(), area.height())));
        run({"mouseup", "1"});
        std::optional<QRect> preview;
        if (previewShows) {
            EXPECT_TRUE(waitFor([&] { return (preview = previewWindow()).has_value(); }, 20s))
                << logText(logFolder);
        } else {
            EXPECT_TRUE(waitFor([&] { return showsPageThroughOverlay(0); }, 20s));
            std::this_thread::sleep_for(1s);
            EXPECT_FALSE(previewWindow()) << "nowhere clear of the area: not shown";
        }
        EXPECT_TRUE(showsPageThroughOverlay(0));
        EXPECT_TRUE(showsFrameAndLivePageAround(0));
        return preview.value_or(QRect());
    }

    /// Wheel notches over the area, each once the engine has had time for a settled frame;
    /// then a key copies the stitch, which must hold the page's rows and nothing else.
    void scrollAndExpectThePage(bool previewClear = true) {
        const QPoint inside = area.center();
        for (int notch = 1; notch <= steps; ++notch) {
            std::this_thread::sleep_for(700ms);
            run(QStringList{"mousemove"} + at(inside) + QStringList{"click", "5"});
            ASSERT_TRUE(waitForOffset(notch * step)) << "the wheel reaches the window below";
            if (previewClear) {
                EXPECT_EQ(windowsOverTheArea(), std::vector<QRect>{})
                    << "no window of ours over the area";
            }
        }
        std::this_thread::sleep_for(900ms);
        run({"key", "a"});

        QByteArray png;
        ASSERT_TRUE(testing::waitForClipboardPng(png, 20s)) << logText(logFolder);
        const QImage stitched = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
        const QRect inPage = area.translated(-viewport.topLeft());
        const QImage expected =
            pageImage.copy(inPage.x(), inPage.y(), inPage.width(), inPage.height() + steps * step)
                .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(stitched.size(), expected.size()) << logText(logFolder);
        EXPECT_TRUE(stitched == expected) << "every row is the page's own";
        EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s)) << "the editor closed";
    }
};

TEST_F(X11ScrollingCaptureProgram, WheelScrollsThroughTheOverlayAndAKeyCopiesTheStitchedPage) {
    startScrollingCapture();
    ASSERT_FALSE(HasFailure());
    scrollAndExpectThePage();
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

TEST_F(X11ScrollingCaptureProgram, EscapeInTheScrolledWindowCancelsAndCopiesNothing) {
    startScrollingCapture();
    ASSERT_FALSE(HasFailure());
    run(QStringList{"mousemove"} + at(area.center()) + QStringList{"click", "5"});
    ASSERT_TRUE(waitForOffset(step));
    std::this_thread::sleep_for(700ms);
    run({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s)) << "the whole session ends";
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(clipboard("image/png").startsWith("\x89PNG"));
}

/// A page as wide as a maximised browser's, and an area that leaves the preview no room beside
/// it at its own width, or none at all; and large wheel steps over a 670 px area.
struct WideCase {
    const char* name;
    testing::DesktopKind kind;
    QRect viewport;
    QRect area;
    bool previewShows;
    int step = 120;
};

struct X11WideScrollingCapture : X11ScrollingCaptureProgram,
                                 ::testing::WithParamInterface<WideCase> {
    void choose() override {
        viewport = GetParam().viewport;
        area = GetParam().area;
        step = GetParam().step;
        steps = 4;
        desktop.emplace(GetParam().kind);
        ASSERT_TRUE(desktop->isValid()) << testing::desktopKindName(GetParam().kind);
    }
};

TEST_P(X11WideScrollingCapture, TheStitchHoldsThePagesRowsAndNoPixelOfOurs) {
    startScrollingCapture(GetParam().previewShows);
    ASSERT_FALSE(HasFailure());
    scrollAndExpectThePage(GetParam().previewShows);
}

const QRect kWidePage{0, 200, 1920, 760};
const QRect kTallPage{200, 100, 750, 800};
const QRect kTallArea{210, 130, 730, 670};

INSTANTIATE_TEST_SUITE_P(
    X11Desktops, X11WideScrollingCapture,
    ::testing::Values(
        WideCase{"bare1660", testing::DesktopKind::bare, kWidePage, {4, 240, 1660, 600}, true},
        WideCase{
            "openbox1660", testing::DesktopKind::openbox, kWidePage, {4, 240, 1660, 600}, true},
        WideCase{"compositing1660",
                 testing::DesktopKind::compositing,
                 kWidePage,
                 {4, 240, 1660, 600},
                 true},
        WideCase{"bareNoRoom",
                 testing::DesktopKind::bare,
                 {0, 0, 1920, 1080},
                 {6, 30, 1906, 1020},
                 false},
        WideCase{"compositingNoRoom",
                 testing::DesktopKind::compositing,
                 {0, 0, 1920, 1080},
                 {6, 30, 1906, 1020},
                 false},
        WideCase{"bareSteps400", testing::DesktopKind::bare, kTallPage, kTallArea, true, 400},
        WideCase{"bareSteps560", testing::DesktopKind::bare, kTallPage, kTallArea, true, 560},
        WideCase{"compositingSteps400", testing::DesktopKind::compositing, kTallPage, kTallArea,
                 true, 400}),
    [](const ::testing::TestParamInfo<WideCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace zs
