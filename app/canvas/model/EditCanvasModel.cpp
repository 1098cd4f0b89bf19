/*
 * Holds the marks, selection, tool settings and undo history of the canvas and turns changes to
 * them into repaint requests and editor callbacks. Marks are immutable shared objects, so an edit
 * swaps a reference in the list, and snapshots cost only a copy of the references. Selection is
 * kept as indexes into that list, which is why code that replaces the whole list has to pass the
 * selection through setSelection again. A setter measures the old area, changes the state, then
 * measures the new area, and repaint hands the result to the host. Undo steps come either from
 * pushUndoSnapshot, taken before a change, or from a pending snapshot taken at the start of an
 * adjustment and committed at its end.
 */
#include "EditCanvasModel.h"

#include "AnnotationsEqual.h"
#include "AssetColors.h"
#include "CancelEditManger.h"
#include "MarkGeometry.h"
#include "MosaicRegion.h"
#include "Preferences.h"
#include "ScreenshotStatistics.h"
#include "ShapeDrawing.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zs {

namespace {

// Handles and buttons of a selected mark reach this far past its drawing bounds.
// Handles, buttons and hover highlights reach this far past a mark's bounds: the rotate
// handle 6 + 22 + 11 above the frame, the buttons 32 to the right.
constexpr double kSelectionChromeReach = 48;
// The rounded corners of a spotlight's hole are antialiased just past its rectangle.
constexpr double kSpotlightEdge = 2;

// An empty rectangle counts as nothing here, so a default QRectF can start a union. QRectF::united
// skips only null rectangles: one with zero width but some height would still stretch the result
// to its position.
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

// The marker width is read from the store once, here; setCurrentMarkerLineWidth changes only the
// member and writes nothing back. The store is kept as a pointer and not owned.
EditCanvasModel::EditCanvasModel(EditCanvasHost& host, UserDefaults& store)
    : m_host(host), m_store(&store), m_currentColor(defaultMarkColor()),
      m_currentFontColor(defaultMarkColor()),
      m_currentMarkerLineWidth(Preferences::lastMarkerLineWidth(store)) {
    styles.currentRectangleColor = defaultMarkColor();
    styles.currentEllipseColor = defaultMarkColor();
    styles.currentLineColor = defaultMarkColor();
    styles.currentPenColor = defaultMarkColor();
    styles.currentArrowColor = defaultMarkColor();
    styles.currentNumberColor = defaultMarkColor();
    styles.currentMarkerColor = defaultMarkColor();
}

// The new tool is stored before the clean-up for the old one, so whatever the commit of a text
// field calls back already sees the new tool. The clean-up goes by the pair of old and new tool:
// writing the text tool again leaves an open field alone.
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
            // The box spanned by the stroke is grown by 3 on each side, so an outline drawn on its
            // edge is erased too. It must be read before the gesture is reset.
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
        // The preview occupies 46 by 46 points centred on the pointer: at (100, 100) it covers 77
        // to 123 on both axes.
        repaint(QRectF(p - QPointF(23, 23), QSizeF(46, 46)));
    }
    if (tool != EditTool::marker) {
        updateMarkerPreview(std::nullopt);
    }
    // Rectangle and ellipse share the seed, so it survives a switch between these two.
    if (tool != EditTool::rectangle && tool != EditTool::ellipse) {
        gesture.shapeRoughSeed.reset();
    }
    refreshHoverAndCursor();
}

// This and setCurrentFontColor both restyle the open field, so the later call decides the colour
// it shows.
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
    // The preview's size depends on the width, so the old area has to be repainted as well: a
    // thinner brush would otherwise leave the rim of the thicker one behind.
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

void EditCanvasModel::setCurrentTextStroke(bool hasStroke) {
    styles.currentTextStroke = hasStroke;
    // The comparison is with the field's live state, not with the stored style, so a field whose
    // outline differs from the style is brought into line even when the style itself did not
    // change. The callout setter works the same way.
    if (activeTextField && activeTextField->liveState().hasStroke != hasStroke) {
        activeTextField->setHasStroke(hasStroke);
    }
}

void EditCanvasModel::setCurrentTextCallout(bool hasCallout) {
    styles.currentTextCallout = hasCallout;
    if (activeTextField && activeTextField->liveState().hasCallout != hasCallout) {
        activeTextField->setHasCallout(hasCallout);
    }
}

// The width stops growing at 8 while the height does not: a marker width of 1 gives 6 by 6, a
// width of 5 gives 8 by 30. markerPreviewArea turns the latter into 12 by 34.
QRectF EditCanvasModel::markerTipOutline(QPointF point, double width) {
    const double w = std::min(6 * width, 8.0);
    const double h = 6 * width;
    return QRectF(point.x() - w / 2, point.y() - h / 2, w, h);
}

