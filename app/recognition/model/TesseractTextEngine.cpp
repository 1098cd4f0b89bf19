#include "TesseractTextEngine.h"

#include "Dispatch.h"
#include "OCRService.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <iterator>
#include <omp.h>
#include <stdexcept>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <thread>

namespace zs {

namespace {

// Text lines of this height and more are read well; smaller ones are enlarged towards it.
constexpr int kComfortableTextHeight = 24;
constexpr double kMaxUpscale = 3.0;
// The resolution given to Tesseract for an image at scale 1: what it assumes for images
// without one, and what it reads screen text best at.
constexpr int kScreenDpi = 70;
// Bands lower than this are too little for the library's own page layout; they are read as one
// block of lines.
constexpr int kMinLayoutHeight = 160;
// Rows of less contrast than this hold no text.
constexpr int kBlankContrast = 24;
// Rows of less contrast than this hold nothing at all, not even faint text.
constexpr int kEmptyContrast = 8;
// The blank rows kept around a band's text where it borders on empty rows.
constexpr int kBandMargin = 16;
// A line's fixed share of the work of reading it, in the units of its inked width over its
// height (about its characters): every line is tried in several languages.
constexpr double kLineWork = 24;
// Engines are large (about 150 MB with the default languages); no more are kept than this.
constexpr unsigned kMaxBands = 12;
// Bands part only where the blank rows leave each side a margin of half this.
constexpr int kMinBandGap = 16;

QImage opaqueGrey(const QImage& image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

double meanLevel(const QImage& grey) {
    std::uint64_t sum = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            sum += row[x];
    }
    const double count = double(grey.width()) * grey.height();
    return count > 0 ? double(sum) / count : 255;
}

int otsuThreshold(const QImage& grey) {
    std::array<std::uint64_t, 256> histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[row[x]];
    }
    const double total = double(grey.width()) * grey.height();
    double sumAll = 0;
    for (int i = 0; i < 256; ++i)
        sumAll += double(i) * double(histogram[std::size_t(i)]);
    double sumBelow = 0, weightBelow = 0, best = -1;
    int threshold = 128;
    for (int i = 0; i < 256; ++i) {
        weightBelow += double(histogram[std::size_t(i)]);
        if (weightBelow == 0)
            continue;
        const double weightAbove = total - weightBelow;
        if (weightAbove == 0)
            break;
        sumBelow += double(i) * double(histogram[std::size_t(i)]);
        const double meanBelow = sumBelow / weightBelow;
        const double meanAbove = (sumAll - sumBelow) / weightAbove;
        const double between =
            weightBelow * weightAbove * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (between > best) {
            best = between;
            threshold = i;
        }
    }
    return threshold;
}

QImage darkOnLight(QImage grey) {
    if (meanLevel(grey) < 128)
        grey.invertPixels();
    return grey;
}

// Each row whose middle level is dark is inverted, so that dark panels and bars read as dark
// text on light like the rest, and each row's middle level is lifted to white: a panel that
// stays a shade darker than the page around it is taken for a dark block by the library's
// global threshold once it fills much of a low band, and its text is lost.
QImage darkOnLightRows(QImage grey) {
    const int width = grey.width();
    for (int y = 0; y < grey.height(); ++y) {
        uchar* row = grey.scanLine(y);
        std::array<int, 256> histogram{};
        for (int x = 0; x < width; ++x)
            ++histogram[row[x]];
        int seen = 0;
        int median = 0;
        while (median < 255 && (seen += histogram[std::size_t(median)]) * 2 < width)
            ++median;
        if (median < 128) {
            for (int x = 0; x < width; ++x)
                row[x] = uchar(255 - row[x]);
            median = 255 - median;
        }
        if (median > 0 && median < 255)
            for (int x = 0; x < width; ++x)
                row[x] = uchar(std::min(255, row[x] * 255 / median));
    }
    return grey;
}

bool cancelWhenFlagged(void* flag, int) {
    return static_cast<std::atomic<bool>*>(flag)->load();
}

bool cancelWhenStopped(void* token, int) {
    return static_cast<std::stop_token*>(token)->stop_requested();
}

void setImage(tesseract::TessBaseAPI& api, const QImage& grey, double scale) {
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api.SetSourceResolution(std::max(70, int(kScreenDpi * scale)));
}

// One line of the page: its text, with a box for every symbol's UTF-16 range.
struct LineBuilder {
    QString string;
    QRectF box;
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    std::vector<QRectF> boxes;

