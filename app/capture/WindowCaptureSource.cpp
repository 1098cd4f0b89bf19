#include "WindowCaptureSource.h"

#include "LoggerManger.h"
#include "ScreenCapturer.h"

#include <string>

namespace zs {

WindowCaptureSource::WindowCaptureSource(std::shared_ptr<ShareableContentSource> source)
    : contentTask(Task<ShareableContent>::start(
          [source](std::stop_token) {
              auto from = source ? source : ShareableContentSource::x11();
              return from->loadContent();
          },
          {}, queueExecutor(DispatchQueue::global(QoS::userInitiated)))),
      m_source(std::move(source)) {}

std::optional<Image> WindowCaptureSource::loadImage(std::uint32_t windowID, double timeout,
                                                    bool isPrefetch) {
    (void)timeout;
    try {
        return ScreenCapturer::captureWindow(windowID, {}, m_source);
    } catch (const std::exception& error) {
        logPrint("[Capture] window=" + std::to_string(windowID) + " stage=windowImage prefetch=" +
                 (isPrefetch ? "true" : "false") + " reason=" + error.what());
        return std::nullopt;
    }
}

} // namespace zs
