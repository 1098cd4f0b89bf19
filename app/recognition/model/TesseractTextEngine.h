#pragma once

#include "TextRecognitionEngine.h"

#include <QImage>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace zs {

/// The recogniser over libtesseract. Engines are loaded once for the language set and kept
/// warm in a pool; every request or analysis borrows one of its own and gives it back.
/// Thread-safe.
class TesseractTextEngine : public TextRecognitionEngine,
                            public std::enable_shared_from_this<TesseractTextEngine> {
public:
    static constexpr const char* defaultLanguages = "chi_sim+chi_tra+eng+jpn+kor";

    /// An empty data path uses the library's own (TESSDATA_PREFIX or the packaged folder).
    explicit TesseractTextEngine(std::string languages = defaultLanguages,
                                 std::string dataPath = {});
    ~TesseractTextEngine() override;

    /// The engine of the default languages, made on first use.
    static std::shared_ptr<TesseractTextEngine> shared();

    std::shared_ptr<TextRecognitionRequest> makeRequest(TextRecognitionLevel level) override;
    bool isAnalyzerSupported() const override { return true; }
    /// A second pass for sparse text over a binarised copy; only its transcript.
    std::optional<QString> analyzeText(const QImage& image, std::stop_token stop) override;

    /// Loads an engine for every band into the pool ahead of the first request; throws when the
    /// languages cannot be loaded.
    void warmUp();
    const std::string& languages() const { return m_languages; }

    /// Accurate preprocessing: grey, dark backgrounds inverted, small text upscaled. scale gets
    /// the factor applied.
    static QImage prepareAccurate(const QImage& image, double* scale = nullptr);
    /// Grey at native scale.
    static QImage prepareFast(const QImage& image);
    /// Black text on white, thresholded between the grey image's two main levels.
    static QImage binarized(const QImage& image);
    /// The typical height in pixels of a text line of a grey, dark-on-light image; 0 without.
    static int estimateTextHeight(const QImage& grey);

    /// Rows [top, bottom) of the image read by one engine.
    struct Band {
        int top;
        int bottom;
        bool operator==(const Band& other) const = default;
    };
    /// At most count bands, top to bottom, that share the work of reading the text lines between
    /// them as evenly as whole lines allow. They part only in gaps of blank rows (no text
    /// crosses them), and leave out rows with nothing at all away from the text; one band of
    /// the whole image when it has no such gaps or no text rows.
    static std::vector<Band> splitIntoBands(const QImage& grey, int count);
    /// How many bands one request reads at once.
    static int maxBands();

    /// Borrowed engines, returned to the pool by the deleter.
    using Lease =
        std::unique_ptr<tesseract::TessBaseAPI, std::function<void(tesseract::TessBaseAPI*)>>;
    Lease acquire();

    /// Seconds without a request after which the engines of all bands but one are let go: each
    /// holds its own copy of the languages' models (about 150 MB for the default ones).
    static inline double idleBandEngineLifetime = 30.0;
    /// Engines loaded and not in use.
    std::size_t idleEngineCount();

private:
    void dropIdleBandEngines(std::uint64_t ticket);

    std::string m_languages;
    std::string m_dataPath;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_idle;
    /// Engines given back so far: a drop is for the idle time after the latest.
    std::uint64_t m_returns = 0;
};

} // namespace zs
