#pragma once

#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>

class QImage;
class QPainter;

namespace zs {

class BigEditCanvasView;

/// A view of the in-place editor that the drawing host paints. While `drawingCanvas` is set it
/// paints nothing itself: its redraw requests and visibility changes go to the host, which
/// paints `drawRegion` onto its shared surfaces. Without a host it is an ordinary widget that
/// paints `drawRegion` in its own paint event. Main thread only.
///
/// Region coordinates are the widget's own through a bounds transform: a zoom, quarter turns
/// and, for views that reason y-up, a flip. Every conversion out of the region (drawing
/// rectangle, paint transform, points) goes through `regionTransformTo`.
class EditorDrawingRegion : public QWidget {
    Q_OBJECT
public:
    /// How region coordinates sit in the widget: scaled by `scale`, then turned by
    /// `quarterTurns` × 90° (clockwise on screen), laid onto the widget's rectangle; with
    /// `yUp` the origin is the bottom-left corner and y grows upwards.
    struct BoundsTransform {
        double scale = 1.0;
        int quarterTurns = 0;
        bool yUp = false;
        bool operator==(const BoundsTransform&) const = default;
    };

    explicit EditorDrawingRegion(QWidget* parent = nullptr);
    ~EditorDrawingRegion() override;

    /// The host that paints this region, or none.
    virtual BigEditCanvasView* drawingCanvas() const;
    virtual void setDrawingCanvas(BigEditCanvasView* canvas);
    /// The area the region paints, in region coordinates. Default: `bounds()`.
    virtual QRectF drawingBounds() const;
    /// True lets the region paint past its visible part (anywhere inside the host).
    virtual bool drawsOutsideBounds() const;
    /// Paints the content; the painter is in region coordinates. Default: nothing.
    virtual void drawRegion(QPainter& painter);

    BoundsTransform boundsTransform() const { return m_boundsTransform; }
    /// A zero or non-finite scale counts as 1.
    void setBoundsTransform(const BoundsTransform& transform);

    /// The widget's rectangle in region coordinates.
    QRectF bounds() const;
    /// The part of `bounds()` not cut off by the enclosing widgets, in region coordinates.
    QRectF visibleRect() const;
    /// This widget or one of its parents (below its window) was hidden with hide().
    bool isHiddenOrHasHiddenAncestor() const;

    /// Region coordinates to the coordinates of `target`, a widget of the same window.
    QTransform regionTransformTo(const QWidget* target) const;
    QPointF mapRegionPointTo(const QWidget* target, QPointF point) const;
    QRectF mapRegionRectTo(const QWidget* target, const QRectF& rect) const;
    /// Widget pixels to region coordinates.
    QPointF regionPointFromWidget(QPointF widgetPoint) const;

    /// Asks for the whole region to be repainted: through the host while hosted, else update().
    void setNeedsDisplay();
    /// Asks for a rectangle (region coordinates) to be repainted.
    void setNeedsDisplayInRect(const QRectF& rect);

    /// Tells the host when the region's visibility flips.
    void setVisible(bool visible) override;

protected:
    /// Paints `drawRegion` unless hosted.
    void paintEvent(QPaintEvent* event) override;

    /// The transform from region coordinates to widget pixels.
    QTransform regionToWidget() const;
    /// Repaints the rectangle (widget coordinates) when not hosted. Default: update().
    virtual void requestRepaint(const QRect& rect);

private:
    QPointer<BigEditCanvasView> m_drawingCanvas;
    BoundsTransform m_boundsTransform;
};

/// Draws a picture into the target rectangle (painter coordinates) pixel for pixel when the
/// target covers exactly the picture's pixels on the device, so a frozen display is never
/// resampled; any other target gets an ordinary scaled drawing.
void drawPictureUnscaled(QPainter& painter, const QImage& picture, const QRectF& target);

/// Where `from`'s origin lies in `to`'s coordinates; both in one window.
QPointF widgetOffset(const QWidget* from, const QWidget* to);

} // namespace zs
