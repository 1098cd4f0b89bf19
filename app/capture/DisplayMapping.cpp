#include "DisplayMapping.h"

#include "ScreenCapture.h"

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
    mapping.ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    if (auto capture = ScreenCapture::shared()) {
        const auto id = displayIDForScreen(screen);
        auto monitors = capture->monitors();
        if (auto* list = std::get_if<std::vector<MonitorInfo>>(&monitors); list && id) {
            for (const auto& monitor : *list) {
                if (monitor.displayID == *id)
                    mapping.nativeOrigin = monitor.pixelBounds.topLeft();
            }
        }
    }
    return mapping;
}

QPointF DisplayMapping::rootFromGlobal(QPointF global) const {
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
