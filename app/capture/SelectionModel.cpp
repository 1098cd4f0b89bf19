/*
 * Turns pointer input into a selection rectangle: picked from a hovered window or the whole view,
 * drawn freehand, or moved and resized once it exists. A press chooses a drag action and records
 * where it began; drags compute the result from those recorded values; the release resolves it
 * through the listener and clears the action. A press on a hovered target stays pending until the
 * pointer either comes up, which selects the target, or travels far enough to become a drawing.
 * Window lookups come from a caller-supplied probe.
 */
#include "SelectionModel.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace zs {
namespace {

QRectF spanned(QPointF a, QPointF b) {
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
                  std::abs(a.y() - b.y()));
}

// Min edges inclusive, max edges exclusive, as the platform's point-in-rectangle test.
bool contains(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

QRectF enlarged(const QRectF& r, double by) {
    return r.adjusted(-by, -by, by, by);
}

// Qt's rectangles are y-down: in the model's y-up terms top() is the min y and bottom() the
// max y. These name the edges as the model reasons about them.
double minY(const QRectF& r) {
    return r.top();
}
double maxY(const QRectF& r) {
    return r.bottom();
}
QRectF fromEdges(double minX, double minYv, double maxX, double maxYv) {
    return QRectF(minX, minYv, maxX - minX, maxYv - minYv);
}

} // namespace

SelectionModel::SelectionModel(Listener& listener) : m_listener(listener) {}

QRectF SelectionModel::adjustmentBounds() const {
    return selectionAdjustmentBounds.value_or(bounds);
}

// The order is a contract: handle() casts an index into this array to a HandlePosition, and
// resizedRect() indexes it by one. The corners come first, then the edge midpoints, and the top
// points use maxY because y grows upwards here.
std::array<QPointF, 8> SelectionModel::handlePoints(const QRectF& r) {
    const double midX = r.center().x();
    const double midY = r.center().y();
    return {QPointF(r.left(), maxY(r)),  QPointF(r.right(), maxY(r)), QPointF(r.left(), minY(r)),
            QPointF(r.right(), minY(r)), QPointF(midX, maxY(r)),      QPointF(midX, minY(r)),
            QPointF(r.left(), midY),     QPointF(r.right(), midY)};
}

// The first match wins, so on a small rectangle with overlapping squares a corner beats an edge
// midpoint. With hitSize 10, a handle at x 100 takes x from 95 up to but not including 105.
std::optional<SelectionModel::HandlePosition> SelectionModel::handle(QPointF at, const QRectF& rect,
                                                                     double hitSize) {
    const auto points = handlePoints(rect);
    for (int i = 0; i < 8; ++i) {
        const QRectF square(points[i].x() - hitSize / 2, points[i].y() - hitSize / 2, hitSize,
                            hitSize);
        if (contains(square, at))
            return static_cast<HandlePosition>(i);
    }
    return std::nullopt;
}

std::optional<SelectionModel::HandlePosition> SelectionModel::handleFromRawValue(int raw) {
    if (raw < 0 || raw > 7)
        return std::nullopt;
    return static_cast<HandlePosition>(raw);
}

Qt::CursorShape SelectionModel::resizeCursor(HandlePosition handle) {
    // Screen directions: the y-up top-left corner is the top-left one on screen too.
    switch (handle) {
    case HandlePosition::topLeft:
    case HandlePosition::bottomRight:
        return Qt::SizeFDiagCursor;
    case HandlePosition::topRight:
    case HandlePosition::bottomLeft:
        return Qt::SizeBDiagCursor;
    case HandlePosition::topCenter:
    case HandlePosition::bottomCenter:
        return Qt::SizeVerCursor;
    case HandlePosition::leftCenter:
    case HandlePosition::rightCenter:
        return Qt::SizeHorCursor;
    }
    return Qt::ArrowCursor;
}

