/*
 * Turns pointer positions during a handle drag into changed copies of the dragged mark. begin
 * stores the mark as it was at the press, together with the press point, its angle and the mark's
 * rotation. step then works from that stored state for each position, not from its own previous
 * result, so errors do not add up. It branches by handle type, and resizing branches again by mark
 * type. An empty result means that this position yields no new mark. Y grows upward, so top
 * handles move the edge with the larger y.
 */
#include "HandleDrag.h"

#include "MarkGeometry.h"
#include "MosaicRegion.h"
#include "RoughShapeStyle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zs::HandleDrag {

namespace {

using geometry::maxX;
using geometry::maxY;
using geometry::minX;
using geometry::minY;

// Smallest side for shapes, mosaics and spotlights. Below it shapes yield no mark, while a
// spotlight falls back to its original rect.
constexpr double kShapeMinimum = 4;
constexpr double kPictureMinimum = 12;
constexpr double kMagnifierMinimumRadius = 16;
// Smallest frame width for plain text; callouts are limited by their text box instead.
constexpr double kTextMinimumWidth = 36;
constexpr double kSourceSnap = 8;
constexpr double kTipSnap = 18;

// A corner satisfies two of these four tests and a side only one, which is how the callers tell
// which axes move.
bool movesLeft(ResizeAnchor a) {
    return a == ResizeAnchor::topLeft || a == ResizeAnchor::bottomLeft || a == ResizeAnchor::left;
}
bool movesRight(ResizeAnchor a) {
    return a == ResizeAnchor::topRight || a == ResizeAnchor::right ||
           a == ResizeAnchor::bottomRight;
}
bool movesTop(ResizeAnchor a) {
    return a == ResizeAnchor::topLeft || a == ResizeAnchor::top || a == ResizeAnchor::topRight;
}
bool movesBottom(ResizeAnchor a) {
    return a == ResizeAnchor::bottomRight || a == ResizeAnchor::bottom ||
           a == ResizeAnchor::bottomLeft;
}

// Rotates by an angle in radians: (1, 0) turned by pi/2 becomes (0, 1).
QPointF turned(QPointF v, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return QPointF(v.x() * c - v.y() * s, v.x() * s + v.y() * c);
}

// Zero counts as positive, so a side dragged to exactly no length still has a direction and square
// or proportional sizing does not collapse.
double signOf(double x) {
    return x < 0 ? -1 : 1;
}

bool tooSmall(const QRectF& r, double minimum) {
    return r.width() < minimum || r.height() < minimum;
}

// The edge rule of spotlights and free mosaics: the anchor's edges follow the point; a rect
// thinner than 4 either way falls back to the original.
QRectF edgeResized(const QRectF& rect, QPointF p, ResizeAnchor anchor) {
    double x0 = minX(rect);
    double x1 = maxX(rect);
    double y0 = minY(rect);
    double y1 = maxY(rect);
    if (movesLeft(anchor)) {
        x0 = p.x();
    }
    if (movesRight(anchor)) {
        x1 = p.x();
    }
    if (movesBottom(anchor)) {
        y0 = p.y();
    }
    if (movesTop(anchor)) {
        y1 = p.y();
    }
    // An edge may be dragged past its opposite: a rect from 10 to 50 whose left edge goes to 70
    // becomes 50 to 70. Dragged to 48 it would be 2 wide, so the original rect is returned.
    if (std::abs(x1 - x0) >= kShapeMinimum && std::abs(y1 - y0) >= kShapeMinimum) {
        return QRectF(QPointF(std::min(x0, x1), std::min(y0, y1)),
                      QPointF(std::max(x0, x1), std::max(y0, y1)));
    }
    return rect;
}

// Rounds to multiples of 15 degrees: 50 degrees becomes 45 and -20 becomes -15.
double snappedRotation(double r) {
    const double step = std::numbers::pi / 12;
    return std::round(r / step) * step;
}

// Shift means something different by type: proportions are kept for mosaics and images, shapes and
// emoji become square, and magnifiers, spotlights and text ignore it.
std::optional<Annotation> resized(const HandleDragState& state, QPointF p, bool shift,
                                  const QRectF& canvas,
                                  const std::function<std::optional<Image>()>& baseImage) {
    const Annotation& original = state.original;
    const ResizeAnchor anchor = state.kind.anchor;
    if (const auto* loupe = original.as<MagnifierAnnotation>()) {
        // The radius is simply the pointer's distance from the centre, whichever handle was
        // grabbed.
        const double d = geometry::length(p - loupe->center);
        if (d < kMagnifierMinimumRadius) {
            return std::nullopt;
        }
        MagnifierAnnotation out = *loupe;
        out.radius = d;
        return out;
    }
    if (const auto* spot = original.as<SpotlightAnnotation>()) {
        return SpotlightAnnotation{edgeResized(spot->rect, p, anchor)};
    }
    if (const auto* mosaic = original.as<MosaicAnnotation>()) {
        const QRectF r =
            shift ? resizeRotatedRect(mosaic->rect, 0, p, anchor, ResizeAspectMode::keepAspect)
                  : edgeResized(mosaic->rect, p, anchor);
        // edgeResized already refuses thin results, so this mainly catches the proportional branch
        // and originals that were below the minimum themselves.
        if (tooSmall(r, kShapeMinimum)) {
            return std::nullopt;
        }
        // The base image is requested only once the size is acceptable. Without a provider or an
        // image there is no result, because the mosaic's pixels have to be rebuilt for the new
        // rect.
        const std::optional<Image> base = baseImage ? baseImage() : std::nullopt;
        if (!base) {
            return std::nullopt;
        }
        const std::optional<MosaicRegion> region =
            makeMosaicImage(*base, mosaic->style, r, canvas.width(), canvas.height(),
                            mosaic->blockSize, mosaic->blurRadius);
        if (!region) {
            return std::nullopt;
        }
        MosaicAnnotation out = *mosaic;
        // Taken from the region rather than from r, so that the rect and the picture made for it
        // agree.
        out.rect = region->rect;
        out.pixelatedImage = region->pixelatedImage;
        out.blurRadius = normalizedMosaicBlurRadius(mosaic->blurRadius);
        return out;
    }
    // Takes the mark by value, so the changes go into a copy and the state from the press stays
    // intact for the next step.
    const auto shape = [&](auto mark) -> std::optional<Annotation> {
        const QRectF r =
            resizeRotatedRect(mark.rect, mark.rotation, p, anchor,
                              shift ? ResizeAspectMode::square : ResizeAspectMode::free);
        if (tooSmall(r, kShapeMinimum)) {
            return std::nullopt;
        }
        // The seed and passes are carried over, while the style is normalized again because it
        // depends on the new rect and the line width.
        mark.roughStyle = normalizedRoughShapeStyle(mark.roughStyle.seed, mark.roughStyle.passes, r,
                                                    mark.lineWidth);
        mark.rect = r;
        return mark;
    };
    if (const auto* rect = original.as<RectAnnotation>()) {
        return shape(*rect);
    }
    if (const auto* ellipse = original.as<EllipseAnnotation>()) {
        return shape(*ellipse);
    }
    const auto picture = [&](auto mark, ResizeAspectMode shifted) -> std::optional<Annotation> {
        const QRectF r = resizeRotatedRect(mark.rect, mark.rotation, p, anchor,
                                           shift ? shifted : ResizeAspectMode::free);
        if (tooSmall(r, kPictureMinimum)) {
            return std::nullopt;
        }
        mark.rect = r;
        return mark;
    };
    if (const auto* image = original.as<ImageAnnotation>()) {
        return picture(*image, ResizeAspectMode::keepAspect);
    }
    if (const auto* emoji = original.as<EmojiAnnotation>()) {
        return picture(*emoji, ResizeAspectMode::square);
    }
    if (const auto* text = original.as<TextAnnotation>()) {
        // Text gets the distance moved since the press, not the pointer position, so grabbing a
        // handle off its centre causes no jump.
        return resizedTextAnnotation(*text, p - state.startMouse, anchor, canvas);
    }
    return original;
}

std::optional<Annotation> tipMoved(const HandleDragState& state, QPointF p) {
    const auto* text = state.original.as<TextAnnotation>();
    if (!text || !text->hasCallout) {
        return std::nullopt;
    }
    // Tips are stored in the text's unrotated coordinates, so the pointer is converted before it
    // is compared or stored.
    const QPointF q = text->localPoint(p);
    const QRectF bubble = text->bubbleRect();
    // A tip dropped on the bubble, within its 2 margin, or at most 18 from its border is removed,
    // which leaves the bubble without that tail.
    const bool attached =
        geometry::rectContains(geometry::grown(bubble, 2), q) ||
        geometry::length(q - SelectionHandles::rectBorderPoint(q, bubble)) <= kTipSnap;
    TextAnnotation out = *text;
    auto& tip =
        state.kind.type == HandleKind::Type::textCalloutTip ? out.calloutTip : out.secondCalloutTip;
    tip = attached ? std::nullopt : std::optional<QPointF>(q);
    return out;
}

std::optional<Annotation> sourceMoved(const HandleDragState& state, QPointF p,
                                      const QRectF& canvas) {
    const auto* loupe = state.original.as<MagnifierAnnotation>();
    if (!loupe) {
        return std::nullopt;
    }
    const QPointF clamped(std::clamp(p.x(), minX(canvas), maxX(canvas)),
                          std::clamp(p.y(), minY(canvas), maxY(canvas)));
    MagnifierAnnotation out = *loupe;
    // Measured after clamping to the canvas. A source closer than 8 to the loupe's centre is
    // cleared instead of stored.
    if (geometry::length(clamped - loupe->center) < kSourceSnap) {
        out.sourceCenter.reset();
    } else {
        out.sourceCenter = clamped;
    }
    return out;
}

std::optional<Annotation> endMoved(const HandleDragState& state, QPointF p, bool shift) {
    const bool isEnd = state.kind.type == HandleKind::Type::arrowEnd;
    const auto move = [&](auto mark) -> Annotation {
        const QPointF other = isEnd ? mark.startPoint : mark.endPoint;
        QPointF q = p;
        if (shift) {
            // Shift locks the line to the axis with the larger distance from the other end: with
            // that end at (0, 0), a pointer at (30, 10) gives (30, 0). Equal distances choose
            // horizontal.
            q = std::abs(p.y() - other.y()) <= std::abs(p.x() - other.x())
                    ? QPointF(p.x(), other.y())
                    : QPointF(other.x(), p.y());
        }
        (isEnd ? mark.endPoint : mark.startPoint) = q;
        return mark;
    };
    if (const auto* arrow = state.original.as<ArrowAnnotation>()) {
        return move(*arrow);
    }
    if (const auto* line = state.original.as<LineAnnotation>()) {
        return move(*line);
    }
    return state.original;
}

} // namespace

