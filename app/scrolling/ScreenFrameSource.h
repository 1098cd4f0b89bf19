#pragma once

#include "FrameSource.h"
#include "ScreenCapturer.h"

#include <QRectF>
#include <cstdint>
#include <vector>

namespace zs {

/// A scrolling capture's frames from the screen: blocking captures of one rectangle in root
/// pixels, as the screen capturer takes them.
class ScreenFrameSource : public FrameSource {
public:
    ScreenFrameSource(QRectF rect, CaptureScreen screen,
                      std::vector<std::uint32_t> excludedWindowNumbers = {});

    std::optional<Image> grab(double timeoutSeconds) override;

    const QRectF& rect() const { return m_rect; }

private:
    QRectF m_rect;
    CaptureScreen m_screen;
    std::vector<std::uint32_t> m_excluded;
};

} // namespace zs
