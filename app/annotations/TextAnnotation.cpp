/*
 * Turns a text block's fields into lines, frames, ink bounds and a callout outline, and builds
 * edited copies of it. The font and the wrapping width give the lines, the lines give the text
 * frame and the line positions, and from these come the bubble and the ink bounds that hit testing
 * and rotation rest on. Nothing derived is stored, so a changed field takes effect at the next
 * call. Coordinates are y-up, so the top of a rect is its maxY. The edits leave the object alone
 * and return a copy; those that change the layout also shift the origin so that a chosen edge or
 * corner stays put.
 */
#include "TextAnnotation.h"

#include "MarkCopy.h"
#include "MarkGeometry.h"
#include "ShapeDrawing.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace zs {

using namespace geometry;

namespace {

// Tails shorter than this, and tips this near the bubble, would be stubs: they are not drawn.
constexpr double kMinimumTail = 18;
constexpr double kBubbleCornerRadius = 7;
// Cubic control distance of a quarter circle.
constexpr double kArcConstant = 0.5522847498307936;

QPainterPath roundedBubble(const QRectF& rect) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Half the shorter side caps the radius, so opposite corners never overlap: a bubble 10 high
    // gets 5 instead of 7.
    const double r = std::min({kBubbleCornerRadius, rect.width() / 2, rect.height() / 2});
    if (r > 0) {
        path.addRoundedRect(rect, r, r);
    } else {
        path.addRect(rect);
    }
    return path;
}

// The distance runs along the ray from the bubble's centre, so it can exceed the shortest distance
// to the border. For a 200 x 40 bubble centred on (0, 0), the tip (90, 25) is 5 above the top
// edge, but the ray crosses that edge at (72, 20), about 18.7 away, so the tip counts as detached.
bool isAttached(QPointF tip, const QRectF& bubble) {
    return rectContains(grown(bubble, 2), tip) ||
           length(tip - nearestPointOnRectEdge(tip, bubble)) < kMinimumTail;
}

QPointF rotated(QPointF v, double angle) {
    return rotatedPoint(v, QPointF(0, 0), angle);
}

} // namespace

// Tries the name as a family first, then as a family plus style, and ends at the interface font,
// so an unknown name still yields a usable font.
QFont TextAnnotation::resolvedFont() const {
    if (!fontName || fontName->isEmpty()) {
        return ShapeDrawing::boldInterfaceFont(fontSize);
    }
    const QString& name = *fontName;
    if (QFontDatabase::hasFamily(name)) {
        QFont font(name);
        bool hasBold = false;
        for (const QString& style : QFontDatabase::styles(name)) {
            hasBold = hasBold || QFontDatabase::bold(name, style);
        }
        // Bold is requested just when one of the family's styles has it; other families stay at
        // normal weight.
        font.setWeight(hasBold ? QFont::Bold : QFont::Normal);
        return ShapeDrawing::fontAtPixelSize(font, fontSize);
    }
    // A full font name is a family followed by one of its styles ("DejaVu Sans ExtraLight").
    for (const QString& family : QFontDatabase::families()) {
        // The space makes the family end at a word boundary. A shorter family can still match
        // first: "DejaVu Sans" fits "DejaVu Sans Mono Bold", but "Mono Bold" is not among its
        // styles, so the loop goes on to the longer family.
        if (!name.startsWith(family + QLatin1Char(' '))) {
            continue;
        }
        const QString style = name.mid(family.size() + 1);
        if (QFontDatabase::styles(family).contains(style)) {
            // The 12 is just the size the lookup requires; fontAtPixelSize then applies the real
            // one.
            return ShapeDrawing::fontAtPixelSize(QFontDatabase::font(family, style, 12), fontSize);
        }
    }
    return ShapeDrawing::boldInterfaceFont(fontSize);
}

QStringList TextAnnotation::hardLines() const {
    // Without a wrapping width there are no soft breaks to measure, so a default font is enough
    // here.
    return ShapeDrawing::wrappedLines(text, QFont(), std::nullopt);
}

std::optional<double> TextAnnotation::wrappingWidth() const {
    // A callout takes precedence: its text ignores any selectionFrame and does not wrap at all
    // when calloutWrappingWidth is absent.
    if (hasCallout) {
        return calloutWrappingWidth;
    }
    if (selectionFrame) {
        // The frame is relative to the origin and layout() starts it at x = -2, so its maxX is the
        // box width less 2. Taking off 2 more leaves the same margin on the right: a box 200 wide
        // wraps at 196. The floor of 1 keeps the width positive for tiny boxes.
        return std::max(maxX(*selectionFrame) - 2, 1.0);
    }
    return std::nullopt;
}

