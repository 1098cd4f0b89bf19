/*
 * Turns a canvas cursor into a Qt cursor, either a system shape or a picture painted here in two
 * passes, dark under white, so that it shows on light and dark content. cursor asks isDrawn first:
 * system shapes come straight from shape, while drawn ones are looked up by cursor and ratio and
 * painted by drawnImage on a miss. The drawing helpers work in a 28-point square with y pointing
 * up, whereas hotSpot counts from the top left, so a change to a picture's position has to be
 * matched there.
 */
#include "CanvasCursorTable.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <map>
#include <utility>

namespace zs {

namespace {

QPen pen(const QColor& color, double width, Qt::PenCapStyle cap = Qt::FlatCap) {
    QPen p(color, width);
    p.setCapStyle(cap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

QColor blackAt(double alpha) {
    return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha));
}

QColor whiteAt(double alpha) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}

void drawMagnifier(QPainter& p) {
    const QPointF c(11, 17);
    const double r = 7;
    // The handle starts on the lens rim at 45 degrees: 7 × 0.7071 is about 4.95, so it runs from
    // (15.95, 12.05) to (23.45, 4.55), down and to the right on screen.
    const double k = r * 0.7071067811865476;
    const QLineF handle(c.x() + k, c.y() - k, c.x() + k + 7.5, c.y() - k - 7.5);
    const QLineF across(c.x() - 3.4, c.y(), c.x() + 3.4, c.y());
    const QLineF down(c.x(), c.y() - 3.4, c.x(), c.y() + 3.4);
    struct Pass {
        QColor color;
        double lens;
        double handle;
        double plus;
    };
    // The dark pass must come first. The narrower white pass covers its middle and leaves an edge,
    // for the lens (5 - 2) / 2 = 1.5 points on each side.
    for (const Pass& pass : {Pass{blackAt(0.55), 5, 7, 4}, Pass{Qt::white, 2, 3.5, 1.8}}) {
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(pass.color, pass.lens));
        p.drawEllipse(c, r, r);
        p.setPen(pen(pass.color, pass.handle, Qt::RoundCap));
        p.drawLine(handle);
        p.setPen(pen(pass.color, pass.plus, Qt::RoundCap));
        p.drawLine(across);
        p.drawLine(down);
    }
}

void drawEraser(QPainter& p) {
    const QPointF c(14, 14);
    p.save();
    // The pair of translations makes the turn pivot on (14, 14) instead of the origin. With y
    // pointing up, -35 degrees lifts the red left end.
    p.translate(c);
    p.rotate(-35);
    p.translate(-c);
    QPainterPath body;
    body.addRoundedRect(QRectF(7, 9, 16, 10), 3, 3);
    QPainterPath tip;
    tip.addRoundedRect(QRectF(7, 9, 7, 10), 3, 3);
    p.strokePath(body, pen(blackAt(0.55), 5));
    p.fillPath(body, Qt::white);
    p.fillPath(tip, QColor::fromRgbF(1.0f, 0.23f, 0.19f, 0.95f));
    p.setPen(pen(blackAt(0.28), 1));
    p.drawLine(QLineF(14, 10, 14, 18));
    // The white rim goes on last so that it also runs around the red tip, which was filled up to
    // the body's edge.
    p.strokePath(body, pen(whiteAt(0.95), 1.5));
    p.restore();
}

void drawStamp(QPainter& p) {
    const QPointF c(14, 14);
    const QLineF across(c.x() - 8, c.y(), c.x() + 8, c.y());
    const QLineF down(c.x(), c.y() - 8, c.x(), c.y() + 8);
    for (const auto& [color, width] :
         {std::pair<QColor, double>{blackAt(0.55), 5}, {Qt::white, 2.5}}) {
        p.setPen(pen(color, width, Qt::RoundCap));
        p.drawLine(across);
        p.drawLine(down);
    }
}