// Keeps the corner or side opposite the handle in place, even when rotated. Example without
// rotation: 0,0 100x50 dragged by its top right corner to (140, 80) becomes 140x80 when free and
// 140x140 when square. With kept proportions k is (100*140 + 50*80) / 12500 = 1.44, which gives
// 144x72.
QRectF resizeRotatedRect(const QRectF& rect, double rotation, QPointF toward, ResizeAnchor anchor,
                         ResizeAspectMode mode) {
    const double width = rect.width();
    const double height = rect.height();
    // Written as negated comparisons so that NaN is refused too. The divisions by width and height
    // below depend on this check.
    if (!(width > 0) || !(height > 0)) {
        return rect;
    }
    // These signs point from the centre to the moving side. A zero marks an axis the handle does
    // not control, which keeps its length in free mode.
    const double sx = movesLeft(anchor) ? -1 : movesRight(anchor) ? 1 : 0;
    const double sy = movesTop(anchor) ? 1 : movesBottom(anchor) ? -1 : 0;
    const QPointF fixed =
        rect.center() + turned(QPointF(-sx * width / 2, -sy * height / 2), rotation);
    const QPointF d = toward - fixed;
    const double c = std::cos(rotation);
    const double s = std::sin(rotation);
    // Turns the pointer's offset back into the rect's own axes, the inverse of turned.
    const double u = d.x() * c + d.y() * s;
    const double v = d.y() * c - d.x() * s;
    // The length turns negative once the pointer crosses the fixed side. The sign is kept until
    // the centre is computed, so the rect flips over: a width of -30 from a fixed x of 0 covers
    // -30 to 0.
    double w = sx != 0 ? sx * u : width;
    double h = sy != 0 ? sy * v : height;
    const bool vertical = sx == 0;
    const bool horizontal = sy == 0;
    if (mode == ResizeAspectMode::square) {
        // A side handle sets the length from its own axis, a corner from the longer one. On the
        // other axis the rect grows evenly around its middle, because the sign there is zero.
        const double side = vertical     ? std::abs(h)
                            : horizontal ? std::abs(w)
                                         : std::max(std::abs(w), std::abs(h));
        if (std::isinf(side)) {
            return rect;
        }
        w = side * (vertical ? 1 : signOf(w));
        h = side * (horizontal ? 1 : signOf(h));
    } else if (mode == ResizeAspectMode::keepAspect) {
        const double norm = width * width + height * height;
        // For a corner this projects the dragged size onto the original diagonal, so both axes
        // influence the scale.
        const double k = vertical     ? std::abs(h) / height
                         : horizontal ? std::abs(w) / width
                         : norm > 0   ? (width * std::abs(w) + height * std::abs(h)) / norm
                                      : 1;
        if (!std::isfinite(k)) {
            return rect;
        }
        w = k * width * (vertical ? 1 : signOf(w));
        h = k * height * (horizontal ? 1 : signOf(h));
    }
    const QPointF centre = fixed + turned(QPointF(sx * w / 2, sy * h / 2), rotation);
    return QRectF(centre.x() - std::abs(w) / 2, centre.y() - std::abs(h) / 2, std::abs(w),
                  std::abs(h));
}

