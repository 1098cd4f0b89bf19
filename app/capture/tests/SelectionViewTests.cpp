/*
 * Checks SelectionView as a real widget: what it paints, how mouse events become selections, and
 * how its y-up view coordinates map to y-down root pixels and screen rectangles. Pictures are set
 * as the background snapshot and compared with grabs of the widget, so a wrong offset or flip
 * shows up as a wrong pixel. Window hovers come from a detector filled by hand, so no other window
 * has to be open. Tests that depend on the first frame run the event loop until its callback has
 * fired.
 */
#include "EventLoop.h"
#include "MouseDrag.h"
#include "RecordingSelectionDelegate.h"
#include "ScreenCapturer.h"
#include "SelectionView.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace zs {
namespace {

using Delegate = testing::RecordingSelectionDelegate;

/// A picture whose every pixel tells where it is: red and green the low bits of x and y,
/// blue their high bits.
QImage pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    // Four bits of blue for each axis extend the eight in red and green, so positions are unique
    // up to 4095. For x = 300 red is 44 and the low half of blue is 1, and whereIs gets back 44 +
    // 256 = 300.
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x & 255, y & 255, ((x >> 8) & 15) | ((y >> 8) & 15) << 4));
    }
    return image;
}

// The inverse of pattern(). It holds only for pixels painted unchanged; a dimmed pixel decodes to
// some other place.
QPoint whereIs(QRgb pixel) {
    return QPoint(qRed(pixel) | (qBlue(pixel) & 15) << 8, qGreen(pixel) | (qBlue(pixel) >> 4) << 8);
}

void drag(QWidget& view, QPointF from, QPointF to) {
    testing::leftDrag(view, from, to, 2);
}

// Mouse events are y-down: (40, 50) to (240, 170) in a view 300 high has its lower edge at 300 -
// 170 = 130 in y-up. rootRect flips it back and adds the display's origin, and the crop takes that
// origin off again, so the same pixels must come out for each display, also at negative origins.
TEST(SelectionView, ShowsTheFrozenPictureAndADragCropsItsPixelsOnEveryDisplay) {
    struct Row {
        const char* name;
        QPoint origin;
    } rows[] = {
        {"primary", {0, 0}},
        {"left of the primary", {-400, 0}},
        {"above the primary", {0, -300}},
        {"below the primary", {200, 1080}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the view so that it is destroyed after it, as the view is given its
        // address.
        Delegate delegate;
        SelectionView view(QRect(0, 0, 400, 300));
        view.delegate = &delegate;
        view.displayMapping = {row.origin, QPointF(row.origin), 1.0};
        const QImage frozen = pattern(QSize(400, 300));
        view.setBackgroundSnapshot(frozen);
        bool presented = false;
        view.onFirstFramePresented = [&] { presented = true; };
        view.show();
        ASSERT_TRUE(testing::runEventsUntil([&] { return presented; }));
        // Converted because image comparison also looks at the format, and a grab need not come in
        // the picture's own.
        EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32), frozen);

        // Right after the press the selection is 0 by 0: the picture alone is shown.
        {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 50),
                              view.mapToGlobal(QPointF(40, 50)), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(&view, &press);
            EXPECT_EQ(view.state(), SelectionModel::State::drawing);
            EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32), frozen);
        }
        drag(view, {40, 50}, {240, 170});
        ASSERT_EQ(delegate.resolved.size(), 1u);
        EXPECT_EQ(delegate.resolved[0], QRectF(40, 130, 200, 120)) << "y-up";
        const QRectF root = view.rootRect(delegate.resolved[0]);
        EXPECT_EQ(root, QRectF(row.origin + QPoint(40, 50), QSize(200, 120)));
        auto crop = ScreenCapturer::cropDisplayImage(
            frozen, root, QRectF(QRect(row.origin, QSize(400, 300))), 1.0);
        ASSERT_TRUE(crop);
        const QImage pixels = *crop->bestCGImage();
        EXPECT_EQ(pixels.size(), QSize(200, 120));
        EXPECT_EQ(whereIs(pixels.pixel(0, 0)), QPoint(40, 50));
        // The last pixel is one short of the release point, since 40 + 200 is the first column
        // outside.
        EXPECT_EQ(whereIs(pixels.pixel(199, 119)), QPoint(239, 169));
        // While selected, outside the selection is dimmed and inside stays the picture.
        const QImage shown = view.grab().toImage();
        EXPECT_EQ(whereIs(shown.pixel(140, 100)), QPoint(140, 100));
        EXPECT_NE(shown.pixel(10, 10), frozen.pixel(10, 10));
        view.delegate = nullptr;
    }
}

