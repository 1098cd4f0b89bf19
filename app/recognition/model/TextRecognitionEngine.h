#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace zs {

/// How hard a text request looks: accurate preprocesses the image, fast reads it as it is.
enum class TextRecognitionLevel { accurate, fast };

/// "accurate" or "fast".
const char* textRecognitionLevelName(TextRecognitionLevel level);

/// Where one stage of a request may run.
enum class TextComputeDevice { cpu, gpu, neuralEngine };

/// The best reading of one recognised line and the boxes of its characters.
struct TextCandidate {
    QString string;
    /// The box (normalised, y-up) of the characters [start, start + length) of the string in
    /// UTF-16 units; none when the range covers no recognised character. May throw.
    std::function<std::optional<QRectF>(qsizetype start, qsizetype length)> boundingBox;
};

/// One recognised line as the engine reports it, before lines at one height are merged.
struct TextObservation {
    std::optional<TextCandidate> topCandidate;
    /// Normalised, y-up.
    QRectF boundingBox;
};

/// One text request: made for a level, optionally pinned to devices, performed once.
class TextRecognitionRequest {
public:
    virtual ~TextRecognitionRequest();

    using StageDevices = std::vector<std::pair<std::string, std::vector<TextComputeDevice>>>;
    /// For every compute stage, the devices it can run on. May throw.
    virtual StageDevices supportedComputeStageDevices() const = 0;
    virtual void setComputeDevice(TextComputeDevice device, const std::string& stage) = 0;
    /// Reads the image on the calling thread; throws on failure, also after cancel().
    virtual std::vector<TextObservation> perform(const QImage& image) = 0;
    /// Asks a running or future perform() to stop. Any thread.
    virtual void cancel() = 0;
};

/// The recognisers the text-recognition service calls: text requests and the analyser.
class TextRecognitionEngine {
public:
    virtual ~TextRecognitionEngine();

    /// A request for the level, with the service's languages and dictionaries.
    virtual std::shared_ptr<TextRecognitionRequest> makeRequest(TextRecognitionLevel level) = 0;
    virtual bool isAnalyzerSupported() const = 0;
    /// The analyser's transcript of the image; none when it found no text. Runs on the calling
    /// thread, stops early when the token is triggered, and throws on failure.
    virtual std::optional<QString> analyzeText(const QImage& image, std::stop_token stop) = 0;
};

} // namespace zs
