#include "TextAnnotation.h"

#include "MarkGeometry.h"
#include "ShapeDrawing.h"

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace zs {

// Layout here works on line boxes (font metrics of whole lines); glyph-exact ink bounds, soft
// wrapping and the tail outlines of callouts belong with the text drawing routines and refine
// these results.

QFont TextAnnotation::resolvedFont() const {
    QFont font;
    if (fontName && !fontName->isEmpty()) {
        font.setFamily(*fontName);
    }
    font.setBold(true);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize))));
    return font;
}

QStringList TextAnnotation::hardLines() const {
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalised.split(QLatin1Char('\n'));
}

QRectF TextAnnotation::textFrame() const {
    const QFontMetricsF metrics(resolvedFont());
    const QStringList lines = hardLines();
    double widest = 0;
    for (const QString& line : lines) {
        widest =
            std::max(widest, line.isEmpty() ? 0.0 : std::ceil(metrics.horizontalAdvance(line)));
    }
    const double lineHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    return QRectF(origin.x(), origin.y(), std::max(20.0, widest),
                  static_cast<double>(lines.size()) * lineHeight);
}

QRectF TextAnnotation::bubbleRect() const {
    return geometry::grown(textFrame(), 10, 4);
}

QPointF TextAnnotation::localPoint(QPointF canvasPoint) const {
    return geometry::localPoint(canvasPoint, bounds().center(), rotation);
}

void TextAnnotation::draw(QPainter& context, const QRectF&) const {
    ShapeDrawing::drawText(context, *this);
}

bool TextAnnotation::hitTest(QPointF point) const {
    const QPointF p = localPoint(point);
    if (hasCallout) {
        return geometry::rectContains(geometry::grown(bubbleRect(), 4), p);
    }
    return geometry::rectContains(geometry::grown(textFrame(), 10, std::max(0.75 * fontSize, 10.0)),
                                  p);
}

TextAnnotation TextAnnotation::offsetBy(double dx, double dy) const {
    TextAnnotation copy = *this;
    const QPointF d(dx, dy);
    copy.origin += d;
    if (calloutTip) {
        copy.calloutTip = *calloutTip + d;
    }
    if (secondCalloutTip) {
        copy.secondCalloutTip = *secondCalloutTip + d;
    }
    return copy;
}

QRectF TextAnnotation::bounds() const {
    return hasCallout ? geometry::grown(bubbleRect(), 3) : textFrame();
}

TextAnnotation TextAnnotation::withRotation(double angle) const {
    TextAnnotation copy = *this;
    copy.rotation = angle;
    return copy;
}

TextAnnotation TextAnnotation::withColor(const QColor& newColor) const {
    TextAnnotation copy = *this;
    copy.color = newColor;
    return copy;
}

TextAnnotation TextAnnotation::withFontSize(double newSize) const {
    if (newSize == fontSize) {
        return *this;
    }
    TextAnnotation copy = *this;
    copy.fontSize = newSize;
    // The top edge stays where it was, so the text grows or shrinks downward.
    copy.origin.ry() += textFrame().height() - copy.textFrame().height();
    return copy;
}

} // namespace zs
