#pragma once

#include "Annotation.h"
#include "Image.h"
#include "SelectionHandles.h"

#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>

namespace zs {

/// A drag of a handle of the selected mark. Every step rebuilds the mark from `original`, so a
/// step depends only on the press and the current pointer.
struct HandleDragState {
    HandleKind kind;
    /// The dragged mark.
    int index = 0;
    Annotation original;
    QPointF startMouse;
    /// Angle of the press seen from the centre of the original's bounds.
    double startAngle = 0;
    double startRotation = 0;
};

/// How a rotated rectangle's two sides follow the pointer.
enum class ResizeAspectMode { free, keepAspect, square };

namespace HandleDrag {

/// The new unrotated rectangle which, drawn with the same rotation, keeps the point opposite
/// the anchor where it was on screen while the anchor follows the point. Dragging past that
/// fixed point puts the rectangle on its other side.
QRectF resizeRotatedRect(const QRectF& rect, double rotation, QPointF toward, ResizeAnchor anchor,
                         ResizeAspectMode mode);

/// A text mark resized by a handle moved by delta: a plain text is laid out anew in its new
/// frame (at least 36 wide, 1 high) at the same font size; a callout's frame never cuts into
/// its bubble, and a top handle moves the whole text with its top edge.
TextAnnotation resizedTextAnnotation(const TextAnnotation& text, QPointF delta, ResizeAnchor anchor,
                                     const QRectF& canvas);

/// A state for a press on a handle of the mark.
HandleDragState begin(HandleKind kind, int index, const Annotation& mark, QPointF press);

/// What the mark becomes for the pointer at p, or none when the step is dropped. The base
/// image is asked for only when a mosaic is rendered again.
std::optional<Annotation> step(const HandleDragState& state, QPointF p, bool shift,
                               const QRectF& canvas,
                               const std::function<std::optional<Image>()>& baseImage);

} // namespace HandleDrag
} // namespace zs
