// From the area hot key to the frozen overlay on screen, at 1920x1080 and 3840x2160, each on
// a private Xvfb: the real program under a temporary home gets Shift+Ctrl+2 through XTest;
// the reference is Debian's flameshot, its daemon up in a session bus of its own, asked with
// `flameshot gui`. One outside xcb client times both: from the request to the MapNotify of a
// window covering the monitor; Escape then closes the overlay. Ours is timed twice: a hot key
// soon after the last session (the panel pool's warm panel) and one after the pool's idle drop.
// Also prints our resident memory with the 4K overlay up. Run by scripts/bench.sh (which
// installs flameshot).

#include "ProgramDesktop.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace zs::bench;

constexpr int kIterations = 8;
constexpr int kIdleIterations = 4;
// Past the 10 s after which the panel pool lets go of a used panel's window buffer.
constexpr auto kIdleWait = 12s;

std::unique_ptr<Desktop> g_desktop;
std::map<std::string, double> g_meanMs;
double g_rssMb = 0;
double g_idleRssMb = 0;

/// Times the hot key to our overlay's mapping; `idleFirst` waits past the pool's idle drop
/// before each hot key.
void timeOurs(benchmark::State& state, bool idleFirst) {
    const int height = static_cast<int>(state.range(0));
    Desktop* d = heldDesktop(state, g_desktop, height);
    if (!d)
        return;
    if (height == 2160 && g_idleRssMb == 0)
        g_idleRssMb = residentMegabytes(d->ours);
    double totalMs = 0;
    int samples = 0;
    for (auto _ : state) {
        if (idleFirst)
            std::this_thread::sleep_for(kIdleWait);
        d->observer->drain();
        const auto start = Clock::now();
        d->observer->press({kShiftL, kControlL, kTwo});
        const auto mapped = d->observer->waitForCoveringMap(10s);
        if (!mapped) {
            state.SkipWithError("the overlay never covered the screen");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(mapped->second - start).count();
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        ++samples;
        std::this_thread::sleep_for(300ms);
        if (height == 2160)
            g_rssMb = std::max(g_rssMb, residentMegabytes(d->ours));
        d->observer->press({kEscape});
        d->observer->waitForUnmap(mapped->first, 5s);
        // The cancel ends on a later turn and the pool warms the panel again.
        std::this_thread::sleep_for(700ms);
    }
    recordMean(state, g_meanMs, (idleFirst ? "oursIdle" : "ours") + std::to_string(height), totalMs,
               samples);
}

void BM_OursHotKeyToFrozenOverlay(benchmark::State& state) {
    timeOurs(state, false);
}

void BM_OursHotKeyAfterIdleToFrozenOverlay(benchmark::State& state) {
    timeOurs(state, true);
}

void BM_FlameshotGuiToOverlay(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    Desktop* d = heldDesktop(state, g_desktop, height);
    if (!d)
        return;
    double totalMs = 0;
    int samples = 0;
    for (auto _ : state) {
        d->observer->drain();
        const auto start = Clock::now();
        const pid_t client = spawn({"flameshot", "gui"}, d->flameshotEnv());
        const auto mapped = d->observer->waitForCoveringMap(10s);
        if (!mapped) {
            stop(client);
            state.SkipWithError("flameshot never covered the screen");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(mapped->second - start).count();
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        ++samples;
        std::this_thread::sleep_for(300ms);
        d->observer->press({kEscape});
        d->observer->waitForUnmap(mapped->first, 5s);
        if (!waitUntil([&] { return waitpid(client, nullptr, WNOHANG) == client; }, 5s))
            stop(client);
        std::this_thread::sleep_for(700ms);
    }
    recordMean(state, g_meanMs, "flameshot" + std::to_string(height), totalMs, samples);
}

void timed(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kIterations);
}

void timedAfterIdle(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kIdleIterations);
}

// One desktop per size, so each size's runs stay together.
BENCHMARK(BM_OursHotKeyToFrozenOverlay)->Arg(1080)->Apply(timed);
BENCHMARK(BM_OursHotKeyAfterIdleToFrozenOverlay)->Arg(1080)->Apply(timedAfterIdle);
BENCHMARK(BM_FlameshotGuiToOverlay)->Arg(1080)->Apply(timed);
BENCHMARK(BM_OursHotKeyToFrozenOverlay)->Arg(2160)->Apply(timed);
BENCHMARK(BM_OursHotKeyAfterIdleToFrozenOverlay)->Arg(2160)->Apply(timedAfterIdle);
BENCHMARK(BM_FlameshotGuiToOverlay)->Arg(2160)->Apply(timed);

void printSummary() {
    for (int height : {1080, 2160}) {
        const double ours = g_meanMs["ours" + std::to_string(height)];
        const double reference = g_meanMs["flameshot" + std::to_string(height)];
        if (ours <= 0 || reference <= 0)
            continue;
        std::printf("%dx%d: hot key to frozen overlay %.1f ms, flameshot gui %.1f ms, "
                    "ratio ours / reference %.3f (goal at most 0.3)\n",
                    height * 16 / 9, height, ours, reference, ours / reference);
        const double idle = g_meanMs["oursIdle" + std::to_string(height)];
        if (idle > 0)
            std::printf("    after %lld s idle: %.1f ms, ratio ours / reference %.3f\n",
                        static_cast<long long>(kIdleWait.count()), idle, idle / reference);
    }
    if (g_rssMb > 0)
        std::printf("our resident memory with the 3840x2160 overlay up: %.1f MB (goal at most "
                    "80 MB), %.1f MB before the first capture\n",
                    g_rssMb, g_idleRssMb);
}

} // namespace

int main(int argc, char** argv) {
    if (access(kExecutable, X_OK) != 0) {
        std::fprintf(stderr, "the program is not built: %s\n", kExecutable);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_desktop.reset();
    printSummary();
    return 0;
}
