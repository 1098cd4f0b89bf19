#include "EditorQRCodeRecognition.h"
#include "EventLoop.h"
#include "LocalizedBundle.h"
#include "QRCodeChoiceOverlayView.h"
#include "QRCodeTestImages.h"
#include "SystemPasteboard.h"
#include "ToastWindow.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QProcess>
#include <QWindow>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace zs {
namespace {

using namespace std::chrono_literals;
using zs::testing::pageImage;
using zs::testing::qrImage;

// The editor's side of a QR request until the editor does it: the copy and the toasts.
class QRCodeEditorFake {
public:
    void recognizeQRCode(const QImage& image, QWidget* canvas, QWidget* host) {
        recognition.dismiss();
        if (image.isNull()) {
            toast(QStringLiteral("qrCodeNotFound"));
            return;
        }
        recognition.request(image, canvas, host,
                            {[this] {
                                 recognition.dismiss();
                                 toast(QStringLiteral("qrCodeNotFound"));
                             },
                             [this](const QString& payload) {
                                 auto& pasteboard = SystemPasteboard::general();
                                 pasteboard.clearContents();
                                 pasteboard.setString(payload, SystemPasteboard::plainTextType);
                                 recognition.dismiss();
                                 ++ended;
                                 toast(QStringLiteral("qrCodeCopied"));
                             },
                             [this] { ++shown; }});
    }

    EditorQRCodeRecognition recognition;
    int ended = 0;
    int shown = 0;

private:
    static void toast(const QString& key) {
        ToastWindow::present(localized(key), ToastWindow::mainScreenCenter(), 1.5);
    }
};

class StandInCanvas : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// XTest input as a user's: a motion, then the given button presses and releases there.
void fakePointer(QPoint at, bool press) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto fake = [&](std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root,
                            static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()),
                            0);
    };
    fake(XCB_MOTION_NOTIFY, 0);
    if (press) {
        fake(XCB_BUTTON_PRESS, 1);
        fake(XCB_BUTTON_RELEASE, 1);
    }
    // The server drops what it has not yet read from a client that hung up, so under load the
    // input could be lost: a round trip makes sure it has been carried out.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

void click(QPoint at) {
    fakePointer(at, true);
}

// A top-level host with the canvas filling it but for a 20-point rim.
struct Scene {
    Scene() {
        // Where an earlier test left the pointer a button's tool tip could open under the
        // next click.
        fakePointer(QPoint(2, 2), false);
        host.setWindowFlags(Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        host.setGeometry(100, 100, 840, 640);
        canvas = new StandInCanvas(&host);
        canvas->setGeometry(20, 20, 800, 600);
        host.show();
        // Clicks reach the host only once the server has mapped it.
        zs::testing::runEventsUntil(
            [&] { return host.windowHandle() && host.windowHandle()->isExposed(); }, 5s);
    }
    QWidget host;
    StandInCanvas* canvas;
};

// The clipboard as another program reads it, with our loop running to serve it.
QString clipboardText() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o"});
    zs::testing::runEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10s);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

QString currentToast() {
    const auto toast = ToastWindow::current();
    return toast ? toast->message() : QString();
}

TEST(X11QRCodeChoiceTest, OneCodeIsCopiedAtOnceAndNoneSaysSo) {
    Scene scene;
    QRCodeEditorFake editor;
    editor.recognizeQRCode(pageImage({800, 600}, {{{300, 200}, qrImage("https://one.test/ä")}}),
                           scene.canvas, &scene.host);
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return editor.ended == 1; }, 20s));
    EXPECT_EQ(clipboardText(), QStringLiteral("https://one.test/ä"));
    EXPECT_EQ(currentToast(), localized("qrCodeCopied"));
    EXPECT_EQ(editor.shown, 0);

    editor.recognizeQRCode(pageImage({800, 600}, {}), scene.canvas, &scene.host);
    ASSERT_TRUE(zs::testing::runEventsUntil(
        [&] { return currentToast() == localized("qrCodeNotFound"); }, 20s));
    EXPECT_EQ(editor.ended, 1);
    EXPECT_EQ(editor.recognition.overlayView(), nullptr);
    ToastWindow::dismissCurrent();
}

TEST(X11QRCodeChoiceTest, WithTwoCodesAClickOnAButtonCopiesAndBesideThemReachesTheCanvas) {
    Scene scene;
    QRCodeEditorFake editor;
    editor.recognizeQRCode(
        pageImage({800, 600}, {{{100, 100}, qrImage("first")}, {{500, 300}, qrImage("second")}}),
        scene.canvas, &scene.host);
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return editor.shown == 1; }, 20s));
    auto* overlay = editor.recognition.overlayView();
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->choiceButtons().size(), 2u);

    // Beside the buttons: the canvas takes the click, the overlay stays.
    click(scene.host.mapToGlobal(QPoint(420, 120)));
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return scene.canvas->presses == 1; }, 5s));
    EXPECT_EQ(editor.ended, 0);
    EXPECT_NE(editor.recognition.overlayView(), nullptr);

    const QAbstractButton* second = overlay->choiceButtons()[1];
    click(second->mapToGlobal(second->rect().center()));
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return editor.ended == 1; }, 5s));
    EXPECT_EQ(scene.canvas->presses, 1);
    EXPECT_EQ(clipboardText(), QStringLiteral("second"));
    EXPECT_EQ(currentToast(), localized("qrCodeCopied"));
    EXPECT_EQ(editor.recognition.overlayView(), nullptr);
    ToastWindow::dismissCurrent();
}

} // namespace
} // namespace zs