// Moves the edges that belong to the handle and takes the others from R. The handle's original
// position is shifted by the pointer's travel, so pressing slightly off the handle causes no jump:
// a left edge at 100 dragged from 103 to 153 goes to 150.
QRectF SelectionModel::resizedRect(HandlePosition h, const QRectF& R, QPointF from, QPointF to,
                                   const QRectF& B) {
    const QPointF target = handlePoints(R)[static_cast<int>(h)] + (to - from);
    // Limits the target to B first. The minimum extent is applied afterwards against the opposite
    // edge, so it wins where both cannot hold, and dragging past that edge stops k short of it
    // instead of flipping the rectangle.
    const double x = std::max(B.left(), std::min(target.x(), B.right()));
    const double y = std::max(minY(B), std::min(target.y(), maxY(B)));
    const double k = minimumResizeExtent;
    double l = R.left(), r = R.right(), b = minY(R), t = maxY(R);
    switch (h) {
    case HandlePosition::topLeft:
        l = std::min(x, R.right() - k);
        t = std::max(y, minY(R) + k);
        break;
    case HandlePosition::topRight:
        r = std::max(x, R.left() + k);
        t = std::max(y, minY(R) + k);
        break;
    case HandlePosition::bottomLeft:
        l = std::min(x, R.right() - k);
        b = std::min(y, maxY(R) - k);
        break;
    case HandlePosition::bottomRight:
        r = std::max(x, R.left() + k);
        b = std::min(y, maxY(R) - k);
        break;
    case HandlePosition::topCenter:
        t = std::max(y, minY(R) + k);
        break;
    case HandlePosition::bottomCenter:
        b = std::min(y, maxY(R) - k);
        break;
    case HandlePosition::leftCenter:
        l = std::min(x, R.right() - k);
        break;
    case HandlePosition::rightCenter:
        r = std::max(x, R.left() + k);
        break;
    }
    return fromEdges(l, b, r, t);
}

QFont SelectionModel::sizeLabelFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

// Sizes are truncated, not rounded, so 199.9 reads 199; an override replaces the whole text. The
// label sits 4 above the rectangle's top edge, and text measuring 60 by 14 gets a 68 by 18 box.
SelectionModel::SizeLabelLayout
SelectionModel::sizeLabelLayout(const QRectF& rect, const std::optional<QString>& override) {
    SizeLabelLayout layout;
    layout.text =
        override ? *override
                 : QString::number(static_cast<long long>(std::trunc(rect.width()))) + " x " +
                       QString::number(static_cast<long long>(std::trunc(rect.height()))) + " px";
    layout.font = sizeLabelFont();
    const QFontMetricsF metrics(layout.font);
    const QSizeF text(metrics.horizontalAdvance(layout.text), metrics.height());
    layout.rect = QRectF(rect.left(), maxY(rect) + 4, text.width() + 8, text.height() + 4);
    return layout;
}

QRectF SelectionModel::placedSizeLabel(const QRectF& labelRect, const QRectF& rect,
                                       const QRectF& bounds) {
    QRectF l = labelRect;
    // A label too high for the bounds goes inside the selection instead: with the selection's top
    // at 1000 and a label height of 18, it covers 978 to 996.
    if (maxY(l) > maxY(bounds))
        l.moveTop(maxY(rect) - l.height() - 4);
    // The min edge is applied last, so a label larger than the bounds is aligned to their left and
    // lower edges and runs over on the other side.
    const double x = std::max(bounds.left(), std::min(l.left(), bounds.right() - l.width()));
    const double y = std::max(minY(bounds), std::min(minY(l), maxY(bounds) - l.height()));
    l.moveTo(x, y);
    return l;
}

// Called after selectionRect has its new value, so the previous one is passed in: the old and the
// new area both need repainting, each with a margin of 1.
void SelectionModel::redrawAfterChange(const std::optional<QRectF>& old) {
    if (m_listener.isHosted() && editorDrawsSelectionChrome) {
        if (old)
            m_listener.needsDisplay(enlarged(*old, 1));
        if (selectionRect)
            m_listener.needsDisplay(enlarged(*selectionRect, 1));
        return;
    }
    m_listener.needsDisplay(std::nullopt);
}

// Changes an existing selection; it does not create one or limit the rectangle to any bounds. The
// listener is asked to redraw but not told of the new rectangle, which is left to
// commitSelectionAdjustment(). Nothing comes back when the rectangle stays the same.
std::optional<QRectF> SelectionModel::setSelectionRect(const QRectF& rect) {
    if (!selectionRect || *selectionRect == rect)
        return std::nullopt;
    const QRectF old = *selectionRect;
    selectionRect = rect;
    state = State::selected;
    redrawAfterChange(old);
    return rect;
}

