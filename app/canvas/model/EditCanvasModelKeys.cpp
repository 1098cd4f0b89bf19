// Keyboard editing and the in-editor clipboard of the canvas model.
#include "CancelEditManger.h"
#include "EditCanvasModel.h"
#include "EditorShortcutAction.h"
#include "HotKeys.h"
#include "MarkGeometry.h"
#include "MosaicRegion.h"
#include "ToolbarItemID.h"
#include "UserDefaults.h"
#include "VirtualKeyCode.h"

#include <algorithm>

namespace zs {

namespace {

// The shift, to the right and downward, given to marks pasted while the pointer is off the canvas.
constexpr double kCascadeStep = 12;
constexpr double kCascadeEdge = 4;
// Inserted images and emoji keep this distance from the canvas edge where they fit.
constexpr double kInsertEdge = 8;
constexpr double kImageLimitMinimum = 24;
constexpr double kImageLimitMaximum = 360;
// The emoji reaches 22 to each side of its centre, just inside the 23 that its preview repaints.
constexpr double kEmojiSide = 44;

// Shift is left out, so Shift with an arrow or a delete key still nudges or deletes.
constexpr std::uint64_t kEditingModifiers =
    EventModifierFlags::control | EventModifierFlags::option | EventModifierFlags::command;

bool holdsEditingModifier(const KeyPress& key) {
    return (key.modifierFlags & kEditingModifiers) != 0;
}

} // namespace

AnnotationList& EditCanvasModel::annotationClipboard() {
    // A function-local static is shared by every canvas model in the process, so marks copied on
    // one canvas can be pasted on another.
    static AnnotationList clipboard;
    return clipboard;
}

// Returns true when the key was used. An undo or redo key with nothing to undo or redo is not
// consumed there and goes on to the later handlers.
bool EditCanvasModel::keyDown(const KeyPress& key) {
    const auto matches = [&](bool redoKey) {
        // When set, this callback replaces the lookup of the stored shortcuts entirely.
        if (matchesHistoryShortcut) {
            return matchesHistoryShortcut(key, redoKey);
        }
        const ToolbarItemID item = redoKey ? ToolbarItemID::redo : ToolbarItemID::undo;
        return matchesEditorShortcut(key.keyCode, key.modifierFlags, static_cast<int>(item),
                                     *m_store);
    };
    if (matches(false) && undo()) {
        return true;
    }
    if (matches(true) && redo()) {
        return true;
    }
    if (handleEditCommandKey(key) || nudgeSelection(key)) {
        return true;
    }
    return !holdsEditingModifier(key) &&
           (key.keyCode == VirtualKeyCode::deleteKey ||
            key.keyCode == VirtualKeyCode::forwardDelete) &&
           deleteSelection();
}

bool EditCanvasModel::handleEditCommandKey(const KeyPress& key) {
    const std::uint64_t held = key.modifierFlags & (kEditingModifiers | EventModifierFlags::shift);
    // Command must be held without Control, Option or Shift. Flags outside these four are masked
    // off and do not matter.
    if (held != EventModifierFlags::command) {
        return false;
    }
    switch (key.keyCode) {
    case VirtualKeyCode::x:
        // Cutting deletes only after the copy succeeded, so marks are not lost when nothing was
        // put on the clipboard.
        return copySelection() && deleteSelection();
    case VirtualKeyCode::c:
        return copySelection();
    case VirtualKeyCode::v:
        return pasteClipboard();
    case VirtualKeyCode::a:
        return selectAllAnnotations();
    default:
        return false;
    }
}

bool EditCanvasModel::nudgeSelection(const KeyPress& key) {
    if (activeTextField || holdsEditingModifier(key) || key.keyCode < VirtualKeyCode::leftArrow ||
        key.keyCode > VirtualKeyCode::upArrow) {
        return false;
    }
    const std::set<int> selected = validIndexes(m_selectedIndexes);
    if (selected.empty()) {
        return false;
    }
    QPointF step;
    switch (key.keyCode) {
    case VirtualKeyCode::leftArrow:
        step = QPointF(-1, 0);
        break;
    case VirtualKeyCode::rightArrow:
        step = QPointF(1, 0);
        break;
    case VirtualKeyCode::downArrow:
        // The y axis points up on this canvas, so moving down means a negative y.
        step = QPointF(0, -1);
        break;
    default:
        step = QPointF(0, 1);
        break;
    }
    // The canvas frame is turned counter-clockwise by quarter turns; undo that for the step.
    for (int turns = static_cast<int>(imageRotation); turns > 0; --turns) {
        // Each pass turns the step clockwise by a quarter. For the up arrow, (0, 1) becomes (1, 0)
        // after one turn and (0, -1) after two, so the mark moves up as the user sees it.
        step = QPointF(step.y(), -step.x());
    }
    // Taken once per key press, before the loop, so the whole group moves back with one undo.
    pushUndoSnapshot();
    for (int i : selected) {
        const Annotation& mark = *m_annotations[static_cast<std::size_t>(i)];
        // A mosaic holds pixels computed for its position, so it is rebuilt from the base image
        // instead of just being shifted.
        if (const auto* mosaic = mark.as<MosaicAnnotation>()) {
            replaceAnnotation(i, translatedMosaic(*mosaic, step.x(), step.y()));
        } else {
            replaceAnnotation(i, mark.offsetBy(step.x(), step.y()));
        }
    }
    m_host.setNeedsDisplay();
    refreshHoverAndCursor();
    return true;
}

bool EditCanvasModel::deleteSelection() {
    const std::set<int> selected = validIndexes(m_selectedIndexes);
    if (activeTextField || selected.empty()) {
        return false;
    }
    pushUndoSnapshot();
    AnnotationList kept = m_annotations;
    // Erasing from the highest index down keeps the remaining indexes valid. For {1, 3}, removing
    // 1 first would move the old mark 3 to index 2.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        kept.erase(kept.begin() + *it);
    }
    setAnnotations(std::move(kept));
    resetNumberCounterIfNoBadges();
    clearSelection();
    CancelEditManger::shared().isSelectEdit = false;
    m_host.setNeedsDisplay();
    refreshHoverAndCursor();
    return true;
}