QRectF EditCanvasModel::markerPreviewArea(QPointF point, double width) {
    return markerTipOutline(point, width).adjusted(-2, -2, 2, 2);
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

// The rectangle is normalized first because Qt treats one with negative width or height as empty.
QRectF EditCanvasModel::repaintBounds(const Annotation& mark) const {
    if (const auto* spotlight = mark.as<SpotlightAnnotation>()) {
        return geometry::grown(spotlight->rect.normalized(), kSpotlightEdge);
    }
    return ShapeDrawing::drawingBounds(mark, bounds());
}

// The old marks are measured before they are replaced, and the canvas bounds are added because
// marks can reach past them. This neither records an undo step nor adjusts the selection: after a
// shorter list, selected indexes can be stale until setSelection runs, as restoreSnapshot does
// right afterwards.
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
    // The slot gets a new object and the old one is not modified, so undo steps that share the old
    // reference keep the mark as it was.
    slot = makeAnnotationRef(std::move(mark));
    QRectF dirty = unitedNonEmpty(old, repaintBounds(*slot));
    // A selected mark also moves its handles and buttons, which lie outside its drawing bounds.
    if (m_selectedIndexes.contains(index)) {
        dirty = geometry::grown(dirty, kSelectionChromeReach);
    }
    repaint(dirty);
}

// Out-of-range indexes are skipped because the selection may still name marks that a replaced list
// no longer has.
QRectF EditCanvasModel::selectionRepaintBounds(const std::set<int>& indexes) const {
    QRectF dirty;
    for (int i : indexes) {
        if (i >= 0 && i < static_cast<int>(m_annotations.size())) {
            dirty = unitedNonEmpty(
                dirty,
                ShapeDrawing::drawingBounds(*m_annotations[static_cast<std::size_t>(i)], bounds()));
        }
    }
    // An empty result stays empty so that repaint drops it; grown, it would become a patch around
    // the origin.
    return dirty.isEmpty() ? dirty : geometry::grown(dirty, kSelectionChromeReach);
}

std::set<int> EditCanvasModel::validIndexes(const std::set<int>& indexes) const {
    std::set<int> kept;
    const int count = static_cast<int>(m_annotations.size());
    for (int i : indexes) {
        if (i >= 0 && i < count) {
            // The source set is ascending, so the end is the right hint and each insertion takes
            // constant time.
            kept.insert(kept.end(), i);
        }
    }
    return kept;
}

// Example: with marks 1, 3 and 5 kept and a requested primary of 9, a current primary of 3 stays;
// if the current one is 2, the largest index, 5, takes over. The callbacks run last, when the new
// selection is already in place.
void EditCanvasModel::setSelection(std::set<int> indexes, std::optional<int> primary) {
    std::set<int> kept = validIndexes(indexes);
    std::optional<int> newPrimary;
    if (primary && kept.contains(*primary)) {
        newPrimary = primary;
    } else if (m_primarySelectedIndex && kept.contains(*m_primarySelectedIndex)) {
        newPrimary = m_primarySelectedIndex;
    } else if (!kept.empty()) {
        newPrimary = *kept.rbegin();
    }
    if (kept == m_selectedIndexes && newPrimary == m_primarySelectedIndex) {
        return;
    }
    const bool wasMulti = m_selectedIndexes.size() >= 2;
    const QRectF old = selectionRepaintBounds(m_selectedIndexes);
    m_selectedIndexes = std::move(kept);
    m_primarySelectedIndex = newPrimary;
    repaint(unitedNonEmpty(old, selectionRepaintBounds(m_selectedIndexes)));
    const bool isMulti = m_selectedIndexes.size() >= 2;
    // Only the crossing is reported: going from one mark to three calls back with true, going from
    // three to two calls nothing.
    if (isMulti != wasMulti && onMultiSelectionChanged) {
        onMultiSelectionChanged(isMulti);
    }
    notifyAnnotationSelected();
}

void EditCanvasModel::notifyAnnotationSelected() {
    if (!onAnnotationSelected) {
        return;
    }
    const std::optional<int> primary = m_primarySelectedIndex;
    const bool single = m_selectedIndexes.size() == 1 && !gesture.marqueeSelection && primary &&
                        *primary >= 0 && *primary < static_cast<int>(m_annotations.size());
    // The callback gets a raw pointer to a mark owned by the shared references. It stays valid
    // only while some list holds that mark, and replaceAnnotation can release it.
    onAnnotationSelected(single ? m_annotations[static_cast<std::size_t>(*primary)].get()
                                : nullptr);
}