// Plain text is laid out anew in the changed frame. A callout keeps its text layout and only its
// frame changes, except that a top handle carries the text and its tips along.
TextAnnotation resizedTextAnnotation(const TextAnnotation& text, QPointF delta, ResizeAnchor anchor,
                                     const QRectF& canvas) {
    const Annotation mark = text;
    const QRectF r = SelectionHandles::selectionFrame(mark, canvas);
    const QRectF box = SelectionHandles::textSelectionBox(text);
    const double c = std::cos(text.rotation);
    const double s = std::sin(text.rotation);
    // The movement in the text's own axes, so that a rotated frame follows its handle.
    const double du = delta.x() * c + delta.y() * s;
    const double dv = delta.y() * c - delta.x() * s;
    if (!text.hasCallout) {
        // The moving side stops 36 from the opposite one and cannot cross it: in a frame from 0 to
        // 100, moving the left side by 80 stops at 64.
        const double x0 =
            movesLeft(anchor) ? std::min(minX(r) + du, maxX(r) - kTextMinimumWidth) : minX(r);
        const double x1 =
            movesRight(anchor) ? std::max(maxX(r) + du, minX(r) + kTextMinimumWidth) : maxX(r);
        const double y0 = movesBottom(anchor) ? std::min(minY(r) + dv, maxY(r) - 1) : minY(r);
        const double y1 = movesTop(anchor) ? std::max(maxY(r) + dv, minY(r) + 1) : maxY(r);
        return TextAnnotation::layout(text, QRectF(x0, y0, x1 - x0, y1 - y0),
                                      text.bounds().center(), false, minY(canvas));
    }
    // A callout's frame may not cut into its text box, so each moving side stops there.
    const double x0 = movesLeft(anchor) ? std::min(minX(r) + du, minX(box)) : minX(r);
    const double x1 = movesRight(anchor) ? std::max(maxX(r) + du, maxX(box)) : maxX(r);
    double y0 = minY(r);
    double shift = 0;
    if (movesBottom(anchor)) {
        y0 = std::min(minY(r) + dv, minY(box));
    } else if (movesTop(anchor)) {
        // Text and upper edge move together. Downward they stop when the text box reaches the
        // frame's lower edge: with the frame's at 0 and the box's at 30, a move of -50 is limited
        // to -30.
        shift = std::max(dv, minY(r) - minY(box));
    }
    // The shift was measured along the text's axes and is turned back into canvas directions
    // before it moves the origin and tips.
    const QPointF d = turned(QPointF(0, shift), text.rotation);
    TextAnnotation out = text;
    out.origin = text.origin + d;
    if (out.calloutTip) {
        *out.calloutTip += d;
    }
    if (out.secondCalloutTip) {
        *out.secondCalloutTip += d;
    }
    // Relative to the moved origin, hence the subtracted shift: the lower edge stays put while the
    // height changes by the shift.
    out.selectionFrame =
        QRectF(x0 - text.origin.x(), y0 - text.origin.y() - shift, x1 - x0, maxY(r) + shift - y0);
    return out;
}

