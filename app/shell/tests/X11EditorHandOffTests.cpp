#include "EventLoop.h"
#include "FakeSystemTray.h"
#include "ProgramUnderTest.h"
#include "QRCodeTestImages.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QWidget>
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

/// A window of the test showing a picture.
struct PictureWindow {
    static constexpr QRect frame{100, 100, 400, 300};
    QWidget widget;
    QImage picture;

    explicit PictureWindow(QImage shown) : picture(shown.convertToFormat(QImage::Format_RGB32)) {
        widget.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        widget.setGeometry(frame);
        QPalette palette;
        palette.setBrush(QPalette::Window, QBrush(picture));
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        widget.show();
    }
};

void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    process.waitForFinished(5000);
}

void press(const char* keys) {
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "--clearmodifiers", keys}), 0);
    std::this_thread::sleep_for(150ms);
}

void drag(QPoint from, QPoint to) {
    const auto at = [](QPoint p) {
        return QStringList{QString::number(p.x()), QString::number(p.y())};
    };
    xdotool(QStringList{"mousemove"} + at(from) + QStringList{"mousedown", "1"});
    xdotool(QStringList{"mousemove"} + at((from + to) / 2));
    xdotool(QStringList{"mousemove"} + at(to));
    xdotool(QStringList{"mouseup", "1"});
    std::this_thread::sleep_for(150ms);
}

/// The program over a picture window, with Q bound to the editor's QR code item.
struct X11EditorHandOff : testing::ProgramTest {
    std::unique_ptr<PictureWindow> window;
    QRect screen;

    void start(const QImage& shown) {
        {
            UserDefaults store(home.path() / ".config/zento-screenshot");
            const std::string json = R"({"overrides": {
                "toolbar.qrCode": {"binding": {"keyCode": 12, "modifiers": 0}}}})";
            store.set("editor.shortcutConfiguration.v1", PlistData(json.begin(), json.end()));
        }
        program = std::make_unique<QProcess>();
        auto environment = testing::programEnvironment(home);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);

        window = std::make_unique<PictureWindow>(shown);
        ASSERT_TRUE(testing::runEventsUntil(
            [&] { return testing::rootPicture(PictureWindow::frame) == window->picture; }));
        screen = QGuiApplication::primaryScreen()->geometry();
        program->start(kExecutable, {"--silent-relaunch"});
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return testing::programLaunched(logFolder); }, 30s))
            << logText(logFolder);
    }

    bool overlayShown() const { return !testing::mappedTopLevelsOfSize(screen.size()).empty(); }

    void selectArea(const QRect& area) {
        press("shift+ctrl+2");
        ASSERT_TRUE(waitFor([&] { return overlayShown(); }, 20s)) << logText(logFolder);
        std::this_thread::sleep_for(300ms);
        drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
        std::this_thread::sleep_for(300ms);
    }
};

TEST_F(X11EditorHandOff, TheOnlyQRCodeInTheAreaGoesToTheClipboardAsText) {
    const std::string payload = "https://example.invalid/zento?id=42";
    start(testing::pageImage(QSize(400, 300), {{QPoint(120, 70), testing::qrImage(payload)}}));
    selectArea(QRect(150, 140, 300, 220));
    press("q");
    QByteArray text;
    ASSERT_TRUE(waitFor(
        [&] {
            text = clipboard("UTF8_STRING");
            return text == QByteArray::fromStdString(payload);
        },
        30s))
        << "clipboard: " << text.toStdString() << "\n"
        << logText(logFolder);
    EXPECT_TRUE(waitFor([&] { return !overlayShown(); }, 10s)) << "the editor closed";
}

} // namespace
} // namespace zs
