/*
 * Loads the list of windows in the background as soon as a source is made, and captures single
 * windows with it. The static functions put a time limit around a capture: runBounded() turns the
 * asynchronous race between operation and deadline into a blocking call, and loadImage() adds the
 * prefetch delay and the log lines. They block the calling thread, and loadImage() reports a
 * failed or timed-out capture as no image.
 */
#include "WindowCaptureSource.h"

#include "LoggerManger.h"
#include "ScreenCapturer.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace zs {

// A null source selects the X11 service inside the task, so an error while loading belongs to the
// task and does not escape the constructor.
WindowCaptureSource::WindowCaptureSource(std::shared_ptr<ShareableContentSource> source)
    : contentTask(AwaitableTask<ShareableContent>::start([source](std::stop_token) {
          auto from = source ? source : ShareableContentSource::x11();
          return from->loadContent();
      })),
      m_source(std::move(source)) {}

WindowCaptureSource::~WindowCaptureSource() {
    contentTask.cancel();
}

std::optional<Image> WindowCaptureSource::captureImage(std::uint32_t windowID,
                                                       std::stop_token stop) {
    auto content = contentTask.wait(stop);
    if (!content || stop.stop_requested())
        throw CancellationError();
    const ShareableContent& listed = content->get();
    // A window missing from the list, for instance one opened after it was loaded, is still
    // captured, but without passing the list on.
    if (listed.window(windowID) != nullptr)
        return ScreenCapturer::captureWindow(windowID, listed, m_source);
    return ScreenCapturer::captureWindow(windowID, std::nullopt, m_source);
}

Outcome<std::optional<Image>>
WindowCaptureSource::runBounded(double seconds,
                                std::function<std::optional<Image>(std::stop_token)> operation,
                                std::stop_token stop, AsyncDeadline::Environment environment) {
    struct Box {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Outcome<std::optional<Image>>> outcome;
    };
    // Shared with the completion callback, which may still be in notify_all() when the waiting
    // caller has already returned.
    auto box = std::make_shared<Box>();
    // The caller blocks here for the race: its outcome is handed over on the thread that
    // decides it.
    if (!environment.completion)
        environment.completion = inlineExecutor;
    AsyncDeadline::run<std::optional<Image>>(
        seconds, std::move(operation),
        [box](Outcome<std::optional<Image>> outcome) {
            {
                std::lock_guard lock(box->mutex);
                box->outcome = std::move(outcome);
            }
            box->ready.notify_all();
        },
        stop, std::move(environment));
    std::unique_lock lock(box->mutex);
    // The predicate covers an outcome that arrived before the wait began, as well as spurious
    // wakeups. A stop does not end this wait directly; it acts through the race, which was given
    // the same token.
    box->ready.wait(lock, [&] { return box->outcome.has_value(); });
    return *box->outcome;
}

std::optional<Image> WindowCaptureSource::loadImage(const WindowImageLoader& loader,
                                                    std::uint32_t windowID, QSizeF size,
                                                    double timeout, bool isPrefetch,
                                                    const std::string& mode, std::stop_token stop,
                                                    const CaptureLog& log,
                                                    AsyncDeadline::Environment environment) {
    const std::string stage = isPrefetch ? "window.prefetch" : "window.capture";
    const auto write = [&](const std::string& reason) {
        const std::string line = "[Capture] mode=" + mode + " stage=" + stage +
                                 " window=" + std::to_string(windowID) + " reason=" + reason;
        if (log)
            log(line);
        else
            logPrint(line);
    };
    if (isPrefetch) {
        // The hover may move on within the delay; the cancel ends the wait at once.
        std::mutex mutex;
        // Nothing notifies this condition and its predicate stays false, so only the delay or a
        // stop ends the wait. The `_any` variant is the one whose waits accept a stop token.
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait_for(lock, stop, prefetchDelay, [] { return false; });
    }
    // A stop during the delay ends here, before the loader has been called.
    if (stop.stop_requested() || !loader)
        return std::nullopt;

    const Outcome<std::optional<Image>> outcome = runBounded(
        timeout,
        [loader, windowID, size](std::stop_token token) { return loader(windowID, size, token); },
        stop, std::move(environment));

    if (outcome.hasValue()) {
        const std::optional<Image>& image = outcome.get();
        // An image that arrives despite a stop is still returned, while a missing one after a stop
        // is not logged as a loader failure.
        if (image || stop.stop_requested())
            return image;
        write("loader returned no image");
        return std::nullopt;
    }
    if (stop.stop_requested() || outcome.failedWith<CancellationError>())
        return std::nullopt;
    // Rethrown only to reach the message; both handlers swallow the exception, and the caller gets
    // no image.
    try {
        std::rethrow_exception(outcome.error());
    } catch (const std::exception& error) {
        write(error.what());
    } catch (...) {
        write("unknown error");
    }
    return std::nullopt;
}

} // namespace zs