QStringList TextAnnotation::lines() const {
    return ShapeDrawing::wrappedLines(text, resolvedFont(), wrappingWidth());
}

QRectF TextAnnotation::textFrame() const {
    const QFont font = resolvedFont();
    const QStringList laidOut = lines();
    double widest = 0;
    for (const QString& line : laidOut) {
        // Rounded up so that the frame is not narrower than the line it holds.
        widest = std::max(widest, std::ceil(ShapeDrawing::lineWidth(line, font)));
    }
    return QRectF(origin.x(), origin.y(), std::max(20.0, widest),
                  static_cast<double>(laidOut.size()) * ShapeDrawing::lineHeight(font));
}

QRectF TextAnnotation::bubbleRect() const {
    return grown(textFrame(), 10, 4);
}

QList<double> TextAnnotation::lineOffsets(const QStringList& laidOut, const QFont& font) const {
    QList<double> offsets(laidOut.size(), 0.0);
    if (alignment != TextAlignment::right && alignment != TextAlignment::center) {
        return offsets;
    }
    QList<double> widths;
    double widest = 0;
    for (const QString& line : laidOut) {
        widths.append(std::ceil(ShapeDrawing::lineWidth(line, font)));
        widest = std::max(widest, widths.last());
    }
    double reference = widest;
    if (hasCallout) {
        if (calloutWrappingWidth) {
            reference = *calloutWrappingWidth - 4;
        }
    } else if (selectionFrame) {
        reference = std::max(maxX(*selectionFrame) - 2, 1.0) - 4;
    }
    const double factor = alignment == TextAlignment::right ? 1.0 : 0.5;
    for (qsizetype i = 0; i < laidOut.size(); ++i) {
        // A line wider than the reference stays at the left edge instead of moving to a negative
        // offset.
        offsets[i] = std::max(reference - widths[i], 0.0) * factor;
    }
    return offsets;
}

QList<QPointF> TextAnnotation::linePositions(const QStringList& laidOut, const QFont& font) const {
    const double lineH = ShapeDrawing::lineHeight(font);
    const QList<double> offsets = lineOffsets(laidOut, font);
    const qsizetype n = laidOut.size();
    QList<QPointF> positions;
    positions.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QRectF g = ShapeDrawing::lineGlyphBounds(laidOut[i], font);
        positions.append({origin.x() + offsets[i], origin.y() +
                                                       lineH * static_cast<double>(n - i - 1) +
                                                       (lineH - g.height()) / 2 - minY(g)});
    }
    return positions;
}

QRectF TextAnnotation::glyphBounds() const {
    const QFont font = resolvedFont();
    const QStringList laidOut = lines();
    const QList<QPointF> positions = linePositions(laidOut, font);
    QRectF ink;
    for (qsizetype i = 0; i < laidOut.size(); ++i) {
        const QRectF g = ShapeDrawing::lineGlyphBounds(laidOut[i], font).translated(positions[i]);
        ink = ink.isNull() ? g : ink.united(g);
    }
    return ink.isNull() ? textFrame() : ink;
}

// The pivot is the centre of the unrotated bounds. With a callout these include the tails, so
// moving a visible tip can move the pivot too.
QPointF TextAnnotation::localPoint(QPointF canvasPoint) const {
    return geometry::localPoint(canvasPoint, bounds().center(), rotation);
}

void TextAnnotation::draw(QPainter& context, const QRectF&) const {
    ShapeDrawing::drawText(context, *this);
}

bool TextAnnotation::hitTest(QPointF point) const {
    const QPointF p = localPoint(point);
    if (hasCallout) {
        const QRectF bubble = bubbleRect();
        // The winding test covers the tails; the grown rect adds a margin of 4 around the bubble
        // itself but none around the tails.
        return windingContains(calloutPath(bubble), p) || rectContains(grown(bubble, 4), p);
    }
    return rectContains(grown(glyphBounds(), 10, std::max(0.75 * fontSize, 10.0)), p);
}

TextAnnotation TextAnnotation::offsetBy(double dx, double dy) const {
    TextAnnotation copy = *this;
    const QPointF d(dx, dy);
    copy.origin += d;
    if (calloutTip) {
        copy.calloutTip = *calloutTip + d;
    }
    if (secondCalloutTip) {
        copy.secondCalloutTip = *secondCalloutTip + d;
    }
    return copy;
}

QRectF TextAnnotation::bounds() const {
    if (hasCallout) {
        // boundingRect() is the box of the curves themselves, not of their control points.
        return grown(calloutPath(bubbleRect()).boundingRect(), 3);
    }
    return glyphBounds();
}