// The press angle around the mark's centre is stored so that rotation starts from the mark's
// current angle instead of jumping to the pointer.
HandleDragState begin(HandleKind kind, int index, const Annotation& mark, QPointF press) {
    const QPointF c = mark.bounds().center();
    return HandleDragState{
        kind,           index, mark, press, std::atan2(press.y() - c.y(), press.x() - c.x()),
        mark.rotation()};
}

std::optional<Annotation> step(const HandleDragState& state, QPointF p, bool shift,
                               const QRectF& canvas,
                               const std::function<std::optional<Image>()>& baseImage) {
    switch (state.kind.type) {
    case HandleKind::Type::rotate: {
        const QPointF c = state.original.bounds().center();
        // Adds the angle swept since the press to the starting rotation: pressed at 0 degrees on a
        // mark at 10, a pointer at 30 gives 40. Shift snaps this total, not the sweep, so the
        // result is 45.
        double r =
            std::atan2(p.y() - c.y(), p.x() - c.x()) - state.startAngle + state.startRotation;
        if (shift) {
            r = snappedRotation(r);
        }
        return state.original.withRotation(r);
    }
    case HandleKind::Type::resize:
        return resized(state, p, shift, canvas, baseImage);
    case HandleKind::Type::textCalloutTip:
    case HandleKind::Type::secondTextCalloutTip:
        return tipMoved(state, p);
    case HandleKind::Type::magnifierSource:
        return sourceMoved(state, p, canvas);
    case HandleKind::Type::arrowStart:
    case HandleKind::Type::arrowEnd:
        return endMoved(state, p, shift);
    }
    return std::nullopt;
}

} // namespace zs::HandleDrag