    TextObservation finish() {
        auto ranges_ = std::make_shared<std::vector<std::pair<qsizetype, qsizetype>>>(ranges);
        auto boxes_ = std::make_shared<std::vector<QRectF>>(boxes);
        TextCandidate candidate;
        candidate.string = string;
        candidate.boundingBox = [ranges_, boxes_](qsizetype start,
                                                  qsizetype length) -> std::optional<QRectF> {
            std::optional<QRectF> result;
            for (std::size_t i = 0; i < ranges_->size(); ++i) {
                const auto [from, to] = (*ranges_)[i];
                if (to <= start || from >= start + length)
                    continue;
                result = result ? OCRService::unionRect(*result, (*boxes_)[i]) : (*boxes_)[i];
            }
            return result;
        };
        return {std::move(candidate), box};
    }
};

// Where a band's pixels lie in the whole image: its top row and the factor it was enlarged by.
struct Placement {
    QSize image;
    int top = 0;
    double scale = 1;
};

std::vector<TextObservation> readLines(tesseract::TessBaseAPI& api, const Placement& place) {
    std::vector<TextObservation> observations;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || place.image.isEmpty())
        return observations;
    const double w = place.image.width();
    const double h = place.image.height();
    const auto normalised = [&](int l, int t, int r, int b) {
        const double top = place.top + t / place.scale;
        const double bottom = place.top + b / place.scale;
        return QRectF(l / place.scale / w, (h - bottom) / h, (r - l) / place.scale / w,
                      (bottom - top) / h);
    };
    std::optional<LineBuilder> line;
    it->Begin();
    do {
        if (it->Empty(tesseract::RIL_SYMBOL))
            continue;
        int l = 0, t = 0, r = 0, b = 0;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || !line) {
            if (line && !line->string.isEmpty())
                observations.push_back(line->finish());
            line.emplace();
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b))
                line->box = normalised(l, t, r, b);
        }
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        const QString symbol = QString::fromUtf8(utf8 ? utf8.get() : "");
        if (symbol.isEmpty())
            continue;
        // Words are separated by a space, except between two CJK characters.
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) && !line->string.isEmpty() &&
            !(OCRService::isCJK(QStringView(line->string).right(1)) &&
              OCRService::isCJK(QStringView(symbol).left(1))))
            line->string += QLatin1Char(' ');
        it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b);
        line->ranges.emplace_back(line->string.size(), line->string.size() + symbol.size());
        line->boxes.push_back(normalised(l, t, r, b));
        line->string += symbol;
    } while (it->Next(tesseract::RIL_SYMBOL));
    if (line && !line->string.isEmpty())
        observations.push_back(line->finish());
    return observations;
}

class TesseractTextRequest final : public TextRecognitionRequest {
public:
    TesseractTextRequest(std::shared_ptr<TesseractTextEngine> engine, TextRecognitionLevel level)
        : m_engine(std::move(engine)), m_level(level) {}

    // Tesseract runs on the CPU only, so pinning always succeeds.
    StageDevices supportedComputeStageDevices() const override {
        return {{"main", {TextComputeDevice::cpu}}};
    }
    void setComputeDevice(TextComputeDevice, const std::string&) override {}

