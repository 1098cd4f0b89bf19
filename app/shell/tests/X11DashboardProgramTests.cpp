// The dashboard and the application menu of the real program under a temporary home.

#include "AppLanguageType.h"
#include "FakeSystemTray.h"
#include "LocalStatisticsStorage.h"
#include "LoopbackHttpsServer.h"
#include "MainWindowViewController.h"
#include "ProgramUnderTest.h"
#include "TempHome.h"
#include "X11KeyHolder.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <zip.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitFor;
using Server = testing::LoopbackHttpsServer;

// The content's layout, as MainViewController places it inside the window.
constexpr int kContentWidth = MainWindowViewController::kWidth;
constexpr int kContentHeight = MainWindowViewController::kHeight;
// These distances are counted from the content's top left corner. Unlike the width and height
// above, they are written out by hand, so a change of the dashboard's layout has to be repeated
// here or the clicks miss.
constexpr int kTileTop = 66;
constexpr int kTileHeight = 160;
constexpr int kButtonRowCentre = 262;
constexpr int kMargin = 24;

// The value is the number of Down presses that reach the item from the closed state, so the order
// must be the menu's own: settings is 3, log is 5.
enum class MenuItem { about = 1, checkForUpdates, settings, feedback, log, hide, quit };

// False stands for a program that did not start, ran for more than ten seconds or ended with an
// error. The output is filled in on success alone.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

/// The windows shown under a name, by exact match.
std::vector<QByteArray> visibleWindows(const QString& name) {
    QByteArray output;
    // The name is a regular expression for xdotool, so the anchors keep longer titles out. A
    // failed run gives an empty list, the same answer as no such window.
    if (!run("xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"}, &output))
        return {};
    std::vector<QByteArray> ids;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.trimmed().isEmpty())
            ids.push_back(line.trimmed());
    }
    return ids;
}

// Reads lines such as WIDTH=800 into a map. A key that is absent or not a number counts as 0,
// while a failed run gives no rectangle.
std::optional<QRect> geometry(const QByteArray& window) {
    QByteArray output;
    if (!run("xdotool", {"getwindowgeometry", "--shell", QString::fromLatin1(window)}, &output))
        return std::nullopt;
    std::map<QByteArray, int> values;
    for (const QByteArray& line : output.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0)
            values[line.left(equals)] = line.mid(equals + 1).toInt();
    }
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

// Uses the real pointer of the display. The pause gives the program time to act before the next
// step, and true says only that the click was sent.
bool click(QPoint point) {
    const bool done = run("xdotool", {"mousemove", QString::number(point.x()),
                                      QString::number(point.y()), "click", "1"});
    std::this_thread::sleep_for(300ms);
    return done;
}

// The program runs as a process of its own, so the tests judge it from outside: by its windows and
// pixels, its standard output, its log, the files it writes and the requests that reach the
// loopback server. The base class's home is built first, which lets the members below use its
// path.
struct X11DashboardProgram : testing::ProgramTest {
    Server server{home.path()};
    fs::path out = home.path() / "out.txt";
    fs::path opened = home.path() / "opened.txt";
    // Not created here. A test that wants a desktop names it in user-dirs.dirs and makes the
    // folder itself.
    fs::path desktop = home.path() / "Schreibtisch";
    QProcessEnvironment environment;

