#include "ShapeDrawing.h"

#include "ArrowAnnotation.h"
#include "ImageAnnotation.h"
#include "MarkImages.h"
#include "NumberAnnotation.h"
#include "RectAnnotation.h"
#include "TextAnnotation.h"

#include <QPainter>

// The mark model is complete without its paint: these routines are the seam where the shape
// and text painting plugs in, and paint nothing yet.
namespace zs::ShapeDrawing {

void drawRect(QPainter&, const RectAnnotation&) {}
void drawEllipse(QPainter&, const EllipseAnnotation&) {}
void fillTaperedArrow(QPainter&, const ArrowAnnotation&) {}
void drawArrow(QPainter&, const ArrowAnnotation&) {}
void drawMarkerStroke(QPainter&, const QPainterPath&, const QColor&, double) {}
void drawNumberBadge(QPainter&, const NumberAnnotation&) {}
void drawEmoji(QPainter&, const EmojiAnnotation&) {}
void drawImage(QPainter&, const ImageAnnotation&) {}
void drawSpotlights(const QList<QRectF>&, QPainter&, const QRectF&) {}
void drawText(QPainter&, const TextAnnotation&) {}

} // namespace zs::ShapeDrawing