    // The image is cut at blank rows into bands that share its lines and are read at once,
    // each by an engine of its own; the lines come back top to bottom, placed in the image.
    std::vector<TextObservation> perform(const QImage& image) override {
        const QImage grey = opaqueGrey(image);
        if (grey.isNull() || grey.width() == 0 || grey.height() == 0)
            throw std::runtime_error("the image has no pixels to read");
        const std::vector<TesseractTextEngine::Band> bands =
            TesseractTextEngine::splitIntoBands(grey, TesseractTextEngine::maxBands());
        std::vector<std::vector<TextObservation>> results(bands.size());
        std::vector<std::exception_ptr> errors(bands.size());
        const auto readBand = [&](std::size_t i) {
            try {
                results[i] = readBandLines(grey, bands[i]);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        };
        {
            std::vector<std::jthread> workers;
            for (std::size_t i = 1; i < bands.size(); ++i)
                workers.emplace_back(readBand, i);
            if (!bands.empty())
                readBand(0);
        }
        for (const std::exception_ptr& error : errors)
            if (error)
                std::rethrow_exception(error);
        std::vector<TextObservation> observations;
        for (auto& band : results)
            std::move(band.begin(), band.end(), std::back_inserter(observations));
        return observations;
    }

    void cancel() override { m_cancelled = true; }

private:
    std::vector<TextObservation> readBandLines(const QImage& grey,
                                               const TesseractTextEngine::Band& band) {
        const QImage cut = grey.copy(0, band.top, grey.width(), band.bottom - band.top);
        double scale = 1;
        const QImage prepared = m_level == TextRecognitionLevel::accurate
                                    ? TesseractTextEngine::prepareAccurate(cut, &scale)
                                    : cut;
        TesseractTextEngine::Lease api = m_engine->acquire();
        api->SetPageSegMode(band.bottom - band.top < kMinLayoutHeight ? tesseract::PSM_SINGLE_BLOCK
                                                                      : tesseract::PSM_AUTO);
        setImage(*api, prepared, scale);
        // Bands are read side by side; the library's OpenMP teams inside each of them would
        // only oversubscribe the cores and spin against each other. The setting is this
        // thread's own, and the first band runs on the caller's: it gets its own back after.
        struct OpenMpLevels {
            const int previous = omp_get_max_active_levels();
            OpenMpLevels() { omp_set_max_active_levels(0); }
            ~OpenMpLevels() { omp_set_max_active_levels(previous); }
        } serialInside;
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = &cancelWhenFlagged;
        monitor.cancel_this = &m_cancelled;
        const int status = m_cancelled ? -1 : api->Recognize(&monitor);
        if (m_cancelled)
            throw std::runtime_error("the text request was cancelled");
        if (status != 0)
            throw std::runtime_error("Tesseract could not read the image");
        return readLines(*api, {grey.size(), band.top, scale});
    }

    std::shared_ptr<TesseractTextEngine> m_engine;
    TextRecognitionLevel m_level;
    std::atomic<bool> m_cancelled{false};
};

} // namespace

TesseractTextEngine::TesseractTextEngine(std::string languages, std::string dataPath)
    : m_languages(std::move(languages)), m_dataPath(std::move(dataPath)) {}

TesseractTextEngine::~TesseractTextEngine() {
    for (auto& api : m_idle)
        api->End();
}

std::shared_ptr<TesseractTextEngine> TesseractTextEngine::shared() {
    static const std::shared_ptr<TesseractTextEngine> engine =
        std::make_shared<TesseractTextEngine>();
    return engine;
}

TesseractTextEngine::Lease TesseractTextEngine::acquire() {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            api = std::move(m_idle.back());
            m_idle.pop_back();
        }
    }
    if (!api) {
        api = std::make_unique<tesseract::TessBaseAPI>();
        // Page-level chatter ("Empty page!!") is of no use to the application.
        api->SetVariable("debug_file", "/dev/null");
        if (api->Init(m_dataPath.empty() ? nullptr : m_dataPath.c_str(), m_languages.c_str(),
                      tesseract::OEM_LSTM_ONLY) != 0)
            throw std::runtime_error("Tesseract could not load the languages " + m_languages);
        api->SetVariable("debug_file", "/dev/null");
    }
    std::weak_ptr<TesseractTextEngine> weak = weak_from_this();
    return Lease(api.release(), [weak](tesseract::TessBaseAPI* engine) {
        std::unique_ptr<tesseract::TessBaseAPI> owned(engine);
        owned->Clear();
        if (auto self = weak.lock()) {
            std::uint64_t ticket = 0;
            {
                std::lock_guard lock(self->m_mutex);
                self->m_idle.push_back(std::move(owned));
                ticket = ++self->m_returns;
            }
            DispatchQueue::global(QoS::background)
                .asyncAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::duration<double>(idleBandEngineLifetime)),
                            [weak, ticket] {
                                if (auto pool = weak.lock())
                                    pool->dropIdleBandEngines(ticket);
                            });
            return;
        }
        owned->End();
    });
}