    // Prepares files and environment but does not start the program, so a test can still add
    // settings or change the language before calling start.
    void SetUp() override {
        ProgramTest::SetUp();
#ifndef ZS_TEST_HOOKS
        GTEST_SKIP() << "built without ZS_TEST_HOOKS: the program reads no test settings";
#endif
        server.set("/feed.xml", Server::file("<rss/>"));
        // A feed so that Check for Updates is there; no statistics server.
        testing::writeFile(home.path() / "test-settings.json",
                           R"({"statisticsOrigin": "", "feedURL": ")" + server.url("/feed.xml") +
                               R"(", "caFile": ")" + server.caFile().string() + R"("})");
        // A desktop opener that records the page instead of starting a browser.
        testing::writeFile(home.path() / "bin/xdg-open",
                           "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
        // The script has to be executable, or the search through PATH would pass it over.
        fs::permissions(home.path() / "bin/xdg-open", fs::perms(0755));
        environment = testing::programEnvironment(home);
        // The test's own folder goes first, so its xdg-open is found before the system's.
        environment.insert("PATH", QString::fromStdString((home.path() / "bin").string()) + ":" +
                                       environment.value("PATH"));
        // LC_ALL, LC_MESSAGES and LANGUAGE outrank LANG, so values inherited from the user's
        // session would override the language set below. The others tell of that session's desktop
        // and browser, on which the result must not depend.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DEFAULT_BROWSER", "BROWSER", "LC_ALL",
                                 "LC_MESSAGES", "LANGUAGE", "DESKTOP_SESSION"})
            environment.remove(name);
        environment.insert("LANG", "en_US.UTF-8");
    }

    // Can be called again within a test once the earlier process has ended, since the assignment
    // destroys its QProcess. An assertion that fails in here leaves start only; the test itself
    // goes on to its next line.
    void start(const QStringList& arguments = {}) {
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Appending keeps what an earlier start in the same test printed.
        program->setStandardOutputFile(QString::fromStdString(out.string()), QIODevice::Append);
        program->start(testing::kExecutable, arguments);
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return testing::programLaunched(logFolder); }, 30s))
            << testing::logText(logFolder);
    }

    /// The dashboard's content rectangle on the screen (the menu bar is above it).
    std::optional<QRect> content() {
        std::optional<QRect> found;
        waitFor(
            [&] {
                const auto windows = visibleWindows("Zento Screenshot");
                // Waits for exactly one window of that name; with none or two it looks again until
                // the time is up.
                if (windows.size() == 1)
                    found = geometry(windows[0]);
                return found.has_value();
            },
            15s);
        if (!found)
            return std::nullopt;
        // Measured from the window's lower edge, so the menu bar's height need not be known.
        // QRect::bottom is the last row inside, hence the + 1: a window at y 100 that is 30 taller
        // than the content gives a top of 130.
        return QRect(found->x(), found->bottom() + 1 - kContentHeight, kContentWidth,
                     kContentHeight);
    }
    // Four tiles share the width left by two margins and three gaps of 10 pixels. If the content
    // were 678 wide, a tile would be (678 - 48 - 30) / 4 = 150, and the centre of position 1 would
    // lie at 24 + 160 + 75 = 259. Positions count from 0.
    QPoint tileCentre(const QRect& area, int position) {
        const double width = (kContentWidth - 2 * kMargin - 30) / 4.0;
        const double x = kMargin + position * (width + 10) + width / 2;
        return area.topLeft() + QPoint(int(x), kTileTop + kTileHeight / 2);
    }
    /// Opens the application menu from the dashboard's menu bar and chooses an item.
    bool choose(MenuItem item) {
        const auto area = content();
        if (!area)
            return false;
        // Ten pixels above the content is inside the menu bar, and 30 from the left is on its
        // first menu.
        if (!click(area->topLeft() + QPoint(30, -10)))
            return false;
        // The item is reached by keyboard, which needs no knowledge of the rows' heights: log is
        // five times Down, then Return. The delay keeps the presses apart.
        QStringList keys{"key", "--delay", "60"};
        for (int i = 0; i < static_cast<int>(item); ++i)
            keys << "Down";
        keys << "Return";
        // True means that the keys were sent. Whether the item did anything is for the caller to
        // check, which also lets a test choose items that should have no effect.
        const bool done = run("xdotool", keys);
        std::this_thread::sleep_for(400ms);
        return done;
    }
    std::string printed() const {
        return testing::readFile(out);
    }
    size_t count(const std::string& text, const std::string& part) const {
        size_t n = 0;
        // Moves on by one character after each hit, so overlapping hits count too: "aa" is found
        // twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    // Gathers the event keys of all program versions in the record file. It is a set, so it tells
    // whether an event was recorded but not how often.
    std::set<std::string> usageEvents() const {
        const fs::path records =
            home.path() / ".local/share/com.zento.screenshot/Statistic/statistics_records.json";
        std::set<std::string> keys;
        // The program may not have written the file yet, or may be writing it at this moment. Text
        // that cannot be parsed counts as no events, and the callers ask again until their time
        // runs out.
        try {
            const auto storage =
                LocalStatisticsStorage::decode(nlohmann::json::parse(testing::readFile(records)));
            for (const auto& [version, bucket] : storage.buckets) {
                // A version's bucket may have no active usage, so it is tested before its data is
                // read.
                if (bucket.usageActive) {
                    for (const auto& [key, texts] : bucket.usageActive->data)
                        keys.insert(key);
                }
            }
        } catch (const std::exception&) {
        }
        return keys;
    }
};

