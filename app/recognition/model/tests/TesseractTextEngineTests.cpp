#include "EventLoop.h"
#include "OCRService.h"
#include "TempHome.h"
#include "TesseractTextEngine.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <omp.h>
#include <thread>

using zs::OCRResult;
using zs::OCRService;
using zs::Outcome;
using zs::TesseractTextEngine;
using zs::TextRecognitionLevel;

namespace {

struct FixtureLine {
    QString text;
    QString family;
    int pixelSize;
    bool dark;
};

const std::vector<FixtureLine>& fixtureLines() {
    static const std::vector<FixtureLine> lines{
        {"Recognized text appears in its own window", "DejaVu Sans", 28, false},
        {"Copy All puts the whole text on the clipboard", "DejaVu Sans", 20, false},
        {"Save As writes a plain UTF-8 file in Documents", "DejaVu Sans", 15, false},
        {"Small labels at twelve pixels stay readable too", "DejaVu Sans", 12, false},
        {"Dark panels hold light text like this line", "DejaVu Sans", 20, true},
        {"Settings General Shortcuts About", "DejaVu Sans", 14, true},
        {QString::fromUtf8("文字识别测试中文简体"), "Noto Sans CJK SC", 26, false},
        {QString::fromUtf8("日本語のテキストを読む"), "Noto Sans CJK JP", 26, false},
        {QString::fromUtf8("한국어 텍스트 인식"), "Noto Sans CJK KR", 26, false},
    };
    return lines;
}

// Known strings, one per line, on a light area and a dark area.
QImage renderFixture() {
    QImage image(1400, 720, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 330, 1400, 150), QColor(30, 32, 40));
    int y = 40;
    for (const FixtureLine& line : fixtureLines()) {
        QFont font(line.family);
        font.setPixelSize(line.pixelSize);
        font.setHintingPreference(QFont::PreferFullHinting);
        painter.setFont(font);
        painter.setPen(line.dark ? QColor(235, 235, 235) : QColor(20, 20, 20));
        if (line.dark && y < 360)
            y = 370;
        if (!line.dark && y > 330 && y < 480)
            y = 500;
        painter.drawText(40, y + line.pixelSize, line.text);
        y += line.pixelSize + 30;
    }
    painter.end();
    return image;
}

QString withoutSpaces(const QString& text) {
    QString result;
    for (QChar c : text)
        if (!c.isSpace())
            result.append(c);
    return result;
}

// The edit distance of the whitespace-free texts over the expected length.
double characterErrorRate(const QString& expected, const QString& actual) {
    const QList<uint> a = withoutSpaces(expected).toUcs4();
    const QList<uint> b = withoutSpaces(actual).toUcs4();
    std::vector<qsizetype> previous(std::size_t(b.size()) + 1), current(previous.size());
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[std::size_t(j)] =
                std::min({previous[std::size_t(j)] + 1, current[std::size_t(j - 1)] + 1,
                          previous[std::size_t(j - 1)] + cost});
        }
        std::swap(previous, current);
    }
    return a.isEmpty() ? 0 : double(previous[std::size_t(b.size())]) / double(a.size());
}

QString expectedText() {
    QStringList lines;
    for (const FixtureLine& line : fixtureLines())
        lines.append(line.text);
    return lines.join('\n');
}

} // namespace

// The rendered fixture read through the service: every line in reading order, and no more
// character errors than the command line makes of the same image.
TEST(TesseractTextEngine, ReadsTheFixtureAtLeastAsWellAsTheCommandLine) {
    for (const FixtureLine& line : fixtureLines())
        ASSERT_TRUE(QFontDatabase::families().contains(line.family)) << line.family.toStdString();
    const QImage image = renderFixture();

    std::optional<Outcome<OCRResult>> outcome;
    OCRService::Environment env = OCRService::Environment::standard();
    env.log = [](std::string_view) {};
    OCRService::recognizeText(
        image, TextRecognitionLevel::accurate, {}, [&](Outcome<OCRResult> o) { outcome = o; }, env);
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return outcome.has_value(); },
                                            std::chrono::seconds(120)));
    ASSERT_TRUE(outcome->hasValue());
    const QString ours = outcome->get().text;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath("fixture.png");
    ASSERT_TRUE(image.save(png));
    QProcess cli;
    cli.start("tesseract", {png, "-", "-l", TesseractTextEngine::defaultLanguages});
    ASSERT_TRUE(cli.waitForFinished(120000));
    const QString reference = QString::fromUtf8(cli.readAllStandardOutput());

    const double ourRate = characterErrorRate(expectedText(), ours);
    const double cliRate = characterErrorRate(expectedText(), reference);
    RecordProperty("ours", std::to_string(ourRate));
    RecordProperty("cli", std::to_string(cliRate));
    EXPECT_LE(ourRate, cliRate) << "ours:\n"
                                << ours.toStdString() << "\ncli:\n"
                                << reference.toStdString();
    std::cout << "character error rate: ours " << ourRate << ", command line " << cliRate << "\n";

    // Reading order: each known line is found after the previous one.
    qsizetype from = 0;
    const QString flat = withoutSpaces(ours);
    for (const FixtureLine& line : fixtureLines()) {
        const QString head = withoutSpaces(line.text).left(6);
        const qsizetype at = flat.indexOf(head, from);
        EXPECT_GE(at, 0) << line.text.toStdString();
        if (at >= 0)
            from = at + head.size();
    }
}

