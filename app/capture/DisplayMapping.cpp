/*
 * Converts both ways between Qt's global coordinates and root-window pixels: subtract one corner
 * of the display, scale by the ratio, add the other corner. `of` fills the three fields from a
 * screen, and the conversions then work on those fields alone.
 */
#include "DisplayMapping.h"

#include <QScreen>
#include <variant>

namespace zs {

DisplayMapping DisplayMapping::of(const QScreen* screen) {
    DisplayMapping mapping;
    if (screen == nullptr)
        return mapping;
    const QRect geometry = screen->geometry();
    mapping.nativeOrigin = geometry.topLeft();
    mapping.logicalOrigin = QPointF(geometry.topLeft());
    // A ratio that is not positive becomes 1, because `globalFromRoot` and `points` divide by it.
    mapping.ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    if (auto monitor = monitorOf(screen))
        mapping.nativeOrigin = monitor->pixelBounds.topLeft();
    return mapping;
}

std::optional<MonitorInfo> DisplayMapping::monitorOf(const QScreen* screen) {
    return monitorForScreen(screen);
}

QPointF DisplayMapping::rootFromGlobal(QPointF global) const {
    // With both origins at (1920, 0) and ratio 2, global (2020, 50) gives (1920 + 200, 0 + 100) =
    // (2120, 100).
    return QPointF(nativeOrigin) + (global - logicalOrigin) * ratio;
}

QRectF DisplayMapping::rootFromGlobal(const QRectF& global) const {
    return QRectF(rootFromGlobal(global.topLeft()), global.size() * ratio);
}

QPointF DisplayMapping::globalFromRoot(QPointF root) const {
    return logicalOrigin + (root - QPointF(nativeOrigin)) / ratio;
}

QRectF DisplayMapping::globalFromRoot(const QRectF& root) const {
    return QRectF(globalFromRoot(root.topLeft()), root.size() / ratio);
}

double DisplayMapping::points(double pixels) const {
    return pixels / ratio;
}

QRectF yUpScreenRect(const QRectF& r, double firstScreenHeight) {
    return QRectF(r.x(), firstScreenHeight - r.y() - r.height(), r.width(), r.height());
}

} // namespace zs
