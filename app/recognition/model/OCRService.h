#pragma once

#include "OCRResult.h"
#include "RecognizedTextLine.h"
#include "Task.h"
#include "TextRecognitionEngine.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

/// Turns one screenshot into text: accurate request, the same pinned to the CPU, the analyser,
/// then the fast request, all under a 60-second deadline with a 3-second analyser attempt after
/// it. Keeps no state between runs; every step logs one line tagged with the run's id.
class OCRService {
public:
    OCRService() = delete;

    /// What a run needs from outside; tests shorten the deadlines and fake the engine.
    struct Environment {
        std::shared_ptr<TextRecognitionEngine> engine;
        double deadlineSeconds = 60;
        double analyzerDeadlineSeconds = 3;
        /// Receives every log line (logPrint by default).
        std::function<void(std::string_view)> log;
        /// Makes the run's request identifier (a new UUID by default).
        std::function<QString()> makeRequestID;

        /// The shared Tesseract engine, logPrint and UUIDs.
        static Environment standard();
    };

    /// The record of one request attempt, shared with its cancellation handler.
    class RecognitionWork {
    public:
        RecognitionWork(QString id, TextRecognitionLevel level, bool pinnedToCPU)
            : requestID(std::move(id)), recognitionLevel(level), cpuOnly(pinnedToCPU) {}

        /// Marks the attempt cancelled and cancels its registered request. Any thread.
        void cancel();
        /// Registers the request unless the attempt was cancelled first; false then.
        bool registerRequest(std::shared_ptr<TextRecognitionRequest> request);
        bool isCancelled() const;

        const QString requestID;
        const TextRecognitionLevel recognitionLevel;
        const bool cpuOnly;

    private:
        mutable std::mutex m_lock;
        std::shared_ptr<TextRecognitionRequest> m_request;
        bool m_cancelled = false;
    };

    /// Why a request could not be pinned to the CPU.
    class ComputeDeviceError : public std::exception {
    public:
        static ComputeDeviceError cpuUnavailable(std::string stage);
        static ComputeDeviceError noComputeStages();
        bool isNoComputeStages() const { return m_stage.empty(); }
        const std::string& stage() const { return m_stage; }
        const char* what() const noexcept override { return m_text.c_str(); }

    private:
        ComputeDeviceError(std::string stage, std::string text)
            : m_stage(std::move(stage)), m_text(std::move(text)) {}
        std::string m_stage;
        std::string m_text;
    };

    /// One run. The completion gets the result, CancellationError, or an OCRProviderError,
    /// once, on the main queue. Triggering the token cancels the run and its running request.
    static void recognizeText(QImage image, TextRecognitionLevel level, std::stop_token stop,
                              std::function<void(Outcome<OCRResult>)> completion,
                              Environment environment = Environment::standard());

    // The chain. These run on a worker thread, block it until they end, and throw what the
    // service maps at the top; a triggered token makes them throw CancellationError.
    static OCRResult recognizeWithFallbacks(const QImage& image, const QString& requestID,
                                            TextRecognitionLevel level, std::stop_token stop,
                                            const Environment& environment);
    static OCRResult recognizeOnCPUWithFallbacks(const QImage& image, const QString& requestID,
                                                 std::stop_token stop,
                                                 const Environment& environment);
    static std::vector<RecognizedTextLine>
    recognizeLinesThrowing(const QImage& image, const QString& requestID,
                           TextRecognitionLevel level, bool cpuOnly, std::stop_token stop,
                           const Environment& environment);
    static std::vector<RecognizedTextLine> performVisionRequest(const QImage& image,
                                                                RecognitionWork& work,
                                                                const Environment& environment);
    static void pinComputeDevicesToCPU(TextRecognitionRequest& request);
    static std::optional<QString> analyzeTextThrowing(const QImage& image, const QString& requestID,
                                                      std::stop_token stop,
                                                      const Environment& environment);

    // Line assembly: plain functions over normalised, y-up boxes.
    static std::vector<RecognizedTextLine>
    makeLines(const std::vector<TextObservation>& observations);
    /// The tokens of the candidate's characters [start, end) in UTF-16 units.
    static std::vector<RecognizedTextToken> makeTokens(const TextCandidate& candidate,
                                                       qsizetype start, qsizetype end);
    /// Whether a character (one grapheme) is Hiragana, Katakana, Hangul or an ideograph.
    static bool isCJK(QStringView character);
    static std::vector<RecognizedTextLine>
    groupIntoLines(const std::vector<RecognizedTextLine>& fragments);
    static RecognizedTextLine mergeLineFragments(std::vector<RecognizedTextLine> group);
    /// The number of user-perceived characters.
    static qsizetype graphemeCount(const QString& text);
    /// The smallest rectangle holding both, also when one has no area.
    static QRectF unionRect(const QRectF& a, const QRectF& b);

    /// Throws CancellationError when the token was triggered.
    static void checkCancellation(const std::stop_token& stop);
    /// The text the log lines give for an error.
    static std::string describe(const std::exception_ptr& error);
};

} // namespace zs
