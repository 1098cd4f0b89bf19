#include "EventLoop.h"
#include "ProgramUnderTest.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace zs {
namespace {

using namespace std::chrono_literals;
using testing::logText;
using testing::PatternWindow;
using testing::waitFor;

/// The dark blue of the editor's bars.
bool isBar(QColor c) {
    return c.red() < 40 && c.green() < 50 && c.blue() > 30 && c.blue() < 90;
}

struct RowRun {
    int top;
    int bottom; ///< inclusive
    int widest; ///< the most bar pixels in one of its rows
};

/// The bands of rows below `from` in which at least 120 pixels are bar-coloured, top down.
std::vector<RowRun> barBands(const QImage& screen, int from) {
    std::vector<RowRun> runs;
    for (int y = from; y < screen.height(); ++y) {
        int count = 0;
        for (int x = 0; x < screen.width(); ++x)
            count += isBar(screen.pixelColor(x, y));
        if (count < 120)
            continue;
        if (!runs.empty() && runs.back().bottom == y - 1) {
            runs.back().bottom = y;
            runs.back().widest = std::max(runs.back().widest, count);
        } else {
            runs.push_back({y, y, count});
        }
    }
    return runs;
}

struct X11BeautifyBar : testing::ProgramTest {
    std::unique_ptr<PatternWindow> window;
};

TEST_F(X11BeautifyBar, TheBarHangsBelowTheToolStripWithoutCoveringIt) {
    {
        // The strip carries no beautify item: B switches the mode.
        UserDefaults store(home.path() / ".config/zento-screenshot");
        const std::string json = R"({"overrides": {
            "toolbar.beautify": {"binding": {"keyCode": 11, "modifiers": 0}}}})";
        store.set("editor.shortcutConfiguration.v1", PlistData(json.begin(), json.end()));
        store.set("lastBeautifyPresetID", PlistValue(std::string("transparent")));
    }
    window = std::make_unique<PatternWindow>();
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return testing::rootPicture(PatternWindow::frame) == window->pattern; }));
    testing::xdotool({"windowfocus", "--sync", QString::fromStdString(window->id())});
    launch(editorEnvironment());
    const QRect area(150, 150, 300, 200);
    selectArea(area);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(waitFor(
        [&] { return barBands(testing::rootPicture(screen), area.bottom()).size() == 1; }, 20s))
        << "the strip alone";

    testing::press("b");
    std::vector<RowRun> bands;
    EXPECT_TRUE(waitFor(
        [&] {
            bands = barBands(testing::rootPicture(screen), area.bottom());
            return bands.size() == 2;
        },
        20s))
        << bands.size() << " bands";
    testing::rootPicture(screen).save(QStringLiteral(ZS_BINARY_DIR "/beautify-bar.png"));
    if (bands.size() == 2) {
        const RowRun& strip = bands[0];
        const RowRun& bar = bands[1];
        EXPECT_GE(bar.top - strip.bottom, 3) << "a gap between them";
        EXPECT_GE(strip.bottom - strip.top + 1, 36) << "the strip is whole";
        EXPECT_NEAR(bar.bottom - bar.top + 1, 36, 3) << "the bar is whole";
        EXPECT_GT(strip.widest, bar.widest);
    }
    testing::press("Escape");
}

} // namespace
} // namespace zs