TEST(SelectionView, ViewRectanglesBecomeRootPixelsThroughTheDisplaysRatio) {
    struct Row {
        const char* name;
        QPoint origin;
        double ratio;
        QRectF view;
        QRectF root;
    } rows[] = {
        {"1.25, left",
         {-1000, 200},
         1.25,
         QRectF(40, 130, 200, 120),
         QRectF(-950, 262.5, 250, 150)},
        {"1.5, above", {0, -450}, 1.5, QRectF(0, 0, 400, 300), QRectF(0, -450, 600, 450)},
        {"2, below", {0, 1080}, 2.0, QRectF(10, 280, 20, 20), QRectF(20, 1080, 40, 40)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SelectionView view(QRect(0, 0, 400, 300));
        view.displayMapping = {row.origin, QPointF(row.origin), row.ratio};
        EXPECT_EQ(view.rootRect(row.view), row.root);
        EXPECT_EQ(view.viewRect(row.root), row.view);
        // topLeft() of a y-up rectangle is its lower left corner on screen, which in y-down root
        // pixels is left() with bottom().
        EXPECT_EQ(view.rootPoint(row.view.topLeft()), QPointF(row.root.left(), row.root.bottom()));
    }
    // The y-up screen rectangle: Qt's global points flipped at the first screen's height.
    SelectionView view(QRect(0, 0, 400, 300));
    view.displayMapping = {QPoint(-1000, 200), QPointF(-1000, 200), 1.25};
    // The ratio plays no part here: the y-down top is 200 + 50 = 250, and flipping at 1080 gives
    // 1080 - 250 - 120 = 710.
    EXPECT_EQ(view.screenRect(QRectF(40, 130, 200, 120), 1080),
              QRectF(-960, 1080 - 250 - 120, 200, 120));
}

TEST(SelectionView, HoverUsesTheDetectorInRootPixelsAndReportsTheFrameInView) {
    auto detector = std::make_shared<WindowDetector>();
    // On a display at (-400, 0), a window across its right edge into the next one.
    detector->windows = {DetectedWindow{"App", 77, 0, QRectF(-100, 50, 300, 100)}};
    SelectionView view(QRect(0, 0, 400, 300));
    view.windowDetector = detector;
    view.displayMapping = {QPoint(-400, 0), QPointF(-400, 0), 1.0};
    view.show();
    // The point is in root pixels, like the detector's frames. Taking off the origin puts the
    // window at x 300, and its y-down 50 to 150 becomes y-up 150 to 250; only 100 of its 300 width
    // fits in the view.
    view.updateWindowHover(QPointF(-50, 100));
    EXPECT_EQ(view.model().hoverWindowID, std::optional<std::uint32_t>(77));
    EXPECT_EQ(view.model().hoverWindowFullRect, QRectF(300, 150, 300, 100));
    EXPECT_EQ(view.model().hoverWindowRect, QRectF(300, 150, 100, 100));
    // Off the window: no window, no desktop selection, so no hover.
    view.updateWindowHover(QPointF(-300, 10));
    EXPECT_FALSE(view.model().hoverWindowRect.has_value());
}

TEST(SelectionView, HoverTargetsAreFramedInsideTheDisplayAndOutsideAWindow) {
    // One flat colour makes both the dimming and the frame stand out from the picture at a single
    // pixel.
    const QColor picture(90, 90, 90);
    QImage frozen(400, 300, QImage::Format_RGB32);
    frozen.fill(picture);
    SelectionView view(QRect(0, 0, 400, 300));
    view.setBackgroundSnapshot(frozen);
    view.show();
    const QColor accent = SelectionView::accentColor();

    // The whole display: nothing dimmed, the frame runs inside its edge.
    view.model().hoverEntireView();
    QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(200, 150), picture);
    EXPECT_EQ(shown.pixelColor(200, 1), accent);
    EXPECT_EQ(shown.pixelColor(398, 150), accent);

    // A window (y-up 100...200 is y-down 100...200 in 300): dimmed around, framed outside.
    auto detector = std::make_shared<WindowDetector>();
    detector->windows = {DetectedWindow{"App", 5, 0, QRectF(100, 100, 200, 100)}};
    view.windowDetector = detector;
    view.updateWindowHover(QPointF(150, 150));
    ASSERT_EQ(view.model().hoverWindowID, std::optional<std::uint32_t>(5));
    shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(200, 150), picture);
    // The window's left edge is at x 100: 98 must be frame and 101 plain picture, so the frame
    // covers none of the window's content.
    EXPECT_EQ(shown.pixelColor(98, 150), accent);
    EXPECT_EQ(shown.pixelColor(101, 150), picture);
    const QColor dim = shown.pixelColor(20, 280);
    // About 40 percent of the brightness remains, 90 * 0.4 = 36; the tolerance of 2 allows for
    // rounding in the blend.
    EXPECT_NEAR(dim.red(), picture.red() * 0.4, 2);
}

// Both callbacks fire for the first paint only, and the two flags stay set afterwards.
TEST(SelectionView, FirstDrawAndFirstFrameAreReportedOnce) {
    SelectionView view(QRect(0, 0, 100, 80));
    int draws = 0, frames = 0;
    view.onFirstDrawCompleted = [&] { ++draws; };
    view.onFirstFramePresented = [&] { ++frames; };
    view.show();
    ASSERT_TRUE(testing::runEventsUntil([&] { return frames == 1; }));
    EXPECT_EQ(draws, 1);
    view.repaint();
    // The condition is never met, so this just runs events for 50 ms and gives a wrongly repeated
    // report from the second paint time to arrive.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(view.didReportFirstDraw());
    EXPECT_TRUE(view.didScheduleFirstFramePresentation());
}

} // namespace
} // namespace zs
