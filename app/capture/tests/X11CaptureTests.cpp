/*
 * Tests screen capture against a running X server, using a scene whose one pattern window
 * straddles two monitors and has a patch of known colour on each side. The fixture builds that
 * scene before each test and skips the test when there is no server or its screen cannot be split.
 * The tests then read pixels or window records back through the capture classes and compare them
 * with positions worked out from the window rectangle. Snapshots and Qt's screen changes arrive
 * through events, so the tests that need them run the event loop until a condition holds.
 */
#include "EventLoop.h"
#include "OwnWindowRegistry.h"
#include "ScreenCapture.h"
#include "ScreenCapturer.h"
#include "ScreenSnapshotProvider.h"
#include "TempHome.h"
#include "WindowDetector.h"
#include "X11TestScene.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zs {
namespace {

// Opaque colours that differ from one another and from the magenta used further down, so one exact
// comparison tells which part of the scene a pixel came from.
const QColor base(200, 30, 40);
const QColor leftPatch(10, 220, 30);
const QColor rightPatch(20, 40, 250);

class X11Capture : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the tests may index
    // displayIDs[0] and displayIDs[1] without checking.
    void SetUp() override {
        if (!scene.isValid())
            GTEST_SKIP() << "no X server";
        root = scene.rootRect();
        // An odd width gives the spare pixel to the right monitor: 1367 splits into 683 and 684,
        // which is why its width is written as root.width() - half.
        half = root.width() / 2;
        displayIDs = scene.setMonitors(
            {QRect(0, 0, half, root.height()), QRect(half, 0, root.width() - half, root.height())});
        if (displayIDs.size() != 2)
            GTEST_SKIP() << "the X server cannot split its screen into RandR monitors";
        // A window across both monitors, with a patch of its own colour on each side.
        window = QRect(half - 150, 300, 300, 160);
        // Patch rectangles are relative to the window. The window starts 150 pixels left of the
        // border, so the patch at 20 lies on the left monitor and the one at 230 begins 80 pixels
        // into the right one.
        windowID = scene.addWindow(
            window, base, "capture pattern",
            {{QRect(20, 20, 40, 30), leftPatch}, {QRect(230, 100, 50, 40), rightPatch}});
    }

    std::vector<ScreenSnapshotTarget> targets() {
        auto content = ShareableContentSource::x11()->loadContent();
        std::vector<ScreenSnapshotTarget> result;
        for (const auto& d : content.displays)
            result.push_back({d.displayID, QRectF(d.pixelBounds), d.scale});
        return result;
    }

    // A QColor built from a QRgb ignores the alpha, so the result is opaque and can equal the
    // constants above.
    static QColor at(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

    zs::testing::TempHome home;
    zs::testing::X11TestScene scene;
    QRect root;
    int half = 0;
    std::vector<std::uint32_t> displayIDs;
    QRect window;
    std::uint32_t windowID = 0;
};

TEST_F(X11Capture, SnapshotOfEachDisplayShowsThePatternWhereItIs) {
    ScreenSnapshotProvider provider(ShareableContentSource::x11());
    const auto displays = targets();
    ASSERT_EQ(displays.size(), 2u);
    std::map<std::uint32_t, QImage> images;
    bool finished = false;
    provider.start(displays, {}, [&](const ScreenSnapshotEvent& e) {
        if (e.kind == ScreenSnapshotEvent::Kind::image)
            images[e.displayID] = e.image;
        if (e.kind == ScreenSnapshotEvent::Kind::finished)
            finished = true;
    });
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return finished; }));
    ASSERT_EQ(images.size(), 2u);
    // References into a std::map survive later insertions, so left stays valid through the second
    // lookup.
    const QImage& left = images[displayIDs[0]];
    const QImage& right = images[displayIDs[1]];
    EXPECT_EQ(left.size(), QSize(half, root.height()));
    EXPECT_EQ(right.size(), QSize(root.width() - half, root.height()));
    EXPECT_EQ(at(left, window.x() + 40, window.y() + 35), leftPatch);
    EXPECT_EQ(at(left, half - 10, window.y() + 80), base);
    // The right image starts at the border, so window column 255 is 255 - 150 = 105 here; the
    // patch spans window rows 100 to 139, so row 120 is inside it.
    EXPECT_EQ(at(right, 230 - 150 + 25, window.y() + 120), rightPatch);
    EXPECT_EQ(at(right, 10, window.y() + 80), base);
    EXPECT_NE(at(right, 200, window.y() + 80), base); // right of the window
}

