#pragma once

#include <QPointF>
#include <cstdint>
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
    /// The reported root position of the event with the X server time `timestamp` (Qt's
    /// event timestamp) that lies within `tolerance` root pixels of `approximateRoot` (the same
    /// event as Qt rounded it), else none. Qt queues events after reading them, so the latest
    /// one read may be newer than the one it delivers.
    static std::optional<QPointF> rootPositionOf(std::uint64_t timestamp, QPointF approximateRoot,
                                                 double tolerance);
};

} // namespace zs
