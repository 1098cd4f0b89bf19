// Text recognition of a 1920 x 1080 screenshot of rendered text (a title, paragraphs, a row of
// labels, light and dark bands, Chinese, Japanese and Korean lines) on a warm engine, against
// one warm libtesseract engine with default settings reading the same image once in process.
// The tesseract command line's time on the image is printed too, for information.
#include "OCRService.h"
#include "TesseractTextEngine.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tesseract/baseapi.h>

namespace {

struct Line {
    QString text;
    const char* family;
    int pixelSize;
    bool dark;
};

const std::vector<Line>& lines() {
    static const std::vector<Line> all{
        {"Quarterly report on screen capture usage", "DejaVu Sans", 30, false},
        {"File Edit View Capture Window Help", "DejaVu Sans", 13, true},
        {"The capture tool records the selected area of the screen and opens it", "DejaVu Sans", 15,
         false},
        {"in the editor, where marks, arrows and text can be added before saving.", "DejaVu Sans",
         15, false},
        {"Scrolling capture joins several frames into one tall image of the page.", "DejaVu Sans",
         15, false},
        {"Recognised text is shown in its own window and can be copied at once.", "DejaVu Sans", 15,
         false},
        {"Dark panels often carry light labels like these settings", "DejaVu Sans", 18, true},
        {"General Shortcuts Appearance Updates About", "DejaVu Sans", 14, true},
        {"Small print: version 2.4.1 build 1187 released on 12 March", "DejaVu Sans", 12, false},
        {QString::fromUtf8("截图工具可以识别图片中的文字"), "Noto Sans CJK SC", 22, false},
        {QString::fromUtf8("画面の文字を認識してコピーできます"), "Noto Sans CJK JP", 22, false},
        {QString::fromUtf8("화면의 글자를 인식하여 복사합니다"), "Noto Sans CJK KR", 22, false},
        {"Press Escape to close the window at any time", "DejaVu Sans", 20, false},
    };
    return all;
}

const QImage& screenshot() {
    static const QImage image = [] {
        QImage img(1920, 1080, QImage::Format_RGB32);
        img.fill(QColor(248, 248, 250));
        QPainter p(&img);
        int y = 40;
        for (const Line& line : lines()) {
            QFont font(line.family);
            font.setPixelSize(line.pixelSize);
            p.setFont(font);
            const int band = line.pixelSize + 34;
            if (line.dark)
                p.fillRect(QRect(0, y, 1920, band), QColor(32, 36, 48));
            p.setPen(line.dark ? QColor(230, 232, 240) : QColor(28, 28, 30));
            p.drawText(60, y + 17 + line.pixelSize, line.text);
            y += band;
        }
        return img;
    }();
    return image;
}

QString expected() {
    QStringList texts;
    for (const Line& line : lines())
        texts.append(line.text);
    return texts.join('\n');
}

double errorRate(const QString& want, const QString& got) {
    const auto strip = [](const QString& s) {
        QString r;
        for (QChar c : s)
            if (!c.isSpace())
                r.append(c);
        return r.toUcs4();
    };
    const QList<uint> a = strip(want);
    const QList<uint> b = strip(got);
    std::vector<qsizetype> prev(std::size_t(b.size()) + 1), cur(prev.size());
    for (qsizetype j = 0; j <= b.size(); ++j)
        prev[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j)
            cur[std::size_t(j)] = std::min({prev[std::size_t(j)] + 1, cur[std::size_t(j - 1)] + 1,
                                            prev[std::size_t(j - 1)] + (a[i - 1] != b[j - 1])});
        std::swap(prev, cur);
    }
    return double(prev[std::size_t(b.size())]) / double(std::max<qsizetype>(1, a.size()));
}

std::map<std::string, double> g_rates;

QString readOurs(zs::TesseractTextEngine& engine) {
    auto request = engine.makeRequest(zs::TextRecognitionLevel::accurate);
    return zs::OCRResult::fromLines(zs::OCRService::makeLines(request->perform(screenshot()))).text;
}

void BM_RecognizeWarm(benchmark::State& state) {
    static auto engine = std::make_shared<zs::TesseractTextEngine>();
    engine->warmUp();
    QString text;
    for (auto _ : state)
        text = readOurs(*engine);
    g_rates["ours"] = errorRate(expected(), text);
}

void BM_ReferenceDefaultEngine(benchmark::State& state) {
    static tesseract::TessBaseAPI api;
    static const bool ready = api.Init(nullptr, zs::TesseractTextEngine::defaultLanguages) == 0;
    if (!ready) {
        state.SkipWithError("tesseract languages missing");
        return;
    }
    const QImage rgb = screenshot().convertToFormat(QImage::Format_RGB888);
    QString text;
    for (auto _ : state) {
        api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
        std::unique_ptr<char[]> utf8(api.GetUTF8Text());
        text = QString::fromUtf8(utf8.get());
    }
    g_rates["reference"] = errorRate(expected(), text);
}

BENCHMARK(BM_ReferenceDefaultEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RecognizeWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_ms[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    double ms(const std::string& name) const {
        auto it = m_ms.find(name);
        return it == m_ms.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.ms("BM_RecognizeWarm/iterations:3/real_time");
    const double reference = reporter.ms("BM_ReferenceDefaultEngine/iterations:3/real_time");

    double cliMs = 0;
    double cliRate = -1;
    QTemporaryDir dir;
    const QString png = dir.filePath("screenshot.png");
    if (dir.isValid() && screenshot().save(png)) {
        QProcess cli;
        QElapsedTimer timer;
        timer.start();
        cli.start("tesseract", {png, "-", "-l", zs::TesseractTextEngine::defaultLanguages});
        if (cli.waitForFinished(300000)) {
            cliMs = double(timer.elapsed());
            cliRate = errorRate(expected(), QString::fromUtf8(cli.readAllStandardOutput()));
        }
    }
    if (ours > 0 && reference > 0) {
        std::printf("1080p text: %.0f ms; warm default libtesseract %.0f ms, ratio ours / "
                    "reference %.3f; character error rate ours %.4f, reference %.4f\n",
                    ours, reference, ours / reference, g_rates["ours"], g_rates["reference"]);
    }
    if (cliMs > 0)
        std::printf("tesseract command line (cold, for information): %.0f ms, character error "
                    "rate %.4f\n",
                    cliMs, cliRate);
    benchmark::Shutdown();
    return 0;
}
