#include "EventLoop.h"
#include "FakeSystemTray.h"
#include "ProgramUnderTest.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "X11TestDesktop.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::logText;
using testing::press;
using testing::waitFor;

/// A picture that does not compress, over the whole display: its PNG takes a while to write.
struct NoiseWindow {
    QWidget widget;
    QImage noise;

    NoiseWindow() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        noise = QImage(screen.size(), QImage::Format_RGB32);
        QRandomGenerator random(54);
        for (int y = 0; y < noise.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        widget.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        widget.setGeometry(screen);
        QPalette palette;
        palette.setBrush(QPalette::Window, QBrush(noise));
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        widget.show();
    }
};

/// A PNG that ends with its closing chunk and decodes to the display's size.
bool wholePicture(const fs::path& file) {
    const std::string bytes = testing::readFile(file);
    static const std::string iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    if (bytes.size() < iend.size() || bytes.compare(bytes.size() - iend.size(), iend.size(), iend))
        return false;
    QImage picture;
    return picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()),
                                "PNG") &&
           picture.size() == QGuiApplication::primaryScreen()->geometry().size();
}

struct Folder {
    std::vector<fs::path> pictures;
    std::vector<fs::path> hidden;
};

Folder contents(const fs::path& folder) {
    Folder found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().filename().string().front() == '.')
            found.hidden.push_back(entry.path());
        else
            found.pictures.push_back(entry.path());
    }
    return found;
}

std::size_t peakMemory(pid_t pid) {
    const std::string status = testing::readFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;
}

/// The program under a window manager, over a noise window, saving to "Shots" under the
/// template "Shot".
struct X11Saves : testing::ProgramTest {
    fs::path shots = home.path() / "Shots";
    std::optional<testing::X11TestDesktop> desktop;
    std::unique_ptr<NoiseWindow> noise;

    void SetUp() override {
        ProgramTest::SetUp();
        if (HasFatalFailure())
            return;
        desktop.emplace(testing::DesktopKind::openbox);
        ASSERT_TRUE(desktop->isValid());
    }

    void storeSaveSettings(bool withFolder) {
        UserDefaults store(home.path() / ".config/zento-screenshot");
        store.set("imageFilenameTemplate", PlistValue(std::string("Shot")));
        if (withFolder)
            store.set("screenshotSaveDirectory", PlistValue(shots.string()));
    }

    void showNoise() {
        noise = std::make_unique<NoiseWindow>();
        const QRect corner(0, 0, 64, 64);
        ASSERT_TRUE(testing::runEventsUntil(
            [&] { return testing::rootPicture(corner) == noise->noise.copy(corner); }));
    }

    /// The whole display captured, then Ctrl+S and Return in the save dialog; returns as soon
    /// as Return is sent.
    void captureAndSave() {
        press("shift+ctrl+2");
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        ASSERT_TRUE(waitFor([] { return overlayShown(); }, 20s)) << logText(logFolder);
        std::this_thread::sleep_for(300ms);
        // Without --sync: the pointer is often there already from the round before.
        ASSERT_EQ(
            QProcess::execute("xdotool", {"mousemove", QString::number(screen.center().x()),
                                          QString::number(screen.center().y()), "click", "1"}),
            0);
        std::this_thread::sleep_for(200ms);
        press("ctrl+s");
        // The dialog comes up over the overlay and takes the keys.
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(QProcess::execute("xdotool", {"key", "--clearmodifiers", "Return"}), 0);
    }

    /// The editor's environment on a slow disk: a picture takes about half a second to write.
    QProcessEnvironment slowDiskEnvironment() const {
        auto environment = editorEnvironment();
        environment.insert("LD_PRELOAD", ZS_SLOW_FILES);
        environment.insert("ZS_SLOW_WRITE_FOLDER", QString::fromStdString(shots.string()));
        // The preloaded library comes before the sanitizer's run-time.
        environment.insert("ASAN_OPTIONS",
                           environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        return environment;
    }

    void endWith(int signal) {
        ::kill(static_cast<pid_t>(program->processId()), signal);
        ASSERT_TRUE(program->waitForFinished(20000));
    }
};

TEST_F(X11Saves, KilledOrEndedRightAfterReturnASaveIsWholeOrAbsentAndItsLeftoversGo) {
    storeSaveSettings(true);
    showNoise();
    struct Round {
        int signal;
        // After Return; for kill -9, after the save's first file has shown up.
        int delayMs;
    };
    // Kill -9 in the write; SIGTERM right after Return, as a logout sends it.
    const std::vector<Round> rounds = {{SIGKILL, 0}, {SIGKILL, 100}, {SIGKILL, 250}, {SIGKILL, 400},
                                       {SIGTERM, 0}, {SIGTERM, 60},  {SIGTERM, 150}};
    int killed = 0;
    std::size_t savedBefore = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE(
            (round.signal == SIGKILL ? "kill -9 into the write after " : "SIGTERM after ") +
            std::to_string(round.delayMs) + " ms");
        fs::remove_all(logFolder);
        launch(slowDiskEnvironment());
        captureAndSave();
        // Any new entry of the folder: the save has begun to write.
        const auto entries = [&] {
            const Folder now = contents(shots);
            return now.hidden.size() + now.pictures.size();
        };
        const std::size_t before = entries();
        if (round.signal == SIGKILL) {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (entries() == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(round.delayMs));
        endWith(round.signal);
        const Folder now = contents(shots);
        std::size_t whole = 0;
        for (const fs::path& picture : now.pictures) {
            whole += wholePicture(picture) ? 1 : 0;
            EXPECT_TRUE(wholePicture(picture)) << picture << " is cut";
        }
        if (round.signal == SIGTERM) {
            EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program->exitCode(), 0);
            // The save in progress was finished before the end.
            EXPECT_EQ(now.pictures.size(), savedBefore + 1) << logText(logFolder);
        } else {
            ++killed;
        }
        std::printf("[ figure ] %s after %d ms: %zu pictures, %zu whole, %zu temporaries left\n",
                    round.signal == SIGKILL ? "kill -9 into the write" : "SIGTERM after Return",
                    round.delayMs, now.pictures.size(), whole, now.hidden.size());
        savedBefore = now.pictures.size();
        program.reset();
    }

