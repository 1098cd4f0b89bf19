#include "EditCanvasModel.h"

#include "AssetColors.h"
#include "CancelEditManger.h"
#include "MarkGeometry.h"
#include "Preferences.h"
#include "ShapeDrawing.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace zs {

namespace {

// Handles and buttons of a selected mark reach this far past its drawing bounds.
constexpr double kSelectionChromeReach = 24;
// The rounded corners of a spotlight's hole are antialiased just past its rectangle.
constexpr double kSpotlightEdge = 2;

QRectF unitedNonEmpty(const QRectF& a, const QRectF& b) {
    if (a.isEmpty()) {
        return b;
    }
    if (b.isEmpty()) {
        return a;
    }
    return a.united(b);
}

} // namespace

QColor EditCanvasModel::defaultMarkColor() {
    return AssetColors::named(QStringLiteral("ColorFA514D")).light;
}

const QColor& EditCanvasModel::selectionHighlightColor() {
    static const QColor color = AssetColors::named(QStringLiteral("Color2B6EE5")).light;
    return color;
}

const QColor& EditCanvasModel::dashedOutlineColor() {
    static const QColor color = QColor::fromRgbF(0.36f, 0.36f, 0.36f, 0.9f);
    return color;
}

QFont EditCanvasModel::annotationFont(const std::optional<QString>& name, double size) {
    // One rule for the field and the mark it becomes, so the text never changes its face on
    // commit.
    TextAnnotation probe;
    probe.fontName = name;
    probe.fontSize = size;
    return probe.resolvedFont();
}

EditCanvasModel::EditCanvasModel(EditCanvasHost& host)
    : EditCanvasModel(host, UserDefaults::standard()) {}

EditCanvasModel::EditCanvasModel(EditCanvasHost& host, UserDefaults& store)
    : m_host(host), m_currentColor(defaultMarkColor()), m_currentFontColor(defaultMarkColor()),
      m_currentMarkerLineWidth(Preferences::lastMarkerLineWidth(store)) {
    styles.currentRectangleColor = defaultMarkColor();
    styles.currentEllipseColor = defaultMarkColor();
    styles.currentLineColor = defaultMarkColor();
    styles.currentPenColor = defaultMarkColor();
    styles.currentArrowColor = defaultMarkColor();
    styles.currentNumberColor = defaultMarkColor();
    styles.currentMarkerColor = defaultMarkColor();
}

void EditCanvasModel::setActiveTool(EditTool tool) {
    const EditTool old = m_activeTool;
    m_activeTool = tool;
    if (old == EditTool::eraser && tool != EditTool::eraser) {
        // A stroke that removed marks still owes its undo step.
        if (!(gesture.eraserSelection && gesture.eraserSelection->didDelete)) {
            pendingSnapshot.reset();
        }
        if (gesture.eraserSelection) {
            const EraserSelection& e = *gesture.eraserSelection;
            repaint(geometry::rectHolding({e.start, e.current}).adjusted(-3, -3, 3, 3));
        }
        gesture.eraserSelection.reset();
    }
    if (old == EditTool::text && tool != EditTool::text) {
        commitActiveTextEditing();
    }
    if (tool != EditTool::none) {
        if (gesture.marqueeSelection) {
            gesture.marqueeSelection.reset();
            m_host.setNeedsDisplay();
        }
        if (tool == EditTool::eraser) {
            clearSelection();
            CancelEditManger::shared().isSelectEdit = false;
        }
    }
    if (tool != EditTool::emoji && gesture.emojiPreviewPoint) {
        const QPointF p = *gesture.emojiPreviewPoint;
        gesture.emojiPreviewPoint.reset();
        repaint(QRectF(p - QPointF(23, 23), QSizeF(46, 46)));
    }
    if (tool != EditTool::marker) {
        updateMarkerPreview(std::nullopt);
    }
    if (tool != EditTool::rectangle && tool != EditTool::ellipse) {
        gesture.shapeRoughSeed.reset();
    }
    refreshHoverAndCursor();
}

void EditCanvasModel::setCurrentColor(const QColor& color) {
    m_currentColor = color;
    if (activeTextField) {
        activeTextField->restyleColor(color);
    }
}

void EditCanvasModel::setCurrentFontColor(const QColor& color) {
    m_currentFontColor = color;
    if (activeTextField) {
        activeTextField->restyleColor(color);
    }
}

void EditCanvasModel::setCurrentTextAlignment(TextAlignment alignment) {
    m_currentTextAlignment = alignment;
    if (activeTextField) {
        activeTextField->setTextAlignment(alignment);
    }
}

void EditCanvasModel::setCurrentMarkerLineWidth(double width) {
    const double old = m_currentMarkerLineWidth;
    m_currentMarkerLineWidth = width;
    if (old != width && m_markerPreviewPoint) {
        repaint(markerPreviewArea(*m_markerPreviewPoint, old));
        repaint(markerPreviewArea(*m_markerPreviewPoint, width));
    }
}

void EditCanvasModel::setCurrentFontName(const std::optional<QString>& name) {
    const bool changed = name != m_currentFontName;
    m_currentFontName = name;
    if (changed && activeTextField) {
        activeTextField->setAnnotationFontName(name);
        activeTextField->applyFont(annotationFont(name, styles.currentFontSize));
    }
}

