#pragma once

#include "Image.h"
#include "MarkStyles.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace zs {

/// A pixelated or blurred region. `pixelatedImage` is the rendered replacement of `rect`
/// (see makeMosaicImage); it is a snapshot and does not follow the base picture.
struct MosaicAnnotation {
    QRectF rect;
    Image pixelatedImage;
    /// Block edge of the pixelate style in base-picture pixels (at least 4 are used).
    double blockSize = 20;
    MosaicStyle style = MosaicStyle::pixelate;
    /// Blur radius of the blur style, kept in 1 ... 48.
    double blurRadius = 12;

    /// Draws the stored picture into `rect`.
    void draw(QPainter& context, const QRectF& canvasRect) const;
    /// Half-open containment in `rect`.
    bool hitTest(QPointF point) const;
    /// Moves `rect` but keeps the old picture, which then no longer shows what lies under the
    /// new rect: callers render a new mosaic and use this only when that fails. The blur
    /// radius comes out normalised.
    MosaicAnnotation offsetBy(double dx, double dy) const;
    QRectF bounds() const { return rect; }
    bool supportsRotation() const { return false; }
    MosaicAnnotation withRotation(double) const { return *this; }
    MosaicAnnotation withColor(const QColor&) const { return *this; }
    MosaicAnnotation withLineWidth(double) const { return *this; }
    MosaicAnnotation withFontSize(double) const { return *this; }
    MosaicAnnotation withFillMode(ShapeFillMode) const { return *this; }

    bool operator==(const MosaicAnnotation& other) const;
};

/// 12 when the radius is not finite, else the radius clamped to 1 ... 48.
double normalizedMosaicBlurRadius(double radius);

/// A region left undimmed while everything outside every spotlight is dimmed.
struct SpotlightAnnotation {
    QRectF rect;

    void draw(QPainter& context, const QRectF& canvasRect) const;
    bool hitTest(QPointF point) const;
    SpotlightAnnotation offsetBy(double dx, double dy) const;
    QRectF bounds() const { return rect; }
    bool supportsRotation() const { return false; }
    SpotlightAnnotation withRotation(double) const { return *this; }
    SpotlightAnnotation withColor(const QColor&) const { return *this; }
    SpotlightAnnotation withLineWidth(double) const { return *this; }
    SpotlightAnnotation withFontSize(double) const { return *this; }
    SpotlightAnnotation withFillMode(ShapeFillMode) const { return *this; }

    bool operator==(const SpotlightAnnotation&) const = default;
};

} // namespace zs
