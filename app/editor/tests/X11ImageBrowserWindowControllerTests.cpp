/*
 * Paints synthetic pictures, pins them with showPinnedImage and inspects the windows through the
 * controller's list of open controllers. That list outlives a single test, so both tests empty it
 * at their start and again at their end. Opening and closing are followed by a spell of event
 * processing, because an X11 window manager maps, places and marks windows asynchronously.
 */
#include "EventLoop.h"
#include "ImageBrowserViewController.h"
#include "ImageBrowserWindow.h"
#include "ImageBrowserWindowController.h"
#include "WindowStates.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <gtest/gtest.h>

namespace zs {
namespace {

using Controller = ImageBrowserWindowController;

/// A small screenshot of a settings card: something with edges, text and colour to judge the
/// viewer by.
QImage sampleScreenshot(QSize size) {
    // A QImage built from a size holds uninitialised pixels; the gradient fill below covers the
    // whole rectangle, so none of them show.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0xf6, 0xf8, 0xfb));
    sky.setColorAt(1, QColor(0xe6, 0xeb, 0xf3));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x6e, 0xe5));
    p.drawRoundedRect(QRectF(24, 24, size.width() - 48, 44), 10, 10);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.drawText(QRectF(40, 24, size.width() - 80, 44), Qt::AlignVCenter, "Quarterly review");
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    const QColor bars[] = {QColor(0xfa, 0x51, 0x4d), QColor(0xf5, 0xa6, 0x23),
                           QColor(0x34, 0xc7, 0x59), QColor(0x2b, 0x6e, 0xe5)};
    for (int i = 0; i < 4; ++i) {
        // The remainder runs 0, 2, 4, 1, giving bars 30, 74, 118 and 52 high. In a picture 240
        // high the tallest starts at y = 82, below the blue header that ends at 68.
        const double h = 30 + 22 * ((i * 7) % 5);
        p.setPen(Qt::NoPen);
        p.setBrush(bars[i]);
        p.drawRoundedRect(QRectF(48 + i * 70, size.height() - 40 - h, 44, h), 6, 6);
        p.setPen(QColor(0x44, 0x4a, 0x55));
        p.drawText(QRectF(40 + i * 70, size.height() - 34, 60, 20), Qt::AlignCenter,
                   QStringLiteral("Q%1").arg(i + 1));
    }
    return image;
}

// The condition never holds, so only the time limit ends the wait and events are handled
// throughout it.
void spin(int ms) {
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(ms));
}

// The list is fetched afresh on each pass, and no events are processed in between: the loop ends
// only if close() takes its controller off the list before returning.
void closeAllPinned() {
    while (!Controller::openControllers().empty())
        Controller::openControllers().front()->window()->close();
    spin(50);
}

TEST(X11ImageBrowser, PinsCascadeAndCtrlWClosesOnlyItsOwnWindow) {
    // The window states checked further down are X11 properties looked up by native window id, so
    // another platform plugin has to stop the test here.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    closeAllPinned();
    const QRect visible = Controller::screenUnderMouse()->availableGeometry();
    const QImage shot = sampleScreenshot({360, 240});

    ASSERT_TRUE(Controller::showPinnedImage(shot, visible.topLeft() + QPoint(200, 150)));
    spin(100);
    // The same picture at the same spot again: the second window has to be moved aside, which the
    // overlap check below relies on.
    ASSERT_TRUE(Controller::showPinnedImage(shot, visible.topLeft() + QPoint(200, 150)));
    spin(200);
    ASSERT_EQ(Controller::openControllers().size(), 2u);
    ImageBrowserWindow* first = Controller::openControllers()[0]->window();
    ImageBrowserWindow* second = Controller::openControllers()[1]->window();
    ASSERT_TRUE(first->isVisible() && second->isVisible());
    // The first one shows the picture where it was.
    EXPECT_EQ(first->frameGeometry().topLeft() +
                  Controller::openControllers()[0]->browserController()->pictureOffset(),
              visible.topLeft() + QPoint(200, 150));
    // Both frames must lie wholly inside the area left free by panels, so a cascade may not push
    // the second window off the edge.
    EXPECT_TRUE(visible.contains(first->frameGeometry()));
    EXPECT_TRUE(visible.contains(second->frameGeometry()));
    EXPECT_FALSE(first->frameGeometry().intersects(second->frameGeometry()))
        << "second at " << second->frameGeometry().x() << "," << second->frameGeometry().y();
    EXPECT_EQ(Controller::openControllers()[0]->zoomLabel()->text(), "100%");

    const QStringList states = netWmStateNames(std::uint32_t(first->winId()));
    EXPECT_TRUE(states.contains("_NET_WM_STATE_ABOVE")) << states.join(' ').toStdString();
    EXPECT_TRUE(states.contains("_NET_WM_STATE_STICKY")) << states.join(' ').toStdString();

    const QImage picture = second->grab().toImage();
    EXPECT_FALSE(picture.isNull());
    // The result of save is not looked at: a failed write leaves the test's outcome alone.
    picture.save(QStringLiteral(ZS_BINARY_DIR "/pinned-viewer.png"));

    // sendEvent delivers straight to the second window whatever has the keyboard focus, and it
    // does not take ownership, so an event on the stack is fine.
    QKeyEvent closeKey(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendEvent(second, &closeKey);
    spin(100);
    ASSERT_EQ(Controller::openControllers().size(), 1u);
    // Only the first pointer is used from here on, since the second window may already be
    // destroyed.
    EXPECT_EQ(Controller::openControllers()[0]->window(), first);
    EXPECT_TRUE(first->isVisible());
    closeAllPinned();
}

TEST(X11ImageBrowser, ALargeScreenshotOpensFittedWithItsPercentage) {
    closeAllPinned();
    const QRect visible = Controller::screenUnderMouse()->availableGeometry();
    // Twice the free area in each direction: a 1920 × 1040 area gives a 3840 × 2080 picture.
    // Filling the area completely would mean a scale of 0.5, so anything below that shows the
    // window kept room around the picture.
    const QImage shot = sampleScreenshot(visible.size() * 2);
    ASSERT_TRUE(Controller::showPinnedImage(shot, visible.topLeft()));
    spin(100);
    const Controller& pinned = *Controller::openControllers().back();
    EXPECT_TRUE(visible.contains(pinned.window()->frameGeometry()));
    const double scale = pinned.browserController()->magnification();
    EXPECT_LT(scale, 0.5);
    EXPECT_EQ(pinned.zoomLabel()->text(),
              QString::number(ImageBrowserViewController::zoomPercent(scale)) + "%");
    // The lower zoom limit is 0.1 unless the fitted scale is smaller still: 0.45 leaves it at 0.1,
    // while 0.08 lowers it to 0.08, so the opening scale stays within the zoom range.
    EXPECT_DOUBLE_EQ(pinned.browserController()->minMagnification(), std::min(scale, 0.1));
    closeAllPinned();
}

} // namespace
} // namespace zs
