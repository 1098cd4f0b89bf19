#pragma once

#include "EditorDrawingRegion.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zs {

class BigEditCanvasView;
class SelectionView;

/// One of the host's two painting surfaces: the content regions or the chrome region. Fills
/// the host and never takes a mouse event.
class EditorDrawingSurface : public QWidget {
    Q_OBJECT
public:
    explicit EditorDrawingSurface(QWidget* parent = nullptr);

    BigEditCanvasView* canvas() const { return m_canvas.data(); }
    void setCanvas(BigEditCanvasView* canvas) { m_canvas = canvas; }
    bool drawsChrome() const { return m_drawsChrome; }
    void setDrawsChrome(bool chrome) { m_drawsChrome = chrome; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<BigEditCanvasView> m_canvas;
    bool m_drawsChrome = false;
};

/// The frozen display picture shown while the desktop layers are on: it paints the picture it
/// holds, pixel for pixel, and takes no mouse event.
class EditorDesktopPictureView : public QWidget {
    Q_OBJECT
public:
    explicit EditorDesktopPictureView(QWidget* parent = nullptr);
    const QImage& picture() const { return m_picture; }
    void setPicture(const QImage& picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

/// The dimming shown while the desktop layers are on: black at alpha 0.6 over its path, filled
/// with the even-odd rule, so an inner rectangle is a hole. Takes no mouse event.
class EditorDimmingView : public QWidget {
    Q_OBJECT
public:
    explicit EditorDimmingView(QWidget* parent = nullptr);
    const QPainterPath& path() const { return m_path; }
    void setPath(const QPainterPath& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPainterPath m_path;
};

/// The host of the in-place editor: one full-size view that paints every registered drawing
/// region onto two shared surfaces, over the capture's selection view (its background region).
/// While the editor draws the selection chrome, no scrolling capture runs and a selection
/// exists, the frozen picture and the dimming are shown by two views of their own instead of
/// being painted through the background region. Main thread only.
///
/// Children, bottom to top: the desktop picture, the content surface, the dimming, the content
/// view given at construction (the editor's scroll view, at the frame it was given), the chrome
/// surface. The others fill the host, so host and surface coordinates are the same. The host's bare
/// area ignores mouse events, so they go on to the view under it.
class BigEditCanvasView : public QWidget {
    Q_OBJECT
public:
    /// A content or chrome surface marked a host rectangle as needing display.
    using InvalidationObserver = std::function<void(const EditorDrawingSurface&, const QRectF&)>;

    BigEditCanvasView(const QRect& frame, QWidget* contentView, QWidget* parent = nullptr);
    ~BigEditCanvasView() override;

    SelectionView* backgroundRegion() const;
    void setBackgroundRegion(SelectionView* region);

    /// Registers the content regions (painted in this order) and the chrome region, makes this
    /// host their canvas and invalidates each; moves and resizes of the regions and of the
    /// geometry sources then invalidate the content regions. Called once.
    void setDrawingRegions(const std::vector<EditorDrawingRegion*>& regions,
                           EditorDrawingRegion* chromeRegion,
                           const std::vector<QWidget*>& geometrySources);
    /// Marks what the region covers (or the given rectangle of it, region coordinates) as
    /// needing display on its surface, with the rectangle it covered before when that changed.
    void invalidate(EditorDrawingRegion* region, const std::optional<QRectF>& rect);
    /// Lets the background region paint itself again and turns the desktop layers off.
    void detachBackgroundRegion();
    /// Paints the regions of one surface for a dirty rectangle (host coordinates).
    void drawRegions(QPainter& painter, const QRectF& dirtyRect, bool chrome);

    /// What a region covers, in host coordinates: the zero rectangle when it is hidden or
    /// covers nothing.
    QRectF drawingRect(const EditorDrawingRegion* region) const;
    /// Shows or hides the desktop layers for the background region's current state.
    void updateDesktopLayers();

    EditorDrawingSurface* drawingSurface() const { return m_drawingSurface; }
    EditorDrawingSurface* chromeSurface() const { return m_chromeSurface; }
    EditorDesktopPictureView* desktopView() const { return m_desktopView; }
    EditorDimmingView* dimmingView() const { return m_dimmingView; }
    EditorDrawingRegion* chromeRegion() const { return m_chromeRegion.data(); }
    bool usesDesktopLayers() const { return m_usesDesktopLayers; }
    /// The selection in host coordinates, cut to the desktop view, that the dimming was last
    /// built for; none before.
    std::optional<QRectF> desktopMaskRect() const { return m_desktopMaskRect; }

    void setInvalidationObserver(InvalidationObserver observer);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void geometryDidChange();
    void markNeedsDisplay(EditorDrawingSurface* surface, const QRectF& rect);
    void fitChildren();

    QPointer<SelectionView> m_backgroundRegion;
    EditorDesktopPictureView* m_desktopView;
    EditorDrawingSurface* m_drawingSurface;
    EditorDimmingView* m_dimmingView;
    QPointer<QWidget> m_contentView;
    EditorDrawingSurface* m_chromeSurface;
    QPointer<EditorDrawingRegion> m_chromeRegion;
    qint64 m_cachedDesktopImage = 0; ///< cache key of the picture shown; 0 for none
    bool m_usesDesktopLayers = false;
    std::optional<QRectF> m_desktopMaskRect;
    std::vector<QPointer<EditorDrawingRegion>> m_drawingRegions;
    std::unordered_map<const EditorDrawingRegion*, QRectF> m_previousDrawingRects;
    std::vector<QPointer<QObject>> m_watched;
    InvalidationObserver m_invalidationObserver;
};

} // namespace zs
