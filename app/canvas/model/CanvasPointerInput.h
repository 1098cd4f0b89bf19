#pragma once

#include <QPointF>
#include <cstdint>

namespace zs {

/// One pointer event as the canvas model takes it: the point in canvas coordinates (points,
/// y upward), the modifier flags in the stored encoding of `EventModifierFlags` and the click
/// count of a press (1 for a single click).
struct CanvasPointerInput {
    QPointF point;
    std::uint64_t modifierFlags = 0;
    int clickCount = 1;

    bool operator==(const CanvasPointerInput&) const = default;
};

} // namespace zs
