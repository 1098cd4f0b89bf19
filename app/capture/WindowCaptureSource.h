#pragma once

#include "Image.h"
#include "ShareableContent.h"
#include "Task.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace zs {

/// Where one session's window pictures come from: it starts loading the shareable screen
/// content when it is made, so the first window pick does not wait for the list.
class WindowCaptureSource {
public:
    /// Starts contentTask at once, at user-initiated priority.
    explicit WindowCaptureSource(std::shared_ptr<ShareableContentSource> source = nullptr);

    /// One window's own picture; none (and a log line) when it cannot be had. Blocks until
    /// the server answers: the session runs it off the main thread against its own deadline
    /// of `timeout` seconds.
    std::optional<Image> loadImage(std::uint32_t windowID, double timeout, bool isPrefetch);

    Task<ShareableContent> contentTask;

private:
    std::shared_ptr<ShareableContentSource> m_source;
};

} // namespace zs
