#pragma once

#include "CanvasImageServices.h"

#include <memory>

namespace zs {

/// The canvas's picture services over the screen capturer: display cuts through its crop, live
/// captures through its blocking capture, which hides our own windows for the grab and waits at
/// most `liveCaptureTimeout`.
class ScreenCanvasImageServices : public CanvasImageServices {
public:
    /// The main thread never waits longer on a live capture.
    static constexpr double liveCaptureTimeout = 3.0;

    /// One shared instance; it holds no state.
    static std::shared_ptr<const ScreenCanvasImageServices> shared();

    /// The display's bounds are the screen's native origin and its size in device pixels.
    std::optional<Image> cropDisplayImage(const Image& displayImage, const QRectF& rect,
                                          const QScreen* screen) const override;
    std::optional<Image> captureLive(const QRectF& rect, const QScreen* screen) const override;
};

} // namespace zs
