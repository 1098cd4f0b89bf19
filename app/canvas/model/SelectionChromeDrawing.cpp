/*
 * Paints the decorations around selected and hovered marks: outline, handles, buttons and glow.
 * Where they lie comes from SelectionHandles, whose hit tests use the same functions, so what is
 * drawn and what can be clicked stay together. Points from there are already turned with the mark,
 * so only the outline and the hover frame turn the painter itself. decorations() wraps the drawing
 * functions as hooks that find the mark by its index in the model. Nothing is kept between calls.
 */
#include "SelectionChromeDrawing.h"

#include "MarkGeometry.h"
#include "MosaicFilters.h"
#include "SelectionHandles.h"
#include "ShapeDrawing.h"

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace zs::SelectionChromeDrawing {

namespace {

using namespace SelectionHandles;

// In canvas units. The glow layer is widened by three times this, 15, and the blur takes half of
// it, 2.5, times the painter's scale.
constexpr double kHoverGlowBlur = 5;
constexpr double kHoverGlowAlpha = 0.45;

// The alpha multiplies the highlight colour's own alpha instead of replacing it: 0.5 on a colour
// of alpha 0.8 gives 0.4.
QColor accent(double alpha = 1) {
    QColor c = EditCanvasModel::selectionHighlightColor();
    c.setAlphaF(static_cast<float>(alpha * c.alphaF()));
    return c;
}

QColor white(double alpha) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}

// The buttons' dark disc: white 0.12.
QColor buttonFill(double alpha) {
    return QColor::fromRgbF(0.12F, 0.12F, 0.12F, static_cast<float>(alpha));
}

QRectF square(QPointF centre, double side) {
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

// Changes the painter's transform without saving it, so callers must save before and restore
// after. The pivot is the centre of the mark's bounds, the same as in
// SelectionHandles::rotatedPoint; with another pivot the outline would drift away from the
// handles. The rotation is in radians while QPainter::rotate takes degrees, so pi / 2 becomes 90.
void turnWith(QPainter& painter, const Annotation& mark) {
    if (mark.supportsRotation() && mark.rotation() != 0) {
        const QPointF c = mark.bounds().center();
        painter.translate(c);
        painter.rotate(mark.rotation() * 180.0 / std::numbers::pi);
        painter.translate(-c);
    }
}

void drawRoundItem(QPainter& painter, const QRectF& rect, const QColor& fill,
                   const QColor& stroke) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(stroke, 1.5));
    // The pen straddles its path, so moving the ellipse in by half of the 1.5 width keeps the
    // ring's outer edge on rect.
    painter.drawEllipse(rect.adjusted(0.75, 0.75, -0.75, -0.75));
}

void drawHandle(QPainter& painter, QPointF centre, double diameter) {
    drawRoundItem(painter, square(centre, diameter), white(0.95), accent());
}

// The fraction multiplies the opacity the painter already has, and save and restore keep that
// change from reaching later items.
void drawGlyph(QPainter& painter, Glyph glyph, double pointSize, QPointF centre,
               double fraction = 1) {
    painter.save();
    painter.setOpacity(painter.opacity() * fraction);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(1));
    painter.drawPath(glyphPath(glyph, pointSize).translated(centre));
    painter.restore();
}

// The fraction fades disc, ring and glyph together; at 0.4 the disc's alpha is 0.94 * 0.4 = 0.376.
// The button looks disabled but can still be hit.
void drawButton(QPainter& painter, const QRectF& rect, Glyph glyph, double pointSize,
                double fraction = 1) {
    drawRoundItem(painter, rect, buttonFill(0.94 * fraction), accent(fraction));
    drawGlyph(painter, glyph, pointSize, rect.center(), fraction);
}

// Turns a centre line into a closed outline, so that line shapes can be united with filled ones
// and painted with a brush alone.
QPainterPath stroked(const QPainterPath& path, double width, Qt::PenCapStyle cap) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

QPointF polar(double radius, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    return QPointF(radius * std::cos(a), radius * std::sin(a));
}

