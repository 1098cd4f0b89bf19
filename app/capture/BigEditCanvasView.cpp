/*
 * Paints many drawing regions onto two shared surfaces and repaints just what changed. A change
 * enters through invalidate(), which measures the region with drawingRect(), compares that with
 * the rectangle remembered from last time and marks the difference on the content or chrome
 * surface. Qt later calls that surface's paintEvent(), which comes back to drawRegions() for the
 * dirty rectangle. The background region is a special case: updateDesktopLayers() decides whether
 * it is painted like the others or replaced by a picture view and a dimming view, and
 * drawRegions() follows the flag set there.
 */
#include "BigEditCanvasView.h"

#include "SelectionView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace zs {
namespace {

// Only makes the child transparent to the mouse, so events go to whatever lies beneath it; the
// size is set by fitChildren().
void fillHost(QWidget* child) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

EditorDrawingSurface::EditorDrawingSurface(QWidget* parent) : QWidget(parent) {
    fillHost(this);
}

void EditorDrawingSurface::paintEvent(QPaintEvent* event) {
    BigEditCanvasView* host = canvas();
    // The canvas is a guarded pointer, null before setCanvas() and after the host is gone; the
    // surface then paints nothing.
    if (host == nullptr)
        return;
    QPainter painter(this);
    host->drawRegions(painter, event->rect(), m_drawsChrome);
}

EditorDesktopPictureView::EditorDesktopPictureView(QWidget* parent) : QWidget(parent) {
    fillHost(this);
}

void EditorDesktopPictureView::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void EditorDesktopPictureView::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    drawPictureUnscaled(painter, m_picture, rect());
}

EditorDimmingView::EditorDimmingView(QWidget* parent) : QWidget(parent) {
    fillHost(this);
}

void EditorDimmingView::setPath(const QPainterPath& path) {
    m_path = path;
    // A point inside both rectangles of the path is enclosed twice, an even count, and stays
    // clear. The rule is set on the stored copy, so callers needn't set it.
    m_path.setFillRule(Qt::OddEvenFill);
    update();
}

void EditorDimmingView::paintEvent(QPaintEvent*) {
    if (m_path.isEmpty())
        return;
    QPainter painter(this);
    // At alpha 0.6 a white pixel of 255 underneath comes out at about 102.
    painter.fillPath(m_path, QColor::fromRgbF(0, 0, 0, 0.6f));
}

BigEditCanvasView::BigEditCanvasView(const QRect& frame, QWidget* contentView, QWidget* parent)
    : QWidget(parent), m_desktopView(new EditorDesktopPictureView(this)),
      m_drawingSurface(new EditorDrawingSurface(this)), m_dimmingView(new EditorDimmingView(this)),
      m_contentView(contentView), m_chromeSurface(new EditorDrawingSurface(this)) {
    setGeometry(frame);
    // Both desktop layers start hidden, matching the flag's initial false; updateDesktopLayers()
    // shows and hides them only when that flag changes.
    m_desktopView->hide();
    m_drawingSurface->setCanvas(this);
    m_dimmingView->hide();
    // Reparenting hands ownership to the host and, as Qt does on any change of parent, hides the
    // view, so it has to be shown again afterwards.
    if (contentView != nullptr)
        contentView->setParent(this);
    m_chromeSurface->setCanvas(this);
    m_chromeSurface->setDrawsChrome(true);
    // Children are stacked in creation order; the content view was created elsewhere.
    if (contentView != nullptr)
        contentView->stackUnder(m_chromeSurface);
    fitChildren();
}

BigEditCanvasView::~BigEditCanvasView() {
    // The entries are guarded pointers, so widgets destroyed before the host are skipped.
    for (const auto& watched : m_watched) {
        if (watched)
            watched->removeEventFilter(this);
    }
}

SelectionView* BigEditCanvasView::backgroundRegion() const {
    return m_backgroundRegion.data();
}

// Stores the pointer and nothing else. The desktop layers take the new region into account at the
// next updateDesktopLayers(), for example through invalidate() or a resize.
void BigEditCanvasView::setBackgroundRegion(SelectionView* region) {
    m_backgroundRegion = region;
}

