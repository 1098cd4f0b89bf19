// A scrolling capture of 1920 x 1080 frames cut at a fixed step from a tall synthetic page,
// through the frame source (each frame settled at once, the settle pause left out): every frame
// step (settle check, nearly-identical test, detections, registration, preview tile) and the
// stitch. The reference is a memcpy of the stitched image's size into fresh memory, as the
// stitch's own output is.
#include "FrameSource.h"
#include "QtMainQueue.h"
#include "ScrollCapturer.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kStep = 200;
constexpr int kMostFrames = 100;

std::uint32_t mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352dU;
    v ^= v >> 15;
    v *= 0x846ca68bU;
    return v ^ (v >> 16);
}

// Text-like lines on white with blank gaps between paragraphs.
const QImage& page() {
    static const QImage image = [] {
        QImage img(kWidth, kHeight + (kMostFrames - 1) * kStep, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(img.scanLine(y));
            const bool gap = (y / 24) % 9 == 8 || y % 24 >= 18;
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t v =
                    mix(static_cast<std::uint32_t>(y) << 11 ^ static_cast<std::uint32_t>(x / 7));
                line[x] = gap || x < 40 || x > kWidth - 60 || (v & 3) == 0
                              ? 0xffffffffU
                              : 0xff000000U | (v & 0x3f3f3fU);
            }
        }
        return img;
    }();
    return image;
}

// Views into the page, no copies: the frame k twice (settled), then k + 1.
class PageSource : public zs::FrameSource {
public:
    std::optional<zs::Image> grab(double) override {
        std::lock_guard guard(m_lock);
        const int k = std::min(m_grabs / 2, kMostFrames - 1);
        ++m_grabs;
        const QImage& p = page();
        const QImage view(p.constScanLine(k * kStep), kWidth, kHeight, p.bytesPerLine(),
                          p.format());
        return zs::Image::fromQImage(view);
    }
    // The creation takes one grab of frame 0.
    PageSource() : m_grabs(1) {}

private:
    std::mutex m_lock;
    int m_grabs;
};

zs::ScrollCapturer::Dependencies dependencies() {
    zs::ScrollCapturer::Dependencies deps;
    deps.source = std::make_shared<PageSource>();
    deps.log = [](const std::string&) {};
    // The settle pause between two grabs waits for the screen, not for us: left out.
    deps.sleep = [](std::chrono::nanoseconds) {};
    return deps;
}

std::optional<zs::Image> capture(int frames, bool stitch = true) {
    auto capturer = zs::ScrollCapturer::create(dependencies());
    for (int i = 1; i < frames - 1; ++i)
        zs::DispatchQueue::global().sync([&] { capturer->captureNextFrame(); });
    if (!stitch) {
        capturer.reset();
        QCoreApplication::processEvents();
        return std::nullopt;
    }
    std::optional<zs::Image> result;
    bool done = false;
    QEventLoop loop;
    capturer->finish([&](std::optional<zs::Image> image) {
        result = std::move(image);
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    capturer.reset();
    QCoreApplication::processEvents();
    return result;
}

void BM_ScrollCapture(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    page();
    const auto processCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    const double cpuBefore = processCpu();
    for (auto _ : state) {
        auto image = capture(frames);
        if (!image || image->pixelSize().height() != kHeight + (frames - 1) * kStep)
            state.SkipWithError("wrong stitch");
        benchmark::DoNotOptimize(image);
    }
    // All threads: the waits between the session's queue and the capture queue are left out.
    state.counters["cpu_ms"] = (processCpu() - cpuBefore) / static_cast<double>(state.iterations());
}

// The frame steps alone, without the finish and its stitch.
void BM_FrameStepsOnly(benchmark::State& state) {
    page();
    for (auto _ : state)
        capture(kMostFrames, false);
}

void BM_MemcpyOfTheStitch(benchmark::State& state) {
    const std::size_t bytes =
        static_cast<std::size_t>(page().bytesPerLine()) * static_cast<std::size_t>(page().height());
    std::vector<unsigned char> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), page().constBits(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// The same into memory fresh from the system, as any new image of that size is: its first
// touch (the kernel's zeroing) is part of the cost.
void BM_MemcpyIntoFreshMemory(benchmark::State& state) {
    const std::size_t bytes =
        static_cast<std::size_t>(page().bytesPerLine()) * static_cast<std::size_t>(page().height());
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> to(new unsigned char[bytes]);
        std::memcpy(to.get(), page().constBits(), bytes);
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_ScrollCapture)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FrameStepsOnly)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyOfTheStitch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyIntoFreshMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Named without the minimum time, which only says how long a size was run.
            std::string key = run.benchmark_name();
            if (const auto at = key.find("/min_time:"); at != std::string::npos)
                key.erase(at, key.find('/', at + 1) - at);
            m_ms[key] = run.GetAdjustedRealTime();
            for (const auto& [name, value] : run.counters)
                m_counters[key + "#" + name] = value.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double ms(const std::string& name) const {
        const auto it = m_ms.find(name);
        return it == m_ms.end() ? 0 : it->second;
    }

    double counter(const std::string& run, const std::string& name) const {
        const auto it = m_counters.find(run + "#" + name);
        return it == m_counters.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_ms;
    std::map<std::string, double> m_counters;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    zs::installQtMainQueue();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int frames : {25, 50, 100}) {
        const double ms = reporter.ms("BM_ScrollCapture/" + std::to_string(frames) + "/real_time");
        if (ms > 0)
            std::printf("%3d frames: %.2f ms per frame\n", frames, ms / frames);
    }
    for (int frames : {25, 50, 100}) {
        const double cpu =
            reporter.counter("BM_ScrollCapture/" + std::to_string(frames) + "/real_time", "cpu_ms");
        if (cpu > 0)
            std::printf("%3d frames: %.2f ms of CPU (all threads) per frame\n", frames,
                        cpu / frames);
    }
    // The stitch writes into memory fresh from the system: so does the reference, its first
    // touch counted on both sides. The copy into warm memory is shown for comparison.
    const double ours = reporter.ms("BM_ScrollCapture/100/real_time");
    const double oursCpu = reporter.counter("BM_ScrollCapture/100/real_time", "cpu_ms");
    const double reference = reporter.ms("BM_MemcpyIntoFreshMemory/real_time");
    if (ours > 0 && reference > 0) {
        std::printf("100 frames, step %d: %.2f ms; memcpy of the %d-row stitch into fresh memory "
                    "%.2f ms, ratio ours / reference %.3f (goal at most 3)\n",
                    kStep, ours, kHeight + (kMostFrames - 1) * kStep, reference, ours / reference);
        std::printf("100 frames by CPU time of all threads: %.2f ms, ratio %.3f\n", oursCpu,
                    oursCpu / reference);
        const double steps = reporter.ms("BM_FrameStepsOnly/real_time");
        if (steps > 0)
            std::printf("the 98 frame steps alone: %.2f ms, %.3f ms a step\n", steps,
                        steps / (kMostFrames - 2));
        const double warm = reporter.ms("BM_MemcpyOfTheStitch/real_time");
        if (warm > 0)
            std::printf("memcpy into memory already touched %.2f ms, ratio ours / that %.3f\n",
                        warm, ours / warm);
    }
    benchmark::Shutdown();
    return 0;
}
