// The selected mark's chrome on the canvas model: its hit tests, its buttons and the drags of
// its handles.
#include "AnnotationsEqual.h"
#include "EditCanvasModel.h"
#include "HandleDrag.h"
#include "SelectionHandles.h"

namespace zs {

namespace {

// Returns null unless exactly one mark is selected, no marquee selection is under way and the
// primary index lies within the list. The pointer is borrowed from the model's list, so use it
// before the marks change.
const Annotation* soleSelectedMark(const EditCanvasModel& model) {
    const auto primary = model.primarySelectedIndex();
    const AnnotationList& marks = model.annotations();
    if (model.gesture.marqueeSelection || model.selectedIndexes().size() != 1 || !primary ||
        *primary < 0 || *primary >= static_cast<int>(marks.size())) {
        return nullptr;
    }
    return marks[static_cast<std::size_t>(*primary)].get();
}

} // namespace

std::optional<MarkChromeButton> EditCanvasModel::chromeButton(QPointF point) const {
    const Annotation* mark = soleSelectedMark(*this);
    return mark ? SelectionHandles::chromeButtonAt(*mark, point, bounds()) : std::nullopt;
}

std::optional<HandleKind> EditCanvasModel::handleKind(QPointF point) const {
    const Annotation* mark = soleSelectedMark(*this);
    return mark ? SelectionHandles::handleKindAt(*mark, point, bounds()) : std::nullopt;
}

bool EditCanvasModel::hitsSelectionChrome(QPointF point) const {
    return chromeButton(point) || handleKind(point);
}

// Returns true once a button was hit, even if the press changed nothing, and false only when there
// was no button or no primary selection.
bool EditCanvasModel::pressChromeButton(QPointF point) {
    const std::optional<MarkChromeButton> button = chromeButton(point);
    if (!button || !m_primarySelectedIndex) {
        return false;
    }
    // The button is looked up before this call because committing can change the marks; the index
    // and count are read after it for the same reason.
    commitActiveTextEditing();
    const int i = *m_primarySelectedIndex;
    const int count = static_cast<int>(m_annotations.size());
    switch (*button) {
    case MarkChromeButton::deleteMark:
        deleteSelection();
        break;
    case MarkChromeButton::editText:
        if (i >= 0 && i < count &&
            m_annotations[static_cast<std::size_t>(i)]->as<TextAnnotation>()) {
            reopenTextAnnotation(i);
        }
        break;
    case MarkChromeButton::numberIncrement:
    case MarkChromeButton::numberDecrement:
    case MarkChromeButton::zoomIn:
    case MarkChromeButton::zoomOut: {
        if (m_selectedIndexes.size() != 1 || i < 0 || i >= count) {
            break;
        }
        // Copies the reference rather than aliasing the list slot, since replaceAnnotation changes
        // that slot and advanceNumberCounter still needs the old mark.
        const AnnotationRef old = m_annotations[static_cast<std::size_t>(i)];
        const Annotation stepped = SelectionHandles::steppedByButton(*old, *button);
        // A step that leaves the mark equal ends here, so it adds no undo entry.
        if (annotationsEqual(stepped, *old)) {
            break;
        }
        pushUndoSnapshot();
        replaceAnnotation(i, stepped);
        advanceNumberCounter(*old, stepped);
        m_host.setNeedsDisplay();
        break;
    }
    }
    refreshHoverAndCursor();
    return true;
}

// Hit-tests first, then commits any open text, so a false result from the later range check can
// still leave that text committed.
bool EditCanvasModel::beginHandleDrag(QPointF point) {
    const std::optional<HandleKind> kind = handleKind(point);
    if (!kind || !m_primarySelectedIndex) {
        return false;
    }
    commitActiveTextEditing();
    const int i = *m_primarySelectedIndex;
    if (i < 0 || i >= static_cast<int>(m_annotations.size())) {
        return false;
    }
    gesture.handleDragState =
        HandleDrag::begin(*kind, i, *m_annotations[static_cast<std::size_t>(i)], point);
    // Captures the state before the first drag step alters the mark; it is kept until
    // endHandleDrag drops it.
    pendingSnapshot = currentSnapshot();
    m_host.setCursor(CanvasCursor::closedHand);
    return true;
}

void EditCanvasModel::handleDragStep(QPointF point) {
    if (gesture.handleDragState) {
        // Works on a copy, so the state passed down stays valid even if the gesture is reset
        // during the step.
        const HandleDragState state = *gesture.handleDragState;
        continueHandleDrag(state, point);
    }
}

void EditCanvasModel::continueHandleDrag(const HandleDragState& state, QPointF point) {
    if (state.index < 0 || state.index >= static_cast<int>(m_annotations.size())) {
        return;
    }
    // The base image is passed as a callback so that it is resolved only if the step asks for it;
    // resolving may mean a crop or a live capture.
    std::optional<Annotation> mark = HandleDrag::step(state, point, isShiftHeld(), bounds(),
                                                      [this] { return resolveBaseImage(); });
    // No result means this point changes nothing: the mark stays as it is and no redraw is
    // requested.
    if (!mark) {
        return;
    }
    replaceAnnotation(state.index, std::move(*mark));
    m_host.setNeedsDisplay();
}

void EditCanvasModel::endHandleDrag() {
    if (gesture.handleDragState) {
        // Must run before the reset below, which discards the index of the dragged mark. The rest
        // of the cleanup also runs when no drag was active.
        warnAboutTextAnnotations({gesture.handleDragState->index});
    }
    gesture.handleDragState.reset();
    pendingSnapshot.reset();
    m_host.setNeedsDisplay();
    refreshHoverAndCursor();
}

} // namespace zs