// A NaN, infinite, zero or negative ratio counts as 1. This also keeps NaN out of the cursor map's
// keys, where it would break the ordering.
double usableRatio(double ratio) {
    return std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
}

} // namespace

// A new drawn cursor has to be listed here as well as in drawnImage; otherwise cursor hands out
// its system shape and never paints it.
bool CanvasCursorTable::isDrawn(CanvasCursor cursor) {
    return cursor == CanvasCursor::magnifierTool || cursor == CanvasCursor::eraserTool ||
           cursor == CanvasCursor::stamp;
}

Qt::CursorShape CanvasCursorTable::shape(CanvasCursor cursor) {
    switch (cursor) {
    case CanvasCursor::arrow:
        return Qt::ArrowCursor;
    case CanvasCursor::crosshair:
        return Qt::CrossCursor;
    case CanvasCursor::openHand:
        return Qt::OpenHandCursor;
    case CanvasCursor::closedHand:
        return Qt::ClosedHandCursor;
    case CanvasCursor::pointingHand:
        return Qt::PointingHandCursor;
    case CanvasCursor::iBeam:
        return Qt::IBeamCursor;
    case CanvasCursor::resizeUpDown:
        return Qt::SizeVerCursor;
    case CanvasCursor::resizeLeftRight:
        return Qt::SizeHorCursor;
    case CanvasCursor::resizeDiagonalDown:
        return Qt::SizeFDiagCursor;
    case CanvasCursor::resizeDiagonalUp:
        return Qt::SizeBDiagCursor;
    case CanvasCursor::magnifierTool:
    case CanvasCursor::eraserTool:
    case CanvasCursor::stamp:
        break;
    }
    return Qt::ArrowCursor;
}

// The magnifier's lens centre is (11, 17) with y up, which is 28 - 17 = 11 from the top. The other
// drawn cursors click at the middle of the square.
QPoint CanvasCursorTable::hotSpot(CanvasCursor cursor) {
    return cursor == CanvasCursor::magnifierTool ? QPoint(11, 11) : QPoint(14, 14);
}

QImage CanvasCursorTable::drawnImage(CanvasCursor cursor, double devicePixelRatio) {
    if (!isDrawn(cursor)) {
        return {};
    }
    const double ratio = usableRatio(devicePixelRatio);
    // Rounded up so that a fractional ratio doesn't cut off the last row and column: 28 × 1.1 =
    // 30.8 gives 31 pixels.
    const int side = static_cast<int>(std::ceil(kDrawnSize * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the drawing code works in points at whatever ratio.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Drawn y-up, origin at the bottom left, as the hot spots are read from the top left.
    p.translate(0, kDrawnSize);
    p.scale(1, -1);
    switch (cursor) {
    case CanvasCursor::magnifierTool:
        drawMagnifier(p);
        break;
    case CanvasCursor::eraserTool:
        drawEraser(p);
        break;
    // isDrawn has let just three cursors through, so what remains here is the stamp.
    default:
        drawStamp(p);
        break;
    }
    return image;
}

QCursor CanvasCursorTable::cursor(CanvasCursor cursor, double devicePixelRatio) {
    if (!isDrawn(cursor)) {
        return QCursor(shape(cursor));
    }
    // Entries are never removed; the map grows by one for each new pair of drawn cursor and ratio.
    // Access is unguarded, which relies on calls coming from the main thread.
    static std::map<std::pair<int, double>, QCursor> made;
    const double ratio = usableRatio(devicePixelRatio);
    const auto key = std::make_pair(static_cast<int>(cursor), ratio);
    auto it = made.find(key);
    if (it == made.end()) {
        const QPoint hot = hotSpot(cursor);
        it = made.emplace(key,
                          QCursor(QPixmap::fromImage(drawnImage(cursor, ratio)), hot.x(), hot.y()))
                 .first;
    }
    return it->second;
}

} // namespace zs
