#pragma once

// Helpers of the tests that run the real executable under X11 with a temporary home.

#include "BubbleContentView.h"
#include "FakeSystemTray.h"
#include "TempHome.h"
#include "ToastWindow.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace zs::testing {

inline const QString kExecutable =
    QStringLiteral(ZS_BINARY_DIR "/Zento Screenshot.app/Contents/MacOS/Zento Screenshot");

/// Polls the condition every 50 ms until it holds or the timeout passes.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

/// Every log file of the folder, concatenated.
inline std::string logText(const std::filesystem::path& folder) {
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".log")
            text += readFile(entry.path());
    }
    return text;
}

/// The program's log folder below a temporary home.
inline std::filesystem::path programLogFolder(const TempHome& home) {
    return home.path() / ".local/share/com.zento.screenshot/Log";
}

/// The environment of a program run: an X11 session with a runtime folder of its own, so the
/// single-instance socket never meets anyone else's, and test settings that name no statistics
/// server, so a build with one still sends nothing from a test.
inline QProcessEnvironment programEnvironment(const TempHome& home) {
    const std::filesystem::path runtime = home.path() / "run";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const std::filesystem::path settings = home.path() / "test-settings.json";
    if (!std::filesystem::exists(settings))
        writeFile(settings, R"({"statisticsOrigin": ""})");
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZS_TEST_SETTINGS", QString::fromStdString(settings.string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("XDG_SESSION_TYPE", "x11");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    return environment;
}

/// Finishes a capture the program has opened: once its overlay covers the primary display, a
/// click selects the whole display and the editor's confirm (Ctrl+C) copies it.
inline bool selectDisplayAndConfirm(std::chrono::milliseconds timeout) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    if (!waitFor([&] { return !mappedTopLevelsOfSize(screen.size()).empty(); }, timeout))
        return false;
    // The keyboard grab follows the mapping within a few retries of the grab owner.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const QPoint centre = screen.center();
    if (QProcess::execute("xdotool", {"mousemove", QString::number(centre.x()),
                                      QString::number(centre.y()), "click", "1"}) != 0)
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return QProcess::execute("xdotool", {"key", "--clearmodifiers", "ctrl+c"}) == 0;
}

/// True once the log says the launch, hot keys included, has run.
inline bool programLaunched(const std::filesystem::path& logFolder) {
    return logText(logFolder).find("APPVersion: ") != std::string::npos;
}

/// The X clipboard as an outside client reads it.
inline QByteArray clipboard(const QString& type) {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", type, "-o"});
    if (!xclip.waitForFinished(5000) || xclip.exitCode() != 0)
        return {};
    return xclip.readAllStandardOutput();
}

/// Waits until the X clipboard holds a PNG picture and hands its bytes over.
inline bool waitForClipboardPng(QByteArray& png, std::chrono::milliseconds timeout) {
    return waitFor(
        [&] {
            png = clipboard("image/png");
            return png.startsWith("\x89PNG");
        },
        timeout);
}

/// Waits until the X clipboard holds a PNG picture and decodes it; false when none came or it
/// does not decode.
inline bool waitForClipboardPicture(QImage& picture, std::chrono::milliseconds timeout) {
    QByteArray png;
    return waitForClipboardPng(png, timeout) && picture.loadFromData(png, "PNG");
}

/// Runs xdotool and returns what it printed, trimmed.
inline std::string xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    process.waitForFinished(5000);
    return process.readAllStandardOutput().trimmed().toStdString();
}

/// Whether our toast with the text is on screen: a window of the toast's size for it, centred
/// on the primary display.
inline bool toastShown(const QString& text) {
    const QSizeF size = ToastWindow::contentSize(text, BubbleContentView::messageFont());
    const QSize window(int(std::ceil(size.width())), int(std::ceil(size.height())));
    const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
    for (const QRect& found : mappedTopLevelsOfSize(window)) {
        if ((found.center() - centre).manhattanLength() <= 2)
            return true;
    }
    return false;
}

/// A key press (xdotool's key names, "shift+ctrl+2"), then a moment for the program to take it.
inline void press(const char* keys) {
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "--clearmodifiers", keys}), 0) << keys;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

/// A drag with the left button, through two points on the way.
inline void drag(QPoint from, QPoint to) {
    const auto at = [](QPoint p) {
        return QStringList{QString::number(p.x()), QString::number(p.y())};
    };
    xdotool(QStringList{"mousemove"} + at(from) + QStringList{"mousedown", "1"});
    xdotool(QStringList{"mousemove"} + at((from * 3 + to) / 4));
    xdotool(QStringList{"mousemove"} + at((from + to) / 2));
    xdotool(QStringList{"mousemove"} + at(to));
    xdotool(QStringList{"mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

/// A click with the left button once the pointer is there.
inline void clickAt(QPoint p) {
    xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    xdotool({"click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

/// A window of the test showing a picture, undecorated and out of any window manager's hands.
struct PictureWindow {
    static constexpr QRect frame{100, 100, 400, 300};
    QWidget widget;
    QImage picture;

    explicit PictureWindow(const QImage& shown)
        : picture(shown.convertToFormat(QImage::Format_RGB32)) {
        widget.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        widget.setGeometry(frame);
        QPalette palette;
        palette.setBrush(QPalette::Window, QBrush(picture));
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        widget.show();
    }
    std::string id() const { return std::to_string(widget.winId()); }
};

/// A picture window with a pattern in which every pixel differs.
struct PatternWindow : PictureWindow {
    QImage pattern = picture;

    PatternWindow() : PictureWindow(makePattern()) {}

    static QImage makePattern() {
        QImage pattern(frame.size(), QImage::Format_RGB32);
        for (int y = 0; y < pattern.height(); ++y)
            for (int x = 0; x < pattern.width(); ++x)
                pattern.setPixel(x, y, qRgb(x % 256, y % 256, (x / 2 + y * 3) % 256));
        return pattern;
    }
};

/// A test of the program under a temporary home; the program, when still running at the end,
/// must leave cleanly on SIGTERM.
struct ProgramTest : ::testing::Test {
    TempHome home;
    std::filesystem::path logFolder = programLogFolder(home);
    std::unique_ptr<QProcess> program;

    void SetUp() override { ASSERT_TRUE(QFile::exists(kExecutable)) << kExecutable.toStdString(); }

    /// The environment of an editor run: programEnvironment without a session bus.
    QProcessEnvironment editorEnvironment() const {
        auto environment = programEnvironment(home);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        return environment;
    }

    /// Starts the program in the environment and waits until its launch has run.
    void launch(const QProcessEnvironment& environment) {
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->start(kExecutable, {"--silent-relaunch"});
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return programLaunched(logFolder); }, std::chrono::seconds(30)))
            << logText(logFolder);
    }

    /// Whether the capture overlay (and so the editor) covers the primary display.
    static bool overlayShown() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return !mappedTopLevelsOfSize(screen.size()).empty();
    }

    /// The area hot key, then a drag over the area.
    void selectArea(const QRect& area) {
        press("shift+ctrl+2");
        ASSERT_TRUE(waitFor([] { return overlayShown(); }, std::chrono::seconds(20)))
            << logText(logFolder);
        // The keyboard grab follows the mapping within a few retries of the grab owner.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    void TearDown() override {
        if (program && program->state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
            EXPECT_TRUE(program->waitForFinished(20000));
            EXPECT_EQ(program->exitCode(), 0);
        }
    }
};

} // namespace zs::testing
