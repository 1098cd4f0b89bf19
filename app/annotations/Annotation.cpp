/*
 * Forwards each operation to whichever kind of mark the variant holds, so callers handle one value
 * type. Painting and queries visit the stored mark directly, while operations that yield a changed
 * mark go through mapMark, which wraps the result back into an Annotation. drawAnnotation sits on
 * top: it turns the painter first and then calls draw, which knows nothing of rotation.
 */
#include "Annotation.h"

#include <QPainter>
#include <numbers>

namespace zs {

namespace {

// The explicit return type matters: std::visit needs one result type for every alternative, while
// f may return a different mark type for each. The converting constructor does the wrapping.
template <typename F>
Annotation mapMark(const Annotation::Mark& mark, F&& f) {
    return std::visit([&](const auto& m) -> Annotation { return f(m); }, mark);
}

} // namespace

void Annotation::draw(QPainter& context, const QRectF& canvasRect) const {
    std::visit([&](const auto& m) { m.draw(context, canvasRect); }, m_mark);
}

bool Annotation::hitTest(QPointF point) const {
    return std::visit([&](const auto& m) { return m.hitTest(point); }, m_mark);
}

Annotation Annotation::offsetBy(double dx, double dy) const {
    return mapMark(m_mark, [&](const auto& m) { return m.offsetBy(dx, dy); });
}

QRectF Annotation::bounds() const {
    return std::visit([](const auto& m) { return m.bounds(); }, m_mark);
}

double Annotation::rotation() const {
    return std::visit(
        [](const auto& m) -> double {
            // Decided at compile time for each kind, so a kind without the member still compiles.
            // LineAnnotation takes the 0 branch, since its endpoints already hold the turn.
            if constexpr (requires { m.rotation; }) {
                return m.rotation;
            } else {
                return 0.0;
            }
        },
        m_mark);
}

bool Annotation::supportsRotation() const {
    return std::visit([](const auto& m) { return m.supportsRotation(); }, m_mark);
}

Annotation Annotation::withRotation(double angle) const {
    return mapMark(m_mark, [&](const auto& m) { return m.withRotation(angle); });
}

Annotation Annotation::withColor(const QColor& color) const {
    return mapMark(m_mark, [&](const auto& m) { return m.withColor(color); });
}

Annotation Annotation::withLineWidth(double lineWidth) const {
    return mapMark(m_mark, [&](const auto& m) { return m.withLineWidth(lineWidth); });
}

Annotation Annotation::withFontSize(double fontSize) const {
    return mapMark(m_mark, [&](const auto& m) { return m.withFontSize(fontSize); });
}

Annotation Annotation::withFillMode(ShapeFillMode fillMode) const {
    return mapMark(m_mark, [&](const auto& m) { return m.withFillMode(fillMode); });
}

void drawAnnotation(const Annotation& annotation, QPainter& context, const QRectF& canvasRect) {
    const double angle = annotation.rotation();
    if (angle == 0 || !annotation.supportsRotation()) {
        annotation.draw(context, canvasRect);
        return;
    }
    const QPointF c = annotation.bounds().center();
    context.save();
    // Painter transforms reach the coordinates last call first: the centre moves to the origin,
    // the mark turns there and then moves back.
    context.translate(c);
    // In y-up coordinates a positive turn runs from the x axis toward the y axis, which is
    // counter-clockwise on screen.
    context.rotate(angle * 180.0 / std::numbers::pi);
    context.translate(-c);
    annotation.draw(context, canvasRect);
    context.restore();
}

} // namespace zs
