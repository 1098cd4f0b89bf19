// Text recognition of 1920 x 1080 screenshots of rendered text (a title, paragraphs, a row of
// labels, light and dark bands): one of mixed scripts with Chinese, Japanese and Korean lines,
// one in English only and one in German, French and Spanish with their accents. Ours on a warm
// engine, against one warm libtesseract engine with the same languages and the library's
// automatic page layout (as the command line's) reading the same image on a thread of its own.
// The tesseract command line's time and error rate on each image are printed too.
#include "OCRService.h"
#include "TesseractTextEngine.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tesseract/baseapi.h>
#include <thread>

namespace {

// Renders lists of known text into screenshots, has two engines read them, and compares times and
// errors. Each benchmark function fetches the screenshot of its fixture, reads it in a timed loop
// and leaves an error rate in g_rates, while the reporter keeps the times. After the runs main
// joins the two by fixture number, then times the command line on the same picture saved as a PNG.
// One list supplies both the pixels and the expected text, so the two cannot drift apart.
// QGuiApplication has to exist before the first screenshot is drawn.
struct Line {
    QString text;
    const char* family;
    int pixelSize;
    bool dark;
};

// 0: mixed scripts; 1: English only; 2: German, French and Spanish with their accents.
constexpr int kFixtures = 3;
const char* const kFixtureNames[kFixtures] = {"mixed scripts", "English", "accented Latin"};

// Builds the lists once, on first use, and returns references that stay valid while the benchmarks
// run. A number other than 1 or 2 gives the mixed list. A new fixture needs a list here, a name in
// kFixtureNames, a higher kFixtures and another render() call in screenshot().
const std::vector<Line>& lines(int fixture) {
    static const std::vector<Line> mixed{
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
    static const std::vector<Line> english{
        {"Release notes for the spring update", "DejaVu Sans", 30, false},
        {"File Edit View Insert Format Tools Window Help", "DejaVu Sans", 13, true},
        {"Screenshots can now be pinned above every other window on the desktop.", "DejaVu Sans",
         15, false},
        {"The editor remembers the last colour and line width chosen for each tool.", "DejaVu Sans",
         15, false},
        {"Scrolling captures stop by themselves when the page no longer moves.", "DejaVu Sans", 15,
         false},
        {"Exported images keep their resolution and the colour profile of the display.",
         "DejaVu Sans", 15, false},
        {"Keyboard shortcuts can be changed in the settings window", "DejaVu Sans", 18, true},
        {"Account Privacy Notifications Storage Advanced", "DejaVu Sans", 14, true},
        {"Known issue: a second monitor may need to be selected again after sleep", "DejaVu Sans",
         12, false},
        {"Send feedback from the help menu at any time", "DejaVu Sans", 20, false},
    };
    static const std::vector<Line> accented{
        {QString::fromUtf8("Bildschirmfotos für die tägliche Arbeit"), "DejaVu Sans", 30, false},
        {QString::fromUtf8("Datei Bearbeiten Ansicht Fenster Größe Hilfe"), "DejaVu Sans", 13,
         true},
        {QString::fromUtf8("Die Übersetzung wird geöffnet, sobald der Text erkannt worden ist."),
         "DejaVu Sans", 15, false},
        {QString::fromUtf8("Schließen Sie das Fenster mit der Escape-Taste oder über das Menü."),
         "DejaVu Sans", 15, false},
        {QString::fromUtf8("La capture d'écran défilante réunit plusieurs pages en une seule."),
         "DejaVu Sans", 15, false},
        {QString::fromUtf8("Les préférences sont enregistrées dès que la fenêtre est fermée."),
         "DejaVu Sans", 15, false},
        {QString::fromUtf8("Élément suivant : reçu, façade, garçon, naïve, où"), "DejaVu Sans", 18,
         true},
        {QString::fromUtf8("La captura de pantalla se guarda automáticamente en la carpeta."),
         "DejaVu Sans", 15, false},
        {QString::fromUtf8("¿Dónde están los ajustes? Pulse el botón de configuración."),
         "DejaVu Sans", 15, false},
        {QString::fromUtf8("Año, niño, corazón, pequeño, también, ¡Olé!"), "DejaVu Sans", 20,
         false},
    };
    return fixture == 1 ? english : fixture == 2 ? accented : mixed;
}

// Paints the lines from top to bottom without checking the lower edge, so a list has to fit. The
// 13 mixed lines have pixel sizes that add up to 233, and 40 + 233 + 13 * 34 = 715 of the 1080
// rows.
QImage render(int fixture) {
    {
        QImage img(1920, 1080, QImage::Format_RGB32);
        img.fill(QColor(248, 248, 250));
        QPainter p(&img);
        int y = 40;
        for (const Line& line : lines(fixture)) {
            QFont font(line.family);
            font.setPixelSize(line.pixelSize);
            p.setFont(font);
            // The 34 spare pixels are split evenly above the text and below its baseline. The
            // first line, 30 pixels high, gets a band of 64 from y = 40 and a baseline at 40 + 17
            // + 30 = 87; the next band starts at 104.
            const int band = line.pixelSize + 34;
            if (line.dark)
                p.fillRect(QRect(0, y, 1920, band), QColor(32, 36, 48));
            p.setPen(line.dark ? QColor(230, 232, 240) : QColor(28, 28, 30));
            p.drawText(60, y + 17 + line.pixelSize, line.text);
            y += band;
        }
        return img;
    }
}

const QImage& screenshot(int fixture) {
    // The first call renders all the images and later calls only pick one, so both engines read
    // identical pixels.
    static const QImage images[kFixtures] = {render(0), render(1), render(2)};
    return images[fixture];
}

QString expected(int fixture) {
    QStringList texts;
    for (const Line& line : lines(fixture))
        texts.append(line.text);
    return texts.join('\n');
}

// Edit distance between the two texts divided by the length of the wanted one. White space is left
// out, so different line breaks cost nothing. 0 is a perfect reading, and extra characters can
// push the rate above 1. For want "ab" and got "b" one deletion is enough, which gives 1 / 2 =
// 0.5.
double errorRate(const QString& want, const QString& got) {
    const auto strip = [](const QString& s) {
        QString r;
        for (QChar c : s)
            if (!c.isSpace())
                r.append(c);
        // Comparing code points makes a character stored as a surrogate pair count once, not
        // twice.
        return r.toUcs4();
    };
    const QList<uint> a = strip(want);
    const QList<uint> b = strip(got);
    // Two rows of the distance table are enough, because a cell depends only on the row above and
    // its left neighbour. prev starts as the row for no wanted characters, where j read characters
    // cost j insertions.
    std::vector<qsizetype> prev(std::size_t(b.size()) + 1), cur(prev.size());
    for (qsizetype j = 0; j <= b.size(); ++j)
        prev[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j)
            cur[std::size_t(j)] = std::min({prev[std::size_t(j)] + 1, cur[std::size_t(j - 1)] + 1,
                                            prev[std::size_t(j - 1)] + (a[i - 1] != b[j - 1])});
        // The finished row is now in prev, so the result is read from there. With an empty want
        // the loop never runs and prev still holds the first row.
        std::swap(prev, cur);
    }
    return double(prev[std::size_t(b.size())]) / double(std::max<qsizetype>(1, a.size()));
}

// Keyed by "ours" or "reference" plus the fixture number, such as "ours0".
std::map<std::string, double> g_rates;

QString readOurs(zs::TesseractTextEngine& engine, int fixture) {
    auto request = engine.makeRequest(zs::TextRecognitionLevel::accurate);
    return zs::OCRResult::fromLines(
               zs::OCRService::makeLines(request->perform(screenshot(fixture))))
        .text;
}

// The static engine is shared by the fixtures and warmed up before the timed loop. The error rate
// is worked out after the loop, from the text of the last iteration, so it adds nothing to the
// time.
void BM_RecognizeWarm(benchmark::State& state) {
    const int fixture = static_cast<int>(state.range(0));
    static auto engine = std::make_shared<zs::TesseractTextEngine>();
    engine->warmUp();
    QString text;
    for (auto _ : state)
        text = readOurs(*engine, fixture);
    g_rates["ours" + std::to_string(fixture)] = errorRate(expected(fixture), text);
}

/// One thread that runs what it is given, one block at a time, for as long as the program runs:
/// the reference's OpenMP team belongs to it and stays warm between runs.
class ReferenceThread {
public:
    // The thread may enter loop() at once, so m_thread is declared last and is initialised after
    // the members that loop() uses.
    ReferenceThread() : m_thread([this] { loop(); }) {}
    // Setting the flag under the mutex keeps the worker from missing it between testing its
    // condition and going to sleep. The join is required, as destroying a joinable std::thread
    // terminates the program.
    ~ReferenceThread() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Returns once the worker has run and cleared the block, so the block may capture the caller's
    // locals by reference. There is room for one block, so calls must not overlap, and a block
    // must not call run() itself. An empty function returns at once.
    void run(std::function<void()> block) {
        std::unique_lock lock(m_mutex);
        m_block = std::move(block);
        m_wake.notify_all();
        m_wake.wait(lock, [&] { return !m_block; });
    }

private:
    // Holds the mutex while a block runs and gives it up only in wait() or on return. Clearing
    // m_block is what tells run() that the work is done.
    void loop() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || m_block; });
            if (m_stopping)
                return;
            m_block();
            m_block = nullptr;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    // Serves both directions. Each side tests its own condition again after waking, so a
    // notification meant for the other is harmless.
    std::condition_variable m_wake;
    std::function<void()> m_block;
    bool m_stopping = false;
    std::thread m_thread;
};