TextAnnotation TextAnnotation::withRotation(double angle) const {
    return copyWith(*this, &TextAnnotation::rotation, angle);
}

TextAnnotation TextAnnotation::withColor(const QColor& newColor) const {
    return copyWith(*this, &TextAnnotation::color, newColor);
}

// Each case keeps a different anchor, and all of them compare the old layout of this object with
// the new one of the copy.
TextAnnotation TextAnnotation::withFontSize(double newSize) const {
    if (newSize == fontSize) {
        return *this;
    }
    TextAnnotation copy = *this;
    copy.fontSize = newSize;
    if (hasCallout) {
        const double oldHeight =
            measureTextSize(text, resolvedFont(), calloutWrappingWidth).height();
        const double newHeight =
            measureTextSize(text, copy.resolvedFont(), calloutWrappingWidth).height();
        // The origin is the lower-left corner, so a taller text must start lower to keep its top:
        // growing from 48 to 60 moves the origin down by 12. The tips stay where they are.
        copy.origin.ry() += oldHeight - newHeight;
        return copy;
    }
    if (selectionFrame) {
        // The frame goes back to canvas coordinates with the old origin, and the old ink centre
        // serves as the rotation anchor; both must come from this object, not from the copy.
        return layout(copy, selectionFrame->translated(origin), glyphBounds().center(), false);
    }
    TextAnnotation measured = copy;
    measured.calloutTip.reset();
    measured.secondCalloutTip.reset();
    measured.selectionFrame.reset();
    // The rotated top-left corner of the ink stays where it is on the canvas.
    auto rotatedTopLeft = [&](const QRectF& ink) {
        const QPointF c = ink.center();
        return c + rotated(QPointF(minX(ink) - c.x(), maxY(ink) - c.y()), rotation);
    };
    copy.origin += rotatedTopLeft(glyphBounds()) - rotatedTopLeft(measured.glyphBounds());
    return copy;
}

bool TextAnnotation::isTipVisible(QPointF tip) const {
    return hasCallout && !isAttached(tip, bubbleRect());
}

QPainterPath TextAnnotation::calloutPath(const QRectF& bubble) const {
    QList<QPointF> visible;
    for (const auto& tip : {calloutTip, secondCalloutTip}) {
        // Visibility is judged against the text's own bubbleRect(), not the bubble passed in, so
        // the two should agree.
        if (tip && isTipVisible(*tip)) {
            visible.append(*tip);
        }
    }
    // A single tail is merged into the outline. Two tails are closed shapes laid over the bubble,
    // and the winding rule keeps the places where they overlap filled.
    if (visible.size() == 1) {
        return singleTailBubblePath(visible.first(), bubble);
    }
    QPainterPath path = roundedBubble(bubble);
    for (QPointF tip : visible) {
        const TailGeometry g = tailGeometry(tip, bubble);
        path.moveTo(g.baseStart);
        addTail(g, path, tip);
        path.closeSubpath();
    }
    return path;
}

// Runs counterclockwise from the bottom-left corner, the direction of the tangents from
// tailGeometry(). The tail goes in between an edge's two corners; with another order the outline
// would double back on itself.
QPainterPath TextAnnotation::singleTailBubblePath(QPointF tip, const QRectF& bubble) const {
    const double r = std::min({kBubbleCornerRadius, bubble.width() / 2, bubble.height() / 2});
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // A bubble without width or height has no room for corners, so it becomes a plain rect and the
    // tail is left out.
    if (!(r > 0)) {
        path.addRect(bubble);
        return path;
    }
    const double k = kArcConstant * r;
    const double x0 = minX(bubble);
    const double y0 = minY(bubble);
    const double x1 = maxX(bubble);
    const double y1 = maxY(bubble);
    const TailGeometry g = tailGeometry(tip, bubble);
    auto tailOn = [&](CalloutTailSide side) {
        if (g.side == side) {
            path.lineTo(g.baseStart);
            addTail(g, path, tip);
        }
    };
    path.moveTo(x0 + r, y0);
    tailOn(CalloutTailSide::bottom);
    path.lineTo(x1 - r, y0);
    path.cubicTo({x1 - r + k, y0}, {x1, y0 + r - k}, {x1, y0 + r});
    tailOn(CalloutTailSide::right);
    path.lineTo(x1, y1 - r);
    path.cubicTo({x1, y1 - r + k}, {x1 - r + k, y1}, {x1 - r, y1});
    tailOn(CalloutTailSide::top);
    path.lineTo(x0 + r, y1);
    path.cubicTo({x0 + r - k, y1}, {x0, y1 - r + k}, {x0, y1 - r});
    tailOn(CalloutTailSide::left);
    path.lineTo(x0, y0 + r);
    path.cubicTo({x0, y0 + r - k}, {x0 + r - k, y0}, {x0 + r, y0});
    path.closeSubpath();
    return path;
}