void BigEditCanvasView::fitChildren() {
    const QRect all = rect();
    // The content view keeps the frame its owner gave it (the editor's scroll view lies over
    // the selection only); the surfaces and layers fill the host.
    for (QWidget* child :
         {static_cast<QWidget*>(m_desktopView), static_cast<QWidget*>(m_drawingSurface),
          static_cast<QWidget*>(m_dimmingView), static_cast<QWidget*>(m_chromeSurface)})
        child->setGeometry(all);
}

void BigEditCanvasView::resizeEvent(QResizeEvent*) {
    // Must come first: updateDesktopLayers() builds the dimming path from the desktop view's new
    // size.
    fitChildren();
    updateDesktopLayers();
}

void BigEditCanvasView::setInvalidationObserver(InvalidationObserver observer) {
    m_invalidationObserver = std::move(observer);
}

void BigEditCanvasView::markNeedsDisplay(EditorDrawingSurface* surface, const QRectF& rect) {
    if (rect.isEmpty())
        return;
    if (m_invalidationObserver)
        m_invalidationObserver(*surface, rect);
    // The observer gets the exact rectangle, the surface one grown to whole pixels: x from 10.4 to
    // 30.6 becomes 10 to 31, so no partly covered pixel is missed.
    surface->update(rect.toAlignedRect());
}

void BigEditCanvasView::setDrawingRegions(const std::vector<EditorDrawingRegion*>& regions,
                                          EditorDrawingRegion* chromeRegion,
                                          const std::vector<QWidget*>& geometrySources) {
    m_drawingRegions.assign(regions.begin(), regions.end());
    // Set before the loop below, because invalidate() picks the surface by comparing the region
    // with this pointer.
    m_chromeRegion = chromeRegion;
    std::vector<EditorDrawingRegion*> all = regions;
    if (chromeRegion != nullptr)
        all.push_back(chromeRegion);
    // The content regions must not be null, as they are used unchecked here; the chrome region and
    // the geometry sources may be.
    for (EditorDrawingRegion* region : all) {
        region->setDrawingCanvas(this);
        // A later region at the same address must not inherit this one's rectangle.
        connect(region, &QObject::destroyed, this,
                [this, region] { m_previousDrawingRects.erase(region); });
        invalidate(region, std::nullopt);
    }
    std::vector<QWidget*> watched = geometrySources;
    watched.insert(watched.end(), all.begin(), all.end());
    for (QWidget* widget : watched) {
        if (widget == nullptr)
            continue;
        // A widget listed twice is still filtered once, since Qt moves a filter that is already
        // installed instead of adding it again.
        widget->installEventFilter(this);
        m_watched.emplace_back(widget);
    }
}

bool BigEditCanvasView::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends these events after the widget has its new geometry, so the regions are measured at
    // their new place. The event itself is passed on.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        geometryDidChange();
    return QWidget::eventFilter(watched, event);
}

void BigEditCanvasView::geometryDidChange() {
    // A copy: invalidating never changes the list, but a region may be gone.
    const auto regions = m_drawingRegions;
    for (const auto& region : regions) {
        if (region)
            invalidate(region, std::nullopt);
    }
}

QRectF BigEditCanvasView::drawingRect(const EditorDrawingRegion* region) const {
    if (region == nullptr || region->isHiddenOrHasHiddenAncestor())
        return {};
    // Measured in the region's own coordinates, then mapped and cut to the host. Unscaled, a
    // region 100 wide placed at x 380 in a host 400 wide covers only 380 to 400.
    QRectF r = region->drawingBounds();
    if (!region->drawsOutsideBounds())
        r &= region->visibleRect();
    if (r.isEmpty())
        return {};
    return region->mapRegionRectTo(this, r) & QRectF(rect());
}

void BigEditCanvasView::invalidate(EditorDrawingRegion* region, const std::optional<QRectF>& rect) {
    if (region == nullptr)
        return;
    // While the desktop layers stand in for the background region, nothing of it is on the
    // surface, so updating the layers is enough.
    if (region == m_backgroundRegion.data()) {
        updateDesktopLayers();
        if (m_usesDesktopLayers)
            return;
    }
    EditorDrawingSurface* target =
        region == m_chromeRegion.data() ? m_chromeSurface : m_drawingSurface;
    const QRectF next = drawingRect(region);
    auto entry = m_previousDrawingRects.find(region);
    const QRectF old = entry == m_previousDrawingRects.end() ? QRectF() : entry->second;
    m_previousDrawingRects[region] = next;
    // When the area changed, the old one has to be cleared and the new one painted, and the
    // caller's smaller rectangle no longer suffices. A move from x 10-60 to 30-80 marks both
    // spans.
    if (next != old) {
        markNeedsDisplay(target, old);
        markNeedsDisplay(target, next);
        return;
    }
    if (!rect || next.isEmpty()) {
        markNeedsDisplay(target, next);
        return;
    }
    // Here the region covers the same area as before, so marking the given part, cut to what is
    // covered, is enough.
    markNeedsDisplay(target, region->mapRegionRectTo(this, *rect) & next);
}