bool EditCanvasModel::copySelection() {
    const std::set<int> selected = validIndexes(m_selectedIndexes);
    if (activeTextField || selected.empty()) {
        return false;
    }
    AnnotationList copied;
    // The set is ordered, so the marks go onto the clipboard in their list order and are pasted in
    // the same order.
    for (int i : selected) {
        copied.push_back(m_annotations[static_cast<std::size_t>(i)]);
    }
    annotationClipboard() = std::move(copied);
    return true;
}

bool EditCanvasModel::pasteClipboard() {
    const AnnotationList clipboard = annotationClipboard();
    if (activeTextField || clipboard.empty()) {
        return false;
    }
    const QPointF offset = pasteOffset(clipboard);
    std::vector<Annotation> pasted;
    pasted.reserve(clipboard.size());
    for (const AnnotationRef& mark : clipboard) {
        if (const auto* mosaic = mark->as<MosaicAnnotation>()) {
            // The mosaic is pixelated anew at its destination, so it covers what lies there and
            // not the place it was copied from.
            pasted.push_back(translatedMosaic(*mosaic, offset.x(), offset.y()));
        } else {
            pasted.push_back(mark->offsetBy(offset.x(), offset.y()));
        }
    }
    pushUndoSnapshot();
    std::set<int> added;
    for (Annotation& mark : pasted) {
        if (const auto* badge = mark.as<NumberAnnotation>()) {
            // Pasted badges keep their numbers, and the counter jumps past them. With the counter
            // at 5, pasting badge 7 makes the next new badge 8.
            numberCounter = std::max(numberCounter, badge->number + 1);
        }
        // The list size before the append is the index the mark is about to get.
        added.insert(static_cast<int>(m_annotations.size()));
        appendAnnotation(std::move(mark));
    }
    setSelection(std::move(added), static_cast<int>(m_annotations.size()) - 1);
    m_host.setNeedsDisplay();
    refreshHoverAndCursor();
    return true;
}

