/*
 * Runs the retry, check and composition of a window picture on a worker, then hands the result to
 * the main thread. start() gives the worker only a weak reference, so the work never keeps its
 * preparation alive, and the destructor can cancel it. prepare() blocks through the captures and
 * returns early on a stop. Otherwise it always delivers an image, at worst the placeholder, to
 * complete(), which stores it and calls the observers.
 */
#include "WindowCapturePreparation.h"

#include "LoggerManger.h"
#include "MainRunLoop.h"
#include "ScreenCapturer.h"
#include "WindowEffects.h"

#include <cmath>
#include <utility>

namespace zs {

WindowCapturePreparation::WindowCapturePreparation(CaptureTask captureTask, std::uint32_t windowID)
    : m_captureTask(std::move(captureTask)), m_windowID(windowID) {}

WindowCapturePreparation::~WindowCapturePreparation() {
    if (m_task)
        m_task->cancel();
    m_captureTask.cancel();
}

std::shared_ptr<WindowCapturePreparation>
WindowCapturePreparation::start(CaptureTask captureTask, std::uint32_t windowID, Inputs inputs) {
    auto preparation = std::make_shared<WindowCapturePreparation>(captureTask, windowID);
    std::weak_ptr<WindowCapturePreparation> weak = preparation;
    // Copied out before `inputs` is moved into the task's closure.
    Executor worker = inputs.worker;
    preparation->m_task = Task<void>::start(
        [captureTask, windowID, inputs = std::move(inputs), weak](std::stop_token stop) {
            prepare(stop, captureTask, windowID, inputs, weak);
        },
        {}, std::move(worker));
    return preparation;
}

// Sizes are compared in points: an 800x600 placeholder accepts 801x599 but not 802x600.
bool WindowCapturePreparation::isUsable(const Image& picture, const Image& placeholder) {
    return std::abs(picture.size().width() - placeholder.size().width()) <= 1 &&
           std::abs(picture.size().height() - placeholder.size().height()) <= 1 &&
           !ScreenCapturer::isNearlyTransparent(picture, 3);
}

void WindowCapturePreparation::prepare(std::stop_token stop, CaptureTask captureTask,
                                       std::uint32_t windowID, const Inputs& inputs,
                                       std::weak_ptr<WindowCapturePreparation> weak) {
    const auto write = [&](const std::string& reason) {
        const std::string line = "[Capture] mode=" + inputs.mode +
                                 " stage=window.retry window=" + std::to_string(windowID) +
                                 " reason=" + reason;
        if (inputs.log)
            inputs.log(line);
        else
            logPrint(line);
    };

    auto first = captureTask.wait(stop);
    if (!first || stop.stop_requested())
        return;
    // A first capture that failed and one that succeeded without an image both leave this empty,
    // and both lead to the retry.
    const std::optional<Image> attempt = first->hasValue() ? first->get() : std::optional<Image>();

    std::optional<Image> result;
    bool isFallback = false;
    if (attempt) {
        // An unusable first picture is not retried: the same window would give the same.
        if (isUsable(*attempt, inputs.placeholder))
            result = attempt;
    } else {
        std::function<std::optional<Image>(std::uint32_t)> retry = inputs.retryCapture;
        if (!retry)
            retry = [](std::uint32_t id) { return ScreenCapturer::captureWindow(id); };
        // A capture that loses the race goes on alone, so it owns what it uses.
        const Outcome<std::optional<Image>> second = WindowCaptureSource::runBounded(
            inputs.retryTimeout, [retry, windowID](std::stop_token) { return retry(windowID); },
            stop);
        // Cancellation is tested before the errors so that it ends the work without a log line.
        if (stop.stop_requested() || second.failedWith<CancellationError>())
            return;
        if (!second.hasValue()) {
            try {
                std::rethrow_exception(second.error());
            } catch (const std::exception& error) {
                write(error.what());
            } catch (...) {
                write("unknown error");
            }
        } else if (!second.get()) {
            write("system returned no image");
        } else if (isUsable(*second.get(), inputs.placeholder)) {
            // A retried picture that does not fit is dropped without a log line, and the
            // placeholder remains the base of the result.
            result = second.get();
            isFallback = true;
        }
    }

    const std::optional<QImage> base = inputs.placeholder.bestCGImage();
    const std::optional<QImage> picture = result ? result->bestCGImage() : std::nullopt;
    const std::optional<QImage> composed =
        WindowEffects::finalWindowImage(base, inputs.selectionRect, inputs.displayBounds, picture,
                                        isFallback && result, inputs.placeholder.size(), stop);
    // Three outcomes in order: the composed image, given the placeholder's size in points so that
    // the swap changes no dimensions; the retried picture as it is, when composing gave nothing;
    // otherwise the placeholder. A usable first picture that cannot be composed therefore ends as
    // the placeholder.
    Image final = inputs.placeholder;
    if (composed)
        final = Image(inputs.placeholder.size(),
                      {BitmapImageRep(*composed, inputs.placeholder.size())});
    else if (isFallback && result)
        final = *result;
    if (stop.stop_requested())
        return;
    auto deliver = [weak, final = std::move(final)] {
        // The lock decides on the completion's thread whether anyone still wants the image. It
        // also keeps the preparation alive through complete(), even if an observer releases the
        // last handle.
        if (auto preparation = weak.lock())
            preparation->complete(final);
    };
    if (inputs.completion)
        inputs.completion(std::move(deliver));
    else
        performOnMainRunLoopCommonModes(std::move(deliver));
}

// The image and the flag are set before any observer runs, so an observer already sees the
// finished state. The observers are moved out first, which lets them add or remove keys without
// disturbing the loop.
void WindowCapturePreparation::complete(Image image) {
    m_image = std::move(image);
    m_isComplete = true;
    m_task.reset();
    std::map<QUuid, Observer> observers = std::exchange(m_observers, {});
    for (auto& [key, observer] : observers)
        observer(*m_image);
}

// A key is returned even after completion; removing it later simply finds nothing.
QUuid WindowCapturePreparation::addObserver(Observer observer) {
    const QUuid key = QUuid::createUuid();
    // After the completion nothing will call it, so it is not kept either.
    if (!m_isComplete)
        m_observers.emplace(key, std::move(observer));
    return key;
}

void WindowCapturePreparation::removeObserver(const QUuid& key) {
    m_observers.erase(key);
}

} // namespace zs