TEST_F(X11Capture, DetectorListsThePatternWindowAndHitsItAtItsCentre) {
    // The argument is the left monitor's area in pixels. The result is a variant, so its
    // alternative is asserted before std::get, which throws on the wrong one.
    auto listed = WindowDetector::loadWindows(double(half) * root.height());
    ASSERT_TRUE(std::holds_alternative<std::vector<DetectedWindow>>(listed));
    WindowDetector detector;
    detector.windows = std::get<std::vector<DetectedWindow>>(listed);
    auto found = std::find_if(detector.windows.begin(), detector.windows.end(),
                              [&](const DetectedWindow& w) { return w.windowID == windowID; });
    ASSERT_NE(found, detector.windows.end());
    EXPECT_EQ(found->frame, QRectF(window));
    EXPECT_EQ(found->name, "ZsTestScene");

    // The window is centred on the border, so this point is (half, 380), in the first column of
    // the right monitor.
    auto hit = detector.window(QRectF(window).center());
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->windowID, windowID);

    // Title and owner come with the window list.
    auto windows = ScreenCapture::shared()->windows();
    const auto& list = std::get<std::vector<WindowInfo>>(windows);
    auto info = std::find_if(list.begin(), list.end(),
                             [&](const WindowInfo& w) { return w.windowID == windowID; });
    ASSERT_NE(info, list.end());
    EXPECT_EQ(info->title, "capture pattern");
    EXPECT_EQ(info->ownerPID, std::optional<std::int32_t>(getpid()));
}

TEST_F(X11Capture, OurOwnTransientWindowIsHiddenAroundTheGrab) {
    QWidget toast(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    toast.setAutoFillBackground(true);
    QPalette palette = toast.palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    toast.setPalette(palette);
    // Covers window columns 100 to 159 and rows 50 to 89, where the pattern is plain base colour:
    // magenta there means the toast was captured, base means it was hidden.
    toast.setGeometry(window.x() + 100, window.y() + 50, 60, 40);
    toast.show();
    auto& registry = OwnWindowRegistry::shared();
    const int handle =
        registry.add({[&] {
                          return toast.isVisible()
                                     ? std::vector<std::uint32_t>{std::uint32_t(toast.winId())}
                                     : std::vector<std::uint32_t>{};
                      },
                      [&] { toast.hide(); }, [&] { toast.show(); }});
    auto capture = ScreenCapture::shared();
    const QPoint inside(window.x() + 120, window.y() + 60);
    // A shown window reaches the screen only after some event handling, so one root pixel is
    // polled until it turns magenta. A failed capture counts as not shown yet. Without this wait
    // the later checks for base could pass with the toast never on screen.
    auto shown = [&] {
        auto image = capture->captureRootRect(QRect(inside, QSize(1, 1)));
        return std::holds_alternative<QImage>(image) &&
               at(std::get<QImage>(image), 0, 0) == QColor(Qt::magenta);
    };
    ASSERT_TRUE(zs::testing::runEventsUntil(shown)) << "the window never showed";

    ScreenSnapshotProvider provider(ShareableContentSource::x11());
    std::map<std::uint32_t, QImage> images;
    bool finished = false;
    provider.start(targets(), {}, [&](const ScreenSnapshotEvent& e) {
        if (e.kind == ScreenSnapshotEvent::Kind::image)
            images[e.displayID] = e.image;
        finished = finished || e.kind == ScreenSnapshotEvent::Kind::finished;
    });
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return finished; }));
    // The left monitor starts at the root's origin, so root coordinates index its image directly;
    // inside is at column half - 30.
    EXPECT_EQ(at(images[displayIDs[0]], inside.x(), inside.y()), base);
    // The toast may return after the finished event, so it is waited for; the blocking capture
    // below then starts with it visible again.
    EXPECT_TRUE(zs::testing::runEventsUntil([&] { return toast.isVisible(); }));

    // The blocking capture hides it the same way.
    auto part = ScreenCapturer::captureSynchronously(QRectF(inside, QSizeF(4, 4)),
                                                     {displayIDs[0], 1.0}, {}, 2.0);
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(QColor(part->bestCGImage()->pixel(1, 1)), base);
    registry.remove(handle);
}

TEST_F(X11Capture, QtScreensMapToTheirDisplayIDs) {
    // Qt learns of the new monitors through events, so the screen list can lag behind SetUp.
    ASSERT_TRUE(zs::testing::runEventsUntil([] { return QGuiApplication::screens().size() == 2; }))
        << "Qt did not pick up the monitors";
    // Being a set, it would hold one entry if two screens mapped to the same display, and the
    // comparison with both IDs would fail.
    std::set<std::uint32_t> mapped;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const auto described = CaptureScreen::of(screen);
        ASSERT_TRUE(described.displayID.has_value()) << screen->name().toStdString();
        mapped.insert(*described.displayID);
    }
    EXPECT_EQ(mapped, std::set<std::uint32_t>(displayIDs.begin(), displayIDs.end()));
}

TEST_F(X11Capture, WindowCaptureGivesTheWindowsOwnPicture) {
    auto image = ScreenCapturer::captureWindow(windowID);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSizeF(window.size()));
    const QImage pixels = *image->bestCGImage();
    // Coordinates count from the window's corner here, not the display's: (30, 30) falls in the
    // patch spanning columns 20 to 59 and rows 20 to 49.
    EXPECT_EQ(at(pixels, 30, 30), leftPatch);
    EXPECT_EQ(at(pixels, 250, 120), rightPatch);
    EXPECT_FALSE(ScreenCapturer::captureWindow(0x7ffffff0u).has_value());
}

} // namespace
} // namespace zs
