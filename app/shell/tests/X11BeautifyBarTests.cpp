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
};

// Columns right of the test's pattern window (whose dimmed colours could pass for the bars'),
// crossed by both the strip and the beautify bar below a selection at the pattern's left.
constexpr int kFirstColumn = 510;
constexpr int kLastColumn = 640;

/// The bands of rows below `from` that are bar-coloured across those columns, top down.
std::vector<RowRun> barBands(const QImage& screen, int from) {
    std::vector<RowRun> runs;
    for (int y = from; y < screen.height(); ++y) {
        int count = 0;
        for (int x = kFirstColumn; x < kLastColumn; ++x)
            count += isBar(screen.pixelColor(x, y));
        if (count < (kLastColumn - kFirstColumn) * 2 / 3)
            continue;
        if (!runs.empty() && runs.back().bottom == y - 1) {
            runs.back().bottom = y;
        } else {
            runs.push_back({y, y});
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
    // The strip is one band; the bar below it shows as bands of its own (its swatches and
    // slider cross the columns looked at).
    std::vector<RowRun> bands;
    EXPECT_TRUE(waitFor(
        [&] {
            bands = barBands(testing::rootPicture(screen), area.bottom());
            return bands.size() >= 2;
        },
        20s))
        << bands.size() << " bands";
    if (bands.size() >= 2) {
        const RowRun& strip = bands.front();
        const int barTop = bands[1].top;
        const int barBottom = bands.back().bottom;
        EXPECT_GE(strip.bottom - strip.top + 1, 46) << "the strip is whole";
        EXPECT_GE(barTop - strip.bottom, 3) << "a gap between them";
        EXPECT_GE(barBottom - barTop + 1, 28) << "the bar";
        EXPECT_LE(barBottom - barTop + 1, 40) << "the bar";
    }
    testing::press("Escape");
}

} // namespace
} // namespace zs
