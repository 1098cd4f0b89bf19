#pragma once

#include "Annotation.h"

#include <QPointF>
#include <QRectF>
#include <array>
#include <optional>

// The geometry of the one selected mark's chrome: its selection frame, the handles and buttons
// around it and the two hit tests over them. Pure functions of a mark and the canvas bounds,
// in y-up canvas coordinates; angles are radians, counter-clockwise.
namespace zs {

/// The eight resize handles, always visited in this order.
enum class ResizeAnchor { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };

inline constexpr std::array<ResizeAnchor, 8> kAllResizeAnchors{
    ResizeAnchor::topLeft,     ResizeAnchor::top,    ResizeAnchor::topRight,   ResizeAnchor::right,
    ResizeAnchor::bottomRight, ResizeAnchor::bottom, ResizeAnchor::bottomLeft, ResizeAnchor::left};

/// What a handle does when dragged.
struct HandleKind {
    enum class Type {
        resize,
        rotate,
        textCalloutTip,
        secondTextCalloutTip,
        magnifierSource,
        arrowStart,
        arrowEnd
    };
    Type type = Type::resize;
    /// The dragged anchor of a resize handle; topLeft for every other kind.
    ResizeAnchor anchor = ResizeAnchor::topLeft;

    static HandleKind resize(ResizeAnchor a) { return {Type::resize, a}; }
    static HandleKind of(Type t) { return {t, ResizeAnchor::topLeft}; }
    bool operator==(const HandleKind&) const = default;
};

/// The chrome's round buttons, in the order of their codes.
enum class MarkChromeButton {
    deleteMark,
    editText,
    numberIncrement,
    numberDecrement,
    zoomIn,
    zoomOut
};

namespace SelectionHandles {

inline constexpr double kResizeHandleDiameter = 10;
inline constexpr double kResizeHandleReach = 9;
inline constexpr double kRotateHandleDiameter = 22;
inline constexpr double kRotateHandleReach = 13;
inline constexpr double kRotateHandleLift = 22;
inline constexpr double kTipHandleDiameter = 13;
inline constexpr double kTipHandleReach = 10.5;
inline constexpr double kSourceHandleDiameter = 14;
inline constexpr double kSourceHandleReach = 12;
inline constexpr double kLineEndHandleDiameter = 12;
inline constexpr double kLineEndHandleReach = 10;
inline constexpr double kButtonSide = 22;
inline constexpr double kSmallButtonSide = 20;
/// How far a default callout tip handle sits outside the bubble.
inline constexpr double kDefaultTipDistance = 18;

/// The box around a text mark that its frame and resize handles start from.
QRectF textSelectionBox(const TextAnnotation& text);
/// The rectangle the outline and the rotate handle follow: a text's box joined with its
/// fitted editing box, the bottom raised into the canvas; any other mark's bounds grown by 6.
QRectF selectionFrame(const Annotation& mark, const QRectF& canvas);
/// The point turned with the mark about the centre of its bounds.
QPointF rotatedPoint(QPointF point, const Annotation& mark);
/// The axis-aligned box of the rectangle turned with the mark.
QRectF rotatedBoundingBox(const QRectF& rect, const Annotation& mark);

bool showsResizeHandles(const Annotation& mark);
/// Resize handles sit on a text's selection frame and on any other mark's bounds.
QRectF handleRect(const Annotation& mark, const QRectF& canvas);
/// The anchor's point on the rectangle, before any rotation.
QPointF anchorPoint(const QRectF& rect, ResizeAnchor anchor);
QPointF resizeHandlePoint(const Annotation& mark, ResizeAnchor anchor, const QRectF& canvas);
QPointF rotateHandlePoint(const Annotation& mark, const QRectF& canvas);
QPointF rotateStalkStart(const Annotation& mark, const QRectF& canvas);
std::optional<QPointF> calloutTipHandlePoint(const Annotation& mark);
std::optional<QPointF> secondCalloutTipHandlePoint(const Annotation& mark);
std::optional<QPointF> lineStartHandlePoint(const Annotation& mark);
std::optional<QPointF> lineEndHandlePoint(const Annotation& mark);
std::optional<QPointF> magnifierSourceHandlePoint(const Annotation& mark);

/// The turned top-right corner of the selection frame; the buttons hang off it upright.
QPointF buttonCorner(const Annotation& mark, const QRectF& canvas);
QRectF deleteButtonRect(const Annotation& mark, const QRectF& canvas);
std::optional<QRectF> editTextButtonRect(const Annotation& mark, const QRectF& canvas);
/// A badge's decrement and increment squares, left and right below the disc.
std::optional<std::pair<QRectF, QRectF>> numberButtonRects(const Annotation& mark);
/// A magnifier's zoom-out and zoom-in squares, left and right below the loupe.
std::optional<std::pair<QRectF, QRectF>> zoomButtonRects(const Annotation& mark);

/// Where the ray from the rectangle's centre toward the point crosses its border.
QPointF rectBorderPoint(QPointF toward, const QRectF& rect);
/// A second tip that draws its own tail rather than the default "add" handle.
bool isSecondTipPulledOut(const TextAnnotation& text);

/// The button of the mark's chrome under the point, tried delete, edit text, the badge's
/// steps, the zoom buttons; edges count as a rectangle's containment counts them.
std::optional<MarkChromeButton> chromeButtonAt(const Annotation& mark, QPointF point,
                                               const QRectF& canvas);
/// The handle under the point: magnifier source, resize handles in anchor order, rotate,
/// tips, line end before line start.
std::optional<HandleKind> handleKindAt(const Annotation& mark, QPointF point, const QRectF& canvas);

/// What a button makes of the mark: the badge stepped (no tail, size kept in 2 ... 7), the
/// loupe zoomed by 0.5 within 1 ... 6; the mark itself for delete, edit text and other kinds.
Annotation steppedByButton(const Annotation& mark, MarkChromeButton button);

} // namespace SelectionHandles
} // namespace zs
