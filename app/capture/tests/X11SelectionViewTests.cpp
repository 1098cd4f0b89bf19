/*
 * Checks that a mouse drag over the frozen picture selects exactly the display pixels beneath it,
 * for several monitor layouts and scale factors. The parent test lays out the monitors, adds a
 * coloured window and starts this same program again for each ratio, passing the display ID and
 * the scale in the environment. The child finds that display, takes a snapshot, shows it in a
 * selection view, drags, and compares the crop with pixels read straight from the root window. The
 * parent judges the child by its exit code and its printed output.
 */
#include "DisplayMapping.h"
#include "EventLoop.h"
#include "MouseDrag.h"
#include "RecordingSelectionDelegate.h"
#include "ScreenCapture.h"
#include "ScreenCapturer.h"
#include "ScreenSnapshotProvider.h"
#include "SelectionView.h"
#include "X11TestScene.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>
#include <sstream>

namespace zs {
namespace {

// The parent test sets up the monitors and a window, then runs the child test in a process of
// its own for each device pixel ratio: Qt takes its scale factor only at start-up.
constexpr const char* childVariable = "ZS_SELECTION_VIEW_CHILD";

const QColor windowColour(230, 120, 20);
/// The window's top-left corner, from the target display's own.
const QPoint windowOffset(100, 100);

using Resolver = testing::RecordingSelectionDelegate;

// Converts to Format_RGB32 because QImage equality also requires equal formats; the pictures
// compared with this one are converted the same way. A failed capture becomes an empty result.
std::optional<QImage> rootPixels(const QRect& rect) {
    auto capture = ScreenCapture::shared();
    if (!capture)
        return std::nullopt;
    auto result = capture->captureRootRect(rect);
    if (auto* image = std::get_if<QImage>(&result))
        return image->convertToFormat(QImage::Format_RGB32);
    return std::nullopt;
}

TEST(X11SelectionViewAtRatio, DragCropsTheExpectedPixelsOnEveryDisplayAndRatio) {
    if (qEnvironmentVariableIsSet(childVariable))
        GTEST_SKIP() << "the child run";
    struct Layout {
        const char* name;
        std::vector<QRect> monitors; ///< the first is primary
        std::size_t target;
        std::vector<double> ratios;
    };
    const std::vector<double> all = {1.0, 1.25, 1.5, 2.0};
    // Three layouts at four ratios and one at a single ratio make 13 child runs. In the last one
    // 1366 / 1.25 = 1092.8, so the display has no whole width in Qt's scaled units.
    const Layout layouts[] = {
        {"left of the primary", {QRect(960, 0, 960, 1080), QRect(0, 0, 960, 1080)}, 1, all},
        {"above the primary", {QRect(0, 540, 1920, 540), QRect(0, 0, 1920, 540)}, 1, all},
        {"below the primary", {QRect(0, 0, 1920, 540), QRect(0, 540, 1920, 540)}, 1, all},
        {"1366 x 768", {QRect(0, 0, 1366, 768), QRect(1366, 0, 554, 768)}, 0, {1.25}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // Has to live through the whole ratio loop, because the children look at its window; the
        // next layout gets a fresh scene.
        zs::testing::X11TestScene scene;
        if (!scene.isValid())
            GTEST_SKIP() << "no X server";
        if (scene.rootRect().width() < 1920 || scene.rootRect().height() < 1080)
            GTEST_SKIP() << "the X server's screen is smaller than 1920 x 1080";
        const auto ids = scene.setMonitors(layout.monitors);
        if (ids.size() != layout.monitors.size())
            GTEST_SKIP() << "the X server cannot split its screen into RandR monitors";
        const QRect target = layout.monitors[layout.target];
        scene.addWindow(QRect(target.topLeft() + windowOffset, QSize(300, 200)), windowColour,
                        "selection pattern");
        // The child is a separate X client, so the window has to be at the server before it
        // starts.
        scene.sync();
        for (double ratio : layout.ratios) {
            SCOPED_TRACE(ratio);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(childVariable, QString::number(ids[layout.target]));
            env.insert("QT_SCALE_FACTOR", QString::number(ratio));
            child.setProcessEnvironment(env);
            // Merged, so that the child's error output also appears in the failure messages below.
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=X11SelectionViewChild.*"});
            // Two minutes, in milliseconds. The wait also returns false when the child could not
            // be started.
            ASSERT_TRUE(child.waitForFinished(120'000));
            const QString output = QString::fromUtf8(child.readAll());
            EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
            // A skipped child exits with 0 as well but reports 0 passed tests, so the exit code
            // alone would not show that the check ran.
            EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        }
    }
}

TEST(X11SelectionViewChild, ShowsTheFrozenPictureOneToOneAndCropsTheDraggedPixels) {
    if (!qEnvironmentVariableIsSet(childVariable))
        GTEST_SKIP() << "run by X11SelectionViewAtRatio";
    const auto displayID = static_cast<std::uint32_t>(qEnvironmentVariableIntValue(childVariable));
    const double ratio = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    QScreen* screen = nullptr;
    // The screens are searched again on each pass, since Qt may not have the display yet when the
    // child starts.
    ASSERT_TRUE(zs::testing::runEventsUntil([&] {
        for (QScreen* s : QGuiApplication::screens()) {
            if (displayIDForScreen(s) == displayID)
                screen = s;
        }
        return screen != nullptr;
    }));
    EXPECT_DOUBLE_EQ(screen->devicePixelRatio(), ratio);
    const auto monitor = DisplayMapping::monitorOf(screen);
    ASSERT_TRUE(monitor);
    const QRect display = monitor->pixelBounds;

    // The frozen picture: the display's own pixels.
    ScreenSnapshotProvider provider(ShareableContentSource::x11());
    QImage frozen;
    bool finished = false;
    provider.start({{displayID, QRectF(display), ratio}}, {}, [&](const ScreenSnapshotEvent& e) {
        if (e.kind == ScreenSnapshotEvent::Kind::image)
            frozen = e.image.convertToFormat(QImage::Format_RGB32);
        finished = finished || e.kind == ScreenSnapshotEvent::Kind::finished;
    });
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return finished; }));
    ASSERT_EQ(frozen.size(), display.size()) << "never resampled";

    // Points whose pixels are whole at every ratio tested.
    const QPointF from(40, 40), to(200, 160);
    // At ratio 1.25 the drag from (40, 40) to (200, 160) starts 50 pixels in from the display's
    // corner and covers 200 x 150 pixels.
    const QRect expected(display.x() + qRound(from.x() * ratio),
                         display.y() + qRound(from.y() * ratio),
                         qRound((to.x() - from.x()) * ratio), qRound((to.y() - from.y()) * ratio));
    // Read before the view is shown, because the view then covers the display.
    const auto direct = rootPixels(expected);
    ASSERT_TRUE(direct);

    // Declared before the view, so it is destroyed after it; the view is given its address.
    Resolver resolver;
    SelectionView view(screen->geometry());
    // Without a window manager in between, nothing decorates or moves the view, and the pixel
    // comparison needs its exact position.
    view.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    view.setScreen(screen);
    view.setGeometry(screen->geometry());
    view.delegate = &resolver;
    view.displayMapping = DisplayMapping::of(screen);
    // Set before show, so the first frame already has a picture to draw.
    view.setBackgroundSnapshot(frozen);
    bool presented = false;
    view.onFirstFramePresented = [&] { presented = true; };
    view.show();
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return presented; }));
    // What the display shows is the frozen picture, pixel for pixel.
    const QRect inner(display.topLeft(), display.size() - QSize(1, 1));
    std::optional<QImage> shown;
    // Polled, because the frame may be presented before its pixels can be read from the root. The
    // last column and row are left out, which gives 959 x 1079 for a 960 x 1080 display, and
    // frozen is cut to match since images of different size are never equal.
    const bool same = zs::testing::runEventsUntil([&] {
        shown = rootPixels(inner);
        return shown && *shown == frozen.copy(QRect(QPoint(), inner.size()));
    });
    if (!same && shown) {
        int differing = 0;
        for (int y = 0; y < shown->height(); ++y)
            for (int x = 0; x < shown->width(); ++x)
                differing += shown->pixel(x, y) != frozen.pixel(x, y);
        ADD_FAILURE() << differing << " pixels of the display differ from the frozen picture";
    }

    testing::leftDrag(view, from, to);
    ASSERT_EQ(resolver.resolved.size(), 1u);
    // The drag was made in the view's scaled units; rootRect turns the resolved selection into
    // root pixels.
    const QRectF root = view.rootRect(resolver.resolved[0]);
    EXPECT_EQ(root, QRectF(expected));

    auto crop = ScreenCapturer::cropDisplayImage(frozen, root, QRectF(display), ratio);
    ASSERT_TRUE(crop);
    // The size in points is 160 x 120 at every ratio, while the pixel count grows with it: 200 x
    // 150 at 1.25.
    EXPECT_EQ(crop->size(), QSizeF(to.x() - from.x(), to.y() - from.y()));
    const QImage pixels = crop->bestCGImage()->convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(pixels, *direct) << "the crop is the display's own pixels under the selection";
    // The window's corner lands where it lies on the display.
    const QPoint corner = windowOffset - (expected.topLeft() - display.topLeft());
    // Inside the crop the window's corner is at (60, 60) for ratio 1.0, (50, 50) for 1.25 and (20,
    // 20) for 2.0, so the corner and its diagonal neighbour are both within the picture.
    EXPECT_EQ(pixels.pixelColor(corner), windowColour);
    EXPECT_NE(pixels.pixelColor(corner - QPoint(1, 1)), windowColour);
    view.delegate = nullptr;
}

} // namespace
} // namespace zs