// One arc of the rotate symbol, counter-clockwise from `from` to `to` degrees, with a head at
// its end pointing along the turn.
QPainterPath turningArrow(double radius, double from, double to, double weight) {
    QPainterPath arc;
    arc.moveTo(polar(radius, from));
    const int steps = 24;
    // The arc is made of 24 straight pieces; a sweep from 20 to 150 degrees has one point about
    // every 5.4 degrees.
    for (int i = 1; i <= steps; ++i) {
        arc.lineTo(polar(radius, from + (to - from) * i / steps));
    }
    QPainterPath shape = stroked(arc, weight, Qt::FlatCap);
    // The head's tip lies 16 degrees past the arc's end and its base 2 degrees before it, so head
    // and arc overlap and unite without a seam. An arc ending at 150 has its tip at 166.
    const QPointF tip = polar(radius, to + 16);
    const QPointF inner = polar(radius - weight * 1.55, to - 2);
    const QPointF outer = polar(radius + weight * 1.55, to - 2);
    QPainterPath head;
    head.moveTo(inner);
    head.lineTo(tip);
    head.lineTo(outer);
    head.closeSubpath();
    return shape.united(head);
}

QPainterPath pencil(double s) {
    // Drawn lying along +x, the point at the left, then turned so it writes down to the left.
    const double half = 0.15 * s;
    QPainterPath body;
    body.addRoundedRect(QRectF(-0.18 * s, -half, 0.62 * s, 2 * half), 0.04 * s, 0.04 * s);
    QPainterPath point;
    point.moveTo(-0.22 * s, -half);
    point.lineTo(-0.5 * s, 0);
    point.lineTo(-0.22 * s, half);
    point.closeSubpath();
    QPainterPath cap;
    cap.addRect(QRectF(0.3 * s, -half, 0.04 * s, 2 * half));
    // Cutting out the strip splits the body's right end off as a separate piece. The point's base
    // at -0.22 s also stays 0.04 s clear of the body, which leaves a second slit.
    QPainterPath shape = body.subtracted(cap).united(point);
    // The tip at (-0.5 s, 0) goes to about (-0.35 s, -0.35 s), the lower left because y grows
    // upwards here.
    return QTransform().rotate(45).map(shape);
}

// Draws only the blurred halo: the mark is rendered into an offscreen layer in device pixels,
// blurred there and painted back. The caller draws the sharp mark on top afterwards.
void drawAccentGlow(QPainter& painter, const Annotation& tinted, const QRectF& canvas) {
    const QTransform toDevice = painter.worldTransform();
    const QRectF reach =
        geometry::grown(ShapeDrawing::drawingBounds(tinted, canvas), 3 * kHoverGlowBlur);
    const QRect area = toDevice.mapRect(reach).toAlignedRect();
    // An empty area, or a side above 8192 pixels, gives up the glow before the layer is allocated;
    // the caller still draws the tinted mark.
    if (area.isEmpty() || area.width() > 8192 || area.height() > 8192) {
        return;
    }
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // This painter lives in its own block so that it has finished with the layer before the
        // blur reads it.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing, true);
        // The painter's transform applies first, then the shift that brings the area's top left
        // corner to the layer's (0, 0).
        p.setTransform(toDevice * QTransform::fromTranslate(-area.left(), -area.top()));
        drawAnnotation(tinted, p, canvas);
    }
    // The root of the determinant is the length scale, so at scale 2 the blur is 2.5 * 2 = 5
    // pixels. A y-up transform mirrors and has a negative determinant, hence the abs.
    const double scale = std::sqrt(std::abs(toDevice.determinant()));
    const QImage glow =
        MosaicFilters::gaussianBlur(layer, layer.rect(), kHoverGlowBlur / 2 * scale);
    if (glow.isNull()) {
        return;
    }
    painter.save();
    // The glow is already in device pixels; with the transform still set it would be scaled and
    // mirrored a second time.
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * kHoverGlowAlpha);
    painter.drawImage(area.topLeft(), glow);
    painter.restore();
}

// Rectangles and ellipses count only while unfilled. The types not named here, text and mosaic
// among them, get the tinted frame instead.
bool isRecolouredOnHover(const Annotation& mark) {
    if (mark.as<PenAnnotation>() || mark.as<MarkerAnnotation>() || mark.as<ArrowAnnotation>() ||
        mark.as<LineAnnotation>() || mark.as<NumberAnnotation>() ||
        mark.as<MagnifierAnnotation>()) {
        return true;
    }
    if (const auto* rect = mark.as<RectAnnotation>()) {
        return rect->fillMode == ShapeFillMode::none;
    }
    if (const auto* ellipse = mark.as<EllipseAnnotation>()) {
        return ellipse->fillMode == ShapeFillMode::none;
    }
    return false;
}

} // namespace

