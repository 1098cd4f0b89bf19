#pragma once

// Helpers of the tests that run the real executable under X11 with a temporary home.

#include "FakeSystemTray.h"
#include "TempHome.h"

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

/// Runs xdotool and returns what it printed, trimmed.
inline std::string xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    process.waitForFinished(5000);
    return process.readAllStandardOutput().trimmed().toStdString();
}

/// A window of the test with a pattern in which every pixel differs.
struct PatternWindow {
    static constexpr QRect frame{100, 100, 400, 300};
    QWidget widget;
    QImage pattern{frame.size(), QImage::Format_RGB32};

    PatternWindow() {
        for (int y = 0; y < pattern.height(); ++y)
            for (int x = 0; x < pattern.width(); ++x)
                pattern.setPixel(x, y, qRgb(x % 256, y % 256, (x / 2 + y * 3) % 256));
        widget.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        widget.setGeometry(frame);
        QPalette palette;
        palette.setBrush(QPalette::Window, QBrush(pattern));
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        widget.show();
    }
    std::string id() const { return std::to_string(widget.winId()); }
};

/// A test of the program under a temporary home; the program, when still running at the end,
/// must leave cleanly on SIGTERM.
struct ProgramTest : ::testing::Test {
    TempHome home;
    std::filesystem::path logFolder = programLogFolder(home);
    std::unique_ptr<QProcess> program;

    void SetUp() override { ASSERT_TRUE(QFile::exists(kExecutable)) << kExecutable.toStdString(); }

    void TearDown() override {
        if (program && program->state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
            EXPECT_TRUE(program->waitForFinished(20000));
            EXPECT_EQ(program->exitCode(), 0);
        }
    }
};

} // namespace zs::testing
