#include "ScreenFrameSource.h"

namespace zs {

ScreenFrameSource::ScreenFrameSource(QRectF rect, CaptureScreen screen,
                                     std::vector<std::uint32_t> excludedWindowNumbers)
    : m_rect(rect), m_screen(screen), m_excluded(std::move(excludedWindowNumbers)) {}

std::optional<Image> ScreenFrameSource::grab(double timeoutSeconds) {
    return ScreenCapturer::captureSynchronously(m_rect, m_screen, m_excluded, timeoutSeconds);
}

} // namespace zs
