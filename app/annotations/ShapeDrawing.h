#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace zs {

struct ArrowAnnotation;
struct EllipseAnnotation;
struct EmojiAnnotation;
struct ImageAnnotation;
struct NumberAnnotation;
struct RectAnnotation;
struct TextAnnotation;

/// The routines that paint the marks in their own unrotated geometry. The painter works in
/// y-up canvas coordinates (the canvas flips once before painting marks).
namespace ShapeDrawing {

void drawRect(QPainter& context, const RectAnnotation& mark);
void drawEllipse(QPainter& context, const EllipseAnnotation& mark);
void fillTaperedArrow(QPainter& context, const ArrowAnnotation& mark);
void drawArrow(QPainter& context, const ArrowAnnotation& mark);
void drawMarkerStroke(QPainter& context, const QPainterPath& path, const QColor& color,
                      double lineWidth);
void drawNumberBadge(QPainter& context, const NumberAnnotation& mark);
void drawEmoji(QPainter& context, const EmojiAnnotation& mark);
void drawImage(QPainter& context, const ImageAnnotation& mark);
void drawSpotlights(const QList<QRectF>& spotlights, QPainter& context, const QRectF& canvasRect);
void drawText(QPainter& context, const TextAnnotation& mark);

} // namespace ShapeDrawing
} // namespace zs
