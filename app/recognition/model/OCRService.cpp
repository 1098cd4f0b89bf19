/*
 * Runs a recognition through a chain of fallbacks under a deadline and reports one outcome.
 * recognizeText() starts recognizeWithFallbacks(), which asks the engine for lines, retries on the
 * CPU for one kind of error and turns to the image analyser when no lines come back. If the
 * deadline passes, the analyser gets a last, separately timed attempt. Each stage checks the stop
 * token, and errors travel as exceptions until `fail` maps them to a cancellation or an
 * OCRProviderError. The environment supplies the engine, the log, the request IDs and the
 * deadlines.
 */
#include "OCRService.h"

#include "AsyncDeadline.h"
#include "Dispatch.h"
#include "LoggerManger.h"
#include "TesseractTextEngine.h"

#include <QUuid>
#include <chrono>
#include <condition_variable>

namespace zs {

namespace {

constexpr std::string_view kProvider = " provider=apple";

// The parts are joined without separators, so every text passed in starts with its own space.
std::string lineFor(const QString& requestID, std::string_view text) {
    std::string line = "[TextRecognition] requestID=";
    line += requestID.toStdString();
    line += text;
    return line;
}

void logStage(const OCRService::Environment& env, const QString& requestID,
              const std::string& text) {
    env.log(lineFor(requestID, std::string(kProvider) + text));
}

bool containsIgnoringCase(const std::string& text, const char* part) {
    return QString::fromStdString(text).contains(QLatin1String(part), Qt::CaseInsensitive);
}

// Fills in only what is empty, so a caller can replace one hook and keep the defaults for the
// rest. A complete environment passes through unchanged.
OCRService::Environment completed(OCRService::Environment env) {
    if (!env.log)
        env.log = [](std::string_view line) { logPrint(line); };
    if (!env.makeRequestID)
        env.makeRequestID = [] {
            return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        };
    if (!env.engine)
        env.engine = TesseractTextEngine::shared();
    return env;
}

std::string sizeText(const QImage& image) {
    // The size is divided by the device pixel ratio: 2000 x 1000 pixels at ratio 2 are logged as
    // 1000x500.
    const QSizeF size = image.deviceIndependentSize();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString();
}

} // namespace

OCRService::Environment OCRService::Environment::standard() {
    return completed({});
}

// The flag is set and the request copied under one lock, but the request is cancelled after the
// lock is released, so isCancelled() and registerRequest() need not wait for it.
void OCRService::RecognitionWork::cancel() {
    std::shared_ptr<TextRecognitionRequest> request;
    {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        request = m_request;
    }
    if (request)
        request->cancel();
}

// Closes the gap between creating a request and cancelling it. If cancel() came first, this
// returns false and the request must not be run; if it comes later, it finds the request here.
bool OCRService::RecognitionWork::registerRequest(std::shared_ptr<TextRecognitionRequest> request) {
    std::lock_guard lock(m_lock);
    if (m_cancelled)
        return false;
    m_request = std::move(request);
    return true;
}

bool OCRService::RecognitionWork::isCancelled() const {
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

OCRService::ComputeDeviceError OCRService::ComputeDeviceError::cpuUnavailable(std::string stage) {
    // Built before the return, which moves `stage` away.
    std::string text = "cpuUnavailable(" + stage + ")";
    return ComputeDeviceError(std::move(stage), std::move(text));
}

OCRService::ComputeDeviceError OCRService::ComputeDeviceError::noComputeStages() {
    return ComputeDeviceError({}, "noComputeStages");
}

void OCRService::checkCancellation(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw CancellationError();
}

// Rethrows to reach the message. The pointer must not be null, as std::rethrow_exception requires.
std::string OCRService::describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

void OCRService::recognizeText(QImage image, TextRecognitionLevel level, std::stop_token stop,
                               std::function<void(Outcome<OCRResult>)> completion,
                               Environment environment) {
    const Environment env = completed(std::move(environment));
    const QString requestID = env.makeRequestID();
    const auto started = std::chrono::steady_clock::now();
    logStage(env, requestID, " stage=recognize.start size=" + sizeText(image));

    // An empty text is still a success here, only logged as "empty"; the caller decides what it
    // means.
    auto finish = [env, requestID, started, completion](OCRResult result) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        logStage(env, requestID,
                 std::string(" stage=recognize.finish status=") +
                     (result.text.isEmpty() ? "empty" : "success") +
                     " lines=" + std::to_string(result.lines.size()) +
                     " elapsedMS=" + std::to_string(elapsed.count()));
        completion(Outcome<OCRResult>::success(std::move(result)));
    };
    // Every failure is mapped here once, so the caller sees cancellation or a provider error.
    auto fail = [env, requestID, completion](std::exception_ptr error) {
        std::exception_ptr mapped;
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            logStage(env, requestID, " stage=recognize.cancelled reason=task cancelled");
            mapped = std::make_exception_ptr(CancellationError());
        } catch (const OCRProviderError& e) {
            if (e.value() == OCRProviderError::Case::image) {
                logStage(env, requestID, " stage=recognize.failure reason=image conversion failed");
                mapped = std::make_exception_ptr(OCRProviderError(OCRProviderError::Case::image));
            } else if (e.value() == OCRProviderError::Case::timeout) {
                logStage(env, requestID,
                         " stage=recognize.timeout reason=deadline exceeded and fallback "
                         "returned no usable text");
                mapped = std::make_exception_ptr(OCRProviderError(OCRProviderError::Case::timeout));
            } else {
                logStage(env, requestID,
                         std::string(" stage=recognize.failure reason=") + e.what());
                mapped =
                    std::make_exception_ptr(OCRProviderError(OCRProviderError::Case::response));
            }
        } catch (...) {
            // Errors of other types, such as a ComputeDeviceError, reach the caller as `response`.
            // Their own text survives only in the log.
            logStage(env, requestID, " stage=recognize.failure reason=" + describe(error));
            mapped = std::make_exception_ptr(OCRProviderError(OCRProviderError::Case::response));
        }
        completion(Outcome<OCRResult>::failure(mapped));
    };