EditorSnapshot EditCanvasModel::currentSnapshot() const {
    return EditorSnapshot{m_annotations, numberCounter, imageRotation};
}

// Records the state as it is now, so it has to be called before the marks change. For a change
// already under way, commitPendingSnapshot records the earlier state instead.
void EditCanvasModel::pushUndoSnapshot() {
    undoStack.push_back(currentSnapshot());
    redoStack.clear();
    notifyHistory();
}

bool EditCanvasModel::undo() {
    if (undoStack.empty()) {
        return false;
    }
    EditorSnapshot entry = std::move(undoStack.back());
    undoStack.pop_back();
    ScreenshotStatistics::shared().sendValue.send(ScreenshotStatisticsType::undo);
    // The state being left is saved before restoreSnapshot overwrites it. With steps A and B on
    // the undo stack and C on the canvas, undo shows B, keeps A and puts C on the redo stack.
    redoStack.push_back(currentSnapshot());
    restoreSnapshot(entry);
    return true;
}

bool EditCanvasModel::redo() {
    if (redoStack.empty()) {
        return false;
    }
    EditorSnapshot entry = std::move(redoStack.back());
    redoStack.pop_back();
    // Pushed directly because pushUndoSnapshot would empty the redo stack and lose the remaining
    // steps.
    undoStack.push_back(currentSnapshot());
    restoreSnapshot(entry);
    return true;
}

void EditCanvasModel::restoreSnapshot(const EditorSnapshot& snapshot) {
    const ImageRotation oldRotation = imageRotation;
    setAnnotations(snapshot.annotations);
    numberCounter = snapshot.numberCounter;
    imageRotation = snapshot.imageRotation;
    // Passes the current selection through validation against the restored marks: with 2 and 3
    // selected and only three marks restored, just 2 remains.
    setSelection(m_selectedIndexes, m_primarySelectedIndex);
    if (imageRotation != oldRotation && onImageRotationChanged) {
        onImageRotationChanged();
    }
    notifyHistory();
    refreshHoverAndCursor();
}

void EditCanvasModel::notifyHistory() {
    if (onHistoryStateChanged) {
        onHistoryStateChanged(!undoStack.empty(), !redoStack.empty());
    }
}

// A new call overwrites an earlier pending snapshot without committing it. The dirty flag starts
// false and replaceSelectedAnnotation sets it once a mark really changes.
void EditCanvasModel::beginStyleAdjustment() {
    if (m_selectedIndexes.size() != 1) {
        return;
    }
    pendingSnapshot = currentSnapshot();
    selectionAdjustmentDirty = false;
}

// Commits whether or not selectionAdjustmentDirty is set, so a caller that wants no step for an
// unchanged mark has to drop the snapshot itself.
void EditCanvasModel::commitPendingSnapshot() {
    if (!pendingSnapshot) {
        return;
    }
    undoStack.push_back(std::move(*pendingSnapshot));
    // Moving the value out leaves the optional engaged; without the reset a second commit would
    // push the emptied snapshot.
    pendingSnapshot.reset();
    redoStack.clear();
    notifyHistory();
}

void EditCanvasModel::replaceSelectedAnnotation(MosaicStyle style, double blockSize,
                                                double blurRadius) {
    const std::optional<Image> base = resolveBaseImage();
    if (!base || m_selectedIndexes.size() != 1 || !m_primarySelectedIndex ||
        *m_primarySelectedIndex < 0 ||
        *m_primarySelectedIndex >= static_cast<int>(m_annotations.size())) {
        return;
    }
    const int index = *m_primarySelectedIndex;
    // This copy of the reference keeps the old mark alive: replaceAnnotation overwrites the slot,
    // while the old mark is still read afterwards.
    const AnnotationRef old = m_annotations[static_cast<std::size_t>(index)];
    const auto* mosaic = old->as<MosaicAnnotation>();
    if (!mosaic || (mosaic->style == style && mosaic->blockSize == blockSize &&
                    mosaic->blurRadius == blurRadius)) {
        return;
    }
    // Rendering starts from the base image and not from the mosaic's present pixels, so repeated
    // adjustments do not add up.
    const std::optional<MosaicRegion> region =
        makeMosaicImage(*base, style, mosaic->rect, m_canvasSize.width(), m_canvasSize.height(),
                        blockSize, blurRadius);
    if (!region) {
        return;
    }
    const Annotation result = MosaicAnnotation{mosaic->rect, region->pixelatedImage, blockSize,
                                               style, normalizedMosaicBlurRadius(blurRadius)};
    // The mark stores the normalized blur radius, so a raw radius can differ from the stored one
    // in the check above and still give the same mark.
    if (annotationsEqual(*old, result)) {
        return;
    }
    replaceAnnotation(index, result);
    advanceNumberCounter(*old, result);
    selectionAdjustmentDirty = true;
}

