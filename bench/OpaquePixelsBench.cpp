// Making a grabbed 3840x2160 picture opaque in place (the unused byte that X clients leave 0
// set to 0xff), against Qt's own routine for the same promise: converting an RGB32 picture to
// ARGB32, which sets that byte while it copies. The picture lives in fresh shared memory, as
// the grab's segment does.
#include "OpaquePixels.h"
#include "RatioReporter.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr std::size_t kPixels = std::size_t(kWidth) * kHeight;

/// A segment of the grab's size, written once so its pages are there, as the server's write
/// leaves them.
std::uint32_t* segment() {
    static std::uint32_t* pixels = [] {
        const int id = shmget(IPC_PRIVATE, kPixels * 4, IPC_CREAT | 0600);
        auto* address = static_cast<std::uint32_t*>(shmat(id, nullptr, 0));
        shmctl(id, IPC_RMID, nullptr);
        for (std::size_t i = 0; i < kPixels; ++i)
            address[i] = std::uint32_t(i * 2654435761u) & 0xffffffu;
        return address;
    }();
    return pixels;
}

void BM_SetPixelsOpaque(benchmark::State& state) {
    std::uint32_t* pixels = segment();
    for (auto _ : state) {
        zs::setPixelsOpaque(pixels, kPixels);
        benchmark::ClobberMemory();
    }
}

void BM_QtConvertRgb32ToArgb32(benchmark::State& state) {
    const QImage grabbed(reinterpret_cast<const uchar*>(segment()), kWidth, kHeight, kWidth * 4,
                         QImage::Format_RGB32);
    for (auto _ : state) {
        QImage opaque = grabbed.convertToFormat(QImage::Format_ARGB32);
        benchmark::DoNotOptimize(opaque.constBits());
    }
}

BENCHMARK(BM_SetPixelsOpaque)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QtConvertRgb32ToArgb32)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zs::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.ms("BM_SetPixelsOpaque/real_time");
    const double qt = reporter.ms("BM_QtConvertRgb32ToArgb32/real_time");
    if (ours > 0 && qt > 0)
        std::printf("4K opaque pixels: %.2f ms; QImage RGB32 to ARGB32 %.2f ms, ratio ours / "
                    "reference %.3f\n",
                    ours, qt, ours / qt);
    benchmark::Shutdown();
    return 0;
}