// The first band is read on the caller's thread: whatever the request changes there for the
// library's own threads is the caller's again afterwards.
TEST(TesseractTextEngine, PerformLeavesTheCallersOpenMpSettingAsItWas) {
    const QImage image = renderFixture();
    omp_set_max_active_levels(3);
    const auto request = TesseractTextEngine::shared()->makeRequest(TextRecognitionLevel::fast);
    const auto observations = request->perform(image);
    EXPECT_FALSE(observations.empty());
    EXPECT_EQ(omp_get_max_active_levels(), 3);
}

TEST(TesseractTextEngine, TheBandsEnginesBeyondOneGoWhenIdle) {
    const double lifetime = TesseractTextEngine::idleBandEngineLifetime;
    TesseractTextEngine::idleBandEngineLifetime = 0.2;
    auto engine = std::make_shared<TesseractTextEngine>("eng");
    {
        auto first = engine->acquire();
        auto second = engine->acquire();
        auto third = engine->acquire();
    }
    EXPECT_TRUE(zs::testing::runEventsUntil([&] { return engine->idleEngineCount() == 1; },
                                            std::chrono::seconds(10)))
        << "one engine stays warm";
    auto again = engine->acquire();
    EXPECT_EQ(engine->idleEngineCount(), 0u) << "the warm one serves the next request";
    TesseractTextEngine::idleBandEngineLifetime = lifetime;
}

TEST(TesseractTextEngine, AccuratePreparationInvertsDarkAndEnlargesSmallText) {
    QImage dark(400, 100, QImage::Format_RGB32);
    dark.fill(Qt::black);
    QPainter painter(&dark);
    painter.setPen(Qt::white);
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    painter.setFont(font);
    painter.drawText(10, 40, "small light text");
    painter.end();
    double scale = 0;
    const QImage prepared = TesseractTextEngine::prepareAccurate(dark, &scale);
    EXPECT_EQ(prepared.format(), QImage::Format_Grayscale8);
    EXPECT_GT(scale, 1.5);
    EXPECT_EQ(prepared.width(), int(400 * scale));
    EXPECT_GT(qGray(prepared.pixel(2, 2)), 200);
    EXPECT_EQ(TesseractTextEngine::prepareFast(dark).size(), dark.size());
}

// The analyser reads sparse text and gives nothing for a blank image.
TEST(TesseractTextEngine, AnalyserGivesTheTranscriptOrNone) {
    auto engine = std::make_shared<TesseractTextEngine>();
    QImage blank(300, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_FALSE(engine->analyzeText(blank, {}));
    QImage text = blank;
    QPainter painter(&text);
    QFont font("DejaVu Sans");
    font.setPixelSize(24);
    painter.setFont(font);
    painter.drawText(20, 60, "Sparse");
    painter.end();
    EXPECT_EQ(engine->analyzeText(text, {}).value_or(QString()), "Sparse");
}

namespace {

// A page whose text all lies in its upper half, as on most screens: lines one under another,
// three of them on one dark panel, and nothing below.
struct PageLine {
    QString text;
    int pixelSize;
    bool dark;
    int top = 0; // rows [top, bottom) the line's band of the page covers
    int bottom = 0;
};

std::vector<PageLine> topHeavyLines() {
    return {
        {"Release notes for the spring update", 28, false},
        {"Pinned screenshots stay above every other window", 15, false},
        {"The editor remembers the colour chosen for each tool", 15, false},
        {"Dark panels often carry light labels like these", 16, true},
        {"Account Privacy Notifications Storage Advanced", 14, true},
        {"Keyboard shortcuts can be changed in the settings", 15, true},
        {"Scrolling captures stop when the page no longer moves", 15, false},
        {"Send feedback from the help menu at any time", 18, false},
    };
}

QImage renderTopHeavy(std::vector<PageLine>& lines) {
    QImage image(1600, 1080, QImage::Format_RGB32);
    image.fill(QColor(248, 248, 250));
    QPainter painter(&image);
    int y = 30;
    for (PageLine& line : lines) {
        QFont font("DejaVu Sans");
        font.setPixelSize(line.pixelSize);
        painter.setFont(font);
        const int height = line.pixelSize + 34;
        if (line.dark)
            painter.fillRect(QRect(0, y, image.width(), height), QColor(32, 36, 48));
        painter.setPen(line.dark ? QColor(230, 232, 240) : QColor(28, 28, 30));
        painter.drawText(50, y + 17 + line.pixelSize, line.text);
        line.top = y;
        line.bottom = y + height;
        y += height;
    }
    painter.end();
    return image;
}

// The rows of the image that hold ink, from one row to the next past its last.
std::vector<std::pair<int, int>> inkRuns(const QImage& grey) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        const auto [low, high] = std::minmax_element(row, row + grey.width());
        const bool ink = *high - *low >= 24;
        if (ink && (runs.empty() || runs.back().second != y))
            runs.emplace_back(y, y + 1);
        else if (ink)
            runs.back().second = y + 1;
    }
    return runs;
}

} // namespace