std::optional<QRectF> SelectionModel::resizeSelection(HandlePosition h, const QRectF& startRect,
                                                      QPointF from, QPointF to) {
    return setSelectionRect(resizedRect(h, startRect, from, to, adjustmentBounds()));
}

// `reference` is the rectangle to compare with, so a series of adjustments that ends where it
// began reports nothing. The result is resolved as a plain rectangle, with no window.
void SelectionModel::commitSelectionAdjustment(const QRectF& reference, bool skipChangeNotice) {
    if (!selectionRect || *selectionRect == reference)
        return;
    const QRectF current = *selectionRect;
    if (!skipChangeNotice)
        m_listener.selectionDidChange(current);
    m_listener.resolveSelection(false, std::nullopt, current);
}

void SelectionModel::clearHoverFields() {
    hoverWindowRect.reset();
    hoverWindowFullRect.reset();
    hoverWindowID.reset();
}

void SelectionModel::clearHover() {
    if (!hoverWindowRect)
        return;
    clearHoverFields();
    m_listener.hoverWindowDidChange(std::nullopt);
    m_listener.needsDisplay(std::nullopt);
}

// The whole view counts as a hover target without a window ID, and that missing ID tells it from a
// window that fills the bounds. The listener gets the same empty notice as for no hover.
void SelectionModel::hoverEntireView() {
    if (hoverWindowRect == bounds && !hoverWindowID)
        return;
    hoverWindowRect = bounds;
    hoverWindowFullRect.reset();
    hoverWindowID.reset();
    m_listener.hoverWindowDidChange(std::nullopt);
    m_listener.needsDisplay(std::nullopt);
}

void SelectionModel::updateWindowHover(const HoverProbe& probe) {
    if (!probe.hasScreen) {
        clearHover();
        return;
    }
    if (requiresScreenSelection) {
        if (probe.pointOnDisplay)
            hoverEntireView();
        else
            clearHover();
        return;
    }
    if (!probe.hasDetector) {
        clearHover();
        return;
    }
    if (probe.window && !(requiresWindowSelection && probe.window->windowID == 0)) {
        const QRectF full = probe.windowFrameInView;
        // Just the part inside the bounds is hovered, and it must be more than 1 wide and high. A
        // window starting at x 1919 in bounds ending at 1920 leaves a strip of width 1, so the
        // hover is cleared.
        const QRectF visible = full & bounds;
        if (visible.isNull() || !(visible.width() > 1) || !(visible.height() > 1)) {
            clearHover();
            return;
        }
        // The ID is compared as well because another window can have the same frame. An unchanged
        // hover returns early, so pointer movement over one window sends no repeated notices.
        if (hoverWindowRect == visible && hoverWindowFullRect == full &&
            hoverWindowID == probe.window->windowID)
            return;
        hoverWindowRect = visible;
        hoverWindowFullRect = full;
        hoverWindowID = probe.window->windowID;
        m_listener.hoverWindowDidChange(probe.window);
        m_listener.needsDisplay(std::nullopt);
        return;
    }
    if (allowsDesktopSelection && probe.pointOnDisplay)
        hoverEntireView();
    else
        clearHover();
}

void SelectionModel::refreshHover(const std::function<HoverProbe()>& probe) {
    updateWindowHover(probe ? probe() : HoverProbe{});
}

// No value means leave the cursor alone, which happens inside the selection while an annotation
// tool is active. The handles are tested before that, so they show their resize cursors even then.
std::optional<Qt::CursorShape> SelectionModel::cursorAt(QPointF p) const {
    if (!selectionInteractionEnabled)
        return Qt::ArrowCursor;
    if (state == State::selected && selectionRect) {
        if (auto h = handle(p, *selectionRect, handleHitSize))
            return resizeCursor(*h);
    }
    if (editorDrawsSelectionChrome && annotationToolActive && selectionRect &&
        contains(*selectionRect, p))
        return std::nullopt;
    if (state == State::drawing || (state == State::idle && !selectionLocked))
        return Qt::CrossCursor;
    return Qt::ArrowCursor;
}

