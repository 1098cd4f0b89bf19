// A full snapshot of one 3840x2160 monitor and of two side by side, through the snapshot
// provider (content cache warm, events delivered on the main loop), next to Qt's
// QScreen::grabWindow(0) of the same monitors. The benchmark starts its own Xvfb on a free display
// with a 7680x2160 root split into two RandR monitors, and prints milliseconds and the ratio
// of our time to the reference's.

#include "PrivateXvfb.h"
#include "QtMainQueue.h"
#include "ScreenSnapshotProvider.h"
#include "ShareableContent.h"
#include "X11TestScene.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// Times two ways of copying the same monitors of a private X server and prints how they compare.
// main starts the server, points the environment at it, fills g_targets and runs the benchmarks.
// runProvider and runReference time their own loops and pass the totals to record, which leaves
// means in g_meanMs for printSummary. The order in main matters: the server and its monitor layout
// come before QGuiApplication, and the targets before the benchmarks.
constexpr int kMonitorWidth = 3840;
constexpr int kMonitorHeight = 2160;

std::map<std::string, double> g_meanMs;

std::vector<zs::ScreenSnapshotTarget> g_targets;

// The library may call a benchmark several times with growing iteration counts, and the last call
// under a name wins. 50 iterations in 600 ms give 12 ms; no iterations give 0, which printSummary
// takes as not measured.
void record(benchmark::State& state, const std::string& name, double totalMs) {
    const double mean = state.iterations() > 0 ? totalMs / state.iterations() : 0;
    g_meanMs[name] = mean;
    state.counters["ms"] = mean;
}

// Captures the first targets, as many as displays says, so g_targets must hold at least that many.
// The callback writes to locals of the iteration by reference, so an iteration must not end before
// the finished event has come.
void runProvider(benchmark::State& state, std::size_t displays, const std::string& name) {
    auto& provider = zs::ScreenSnapshotProvider::shared();
    std::vector<zs::ScreenSnapshotTarget> targets(g_targets.begin(), g_targets.begin() + displays);
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::size_t images = 0;
        bool finished = false;
        provider.start(targets, {}, [&](const zs::ScreenSnapshotEvent& e) {
            if (e.kind == zs::ScreenSnapshotEvent::Kind::image)
                ++images;
            finished = finished || e.kind == zs::ScreenSnapshotEvent::Kind::finished;
        });
        // The events arrive through this thread's event loop, so it has to be kept running here or
        // finished would never be set.
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        totalMs += timer.nsecsElapsed() / 1e6;
        // Checked after the clock is read. A capture that lacks a monitor would otherwise pass for
        // a fast one.
        if (images != displays)
            state.SkipWithError("a display was not captured");
    }
    record(state, name, totalMs);
}

void runReference(benchmark::State& state, std::size_t displays, const std::string& name) {
    const auto screens = QGuiApplication::screens();
    // Returning before record() leaves no mean, so the summary passes over this pair.
    if (screens.size() < static_cast<qsizetype>(displays)) {
        state.SkipWithError("Qt does not see the monitors");
        return;
    }
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (std::size_t i = 0; i < displays; ++i) {
            // Window 0 stands for the whole screen. The monitors are grabbed one after the other,
            // so the time for two is the sum of both.
            QPixmap pixmap = screens[static_cast<qsizetype>(i)]->grabWindow(0);
            benchmark::DoNotOptimize(pixmap);
        }
        totalMs += timer.nsecsElapsed() / 1e6;
    }
    record(state, name, totalMs);
}

void BM_ProviderOneMonitor(benchmark::State& state) {
    runProvider(state, 1, "provider1");
}
void BM_GrabWindowOneMonitor(benchmark::State& state) {
    runReference(state, 1, "reference1");
}
void BM_ProviderTwoMonitors(benchmark::State& state) {
    runProvider(state, 2, "provider2");
}
void BM_GrabWindowTwoMonitors(benchmark::State& state) {
    runReference(state, 2, "reference2");
}

// Real time is used because the X server is another process, whose work does not show in this
// thread's CPU time.
BENCHMARK(BM_ProviderOneMonitor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrabWindowOneMonitor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProviderTwoMonitors)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrabWindowTwoMonitors)->Unit(benchmark::kMillisecond)->UseRealTime();

// Looking up a name that was never recorded, such as a benchmark filtered out on the command line,
// gives 0, and that pair is not printed.
void printSummary() {
    for (const char* n : {"1", "2"}) {
        const double ours = g_meanMs["provider" + std::string(n)];
        const double reference = g_meanMs["reference" + std::string(n)];
        if (ours <= 0 || reference <= 0)
            continue;
        std::printf("%s monitor(s) of %dx%d: provider %.2f ms, QScreen::grabWindow %.2f ms, "
                    "ratio ours / reference %.3f\n",
                    n, kMonitorWidth, kMonitorHeight, ours, reference, ours / reference);
    }
    const double one = g_meanMs["provider1"];
    const double two = g_meanMs["provider2"];
    // 10 ms for one monitor and 20 ms for two print 2.00.
    if (one > 0 && two > 0)
        std::printf("two monitors take %.2f times one (goal at most 2.5)\n", two / one);
}

} // namespace

int main(int argc, char** argv) {
    std::string display;
    // Asks for a 7680x2160x24 screen, wide enough for both monitors at a depth of 24 bits.
    const pid_t xvfb = zs::bench::startXvfb(
        std::to_string(2 * kMonitorWidth) + "x" + std::to_string(kMonitorHeight) + "x24", display);
    if (xvfb == 0) {
        std::fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    // Both variables must be set before QGuiApplication is constructed, as it reads them to choose
    // its platform and display.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int status = 0;
    {
        // The enclosing block destroys the scene and the application before the server is stopped.
        // The window added below reaches from x = 100 to 7580, so it covers part of both monitors.
        zs::testing::X11TestScene scene;
        auto monitors = scene.setMonitors({QRect(0, 0, kMonitorWidth, kMonitorHeight),
                                           QRect(kMonitorWidth, 0, kMonitorWidth, kMonitorHeight)});
        if (monitors.size() != 2)
            std::fprintf(stderr, "RandR could not split the screen; one monitor only\n");
        // Something other than black to copy.
        scene.addWindow(QRect(100, 100, 2 * kMonitorWidth - 200, kMonitorHeight - 200),
                        QColor(90, 120, 200), "bench");

        QGuiApplication app(argc, argv);
        zs::installQtMainQueue();
        const auto content = zs::ShareableContentSource::x11()->loadContent();
        for (const auto& d : content.displays)
            g_targets.push_back({d.displayID, QRectF(d.pixelBounds), d.scale});
        // runProvider takes two targets without a check of its own, so the benchmarks must not run
        // with fewer. The failure goes into status instead of returning, so that the server is
        // still stopped.
        if (g_targets.size() < 2) {
            std::fprintf(stderr, "need two monitors, found %zu\n", g_targets.size());
            status = 1;
        } else {
            zs::ScreenSnapshotProvider::shared().prefetchContent();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            printSummary();
        }
    }
    zs::bench::stopXvfb(xvfb);
    return status;
}
