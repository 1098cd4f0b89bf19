#pragma once

// How the drawing benchmarks' references draw: through a graphics scene, as a Qt application
// would usually write it.

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace zs::bench {

/// The area of the scene, effects applied, rendered through QPainter into a transparent
/// picture of its size.
inline QImage renderedScene(QGraphicsScene& scene, const QRectF& area) {
    QImage out(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    scene.render(&painter, area, area);
    painter.end();
    return out;
}

} // namespace zs::bench
