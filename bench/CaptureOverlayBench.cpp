// From the area hot key to the frozen picture on screen, at 1920x1080 and 3840x2160, each on a
// private Xvfb: the real program under a temporary home gets Shift+Ctrl+2 through XTest; the
// reference is Debian's flameshot, its daemon up in a session bus of its own, asked with
// `flameshot gui`. One outside xcb client times both, round by round in turn: from the request
// to the first time the screen was drawn over whole (XDamage on the root) after a window
// covering the monitor mapped; Escape then closes the overlay. A last round of each comes
// after the desktop sat idle (a minute; --idle_seconds=N for a quick run). Also prints the
// resident memory with the 4K overlay up, ours and that of the process owning flameshot's
// overlay window. Run by scripts/bench.sh (which installs flameshot).

#include "ProgramDesktop.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zs::bench;

constexpr int kRounds = 7;

std::chrono::seconds g_idle{60};
std::unique_ptr<Desktop> g_desktop;

struct Figures {
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> oursMapped;
    double oursIdle = 0;
    double oursIdleMapped = 0;
    double theirsIdle = 0;
    double oursMb = 0;
    double theirsMb = 0;
};
std::map<int, Figures> g_figures;
double g_rssBeforeMb = 0;

/// One request of the frozen overlay by `request`, timed to its picture on screen and closed
/// again; the milliseconds, or none when it never came. `resident` gets the memory of the
/// process owning the overlay window while it is up.
std::optional<double> timeOverlay(Desktop& d, const std::function<pid_t()>& request,
                                  double* resident, double* mappedMs = nullptr) {
    d.observer->drain();
    const auto start = Clock::now();
    const pid_t client = request();
    const auto shown = d.observer->waitForCoveringPaint(10s);
    std::optional<double> ms;
    if (shown) {
        ms = std::chrono::duration<double, std::milli>(shown->painted - start).count();
        if (mappedMs)
            *mappedMs = std::chrono::duration<double, std::milli>(shown->mapped - start).count();
        std::this_thread::sleep_for(300ms);
        if (resident) {
            const pid_t owner = d.observer->windowPid(shown->window);
            *resident = owner > 0 ? residentMegabytes(owner) : 0;
        }
        d.observer->press({kEscape});
        d.observer->waitForUnmap(shown->window, 5s);
    }
    if (client > 0 && !waitUntil([&] { return waitpid(client, nullptr, WNOHANG) == client; }, 5s))
        stop(client);
    // The cancel ends on a later turn and the pool warms the panel again.
    std::this_thread::sleep_for(700ms);
    return ms;
}

void BM_HotKeyToFrozenPictureRounds(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    Desktop* d = heldDesktop(state, g_desktop, height);
    if (!d)
        return;
    if (!d->observer->watchesDamage()) {
        state.SkipWithError("the X server has no DAMAGE extension");
        return;
    }
    if (height == 2160)
        g_rssBeforeMb = residentMegabytes(d->ours);
    const auto ours = [d] {
        d->observer->press({kShiftL, kControlL, kTwo});
        return pid_t(0);
    };
    const auto theirs = [d] { return spawn({"flameshot", "gui"}, d->flameshotEnv()); };
    Figures& figures = g_figures[height];
    const bool measureMemory = height == 2160;
    for (auto _ : state) {
        double oursMb = 0;
        double theirsMb = 0;
        double mapped = 0;
        const auto a = timeOverlay(*d, ours, measureMemory ? &oursMb : nullptr, &mapped);
        const auto b = timeOverlay(*d, theirs, measureMemory ? &theirsMb : nullptr);
        if (!a || !b) {
            state.SkipWithError(!a ? "our overlay never showed" : "flameshot never showed");
            return;
        }
        figures.ours.push_back(*a);
        figures.oursMapped.push_back(mapped);
        figures.theirs.push_back(*b);
        figures.oursMb = std::max(figures.oursMb, oursMb);
        figures.theirsMb = std::max(figures.theirsMb, theirsMb);
        state.SetIterationTime(*a / 1000.0);
    }
    // After the desktop sat idle: the caches and pools of both have had time to let go.
    std::this_thread::sleep_for(g_idle);
    const auto a = timeOverlay(*d, ours, nullptr, &figures.oursIdleMapped);
    std::this_thread::sleep_for(g_idle);
    const auto b = timeOverlay(*d, theirs, nullptr);
    figures.oursIdle = a.value_or(0);
    figures.theirsIdle = b.value_or(0);
    state.counters["ours ms"] = median(figures.ours);
    state.counters["flameshot ms"] = median(figures.theirs);
}

BENCHMARK(BM_HotKeyToFrozenPictureRounds)
    ->Arg(1080)
    ->Arg(2160)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kRounds);

void printSummary() {
    for (const auto& [height, f] : g_figures) {
        const double ours = median(f.ours);
        const double theirs = median(f.theirs);
        if (ours <= 0 || theirs <= 0)
            continue;
        std::printf("%dx%d: hot key to the frozen picture on screen, medians of %zu rounds: ours "
                    "%.1f ms, flameshot gui %.1f ms, ratio ours / reference %.3f (goal at most "
                    "0.15)\n",
                    height * 16 / 9, height, f.ours.size(), ours, theirs, ours / theirs);
        std::printf("    ours mapped its covering window after %.1f ms\n", median(f.oursMapped));
        if (f.oursIdle > 0 && f.theirsIdle > 0)
            std::printf("    after %lld s idle: ours %.1f ms (mapped after %.1f ms), flameshot gui "
                        "%.1f ms, ratio ours / reference %.3f\n",
                        static_cast<long long>(g_idle.count()), f.oursIdle, f.oursIdleMapped,
                        f.theirsIdle, f.oursIdle / f.theirsIdle);
        if (f.oursMb > 0)
            std::printf("    resident memory with the overlay up: ours %.1f MB (goal at most 90 "
                        "MB at 3840x2160; %.1f MB before the first capture), the process owning "
                        "flameshot's overlay %.1f MB, ratio ours / reference %.3f\n",
                        f.oursMb, g_rssBeforeMb, f.theirsMb,
                        f.theirsMb > 0 ? f.oursMb / f.theirsMb : 0.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (access(kExecutable, X_OK) != 0) {
        std::fprintf(stderr, "the program is not built: %s\n", kExecutable);
        return 1;
    }
    g_idle = takeSecondsFlag(argc, argv, "idle_seconds", g_idle);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_desktop.reset();
    printSummary();
    return 0;
}