void BigEditCanvasView::detachBackgroundRegion() {
    if (SelectionView* region = m_backgroundRegion.data()) {
        region->setDrawingCanvas(nullptr);
        region->update();
    }
    // Cleared before the update, which then finds no region, hides the layers if they were on and
    // repaints the content surface.
    m_backgroundRegion = nullptr;
    updateDesktopLayers();
}

void BigEditCanvasView::updateDesktopLayers() {
    const bool wasUsing = m_usesDesktopLayers;
    SelectionView* region = m_backgroundRegion.data();
    // The layers need all of this at once: a region, chrome drawn by the editor, no scrolling
    // capture and a selection.
    if (region == nullptr || !region->editorDrawsSelectionChrome() ||
        region->scrollCaptureActive() || !region->selectionRect()) {
        m_usesDesktopLayers = false;
        if (wasUsing) {
            m_desktopView->hide();
            m_dimmingView->hide();
            markNeedsDisplay(m_drawingSurface, m_drawingSurface->rect());
        }
        return;
    }
    const QRectF mask = region->mapRegionRectTo(this, *region->selectionRect());
    const QImage& snapshot = region->backgroundSnapshot();
    // The cache key stays the same for copies of an unchanged image, so the picture is set again
    // only when the snapshot differs. It is kept while the layers are off, so turning them on
    // again can reuse it.
    if (snapshot.cacheKey() != m_cachedDesktopImage) {
        m_cachedDesktopImage = snapshot.cacheKey();
        m_desktopView->setPicture(snapshot);
    }
    const QRectF desktopBounds(m_desktopView->rect());
    QRectF clipped = mask & desktopBounds;
    if (clipped.isEmpty())
        clipped = QRectF();
    // On the first run no mask is stored, which differs from any rectangle, so the path gets built
    // even for an empty selection; the whole desktop is then dimmed without a hole.
    if (clipped != m_desktopMaskRect || m_dimmingView->geometry() != m_desktopView->geometry()) {
        m_desktopMaskRect = clipped;
        m_dimmingView->setGeometry(m_desktopView->geometry());
        QPainterPath path;
        path.addRect(desktopBounds);
        if (!clipped.isEmpty())
            path.addRect(clipped);
        m_dimmingView->setPath(path);
    }
    m_usesDesktopLayers = true;
    if (!wasUsing) {
        m_desktopView->show();
        m_dimmingView->show();
        // The background region has just stopped being painted on the content surface, so its old
        // pixels there must be cleared. Turning the layers off repaints for the opposite reason.
        markNeedsDisplay(m_drawingSurface, m_drawingSurface->rect());
    }
}

void BigEditCanvasView::drawRegions(QPainter& painter, const QRectF& dirtyRect, bool chrome) {
    std::vector<EditorDrawingRegion*> list;
    if (chrome) {
        if (m_chromeRegion)
            list.push_back(m_chromeRegion.data());
    } else {
        // Goes in first so that the content regions are painted over it.
        if (m_backgroundRegion && !m_usesDesktopLayers)
            list.push_back(m_backgroundRegion.data());
        for (const auto& region : m_drawingRegions) {
            if (region)
                list.push_back(region.data());
        }
    }
    for (EditorDrawingRegion* region : list) {
        const QRectF clip = drawingRect(region) & dirtyRect;
        if (clip.isEmpty())
            continue;
        painter.save();
        // The order matters: this clip is in host coordinates and has to be set before the
        // region's transform, while the second one is in region coordinates and is intersected
        // after it. The save and restore around them keep one region's clip and transform from
        // reaching the next.
        painter.setClipRect(clip);
        painter.setTransform(region->regionTransformTo(this), true);
        painter.setClipRect(region->drawingBounds(), Qt::IntersectClip);
        region->drawRegion(painter);
        painter.restore();
    }
}

} // namespace zs
