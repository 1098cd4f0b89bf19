// One drag step of a mark on a 4K capture with 10, 100 and 1000 mixed marks: the moved copy
// replaces the mark and the canvas repaints the dirty rectangle through its layer cache. The
// reference, measured in the same run, is the full redraw of base, marks and dimming.
//
// Also the bytes one undo step adds with as many marks, counted by the allocator, against a
// snapshot that copies every mark.
#include "EditCanvasDrawing.h"
#include "EditCanvasLayerCache.h"
#include "EditCanvasModel.h"
#include "ShapeDrawing.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>

namespace {
// Only ever grows, as the deletes below do not subtract. A difference therefore gives the bytes
// requested in between, not the bytes still held.
std::atomic<std::size_t> allocatedBytes{0};
} // namespace

// Every allocation of the run is counted; the undo figures read the difference across one step.
void* operator new(std::size_t size) {
    // Relaxed order is enough for a plain sum, since no other data is published through it. Memory
    // taken with malloc directly, without operator new, is not counted.
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// Both forms of delete must use free, because the replaced operator new takes its memory from
// malloc.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Stands in for the view: it collects the rectangles the model reports as changed, so that a
// benchmark can repaint just those.
class DirtyHost : public zs::NullEditCanvasHost {
public:
    void setNeedsDisplayInRect(const QRectF& rect) override {
        // The first rectangle starts the union and later ones widen it: (0, 0, 10, 10) and then
        // (20, 0, 10, 10) give (0, 0, 30, 10). It is not reset here; the caller clears it before
        // each edit.
        dirty = dirty.isEmpty() ? rect : dirty.united(rect);
    }
    QRectF dirty;
};

QImage capture() {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, kWidth, kHeight);
    g.setColorAt(0, QColor(40, 60, 120));
    g.setColorAt(1, QColor(220, 140, 60));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 40; ++i) {
        // The steps wrap round the picture and spread the blocks without random numbers, so every
        // run gets the same pixels. Block 10 has x = 3970 % 3840 = 130 and y = 2110, and its part
        // past the bottom edge is clipped.
        p.fillRect(QRect((i * 397) % kWidth, (i * 211) % kHeight, 600, 400),
                   QColor::fromHsv((i * 37) % 360, 120, 230));
    }
    return image;
}

