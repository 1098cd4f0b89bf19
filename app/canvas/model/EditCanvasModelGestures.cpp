// The mouse gestures of the canvas model: a press chooses the gesture, drags feed it and the
// release ends it with its mark, its undo step and its usage event.
#include "CancelEditManger.h"
#include "CanvasGeometry.h"
#include "EditCanvasDrawing.h"
#include "EditCanvasModel.h"
#include "HotKeys.h"
#include "MarkGeometry.h"
#include "MosaicRegion.h"
#include "RoughShapeStyle.h"
#include "ScreenshotStatistics.h"
#include "ShapeDrawing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zs {

namespace {

// mouseDragged drops a pen or marker sample closer than this to the last kept point, which keeps
// the point list short during slow movement.
constexpr double kFreehandSpacing = 1;
// Both the width and the height must exceed this, so a 40 by 2 rectangle leaves no mark.
constexpr double kShapeMinimumExtent = 2;
// The comparison is strict: a line from (0, 0) to (3, 4) has length 5 and is dropped.
constexpr double kSegmentMinimumLength = 5;
// A radius of exactly 16 is accepted, unlike the two strict limits above.
constexpr double kMagnifierMinimumRadius = 16;
constexpr double kNewMagnifierZoom = 2;
// Chrome, handles and hover highlights reach this far past a mark's drawing bounds.
constexpr double kChromeReach = 48;

void publish(ScreenshotStatisticsType event) {
    ScreenshotStatistics::shared().sendValue.send(event);
}

bool isShift(std::uint64_t flags) {
    return (flags & EventModifierFlags::shift) != 0;
}

bool isCommand(std::uint64_t flags) {
    return (flags & EventModifierFlags::command) != 0;
}

bool followsShift(EditTool tool) {
    return tool == EditTool::rectangle || tool == EditTool::ellipse || tool == EditTool::arrow ||
           tool == EditTool::line;
}

// Closed rectangles: a stroke or marquee of zero width still reaches what it crosses.
bool touches(const QRectF& a, const QRectF& b) {
    // Edges that only meet count as touching. A marquee of zero width at x 10 reaches a mark
    // spanning 5 to 10, where QRectF::intersects would refuse a rectangle without width.
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

QRectF around(QPointF centre, double half) {
    return QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
}

} // namespace

// The range starts at 1, so a seed is never zero. Each call advances seedGenerator, which is why a
// gesture draws its seed once at the press and keeps it.
std::uint64_t EditCanvasModel::makeRoughSeed() {
    std::uniform_int_distribution<std::uint64_t> seeds(1,
                                                       std::numeric_limits<std::uint64_t>::max());
    return seeds(seedGenerator);
}

// The host's live keyboard state wins. The flags saved by the last pointer or modifier event serve
// when the host reports none.
bool EditCanvasModel::isShiftHeld() const {
    return isShift(m_host.liveModifierFlags().value_or(gesture.modifierFlags));
}

// Invalidates what the current gesture state covers, so callers that move a point call it before
// the change to wipe the old preview and again after it to draw the new one. Clearing a gesture's
// points first would leave nothing here to compute the area from.
void EditCanvasModel::repaintGesture() {
    // Every preview of a shape lies within its largest extent from the press point (a Shift
    // square, a loupe's circle, a rectangle's corner), plus what its stroke and heads add.
    const EditCanvasToolStyles& s = styles;
    const double margin =
        EditCanvasDrawing::drawingMargin(*this) +
        4 * std::max({s.currentPenLineWidth, s.currentArrowLineWidth, s.currentLineLineWidth,
                      s.currentRectangleLineWidth, s.currentEllipseLineWidth, 0.0});
    const EditCanvasGesture& g = gesture;
    if (g.shapeStart && g.shapeCurrent) {
        // The area is a square centred on the press point. With a press at (100, 100), the pointer
        // at (130, 140) and a margin of 20, the distance is 50, so the square runs from 30 to 170
        // on both axes.
        repaint(around(*g.shapeStart, geometry::length(*g.shapeCurrent - *g.shapeStart) + margin));
    }
    for (const auto* points : {&g.currentPenPoints, &g.currentMarkerPoints}) {
        if (*points && !(*points)->isEmpty()) {
            // Smoothing only moves the curve near its last points.
            const QList<QPointF>& list = **points;
            QRectF tail;
            // Starting four points from the end keeps the repainted area small however long the
            // stroke grows. The max with zero covers strokes that have fewer than four points.
            for (qsizetype i = std::max<qsizetype>(0, list.size() - 4); i < list.size(); ++i) {
                tail = geometry::includingPoint(tail.isNull() ? QRectF(list[i], QSizeF()) : tail,
                                                list[i]);
            }
            repaint(geometry::grown(tail, margin + currentMarkerLineWidth() * 6));
        }
    }
    if (g.pendingNumberCreate) {
        repaint(geometry::grown(
            geometry::rectHolding({g.pendingNumberCreate->start, g.pendingNumberCreate->current}),
            margin));
    }
    if (g.pendingTextCreate) {
        repaint(geometry::grown(
            geometry::rectHolding({g.pendingTextCreate->start, g.pendingTextCreate->current}),
            margin + 4 * styles.currentFontSize));
    }
    if (g.eraserSelection) {
        repaint(geometry::grown(
            geometry::rectHolding({g.eraserSelection->start, g.eraserSelection->current}), 3));
    }
    if (g.marqueeSelection) {
        repaint(geometry::grown(
            geometry::rectHolding({g.marqueeSelection->start, g.marqueeSelection->current}), 3));
    }
}

void EditCanvasModel::clearHover() {
    if (!hoveredAnnotationIndex) {
        return;
    }
    // The index is copied before the reset because the repaint below still needs it. It is checked
    // against the list size, since reading the mark's bounds with a stale index would run past the
    // end.
    const int index = *hoveredAnnotationIndex;
    hoveredAnnotationIndex.reset();
    if (index >= 0 && index < static_cast<int>(m_annotations.size())) {
        repaint(geometry::grown(
            ShapeDrawing::drawingBounds(*m_annotations[static_cast<std::size_t>(index)], bounds()),
            kChromeReach));
    }
}

// Used while a button is down. It skips the tests for marks and handles under the pointer that the
// two-argument updateMarkerPreview makes, so the preview stays visible over them.
void EditCanvasModel::showMarkerPreviewAt(QPointF point) {
    updateMarkerPreview(m_activeTool == EditTool::marker && bounds().contains(point)
                            ? std::optional<QPointF>(point)
                            : std::nullopt);
}

// Tries the possible targets in a fixed order: chrome buttons, the eraser, selection handles,
// marks, then empty canvas, where the active tool decides. The first match returns, so a handle
// lying over a mark wins, and a mark wins over starting a new shape. An ignored press starts no
// gesture.
void EditCanvasModel::mouseDown(const CanvasPointerInput& input) {
    CancelEditManger& flags = CancelEditManger::shared();
    const QPointF p = input.point;
    if (isSelectionMoveModeEnabled || flags.isColorPanelActive || flags.saveLockEdit ||
        !m_host.visibleCanvasRect().value_or(bounds()).contains(p)) {
        return;
    }
    gesture.modifierFlags = input.modifierFlags;
    const bool shift = isShift(input.modifierFlags);
    const bool command = isCommand(input.modifierFlags);
    // Read before commitActiveTextEditing runs, so a text gesture can still tell beginNewText at
    // the release that a field was open at the press.
    const bool hadTextField = activeTextField != nullptr;
    clearHover();

    const auto finish = [&] { showMarkerPreviewAt(p); };

    if (!shift && !command && m_primarySelectedIndex && pressChromeButton(p)) {
        finish();
        return;
    }
    // The eraser is handled before handles and hit testing, so a press on a mark starts an eraser
    // stroke instead of selecting the mark.
    if (m_activeTool == EditTool::eraser) {
        commitActiveTextEditing();
        clearSelection();
        flags.isSelectEdit = false;
        gesture.eraserSelection = EraserSelection{p, p, false};
        // Holds the state before the stroke. eraseWith commits it at the first deletion, and
        // mouseUp discards it if the stroke deleted nothing, so an empty stroke adds no undo step.
        pendingSnapshot = currentSnapshot();
        repaintGesture();
        finish();
        return;
    }
    if (!command && m_primarySelectedIndex && beginHandleDrag(p)) {
        finish();
        return;
    }

    std::optional<int> hit;
    // Scanning from the end makes the most recently appended mark win where several overlap.
    // hoverScan uses the same order, so the highlighted mark is the one a press picks.
    for (int i = static_cast<int>(m_annotations.size()) - 1; i >= 0; --i) {
        if (m_annotations[static_cast<std::size_t>(i)]->hitTest(p)) {
            hit = i;
            break;
        }
    }
    if (hit) {
        const int i = *hit;
        commitActiveTextEditing();
        if (shift || command) {
            std::set<int> selection = m_selectedIndexes;
            // Shift or Command toggles the mark. Removing it leaves no primary selection, while
            // adding it makes it the primary one. No dragState is set on this path, so a following
            // drag does not move the selection.
            if (selection.erase(i) > 0) {
                setSelection(std::move(selection), std::nullopt);
            } else {
                selection.insert(i);
                setSelection(std::move(selection), i);
            }
            refreshHoverAndCursor();
            finish();
            return;
        }
        // The mark must already be the sole selection, which the first click of the double click
        // takes care of. A double click with several marks selected therefore does not open the
        // text.
        if (input.clickCount >= 2 && m_selectedIndexes.size() == 1 && m_primarySelectedIndex == i &&
            m_annotations[static_cast<std::size_t>(i)]->as<TextAnnotation>()) {
            reopenTextAnnotation(i);
            finish();
            return;
        }
        // Pressing a member of a group keeps the group, so that the whole of it can be dragged. If
        // the pointer never passes the threshold, mouseUp narrows the selection to the pressed
        // mark.
        if (m_selectedIndexes.contains(i) && m_selectedIndexes.size() >= 2) {
            setSelection(m_selectedIndexes, i);
        } else {
            setSelection({i}, i);
            flags.isSelectEdit = true;
        }
        DragState drag{i, p, {}, false};
        for (int index : m_selectedIndexes) {
            // These are the marks as they stood at the press. Each drag step translates them by
            // the total offset, so no rounding or repeated offset builds up.
            drag.originals.emplace(index, m_annotations[static_cast<std::size_t>(index)]);
        }
        gesture.dragState = std::move(drag);
        // Taken now but committed only once the drag passes its threshold, so a plain click leaves
        // no undo step.
        pendingSnapshot = currentSnapshot();
        m_host.setCursor(CanvasCursor::closedHand);
        finish();
        return;
    }

    commitActiveTextEditing();
    if (m_activeTool == EditTool::none) {
        // Shift or Command keeps the current selection as the base that the marquee adds to. A
        // plain press starts from an empty base, which is also how a click on empty canvas
        // deselects.
        gesture.marqueeSelection =
            MarqueeSelection{p, p, shift || command ? m_selectedIndexes : std::set<int>{}, false};
        setSelection(gesture.marqueeSelection->initialIndexes, std::nullopt);
        finish();
        return;
    }
    // With a drawing tool active, a Command press on empty canvas starts no shape and leaves the
    // selection as it is.
    if (command) {
        finish();
        return;
    }
    clearSelection();
    flags.isSelectEdit = false;
    switch (m_activeTool) {
    case EditTool::pen:
        // The list starts with the press point, so a click without a drag still reaches
        // commitShape with one point.
        gesture.currentPenPoints = QList<QPointF>{p};
        break;
    case EditTool::marker:
        gesture.currentMarkerPoints = QList<QPointF>{p};
        break;
    case EditTool::spotlight:
    case EditTool::mosaic:
    case EditTool::arrow:
    case EditTool::line:
        gesture.shapeStart = gesture.shapeCurrent = p;
        gesture.shapeRoughSeed.reset();
        break;
    case EditTool::magnifier:
        gesture.shapeStart = gesture.shapeCurrent = p;
        gesture.shapeRoughSeed.reset();
        // The base image is resolved once at the press and held for the gesture. commitShape puts
        // this same image into the finished loupe and makes none if it is absent.
        gesture.magnifierBaseImage = resolveBaseImage();
        break;
    case EditTool::rectangle:
    case EditTool::ellipse:
        gesture.shapeStart = gesture.shapeCurrent = p;
        // Drawn at the press and reused by commitShape, so the seed stays the same from the first
        // drag to the finished mark.
        gesture.shapeRoughSeed = makeRoughSeed();
        break;
    case EditTool::numbered:
        gesture.pendingNumberCreate = PendingNumberCreate{p, p};
        break;
    case EditTool::text:
        gesture.pendingTextCreate = PendingTextCreate{p, p, hadTextField};
        break;
    case EditTool::emoji:
        // The emoji is placed on the press, so mouseUp has nothing to do for this tool. The
        // callback may be unset, and it is skipped when no emoji was chosen.
        if (stampEmoji(p) && onEmojiStamped) {
            onEmojiStamped();
        }
        break;
    case EditTool::none:
    case EditTool::eraser:
    case EditTool::scrollCapture:
        break;
    }
    repaintGesture();
    finish();
}

// Feeds whichever gesture mouseDown started. The started gesture is tested before the active tool,
// because moving a mark or pulling a handle is possible while a drawing tool is selected.
void EditCanvasModel::mouseDragged(const CanvasPointerInput& input) {
    const QPointF p = input.point;
    gesture.modifierFlags = input.modifierFlags;
    clearHover();
    showMarkerPreviewAt(p);
    EditCanvasGesture& g = gesture;

    if (g.handleDragState) {
        commitPendingSnapshot();
        handleDragStep(p);
        return;
    }
    if (g.dragState) {
        DragState& drag = *g.dragState;
        const QPointF d = p - drag.startMouse;
        if (!drag.didDrag) {
            // Movement below the threshold still counts as a click. Once didDrag is set the test
            // is skipped, so the marks can be dragged back to within a hair of where they began.
            if (std::hypot(d.x(), d.y()) < dragThreshold) {
                return;
            }
            drag.didDrag = true;
            commitPendingSnapshot();
        }
        const int count = static_cast<int>(m_annotations.size());
        for (const auto& [index, original] : drag.originals) {
            if (index >= 0 && index < count) {
                // The offset is measured from the press, not from the previous step. With a press
                // at x 10 and samples at 15 and 18, the original moves by 5 and then by 8, never
                // by 13.
                replaceAnnotation(index, translatedAnnotation(*original, d.x(), d.y()));
            }
        }
        return;
    }
    if (g.eraserSelection) {
        repaintGesture();
        g.eraserSelection->current = p;
        // The eraser covers the whole rectangle from the press point to the pointer. Marks it has
        // removed stay removed when the rectangle shrinks again.
        eraseWith(geometry::rectHolding({g.eraserSelection->start, p}));
        repaintGesture();
        return;
    }
    if (g.marqueeSelection) {
        updateMarquee(p);
        return;
    }
    if (g.pendingNumberCreate || g.pendingTextCreate) {
        repaintGesture();
        if (g.pendingNumberCreate) {
            g.pendingNumberCreate->current = p;
        } else {
            g.pendingTextCreate->current = p;
        }
        repaintGesture();
        return;
    }
    switch (m_activeTool) {
    case EditTool::pen:
    case EditTool::marker: {
        auto& points = m_activeTool == EditTool::pen ? g.currentPenPoints : g.currentMarkerPoints;
        // With the last point at (10, 10), a sample at (10.5, 10.5) is about 0.7 away and is
        // skipped, while (11, 10) is exactly 1 away and is kept.
        if (points &&
            (points->isEmpty() || geometry::length(p - points->last()) >= kFreehandSpacing)) {
            points->append(p);
            repaintGesture();
        }
        break;
    }
    case EditTool::spotlight:
    case EditTool::mosaic:
    case EditTool::magnifier:
    case EditTool::rectangle:
    case EditTool::ellipse:
    case EditTool::arrow:
    case EditTool::line:
        repaintGesture();
        // This is set even when the press began no shape, for example after a selection toggle.
        // Both repaintGesture and commitShape also require shapeStart, so such a drag draws
        // nothing.
        g.shapeCurrent = p;
        repaintGesture();
        break;
    default:
        break;
    }
}

// Ends the gesture that is in progress. Each branch repaints while the preview's points still
// exist, then clears them, and calls refreshHoverAndCursor last, because isHoverAllowed refuses as
// long as gesture state remains.
void EditCanvasModel::mouseUp(const CanvasPointerInput& input) {
    const QPointF p = input.point;
    gesture.modifierFlags = input.modifierFlags;
    EditCanvasGesture& g = gesture;
    CancelEditManger& flags = CancelEditManger::shared();

    if (g.marqueeSelection) {
        updateMarquee(p);
        repaintGesture();
        g.marqueeSelection.reset();
        notifyAnnotationSelected();
        refreshHoverAndCursor();
        return;
    }
    if (g.handleDragState) {
        endHandleDrag();
        return;
    }
    if (g.dragState) {
        const DragState drag = std::move(*g.dragState);
        g.dragState.reset();
        // After a real drag the snapshot was already committed at the threshold. After a click
        // nothing changed, so it can go.
        pendingSnapshot.reset();
        if (drag.didDrag) {
            std::set<int> moved;
            for (const auto& entry : drag.originals) {
                moved.insert(entry.first);
            }
            setSelection(moved, drag.index);
            warnAboutTextAnnotations(moved);
        } else {
            // A click on one member of a group reduces the selection to that mark.
            setSelection({drag.index}, drag.index);
            flags.isSelectEdit = true;
        }
        refreshHoverAndCursor();
        return;
    }
    if (g.eraserSelection) {
        repaintGesture();
        const bool deleted = g.eraserSelection->didDelete;
        g.eraserSelection.reset();
        if (!deleted) {
            pendingSnapshot.reset();
        }
        refreshHoverAndCursor();
        return;
    }
    if (g.pendingNumberCreate) {
        repaintGesture();
        // The badge goes where the press was, not where the pointer was released. The drag only
        // updates the pending state.
        const QPointF centre = g.pendingNumberCreate->start;
        publish(ScreenshotStatisticsType::stepNumbering);
        g.pendingNumberCreate.reset();
        pushUndoSnapshot();
        // The badge takes the current counter value, and the counter moves on afterwards. The line
        // width is limited to 2 through 7, so a style width of 9 is stored as 7.
        appendAnnotation(NumberAnnotation{centre, std::nullopt, std::nullopt, numberCounter,
                                          styles.currentNumberColor,
                                          std::clamp(styles.currentNumberLineWidth, 2.0, 7.0)});
        numberCounter += 1;
        refreshHoverAndCursor();
        return;
    }
    if (g.pendingTextCreate) {
        repaintGesture();
        // Copied before the reset, because beginNewText needs the start point and the wasEditing
        // flag.
        const PendingTextCreate text = *g.pendingTextCreate;
        g.pendingTextCreate.reset();
        beginNewText(text.start, p, text.wasEditing);
        return;
    }
    switch (m_activeTool) {
    case EditTool::none:
    case EditTool::eraser:
    case EditTool::numbered:
    case EditTool::text:
    case EditTool::emoji:
    case EditTool::scrollCapture:
        return;
    default:
        break;
    }
    // The preview area must be invalidated before commitShape and the resets below, since both the
    // area and the mark are computed from shapeStart and shapeCurrent.
    repaintGesture();
    commitShape(input);
    g.shapeStart.reset();
    g.shapeCurrent.reset();
    g.shapeRoughSeed.reset();
    if (m_activeTool == EditTool::magnifier) {
        g.magnifierBaseImage.reset();
    }
    refreshHoverAndCursor();
}

void EditCanvasModel::commitShape(const CanvasPointerInput& input) {
    EditCanvasGesture& g = gesture;
    const EditCanvasToolStyles& s = styles;
    // The undo snapshot comes before the append, so undoing removes exactly this mark. Shapes
    // rejected below never reach this helper and leave no undo step.
    const auto add = [this](Annotation mark) {
        pushUndoSnapshot();
        appendAnnotation(std::move(mark));
    };
    if (m_activeTool == EditTool::pen || m_activeTool == EditTool::marker) {
        const bool pen = m_activeTool == EditTool::pen;
        auto& points = pen ? g.currentPenPoints : g.currentMarkerPoints;
        if (pen && points) {
            publish(ScreenshotStatisticsType::freehandDrawing);
        }
        if (points && !points->isEmpty()) {
            const QPainterPath path = smoothedPath(*points);
            if (pen) {
                add(PenAnnotation{path, s.currentPenColor, s.currentPenLineWidth, 0});
            } else {
                add(MarkerAnnotation{path, s.currentMarkerColor, currentMarkerLineWidth(), 0});
            }
        }
        // Cleared here because mouseUp resets only the shape fields. A remaining list would keep
        // isHoverAllowed false.
        points.reset();
        return;
    }
    if (!g.shapeStart || !g.shapeCurrent) {
        // A release whose press drew nothing (a toggle, a button, an ignored press) is no use
        // of the tool.
        return;
    }
    // The events are sent before the size checks, so a click with one of these tools is counted
    // even when it leaves no mark.
    switch (m_activeTool) {
    case EditTool::mosaic:
        publish(ScreenshotStatisticsType::mosaicBlur);
        break;
    case EditTool::rectangle:
        publish(ScreenshotStatisticsType::rectangularAnnotation);
        break;
    case EditTool::ellipse:
        publish(ScreenshotStatisticsType::ellipticalAnnotation);
        break;
    case EditTool::arrow:
        publish(ScreenshotStatisticsType::arrowAnnotation);
        break;
    case EditTool::line:
        publish(ScreenshotStatisticsType::lineAnnotation);
        break;
    default:
        break;
    }
    const QPointF a = *g.shapeStart;
    QPointF b = *g.shapeCurrent;
    // The constraint is applied before the extent and length are measured, so the limits judge the
    // shape that is actually stored.
    if (isShift(input.modifierFlags)) {
        b = CanvasGeometry::shiftConstrained(m_activeTool, a, b);
    }
    const QRectF r = geometry::rectHolding({a, b});
    const bool bigEnough = r.width() > kShapeMinimumExtent && r.height() > kShapeMinimumExtent;
    const bool longEnough = geometry::length(b - a) > kSegmentMinimumLength;
    switch (m_activeTool) {
    case EditTool::spotlight:
        if (bigEnough) {
            add(SpotlightAnnotation{r});
        }
        break;
    case EditTool::mosaic: {
        if (!bigEnough) {
            break;
        }
        const std::optional<Image> base = resolveBaseImage();
        if (!base) {
            break;
        }
        const std::optional<MosaicRegion> region = makeMosaicImage(
            *base, s.currentMosaicStyle, r, m_canvasSize.width(), m_canvasSize.height(),
            s.currentMosaicBlockSize, s.currentMosaicBlurRadius);
        if (region) {
            // The mark takes the rectangle returned with the pixelated image, not the dragged one,
            // so that picture and frame belong together.
            add(MosaicAnnotation{region->rect, region->pixelatedImage, s.currentMosaicBlockSize,
                                 s.currentMosaicStyle,
                                 normalizedMosaicBlurRadius(s.currentMosaicBlurRadius)});
        }
        break;
    }
    case EditTool::magnifier: {
        // The press point is the centre and the release sets the radius. A drag of (12, 12) gives
        // about 17 and is accepted, while (10, 12) gives about 15.6 and is dropped.
        const double radius = geometry::length(b - a);
        if (g.magnifierBaseImage && radius >= kMagnifierMinimumRadius) {
            add(MagnifierAnnotation{a, radius, m_currentColor, s.currentLineWidth,
                                    kNewMagnifierZoom, *g.magnifierBaseImage, std::nullopt});
        }
        break;
    }
    case EditTool::rectangle:
    case EditTool::ellipse: {
        if (!bigEnough) {
            break;
        }
        const std::uint64_t seed = g.shapeRoughSeed ? *g.shapeRoughSeed : makeRoughSeed();
        const RoughShapeStyle rough = makeRoughShapeStyle(seed, r, s.currentLineWidth);
        if (m_activeTool == EditTool::rectangle) {
            add(RectAnnotation{r, s.currentRectangleColor, s.currentRectangleLineWidth,
                               s.currentShapeFillMode, s.currentShapeStrokeStyle, rough, 0});
        } else {
            add(EllipseAnnotation{r, s.currentEllipseColor, s.currentEllipseLineWidth,
                                  s.currentShapeFillMode, s.currentShapeStrokeStyle, rough, 0});
        }
        break;
    }
    case EditTool::arrow:
        if (longEnough) {
            add(ArrowAnnotation{a, b, s.currentArrowColor, s.currentArrowLineWidth,
                                s.currentArrowStyle, std::nullopt});
        }
        break;
    case EditTool::line:
        if (longEnough) {
            add(LineAnnotation{a, b, s.currentLineColor, s.currentLineLineWidth});
        }
        break;
    default:
        break;
    }
}

// Pressing or releasing a modifier sends no pointer event, so the preview would keep its old form
// until the next movement without this repaint.
void EditCanvasModel::flagsChanged(std::uint64_t modifierFlags) {
    gesture.modifierFlags = modifierFlags;
    if (gesture.shapeStart && followsShift(m_activeTool)) {
        repaintGesture();
    }
}

// Runs for drags and once more at the release, so the final pointer position counts even if no
// drag event reported it.
void EditCanvasModel::updateMarquee(QPointF point) {
    if (!gesture.marqueeSelection) {
        return;
    }
    MarqueeSelection& marquee = *gesture.marqueeSelection;
    if (!marquee.didDrag) {
        if (geometry::length(point - marquee.start) < dragThreshold) {
            return;
        }
        // Reached once per marquee, at the step where the press turns into a drag, because didDrag
        // is set just below.
        confirmDoubleClickBaseline.reset();
    }
    repaintGesture();
    marquee.current = point;
    marquee.didDrag = true;
    const QRectF area = geometry::rectHolding({marquee.start, point});
    // Rebuilt from the initial set at each step, so marks the marquee no longer reaches drop out.
    // Starting from {1}, reaching 2 and 3 gives {1, 2, 3}, and shrinking back to 2 gives {1, 2}.
    std::set<int> selection = marquee.initialIndexes;
    for (int i = 0; i < static_cast<int>(m_annotations.size()); ++i) {
        if (touches(CanvasGeometry::rotatedBoundingBox(*m_annotations[static_cast<std::size_t>(i)]),
                    area)) {
            selection.insert(i);
        }
    }
    setSelection(std::move(selection), std::nullopt);
    repaintGesture();
}

// The caller must have set gesture.eraserSelection, which is read below without a check.
void EditCanvasModel::eraseWith(const QRectF& eraser) {
    // Both sides must be under 1 to be ignored, so a stroke of 0 by 10 still erases while a
    // motionless click does not.
    if (eraser.width() < 1 && eraser.height() < 1) {
        return;
    }
    AnnotationList kept;
    kept.reserve(m_annotations.size());
    for (const AnnotationRef& mark : m_annotations) {
        if (!touches(CanvasGeometry::rotatedBoundingBox(*mark), eraser)) {
            kept.push_back(mark);
        }
    }
    if (kept.size() == m_annotations.size()) {
        return;
    }
    // Committing the snapshot only at the first deletion makes the whole stroke a single undo
    // step.
    if (!gesture.eraserSelection->didDelete) {
        commitPendingSnapshot();
        gesture.eraserSelection->didDelete = true;
    }
    setAnnotations(std::move(kept));
    // Selected indexes refer to the old list and could now name other marks.
    clearSelection();
    CancelEditManger::shared().isSelectEdit = false;
    resetNumberCounterIfNoBadges();
    refreshHoverAndCursor();
}

// Abandons the gesture without committing a mark. The repaint comes first because it reads the
// points that the following lines clear.
void EditCanvasModel::resetInteractionState() {
    repaintGesture();
    EditCanvasGesture& g = gesture;
    g.currentPenPoints.reset();
    g.currentMarkerPoints.reset();
    g.shapeStart.reset();
    g.shapeCurrent.reset();
    g.shapeRoughSeed.reset();
    g.magnifierBaseImage.reset();
    g.dragState.reset();
    g.handleDragState.reset();
    g.pendingNumberCreate.reset();
    g.pendingTextCreate.reset();
    if (g.emojiPreviewPoint) {
        repaint(around(*g.emojiPreviewPoint, 23));
        g.emojiPreviewPoint.reset();
    }
    updateMarkerPreview(std::nullopt);
    clearHover();
    // An eraser stroke that has deleted something has already committed its snapshot. This must be
    // tested before eraserSelection is reset below.
    if (!(g.eraserSelection && g.eraserSelection->didDelete)) {
        pendingSnapshot.reset();
    }
    g.eraserSelection.reset();
    g.marqueeSelection.reset();
    clearSelection();
    CancelEditManger::shared().isSelectEdit = false;
    if (EditCanvasTextField* field = activeTextField) {
        // The member is cleared first, so code run by cancelEditing finds no active field.
        activeTextField = nullptr;
        field->cancelEditing();
    }
}

} // namespace zs