void EditCanvasModel::advanceNumberCounter(const Annotation& oldMark, const Annotation& newMark) {
    const auto* a = oldMark.as<NumberAnnotation>();
    const auto* b = newMark.as<NumberAnnotation>();
    if (!a || !b || a->number == b->number) {
        return;
    }
    // The upper limit is tested before adding, since overflow of a signed int is undefined.
    // Changing a badge from 5 to 9 makes the next one 10; changing it to 0 makes the next one 1.
    numberCounter =
        b->number >= 1 && b->number < std::numeric_limits<int>::max() ? b->number + 1 : 1;
}

void EditCanvasModel::resetNumberCounterIfNoBadges() {
    const bool anyBadge =
        std::any_of(m_annotations.begin(), m_annotations.end(),
                    [](const AnnotationRef& m) { return m->as<NumberAnnotation>() != nullptr; });
    if (!anyBadge) {
        numberCounter = 1;
    }
}

// The open field is committed first because that can add a mark and an undo step, which belong in
// the captured state. The values are matched to the members of RestorableState by position, so
// both must keep the same order.
RestorableState EditCanvasModel::captureRestorableState() {
    commitActiveTextEditing();
    return RestorableState{
        m_annotations, numberCounter, m_selectedIndexes, m_primarySelectedIndex, undoStack,
        redoStack,     previewImage,  imageRotation,     m_canvasSize,           presentationScale};
}

void EditCanvasModel::restoreRestorableState(const RestorableState& state) {
    // Must come before the marks are assigned: cancelling an open field can put a re-edited mark
    // back into the list, which would otherwise alter the restored one.
    resetInteractionState();
    previewImage = state.previewImage;
    m_canvasSize = state.canvasSize;
    imageRotation = state.imageRotation;
    presentationScale = state.presentationScale;
    // The host is told once size, rotation and scale are in place, so it can read the new
    // geometry; the marks are still the old ones at this moment.
    m_host.canvasGeometryChanged();
    // Assigned directly, without the repaint of setAnnotations, because the whole display is
    // refreshed below.
    m_annotations = state.annotations;
    numberCounter = state.numberCounter;
    undoStack = state.undoStack;
    redoStack = state.redoStack;
    setSelection(state.selectedIndexes, state.primarySelectedIndex);
    m_host.setNeedsDisplay();
    notifyHistory();
    refreshHoverAndCursor();
}

// The first click stores the state before the canvas handles the press, so the second can take
// back whatever that click did. A first click that stores no baseline makes the second one answer
// false.
bool EditCanvasModel::confirmDoubleClick(int clickCount, QPointF point) {
    if (clickCount == 1) {
        confirmDoubleClickBaseline.reset();
        if (activeTextField || hitsSelectionChrome(point)) {
            return false;
        }
        // Marks are searched from the top down and the first hit decides, so a text mark covered
        // by another mark at this point does not prevent the baseline.
        for (auto it = m_annotations.rbegin(); it != m_annotations.rend(); ++it) {
            if ((*it)->hitTest(point)) {
                if ((*it)->as<TextAnnotation>()) {
                    return false;
                }
                break;
            }
        }
        confirmDoubleClickBaseline = captureRestorableState();
        return false;
    }
    if (clickCount >= 2 && confirmDoubleClickBaseline) {
        // Moved into a local and cleared before restoring, so a baseline serves once: a third
        // click finds none and answers false.
        const RestorableState baseline = std::move(*confirmDoubleClickBaseline);
        confirmDoubleClickBaseline.reset();
        restoreRestorableState(baseline);
        return true;
    }
    return false;
}

void EditCanvasModel::commitActiveTextEditing() {
    if (EditCanvasTextField* field = activeTextField) {
        // Cleared before the field commits, so a call back into this method during the commit
        // finds no field and does not commit twice.
        activeTextField = nullptr;
        field->commitEditing();
    }
}

// Callers can pass an empty union without checking it; such a request never reaches the host.
void EditCanvasModel::repaint(const QRectF& rect) {
    if (!rect.isEmpty()) {
        m_host.setNeedsDisplayInRect(rect);
    }
}

} // namespace zs