TEST_F(X11DashboardProgram, TheWindowTileThenCaptureStartsAWindowCapture) {
    start();
    const auto area = content();
    ASSERT_TRUE(area);
    // The area tile is the selected one: its plate is the selection's gradient, not the
    // dark plate of the others.
    QImage screen;
    // Samples 58 pixels left of the tile's centre and 80 - 8 = 72 above it, which is 8 below its
    // top edge.
    auto plate = [&](int position) {
        // Inside the rounded corner, away from the icon and the text.
        const QPoint corner = tileCentre(*area, position) - QPoint(58, kTileHeight / 2 - 8);
        // The picture covers the content alone, so the screen position is turned into one relative
        // to its corner.
        return screen.pixelColor(corner - area->topLeft());
    };
    // Once the window has been painted.
    EXPECT_TRUE(waitFor(
        [&] {
            // Taken anew at each try, since an early picture can show the window before its first
            // paint. The last one is kept for the other tiles.
            screen = testing::rootPicture(*area);
            return plate(0).blue() > 150;
        },
        10s))
        << plate(0).name().toStdString();
    // The limits of 150 and 130 leave a gap, so a small change of shade does not turn a selected
    // tile into an unselected one.
    for (int position = 1; position < 4; ++position)
        EXPECT_LT(plate(position).blue(), 130) << position;

    ASSERT_TRUE(click(tileCentre(*area, 2)));
    // Hits the button at the right end of the row, 20 pixels inside the margin.
    ASSERT_TRUE(click(area->topLeft() + QPoint(kContentWidth - kMargin - 20, kButtonRowCentre)));
    EXPECT_TRUE(waitFor([] { return visibleWindows("Zento Screenshot").empty(); }, 10s));
    EXPECT_TRUE(waitFor(
        [&] {
            const auto events = usageEvents();
            // Both keys have to be in the file on disk, which may be written some time after the
            // capture has begun.
            return events.contains("1000") && events.contains("1004");
        },
        15s))
        << "events so far: " << usageEvents().size();
    // Leaves the capture, so the overlay does not stay on the display.
    run("xdotool", {"key", "Escape"});
}

