/*
 * Builds a small, ready-made mark of each kind. The functions return by value, so a test can alter
 * its mark without touching another test's. Apart from text(), they fill the fields by position,
 * so reordering the members of a mark type means reordering the values here too.
 */
#pragma once

#include "Annotation.h"

#include <QImage>
#include <numbers>

// Small marks shared by the model tests: one of each kind with distinct field values, so that a
// copy that drops or swaps a field shows.
namespace zs::samples {

inline QPainterPath linePath(QPointF a, QPointF b) {
    QPainterPath path(a);
    path.lineTo(b);
    return path;
}

inline Image picture(int w, int h, QColor colour = Qt::green) {
    QImage pixels(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with uninitialised pixels, so the fill must come before the first use.
    pixels.fill(colour);
    return Image::fromQImage(pixels);
}

inline PenAnnotation pen() {
    return {linePath({0, 0}, {10, 0}), Qt::red, 4, 0.25};
}
inline MarkerAnnotation marker() {
    return {linePath({0, 0}, {10, 0}), Qt::yellow, 5, 0.5};
}
inline RectAnnotation rect() {
    return {QRectF(10, 20, 30, 40),    Qt::blue,     4,  ShapeFillMode::translucent,
            ShapeStrokeStyle::rounded, {11, 0.2, 2}, 0.3};
}
inline EllipseAnnotation ellipse() {
    // Repeats the rectangle of rect() but none of its other values.
    return {QRectF(10, 20, 30, 40),      Qt::cyan,     3,  ShapeFillMode::none,
            ShapeStrokeStyle::handDrawn, {12, 0.3, 3}, 0.4};
}
inline ArrowAnnotation arrow() {
    return {{0, 0}, {100, 0}, Qt::magenta, 2, ArrowStyle::line, QPointF(50, 30)};
}
inline LineAnnotation line() {
    // The second point is smaller on both axes, so code that sorts the ends changes this mark.
    return {{10, 50}, {0, 20}, Qt::black, 3};
}
// The picture marks share one picture each, as copies of a mark do.
inline MosaicAnnotation mosaic() {
    // Built on the first call and reused by later ones.
    static const Image shared = picture(20, 10);
    return {QRectF(5, 5, 20, 10), shared, 20, MosaicStyle::blur, 12};
}
inline SpotlightAnnotation spotlight() {
    return {QRectF(1, 2, 3, 4)};
}
inline MagnifierAnnotation magnifier() {
    static const Image shared = picture(200, 100);
    return {{50, 50}, 20, Qt::white, 2, 2, shared, QPointF(120, 60)};
}
inline NumberAnnotation badge() {
    return {{0, 0}, QPointF(40, 0), QPointF(20, 30), 3, Qt::red, 4};
}
inline ImageAnnotation image() {
    static const Image shared = picture(8, 8, Qt::red);
    return {shared, QRectF(0, 0, 10, 10), 0.2};
}
inline EmojiAnnotation emoji() {
    // This character takes two UTF-16 units, so the QString's size() is 2.
    return {QStringLiteral("🙂"), QRectF(0, 0, 48, 48), 0.1};
}
inline TextAnnotation text() {
    // Fields not assigned below keep their defaults.
    TextAnnotation t;
    t.text = QStringLiteral("Hello");
    t.origin = {10, 10};
    t.color = Qt::red;
    t.fontSize = 20;
    t.rotation = 0.6;
    t.calloutTip = QPointF(100, 100);
    t.selectionFrame = QRectF(-2, 0, 80, 30);
    return t;
}

} // namespace zs::samples
