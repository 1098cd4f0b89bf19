#pragma once

#include "ArrowAnnotation.h"
#include "ImageAnnotation.h"
#include "MagnifierAnnotation.h"
#include "MosaicAnnotation.h"
#include "NumberAnnotation.h"
#include "PenAnnotation.h"
#include "RectAnnotation.h"
#include "TextAnnotation.h"

#include <type_traits>
#include <utility>
#include <variant>

class QPainter;

namespace zs {

/// One mark of any of the thirteen kinds, held by value. Marks are immutable: every operation
/// that changes one returns a new value, which the canvas puts in place of the old one. Copies
/// share paths and pictures, which nothing changes.
///
/// Canvas coordinates are points with the origin at the canvas's lower-left corner and y
/// growing upward; rotations are radians, positive counter-clockwise, about the centre of the
/// unrotated bounds. Painting expects a painter already set to those coordinates.
class Annotation {
public:
    using Mark = std::variant<PenAnnotation, MarkerAnnotation, RectAnnotation, EllipseAnnotation,
                              ArrowAnnotation, LineAnnotation, MosaicAnnotation,
                              SpotlightAnnotation, MagnifierAnnotation, NumberAnnotation,
                              ImageAnnotation, EmojiAnnotation, TextAnnotation>;

    template <typename M>
    requires std::is_constructible_v<Mark, M&&>
    Annotation(M&& mark) // NOLINT(google-explicit-constructor): a mark is an annotation
        : m_mark(std::forward<M>(mark)) {}

    const Mark& mark() const { return m_mark; }
    /// The mark when it is of kind M, else null.
    template <typename M>
    const M* as() const {
        return std::get_if<M>(&m_mark);
    }

    /// Paints the mark unrotated; canvasRect is the rect the base picture covers.
    void draw(QPainter& context, const QRectF& canvasRect) const;
    bool hitTest(QPointF point) const;
    Annotation offsetBy(double dx, double dy) const;
    /// The bounding rect before rotation.
    QRectF bounds() const;
    /// The mark's rotation; 0 for kinds that keep none.
    double rotation() const;
    bool supportsRotation() const;
    Annotation withRotation(double angle) const;
    Annotation withColor(const QColor& color) const;
    Annotation withLineWidth(double lineWidth) const;
    Annotation withFontSize(double fontSize) const;
    Annotation withFillMode(ShapeFillMode fillMode) const;

    bool operator==(const Annotation&) const = default;

private:
    Mark m_mark;
};

/// Paints the mark turned by its rotation about the centre of its bounds; a rotation of exactly
/// 0, or a kind without rotation, paints it directly. A NaN rotation counts as not 0.
void drawAnnotation(const Annotation& annotation, QPainter& context, const QRectF& canvasRect);

} // namespace zs