bool EditCanvasModel::selectAllAnnotations() {
    if (activeTextField || m_annotations.empty()) {
        return false;
    }
    std::set<int> all;
    for (int i = 0; i < static_cast<int>(m_annotations.size()); ++i) {
        all.insert(i);
    }
    setSelection(std::move(all), static_cast<int>(m_annotations.size()) - 1);
    refreshHoverAndCursor();
    return true;
}

QRectF EditCanvasModel::unionBounds(const AnnotationList& marks) {
    QRectF united;
    bool any = false;
    for (const AnnotationRef& mark : marks) {
        const QRectF b = mark->bounds();
        // The first mark's bounds start the union, so an empty starting rectangle plays no part in
        // it. An empty list gives an empty rectangle.
        united = any ? united.united(b) : b;
        any = true;
    }
    return any ? united : QRectF();
}

QPointF EditCanvasModel::pasteOffset(const AnnotationList& marks) const {
    if (const std::optional<QPointF> pointer = m_host.pointerLocation();
        pointer && bounds().contains(*pointer)) {
        // Puts the centre of the group under the pointer. With the centre at (40, 30) and the
        // pointer at (100, 90), the offset is (60, 60).
        return *pointer - unionBounds(marks).center();
    }
    return cascadePasteOffset(marks);
}

// Tests where the group would land after a step right and down, then corrects the step so that it
// stays 4 inside the canvas edges.
QPointF EditCanvasModel::cascadePasteOffset(const AnnotationList& marks) const {
    const QRectF u = unionBounds(marks).translated(kCascadeStep, -kCascadeStep);
    const QRectF b = bounds();
    double dx = kCascadeStep;
    if (geometry::maxX(u) > geometry::maxX(b) - kCascadeEdge) {
        // On a canvas from 0 to 200, a group ending at 190 would reach 202. The limit is 196, so
        // dx becomes 12 - 6 = 6 and the group ends at 196.
        dx = kCascadeStep + (geometry::maxX(b) - kCascadeEdge - geometry::maxX(u));
    }
    if (geometry::minX(u) < geometry::minX(b) + kCascadeEdge) {
        dx += geometry::minX(b) + kCascadeEdge - geometry::minX(u);
    }
    double dy = -kCascadeStep;
    if (geometry::maxY(u) > geometry::maxY(b) - kCascadeEdge) {
        dy = -kCascadeStep + (geometry::maxY(b) - kCascadeEdge - geometry::maxY(u));
    }
    if (geometry::minY(u) < geometry::minY(b) + kCascadeEdge) {
        // Same correction at the bottom. With the canvas starting at 0 and the group at 10, the
        // step would reach -2, so dy becomes -12 + 6 = -6 and the group stops at 4.
        dy += geometry::minY(b) + kCascadeEdge - geometry::minY(u);
    }
    return QPointF(dx, dy);
}

// The drag version of a move, in which loupes, text and mosaics need more than a plain offset.
Annotation EditCanvasModel::translatedAnnotation(const Annotation& mark, double dx,
                                                 double dy) const {
    if (const auto* loupe = mark.as<MagnifierAnnotation>()) {
        MagnifierAnnotation moved = *loupe;
        moved.center = loupe->center + QPointF(dx, dy);
        // The first move pins the source to the old centre, and later moves keep it. A loupe at
        // (50, 50) moved by (20, 0) sits at (70, 50) while its source stays at (50, 50).
        moved.sourceCenter = loupe->sourceCenter.value_or(loupe->center);
        return moved;
    }
    if (const auto* text = mark.as<TextAnnotation>()) {
        return text->movedKeepingDetachedTips(dx, dy);
    }
    if (const auto* mosaic = mark.as<MosaicAnnotation>()) {
        return translatedMosaic(*mosaic, dx, dy);
    }
    return mark.offsetBy(dx, dy);
}

