#pragma once

#include "ScreenCapture.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zs {

/// The displays and windows a capture can use: every monitor and every top-level window,
/// mapped or not, front-most first.
struct ShareableContent {
    std::vector<MonitorInfo> displays;
    std::vector<WindowInfo> windows;

    const MonitorInfo* display(std::uint32_t displayID) const;
    /// The window whose frame or client window has that number.
    const WindowInfo* window(std::uint32_t windowID) const;
};

/// A failure of the screen-capture service, with the platform's error code.
class ScreenCaptureServiceError : public std::runtime_error {
public:
    ScreenCaptureServiceError(ScreenCaptureError code, const std::string& message)
        : std::runtime_error(message), m_code(code) {}
    ScreenCaptureError code() const { return m_code; }

private:
    ScreenCaptureError m_code;
};

/// The capture service behind snapshots and captures. Operations block and may run on any
/// thread; failures are thrown as ScreenCaptureServiceError.
class ShareableContentSource {
public:
    virtual ~ShareableContentSource() = default;

    virtual ShareableContent loadContent() = 0;
    /// The whole display at the given pixel size (its own pixels when that is the size of its
    /// pixel bounds). Windows of the exclusion list are ours and
    /// hidden around the grab by their owners; the list is for services that can filter.
    virtual QImage captureDisplay(const MonitorInfo& display, QSize pixelSize,
                                  const std::vector<WindowInfo>& excluded) = 0;
    /// A rectangle of the display, in root pixels from the display's top-left corner, at the
    /// given pixel size.
    virtual QImage captureDisplayRect(const MonitorInfo& display, const QRect& localPixels,
                                      QSize pixelSize, const std::vector<WindowInfo>& excluded) = 0;
    /// One window's own picture.
    virtual QImage captureWindow(const WindowInfo& window) = 0;

    /// The X11 service on the shared display connection; throws `noConnection` from every
    /// operation when there is no X server.
    static std::shared_ptr<ShareableContentSource> x11();
};

} // namespace zs
