#pragma once

#include <QRect>
#include <cstdint>
#include <optional>

namespace zs {

/// The XShape shapes of one of our top-level windows (through Qt's X connection). A root grab
/// cannot leave a window out, so while a scrolling capture runs the overlay shows no pixels
/// inside the captured rectangle and takes no input at all.
class WindowShape {
public:
    /// Cuts `hole` (window pixels) out of the window's bounding shape, keeping only what lies
    /// within `keep` (the whole window when none), and empties its input shape. False without
    /// an X connection or the SHAPE extension.
    static bool cutOutAndPassInput(std::uint32_t window, const QRect& hole,
                                   std::optional<QRect> keep = std::nullopt);
    /// Gives the window back its whole bounding and input shapes.
    static bool restore(std::uint32_t window);
};

} // namespace zs