void SelectionModel::updateCursor(QPointF p) {
    if (auto cursor = cursorAt(p))
        m_listener.setCursor(*cursor);
}

void SelectionModel::mouseDown(QPointF p, int clickCount,
                               const std::function<HoverProbe()>& hoverProbe) {
    updateCursor(p);
    const bool lockedSelected = state == State::selected && selectionLocked;
    // A double-click inside a locked selection confirms it. Clearing the drag action leaves
    // nothing for the matching release to resolve.
    if (clickCount >= 2 && lockedSelected && selectionInteractionEnabled && selectionRect &&
        contains(*selectionRect, p)) {
        dragAction = {};
        m_listener.requestConfirm();
        return;
    }
    if (clickCount >= 2 && lockedSelected)
        dragAction = {};
    if (!selectionInteractionEnabled) {
        dragAction = {};
        return;
    }
    bool hoverClick = false;
    if (state == State::idle) {
        if (!selectionLocked)
            refreshHover(hoverProbe);
        if (hoverWindowRect) {
            // The full frame is preferred over the visible part, so clicking a window that reaches
            // past the bounds selects all of it. paintedHoverTarget() keeps showing the pending
            // target once the hover fields are cleared.
            pendingWindowRect = hoverWindowFullRect ? hoverWindowFullRect : hoverWindowRect;
            pendingWindowID = hoverWindowID;
            clearHoverFields();
            selectionOrigin = dragStart = p;
            selectionRect = QRectF(p, QSizeF(0, 0));
            hoverClick = true;
        } else if (requiresWindowSelection || requiresScreenSelection) {
            return;
        }
    } else if (state == State::selected && selectionRect) {
        const QRectF R = *selectionRect;
        if (auto h = handle(p, R, handleHitSize)) {
            dragAction = {DragAction::Kind::resize, *h};
            dragStart = p;
            dragOriginalRect = R;
            m_listener.setCursor(resizeCursor(*h));
            m_listener.beginInteraction();
            return;
        }
        if (contains(R, p)) {
            if (annotationToolActive)
                return;
            dragAction = {DragAction::Kind::move};
            dragStart = p;
            dragOriginalRect = R;
            m_listener.setCursor(Qt::ArrowCursor);
            m_listener.beginInteraction();
            return;
        }
        // Outside a locked selection the press does nothing; unlocked, it falls through and starts
        // a new drawing in place of the old selection.
        if (selectionLocked) {
            dragAction = {};
            return;
        }
    }
    if (!hoverClick) {
        selectionOrigin = p;
        selectionRect = QRectF(p, QSizeF(0, 0));
    }
    state = State::drawing;
    dragAction = {DragAction::Kind::drawNew};
    m_listener.beginInteraction();
    m_listener.needsDisplay(std::nullopt);
}

void SelectionModel::mouseDragged(QPointF p) {
    if (!selectionInteractionEnabled)
        return;
    switch (dragAction.kind) {
    case DragAction::Kind::none:
        return;
    case DragAction::Kind::move: {
        m_listener.setCursor(Qt::ArrowCursor);
        if (!selectionRect)
            return;
        // Works from the rectangle and point saved at the press, so clamping on one event does not
        // build up an offset in the next. A selection 200 wide in bounds ending at 1920 stops at x
        // 1720; one larger than the bounds is held at their min edges.
        const QRectF moved = dragOriginalRect.translated(p - dragStart);
        const QRectF B = adjustmentBounds();
        const double x = std::max(B.left(), std::min(moved.x(), B.right() - moved.width()));
        const double y = std::max(minY(B), std::min(minY(moved), maxY(B) - moved.height()));
        const QRectF next(x, y, moved.width(), moved.height());
        if (next == *selectionRect)
            return;
        const QRectF old = *selectionRect;
        selectionRect = next;
        m_listener.selectionDidChange(next);
        redrawAfterChange(old);
        return;
    }
    case DragAction::Kind::drawNew:
        m_listener.setCursor(Qt::CrossCursor);
        // While travel stays under the threshold on both axes this is still a click. Once it is
        // passed the pending target is dropped for good, and moving back does not restore it.
        if (pendingWindowRect) {
            if (std::abs(p.x() - dragStart.x()) < windowClickThreshold &&
                std::abs(p.y() - dragStart.y()) < windowClickThreshold)
                return;
            pendingWindowRect.reset();
            pendingWindowID.reset();
        }
        // These modes allow no freehand drawing. The rectangle keeps the zero size from the press,
        // so the release discards it.
        if (requiresWindowSelection || requiresScreenSelection)
            return;
        selectionRect = spanned(selectionOrigin, p);
        m_listener.needsDisplay(std::nullopt);
        return;
    case DragAction::Kind::resize: {
        m_listener.setCursor(resizeCursor(dragAction.handle));
        if (!selectionRect)
            return;
        const QRectF next =
            resizedRect(dragAction.handle, dragOriginalRect, dragStart, p, adjustmentBounds());
        if (next == *selectionRect)
            return;
        const QRectF old = *selectionRect;
        selectionRect = next;
        m_listener.selectionDidChange(next);
        redrawAfterChange(old);
        return;
    }
    }
}

