/*
 * Draws the selection's frame, handles and badge, and turns drags on them into rectangles proposed
 * to the selection view. The drag code never writes the rectangle shown here: it hands a proposal
 * to the view, and the drawing changes only when updateSelectionChrome brings a new one. Qt's
 * mouse events are converted to region coordinates before they reach mouseDown, mouseDragged,
 * mouseUp and mouseMoved. cursorRects feeds both the input mask and the hover cursor, so a change
 * of selection, visibility, move mode or running move must be followed by resetCursorRects.
 */
#include "SelectionChromeOverlay.h"

#include "AssetColors.h"
#include "SelectionView.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>

namespace zs {
namespace {

QRectF squareAround(QPointF centre, double side) {
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

// In y-up region coordinates the rectangle's top edge is its larger y.
double maxY(const QRectF& r) {
    return r.y() + r.height();
}

// Text in a y-up painter comes out mirrored; this draws it upright in its rectangle.
void drawUprightText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                     const QColor& color) {
    painter.save();
    // Maps y to top + bottom - y, mirroring the rectangle onto itself: with edges at 10 and 30, 10
    // becomes 30 and 30 becomes 10. Multiplied from the left, the flip applies before the
    // painter's own transform.
    const QTransform flip(1, 0, 0, -1, 0, rect.top() + rect.bottom());
    painter.setTransform(flip * painter.transform());
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace

SelectionChromeOverlay::SelectionChromeOverlay(const QRect& frame, QWidget* parent)
    : EditorDrawingRegion(parent),
      accentColor(AssetColors::named(QStringLiteral("Color2B6EE5")).light),
      handleOutlineColor(AssetColors::named(QStringLiteral("Color2B6EE5")).light) {
    setBoundsTransform({1.0, 0, true});
    setGeometry(frame);
    // Without tracking, Qt reports moves only while a button is held, and the hover cursor would
    // not follow the pointer.
    setMouseTracking(true);
    resetCursorRects();
}

SelectionChromeOverlay::~SelectionChromeOverlay() = default;

void SelectionChromeOverlay::setMoveModeEnabled(bool enabled) {
    if (m_isMoveModeEnabled == enabled)
        return;
    m_isMoveModeEnabled = enabled;
    // Move mode changes where clicks land and which cursor shows, but nothing that is drawn, so no
    // repaint is asked for.
    resetCursorRects();
}

void SelectionChromeOverlay::updateSelectionChrome(bool visible,
                                                   const std::optional<QString>& sizeLabel,
                                                   const QRectF& rect) {
    // Both comparisons must come before the members are overwritten below.
    const bool geometryOrVisibilityChanged =
        rect != m_selectionRectInView || visible != m_isActiveAndVisible;
    const bool labelChanged = sizeLabel != m_sizeLabel;
    m_sizeLabel = sizeLabel;
    m_selectionRectInView = rect;
    m_isActiveAndVisible = visible;
    if (geometryOrVisibilityChanged) {
        setNeedsDisplay();
        resetCursorRects();
    } else if (labelChanged) {
        // The label has no part in the cursor areas, so the mask can stay as it is.
        setNeedsDisplay();
    }
}

QRectF SelectionChromeOverlay::sizeBadgeRect() const {
    const auto layout = SelectionModel::sizeLabelLayout(m_selectionRectInView, m_sizeLabel);
    // Placed as the selection view places its own: inside the top edge when there is no room
    // above, and never outside the view, so a selection of the whole display keeps its badge.
    return SelectionModel::placedSizeLabel(layout.rect, m_selectionRectInView, bounds());
}

QRectF SelectionChromeOverlay::drawingBounds() const {
    if (!m_isActiveAndVisible || m_selectionRectInView.isEmpty())
        return QRectF();
    // A handle reaches half of handleSize past its point, 6 at the default 12. For points on the
    // outline the margin of 12 therefore covers sizes up to 24; a larger handle needs a larger
    // margin.
    return m_selectionRectInView.adjusted(-12, -12, 12, 12).united(sizeBadgeRect());
}

void SelectionChromeOverlay::drawRegion(QPainter& painter) {
    if (!m_isActiveAndVisible || m_selectionRectInView.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(accentColor, borderWidth));
    painter.drawRect(m_selectionRectInView);

    for (const QPointF& point : SelectionModel::handlePoints(m_selectionRectInView)) {
        const QRectF square = squareAround(point, handleSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(square);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(handleOutlineColor, handleOutlineWidth));
        // The inset of 1 is half the default outline width of 2, so the stroke's outer edge meets
        // the edge of the white disc. A different handleOutlineWidth needs a different inset.
        painter.drawEllipse(square.adjusted(1, 1, -1, -1));
    }

    // Only the text and the font are taken from this layout; the position comes from
    // sizeBadgeRect, which may have shifted the badge.
    const auto layout = SelectionModel::sizeLabelLayout(m_selectionRectInView, m_sizeLabel);
    const QRectF badge = sizeBadgeRect();
    QPainterPath background;
    background.setFillRule(Qt::WindingFill);
    background.addRoundedRect(badge, 3, 3);
    painter.fillPath(background, QColor::fromRgbF(0, 0, 0, 0.6f));
    // Padding of 4 at the sides and 2 above and below: a 60 x 18 badge leaves 52 x 14 for the
    // text.
    const QRectF text(badge.left() + 4, badge.top() + 2, badge.width() - 8, badge.height() - 4);
    drawUprightText(painter, text, layout.text, layout.font,
                    AssetColors::named(QStringLiteral("ColorFFFFFF")).light);
    painter.restore();
}

std::optional<SelectionChromeOverlay::HandlePosition>
SelectionChromeOverlay::handleAt(QPointF p) const {
    return SelectionModel::handle(p, m_selectionRectInView, handleHitSize);
}

bool SelectionChromeOverlay::hitTest(QPointF point) const {
    if (!m_isActiveAndVisible)
        return false;
    return handleAt(point).has_value() ||
           (m_isMoveModeEnabled && m_selectionRectInView.contains(point));
}

std::vector<std::pair<QRectF, Qt::CursorShape>> SelectionChromeOverlay::cursorRects() const {
    std::vector<std::pair<QRectF, Qt::CursorShape>> rects;
    if (!m_isActiveAndVisible)
        return rects;
    const QRectF all = bounds();
    // A moved rectangle stops at its bounds while the pointer can go on, so during a move the area
    // is not tied to the rectangle.
    if (m_isDraggingSelection) {
        rects.emplace_back(all, Qt::ClosedHandCursor);
        return rects;
    }
    if (m_isMoveModeEnabled) {
        const QRectF inside = m_selectionRectInView & all;
        if (!inside.isEmpty())
            rects.emplace_back(inside, Qt::OpenHandCursor);
    }
    const auto points = SelectionModel::handlePoints(m_selectionRectInView);
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        // The hit square is larger than the drawn handle, 16 against 12 by default, which adds 2
        // on each side. Clipping keeps the inner part of a handle at the view's edge.
        const QRectF square = squareAround(points[i], handleHitSize) & all;
        if (!square.isEmpty()) {
            // The index doubles as the handle's raw value, so handlePoints and handleFromRawValue
            // must keep the same order.
            const auto handle = *SelectionModel::handleFromRawValue(i);
            rects.emplace_back(square, SelectionModel::resizeCursor(handle));
        }
    }
    return rects;
}

void SelectionChromeOverlay::resetCursorRects() {
    // Qt has no cursor rectangles and no pass-through hit test: the overlay takes input only
    // where a cursor area lies (the whole view while a move runs), and the cursor under the
    // pointer is set again.
    QRegion region;
    // Rounds outward so that no fraction of an area is lost: 10.4 to 26.4 becomes 10 to 27.
    for (const auto& [rect, cursor] : cursorRects())
        region += regionToWidget().mapRect(rect).toAlignedRect();
    // With no area the mask is cleared, which alone would open the whole widget to clicks; this
    // attribute is what lets them through.
    setAttribute(Qt::WA_TransparentForMouseEvents, region.isEmpty());
    if (region.isEmpty())
        clearMask();
    else
        setMask(region);
    if (underMouse())
        mouseMoved(regionPointFromWidget(mapFromGlobal(QCursor::pos())));
}

void SelectionChromeOverlay::applyCursor(Qt::CursorShape cursor) {
    // Without a cursor of its own a widget reports its parent's, so an equal shape must still be
    // set when WA_SetCursor is off.
    if (cursor != this->cursor().shape() || !testAttribute(Qt::WA_SetCursor))
        setCursor(cursor);
}

void SelectionChromeOverlay::updateCursor(QPointF point) {
    if (!m_isActiveAndVisible)
        return;
    if (m_isDraggingSelection) {
        applyCursor(Qt::ClosedHandCursor);
    } else if (const auto handle = handleAt(point)) {
        // Handles are tested before the rectangle, so the resize cursor wins where the two
        // overlap.
        applyCursor(SelectionModel::resizeCursor(*handle));
    } else if (m_isMoveModeEnabled && m_selectionRectInView.contains(point)) {
        applyCursor(Qt::OpenHandCursor);
    }
}

void SelectionChromeOverlay::mouseDown(QPointF p) {
    m_dragHandle = handleAt(p);
    // A press on a handle resizes even in move mode; only the rest of the rectangle starts a move.
    const bool dragging = !m_dragHandle && m_isMoveModeEnabled && m_selectionRectInView.contains(p);
    if (dragging != m_isDraggingSelection) {
        m_isDraggingSelection = dragging;
        resetCursorRects();
    }
    if (!m_dragHandle && !m_isDraggingSelection)
        return;
    // Both stay fixed for the whole drag, and each step is computed from them instead of from the
    // previous step. Dragging 50 past a limit and 50 back therefore ends where it began. The start
    // point serves moves as well as resizes.
    m_dragOriginalRect = m_selectionRectInView;
    m_resizeDragStart = p;
    applyCursor(m_dragHandle ? SelectionModel::resizeCursor(*m_dragHandle) : Qt::ClosedHandCursor);
}

void SelectionChromeOverlay::mouseDragged(QPointF p) {
    SelectionView* view = selectionView.data();
    if (view == nullptr)
        return;
    std::optional<QRectF> applied;
    if (!m_dragHandle) {
        if (!m_isDraggingSelection)
            return;
        applyCursor(Qt::ClosedHandCursor);
        const QRectF moved = m_dragOriginalRect.translated(p - m_resizeDragStart);
        const QRectF b = view->model().adjustmentBounds();
        // A rectangle wider or higher than the bounds sticks to their left or bottom edge.
        const double x = std::max(b.left(), std::min(moved.x(), b.right() - moved.width()));
        const double y = std::max(b.top(), std::min(moved.y(), maxY(b) - moved.height()));
        applied = view->setSelectionRect(QRectF(x, y, moved.width(), moved.height()));
    } else {
        applyCursor(SelectionModel::resizeCursor(*m_dragHandle));
        applied = view->resizeSelection(*m_dragHandle, m_dragOriginalRect, m_resizeDragStart, p);
    }
    // Reports the rectangle the view returned, not the proposal; an empty result brings no
    // preview.
    if (applied && onAdjustmentPreview)
        onAdjustmentPreview(m_dragOriginalRect, *applied);
}

void SelectionChromeOverlay::mouseUp(QPointF p) {
    const bool wasMoving = m_isDraggingSelection;
    const auto handle = m_dragHandle;
    // The drag state is copied and cleared before the callback runs, so code called from there
    // sees no drag in progress. The starting rectangle is kept, as the callback receives it.
    m_dragHandle.reset();
    m_isDraggingSelection = false;
    if (wasMoving)
        resetCursorRects();
    // Depends on what was grabbed, not on whether anything changed, so a press and release without
    // movement also reports an end.
    if ((wasMoving || handle) && onAdjustmentEnd)
        onAdjustmentEnd(m_dragOriginalRect);
    if (wasMoving && m_isMoveModeEnabled && m_selectionRectInView.contains(p))
        applyCursor(Qt::OpenHandCursor);
    else
        updateCursor(p);
}

void SelectionChromeOverlay::mouseMoved(QPointF p) {
    if (!m_isActiveAndVisible)
        return;
    // The loop runs on after a hit: handles come after the rectangle, so their cursor replaces the
    // open hand.
    for (const auto& [rect, cursor] : cursorRects()) {
        if (rect.contains(p))
            applyCursor(cursor);
    }
    updateCursor(p);
}

void SelectionChromeOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    mouseDown(regionPointFromWidget(event->position()));
}

void SelectionChromeOverlay::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = regionPointFromWidget(event->position());
    // A move event names no single button in button(), so the held ones are read from buttons().
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(p);
    else
        mouseMoved(p);
}

void SelectionChromeOverlay::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button in the middle of a drag must not end it.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    mouseUp(regionPointFromWidget(event->position()));
}

void SelectionChromeOverlay::enterEvent(QEnterEvent* event) {
    // Sets the cursor on entry, before a first move event arrives.
    updateCursor(regionPointFromWidget(event->position()));
}

void SelectionChromeOverlay::resizeEvent(QResizeEvent* event) {
    EditorDrawingRegion::resizeEvent(event);
    // Cursor areas are clipped to the bounds, so a new size can change the mask even when the
    // selection stays the same.
    resetCursorRects();
}

} // namespace zs