// Another program holds the whole keyboard (a game, a menu of its own): the overlay's grab is
// refused, yet Escape, which goes to that program, still cancels the capture.
TEST_F(X11DashboardProgram, EscapeCancelsACaptureWhoseKeyboardAnotherProgramHolds) {
    start();
    const auto area = content();
    ASSERT_TRUE(area);
    // Taken after the dashboard is up and before the capture is started, so the overlay meets a
    // keyboard that is already held. The pointer stays free, and the click below still reaches the
    // dashboard.
    testing::X11KeyHolder holder{testing::X11KeyHolder::WholeKeyboard{}};
    ASSERT_TRUE(holder.isHolding());
    ASSERT_TRUE(click(area->topLeft() + QPoint(kContentWidth - kMargin - 20, kButtonRowCentre)));
    // The overlay is told from other windows by its size: it is a mapped top-level window that
    // covers the whole screen.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_TRUE(waitFor([&] { return !testing::mappedTopLevelsOfSize(screen).empty(); }, 15s))
        << testing::logText(logFolder);
    // Escape must not be sent before the program has finished trying for the keyboard, or the test
    // would not reach the case it is about. The log line marks that moment.
    ASSERT_TRUE(waitFor(
        [&] { return testing::logText(logFolder).find("stage=input.grab") != std::string::npos; },
        10s))
        << "the keyboard grab was given up";
    run("xdotool", {"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return testing::mappedTopLevelsOfSize(screen).empty(); }, 10s))
        << "the overlay is gone";
    // Shows that the key was passed on to its holder and not swallowed on the way.
    EXPECT_GE(holder.replayedPresses(), 1) << "the key went to the other program";
    EXPECT_TRUE(waitFor([&] { return usageEvents().contains("1010"); }, 15s)) << "cancelled";
}

TEST_F(X11DashboardProgram, FeedbackOpensTheEnglishAndTheJapanesePage) {
    for (const char* lang : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(lang);
        // Replaces the value from SetUp; start hands the environment to the new process.
        environment.insert("LANG", lang);
        start();
        const auto area = content();
        ASSERT_TRUE(area);
        ASSERT_TRUE(click(area->topLeft() + QPoint(kMargin + 8, kButtonRowCentre)));
        ASSERT_TRUE(waitFor([&] { return fs::exists(opened); }, 10s));
        // The dashboard stays.
        EXPECT_EQ(visibleWindows("Zento Screenshot").size(), 1u);
        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        // The process must be gone before the next round starts another one in the same home.
        ASSERT_TRUE(program->waitForFinished(20000));
    }
    // The file has one line for each opening, so the exact comparison checks the order and rules
    // out a page opened twice.
    const std::string pages = testing::readFile(opened);
    EXPECT_EQ(pages, *AppLanguage::feedbackURL(AppLanguageType::en) + "\n" +
                         *AppLanguage::feedbackURL(AppLanguageType::ja) + "\n");
}

TEST_F(X11DashboardProgram, LogWritesTheArchiveToTheDesktopFolder) {
    testing::writeFile(home.path() / ".config/user-dirs.dirs",
                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    // Without the folder: nothing written, the failure logged.
    start();
    // user-dirs.dirs names the folder, but it does not exist yet.
    ASSERT_TRUE(choose(MenuItem::log));
    EXPECT_TRUE(waitFor(
        [&] {
            return testing::logText(logFolder).find("[Log] export failed: no desktop folder") !=
                   std::string::npos;
        },
        10s))
        << testing::logText(logFolder);
    // The export must not create the missing folder by itself.
    EXPECT_FALSE(fs::exists(desktop));

    // Made while the program is running: the second export has to look for the folder again and
    // not keep the earlier answer.
    fs::create_directories(desktop);
    ASSERT_TRUE(choose(MenuItem::log));
    const fs::path archive = desktop / "ZentoScreenshot_Logs.zip";
    ASSERT_TRUE(waitFor([&] { return fs::exists(archive); }, 15s));
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(zip, nullptr) << error;
    bool folder = false;
    bool log = false;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        const std::string name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        // A zip entry whose name ends in a slash is a folder. The archive needs that entry as well
        // as at least one log file under the same prefix.
        folder = folder || (name.starts_with("LoggerKitExport-") && name.ends_with("/"));
        log = log || (name.starts_with("LoggerKitExport-") && name.ends_with(".log"));
    }
    zip_close(zip);
    EXPECT_TRUE(folder);
    EXPECT_TRUE(log);
}

TEST_F(X11DashboardProgram, AboutTwiceShowsOneWindow) {
    start();
    ASSERT_TRUE(choose(MenuItem::about));
    // The printed line is the sign that the item was carried out. Waiting for the first one keeps
    // the second choice from running into it.
    ASSERT_TRUE(waitFor([&] { return count(printed(), "打开About!!!") == 1; }, 10s));
    ASSERT_TRUE(choose(MenuItem::about));
    // A count of two proves that the second choice arrived, so a single window below cannot be due
    // to a lost key press.
    ASSERT_TRUE(waitFor([&] { return count(printed(), "打开About!!!") == 2; }, 10s));
    EXPECT_EQ(visibleWindows("About").size(), 1u);
}

TEST_F(X11DashboardProgram, AMandatoryUpdateLeavesOnlyTheUpdateCheck) {
    // Written before the start, so the program finds the flag in its settings when it comes up.
    testing::writeFile(home.path() / ".config/zento-screenshot/com.zento.screenshot.plist",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                       "<dict>\n\t<key>has_pending_mandatory_update</key>\n\t<true/>\n"
                       "</dict>\n</plist>\n");
    testing::writeFile(home.path() / ".config/user-dirs.dirs",
                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    fs::create_directories(desktop);
    start();
    for (MenuItem item : {MenuItem::about, MenuItem::settings, MenuItem::feedback, MenuItem::log})
        ASSERT_TRUE(choose(item));
    // That nothing happens cannot be waited for, so the program gets a second in which a wrong
    // reaction would show.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count(printed(), "打开About!!!"), 0u);
    EXPECT_TRUE(visibleWindows("About").empty());
    EXPECT_FALSE(fs::exists(opened));
    EXPECT_TRUE(fs::is_empty(desktop));
    // The stored flag is checked with the feed once at start; a feed without an entry lifts
    // nothing.
    EXPECT_TRUE(waitFor([&] { return server.requests().size() == 1; }, 15s));

    // A second request shows that this item still works while the four above are blocked. The
    // count is exact, so a stray check by one of them would be noticed as well.
    ASSERT_TRUE(choose(MenuItem::checkForUpdates));
    EXPECT_TRUE(waitFor([&] { return server.requests().size() == 2; }, 15s));
}

TEST_F(X11DashboardProgram, AKillDuringAnExportLeavesNoPartialArchive) {
    testing::writeFile(home.path() / ".config/user-dirs.dirs",
                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    fs::create_directories(desktop);
    // Enough log to make the export take a while.
    fs::create_directories(logFolder);
    std::string filler;
    // The multiplication scatters the numbers, so the text packs less well than a plain count
    // would: 13 gives 102947 % 100003 = 2944. The largest product, 199999 * 7919, is about 1.58
    // billion and still fits an int.
    for (int i = 0; i < 200000; ++i)
        filler += "filler line " + std::to_string(i * 7919 % 100003) + " of an older run\n";
    // Six files of some 200000 lines at about 34 bytes make roughly 40 MB for the export to pack.
    for (int i = 0; i < 6; ++i)
        testing::writeFile(logFolder / ("ZentoScreenshot_old" + std::to_string(i) + ".log"),
                           filler);
    start();
    const fs::path archive = desktop / "ZentoScreenshot_Logs.zip";
    ASSERT_TRUE(choose(MenuItem::log));
    // Killed as soon as the archive's writing shows on the desktop.
    waitFor([&] { return !fs::is_empty(desktop); }, 15s);
    ::kill(static_cast<pid_t>(program->processId()), SIGKILL);
    // SIGKILL leaves the program no chance to clean up, so what lies on the desktop now is what
    // the export had written up to that moment.
    ASSERT_TRUE(program->waitForFinished(10000));
    program.reset();
    // The kill can land before or after the archive gets its name, so a missing archive is as good
    // a result as a complete one.
    if (fs::exists(archive)) {
        // Only a whole archive ever has the final name.
        int error = 0;
        // ZIP_CHECKCONS adds consistency checks to the opening, so a damaged archive gives a null
        // pointer here.
        zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        EXPECT_NE(zip, nullptr) << error;
        if (zip)
            zip_close(zip);
    }
}

} // namespace
} // namespace zs
