#pragma once

#include "EditCanvasModel.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <optional>

class QPainter;

namespace zs {

/// The base image with its marks, kept in device pixels at the painter's resolution, so a
/// repaint copies the dirty rectangle instead of replaying every mark.
///
/// A change of some marks redraws only their old and new drawing bounds in the cache. A
/// gesture on one mark splits the cache into the base with the marks below it and, on a
/// transparent layer, the marks above it; each step then composites those layers and the mark
/// itself, and the end of the gesture merges them without replaying a mark. Marks are drawn
/// source-over, which is associative, so the result is the full drawing. The spotlight
/// dimming is never cached: it is painted over the result inside the dirty rectangle.
///
/// The cache follows the model by the identity of its marks (shared values); it draws
/// directly whenever the painter is turned by anything but quarter turns or sits off the
/// pixel grid. Main thread only.
class EditCanvasLayerCache {
public:
    /// Paints the base, the marks and the dimming (with the extra spotlight rectangle) inside
    /// `dirty` (canvas coordinates).
    void paint(QPainter& painter, const EditCanvasModel& model, const QRectF& dirty,
               const std::optional<QRectF>& extraSpotlight);

    /// A gesture on the mark at `index` begins: the next paint splits the cache there.
    void beginGesture(int index);
    /// The gesture ended: the layers merge into one.
    void endGesture();
    /// Forgets everything, for a new base image or backdrop.
    void invalidate();

    bool isSplit() const { return m_split.has_value(); }
    /// How many marks the cache drew since it was made; tests and benchmarks read it.
    long long marksDrawn() const { return m_marksDrawn; }

private:
    struct Layout {
        QTransform toCache; ///< canvas coordinates to cache pixels
        QRect deviceRect;   ///< the cached area on the painter's device
        QRectF area;        ///< the cached area in canvas coordinates
        bool operator==(const Layout&) const = default;
    };
    struct Split {
        int index = 0;
        QImage below;
        QImage above;
        AnnotationList marks; ///< the marks when it split
    };

    std::optional<Layout> layoutFor(const QPainter& painter, const EditCanvasModel& model) const;
    QImage newLayer() const;
    void render(QImage& target, const EditCanvasModel& model, const AnnotationList& marks,
                std::size_t from, std::size_t to, bool withBase, const std::optional<QRectF>& clip);
    void syncFull(const EditCanvasModel& model);
    void makeSplit(const EditCanvasModel& model, int index);
    void merge();
    bool splitMatches(const AnnotationList& marks) const;

    std::optional<Layout> m_layout;
    QImage m_full;
    AnnotationList m_fullMarks;
    const void* m_baseKey = nullptr;
    qint64 m_basePixelsKey = 0;
    bool m_backdrop = true;
    std::optional<int> m_pendingSplit;
    std::optional<Split> m_split;
    long long m_marksDrawn = 0;
    QRectF m_mergeCanvas;
};

} // namespace zs