QPainterPath glyphPath(Glyph glyph, double s) {
    QPainterPath path;
    switch (glyph) {
    case Glyph::cross: {
        const double h = 0.36 * s;
        QPainterPath lines;
        lines.moveTo(-h, -h);
        lines.lineTo(h, h);
        lines.moveTo(-h, h);
        lines.lineTo(h, -h);
        path = stroked(lines, 0.2 * s, Qt::RoundCap);
        break;
    }
    case Glyph::plus:
    case Glyph::minus: {
        const double h = 0.42 * s;
        QPainterPath lines;
        lines.moveTo(-h, 0);
        lines.lineTo(h, 0);
        if (glyph == Glyph::plus) {
            lines.moveTo(0, -h);
            lines.lineTo(0, h);
        }
        path = stroked(lines, 0.2 * s, Qt::RoundCap);
        break;
    }
    case Glyph::pencil:
        path = pencil(s * 1.15);
        break;
    case Glyph::circularArrows: {
        const double r = 0.4 * s;
        const double w = 0.15 * s;
        // The second arc is the first turned by 180 degrees, 20 to 150 becoming 200 to 330, so the
        // symbol looks the same after half a turn.
        path = turningArrow(r, 200, 330, w).united(turningArrow(r, 20, 150, w));
        break;
    }
    }
    // With winding fill, overlapping strokes stay solid, where odd-even filling could leave holes
    // at crossings. simplified() then merges them into one outline.
    path.setFillRule(Qt::WindingFill);
    return path.simplified();
}

void drawSelectionOutline(QPainter& painter, const Annotation& mark, const QRectF& canvas) {
    painter.save();
    turnWith(painter, mark);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    QPen pen(EditCanvasModel::dashedOutlineColor(), 1);
    // Dash lengths count in pen widths, so the width of 1 makes them 4 and 3 canvas units.
    pen.setDashPattern({4, 3});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.drawRect(selectionFrame(mark, canvas));
    painter.restore();
}

// Later parts cover earlier ones. Only the positions turn with the mark; discs and glyphs stay
// upright.
void drawSelectedMarkChrome(QPainter& painter, const Annotation& mark, const QRectF& canvas) {
    drawSelectionOutline(painter, mark, canvas);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (showsResizeHandles(mark)) {
        for (ResizeAnchor anchor : kAllResizeAnchors) {
            drawHandle(painter, resizeHandlePoint(mark, anchor, canvas), kResizeHandleDiameter);
        }
    }
    if (mark.supportsRotation()) {
        QPen stalk(white(0.6), 1);
        stalk.setDashPattern({3, 3});
        painter.setPen(stalk);
        const QPointF handle = rotateHandlePoint(mark, canvas);
        // The stalk runs to the handle's centre and is drawn first, so the button's disc covers
        // its end.
        painter.drawLine(rotateStalkStart(mark, canvas), handle);
        drawButton(painter, square(handle, kRotateHandleDiameter), Glyph::circularArrows, 10);
    }
    const TextAnnotation* text = mark.as<TextAnnotation>();
    if (const auto tip = calloutTipHandlePoint(mark); tip && text) {
        drawRoundItem(painter, square(*tip, kTipHandleDiameter), text->color, white(0.95));
    }
    if (const auto tip = secondCalloutTipHandlePoint(mark); tip && text) {
        // A second tip not yet pulled out shows as an accent disc with a plus; after that it takes
        // the text's colour like the first tip.
        const bool pulledOut = isSecondTipPulledOut(*text);
        drawRoundItem(painter, square(*tip, kTipHandleDiameter), pulledOut ? text->color : accent(),
                      white(0.95));
        if (!pulledOut) {
            drawGlyph(painter, Glyph::plus, 8, *tip);
        }
    }
    if (const auto source = magnifierSourceHandlePoint(mark)) {
        drawHandle(painter, *source, kSourceHandleDiameter);
    }
    for (const auto& end : {lineStartHandlePoint(mark), lineEndHandlePoint(mark)}) {
        if (end) {
            drawHandle(painter, *end, kLineEndHandleDiameter);
        }
    }
    drawButton(painter, deleteButtonRect(mark, canvas), Glyph::cross, 9);
    if (const auto edit = editTextButtonRect(mark, canvas)) {
        drawButton(painter, *edit, Glyph::pencil, 10);
    }
    if (const auto* loupe = mark.as<MagnifierAnnotation>()) {
        // zoomButtonRects has a value for every magnifier, so the pair is read without a check.
        // The limits 1 and 6 below must match the clamp in steppedByButton, or a button would look
        // active and do nothing.
        const auto zoom = zoomButtonRects(mark);
        drawButton(painter, square(zoom->first.center(), kSmallButtonSide), Glyph::minus, 9,
                   loupe->zoom > 1 ? 1.0 : 0.4);
        drawButton(painter, square(zoom->second.center(), kSmallButtonSide), Glyph::plus, 9,
                   loupe->zoom < 6 ? 1.0 : 0.4);
    }
    if (const auto* badge = mark.as<NumberAnnotation>()) {
        const auto steps = numberButtonRects(mark);
        // Numbers stop at 1 on the way down and have no upper limit, so only the minus fades.
        drawButton(painter, steps->first, Glyph::minus, 9, badge->number > 1 ? 1.0 : 0.4);
        drawButton(painter, steps->second, Glyph::plus, 9);
    }
    painter.restore();
}

