/*
 * Keeps the base picture and the marks as device-pixel images, so that a repaint copies pixels
 * instead of drawing each mark again. At rest there is one full layer. Between beginGesture and
 * endGesture it is split into a layer below and a layer above the mark being changed, and that
 * mark is drawn live between them. paint checks the layout and base first, then settles the split,
 * brings the full layer up to date, copies the dirty part and dims around the spotlights, which
 * are never cached.
 */
#include "EditCanvasLayerCache.h"

#include "EditCanvasDrawing.h"
#include "ShapeDrawing.h"

#include <QPainter>
#include <algorithm>

namespace zs {

namespace {

// An empty rectangle adds nothing, so a loop can start from a default QRectF and collect only real
// areas.
QRectF unitedNonEmpty(const QRectF& a, const QRectF& b) {
    if (a.isEmpty()) {
        return b;
    }
    if (b.isEmpty()) {
        return a;
    }
    return a.united(b);
}

// True for scaling, mirroring and quarter turns, under which a rectangle maps to a rectangle with
// no slack around it.
bool isAxisAligned(const QTransform& t) {
    return (t.m12() == 0 && t.m21() == 0) || (t.m11() == 0 && t.m22() == 0);
}

// The base picture that the cache was drawn from, as a key: which image and which pixels.
std::pair<const void*, qint64> baseKey(const EditCanvasModel& model) {
    // The address alone is not enough: it points into the model, where another picture can take
    // the same place. The cache key of the pixels tells the two apart.
    const Image* image = EditCanvasDrawing::baseImage(model);
    if (!image) {
        return {nullptr, 0};
    }
    const auto rep = image->largestBitmapRepresentation();
    return {image, rep ? rep->pixels().cacheKey() : -1};
}

} // namespace

// Only notes the index; the layers are made at the next paint, when a painter and the model are at
// hand.
void EditCanvasLayerCache::beginGesture(int index) {
    m_pendingSplit = index;
}

// Also drops a request that no paint has picked up yet. Merging keeps the layers' pixels for the
// next paint instead of rendering everything afresh.
void EditCanvasLayerCache::endGesture() {
    m_pendingSplit.reset();
    if (m_split) {
        merge();
    }
}

// A pending split request survives this, but a split already made does not: painting goes on from
// the full layer until the next beginGesture.
void EditCanvasLayerCache::invalidate() {
    m_layout.reset();
    m_full = QImage();
    m_fullMarks.clear();
    m_split.reset();
}

// Gives no layout for a slanted transform or an empty area, and paint then draws without the
// cache. Spotlights do not widen the area, since they are not in the layers.
std::optional<EditCanvasLayerCache::Layout>
EditCanvasLayerCache::layoutFor(const QPainter& painter, const EditCanvasModel& model) const {
    const QTransform toDevice = painter.deviceTransform();
    if (!isAxisAligned(toDevice)) {
        return std::nullopt;
    }
    QRectF area = model.bounds();
    if (model.previewsAcrossSelectionEdge) {
        for (const AnnotationRef& mark : model.annotations()) {
            if (!mark->as<SpotlightAnnotation>()) {
                area = unitedNonEmpty(area, model.repaintBounds(*mark));
            }
        }
    }
    // toAlignedRect rounds outward to whole pixels: edges at 10.3 and 20.6 become 10 and 21.
    const QRect deviceRect = toDevice.mapRect(area).toAlignedRect();
    if (deviceRect.isEmpty()) {
        return std::nullopt;
    }
    // Cache pixels are device pixels moved by a whole number, so a copy never resamples.
    Layout layout;
    layout.toCache = toDevice * QTransform::fromTranslate(-deviceRect.x(), -deviceRect.y());
    layout.deviceRect = deviceRect;
    layout.area = toDevice.inverted().mapRect(QRectF(deviceRect));
    return layout;
}

QImage EditCanvasLayerCache::newLayer() const {
    QImage layer(m_layout->deviceRect.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    return layer;
}

// Draws the marks from `from` up to but not including `to`. With a clip, that part is erased first
// and only marks reaching it are drawn; without one, the target is painted over as it stands.
void EditCanvasLayerCache::render(QImage& target, const EditCanvasModel& model,
                                  const AnnotationList& marks, std::size_t from, std::size_t to,
                                  bool withBase, const std::optional<QRectF>& clip) {
    QPainter p(&target);
    std::optional<QRectF> area;
    if (clip) {
        const QRect pixels =
            m_layout->toCache.mapRect(*clip).toAlignedRect().intersected(target.rect());
        if (pixels.isEmpty()) {
            return;
        }
        p.setClipRect(pixels);
        // Source mode writes the transparent pixels; with SourceOver, filling with transparent
        // would change nothing and the old marks would stay.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(pixels, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // The test area comes from the rounded pixels, not the clip, so a mark touching only the
        // extra erased fringe is drawn again as well.
        area = m_layout->toCache.inverted().mapRect(QRectF(pixels));
    }
    // Set after the clip and the erasing, which are given in cache pixels.
    p.setWorldTransform(m_layout->toCache);
    if (withBase) {
        EditCanvasDrawing::drawBase(p, model);
    }
    const QRectF canvas = model.bounds();
    for (std::size_t i = from; i < to && i < marks.size(); ++i) {
        const Annotation& mark = *marks[i];
        if (mark.as<SpotlightAnnotation>() ||
            (area && !model.repaintBounds(mark).intersects(*area))) {
            continue;
        }
        drawAnnotation(mark, p, canvas);
        ++m_marksDrawn;
    }
}

// Brings the full layer in line with the marks at the least cost: nothing for an unchanged list,
// only the new marks for additions at the end, otherwise a repaint of the area touched.
void EditCanvasLayerCache::syncFull(const EditCanvasModel& model) {
    const AnnotationList& marks = model.annotations();
    if (m_full.isNull()) {
        m_full = newLayer();
        render(m_full, model, marks, 0, marks.size(), true, std::nullopt);
        m_fullMarks = marks;
        return;
    }
    if (marks == m_fullMarks) {
        return;
    }
    const std::size_t common = std::min(marks.size(), m_fullMarks.size());
    std::size_t first = 0;
    while (first < common && marks[first] == m_fullMarks[first]) {
        ++first;
    }
    // With A, B cached and A, B, C given, first is 2 and only C is drawn. Removing C from A, B, C
    // also stops at 2, but that is not the cached size 3, so its area is repainted below.
    if (first == m_fullMarks.size()) {
        // Only new marks on top: they are drawn over what is cached.
        render(m_full, model, marks, first, marks.size(), false, std::nullopt);
        m_fullMarks = marks;
        return;
    }
    QRectF dirty;
    if (marks.size() == m_fullMarks.size()) {
        for (std::size_t i = first; i < marks.size(); ++i) {
            if (marks[i] != m_fullMarks[i]) {
                // Both the new and the old place count: one needs the mark drawn, the other needs
                // it gone.
                dirty = unitedNonEmpty(dirty, model.repaintBounds(*marks[i]));
                dirty = unitedNonEmpty(dirty, model.repaintBounds(*m_fullMarks[i]));
            }
        }
    } else {
        // Indexes no longer line up once the count differs, so everything from the first
        // difference on is taken in, from both lists.
        for (std::size_t i = first; i < m_fullMarks.size(); ++i) {
            dirty = unitedNonEmpty(dirty, model.repaintBounds(*m_fullMarks[i]));
        }
        for (std::size_t i = first; i < marks.size(); ++i) {
            dirty = unitedNonEmpty(dirty, model.repaintBounds(*marks[i]));
        }
    }
    if (!dirty.isEmpty()) {
        // Erasing removes the base and the untouched marks too, so all marks are offered again
        // from 0.
        render(m_full, model, marks, 0, marks.size(), true, dirty);
    }
    m_fullMarks = marks;
}

// The index must be within the list, which paint checks. The base goes into the lower layer only;
// the upper one stays transparent where it has no marks.
void EditCanvasLayerCache::makeSplit(const EditCanvasModel& model, int index) {
    const AnnotationList& marks = model.annotations();
    const auto k = static_cast<std::size_t>(index);
    Split split;
    split.index = index;
    split.below = newLayer();
    render(split.below, model, marks, 0, k, true, std::nullopt);
    split.above = newLayer();
    render(split.above, model, marks, k + 1, marks.size(), false, std::nullopt);
    split.marks = marks;
    m_split = std::move(split);
    m_full = QImage();
    m_fullMarks.clear();
}

// Needs an existing split. Flattens it in painting order: lower layer, the mark as last recorded,
// upper layer.
void EditCanvasLayerCache::merge() {
    Split split = std::move(*m_split);
    m_split.reset();
    {
        QPainter p(&split.below);
        const Annotation& mark = *split.marks[static_cast<std::size_t>(split.index)];
        if (!mark.as<SpotlightAnnotation>()) {
            p.setWorldTransform(m_layout->toCache);
            // endGesture has no model to ask, so the canvas bounds are those saved by the last
            // paint.
            drawAnnotation(mark, p, m_mergeCanvas);
            ++m_marksDrawn;
            // The upper layer is already in cache pixels and must be copied without the canvas
            // transform.
            p.resetTransform();
        }
        p.drawImage(QPointF(0, 0), split.above);
    }
    m_full = std::move(split.below);
    m_fullMarks = std::move(split.marks);
}

// The mark at the split index is left out of the comparison, since it is the one expected to
// change.
bool EditCanvasLayerCache::splitMatches(const AnnotationList& marks) const {
    if (!m_split || marks.size() != m_split->marks.size()) {
        return false;
    }
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (static_cast<int>(i) != m_split->index && marks[i] != m_split->marks[i]) {
            return false;
        }
    }
    return true;
}

void EditCanvasLayerCache::paint(QPainter& painter, const EditCanvasModel& model,
                                 const QRectF& dirty, const std::optional<QRectF>& extraSpotlight) {
    const AnnotationList& marks = model.annotations();
    const std::optional<Layout> layout = layoutFor(painter, model);
    if (!layout) {
        painter.save();
        // Without a cache the marks are drawn straight to the painter, so the clip keeps them to
        // the dirty rectangle.
        painter.setClipRect(dirty, Qt::IntersectClip);
        EditCanvasDrawing::drawBase(painter, model);
        EditCanvasDrawing::drawAnnotations(painter, marks, extraSpotlight, model.bounds());
        painter.restore();
        return;
    }
    const auto key = baseKey(model);
    if (layout != m_layout || key.first != m_baseKey || key.second != m_basePixelsKey ||
        model.drawsTransparencyBackdrop != m_backdrop) {
        invalidate();
        m_layout = layout;
        m_baseKey = key.first;
        m_basePixelsKey = key.second;
        m_backdrop = model.drawsTransparencyBackdrop;
    }
    m_mergeCanvas = model.bounds();

    if (m_pendingSplit) {
        const int index = *m_pendingSplit;
        m_pendingSplit.reset();
        // A split that already fits the requested mark is kept; any other is flattened before a
        // new one is made.
        if (m_split && !(m_split->index == index && splitMatches(marks))) {
            merge();
        }
        if (!m_split && index >= 0 && index < static_cast<int>(marks.size())) {
            syncFull(model);
            makeSplit(model, index);
        }
    }
    if (m_split) {
        if (splitMatches(marks)) {
            const auto k = static_cast<std::size_t>(m_split->index);
            // Records the mark as it is now, so that a later merge draws its latest state.
            m_split->marks[k] = marks[k];
        } else {
            // A mark other than the split one changed, or the count did; the flattened layer is
            // then corrected by syncFull.
            merge();
        }
    }
    if (!m_split) {
        syncFull(model);
    }

    const QTransform world = painter.worldTransform();
    const QTransform toDevice = painter.deviceTransform();
    // From world coordinates to the device (the device's own pixel ratio); the layers are
    // drawn with a world transform that lands each of their pixels on one device pixel.
    const QTransform worldToDevice = world.inverted() * toDevice;
    const QPoint origin = layout->deviceRect.topLeft();
    const QTransform onDevice =
        QTransform::fromTranslate(origin.x(), origin.y()) * worldToDevice.inverted();
    const QRect deviceDirty =
        toDevice.mapRect(dirty).toAlignedRect().intersected(layout->deviceRect);
    if (deviceDirty.isEmpty()) {
        return;
    }

    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setWorldTransform(onDevice);
    // The clip is given in layer pixels: with the layer at (100, 50), a dirty part at device (120,
    // 60) starts at (20, 10).
    painter.setClipRect(deviceDirty.translated(-origin), Qt::IntersectClip);
    if (m_split) {
        painter.drawImage(QPointF(0, 0), m_split->below);
        const Annotation& mark = *marks[static_cast<std::size_t>(m_split->index)];
        if (!mark.as<SpotlightAnnotation>()) {
            // The live mark needs canvas coordinates, so the transform changes for it and back
            // again for the upper layer.
            painter.setWorldTransform(world);
            drawAnnotation(mark, painter, model.bounds());
            painter.setWorldTransform(onDevice);
        }
        painter.drawImage(QPointF(0, 0), m_split->above);
    } else {
        painter.drawImage(QPointF(0, 0), m_full);
    }
    painter.setWorldTransform(world);
    // Inside the dirty rectangle the dimming depends only on the holes that reach it, and the
    // dimmed area need not reach far past it: 14 points keep each hole's rounded corners (at
    // most 6) as they are on the whole canvas.
    const QRectF dirtyOnCanvas = toDevice.inverted().mapRect(QRectF(deviceDirty));
    const QRectF reach = dirtyOnCanvas.adjusted(-2, -2, 2, 2);
    const QRectF dimmedArea = model.bounds().intersected(dirtyOnCanvas.adjusted(-14, -14, 14, 14));
    const QList<QRectF> spotlights = EditCanvasDrawing::spotlightRects(marks, extraSpotlight);
    QList<QRectF> holes;
    for (const QRectF& r : spotlights) {
        // normalized handles rectangles with negative width or height.
        if (r.normalized().intersects(reach)) {
            holes.append(r);
        }
    }
    if (holes.isEmpty() && !spotlights.isEmpty()) {
        // Every hole lies elsewhere, so any one of them dims the rectangle all over.
        holes.append(spotlights.front());
    }
    ShapeDrawing::drawSpotlights(holes, painter, dimmedArea);
    painter.restore();
}

} // namespace zs