// One warm engine with the languages ours reads, laid out automatically as the command line
// does, on a thread of its own (the library's OpenMP settings are per thread).
void BM_ReferenceDefaultEngine(benchmark::State& state) {
    const int fixture = static_cast<int>(state.range(0));
    static tesseract::TessBaseAPI api;
    // Init returns 0 on success. The static keeps the outcome, so the languages are loaded once,
    // and after a failure the later fixtures are skipped without another try.
    static const bool ready = api.Init(nullptr, zs::TesseractTextEngine::defaultLanguages) == 0;
    if (!ready) {
        state.SkipWithError("tesseract languages missing");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_AUTO);
    // Converted before the loop so that it is not timed. RGB888 has the 3 bytes per pixel that
    // SetImage is told about, here 1920 * 3 = 5760 bytes a row.
    const QImage rgb = screenshot(fixture).convertToFormat(QImage::Format_RGB888);
    QString text;
    // Constructed after api and so destroyed before it: the thread has ended by the time the
    // engine goes away.
    static ReferenceThread reader;
    for (auto _ : state) {
        reader.run([&] {
            // Setting the image again drops the previous result, so each iteration recognises from
            // scratch.
            api.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
            std::unique_ptr<char[]> utf8(api.GetUTF8Text());
            text = QString::fromUtf8(utf8.get());
        });
    }
    g_rates["reference" + std::to_string(fixture)] = errorRate(expected(fixture), text);
}

