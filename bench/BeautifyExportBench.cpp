// The beautify export of a 4K capture onto a gradient preset, with the three-layer shadow of
// size 24 and corners of 12, against what a Qt application would usually write: the capture
// drawn onto the same gradient under a QGraphicsDropShadowEffect of like blur, through a
// QGraphicsScene rendered with QPainter. One shadow layer there, three here.
#include "BeautifyRenderer.h"
#include "DesktopPicture.h"
#include "RatioReporter.h"
#include "RenderedScene.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPixmap>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
constexpr double kShadowSize = 24;
constexpr double kCornerRadius = 12;

// Built on the first call and kept. Both benchmarks call this before their timed loop, so making
// the picture is not measured.
const QImage& screenshot() {
    static const QImage image = zs::bench::desktopPicture(kWidth, kHeight);
    return image;
}

// The result of the lookup is dereferenced at once, so the id must name a preset that exists.
const zs::BeautifyPreset& preset() {
    static const zs::BeautifyPreset value = *zs::BeautifyPreset::preset("deep-purple");
    return value;
}

void BM_BeautifyExport(benchmark::State& state) {
    // Converted once outside the loop, which leaves only the rendering in the measured time.
    const zs::Image capture = zs::Image::fromQImage(screenshot());
    for (auto _ : state) {
        zs::Image framed = zs::BeautifyRenderer::renderBeautifiedImage(
            capture, preset(), std::nullopt, std::nullopt, true, kShadowSize, kCornerRadius);
        benchmark::DoNotOptimize(framed);
    }
}

void BM_BeautifyReferenceDropShadowEffect(benchmark::State& state) {
    const QPixmap pixmap = QPixmap::fromImage(screenshot());
    const auto insets = zs::WindowEffects::shadowInsets(kShadowSize);
    // The canvas grows by the shadow's insets on each side, and the picture is placed at the left
    // and top inset.
    const QRectF canvas(0, 0, kWidth + insets.left + insets.right,
                        kHeight + insets.top + insets.bottom);
    // The strongest of our layers: the soft drop.
    const zs::WindowEffects::ShadowLayer drop = zs::WindowEffects::shadowLayers(kShadowSize)[1];
    for (auto _ : state) {
        // Scene, item and effect are built and destroyed in every iteration, so their cost is part
        // of the reference time. The scene owns the item and the item owns the effect, so nothing
        // needs deleting here.
        QGraphicsScene scene(canvas);
        QLinearGradient gradient(canvas.bottomRight(), canvas.topLeft());
        gradient.setColorAt(0, preset().startColor);
        gradient.setColorAt(1, preset().endColor);
        scene.setBackgroundBrush(gradient);
        auto* item = scene.addPixmap(pixmap);
        item->setPos(insets.left, insets.top);
        auto* effect = new QGraphicsDropShadowEffect;
        effect->setBlurRadius(drop.blur);
        // The layer's vertical offset counts upwards and the scene's downwards, hence the sign: a
        // height of -8 becomes 8 pixels down.
        effect->setOffset(drop.offset.width(), -drop.offset.height());
        // Opacity from 0 to 1 becomes an alpha from 0 to 255, cut to a whole number: 0.5 gives
        // 127.
        effect->setColor(QColor(0, 0, 0, int(drop.opacity * 255)));
        item->setGraphicsEffect(effect);
        QImage out = zs::bench::renderedScene(scene, canvas);
        benchmark::DoNotOptimize(out);
    }
}

// UseRealTime adds "/real_time" to the reported name, and main() looks the results up under that
// full name.
BENCHMARK(BM_BeautifyExport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BeautifyReferenceDropShadowEffect)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Has to exist before the benchmarks run, because QPixmap and QGraphicsScene need the
    // application object.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    zs::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.ms("BM_BeautifyExport/real_time");
    const double reference = reporter.ms("BM_BeautifyReferenceDropShadowEffect/real_time");
    // Both times must be positive for the ratio to mean anything; 20 ms against 50 ms prints
    // 0.400, and below 1 ours is faster.
    if (ours > 0 && reference > 0) {
        std::printf("4K beautify export: %.2f ms (three shadow layers); QGraphicsDropShadowEffect "
                    "%.2f ms (one), ratio ours / reference %.3f\n",
                    ours, reference, ours / reference);
    }
    benchmark::Shutdown();
    return 0;
}