    if (stop.stop_requested()) {
        // Posted rather than called, so the completion does not run inside recognizeText().
        DispatchQueue::main().async([fail] { fail(std::make_exception_ptr(CancellationError())); });
        return;
    }

    // The last attempt after the deadline: the analyser alone, briefly.
    auto afterTimeout = [env, requestID, image, stop, finish, fail] {
        // This attempt has its own, separate time limit, because the first one is already used up.
        AsyncDeadline::run<std::optional<QString>>(
            env.analyzerDeadlineSeconds,
            [env, requestID, image](std::stop_token token) {
                return analyzeTextThrowing(image, requestID, token, env);
            },
            [env, requestID, stop, finish, fail](Outcome<std::optional<QString>> outcome) {
                // A failed or empty last attempt is reported as the timeout that led to it; the
                // actual reason is only logged.
                const auto timeout = [] {
                    return std::make_exception_ptr(
                        OCRProviderError(OCRProviderError::Case::timeout));
                };
                if (outcome.failedWith<CancellationError>())
                    return fail(std::make_exception_ptr(CancellationError()));
                // The stop may have come after the text was ready, and a cancelled run must not
                // deliver it.
                if (stop.stop_requested())
                    return fail(std::make_exception_ptr(CancellationError()));
                if (!outcome.hasValue()) {
                    logStage(env, requestID,
                             " stage=analysis.timeoutFallback.failure reason=" +
                                 describe(outcome.error()));
                    return fail(timeout());
                }
                OCRResult result = OCRResult::fromTranscript(outcome.get());
                if (result.text.isEmpty()) {
                    logStage(env, requestID,
                             " stage=analysis.timeoutFallback.empty reason=no recognized text");
                    return fail(timeout());
                }
                finish(std::move(result));
            },
            stop);
    };

    AsyncDeadline::run<OCRResult>(
        env.deadlineSeconds,
        [env, requestID, image, level](std::stop_token token) {
            return recognizeWithFallbacks(image, requestID, level, token, env);
        },
        [env, requestID, stop, finish, fail, afterTimeout](Outcome<OCRResult> outcome) {
            if (outcome.hasValue())
                return finish(outcome.get());
            // Other errors are final, since recognizeWithFallbacks() has already tried its own
            // fallbacks. Only a timeout earns another attempt.
            if (!outcome.failedWith<AsyncDeadline::TimedOut>())
                return fail(outcome.error());
            if (stop.stop_requested())
                return fail(std::make_exception_ptr(CancellationError()));
            logStage(env, requestID,
                     " stage=vision.fallback from=recognize.timeout to=imageAnalyzer "
                     "reason=60 second deadline exceeded");
            afterTimeout();
        },
        stop);
}

