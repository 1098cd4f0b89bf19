#pragma once

#include "MarkStyles.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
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

    /// Where a tail meets the bubble: the base from S to E, centred on C, along the bubble
    /// outline's direction t.
    struct TailGeometry {
        CalloutTailSide side = CalloutTailSide::bottom;
        QPointF baseCenter;
        QPointF tangent;
        double halfBaseWidth = 0;
        QPointF baseStart;
        QPointF baseEnd;
    };

    void draw(QPainter& context, const QRectF& canvasRect) const;
    /// Inside the bubble outline with a callout; near the ink without one (10 across,
    /// max(0.75 x fontSize, 10) up and down), after undoing the rotation.
    bool hitTest(QPointF point) const;
    /// Moves `origin` and every present tip; `selectionFrame` is relative and stays.
    TextAnnotation offsetBy(double dx, double dy) const;
    /// The bubble outline's box (tails included) grown by 3 with a callout, else the ink.
    QRectF bounds() const;
    bool supportsRotation() const { return true; }
    TextAnnotation withRotation(double angle) const;
    TextAnnotation withColor(const QColor& newColor) const;
    TextAnnotation withLineWidth(double) const { return *this; }
    /// Relayout: a callout keeps its top edge; a fitted text is refitted to its box; an
    /// unfitted one keeps the rotated top-left corner of its ink in place.
    TextAnnotation withFontSize(double newSize) const;
    TextAnnotation withFillMode(ShapeFillMode) const { return *this; }

    /// The bold interface font of `fontSize`, or the named family when it exists (bold when
    /// it has a bold face); an unknown name keeps the interface font.
    QFont resolvedFont() const;
    /// The hard lines of `text` (CR LF, CR and LF all break a line); never empty.
    QStringList hardLines() const;
    /// The callout's wrapping width with a callout, the fitted box's inner width without one;
    /// none means lines never wrap.
    std::optional<double> wrappingWidth() const;
    /// The laid-out lines, hard and soft breaks applied; never empty.
    QStringList lines() const;
    /// Lower-left at `origin`, at least 20 wide, one line box per line. The wrapping width
    /// limits the lines, not the frame's width.
    QRectF textFrame() const;
    /// The text frame grown by 10 horizontally and 4 vertically.
    QRectF bubbleRect() const;
    /// Horizontal offsets of right and centre aligned lines; zeros otherwise.
    QList<double> lineOffsets(const QStringList& lines, const QFont& font) const;
    /// Where line i's baseline origin lies (y-up): its ink centred in its line box.
    QList<QPointF> linePositions(const QStringList& lines, const QFont& font) const;
    /// The union of every line's ink (empty lines measured as "M") at its position.
    QRectF glyphBounds() const;
    /// The canvas point turned back by the rotation about the centre of the bounds.
    QPointF localPoint(QPointF canvasPoint) const;

    /// Whether a tip draws a tail: not inside the bubble grown by 2, and 18 or more from its
    /// border. Always false without a callout.
    bool isTipVisible(QPointF tip) const;
    /// The bubble outline around `bubble` with the tails of the visible tips, filled by the
    /// non-zero rule; a plain rounded rect (radius 7) without visible tips.
    QPainterPath calloutPath(const QRectF& bubble) const;
    /// One outline of the bubble with the tail merged into the edge it leaves from.
    QPainterPath singleTailBubblePath(QPointF tip, const QRectF& bubble) const;
    TailGeometry tailGeometry(QPointF tip, const QRectF& bubble) const;
    /// Adds the tail's four curves from the current point (the base start) through the tip to
    /// the base end; nothing when the tip is nearer than 18 to the base centre.
    void addTail(const TailGeometry& geometry, QPainterPath& path, QPointF tip) const;

    /// Moves the text; a callout's tips move only while attached (inside or within 18 of the
    /// bubble), so a tail keeps pointing at its target while the bubble is dragged.
    TextAnnotation movedKeepingDetachedTips(double dx, double dy) const;
    /// The template fitted to an editing box: its ink's top 2 (outlined: 3 % of the font
    /// size, at least 2) below the box's top, the box's inner width as wrapping width. A
    /// rotated text keeps the place its rotation about `rotationAnchor` gave it unless
    /// keepOrigin. The box's bottom follows the ink down and stops at lowestBottom. A callout
    /// is returned unchanged.
    static TextAnnotation layout(const TextAnnotation& textTemplate, const QRectF& frame,
                                 QPointF rotationAnchor, bool keepOrigin,
                                 std::optional<double> lowestBottom = std::nullopt);
    /// A fitted text without a callout is refitted to its box for the new alignment.
    TextAnnotation withAlignment(TextAlignment newAlignment) const;

    bool operator==(const TextAnnotation&) const = default;
};

namespace ShapeDrawing {
/// The bubble edge a tail leaves from: the edge nearest to the border point P; at a corner
/// the tip's dominant direction from the centre decides.
TextAnnotation::CalloutTailSide calloutTailSide(QPointF borderPoint, QPointF tip,
                                                const QRectF& rect);
} // namespace ShapeDrawing

} // namespace zs