Annotation EditCanvasModel::translatedMosaic(const MosaicAnnotation& mosaic, double dx,
                                             double dy) const {
    const QRectF moved = mosaic.rect.translated(dx, dy);
    if (const std::optional<Image> base = resolveBaseImage()) {
        if (const std::optional<MosaicRegion> region =
                makeMosaicImage(*base, mosaic.style, moved, m_canvasSize.width(),
                                m_canvasSize.height(), mosaic.blockSize, mosaic.blurRadius)) {
            return MosaicAnnotation{region->rect, region->pixelatedImage, mosaic.blockSize,
                                    mosaic.style, normalizedMosaicBlurRadius(mosaic.blurRadius)};
        }
    }
    // Without a base image or a usable region the existing pixels move along unchanged, so the
    // mark is not lost.
    return mosaic.offsetBy(dx, dy);
}

// Each axis is treated separately and the size never changes. On a canvas 100 wide, a 44 wide
// rectangle at x -22 moves to 8. On one 50 wide only 34 is allowed, so it is centred at x 3
// instead.
QRectF EditCanvasModel::clampRectIntoCanvas(const QRectF& rect) const {
    const QRectF b = bounds();
    const QRectF allowed = b.adjusted(kInsertEdge, kInsertEdge, -kInsertEdge, -kInsertEdge);
    const double x =
        allowed.width() >= rect.width()
            ? std::min(std::max(rect.x(), allowed.x()), geometry::maxX(allowed) - rect.width())
            : b.center().x() - rect.width() / 2;
    const double y =
        allowed.height() >= rect.height()
            ? std::min(std::max(rect.y(), allowed.y()), geometry::maxY(allowed) - rect.height())
            : b.center().y() - rect.height() / 2;
    return QRectF(x, y, rect.width(), rect.height());
}

bool EditCanvasModel::insertImage(const Image& image) {
    commitActiveTextEditing();
    const double w = image.size().width();
    const double h = image.size().height();
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(w > 0) || !(h > 0)) {
        return false;
    }
    const QRectF b = bounds();
    const double maxW = std::clamp(b.width() - 16, kImageLimitMinimum, kImageLimitMaximum);
    const double maxH = std::clamp(b.height() - 16, kImageLimitMinimum, kImageLimitMaximum);
    // The factor 1 in the list prevents enlarging. On an 800 by 200 canvas the limits are 360 and
    // 184, so a 720 by 100 image gets a scale of 0.5 and becomes 360 by 50.
    const double scale = std::min({1.0, maxW / w, maxH / h});
    const QSizeF fitted(w * scale, h * scale);
    const std::optional<QPointF> pointer = m_host.pointerLocation();
    // The image is centred on the pointer if that is over the canvas, otherwise on the canvas
    // centre, and is then moved inside the edges.
    const QPointF anchor = pointer && b.contains(*pointer) ? *pointer : b.center();
    const QRectF rect = clampRectIntoCanvas(QRectF(anchor.x() - fitted.width() / 2,
                                                   anchor.y() - fitted.height() / 2, fitted.width(),
                                                   fitted.height()));
    pushUndoSnapshot();
    appendAnnotation(ImageAnnotation{image, rect, 0});
    const int index = static_cast<int>(m_annotations.size()) - 1;
    setSelection({index}, index);
    CancelEditManger::shared().isSelectEdit = true;
    m_host.setNeedsDisplay();
    refreshHoverAndCursor();
    return true;
}

// Returns false before touching the text field or the undo history when no emoji is chosen, and
// mouseDown then skips its callback.
bool EditCanvasModel::stampEmoji(QPointF point) {
    if (!styles.currentEmoji) {
        return false;
    }
    commitActiveTextEditing();
    pushUndoSnapshot();
    const QRectF rect = clampRectIntoCanvas(
        QRectF(point.x() - kEmojiSide / 2, point.y() - kEmojiSide / 2, kEmojiSide, kEmojiSide));
    appendAnnotation(EmojiAnnotation{*styles.currentEmoji, rect, 0});
    const int index = static_cast<int>(m_annotations.size()) - 1;
    setSelection({index}, index);
    CancelEditManger::shared().isSelectEdit = true;
    // Recording the point makes updateEmojiPreview treat it as already shown, so the preview is
    // not renewed until the pointer moves.
    gesture.emojiPreviewPoint = point;
    m_host.setNeedsDisplay();
    refreshHoverAndCursor();
    return true;
}

} // namespace zs