// Only an accurate run whose error text contains "e5rtError", in any case, moves on to the CPU
// chain; other errors pass through. A run that works but finds no lines goes to the analyser,
// whose result is returned even when empty.
OCRResult OCRService::recognizeWithFallbacks(const QImage& image, const QString& requestID,
                                             TextRecognitionLevel level, std::stop_token stop,
                                             const Environment& env) {
    std::vector<RecognizedTextLine> lines;
    try {
        lines = recognizeLinesThrowing(image, requestID, level, false, stop, env);
    } catch (...) {
        const std::string reason = describe(std::current_exception());
        if (level != TextRecognitionLevel::accurate || !containsIgnoringCase(reason, "e5rtError"))
            throw;
        // Checked before each further attempt, so a cancelled run ends here instead of starting
        // more work.
        checkCancellation(stop);
        logStage(env, requestID,
                 " stage=vision.fallback from=accurate.default to=accurate.cpu reason=" + reason);
        return recognizeOnCPUWithFallbacks(image, requestID, stop, env);
    }
    if (!lines.empty())
        return OCRResult::fromLines(std::move(lines));
    logStage(env, requestID, " stage=vision.empty action=fallback ImageAnalyzer");
    return OCRResult::fromTranscript(analyzeTextThrowing(image, requestID, stop, env));
}

// Tries accurate recognition on the CPU, then the analyser, then fast recognition on the default
// device. The first attempt that yields something wins.
OCRResult OCRService::recognizeOnCPUWithFallbacks(const QImage& image, const QString& requestID,
                                                  std::stop_token stop, const Environment& env) {
    // A provider error other than a lost image is a reason to go on, like any other error.
    const auto reasonOrRethrow = [](std::exception_ptr error) {
        // Returns the text for the log if the chain may go on. A cancellation or a lost image is
        // thrown again, because a further attempt could not change either.
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError&) {
            throw CancellationError();
        } catch (const OCRProviderError& e) {
            if (e.value() == OCRProviderError::Case::image)
                throw OCRProviderError(OCRProviderError::Case::image);
            return std::string(e.what());
        } catch (...) {
            return describe(error);
        }
    };

    // Stands for the case where the attempt works but finds nothing; a caught error overwrites it.
    std::string reason = "no recognized lines";
    try {
        auto lines = recognizeLinesThrowing(image, requestID, TextRecognitionLevel::accurate, true,
                                            stop, env);
        if (!lines.empty())
            return OCRResult::fromLines(std::move(lines));
    } catch (...) {
        reason = reasonOrRethrow(std::current_exception());
    }
    checkCancellation(stop);
    logStage(env, requestID,
             " stage=vision.fallback from=accurate.cpu to=imageAnalyzer reason=" + reason);

    reason = "no recognized text";
    try {
        OCRResult result =
            OCRResult::fromTranscript(analyzeTextThrowing(image, requestID, stop, env));
        if (!result.text.isEmpty())
            return result;
    } catch (...) {
        reason = reasonOrRethrow(std::current_exception());
    }
    checkCancellation(stop);
    logStage(env, requestID,
             " stage=vision.fallback from=imageAnalyzer to=fast.default reason=" + reason);

    // Nothing follows this attempt, so its errors leave the function and an empty list becomes an
    // empty result.
    return OCRResult::fromLines(
        recognizeLinesThrowing(image, requestID, TextRecognitionLevel::fast, false, stop, env));
}

// Runs the request on a global queue and blocks the calling thread until it delivers or the token
// is stopped.
std::vector<RecognizedTextLine>
OCRService::recognizeLinesThrowing(const QImage& image, const QString& requestID,
                                   TextRecognitionLevel level, bool cpuOnly, std::stop_token stop,
                                   const Environment& env) {
    checkCancellation(stop);
    auto work = std::make_shared<RecognitionWork>(requestID, level, cpuOnly);

    // Shared between the waiting thread, the worker and the stop callback. It is held by
    // shared_ptr because after a stop the worker may still write its outcome when this call has
    // long returned.
    struct Slot {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Outcome<std::vector<RecognizedTextLine>>> outcome;
        bool stopped = false;
    };
    auto slot = std::make_shared<Slot>();
    {
        // Cancelling stops the wait at once: a request that ignores its cancel cannot hold the
        // run, and whatever it delivers later is dropped.
        std::stop_callback onCancel(stop, [work, slot] {
            work->cancel();
            {
                // Set under the mutex, so the change cannot slip in between the waiter's check and
                // its sleep and be missed.
                std::lock_guard lock(slot->mutex);
                slot->stopped = true;
            }
            slot->changed.notify_all();
        });
        DispatchQueue::global(QoS::userInitiated).async([image, work, slot, env] {
            auto outcome = captureOutcome<std::vector<RecognizedTextLine>>(
                [&] { return performVisionRequest(image, *work, env); });
            {
                std::lock_guard lock(slot->mutex);
                slot->outcome = std::move(outcome);
            }
            slot->changed.notify_all();
        });
        // Must be declared after onCancel, so that it is released first. The callback's destructor
        // waits for a callback running on another thread, and that one needs this mutex; in the
        // opposite order both would wait forever.
        std::unique_lock lock(slot->mutex);
        slot->changed.wait(lock, [&] { return slot->outcome.has_value() || slot->stopped; });
    }
    // If the wait ended through `stopped`, the token was stopped and this throws. Past this point
    // the outcome is therefore set and can be dereferenced.
    checkCancellation(stop);
    std::lock_guard lock(slot->mutex);
    std::vector<RecognizedTextLine> lines = slot->outcome->get();
    return lines;
}

