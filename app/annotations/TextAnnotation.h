#pragma once

#include "MarkStyles.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

namespace zs {

/// Text alignment with the stored values of the editor's settings; only right and center move
/// lines.
enum class TextAlignment { left = 0, right = 1, center = 2, justified = 3, natural = 4 };

/// A block of text, plain, outlined or inside a callout bubble with up to two tails.
struct TextAnnotation {
    /// The edge of the bubble a tail leaves from.
    enum class CalloutTailSide { top, right, bottom, left };

    QString text;
    /// Lower-left corner of the text frame.
    QPointF origin;
    /// Text colour, or the bubble colour when there is a callout.
    QColor color;
    double fontSize = 20;
    /// Font family or font name; absent or empty means the bold interface font.
    std::optional<QString> fontName;
    double rotation = 0;
    bool hasStroke = false;
    bool hasCallout = false;
    std::optional<QPointF> calloutTip;
    std::optional<QPointF> secondCalloutTip;
    /// The editing box the text was last fitted to, relative to `origin`.
    std::optional<QRectF> selectionFrame;
    TextAlignment alignment = TextAlignment::left;
    std::optional<double> calloutWrappingWidth;

    void draw(QPainter& context, const QRectF& canvasRect) const;
    bool hitTest(QPointF point) const;
    /// Moves `origin` and every present tip; `selectionFrame` is relative and stays.
    TextAnnotation offsetBy(double dx, double dy) const;
    QRectF bounds() const;
    bool supportsRotation() const { return true; }
    TextAnnotation withRotation(double angle) const;
    TextAnnotation withColor(const QColor& newColor) const;
    TextAnnotation withLineWidth(double) const { return *this; }
    TextAnnotation withFontSize(double newSize) const;
    TextAnnotation withFillMode(ShapeFillMode) const { return *this; }

    /// The bold interface font of `fontSize`, or the named family when it exists.
    QFont resolvedFont() const;
    /// The hard lines of `text` (CR LF, CR and LF all break a line); never empty.
    QStringList hardLines() const;
    /// Lower-left at `origin`, at least 20 wide, one line box per line.
    QRectF textFrame() const;
    /// The text frame grown by 10 horizontally and 4 vertically.
    QRectF bubbleRect() const;
    /// The canvas point turned back by the rotation about the centre of the bounds.
    QPointF localPoint(QPointF canvasPoint) const;

    bool operator==(const TextAnnotation&) const = default;
};

} // namespace zs
