/*
 * Gives an editor view its own coordinate system and sends its painting either to a hosting canvas
 * or to its own paint event. One transform, rebuilt on demand from the widget's size and the
 * stored scale, turns and flip, serves painting, point mapping and invalidation, so the three
 * agree. Redraw requests ask for the host each time, so setting or losing it takes effect at the
 * next request.
 */
#include "EditorDrawingRegion.h"

#include "BigEditCanvasView.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace zs {
namespace {

// Hidden by hide() or setVisible(false), as opposed to not shown yet with its window.
bool explicitlyHidden(const QWidget* w) {
    return w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

} // namespace

QPointF widgetOffset(const QWidget* from, const QWidget* to) {
    if (from == to)
        return {};
    // Inside one window both origins are measured against that window, so neither widget needs to
    // be an ancestor of the other. Different windows go through global coordinates.
    if (from->window() == to->window()) {
        const QWidget* window = from->window();
        return QPointF(from->mapTo(window, QPoint()) - to->mapTo(window, QPoint()));
    }
    return QPointF(to->mapFromGlobal(from->mapToGlobal(QPoint())));
}

void drawPictureUnscaled(QPainter& painter, const QImage& picture, const QRectF& target) {
    if (picture.isNull() || target.isEmpty())
        return;
    // Painter coordinates to the device's pixels, the high-DPI scale included.
    const QTransform toDevice = painter.deviceTransform();
    const QRectF device = toDevice.mapRect(target);
    const bool axisAligned = toDevice.type() <= QTransform::TxScale;
    // Up to half a device pixel of difference per side counts as equal: a 1920 pixel picture on a
    // 1920.4 pixel target is copied, one on a 1921 pixel target is scaled. A rotation or shear
    // also takes the scaled path.
    if (!axisAligned || std::abs(device.width() - picture.width()) > 0.5 ||
        std::abs(device.height() - picture.height()) > 0.5) {
        painter.drawImage(target, picture);
        return;
    }
    painter.save();
    // A world transform under which painter coordinates are device pixels: the picture's
    // pixels land on the device's one to one, upright whatever flips the painter had.
    painter.setWorldTransform(toDevice.inverted() * painter.worldTransform());
    painter.drawImage(QPointF(std::round(device.left()), std::round(device.top())), picture);
    painter.restore();
}

EditorDrawingRegion::EditorDrawingRegion(QWidget* parent) : QWidget(parent) {}

EditorDrawingRegion::~EditorDrawingRegion() = default;

BigEditCanvasView* EditorDrawingRegion::drawingCanvas() const {
    return m_drawingCanvas.data();
}

void EditorDrawingRegion::setDrawingCanvas(BigEditCanvasView* canvas) {
    m_drawingCanvas = canvas;
}

QRectF EditorDrawingRegion::drawingBounds() const {
    return bounds();
}

bool EditorDrawingRegion::drawsOutsideBounds() const {
    return false;
}

void EditorDrawingRegion::drawRegion(QPainter&) {}

void EditorDrawingRegion::setBoundsTransform(const BoundsTransform& transform) {
    m_boundsTransform = transform;
    // `bounds` divides by the scale and points are mapped back through the inverse transform, so
    // zero must not get in.
    if (!std::isfinite(m_boundsTransform.scale) || m_boundsTransform.scale == 0)
        m_boundsTransform.scale = 1.0;
    // The remainder of a negative number is negative in C++, hence the second step: -1 gives -1 +
    // 4 = 3 turns, and 5 gives 1.
    m_boundsTransform.quarterTurns = ((m_boundsTransform.quarterTurns % 4) + 4) % 4;
}

QRectF EditorDrawingRegion::bounds() const {
    // A 400 × 200 widget at scale 2 with one quarter turn has bounds of 200 × 100, transposed to
    // 100 × 200.
    const double s = m_boundsTransform.scale;
    QSizeF size(width() / s, height() / s);
    if (m_boundsTransform.quarterTurns % 2 == 1)
        size.transpose();
    return QRectF(QPointF(), size);
}

QTransform EditorDrawingRegion::regionToWidget() const {
    const QRectF b = bounds();
    QTransform t;
    if (m_boundsTransform.yUp)
        t = QTransform(1, 0, 0, -1, 0, b.height());
    t *= QTransform::fromScale(m_boundsTransform.scale, m_boundsTransform.scale);
    t *= QTransform().rotate(90.0 * m_boundsTransform.quarterTurns);
    // Turning moves the rectangle off the origin, so it is shifted back last. Bounds of 100 × 200
    // at scale 2 become 200 × 400, one turn puts them at x -400 to 0 and y 0 to 200, and the shift
    // is then (400, 0).
    const QRectF placed = t.mapRect(b);
    t *= QTransform::fromTranslate(-placed.left(), -placed.top());
    return t;
}

QTransform EditorDrawingRegion::regionTransformTo(const QWidget* target) const {
    const QPointF offset = widgetOffset(this, target);
    return regionToWidget() * QTransform::fromTranslate(offset.x(), offset.y());
}

QPointF EditorDrawingRegion::mapRegionPointTo(const QWidget* target, QPointF point) const {
    return regionTransformTo(target).map(point);
}

QRectF EditorDrawingRegion::mapRegionRectTo(const QWidget* target, const QRectF& rect) const {
    return regionTransformTo(target).mapRect(rect);
}

QPointF EditorDrawingRegion::regionPointFromWidget(QPointF widgetPoint) const {
    return regionToWidget().inverted().map(widgetPoint);
}

QRectF EditorDrawingRegion::visibleRect() const {
    QRectF visible = rect();
    for (const QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        // Each ancestor up to and including the window cuts the rectangle, in this widget's
        // pixels; only the result is converted to region coordinates.
        visible &= QRectF(w->rect()).translated(widgetOffset(w, this));
        if (w->isWindow())
            break;
    }
    if (visible.isEmpty())
        return {};
    return regionToWidget().inverted().mapRect(visible);
}

bool EditorDrawingRegion::isHiddenOrHasHiddenAncestor() const {
    for (const QWidget* w = this; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        if (explicitlyHidden(w))
            return true;
    }
    return false;
}

void EditorDrawingRegion::setNeedsDisplay() {
    if (auto* canvas = drawingCanvas()) {
        canvas->invalidate(this, std::nullopt);
        return;
    }
    requestRepaint(rect());
}

void EditorDrawingRegion::setNeedsDisplayInRect(const QRectF& rect) {
    if (auto* canvas = drawingCanvas()) {
        canvas->invalidate(this, rect);
        return;
    }
    // Rounded outwards, so partly covered pixels at the edges are repainted too.
    requestRepaint(regionToWidget().mapRect(rect).toAlignedRect());
}

void EditorDrawingRegion::requestRepaint(const QRect& rect) {
    update(rect);
}

void EditorDrawingRegion::setVisible(bool visible) {
    const bool wasHidden = explicitlyHidden(this);
    QWidget::setVisible(visible);
    // Compared before and after, so showing a shown region or hiding a hidden one does not make
    // the host repaint.
    if (explicitlyHidden(this) != wasHidden) {
        if (auto* canvas = drawingCanvas())
            canvas->invalidate(this, std::nullopt);
    }
}

void EditorDrawingRegion::paintEvent(QPaintEvent*) {
    if (drawingCanvas() != nullptr)
        return;
    QPainter painter(this);
    painter.setTransform(regionToWidget());
    drawRegion(painter);
}

} // namespace zs
