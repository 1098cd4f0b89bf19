/*
 * Declares two value-type marks, a picture and an emoji stamp, with the same set of operations.
 * The geometry is an unrotated rect plus an angle, and drawing and hit testing apply that angle.
 * Edits are const and return a new mark, so a caller must keep the result.
 */
#pragma once

#include "Image.h"
#include "MarkStyles.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace zs {

/// An inserted picture, stretched to fill `rect`.
struct ImageAnnotation {
    Image image;
    QRectF rect;
    double rotation = 0;

    void draw(QPainter& context, const QRectF& canvasRect) const;
    /// Inside `rect` grown by 8, after undoing the rotation.
    bool hitTest(QPointF point) const;
    ImageAnnotation offsetBy(double dx, double dy) const;
    // The rect before rotation; a turned picture can reach outside it.
    QRectF bounds() const { return rect; }
    bool supportsRotation() const { return true; }
    ImageAnnotation withRotation(double angle) const;
    // The mark has no colour, line width, font size or fill field, so these four return an equal
    // copy.
    ImageAnnotation withColor(const QColor&) const { return *this; }
    ImageAnnotation withLineWidth(double) const { return *this; }
    ImageAnnotation withFontSize(double) const { return *this; }
    ImageAnnotation withFillMode(ShapeFillMode) const { return *this; }

    bool operator==(const ImageAnnotation& other) const;
};

/// An emoji stamp drawn into `rect`.
struct EmojiAnnotation {
    QString emoji;
    QRectF rect;
    double rotation = 0;

    void draw(QPainter& context, const QRectF& canvasRect) const;
    bool hitTest(QPointF point) const;
    EmojiAnnotation offsetBy(double dx, double dy) const;
    QRectF bounds() const { return rect; }
    bool supportsRotation() const { return true; }
    EmojiAnnotation withRotation(double angle) const;
    EmojiAnnotation withColor(const QColor&) const { return *this; }
    EmojiAnnotation withLineWidth(double) const { return *this; }
    EmojiAnnotation withFontSize(double) const { return *this; }
    EmojiAnnotation withFillMode(ShapeFillMode) const { return *this; }

    // Compares each field, so a new field joins by itself; ImageAnnotation's handwritten
    // comparison must be extended by hand.
    bool operator==(const EmojiAnnotation&) const = default;
};

} // namespace zs
