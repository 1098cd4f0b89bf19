// What the pointer shows over the canvas without a button held: the hovered mark, the marker
// and emoji previews, and the cursor for what a click would do there.
#include "EditCanvasModel.h"
#include "MarkGeometry.h"
#include "SelectionHandles.h"
#include "ShapeDrawing.h"

namespace zs {

namespace {

// Hover highlights and chrome reach this far past a mark's drawing bounds.
constexpr double kHoverReach = 24;
// The emoji preview's reach around its point.
constexpr double kEmojiPreviewReach = 23;

} // namespace

// Hover highlights are refused while a text field is open, the eraser is active or a gesture is in
// progress. The emoji preview point is not tested, so marks can still be highlighted beneath that
// preview.
bool EditCanvasModel::isHoverAllowed() const {
    const EditCanvasGesture& g = gesture;
    return !activeTextField && m_activeTool != EditTool::eraser && !g.dragState &&
           !g.handleDragState && !g.eraserSelection && !g.marqueeSelection && !g.currentPenPoints &&
           !g.currentMarkerPoints && !g.shapeStart && !g.pendingNumberCreate &&
           !g.pendingTextCreate;
}

// Returns the last mark in the list that the point hits, or nothing for an empty list.
std::optional<int> EditCanvasModel::hoverScan(QPointF point) const {
    for (int i = static_cast<int>(m_annotations.size()) - 1; i >= 0; --i) {
        if (m_annotations[static_cast<std::size_t>(i)]->hitTest(point)) {
            return i;
        }
    }
    return std::nullopt;
}

// An absent or out-of-range index counts as no hover, which lets callers pass the result of
// hoverScan straight in.
void EditCanvasModel::setHoveredAnnotationIndex(std::optional<int> index) {
    const bool valid = index && *index >= 0 && *index < static_cast<int>(m_annotations.size());
    if (!valid) {
        clearHover();
        return;
    }
    if (hoveredAnnotationIndex == index) {
        return;
    }
    // clearHover repaints the previously highlighted mark and resets the index, so it has to run
    // before the new index is stored.
    clearHover();
    hoveredAnnotationIndex = index;
    repaint(geometry::grown(
        ShapeDrawing::drawingBounds(*m_annotations[static_cast<std::size_t>(*index)], bounds()),
        kHoverReach));
}

void EditCanvasModel::clearEmojiPreview() {
    if (gesture.emojiPreviewPoint) {
        const QPointF p = *gesture.emojiPreviewPoint;
        gesture.emojiPreviewPoint.reset();
        // The point is copied above because the repaint needs it after the reset. A preview at
        // (100, 100) clears the square from 77 to 123 on both axes.
        repaint(QRectF(p - QPointF(kEmojiPreviewReach, kEmojiPreviewReach),
                       QSizeF(2 * kEmojiPreviewReach, 2 * kEmojiPreviewReach)));
    }
}

bool EditCanvasModel::textFieldContains(QPointF point) const {
    return activeTextField && activeTextField->liveState().frame.contains(point);
}

void EditCanvasModel::handleMouseMoved(QPointF p) {
    if (isSelectionMoveModeEnabled) {
        return;
    }
    if (isHoverAllowed() && bounds().contains(p)) {
        setHoveredAnnotationIndex(hoverScan(p));
    } else {
        clearHover();
    }
    updateEmojiPreview(p);
    updateMarkerPreview(p, false);
    updateCursor(p);
}

void EditCanvasModel::handleMouseExited(QPointF p) {
    if (isSelectionMoveModeEnabled) {
        return;
    }
    clearHover();
    clearEmojiPreview();
    updateMarkerPreview(p, true);
    // Inside the text field the cursor is left alone. Otherwise the host may show a selection
    // handle cursor, and the arrow is the last resort.
    if (textFieldContains(p)) {
        return;
    }
    if (m_host.showSelectionHandleCursor(p)) {
        return;
    }
    m_host.setCursor(CanvasCursor::arrow);
}

void EditCanvasModel::updateEmojiPreview(QPointF p) {
    if (m_activeTool != EditTool::emoji || !styles.currentEmoji) {
        clearEmojiPreview();
        return;
    }
    // Nothing is repainted while the pointer rests on the same point. Outside the canvas the old
    // preview stays until handleMouseExited or another clear removes it.
    if (bounds().contains(p) && gesture.emojiPreviewPoint != p) {
        clearEmojiPreview();
        gesture.emojiPreviewPoint = p;
        repaint(QRectF(p - QPointF(kEmojiPreviewReach, kEmojiPreviewReach),
                       QSizeF(2 * kEmojiPreviewReach, 2 * kEmojiPreviewReach)));
    }
}

void EditCanvasModel::updateMarkerPreview(QPointF p, bool hide) {
    std::optional<QPointF> candidate;
    if (m_activeTool == EditTool::marker && !hide && bounds().contains(p)) {
        candidate = p;
    }
    const EditCanvasGesture& g = gesture;
    std::optional<QPointF> target;
    if (g.dragState || g.handleDragState || activeTextField || !candidate) {
        target.reset();
    } else if (g.currentMarkerPoints) {
        target = candidate;
    } else if (hitsSelectionChrome(p) || hoverScan(p)) {
        target.reset();
    } else {
        target = candidate;
    }
    updateMarkerPreview(target);
}

// The first match wins, so the order of the tests sets the priority. Text field and host handles
// come first, then the eraser, chrome buttons, handles and marks, and last the cursor of the tool.
void EditCanvasModel::updateCursor(QPointF p) {
    if (textFieldContains(p)) {
        return;
    }
    if (m_host.showSelectionHandleCursor(p)) {
        // A stroke in progress keeps its preview even where the host shows a handle cursor.
        if (!gesture.currentMarkerPoints) {
            updateMarkerPreview(p, true);
        }
        return;
    }
    // With a field open and the pointer outside it, the cursor is left as it is.
    if (activeTextField) {
        return;
    }
    if (m_activeTool == EditTool::eraser) {
        m_host.setCursor(CanvasCursor::eraserTool);
        return;
    }
    if (overChromeButton(p)) {
        m_host.setCursor(CanvasCursor::pointingHand);
        return;
    }
    if (const std::optional<CanvasCursor> handle = handleCursorAt(p)) {
        m_host.setCursor(*handle);
        return;
    }
    if (hoverScan(p)) {
        m_host.setCursor(CanvasCursor::openHand);
        return;
    }
    if (m_activeTool == EditTool::magnifier) {
        m_host.setCursor(CanvasCursor::magnifierTool);
        return;
    }
    // Without a chosen emoji stampEmoji does nothing, so the stamp cursor is not offered.
    if (m_activeTool == EditTool::emoji && styles.currentEmoji) {
        m_host.setCursor(CanvasCursor::stamp);
        return;
    }
    m_host.setCursor(CanvasCursor::arrow);
}

// Brings hover and cursor up to date after marks, selection or gestures change without a mouse
// movement. It asks the host for the pointer, so gesture state should be cleared before the call.
void EditCanvasModel::refreshHoverAndCursor() {
    const std::optional<QPointF> pointer = m_host.pointerLocation();
    if (!pointer) {
        // The point is a mere placeholder: hide is true, so no candidate is formed and the point
        // is never tested.
        updateMarkerPreview(QPointF(), true);
        clearHover();
        return;
    }
    const QPointF p = *pointer;
    updateMarkerPreview(p, false);
    if (!bounds().contains(p)) {
        clearHover();
        return;
    }
    if (isHoverAllowed()) {
        setHoveredAnnotationIndex(hoverScan(p));
    } else {
        clearHover();
    }
    updateCursor(p);
}

bool EditCanvasModel::overChromeButton(QPointF p) const {
    return chromeButton(p).has_value();
}

std::optional<CanvasCursor> EditCanvasModel::handleCursorAt(QPointF p) const {
    const std::optional<HandleKind> kind = handleKind(p);
    if (!kind) {
        return std::nullopt;
    }
    if (kind->type != HandleKind::Type::resize) {
        return CanvasCursor::openHand;
    }
    // Opposite corners share a diagonal, so topLeft and bottomRight use the same cursor, as do
    // topRight and bottomLeft.
    switch (kind->anchor) {
    case ResizeAnchor::top:
    case ResizeAnchor::bottom:
        return CanvasCursor::resizeUpDown;
    case ResizeAnchor::left:
    case ResizeAnchor::right:
        return CanvasCursor::resizeLeftRight;
    case ResizeAnchor::topLeft:
    case ResizeAnchor::bottomRight:
        return CanvasCursor::resizeDiagonalDown;
    case ResizeAnchor::topRight:
    case ResizeAnchor::bottomLeft:
        return CanvasCursor::resizeDiagonalUp;
    }
    return CanvasCursor::openHand;
}

} // namespace zs