    // What the kills left is old by the next save, which sweeps it away.
    for (const fs::path& left : contents(shots).hidden) {
        struct timespec old[2];
        clock_gettime(CLOCK_REALTIME, &old[0]);
        old[0].tv_sec -= 120;
        old[1] = old[0];
        ASSERT_EQ(utimensat(AT_FDCWD, left.c_str(), old, 0), 0);
    }
    fs::remove_all(logFolder);
    launch(editorEnvironment());
    captureAndSave();
    ASSERT_TRUE(waitFor([&] { return contents(shots).pictures.size() == savedBefore + 1; }, 20s))
        << logText(logFolder);
    const Folder last = contents(shots);
    EXPECT_EQ(last.hidden, std::vector<fs::path>{});
    for (const fs::path& picture : last.pictures)
        EXPECT_TRUE(wholePicture(picture)) << picture;
    EXPECT_EQ(killed, 4);
}

TEST_F(X11Saves, APipeOrADeviceInPlaceOfTheFolderFilesNeitherHangsTheSaveNorFloodsMemory) {
    struct Row {
        const char* name;
        fs::path path;
        bool device;
    };
    const fs::path config = home.path() / ".config";
    const std::vector<Row> rows = {
        {"user-dirs.dirs: named pipe", config / "user-dirs.dirs", false},
        {"user-dirs.dirs: link to /dev/zero", config / "user-dirs.dirs", true},
        {"the toolkit's shared dialog file: named pipe", config / "QtProject.conf", false},
        {"our dialog file: named pipe", config / "zento-screenshot/dialogs/QtProject.conf", false},
        {"our dialog file: link to /dev/zero", config / "zento-screenshot/dialogs/QtProject.conf",
         true},
    };
    showNoise();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        program.reset();
        fs::remove_all(config);
        fs::remove_all(home.path() / ".local");
        fs::remove_all(home.path() / "Desktop");
        // No folder of our own: the save goes to the desktop folder as user-dirs.dirs names it.
        storeSaveSettings(false);
        fs::create_directories(row.path.parent_path());
        if (row.device)
            fs::create_symlink("/dev/zero", row.path);
        else
            ASSERT_EQ(mkfifo(row.path.c_str(), 0600), 0);

        launch(editorEnvironment());
        captureAndSave();
        // The folder falls back to its default name.
        EXPECT_TRUE(waitFor([&] { return fs::exists(home.path() / "Desktop/Shot.png"); }, 20s))
            << logText(logFolder);
        EXPECT_TRUE(wholePicture(home.path() / "Desktop/Shot.png"));
        const std::size_t peak = peakMemory(static_cast<pid_t>(program->processId()));
        std::printf("[ figure ] %s: peak memory %zu MiB\n", row.name, peak >> 20);
        EXPECT_LT(peak, std::size_t(1) << 30);
        if (row.path.parent_path() == config) {
            // Nobody else's file is moved: it is just not read.
            EXPECT_TRUE(fs::exists(fs::symlink_status(row.path)));
        }
        // Still answering: it ends on SIGTERM.
        endWith(SIGTERM);
        EXPECT_EQ(program->exitCode(), 0);
        program.reset();
    }
}

TEST_F(X11Saves, AnUnknownDisplayPlatformEndsWithOurMessage) {
    QProcess run;
    auto environment = testing::programEnvironment(home);
    environment.insert("QT_QPA_PLATFORM", "bogus");
    run.setProcessEnvironment(environment);
    run.start(testing::kExecutable, {"--silent-relaunch"});
    ASSERT_TRUE(run.waitForFinished(30000));
    const std::string said = run.readAllStandardError().toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(run.exitCode(), 1) << said;
    EXPECT_NE(said.find("Zento Screenshot cannot start: the display platform \"bogus\" is not "
                        "available."),
              std::string::npos)
        << said;
}

} // namespace
} // namespace zs