// Finds the edge, then a base that fits on it 8 clear of the corners, where the rounding ends at
// 7.
TextAnnotation::TailGeometry TextAnnotation::tailGeometry(QPointF tip, const QRectF& bubble) const {
    TailGeometry g;
    const QPointF p = nearestPointOnRectEdge(tip, bubble);
    g.side = ShapeDrawing::calloutTailSide(p, tip, bubble);
    const double h0 = 0.78 * fontSize;
    // The base is 18 wide for small text and follows the font size up to 30: size 20 gives a half
    // width of 9, size 30 gives 11.7 and size 40 gives 15.
    const double half = h0 >= 18 ? std::min(h0, 30.0) / 2 : 9.0;
    const bool horizontal = g.side == CalloutTailSide::top || g.side == CalloutTailSide::bottom;
    const double edgeLength = horizontal ? bubble.width() : bubble.height();
    // A short edge narrows the base: an edge of 30 leaves 30 - 16 = 14, so a half width of 7. The
    // minimum of 2 keeps the base from vanishing.
    g.halfBaseWidth = std::min(half, std::max(edgeLength - 16, 2.0) / 2);
    const double low = (horizontal ? minX(bubble) : minY(bubble)) + 8 + g.halfBaseWidth;
    const double high = (horizontal ? maxX(bubble) : maxY(bubble)) - 8 - g.halfBaseWidth;
    // On edges shorter than 18, low exceeds high and high wins. std::clamp requires ordered
    // limits, so it cannot replace this pair.
    const double along = std::min(std::max(horizontal ? p.x() : p.y(), low), high);
    switch (g.side) {
    case CalloutTailSide::top:
        g.baseCenter = {along, maxY(bubble)};
        g.tangent = {-1, 0};
        break;
    case CalloutTailSide::right:
        g.baseCenter = {maxX(bubble), along};
        g.tangent = {0, 1};
        break;
    case CalloutTailSide::bottom:
        g.baseCenter = {along, minY(bubble)};
        g.tangent = {1, 0};
        break;
    case CalloutTailSide::left:
        g.baseCenter = {minX(bubble), along};
        g.tangent = {0, -1};
        break;
    }
    g.baseStart = g.baseCenter - g.halfBaseWidth * g.tangent;
    g.baseEnd = g.baseCenter + g.halfBaseWidth * g.tangent;
    return g;
}

// The path must already stand at baseStart. Two flanks leave the edge along its tangent and bend
// toward the tip, which two short curves round off.
void TextAnnotation::addTail(const TailGeometry& g, QPainterPath& path, QPointF tip) const {
    const QPointF toTip = tip - g.baseCenter;
    const double d = length(toTip);
    if (d < kMinimumTail) {
        return;
    }
    const QPointF v = toTip / d;
    const QPointF n(-v.y(), v.x());
    const double fs = fontSize;
    // Here m is the size of the rounded tip, l the control length at the base and h the one near
    // the tip. For a distance of 50, size 20 and a half base of 9 they are 1.25, 5 and 16; the
    // factors of d shrink them for short tails.
    const double m = std::min(0.08 * d, std::clamp(0.05 * fs, 1.25, 3.2));
    const double l = std::min({0.22 * d, 0.72 * g.halfBaseWidth, std::max(0.22 * fs, 5.0)});
    const double h = std::max(0.32 * d, l);
    const QPointF t = g.tangent;
    // The cross product tells on which side of the tail's axis the base start lies, so f1 is
    // placed on that side and f2 on the other. Swapped, the flanks would cross.
    const bool leftTurn = v.x() * t.y() - v.y() * t.x() >= 0;
    const QPointF f1 = leftTurn ? tip - m * v - m * n : tip - m * v + m * n;
    const QPointF f2 = leftTurn ? tip - m * v + m * n : tip - m * v - m * n;
    const double sigma = leftTurn ? -1.0 : 1.0;
    const QPointF s = g.baseStart;
    const QPointF e = g.baseEnd;
    path.cubicTo(s + l * t, f1 - h * v, f1);
    path.cubicTo(f1 + 0.55 * m * v, tip + sigma * 0.55 * m * n, tip);
    path.cubicTo(tip - sigma * 0.55 * m * n, f2 + 0.55 * m * v, f2);
    path.cubicTo(f2 - h * v, e - l * t, e);
}