zs::Image solid(int w, int h) {
    QImage pixels(w, h, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(QColor(90, 90, 200));
    return zs::Image::fromQImage(pixels);
}

// Builds the marks from the index and a generator with a fixed seed, so the benchmarks that share
// a count in one run work on equal lists. The last digit of the index picks the kind.
zs::AnnotationList mixedMarks(int count, const zs::Image& base) {
    using namespace zs;
    AnnotationList list;
    const QColor colours[] = {QColor(0xFA, 0x51, 0x4D), QColor(0x3B, 0x82, 0xF6),
                              QColor(0x8B, 0x5C, 0xF6), QColor(0xFF, 0xCC, 0x00)};
    const Image mosaic = solid(240, 160);
    std::uint32_t seed = 12345;
    const auto next = [&](int range) {
        // Unsigned arithmetic wraps at 32 bits by definition. The low 8 bits are dropped because
        // they repeat after short periods in such a generator. The result is a whole number from 0
        // to range - 1.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < count; ++i) {
        // The ranges keep each rectangle on the canvas: x is at most 3539 and the width at most
        // 299, so the right edge stays at 3838 or less; the bottom edge reaches at most 1959 + 199
        // = 2158.
        const QRectF r(next(kWidth - 300), next(kHeight - 200), 120 + next(180), 80 + next(120));
        const QColor c = colours[i % 4];
        // The mark stays a rectangle unless a case below replaces it, as for indices ending in 0
        // or 9.
        Annotation mark = RectAnnotation{r, c, 6};
        switch (i % 10) {
        case 1:
            mark = EllipseAnnotation{r, c, 5, ShapeFillMode::translucent};
            break;
        case 2:
            mark = ArrowAnnotation{
                r.bottomLeft(), r.topRight(), c, 6, static_cast<ArrowStyle>(i % 4), std::nullopt};
            break;
        case 3: {
            QList<QPointF> points;
            // Thirty points along a sine whose swing is a third of the height, so the raw points
            // stay inside r.
            for (int k = 0; k < 30; ++k) {
                points.append({r.x() + k * r.width() / 30,
                               r.center().y() + r.height() / 3 * std::sin(k * 0.4)});
            }
            // Indices 3, 23, 43 become pen strokes and 13, 33, 53 marker strokes.
            if (i % 20 == 3) {
                mark = PenAnnotation{smoothedPath(points), c, 5, 0};
            } else {
                mark = MarkerAnnotation{smoothedPath(points), c, 5, 0};
            }
            break;
        }
        case 4:
            mark = NumberAnnotation{r.center(), std::nullopt, std::nullopt, i, c, 5};
            break;
        case 5:
            // One spotlight in fifty marks, at 5, 55, 105 and so on; the other indices ending in 5
            // are lines.
            if (i % 50 == 5) {
                mark = SpotlightAnnotation{r};
            } else {
                mark = LineAnnotation{r.topLeft(), r.bottomRight(), c, 5};
            }
            break;
        case 6:
            mark = MosaicAnnotation{r, mosaic, 20, MosaicStyle::pixelate, 12};
            break;
        case 7: {
            TextAnnotation t;
            t.text = QStringLiteral("Note %1").arg(i);
            t.origin = r.topLeft();
            t.color = c;
            t.fontSize = 28;
            t.hasStroke = i % 20 == 7;
            mark = t;
            break;
        }
        case 8:
            // Just 8, 58, 108 and so on become magnifiers, which take the base picture; 18, 28, 38
            // and 48 stay rectangles.
            if (i % 50 == 8) {
                mark = MagnifierAnnotation{r.center(), 70, c, 4, 2, base, std::nullopt};
            }
            break;
        default:
            break;
        }
        list.push_back(makeAnnotationRef(std::move(mark)));
    }
    return list;
}

// What one benchmark run works on: the model with its marks, the host that gathers dirty areas,
// the layer cache and the picture painted into.
struct Scene {
    explicit Scene(int count)
        : store(folder.path().toStdString()), model(host, store), target(capture()) {
        model.setCanvasSize({kWidth, kHeight});
        model.overrideBaseImage = zs::Image::fromQImage(target);
        model.setAnnotations(mixedMarks(count, *model.overrideBaseImage));
        // Not the first spotlight (index 5), which every count has.
        dragged = count / 2 + 1;
        // The dragged mark is a plain rectangle, wherever the mix put something else.
        model.replaceAnnotation(
            dragged, zs::RectAnnotation{QRectF(1600, 900, 260, 180), QColor(0x3B, 0x82, 0xF6), 6});
    }
    // The canvas counts y upwards from the bottom and QImage downwards from the top. After this a
    // canvas y of 0 lands on the lower edge and 2160 on the upper one.
    void flip(QPainter& painter) const {
        painter.translate(0, kHeight);
        painter.scale(1, -1);
    }
    void paint(const QRectF& dirty) {
        QPainter painter(&target);
        flip(painter);
        // Set after the flip, so the clip is read in canvas coordinates, the same ones the dirty
        // rectangle uses.
        painter.setClipRect(dirty);
        zs::EditCanvasDrawing::drawRegion(painter, model, {}, &cache, dirty);
    }

    // The order of these members matters: store takes its path from folder, and model is built
    // with host and store. They are built from top to bottom and destroyed in reverse, so model
    // goes before the things it was given.
    QTemporaryDir folder;
    zs::UserDefaults store;
    DirtyHost host;
    zs::EditCanvasModel model;
    zs::EditCanvasLayerCache cache;
    QImage target;
    // Index 6, 51 or 501 for 10, 100 or 1000 marks, so there are marks both under and over the
    // dragged one. The rectangle put there replaces a mosaic in the first case and an ellipse in
    // the other two.
    int dragged = 0;
};

void BM_DragStep(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    // Paints the whole canvas once before timing, so the steps start from a complete picture.
    scene.paint(scene.model.bounds());
    scene.cache.beginGesture(scene.dragged);
    int step = 0;
    const auto move = [&] {
        // step is raised here, before the next use reads it. The first move is therefore (3, 2 -
        // 4) = (3, -2) and the second (-3, 2), which brings the mark back, so it does not drift
        // however many iterations run.
        const double dx = (step++ % 2 == 0) ? 3 : -3;
        const zs::Annotation& mark =
            *scene.model.annotations()[static_cast<std::size_t>(scene.dragged)];
        // The host only adds to its area; without this reset the repaint would cover the areas of
        // earlier steps too.
        scene.host.dirty = QRectF();
        scene.model.replaceAnnotation(scene.dragged, mark.offsetBy(dx, 2 - step % 2 * 4));
        scene.paint(scene.host.dirty);
    };
    move(); // the press splits the cache
    for (auto _ : state) {
        move();
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}

void BM_FullRedrawReference(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QPainter painter(&scene.target);
        scene.flip(painter);
        // Called without cache or dirty rectangle, so each iteration draws everything again.
        zs::EditCanvasDrawing::drawRegion(painter, scene.model);
        painter.end();
        benchmark::DoNotOptimize(scene.target.constBits());
    }
}

/// A snapshot that copies the marks themselves, the reference for the shared one.
struct CopyingSnapshot {
    // Held by value, so each snapshot costs a full Annotation per mark plus whatever that copy
    // allocates for itself.
    std::vector<zs::Annotation> annotations;
    int numberCounter = 1;
    zs::ImageRotation imageRotation = zs::ImageRotation::none;
};

void BM_UndoStep(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    // Room for 65536 snapshots up front, so that growth of the stack itself does not show up in
    // the bytes of a step.
    scene.model.undoStack.reserve(1 << 16);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Emptied before a push would force it to grow. clear() keeps the capacity, and the pause
        // keeps the freeing out of the time.
        if (scene.model.undoStack.size() == scene.model.undoStack.capacity()) {
            state.PauseTiming();
            scene.model.undoStack.clear();
            state.ResumeTiming();
        }
        const std::size_t before = allocatedBytes.load();
        scene.model.pushUndoSnapshot();
        // Overwritten in each iteration, so the counter reports the last step and not a sum.
        bytes = allocatedBytes.load() - before;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_CopyingSnapshotReference(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    std::vector<CopyingSnapshot> stack;
    // 4096 entries, fewer than above, as each one holds copies of all the marks.
    stack.reserve(1 << 12);
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (stack.size() == stack.capacity()) {
            state.PauseTiming();
            stack.clear();
            state.ResumeTiming();
        }
        const std::size_t before = allocatedBytes.load();
        CopyingSnapshot copy{{}, scene.model.numberCounter, scene.model.imageRotation};
        // One block of the exact size; growing step by step would count the discarded smaller
        // blocks as well and overstate the reference.
        copy.annotations.reserve(scene.model.annotations().size());
        for (const zs::AnnotationRef& mark : scene.model.annotations()) {
            copy.annotations.push_back(*mark);
        }
        // The move hands the block over, and the reserved stack has room, so the marks are not
        // copied a second time.
        stack.push_back(std::move(copy));
        bytes = allocatedBytes.load() - before;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Each Arg becomes part of the name, as in "BM_UndoStep/100". The summaries look results up by
// these names, so changing a count or a name here means changing them there.
BENCHMARK(BM_UndoStep)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyingSnapshotReference)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragStep)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedrawReference)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Collects the mean time of each run to print the comparison at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Leaves out aggregate rows such as mean or median. With repetitions the later run
            // replaces the earlier one under the same name.
            if (run.run_type == Run::RT_Iteration) {
                // The time is in the unit the benchmark was registered with: milliseconds for the
                // drag and redraw runs, which are the ones printed from this map.
                m_ms[run.benchmark_name()] = run.GetAdjustedRealTime();
                const auto bytes = run.counters.find("bytes");
                if (bytes != run.counters.end()) {
                    m_bytes[run.benchmark_name()] = bytes->second.value;
                }
            }
        }
    }
    void printUndoSummary() const {
        const auto bytes = [&](const std::string& name) {
            const auto found = m_bytes.find(name);
            // A benchmark that did not run, for instance because of a filter, counts as 0, and the
            // ratio then prints as 0 instead of dividing by it.
            return found == m_bytes.end() ? 0.0 : found->second;
        };
        std::printf("\n%-10s %16s %16s %18s %16s\n", "marks", "undo step bytes", "bytes / mark",
                    "copying snapshot", "ours / reference");
        for (const char* n : {"10", "100", "1000"}) {
            const double ours = bytes(std::string("BM_UndoStep/") + n);
            const double reference = bytes(std::string("BM_CopyingSnapshotReference/") + n);
            std::printf("%-10s %16.0f %16.1f %18.0f %16.4f\n", n, ours, ours / std::atoi(n),
                        reference, reference > 0 ? ours / reference : 0.0);
        }
        // Printed for comparison with the "bytes / mark" column: if a step copies only references,
        // that column comes near this size as the marks increase.
        std::printf("(one shared reference is %zu bytes)\n", sizeof(zs::AnnotationRef));
    }
    void printSummary() const {
        const auto ms = [&](const std::string& name) {
            const auto found = m_ms.find(name);
            return found == m_ms.end() ? 0.0 : found->second;
        };
        std::printf("\n%-10s %14s %16s %16s %14s\n", "marks", "drag step ms", "full redraw ms",
                    "ours / reference", "step / step@10");
        // The last column divides by the step at 10 marks, so its first row is 1.00 and the others
        // show how the step grows with the number of marks.
        const double base = ms("BM_DragStep/10");
        for (const char* n : {"10", "100", "1000"}) {
            const double step = ms(std::string("BM_DragStep/") + n);
            const double full = ms(std::string("BM_FullRedrawReference/") + n);
            std::printf("%-10s %14.3f %16.3f %16.4f %14.2f\n", n, step, full,
                        full > 0 ? step / full : 0.0, base > 0 ? step / base : 0.0);
        }
    }

private:
    std::map<std::string, double> m_ms;
    std::map<std::string, double> m_bytes;
};

} // namespace

int main(int argc, char** argv) {
    // Runs without a display unless the caller chose a platform. It must come before the
    // application object, which reads the variable as it is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The summaries read what the reporter gathered, so they come after the run.
    reporter.printSummary();
    reporter.printUndoSummary();
    benchmark::Shutdown();
    return 0;
}