void drawHoverHighlight(QPainter& painter, const Annotation& mark, const QRectF& canvas) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (isRecolouredOnHover(mark)) {
        // The hovered mark itself is not changed; a copy in the accent colour is drawn over it.
        const Annotation tinted = mark.withColor(accent());
        drawAccentGlow(painter, tinted, canvas);
        painter.setOpacity(painter.opacity() * 0.96);
        drawAnnotation(tinted, painter, canvas);
        painter.restore();
        return;
    }
    const QRectF r = geometry::grown(mark.bounds(), 5);
    // Written as a negated comparison so that a NaN size is turned away too.
    if (!(r.width() > 0) || !(r.height() > 0)) {
        painter.restore();
        return;
    }
    turnWith(painter, mark);
    // The corner radius is 18 percent of the shorter side, kept within 3 to 7: a side of 30 gives
    // 5.4, one of 100 gives 7.
    const double radius = std::clamp(std::min(r.width(), r.height()) * 0.18, 3.0, 7.0);
    QPainterPath frame;
    frame.setFillRule(Qt::WindingFill);
    frame.addRoundedRect(r, radius, radius);
    painter.fillPath(frame, accent(0.1));
    painter.setBrush(Qt::NoBrush);
    // A soft glow of widening faint strokes under the frame's own line.
    for (int i = 4; i >= 1; --i) {
        // The widths run 11, 9, 7, 5, each at an alpha factor of 0.077. All four overlap near the
        // line and only the widest reaches the rim, which makes the fade.
        painter.setPen(
            QPen(accent(0.35 * 0.22), 3 + 2.0 * i, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(frame);
    }
    painter.setPen(QPen(accent(), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(frame);
    painter.restore();
}

EditCanvasDecorations decorations() {
    EditCanvasDecorations hooks;
    // Gives null for an index outside the list, such as -1, and the hooks then draw nothing. The
    // pointer is borrowed from the model's list and is used only during the call.
    const auto markAt = [](const EditCanvasModel& model, int index) -> const Annotation* {
        const AnnotationList& marks = model.annotations();
        if (index < 0 || index >= static_cast<int>(marks.size())) {
            return nullptr;
        }
        return marks[static_cast<std::size_t>(index)].get();
    };
    // The hooks outlive this function, so the lookup is captured by value; a reference would
    // dangle.
    hooks.drawHoverHighlight = [markAt](QPainter& painter, const EditCanvasModel& model,
                                        int index) {
        if (const Annotation* mark = markAt(model, index)) {
            drawHoverHighlight(painter, *mark, model.bounds());
        }
    };
    hooks.drawSelectedMarkChrome = [markAt](QPainter& painter, const EditCanvasModel& model,
                                            int index) {
        if (const Annotation* mark = markAt(model, index)) {
            drawSelectedMarkChrome(painter, *mark, model.bounds());
        }
    };
    hooks.selectionFrame = [](const EditCanvasModel& model, const Annotation& mark) {
        return selectionFrame(mark, model.bounds());
    };
    return hooks;
}

} // namespace zs::SelectionChromeDrawing
