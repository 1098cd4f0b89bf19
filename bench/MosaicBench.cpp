// Pixelate and blur of a whole 4K capture at the editor's default sizes (block 20, radius 12),
// against the blur Qt applications usually reach for: a QGraphicsBlurEffect on
// a pixmap item in a QGraphicsScene, rendered through QPainter.
#include "DesktopPicture.h"
#include "MosaicBlurKernels.h"
#include "MosaicFilters.h"
#include "MosaicRegion.h"
#include "RatioReporter.h"
#include "RenderedScene.h"

#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

// Times pixelating and blurring one shared picture, reports megapixels per second, and ends with a
// line setting the blur against Qt's effect. The blur benchmarks go through one helper that
// differs only in the kernel set it selects, and the Qt ones through another that differs only in
// the hint. Results reach main() through the reporter, which is asked for them by benchmark name.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr double kBlockSize = 20;
constexpr double kBlurRadius = 12;

// Something like a desktop: gradients, panels and fine text-like detail.
const QImage& screenshot() {
    // Built on the first call and kept for the whole run. The benchmarks call this ahead of their
    // loops, so the drawing is not timed.
    static const QImage image = zs::bench::desktopPicture(kWidth, kHeight, true);
    return image;
}

void setRate(benchmark::State& state) {
    // One iteration counts 3840 * 2160 / 1e6 = 8.29 megapixels, and kIsRate divides the total by
    // the elapsed time: 100 iterations in one second show as about 829 MP/s. Call it after the
    // loop, when the iteration count is final.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight *
                                                    static_cast<double>(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_Pixelate(benchmark::State& state) {
    const zs::Image base = zs::Image::fromQImage(screenshot());
    for (auto _ : state) {
        auto region =
            zs::makeMosaicImage(base, zs::MosaicStyle::pixelate, QRectF(0, 0, kWidth, kHeight),
                                kWidth, kHeight, kBlockSize, kBlurRadius);
        benchmark::DoNotOptimize(region);
    }
    setRate(state);
}

void blurWith(benchmark::State& state, zs::MosaicFilters::detail::BlurKernels kernels) {
    zs::MosaicFilters::detail::useBlurKernels(kernels);
    const zs::Image base = zs::Image::fromQImage(screenshot());
    for (auto _ : state) {
        auto region =
            zs::makeMosaicImage(base, zs::MosaicStyle::blur, QRectF(0, 0, kWidth, kHeight), kWidth,
                                kHeight, kBlockSize, kBlurRadius);
        benchmark::DoNotOptimize(region);
    }
    // The selection outlives this function, so it is put back; otherwise a blur benchmark run
    // after this one could be measured on the wrong kernels.
    zs::MosaicFilters::detail::useBlurKernels(zs::MosaicFilters::detail::BlurKernels::fastest);
    setRate(state);
}

void BM_Blur(benchmark::State& state) {
    blurWith(state, zs::MosaicFilters::detail::BlurKernels::fastest);
}

// The same through the kernel sets that processors without AVX-512, or without AVX2, run.
void BM_BlurAvx2Kernels(benchmark::State& state) {
    blurWith(state, zs::MosaicFilters::detail::BlurKernels::avx2);
}

void BM_BlurPortableKernels(benchmark::State& state) {
    blurWith(state, zs::MosaicFilters::detail::BlurKernels::portable);
}

// hints: the effect's default (performance) or its quality mode, for comparison.
void blurThroughGraphicsEffect(benchmark::State& state, QGraphicsBlurEffect::BlurHints hints) {
    const QPixmap pixmap = QPixmap::fromImage(screenshot());
    for (auto _ : state) {
        // A new scene per iteration keeps the effect from reusing a result it has already
        // rendered. Building the scene is therefore part of the measured time, while the pixmap
        // conversion above is not.
        QGraphicsScene scene;
        auto* item = scene.addPixmap(pixmap);
        auto* effect = new QGraphicsBlurEffect;
        effect->setBlurRadius(kBlurRadius);
        effect->setBlurHints(hints);
        // The item takes ownership of the effect and the scene owns the item, so both go when the
        // scene leaves scope.
        item->setGraphicsEffect(effect);
        QImage out = zs::bench::renderedScene(scene, QRectF(0, 0, kWidth, kHeight));
        benchmark::DoNotOptimize(out);
    }
    setRate(state);
}

void BM_BlurReferenceGraphicsEffect(benchmark::State& state) {
    blurThroughGraphicsEffect(state, QGraphicsBlurEffect::PerformanceHint);
}

void BM_BlurReferenceGraphicsEffectQuality(benchmark::State& state) {
    blurThroughGraphicsEffect(state, QGraphicsBlurEffect::QualityHint);
}

BENCHMARK(BM_Pixelate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurAvx2Kernels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurPortableKernels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurReferenceGraphicsEffect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurReferenceGraphicsEffectQuality)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Pixmaps and graphics scenes need the application object, so it comes before any benchmark
    // runs.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zs::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // UseRealTime() adds the "/real_time" suffix to the name. Renaming a benchmark or dropping
    // that option means changing the matching string here.
    const double ours = reporter.ms("BM_Blur/real_time");
    const double reference = reporter.ms("BM_BlurReferenceGraphicsEffect/real_time");
    const double quality = reporter.ms("BM_BlurReferenceGraphicsEffectQuality/real_time");
    // The summary needs both times to be positive, which also keeps the divisions away from zero.
    if (ours > 0 && reference > 0) {
        // Below 1 means our blur is faster: 10 ms against 40 ms prints 0.250. The newline comes
        // later because the quality figures may still join this line.
        std::printf("4K blur: %.2f ms; QGraphicsBlurEffect %.2f ms, ratio ours / reference %.3f",
                    ours, reference, ours / reference);
        if (quality > 0) {
            std::printf("; with its quality hint %.2f ms, ratio %.3f", quality, ours / quality);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
