// Painting a canvas of 50 mixed marks (shapes in every style, arrows, strokes, badges, emoji,
// pictures, text and callouts, a loupe and spotlights) onto a 4K capture, as the editor does
// for every repaint and for the exported image; and the text layout alone.
#include "Annotation.h"
#include "DesktopPicture.h"
#include "ShapeDrawing.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// Builds one fixed list of marks and times painting it over a copy of the picture; a second
// benchmark times questions asked of a text that is already laid out. The list needs the picture
// too, because its magnifiers carry it. Picture and list are made before the timed loop, so path
// smoothing and mark construction stay out of the result.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;
const QRectF kCanvas(0, 0, kWidth, kHeight);

QImage capture() {
    return zs::bench::desktopPicture(kWidth, kHeight);
}

// Lays the marks on a grid of 10 columns and 5 rows: the column picks the kind, the index varies
// its options. Mark 27 falls in column 7, row 2, at x = 120 + 7 * 360 = 2640 and y = 160 + 2 * 400
// = 960.
QList<zs::Annotation> marks(const zs::Image& base) {
    using namespace zs;
    QList<Annotation> list;
    const QColor colours[] = {QColor(0xFA, 0x51, 0x4D), QColor(0x3B, 0x82, 0xF6),
                              QColor(0x8B, 0x5C, 0xF6), QColor(0xFF, 0xCC, 0x00)};
    for (int i = 0; i < 50; ++i) {
        const double x = 120 + (i % 10) * 360;
        const double y = 160 + (i / 10) * 400;
        const QRectF r(x, y, 260, 180);
        const QColor c = colours[i % 4];
        switch (i % 10) {
        case 0:
        case 1:
        case 2: {
            // Mark 42 gets stroke 42 % 3 = 0 and fill 14 % 3 = 2; it is the only shape here with
            // fill 2, so a shorter list would lose that mode.
            const auto stroke = static_cast<ShapeStrokeStyle>(i % 3);
            const auto fill = static_cast<ShapeFillMode>((i / 3) % 3);
            const RoughShapeStyle rough = normalizedRoughShapeStyle(i + 1, 3, r, 6);
            if (i % 2 == 0) {
                list.append(RectAnnotation{r, c, 6, fill, stroke, rough, 0.1 * (i % 4)});
            } else {
                list.append(EllipseAnnotation{r, c, 6, fill, stroke, rough, 0});
            }
            break;
        }
        case 3:
            // For marks 3, 13, 23, 33 and 43 the style is 3, 1, 3, 1, 3, and those with style 3
            // are the ones given the extra point.
            list.append(ArrowAnnotation{
                r.bottomLeft(), r.topRight(), c, 6, static_cast<ArrowStyle>(i % 4),
                i % 20 == 3 ? std::optional<QPointF>(r.center() + QPointF(0, 90)) : std::nullopt});
            break;
        case 4: {
            QList<QPointF> points;
            for (int k = 0; k < 40; ++k) {
                points.append({x + k * 6.5, y + 90 + 60 * std::sin(k * 0.4)});
            }
            if (i % 20 == 4) {
                list.append(PenAnnotation{smoothedPath(points), c, 6, 0});
            } else {
                list.append(MarkerAnnotation{smoothedPath(points), c, 6, 0});
            }
            break;
        }
        case 5:
            list.append(NumberAnnotation{r.center(), r.topRight(), std::nullopt, i, c, 6});
            break;
        case 6:
            list.append(EmojiAnnotation{QStringLiteral("\U0001F389"), QRectF(x, y, 160, 160), 0.2});
            break;
        case 7: {
            TextAnnotation t;
            t.text = QStringLiteral("Callout with a tail\npointing somewhere");
            t.origin = {x, y + 60};
            t.color = c;
            t.fontSize = 28;
            // Marks 7, 27 and 47 become callouts; 17 and 37 get the stroke instead.
            t.hasCallout = i % 20 == 7;
            t.hasStroke = !t.hasCallout;
            t.calloutTip = QPointF(x + 300, y - 60);
            list.append(t);
            break;
        }
        case 8:
            list.append(
                MagnifierAnnotation{r.center(), 90, c, 4, 2.5, base, QPointF(x - 60, y - 60)});
            break;
        default:
            list.append(LineAnnotation{r.topLeft(), r.bottomRight(), c, 5});
            break;
        }
    }
    return list;
}

void BM_PaintFiftyMarksOn4K(benchmark::State& state) {
    const QImage base = capture();
    const QList<zs::Annotation> annotations = marks(zs::Image::fromQImage(base));
    const QList<QRectF> spotlights = {QRectF(200, 200, 900, 600), QRectF(2400, 1200, 800, 500)};
    for (auto _ : state) {
        // The assignment only shares the pixels; opening the painter detaches them, so each
        // iteration starts from an unpainted picture and its time includes one full copy.
        QImage target = base;
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        // Flips the y axis, so marks are placed from the bottom edge up: y = 160 lands on row 2160
        // - 160 = 2000.
        painter.translate(0, kHeight);
        painter.scale(1, -1);
        for (const zs::Annotation& mark : annotations) {
            zs::drawAnnotation(mark, painter, kCanvas);
        }
        zs::ShapeDrawing::drawSpotlights(spotlights, painter, kCanvas);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_TextLayout(benchmark::State& state) {
    zs::TextAnnotation t;
    t.text = QStringLiteral("A longer note that wraps over several lines inside its box, with "
                            "a second paragraph\nand a third line.");
    t.color = Qt::red;
    t.fontSize = 22;
    // Layout runs once, outside the loop; the timed part is the two queries on its result.
    t = zs::TextAnnotation::layout(t, QRectF(0, 0, 260, 120), {0, 0}, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.glyphBounds());
        benchmark::DoNotOptimize(t.hitTest({30, 40}));
    }
}

} // namespace

BENCHMARK(BM_PaintFiftyMarksOn4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Has to be set before the application object is built, which is when Qt picks its platform; a
    // value from the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
