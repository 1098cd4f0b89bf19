#pragma once

#include "AsyncDeadline.h"
#include "AwaitableTask.h"
#include "Image.h"
#include "ShareableContent.h"

#include <QSizeF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace zs {

/// A window's own picture by number, as a capture session loads it; the size is the selected
/// rectangle's (a loader may ignore it). Blocks; may throw; should give up when the stop token
/// is triggered.
using WindowImageLoader =
    std::function<std::optional<Image>(std::uint32_t windowID, QSizeF size, std::stop_token)>;
/// Where capture log lines go (the application's log by default).
using CaptureLog = std::function<void(const std::string&)>;

/// Where one session's window pictures come from: it starts loading the shareable screen
/// content when it is made, so the first window pick does not wait for the list.
class WindowCaptureSource {
public:
    /// Starts contentTask at once, at user-initiated priority.
    explicit WindowCaptureSource(std::shared_ptr<ShareableContentSource> source = nullptr);
    /// Cancels contentTask.
    ~WindowCaptureSource();
    WindowCaptureSource(const WindowCaptureSource&) = delete;
    WindowCaptureSource& operator=(const WindowCaptureSource&) = delete;

    /// The window's picture with the loaded content when it lists the window, else with fresh
    /// content. Blocks. Throws the content's and the capture's errors, and CancellationError
    /// when the stop token is triggered before the capture starts.
    std::optional<Image> captureImage(std::uint32_t windowID, std::stop_token stop = {});

    /// One bounded attempt through the loader: a prefetch first waits 80 ms; the loader then
    /// races `timeout` seconds. Returns the loader's image; none (with one log line naming the
    /// stage and reason) when it gives none, throws or runs out of time; none and no line when
    /// the stop token is triggered or the loader reports a cancellation. Blocks; never throws.
    static std::optional<Image> loadImage(const WindowImageLoader& loader, std::uint32_t windowID,
                                          QSizeF size, double timeout, bool isPrefetch,
                                          const std::string& mode, std::stop_token stop = {},
                                          const CaptureLog& log = {},
                                          AsyncDeadline::Environment environment = {});

    /// Runs the operation against the limit in seconds and blocks until the race is decided:
    /// its value or error, AsyncDeadline::TimedOut, or CancellationError once the stop token is
    /// triggered. An operation that loses goes on alone; it must own what it uses.
    static Outcome<std::optional<Image>>
    runBounded(double seconds, std::function<std::optional<Image>(std::stop_token)> operation,
               std::stop_token stop = {}, AsyncDeadline::Environment environment = {});

    /// How long a prefetch waits before it loads.
    static constexpr std::chrono::milliseconds prefetchDelay{80};

    AwaitableTask<ShareableContent> contentTask;

private:
    std::shared_ptr<ShareableContentSource> m_source;
};

} // namespace zs