void SelectionModel::mouseUp(QPointF p, const std::function<HoverProbe()>& hoverProbe) {
    if (!selectionInteractionEnabled) {
        dragAction = {};
        m_listener.setCursor(Qt::ArrowCursor);
        return;
    }
    const DragAction action = dragAction;
    if (action.kind == DragAction::Kind::drawNew) {
        if (pendingWindowRect) {
            // The pending values are taken out and the state is set before the listener is called,
            // so a callback that reads the model finds the selection in place. A whole-view target
            // has no ID and resolves as a non-window selection.
            const QRectF rect = *std::exchange(pendingWindowRect, std::nullopt);
            const auto window = std::exchange(pendingWindowID, std::nullopt);
            selectionRect = rect;
            state = State::selected;
            m_listener.resolveSelection(window.has_value(), window, rect);
        } else if (selectionRect && selectionRect->width() >= 12 && selectionRect->height() >= 12) {
            // Both sides must reach 12: a 12 by 12 drawing is kept, while 11 by 300 is thrown away
            // and the model returns to idle. A clicked target has no such minimum.
            state = State::selected;
            m_listener.resolveSelection(false, std::nullopt, *selectionRect);
        } else {
            selectionRect.reset();
            state = State::idle;
            if (requiresWindowSelection || requiresScreenSelection)
                refreshHover(hoverProbe);
        }
    } else if (action.kind == DragAction::Kind::move || action.kind == DragAction::Kind::resize) {
        if (selectionRect)
            m_listener.resolveSelection(false, std::nullopt, *selectionRect);
    }
    if (action.kind != DragAction::Kind::none)
        m_listener.needsDisplay(std::nullopt);
    dragAction = {};
    updateCursor(p);
}

void SelectionModel::mouseMoved(QPointF p, const std::function<HoverProbe()>& hoverProbe) {
    if (!selectionInteractionEnabled)
        return;
    if (state == State::idle && !selectionLocked) {
        // Activating the application for the cursor has no counterpart here: the overlay
        // already holds the pointer.
        m_listener.setCursor(Qt::CrossCursor);
        refreshHover(hoverProbe);
        return;
    }
    updateCursor(p);
}

void SelectionModel::mouseEntered(QPointF p, const std::function<HoverProbe()>& hoverProbe) {
    if (!selectionInteractionEnabled)
        return;
    updateCursor(p);
    if (state == State::idle && !selectionLocked)
        refreshHover(hoverProbe);
}

void SelectionModel::mouseExited() {
    if (state == State::idle && hoverWindowRect) {
        clearHoverFields();
        m_listener.hoverWindowDidChange(std::nullopt);
        m_listener.needsDisplay(std::nullopt);
    }
}

// A pending target is clipped because it may hold a window's full frame, while the hover rectangle
// was clipped when set. Once a drag passes the click threshold no pending target is left, so
// nothing is highlighted during a freehand drawing.
std::optional<QRectF> SelectionModel::paintedHoverTarget() const {
    std::optional<QRectF> target;
    if (state == State::idle)
        target = hoverWindowRect;
    else if (pendingWindowRect)
        target = *pendingWindowRect & bounds;
    if (target && target->isEmpty())
        return std::nullopt;
    return target;
}

} // namespace zs
