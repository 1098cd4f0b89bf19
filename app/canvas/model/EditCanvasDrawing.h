#pragma once

#include "EditCanvasModel.h"

#include <QList>
#include <QRectF>
#include <functional>
#include <optional>

class QPainter;

namespace zs {

class EditCanvasLayerCache;

/// The decorations other parts of the canvas draw over the marks: the hover highlight, the
/// chrome of the one selected mark, the outline a selected mark is framed by and the marker
/// brush outline. An empty hook draws nothing; without `selectionFrame` a mark is framed by
/// its bounds.
struct EditCanvasDecorations {
    std::function<void(QPainter&, const EditCanvasModel&, int index)> drawHoverHighlight;
    std::function<void(QPainter&, const EditCanvasModel&, int index)> drawSelectedMarkChrome;
    std::function<QRectF(const EditCanvasModel&, const Annotation&)> selectionFrame;
    std::function<void(QPainter&, const EditCanvasModel&)> drawMarkerPreview;
};

/// The canvas's painting. Painters work in canvas coordinates (points, y upward).
namespace EditCanvasDrawing {

/// Checkerboard cell under a transparent base image.
inline constexpr double kCheckerboardCell = 14;

/// The picture under the marks: the preview image, else the external base image, else the
/// override image, else the window image; none without one.
const Image* baseImage(const EditCanvasModel& model);
/// Whether the pixels of the image's largest bitmap representation (else the pixels it gives
/// for its whole size) carry alpha; an image without pixels counts as opaque.
bool hasTransparency(const Image& image);

/// The rectangle a spotlight drag spans while it is wider and higher than 0; else none.
std::optional<QRectF> spotlightPreviewRect(const EditCanvasModel& model);
/// Every spotlight's rect, in list order, then the extra one.
QList<QRectF> spotlightRects(const AnnotationList& marks, const std::optional<QRectF>& extra);

/// Paints the marks in order, the spotlights last: everything drawn in `area` outside every
/// spotlight (and the extra rectangle) is dimmed once, so spotlights never dim each other.
/// Also paints the exported picture.
void drawAnnotations(QPainter& painter, const AnnotationList& marks,
                     const std::optional<QRectF>& extraSpotlight, const QRectF& area);

/// The base image (with the checkerboard under a transparent one) into the bounds. Nothing
/// without one: the frozen desktop shows through.
void drawBase(QPainter& painter, const EditCanvasModel& model);

/// The whole canvas: rounded clip, base, marks with the dimming, live callout bubble, hover,
/// selection outlines or chrome, gesture previews, emoji preview, marker brush outline. With
/// a cache the base and marks come from it, repainted inside `dirty` only (canvas
/// coordinates; none for everything).
void drawRegion(QPainter& painter, const EditCanvasModel& model,
                const EditCanvasDecorations& decorations = {},
                EditCanvasLayerCache* cache = nullptr,
                const std::optional<QRectF>& dirty = std::nullopt);

/// Everything drawRegion may paint past the bounds, united with them; the bounds alone
/// unless previews may cross the selection edge.
QRectF drawingBounds(const EditCanvasModel& model);
/// The margin around marks and gesture points in drawingBounds.
double drawingMargin(const EditCanvasModel& model);

} // namespace EditCanvasDrawing
} // namespace zs
