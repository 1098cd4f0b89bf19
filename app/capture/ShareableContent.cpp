/*
 * Looks displays and windows up in a loaded list, and implements the capture service on one shared
 * X connection. Each operation fetches the connection anew, then unwraps what it returns: a value
 * passes on, a failure becomes a thrown ScreenCaptureServiceError. Pictures of a display are
 * scaled to the requested size, a window's picture is returned as captured.
 */
#include "ShareableContent.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace zs {

// The pointer leads into `displays`, so it holds only while this content lives and that vector is
// unchanged; null when no display matches.
const MonitorInfo* ShareableContent::display(std::uint32_t displayID) const {
    auto it = std::find_if(displays.begin(), displays.end(),
                           [displayID](const MonitorInfo& d) { return d.displayID == displayID; });
    return it == displays.end() ? nullptr : &*it;
}

const WindowInfo* ShareableContent::window(std::uint32_t windowID) const {
    // A managed window is known by its frame and by the application's own window inside it.
    auto it = std::find_if(windows.begin(), windows.end(), [windowID](const WindowInfo& w) {
        return w.windowID == windowID || w.clientWindow == windowID;
    });
    return it == windows.end() ? nullptr : &*it;
}

namespace {

template <typename T>
T take(ScreenCaptureResult<T> result) {
    if (auto* failure = std::get_if<ScreenCaptureFailure>(&result))
        throw ScreenCaptureServiceError(failure->code, failure->message);
    return std::move(std::get<T>(result));
}

// The aspect ratio is ignored so that the result has exactly the requested size: a 3840x2160 grab
// asked for at 1920x1080 is halved on both sides.
QImage resized(QImage image, QSize pixelSize) {
    if (image.size() == pixelSize)
        return image;
    return image.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

class X11ContentSource final : public ShareableContentSource {
public:
    ShareableContent loadContent() override {
        auto& capture = connection();
        ShareableContent content;
        // A failure in either list throws, so a caller never gets displays without windows.
        content.displays = take(capture.monitors());
        content.windows = take(capture.windows());
        return content;
    }

    QImage captureDisplay(const MonitorInfo& display, QSize pixelSize,
                          const std::vector<WindowInfo>&) override {
        return resized(take(connection().captureRootRect(display.pixelBounds)), pixelSize);
    }

    QImage captureDisplayRect(const MonitorInfo& display, const QRect& localPixels, QSize pixelSize,
                              const std::vector<WindowInfo>&) override {
        // From display pixels to root pixels: on a display whose bounds start at (1920, 0), a
        // local rectangle at (10, 20) is grabbed at (1930, 20).
        const QRect pixels = localPixels.translated(display.pixelBounds.topLeft());
        return resized(take(connection().captureRootRect(pixels)), pixelSize);
    }

    QImage captureWindow(const WindowInfo& window) override {
        return take(connection().captureWindow(window.windowID));
    }

private:
    static ScreenCapture& connection() {
        auto shared = ScreenCapture::shared();
        if (!shared)
            throw ScreenCaptureServiceError(ScreenCaptureError::noConnection,
                                            "no X display could be opened");
        return *shared;
    }
};

} // namespace

std::shared_ptr<ShareableContentSource> ShareableContentSource::x11() {
    static auto source = std::make_shared<X11ContentSource>();
    return source;
}

} // namespace zs