void TesseractTextEngine::dropIdleBandEngines(std::uint64_t ticket) {
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> dropped;
    {
        std::lock_guard lock(m_mutex);
        // A later return starts the idle time again; one engine always stays warm.
        if (ticket != m_returns || m_idle.size() <= 1)
            return;
        dropped.assign(std::make_move_iterator(m_idle.begin() + 1),
                       std::make_move_iterator(m_idle.end()));
        m_idle.resize(1);
    }
    for (auto& api : dropped)
        api->End();
}

std::size_t TesseractTextEngine::idleEngineCount() {
    std::lock_guard lock(m_mutex);
    return m_idle.size();
}

void TesseractTextEngine::warmUp() {
    std::vector<Lease> leases;
    for (int i = 0; i < maxBands(); ++i)
        leases.push_back(acquire());
}

int TesseractTextEngine::maxBands() {
    // Every line costs about as much as another, so the page is read fastest a line or two per
    // band; a couple of cores are left to the rest of the desktop.
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores > 2 ? cores - 2 : 1u, 1u, kMaxBands));
}

std::vector<TesseractTextEngine::Band> TesseractTextEngine::splitIntoBands(const QImage& grey,
                                                                           int count) {
    const int height = grey.height();
    const int width = grey.width();
    if (grey.isNull() || height <= 0 || width <= 0 || grey.format() != QImage::Format_Grayscale8)
        return {{0, std::max(0, height)}};
    // A row is blank when it holds one level only, give or take noise: no text crosses it.
    std::vector<int> contrast(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uchar* row = grey.constScanLine(y);
        const auto [low, high] = std::minmax_element(row, row + width);
        contrast[std::size_t(y)] = *high - *low;
    }
    const auto blank = [&](int y) { return contrast[std::size_t(y)] < kBlankContrast; };

    // Lines: runs of rows that are not blank, each with a guess at the work of reading it. The
    // recogniser scales a line to a fixed height, so its work follows its inked width over its
    // height, about its number of characters.
    struct Line {
        int top;
        int bottom;
        double work;
    };
    std::vector<Line> lines;
    std::vector<uchar> inked(static_cast<std::size_t>(width));
    for (int y = 0; y < height;) {
        if (blank(y)) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < height && !blank(y))
            ++y;
        const int background = top > 0 ? top - 1 : y < height ? y : -1;
        double work = kLineWork;
        if (background >= 0) {
            const uchar* level = grey.constScanLine(background);
            std::fill(inked.begin(), inked.end(), uchar(0));
            for (int row = top; row < y; ++row) {
                const uchar* pixels = grey.constScanLine(row);
                for (int x = 0; x < width; ++x)
                    inked[std::size_t(x)] |= std::abs(pixels[x] - level[x]) >= kBlankContrast;
            }
            work += double(std::count(inked.begin(), inked.end(), uchar(1))) / (y - top);
        }
        lines.push_back({top, y, work});
    }
    if (lines.empty() || count <= 1)
        return {{0, height}};

    // Blocks of lines closer than a cut needs; bands part only between blocks.
    std::vector<Line> blocks{lines.front()};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].top - blocks.back().bottom < kMinBandGap) {
            blocks.back().bottom = lines[i].bottom;
            blocks.back().work += lines[i].work;
        } else {
            blocks.push_back(lines[i]);
        }
    }

    // Bands of whole blocks, each filled up to a limit: the fewest for that limit. The least
    // limit that needs no more than count of them is sought by halving.
    const auto pack = [&](double limit) {
        std::vector<std::pair<std::size_t, std::size_t>> runs; // first and last block of each
        double work = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (!runs.empty() && work + blocks[i].work <= limit) {
                runs.back().second = i;
                work += blocks[i].work;
            } else {
                runs.emplace_back(i, i);
                work = blocks[i].work;
            }
        }
        return runs;
    };
    double low = 0;
    double high = 0;
    for (const Line& block : blocks) {
        low = std::max(low, block.work);
        high += block.work;
    }
    for (int step = 0; step < 40 && high - low > 1e-6 * high; ++step) {
        const double middle = (low + high) / 2;
        (pack(middle).size() <= std::size_t(count) ? high : low) = middle;
    }
    const std::vector<std::pair<std::size_t, std::size_t>> runs = pack(high);

    // Each band takes the blank rows around its text up to the middle of the gap to the next,
    // but not the rows with nothing at all beyond a margin.
    const auto empty = [&](int y) { return contrast[std::size_t(y)] < kEmptyContrast; };
    std::vector<Band> bands;
    for (std::size_t b = 0; b < runs.size(); ++b) {
        const Line& first = blocks[runs[b].first];
        const Line& last = blocks[runs[b].second];
        int top = b == 0 ? 0 : (blocks[runs[b].first - 1].bottom + first.top) / 2;
        int bottom =
            b + 1 == runs.size() ? height : (last.bottom + blocks[runs[b].second + 1].top) / 2;
        while (top < first.top - kBandMargin && empty(top))
            ++top;
        while (bottom > last.bottom + kBandMargin && empty(bottom - 1))
            --bottom;
        bands.push_back({top, bottom});
    }
    return bands;
}

