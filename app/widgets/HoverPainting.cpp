/*
 * Paints a shape's inside or outline from an optional colour list with a plain fallback. Callers
 * first turn named colours into concrete ones for light or dark, then pass the result to the fill
 * or stroke function, where the list's length decides between gradient and single colour. Nothing
 * is kept between calls.
 */
#include "HoverPainting.h"

#include "GradientGeometry.h"

#include <QPainter>
#include <QPainterPathStroker>

namespace zs::HoverPainting {

namespace {

// Needs at least two colours, since the stops are spaced by dividing by the size minus one; both
// callers check first. Three colours land at 0, 0.5 and 1.
QLinearGradient evenGradient(const QRectF& rect, const QList<QColor>& colors, double angle) {
    QLinearGradient gradient = GradientGeometry::forAngle(rect, angle);
    for (qsizetype i = 0; i < colors.size(); ++i)
        gradient.setColorAt(qreal(i) / qreal(colors.size() - 1), colors.at(i));
    return gradient;
}

} // namespace

std::optional<QList<QColor>> resolved(const std::optional<QList<NamedColor>>& colors, bool dark) {
    if (!colors)
        return std::nullopt;
    QList<QColor> out;
    for (const NamedColor& color : *colors)
        out << color.resolved(dark);
    return out;
}

void fill(QPainter& painter, const QPainterPath& path, const std::optional<QList<QColor>>& colors,
          const QColor& plain, double angle) {
    if (colors && colors->size() >= 2)
        painter.fillPath(path, evenGradient(path.boundingRect(), *colors, angle));
    else if (colors && colors->size() == 1)
        painter.fillPath(path, colors->front());
    else
        painter.fillPath(path, plain);
}

void stroke(QPainter& painter, const QPainterPath& path, const QRectF& bounds, qreal width,
            const std::optional<QList<QColor>>& colors, const QColor& plain, double angle) {
    if (colors && colors->size() >= 2) {
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setJoinStyle(Qt::RoundJoin);
        painter.save();
        // The outline becomes a clip, intersected with whatever clip the caller had set; restore()
        // then brings that one back.
        painter.setClipPath(stroker.createStroke(path), Qt::IntersectClip);
        painter.fillRect(bounds, evenGradient(bounds, *colors, angle));
        painter.restore();
        return;
    }
    const QColor color = colors && colors->size() == 1 ? colors->front() : plain;
    painter.strokePath(path, QPen(color, width));
}

} // namespace zs::HoverPainting
