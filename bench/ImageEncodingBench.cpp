// Encoding a 3840 x 2160 screenshot-like picture (window chrome, flat areas, lines of text, a
// photo-like region; generated once into the build tree) to the pasteboard PNG and to each file
// format. The references run in the same process: QImage::save to PNG and JPEG, and libpng
// alone on one thread at zlib level 1 with all five filters, the single-threaded writer the
// banded one replaced. A summary prints milliseconds, sizes and the ratios. The PNG_tuning rows
// compare the deflate levels behind the fixed five-filter set.

#include "ImageCodecs.h"
#include "ImageOutputEncoder.h"
#include "Pasteboard.h"
#include "ScreenshotFixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <optional>
#include <png.h>
#include <string>
#include <thread>
#include <zlib.h>

namespace {

const QImage& screenshot() {
    static const QImage image = zs::bench::loadOrMakeScreenshot();
    return image;
}

constexpr QSizeF kPoints(1920, 1080); // a 2x display

std::map<std::string, double> g_bytes;

void note(benchmark::State& state, const std::string& name, qsizetype bytes) {
    g_bytes[name] = double(bytes);
    state.counters["MB"] = double(bytes) / 1e6;
}

// The single-threaded writer: libpng tries all five filters on every row and deflates at
// zlib level 1, as the pasteboard PNG was made before the banded writer.
void libpngWrite(png_structp png, png_bytep data, png_size_t length) {
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

QByteArray libpngAllFiltersLevel1(const QImage& image) {
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, libpngWrite, nullptr);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, 1);
    png_set_pHYs(png, info, 5669, 5669, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < image.height(); ++y) {
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

void BM_LibpngReference(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = libpngAllFiltersLevel1(screenshot()).size();
    }
    note(state, "libpng", bytes);
}

void BM_PNG(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = zs::ImageOutputEncoder::encodeWithImageIO(
                    screenshot(), zs::ImageOutputEncoder::pngTypeIdentifier, kPoints)
                    .size();
    }
    note(state, "png", bytes);
}

void BM_TIFF(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = zs::codecs::encodeTiff(screenshot(), 144.0, 144.0)->size();
    }
    note(state, "tiff", bytes);
}

void BM_JPEG(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = zs::codecs::encodeJpeg(screenshot(), 100)->size();
    }
    note(state, "jpeg", bytes);
}

void BM_BMP(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = zs::codecs::encodeBmp(screenshot())->size();
    }
    note(state, "bmp", bytes);
}

void BM_WebP(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = zs::codecs::encodeWebp(screenshot(), 100.0f)->size();
    }
    note(state, "webp", bytes);
}

qsizetype qtSave(const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    screenshot().save(&buffer, format, quality);
    return bytes.size();
}

// Qt's default PNG settings (zlib's default level, its own filter choice).
void BM_QtPNGReference(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = qtSave("PNG", -1);
    }
    note(state, "qt png", bytes);
}

void BM_QtJPEGReference(benchmark::State& state) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = qtSave("JPEG", 100);
    }
    note(state, "qt jpeg", bytes);
}

void BM_PNG_tuning(benchmark::State& state) {
    const zs::codecs::PngOptions options{int(state.range(0))};
    qsizetype bytes = 0;
    for (auto _ : state) {
        bytes = zs::codecs::encodePng(screenshot(), 144.0, 144.0, options)->size();
    }
    state.counters["MB"] = double(bytes) / 1e6;
}

BENCHMARK(BM_PNG)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TIFF)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_JPEG)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_BMP)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_WebP)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_QtPNGReference)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LibpngReference)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_QtJPEGReference)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_PNG_tuning)->Unit(benchmark::kMillisecond)->ArgsProduct({{0, 1}})->ArgNames({"level"});

// Collects the mean time of each run to print the comparison at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                m_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    void printSummary() const {
        const auto ms = [&](const char* name) {
            const auto found = m_ms.find(name);
            return found == m_ms.end() ? 0.0 : found->second;
        };
        std::printf("\n%-30s %10s %10s %12s\n", "encoding of 3840x2160", "ms", "MB", "ours / Qt");
        const auto row = [&](const char* label, const char* name, const char* bytes,
                             const char* reference) {
            const double ref = reference ? ms(reference) : 0.0;
            const auto size = g_bytes.find(bytes);
            std::printf("%-30s %10.1f %10.2f ", label, ms(name),
                        size == g_bytes.end() ? 0.0 : size->second / 1e6);
            if (ref > 0) {
                std::printf("%11.2fx\n", ms(name) / ref);
            } else {
                std::printf("%12s\n", "-");
            }
        };
        const auto bytes = [&](const char* name) {
            const auto size = g_bytes.find(name);
            return size == g_bytes.end() ? 0.0 : size->second;
        };
        const auto ratio = [](double ours, double reference) {
            return reference > 0 ? ours / reference : 0.0;
        };
        std::printf("%-30s %10.1f %10.2f %11.2fx   (goal <= 0.15x)\n", "pasteboard PNG, banded",
                    ms("BM_PNG"), bytes("png") / 1e6, ratio(ms("BM_PNG"), ms("BM_QtPNGReference")));
        std::printf("%-30s %10s %10s %11.2fx   time over libpng, one thread, level 1\n", "", "", "",
                    ratio(ms("BM_PNG"), ms("BM_LibpngReference")));
        std::printf("%-30s %10s %10s %11.3fx   size over libpng (goal <= 1.05x)\n", "", "", "",
                    ratio(bytes("png"), bytes("libpng")));
        row("TIFF", "BM_TIFF", "tiff", nullptr);
        row("JPEG q100", "BM_JPEG", "jpeg", "BM_QtJPEGReference");
        row("BMP", "BM_BMP", "bmp", nullptr);
        row("WebP photo q100", "BM_WebP", "webp", nullptr);
        row("QImage::save PNG", "BM_QtPNGReference", "qt png", nullptr);
        row("libpng all filters, level 1", "BM_LibpngReference", "libpng", "BM_QtPNGReference");
        row("QImage::save JPEG q100", "BM_QtJPEGReference", "qt jpeg", nullptr);
    }

private:
    std::map<std::string, double> m_ms;
};

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0;
}

// The output road of 100 captures as the launcher runs it: the pasteboard pair on the encoder
// queue, the write on the main thread, freed pages handed back after each. What stays resident
// afterwards is the process's growth from output alone; the capture session and the editor
// are not in it.
void printOutputMemory() {
    const double before = residentMegabytes();
    for (int i = 0; i < 100; ++i) {
        std::optional<zs::EncodingResult<zs::EncodedClipboardImageOutput>> result;
        zs::ImageOutputEncoder::queue().async([&] {
            zs::ImageOutputEncoder::encodeClipboardImage(
                screenshot(), kPoints, [&](auto encoded) { result.emplace(std::move(encoded)); });
        });
        while (!result) {
            zs::DispatchQueue::drainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (result->ok()) {
            zs::Pasteboard::writeEncodedImage(result->value(), "bench");
        }
        result.reset();
        malloc_trim(0);
    }
    std::printf("\nresident memory, 100 pasteboard outputs at 3840x2160: %.1f MB before, %.1f MB "
                "after (the picture itself is 33 MB of it)\n",
                before, residentMegabytes());
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    screenshot();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    printOutputMemory();
    benchmark::Shutdown();
    return 0;
}
