/*
 * Computes where a mark's selection frame, handles and buttons lie in y-up canvas coordinates, and
 * which of them is under a point. Most positions start from the unrotated frame or bounds and are
 * then turned about the centre of the mark's bounds. chromeButtonAt and handleKindAt test against
 * the same positions that the drawing uses, so moving one here moves both its picture and its hit
 * area. steppedByButton turns a press on a number or zoom button into a changed copy of the mark.
 * A part that a mark doesn't have is reported as none, and no state is kept.
 */
#include "SelectionHandles.h"

#include "MarkGeometry.h"

#include <algorithm>
#include <cmath>

namespace zs::SelectionHandles {

namespace {

using geometry::maxX;
using geometry::maxY;
using geometry::minX;
using geometry::minY;

constexpr double kFrameMargin = 6;
constexpr double kCalloutBoxMargin = 5;
// These are the distances from the frame's corner down to the lower edges of the delete and edit
// buttons, so the edit button sits 48 - 22 = 26 below the other.
constexpr double kDeleteButtonDrop = 22;
constexpr double kEditButtonDrop = 48;
constexpr double kButtonGap = 4;

// A point exactly at the reach still counts as a hit.
bool within(QPointF a, QPointF b, double reach) {
    return std::hypot(a.x() - b.x(), a.y() - b.y()) <= reach;
}

// Two side-by-side squares, centred 12 left and right of cx, their tops at `top`.
std::pair<QRectF, QRectF> squarePair(double cx, double top) {
    // The offsets -22 and 2 give centres 12 to either side for a side of 20; with another side
    // they have to change too. QRectF's y is the lower edge here, hence top - s.
    const double s = kSmallButtonSide;
    return {QRectF(cx - 22, top - s, s, s), QRectF(cx + 2, top - s, s, s)};
}

} // namespace

QRectF textSelectionBox(const TextAnnotation& text) {
    if (text.hasCallout) {
        return geometry::grown(text.calloutPath(text.bubbleRect()).boundingRect(),
                               kCalloutBoxMargin);
    }
    // A stroked text gets a margin of 3 percent of its font size, but at least 2: size 100 gives
    // 3, size 40 would give 1.2 and gets 2.
    const double a = text.hasStroke ? std::max(2.0, text.fontSize * 6 / 200) : 2.0;
    return geometry::grown(text.bounds(), a);
}

QRectF selectionFrame(const Annotation& mark, const QRectF& canvas) {
    const TextAnnotation* text = mark.as<TextAnnotation>();
    if (!text) {
        return geometry::grown(mark.bounds(), kFrameMargin);
    }
    const QRectF box = textSelectionBox(*text);
    if (!text->selectionFrame) {
        return box;
    }
    // The stored frame is relative to the text's origin, so it follows the text when that moves.
    // Uniting it with the box keeps the frame from cutting into the text.
    const QRectF u = box.united(text->selectionFrame->translated(text->origin));
    // The top edge stays and only the bottom is raised, to the canvas's lower edge, while at least
    // 1 of height remains. On a canvas from 0 to 100, a frame from -30 to 50 becomes 0 to 50, and
    // one from -80 to -20 becomes -21 to -20.
    double y0 = std::max(minY(u), std::min(maxY(u) - 1, minY(canvas)));
    // The frame is never taller than the canvas: on the same canvas, 20 to 150 becomes 50 to 150.
    y0 = std::max(y0, maxY(u) - canvas.height());
    return QRectF(minX(u), y0, u.width(), maxY(u) - y0);
}

// Takes a point of the unrotated mark to its place on screen. The pivot is the centre of the
// bounds even for points of a text's frame, whose own centre may lie elsewhere.
QPointF rotatedPoint(QPointF point, const Annotation& mark) {
    const double angle = mark.supportsRotation() ? mark.rotation() : 0;
    if (angle == 0) {
        return point;
    }
    return geometry::rotatedPoint(point, mark.bounds().center(), angle);
}

QRectF rotatedBoundingBox(const QRectF& rect, const Annotation& mark) {
    if (!mark.supportsRotation() || mark.rotation() == 0) {
        return rect;
    }
    // The upright box around the four turned corners: a 100 by 20 rectangle turned a quarter
    // becomes 20 by 100.
    return geometry::rectHolding({rotatedPoint(QPointF(minX(rect), minY(rect)), mark),
                                  rotatedPoint(QPointF(minX(rect), maxY(rect)), mark),
                                  rotatedPoint(QPointF(maxX(rect), minY(rect)), mark),
                                  rotatedPoint(QPointF(maxX(rect), maxY(rect)), mark)});
}

// Both the drawing and handleKindAt ask this, so a type missing here has resize handles neither
// shown nor grabbed. Arrows and lines are dragged by their ends instead.
bool showsResizeHandles(const Annotation& mark) {
    return mark.as<RectAnnotation>() || mark.as<EllipseAnnotation>() ||
           mark.as<SpotlightAnnotation>() || mark.as<MosaicAnnotation>() ||
           mark.as<MagnifierAnnotation>() || mark.as<ImageAnnotation>() ||
           mark.as<EmojiAnnotation>() || mark.as<TextAnnotation>();
}

// Text handles sit on the selection frame; for other marks they sit on the bounds themselves,
// inside the dashed outline and its margin.
QRectF handleRect(const Annotation& mark, const QRectF& canvas) {
    return mark.as<TextAnnotation>() ? selectionFrame(mark, canvas) : mark.bounds();
}

// Starts at the centre, and each switch moves one axis only if the anchor names a side on it. For
// a rectangle from (0, 0) to (100, 40), right gives (100, 20) and topLeft gives (0, 40), since top
// is the larger y.
QPointF anchorPoint(const QRectF& r, ResizeAnchor anchor) {
    double x = r.center().x();
    double y = r.center().y();
    switch (anchor) {
    case ResizeAnchor::topLeft:
    case ResizeAnchor::bottomLeft:
    case ResizeAnchor::left:
        x = minX(r);
        break;
    case ResizeAnchor::topRight:
    case ResizeAnchor::right:
    case ResizeAnchor::bottomRight:
        x = maxX(r);
        break;
    default:
        break;
    }
    switch (anchor) {
    case ResizeAnchor::topLeft:
    case ResizeAnchor::top:
    case ResizeAnchor::topRight:
        y = maxY(r);
        break;
    case ResizeAnchor::bottomRight:
    case ResizeAnchor::bottom:
    case ResizeAnchor::bottomLeft:
        y = minY(r);
        break;
    default:
        break;
    }
    return QPointF(x, y);
}

QPointF resizeHandlePoint(const Annotation& mark, ResizeAnchor anchor, const QRectF& canvas) {
    return rotatedPoint(anchorPoint(handleRect(mark, canvas), anchor), mark);
}

QPointF rotateHandlePoint(const Annotation& mark, const QRectF& canvas) {
    const QRectF r = selectionFrame(mark, canvas);
    // The lift is added before turning, so the handle circles the mark with it and hangs below
    // when the mark is upside down. The stalk's start, 2 off the frame, is turned the same way.
    return rotatedPoint(QPointF(r.center().x(), maxY(r) + kRotateHandleLift), mark);
}

QPointF rotateStalkStart(const Annotation& mark, const QRectF& canvas) {
    const QRectF r = selectionFrame(mark, canvas);
    return rotatedPoint(QPointF(r.center().x(), maxY(r) + 2), mark);
}

std::optional<QPointF> calloutTipHandlePoint(const Annotation& mark) {
    const TextAnnotation* text = mark.as<TextAnnotation>();
    if (!text || !text->hasCallout) {
        return std::nullopt;
    }
    const QRectF bubble = text->bubbleRect();
    // A tip is stored unrotated and turned only here. Without one, the handle waits below the
    // middle of the bubble; the second tip's default place is to the left of it.
    return rotatedPoint(
        text->calloutTip.value_or(QPointF(bubble.center().x(), minY(bubble) - kDefaultTipDistance)),
        mark);
}

std::optional<QPointF> secondCalloutTipHandlePoint(const Annotation& mark) {
    const TextAnnotation* text = mark.as<TextAnnotation>();
    if (!text || !text->hasCallout) {
        return std::nullopt;
    }
    const QRectF bubble = text->bubbleRect();
    return rotatedPoint(text->secondCalloutTip.value_or(
                            QPointF(minX(bubble) - kDefaultTipDistance, bubble.center().y())),
                        mark);
}

std::optional<QPointF> lineStartHandlePoint(const Annotation& mark) {
    // The ends are returned as stored, without any turning.
    if (const auto* arrow = mark.as<ArrowAnnotation>()) {
        return arrow->startPoint;
    }
    if (const auto* line = mark.as<LineAnnotation>()) {
        return line->startPoint;
    }
    return std::nullopt;
}

std::optional<QPointF> lineEndHandlePoint(const Annotation& mark) {
    if (const auto* arrow = mark.as<ArrowAnnotation>()) {
        return arrow->endPoint;
    }
    if (const auto* line = mark.as<LineAnnotation>()) {
        return line->endPoint;
    }
    return std::nullopt;
}

std::optional<QPointF> magnifierSourceHandlePoint(const Annotation& mark) {
    if (const auto* loupe = mark.as<MagnifierAnnotation>()) {
        // Without a source point of its own, the magnifier has this handle on its centre.
        return loupe->sourceCenter.value_or(loupe->center);
    }
    return std::nullopt;
}

// Only the corner is turned. The button rectangles hang from it upright, so a plain containment
// test is enough to hit them.
QPointF buttonCorner(const Annotation& mark, const QRectF& canvas) {
    const QRectF r = selectionFrame(mark, canvas);
    return rotatedPoint(QPointF(maxX(r), maxY(r)), mark);
}

QRectF deleteButtonRect(const Annotation& mark, const QRectF& canvas) {
    const QPointF p = buttonCorner(mark, canvas);
    return QRectF(p.x() + kButtonGap, p.y() - kDeleteButtonDrop, kButtonSide, kButtonSide);
}

std::optional<QRectF> editTextButtonRect(const Annotation& mark, const QRectF& canvas) {
    if (!mark.as<TextAnnotation>()) {
        return std::nullopt;
    }
    const QPointF p = buttonCorner(mark, canvas);
    return QRectF(p.x() + kButtonGap, p.y() - kEditButtonDrop, kButtonSide, kButtonSide);
}

std::optional<std::pair<QRectF, QRectF>> numberButtonRects(const Annotation& mark) {
    const auto* badge = mark.as<NumberAnnotation>();
    if (!badge) {
        return std::nullopt;
    }
    // Placed from the badge's disc rather than the selection frame: the tops of the squares lie 7
    // below the disc. The zoom buttons lie 9 below the loupe in the same way.
    return squarePair(badge->center.x(), badge->center.y() - badge->discRadius() - 7);
}

std::optional<std::pair<QRectF, QRectF>> zoomButtonRects(const Annotation& mark) {
    const auto* loupe = mark.as<MagnifierAnnotation>();
    if (!loupe) {
        return std::nullopt;
    }
    return squarePair(loupe->center.x(), loupe->center.y() - loupe->radius - 9);
}

// Finds where the ray from the centre through the point leaves the rectangle. At the centre itself
// there is no direction, and the middle of the top edge is returned.
QPointF rectBorderPoint(QPointF toward, const QRectF& rect) {
    const QPointF c = rect.center();
    const double dx = toward.x() - c.x();
    const double dy = toward.y() - c.y();
    if (dx == 0 && dy == 0) {
        return QPointF(c.x(), maxY(rect));
    }
    const double hw = rect.width() / 2;
    const double hh = rect.height() / 2;
    // Each value says how far to stretch the offset to reach a side, and the smaller one is met
    // first. An axis without offset gets infinity and drops out. For a 100 by 40 rectangle about
    // (0, 0) and the point (100, 20), tx is 0.5 and ty is 1, giving (50, 10).
    const double tx = dx != 0 ? hw / std::abs(dx) : INFINITY;
    const double ty = dy != 0 ? hh / std::abs(dy) : INFINITY;
    const double t = std::min(tx, ty);
    return QPointF(c.x() + dx * t, c.y() + dy * t);
}

bool isSecondTipPulledOut(const TextAnnotation& text) {
    if (!text.secondCalloutTip) {
        return false;
    }
    const QPointF tip = *text.secondCalloutTip;
    const QRectF bubble = text.bubbleRect();
    // Both tests are needed: a tip deep inside a large bubble can also be far from the border, and
    // only the containment test rules it out.
    return !geometry::rectContains(geometry::grown(bubble, 2), tip) &&
           geometry::length(tip - rectBorderPoint(tip, bubble)) >= kDefaultTipDistance;
}

// Where buttons overlap, the first one tested wins, and delete comes before the rest. Faded
// buttons are reported as well; steppedByButton's limits then hold the value.
std::optional<MarkChromeButton> chromeButtonAt(const Annotation& mark, QPointF point,
                                               const QRectF& canvas) {
    if (geometry::rectContains(deleteButtonRect(mark, canvas), point)) {
        return MarkChromeButton::deleteMark;
    }
    if (const auto edit = editTextButtonRect(mark, canvas);
        edit && geometry::rectContains(*edit, point)) {
        return MarkChromeButton::editText;
    }
    if (const auto steps = numberButtonRects(mark)) {
        if (geometry::rectContains(steps->first, point)) {
            return MarkChromeButton::numberDecrement;
        }
        if (geometry::rectContains(steps->second, point)) {
            return MarkChromeButton::numberIncrement;
        }
    }
    if (const auto zoom = zoomButtonRects(mark)) {
        if (geometry::rectContains(zoom->first, point)) {
            return MarkChromeButton::zoomOut;
        }
        if (geometry::rectContains(zoom->second, point)) {
            return MarkChromeButton::zoomIn;
        }
    }
    return std::nullopt;
}

// The order decides when reaches overlap, as on small marks: the magnifier's source goes before
// its resize handles, and resizing before rotating.
std::optional<HandleKind> handleKindAt(const Annotation& mark, QPointF point,
                                       const QRectF& canvas) {
    using Type = HandleKind::Type;
    if (const auto source = magnifierSourceHandlePoint(mark);
        source && within(point, *source, kSourceHandleReach)) {
        return HandleKind::of(Type::magnifierSource);
    }
    if (showsResizeHandles(mark)) {
        for (ResizeAnchor anchor : kAllResizeAnchors) {
            // Takes the first anchor within reach in the order of kAllResizeAnchors, not the
            // nearest one.
            if (within(point, resizeHandlePoint(mark, anchor, canvas), kResizeHandleReach)) {
                return HandleKind::resize(anchor);
            }
        }
    }
    if (mark.supportsRotation() &&
        within(point, rotateHandlePoint(mark, canvas), kRotateHandleReach)) {
        return HandleKind::of(Type::rotate);
    }
    if (const auto tip = calloutTipHandlePoint(mark); tip && within(point, *tip, kTipHandleReach)) {
        return HandleKind::of(Type::textCalloutTip);
    }
    if (const auto tip = secondCalloutTipHandlePoint(mark);
        tip && within(point, *tip, kTipHandleReach)) {
        return HandleKind::of(Type::secondTextCalloutTip);
    }
    // The end is tested before the start, so a very short arrow or line is grabbed by its end and
    // can be pulled longer.
    if (const auto end = lineEndHandlePoint(mark);
        end && within(point, *end, kLineEndHandleReach)) {
        return HandleKind::of(Type::arrowEnd);
    }
    if (const auto start = lineStartHandlePoint(mark);
        start && within(point, *start, kLineEndHandleReach)) {
        return HandleKind::of(Type::arrowStart);
    }
    return std::nullopt;
}

// Returns a changed copy and leaves the given mark alone. A button that doesn't belong to the
// mark's type gives back an equal copy.
Annotation steppedByButton(const Annotation& mark, MarkChromeButton button) {
    const bool increment = button == MarkChromeButton::numberIncrement;
    if (const auto* badge = mark.as<NumberAnnotation>();
        badge && (increment || button == MarkChromeButton::numberDecrement)) {
        NumberAnnotation stepped = *badge;
        stepped.number = increment ? badge->number + 1 : std::max(1, badge->number - 1);
        // Every step also drops the tip and brings the size into 2 to 7, so a minus press at
        // number 1 can still change the badge.
        stepped.tip.reset();
        stepped.size = std::clamp(badge->size, 2.0, 7.0);
        return stepped;
    }
    const bool zoomIn = button == MarkChromeButton::zoomIn;
    if (const auto* loupe = mark.as<MagnifierAnnotation>();
        loupe && (zoomIn || button == MarkChromeButton::zoomOut)) {
        MagnifierAnnotation zoomed = *loupe;
        // Steps by a half and stops at the limits: 5.8 goes up to 6, not 6.3, and 1.3 goes down to
        // 1.
        zoomed.zoom = std::clamp(loupe->zoom + (zoomIn ? 0.5 : -0.5), 1.0, 6.0);
        return zoomed;
    }
    return mark;
}

} // namespace zs::SelectionHandles
