/*
 * Answers the canvas's picture requests through the screen capturer, first working out the
 * display's bounds in device pixels for a cut, and passing a fixed timeout for a live capture.
 */
#include "ScreenCanvasImageServices.h"

#include "DisplayMapping.h"
#include "ScreenCapturer.h"

#include <QScreen>

namespace zs {

std::shared_ptr<const ScreenCanvasImageServices> ScreenCanvasImageServices::shared() {
    // Built on the first call; C++ guarantees that a local static is initialised once, even with
    // concurrent callers.
    static const auto instance = std::make_shared<const ScreenCanvasImageServices>();
    return instance;
}

std::optional<Image> ScreenCanvasImageServices::cropDisplayImage(const Image& displayImage,
                                                                 const QRectF& rect,
                                                                 const QScreen* screen) const {
    // Checked first because the geometry below is read through this pointer.
    if (screen == nullptr) {
        return std::nullopt;
    }
    const std::optional<QImage> picture = displayImage.bestCGImage();
    if (!picture) {
        return std::nullopt;
    }
    const DisplayMapping mapping = DisplayMapping::of(screen);
    // The origin is already native, so only the size is scaled: 1440 x 900 at ratio 2 gives 2880 x
    // 1800.
    const QRectF display(QPointF(mapping.nativeOrigin),
                         QSizeF(screen->geometry().size()) * mapping.ratio);
    return ScreenCapturer::cropDisplayImage(*picture, rect, display, mapping.ratio);
}

std::optional<Image> ScreenCanvasImageServices::captureLive(const QRectF& rect,
                                                            const QScreen* screen) const {
    return ScreenCapturer::captureSynchronously(rect, CaptureScreen::of(screen), {},
                                                liveCaptureTimeout);
}

} // namespace zs
