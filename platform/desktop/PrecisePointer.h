#pragma once

#include <QPointF>
#include <optional>

namespace zs {

/// The pointer's position in root pixels as the X server reported it with the latest button or
/// motion event Qt received. Qt hands widgets positions in whole device-independent points, so
/// at a scale of 2 every odd root pixel is lost; a view that maps the pointer onto pixels asks
/// here for the exact one. Main thread.
class PrecisePointer {
public:
    /// Starts watching Qt's X events (once per process; nothing off the xcb platform).
    static void install();
    /// The latest reported root position when it lies within `tolerance` root pixels of
    /// `approximateRoot` (the same event as Qt rounded it), else none.
    static std::optional<QPointF> rootPositionNear(QPointF approximateRoot, double tolerance);
};

} // namespace zs
