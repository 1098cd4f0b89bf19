#pragma once

#include "Image.h"

#include <QRectF>
#include <optional>

class QScreen;

namespace zs {

/// The pictures the canvas cannot make itself: a cut of the frozen display picture and a live
/// capture of the selection. Rectangles are in global root-window pixels (top-left origin).
/// Main thread only.
class CanvasImageServices {
public:
    virtual ~CanvasImageServices() = default;

    /// The part of the whole display's picture of that screen under the rectangle, its point
    /// size the rectangle's over the screen's scale; none when nothing can be cut.
    virtual std::optional<Image> cropDisplayImage(const Image& displayImage, const QRectF& rect,
                                                  const QScreen* screen) const = 0;
    /// The rectangle of that screen captured now without our own windows. Blocks the caller
    /// for a bounded time; none (logged) on failure or when the time is up.
    virtual std::optional<Image> captureLive(const QRectF& rect, const QScreen* screen) const = 0;
};

} // namespace zs