std::shared_ptr<TextRecognitionRequest>
TesseractTextEngine::makeRequest(TextRecognitionLevel level) {
    return std::make_shared<TesseractTextRequest>(shared_from_this(), level);
}

std::optional<QString> TesseractTextEngine::analyzeText(const QImage& image, std::stop_token stop) {
    const QImage prepared = binarized(image);
    if (prepared.isNull())
        throw std::runtime_error("the image has no pixels to read");
    Lease api = acquire();
    api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    setImage(*api, prepared, 1);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelWhenStopped;
    monitor.cancel_this = &stop;
    const int status = api->Recognize(&monitor);
    if (stop.stop_requested())
        throw CancellationError();
    if (status != 0)
        throw std::runtime_error("Tesseract could not analyse the image");
    std::unique_ptr<char[]> text(api->GetUTF8Text());
    const QString transcript = QString::fromUtf8(text ? text.get() : "").trimmed();
    if (transcript.isEmpty())
        return std::nullopt;
    return transcript;
}

QImage TesseractTextEngine::prepareFast(const QImage& image) {
    return opaqueGrey(image);
}

QImage TesseractTextEngine::prepareAccurate(const QImage& image, double* scale) {
    QImage grey = darkOnLightRows(opaqueGrey(image));
    const int height = estimateTextHeight(grey);
    double factor = 1;
    if (height > 0 && height < kComfortableTextHeight)
        factor = std::min(kMaxUpscale, double(kComfortableTextHeight) / height);
    if (scale)
        *scale = factor;
    if (factor <= 1.05)
        return grey;
    return grey.scaled(int(grey.width() * factor), int(grey.height() * factor),
                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage TesseractTextEngine::binarized(const QImage& image) {
    QImage grey = darkOnLight(opaqueGrey(image));
    const int threshold = otsuThreshold(grey);
    for (int y = 0; y < grey.height(); ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = row[x] <= threshold ? 0 : 255;
    }
    return grey;
}

int TesseractTextEngine::estimateTextHeight(const QImage& grey) {
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8)
        return 0;
    // Runs of rows holding ink, per vertical strip, so that columns side by side do not merge.
    constexpr int kStrip = 256;
    const int threshold = std::min(otsuThreshold(grey), 160);
    std::vector<int> runs;
    for (int x0 = 0; x0 < grey.width(); x0 += kStrip) {
        const int x1 = std::min(grey.width(), x0 + kStrip);
        int run = 0;
        for (int y = 0; y <= grey.height(); ++y) {
            bool ink = false;
            if (y < grey.height()) {
                const uchar* row = grey.constScanLine(y);
                for (int x = x0; x < x1 && !ink; ++x)
                    ink = row[x] <= threshold;
            }
            if (ink) {
                ++run;
            } else {
                if (run >= 4 && run <= 200)
                    runs.push_back(run);
                run = 0;
            }
        }
    }
    if (runs.empty())
        return 0;
    std::nth_element(runs.begin(), runs.begin() + std::ptrdiff_t(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
}

} // namespace zs