// Prepares one request, runs it and turns its observations into lines. The request is pinned and
// registered before it runs, so cancel() can reach it for the whole of perform().
std::vector<RecognizedTextLine> OCRService::performVisionRequest(const QImage& image,
                                                                 RecognitionWork& work,
                                                                 const Environment& env) {
    if (image.isNull()) {
        logStage(env, work.requestID, " stage=vision.image reason=CGImage conversion failed");
        throw OCRProviderError(OCRProviderError::Case::image);
    }
    std::shared_ptr<TextRecognitionRequest> request =
        env.engine->makeRequest(work.recognitionLevel);
    if (work.cpuOnly)
        pinComputeDevicesToCPU(*request);
    // The work was cancelled before the request could be registered, so the request is never run.
    if (!work.registerRequest(request))
        throw CancellationError();
    std::vector<TextObservation> observations;
    try {
        observations = request->perform(image);
    } catch (...) {
        logStage(env, work.requestID,
                 std::string(" stage=vision.request level=") +
                     textRecognitionLevelName(work.recognitionLevel) +
                     " device=" + (work.cpuOnly ? "cpu" : "default") +
                     " reason=" + describe(std::current_exception()));
        // Logged here, where the level and the device are known, and passed on unchanged so the
        // callers can choose a fallback.
        throw;
    }
    return makeLines(observations);
}

// Either every stage is set to the CPU or this throws. Stages set before a throw do not matter,
// since performVisionRequest() then gives the request up without running it.
void OCRService::pinComputeDevicesToCPU(TextRecognitionRequest& request) {
    const TextRecognitionRequest::StageDevices stages = request.supportedComputeStageDevices();
    if (stages.empty())
        throw ComputeDeviceError::noComputeStages();
    for (const auto& [stage, devices] : stages) {
        bool found = false;
        for (TextComputeDevice device : devices) {
            if (device == TextComputeDevice::cpu) {
                request.setComputeDevice(device, stage);
                found = true;
                break;
            }
        }
        if (!found)
            throw ComputeDeviceError::cpuUnavailable(stage);
    }
}

// Returns no transcript when the engine has no analyser. That is not an error: fromTranscript()
// turns it into empty text, and the CPU chain goes on to its next attempt.
std::optional<QString> OCRService::analyzeTextThrowing(const QImage& image,
                                                       const QString& requestID,
                                                       std::stop_token stop,
                                                       const Environment& env) {
    checkCancellation(stop);
    if (!env.engine->isAnalyzerSupported()) {
        logStage(env, requestID,
                 " stage=analysis.unavailable reason=ImageAnalyzer is not supported");
        return std::nullopt;
    }
    checkCancellation(stop);
    if (image.isNull()) {
        logStage(env, requestID, " stage=analysis.image reason=CGImage conversion failed");
        throw OCRProviderError(OCRProviderError::Case::image);
    }
    std::optional<QString> transcript;
    try {
        transcript = env.engine->analyzeText(image, stop);
    } catch (...) {
        // An error after a stop is taken as its consequence and not logged as an analyser failure,
        // but it is still thrown.
        if (!stop.stop_requested())
            logStage(env, requestID,
                     " stage=analysis.request reason=" + describe(std::current_exception()));
        throw;
    }
    // A transcript that arrives after the stop is discarded.
    checkCancellation(stop);
    logStage(env, requestID, " stage=recognize.finish ImageAnalyzer");
    return transcript;
}

} // namespace zs
