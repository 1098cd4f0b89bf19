#pragma once

#include "Annotation.h"
#include "EditTool.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <optional>

// Geometry of the canvas's gestures, in y-up canvas coordinates.
namespace zs::CanvasGeometry {

/// The rectangle a mark's bounds (a line's grown by half its width) cover once turned with
/// the mark about their centre; the bounds themselves for a mark that is not turned.
QRectF rotatedBoundingBox(const Annotation& mark);
/// The rectangle turned by the angle about its centre, as a bounding box.
QRectF rotatedBoundingBox(const QRectF& rect, double angle);

/// The Shift constraint of a drag from a to b: a square in the drag's direction for
/// rectangles and ellipses, a horizontal or vertical segment for arrows and lines (equal
/// extents go horizontal); b unchanged for any other tool.
QPointF shiftConstrained(EditTool tool, QPointF a, QPointF b);

/// A rectangle of the same size moved into the canvas; one larger than the canvas keeps its
/// lower-left corner at the canvas's.
QRectF clampRectIntoCanvas(const QRectF& rect, const QRectF& canvas);

/// The box a text-tool drag spans: none with callouts on or for a drag under 4 points; else
/// at least 36 wide and one line of the font plus 4 high, keeping its left and top edges.
std::optional<QRectF> draggedTextBox(QPointF start, QPointF current, bool callout,
                                     const QFont& font);

} // namespace zs::CanvasGeometry