void EditCanvasModel::applyFontToActiveTextField() {
    if (activeTextField) {
        activeTextField->applyFont(annotationFont(m_currentFontName, styles.currentFontSize));
    }
}

QRectF EditCanvasModel::markerPreviewArea(QPointF point, double width) {
    const double w = std::min(6 * width, 8.0);
    const double h = 6 * width;
    return QRectF(point.x() - w / 2 - 2, point.y() - h / 2 - 2, w + 4, h + 4);
}

void EditCanvasModel::updateMarkerPreview(std::optional<QPointF> point) {
    if (point == m_markerPreviewPoint) {
        return;
    }
    if (m_markerPreviewPoint) {
        repaint(markerPreviewArea(*m_markerPreviewPoint, m_currentMarkerLineWidth));
    }
    m_markerPreviewPoint = point;
    if (point) {
        repaint(markerPreviewArea(*point, m_currentMarkerLineWidth));
    }
}

QRectF EditCanvasModel::repaintBounds(const Annotation& mark) const {
    if (const auto* spotlight = mark.as<SpotlightAnnotation>()) {
        return geometry::grown(spotlight->rect.normalized(), kSpotlightEdge);
    }
    return ShapeDrawing::drawingBounds(mark, bounds());
}

void EditCanvasModel::setAnnotations(AnnotationList annotations) {
    QRectF dirty;
    for (const AnnotationRef& mark : m_annotations) {
        dirty = unitedNonEmpty(dirty, repaintBounds(*mark));
    }
    m_annotations = std::move(annotations);
    for (const AnnotationRef& mark : m_annotations) {
        dirty = unitedNonEmpty(dirty, repaintBounds(*mark));
    }
    repaint(unitedNonEmpty(dirty, bounds()));
}

void EditCanvasModel::appendAnnotation(Annotation mark) {
    m_annotations.push_back(makeAnnotationRef(std::move(mark)));
    repaint(repaintBounds(*m_annotations.back()));
}

void EditCanvasModel::replaceAnnotation(int index, Annotation mark) {
    if (index < 0 || index >= static_cast<int>(m_annotations.size())) {
        return;
    }
    AnnotationRef& slot = m_annotations[static_cast<std::size_t>(index)];
    const QRectF old = repaintBounds(*slot);
    slot = makeAnnotationRef(std::move(mark));
    QRectF dirty = unitedNonEmpty(old, repaintBounds(*slot));
    if (m_selectedIndexes.contains(index)) {
        dirty = geometry::grown(dirty, kSelectionChromeReach);
    }
    repaint(dirty);
}

QRectF EditCanvasModel::selectionRepaintBounds(const std::set<int>& indexes) const {
    QRectF dirty;
    for (int i : indexes) {
        if (i >= 0 && i < static_cast<int>(m_annotations.size())) {
            dirty = unitedNonEmpty(
                dirty,
                ShapeDrawing::drawingBounds(*m_annotations[static_cast<std::size_t>(i)], bounds()));
        }
    }
    return dirty.isEmpty() ? dirty : geometry::grown(dirty, kSelectionChromeReach);
}

void EditCanvasModel::setSelection(std::set<int> indexes, std::optional<int> primary) {
    const bool wasMulti = m_selectedIndexes.size() >= 2;
    const QRectF old = selectionRepaintBounds(m_selectedIndexes);
    m_selectedIndexes = std::move(indexes);
    m_primarySelectedIndex = primary;
    repaint(unitedNonEmpty(old, selectionRepaintBounds(m_selectedIndexes)));
    if (onAnnotationSelected) {
        const bool single = m_selectedIndexes.size() == 1 && !gesture.marqueeSelection && primary &&
                            *primary >= 0 && *primary < static_cast<int>(m_annotations.size());
        onAnnotationSelected(single ? m_annotations[static_cast<std::size_t>(*primary)].get()
                                    : nullptr);
    }
    const bool isMulti = m_selectedIndexes.size() >= 2;
    if (isMulti != wasMulti && onMultiSelectionChanged) {
        onMultiSelectionChanged(isMulti);
    }
    refreshHoverAndCursor();
}

void EditCanvasModel::commitActiveTextEditing() {
    if (EditCanvasTextField* field = activeTextField) {
        activeTextField = nullptr;
        field->commitEditing();
    }
}

void EditCanvasModel::refreshHoverAndCursor() {
    if (!m_host.pointerLocation() && hoveredAnnotationIndex) {
        const int index = *hoveredAnnotationIndex;
        hoveredAnnotationIndex.reset();
        if (index >= 0 && index < static_cast<int>(m_annotations.size())) {
            repaint(geometry::grown(ShapeDrawing::drawingBounds(
                                        *m_annotations[static_cast<std::size_t>(index)], bounds()),
                                    kSelectionChromeReach));
        }
    }
}

void EditCanvasModel::repaint(const QRectF& rect) {
    if (!rect.isEmpty()) {
        m_host.setNeedsDisplayInRect(rect);
    }
}

} // namespace zs