// A top-heavy page is parted between its lines into as many bands as asked for, up to one per
// line, in order and without overlap; every inked row lies in a band, none is cut through, and
// the empty lower half is read by none.
TEST(TesseractTextEngine, BandsShareATopHeavyPageBetweenItsLines) {
    std::vector<PageLine> lines = topHeavyLines();
    const QImage grey = renderTopHeavy(lines).convertToFormat(QImage::Format_Grayscale8);
    const std::vector<std::pair<int, int>> ink = inkRuns(grey);
    ASSERT_EQ(ink.size(), lines.size());

    for (int count : {3, 5, int(lines.size()), 20}) {
        SCOPED_TRACE("count " + std::to_string(count));
        const auto bands = TesseractTextEngine::splitIntoBands(grey, count);
        if (std::size_t(count) >= lines.size()) {
            EXPECT_EQ(bands.size(), lines.size());
        } else {
            EXPECT_GE(bands.size(), 2u);
        }
        EXPECT_LE(bands.size(), std::size_t(count));
        for (std::size_t i = 0; i < bands.size(); ++i) {
            EXPECT_LT(bands[i].top, bands[i].bottom);
            EXPECT_LE(i > 0 ? bands[i - 1].bottom : 0, bands[i].top);
        }
        EXPECT_LT(bands.back().bottom, lines.back().bottom + 40);
        for (const auto& [top, bottom] : ink) {
            const auto holding = std::count_if(bands.begin(), bands.end(), [&](const auto& band) {
                return band.top <= top && bottom <= band.bottom;
            });
            EXPECT_EQ(holding, 1) << "ink rows " << top << "-" << bottom;
        }
        // Even shares: no band holds more lines than an even split of them needs.
        const std::size_t most = (lines.size() + std::size_t(count) - 1) / std::size_t(count);
        for (const auto& band : bands) {
            const auto held = std::count_if(ink.begin(), ink.end(), [&](const auto& run) {
                return band.top <= run.first && run.second <= band.bottom;
            });
            EXPECT_LE(std::size_t(held), most + 1) << band.top << "-" << band.bottom;
        }
    }

    // No gap tall enough to part two lines, or nothing to read: the image is read whole.
    const QImage oneLine = grey.copy(0, 60, 800, 40);
    const auto whole = TesseractTextEngine::splitIntoBands(oneLine, 4);
    ASSERT_EQ(whole.size(), 1u);
    for (const auto& [top, bottom] : inkRuns(oneLine)) {
        EXPECT_LE(whole.front().top, top);
        EXPECT_GE(whole.front().bottom, bottom);
    }
    QImage blank(400, 300, QImage::Format_Grayscale8);
    blank.fill(250);
    EXPECT_EQ(TesseractTextEngine::splitIntoBands(blank, 4),
              (std::vector<TesseractTextEngine::Band>{{0, 300}}));
    EXPECT_EQ(TesseractTextEngine::splitIntoBands(QImage(), 4).size(), 1u);
}

// Read in bands, the top-heavy page gives every line once, in order, with its box on its own
// rows of the whole image; the lines on the dark panel, whose bands start inside it, too.
TEST(TesseractTextEngine, ReadsEveryLineOfATopHeavyPageOnceWhereItIs) {
    std::vector<PageLine> lines = topHeavyLines();
    const QImage image = renderTopHeavy(lines);
    const auto request = TesseractTextEngine::shared()->makeRequest(TextRecognitionLevel::accurate);
    const std::vector<zs::RecognizedTextLine> read = OCRService::makeLines(request->perform(image));
    ASSERT_EQ(read.size(), lines.size()) << OCRResult::fromLines(read).text.toStdString();
    QStringList expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        expected.append(lines[i].text);
        EXPECT_LE(characterErrorRate(lines[i].text, read[i].text), 0.05)
            << read[i].text.toStdString();
        // Boxes are normalised with the origin at the bottom left.
        const QRectF& box = read[i].boundingBox;
        const double middle = (1 - box.center().y()) * image.height();
        EXPECT_GT(middle, lines[i].top) << read[i].text.toStdString();
        EXPECT_LT(middle, lines[i].bottom) << read[i].text.toStdString();
    }
    EXPECT_LE(characterErrorRate(expected.join('\n'), OCRResult::fromLines(read).text), 0.002);
}
