#pragma once

#include "EventLoop.h"
#include "ScreenFrameSource.h"
#include "ScrollCaptureHarness.h"
#include "SyntheticPage.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <atomic>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

// The scene of the scrolling-capture tests under X11: a page in a client of its own, an
// overlay stand-in over it, synthetic input from another client, and the screen source.
namespace zs::x11scroll {

constexpr int kX = 200;
constexpr int kY = 150;
constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr int kStep = 60;
constexpr int kSteps = 10;
constexpr int kPageHeight = kHeight + kSteps * kStep;
constexpr unsigned kSeed = 7;
constexpr std::uint8_t kKeyA = 38;

// Synthetic input from a client of its own, as another program would send it.
class XTestInput {
public:
    XTestInput() : m_c(xcb_connect(nullptr, nullptr)) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~XTestInput() { xcb_disconnect(m_c); }

    // A wheel notch down over the point, then the pointer leaves the captured area.
    void wheelDown(QPoint at) {
        fake(XCB_MOTION_NOTIFY, 0, at);
        fake(XCB_BUTTON_PRESS, 5);
        fake(XCB_BUTTON_RELEASE, 5);
        fake(XCB_MOTION_NOTIFY, 0, QPoint(5, 5));
        xcb_flush(m_c);
    }
    void click(QPoint at) {
        fake(XCB_MOTION_NOTIFY, 0, at);
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
        xcb_flush(m_c);
    }
    void pressKey() {
        fake(XCB_KEY_PRESS, kKeyA);
        fake(XCB_KEY_RELEASE, kKeyA);
        xcb_flush(m_c);
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail, QPoint at = {}) {
        xcb_test_fake_input(m_c, type, detail, XCB_CURRENT_TIME, m_root,
                            static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()),
                            0);
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
};

// The page's window in a process of its own.
class PageClient {
public:
    PageClient() {
        m_process.setProgram(QStringLiteral(ZS_SCROLL_TEST_CLIENT));
        QStringList args;
        for (int v : {kX, kY, kWidth, kHeight, kStep, kPageHeight, static_cast<int>(kSeed)})
            args << QString::number(v);
        m_process.setArguments(args);
        m_process.start();
    }
    ~PageClient() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    bool waitForOffset(int offset) {
        return zs::testing::runEventsUntil(
            [&] {
                while (m_process.canReadLine()) {
                    if (m_process.readLine().trimmed() == "offset " + QByteArray::number(offset))
                        return true;
                }
                return m_process.state() == QProcess::NotRunning &&
                       (m_process.waitForReadyRead(0), false);
            },
            std::chrono::seconds(10));
    }
    void kill() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QProcess m_process;
};

class CountingSource : public FrameSource {
public:
    explicit CountingSource(std::shared_ptr<FrameSource> inner) : m_inner(std::move(inner)) {}
    std::optional<Image> grab(double timeout) override {
        ++grabs;
        return m_inner->grab(timeout);
    }
    std::atomic<int> grabs{0};

private:
    std::shared_ptr<FrameSource> m_inner;
};

inline QImage rgb32(const Image& image) {
    return image.bestCGImage().value_or(QImage()).convertToFormat(QImage::Format_RGB32);
}

inline QImage throughPng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

// The capture overlay stand-in: a red window over the page and around it.
class Overlay : public QRasterWindow {
public:
    static constexpr QRect kGeometry{100, 50, 600, 500};

    Overlay() {
        setFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        setGeometry(kGeometry);
        show();
        zs::testing::runEventsUntil([&] { return isExposed(); }, std::chrono::seconds(5));
        zs::testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::red);
    }
};

inline std::optional<QImage> grabScreen(const QRect& rect) {
    auto image = ScreenCapturer::captureSynchronously(
        rect, CaptureScreen::of(QGuiApplication::primaryScreen()), {}, 3.0);
    if (!image)
        return std::nullopt;
    return image->bestCGImage()->convertToFormat(QImage::Format_RGB32);
}

// Until the rectangle on screen shows the page's top. Once the overlay is cut out, the page
// still has to redraw what the overlay covered: a capture started before then takes the
// overlay's pixels as its first frame.
inline bool waitForPageTop(const QRect& viewport) {
    const QImage top = zs::testing::SyntheticPage(kWidth, kPageHeight, {}, kSeed)
                           .render()
                           .copy(0, 0, kWidth, kHeight);
    return zs::testing::runEventsUntil(
        [&] {
            const auto shown = grabScreen(viewport);
            return shown && *shown == top;
        },
        std::chrono::seconds(5));
}

inline std::shared_ptr<CountingSource> viewportSource() {
    return std::make_shared<CountingSource>(std::make_shared<ScreenFrameSource>(
        QRectF(kX, kY, kWidth, kHeight), CaptureScreen::of(QGuiApplication::primaryScreen())));
}

} // namespace zs::x11scroll