void fixtures(benchmark::internal::Benchmark* b) {
    // Both ends of the range are included, giving 0, 1 and 2. Real time is needed because the
    // reference works on another thread, whose CPU time would not be counted. These settings
    // become part of the run names, so a change here also needs a change to the suffix in main().
    b->DenseRange(0, kFixtures - 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

BENCHMARK(BM_ReferenceDefaultEngine)->Apply(fixtures);
BENCHMARK(BM_RecognizeWarm)->Apply(fixtures);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            m_ms[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    // Gives 0 for a name that was not reported, which main() takes as not measured.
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
    for (int fixture = 0; fixture < kFixtures; ++fixture) {
        // Has to match the library's names, such as "BM_RecognizeWarm/0/iterations:3/real_time";
        // otherwise both lookups give 0 and no comparison is printed.
        const std::string arg = "/" + std::to_string(fixture) + "/iterations:3/real_time";
        const double ours = reporter.ms("BM_RecognizeWarm" + arg);
        const double reference = reporter.ms("BM_ReferenceDefaultEngine" + arg);
        double cliMs = 0;
        double cliRate = -1;
        QTemporaryDir dir;
        const QString png = dir.filePath("screenshot.png");
        if (dir.isValid() && screenshot(fixture).save(png)) {
            QProcess cli;
            QElapsedTimer timer;
            timer.start();
            // "-" sends the text to standard output. The clock already runs, so process start,
            // language loading and PNG decoding count, but writing the PNG does not.
            cli.start("tesseract", {png, "-", "-l", zs::TesseractTextEngine::defaultLanguages});
            // Waits up to five minutes. If the program cannot start or takes longer, cliMs stays 0
            // and its line is left out.
            if (cli.waitForFinished(300000)) {
                cliMs = double(timer.elapsed());
                cliRate =
                    errorRate(expected(fixture), QString::fromUtf8(cli.readAllStandardOutput()));
            }
        }
        const std::string key = std::to_string(fixture);
        // Both times must be present, which also keeps the division valid. 400 ms against 1000 ms
        // prints a ratio of 0.400.
        if (ours > 0 && reference > 0)
            std::printf("1080p %s text: %.0f ms; warm libtesseract, automatic layout, %.0f ms, "
                        "ratio ours / reference %.3f (goal at most 0.5); character error rate "
                        "ours %.4f, reference %.4f\n",
                        kFixtureNames[fixture], ours, reference, ours / reference,
                        g_rates["ours" + key], g_rates["reference" + key]);
        if (cliMs > 0)
            std::printf("    tesseract command line (cold, for information): %.0f ms, character "
                        "error rate %.4f (ours should be no worse)\n",
                        cliMs, cliRate);
    }
    benchmark::Shutdown();
    return 0;
}