TextAnnotation TextAnnotation::movedKeepingDetachedTips(double dx, double dy) const {
    TextAnnotation copy = *this;
    const QPointF d(dx, dy);
    copy.origin += d;
    // Attachment is judged by the bubble before the move. Without a callout, present tips simply
    // travel with the text.
    const QRectF bubble = bubbleRect();
    for (auto* tip : {&copy.calloutTip, &copy.secondCalloutTip}) {
        if (*tip && (!hasCallout || isAttached(**tip, bubble))) {
            *tip = **tip + d;
        }
    }
    return copy;
}

TextAnnotation TextAnnotation::layout(const TextAnnotation& textTemplate, const QRectF& frame,
                                      QPointF rotationAnchor, bool keepOrigin,
                                      std::optional<double> lowestBottom) {
    if (textTemplate.hasCallout) {
        return textTemplate;
    }
    TextAnnotation fitted = textTemplate;
    fitted.origin = {minX(frame) + 2, textTemplate.origin.y()};
    // The frame has to be set before the ink is measured, because its width decides the wrapping
    // and the alignment. Its height is provisional until the ink is known.
    fitted.selectionFrame = frame.translated(-fitted.origin);
    const QRectF ink = fitted.glyphBounds();
    const double q = fitted.hasStroke ? std::max(0.03 * fitted.fontSize, 2.0) : 2.0;
    const double dy = (maxY(frame) - q) - maxY(ink);
    const double originY = fitted.origin.y() + dy;
    // The box grows downward when the ink needs it but does not shrink. For a box from 0 to 40,
    // ink 60 high and q = 2, the ink spans -22 to 38 and the bottom becomes -24; a lowestBottom of
    // -10 stops it at -10, and the text then runs past the box.
    const double lowY = std::min(minY(ink) + dy - q, minY(frame));
    const double bottom =
        lowestBottom ? std::min(std::max(*lowestBottom, lowY), maxY(frame)) : lowY;
    fitted.selectionFrame = QRectF(-2, bottom - originY, frame.width(), maxY(frame) - bottom);
    fitted.origin = {minX(frame) + 2, originY};
    if (fitted.rotation != 0 && !keepOrigin) {
        // Rotated about its new centre, the text lands where rotation about the old one put it.
        const QPointF c = fitted.glyphBounds().center();
        const QPointF offset = c - rotationAnchor;
        // The centre ends up at the anchor plus the turned offset. With a half turn and a new
        // centre 5 below the anchor, the text moves up by 10. The selectionFrame is relative, so
        // it follows the origin.
        fitted.origin += rotated(offset, fitted.rotation) - offset;
    }
    return fitted;
}

TextAnnotation TextAnnotation::withAlignment(TextAlignment newAlignment) const {
    if (newAlignment == alignment) {
        return *this;
    }
    TextAnnotation copy = *this;
    copy.alignment = newAlignment;
    // A fitted box is laid out again because shifted lines move the ink centre, and a rotated text
    // would otherwise jump.
    if (!hasCallout && selectionFrame) {
        return layout(copy, selectionFrame->translated(origin), glyphBounds().center(), false);
    }
    return copy;
}

namespace ShapeDrawing {

TextAnnotation::CalloutTailSide calloutTailSide(QPointF p, QPointF tip, const QRectF& rect) {
    using Side = TextAnnotation::CalloutTailSide;
    const Side order[] = {Side::top, Side::right, Side::bottom, Side::left};
    const double distances[] = {std::abs(p.y() - maxY(rect)), std::abs(p.x() - maxX(rect)),
                                std::abs(p.y() - minY(rect)), std::abs(p.x() - minX(rect))};
    const double smallest = *std::min_element(std::begin(distances), std::end(distances));
    int count = 0;
    Side only = Side::bottom;
    for (int i = 0; i < 4; ++i) {
        // The tolerance of 0.5 makes a point at or very near a corner count for both edges, so
        // rounding errors do not pick the side.
        if (distances[i] <= smallest + 0.5) {
            if (count == 0) {
                only = order[i];
            }
            ++count;
        }
    }
    if (count < 2) {
        return only;
    }
    const QPointF d = tip - rect.center();
    // Equal components go to the vertical side: from the top right corner, a tip at (40, 30) from
    // the centre chooses right and one at (30, 30) chooses top.
    if (std::abs(d.x()) > std::abs(d.y())) {
        return d.x() >= 0 ? Side::right : Side::left;
    }
    return d.y() >= 0 ? Side::top : Side::bottom;
}

} // namespace ShapeDrawing

} // namespace zs
