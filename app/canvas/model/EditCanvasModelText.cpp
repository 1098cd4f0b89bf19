// In-place text editing: opening a field for a new or re-edited text mark, placing it,
// turning its outcome into a mark and one undo step, and the two text warnings.
#include "CancelEditManger.h"
#include "CanvasGeometry.h"
#include "EditCanvasModel.h"
#include "MarkGeometry.h"
#include "ScreenshotStatistics.h"
#include "SelectionHandles.h"
#include "ShapeDrawing.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace zs {

namespace {

// Whole box width, padding included, used when there is no dragged or fixed frame and no stored
// wrapping width. With enough room to the right, plain text then wraps at 180 - 4 = 176 and a
// callout at 180 - 20 = 160.
constexpr double kDefaultFieldWidth = 180;
// Wrapping width left for a field opened close to the right bound: placeTextField moves the box
// left until this much text width plus both paddings fits.
constexpr double kRightReserve = 32;
// A drag shorter than this gives a new callout no tip.
constexpr double kCalloutTailMinimum = 18;
constexpr double kWarningSeconds = 4.0;

// Horizontal gap between the box and its text on each side. commitTextField repeats the callout's
// 10 and 4 as literals when it computes the origin, so these values must change together.
double paddingX(bool callout) {
    return callout ? 10 : 2;
}

double paddingY(bool callout) {
    return callout ? 4 : 2;
}

// Text made only of whitespace counts as blank, but text that passes the test is stored untrimmed.
bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

// The outline a callout's bubble takes around its text.
QRectF calloutOutline(const TextAnnotation& mark) {
    return geometry::grown(mark.calloutPath(mark.bubbleRect()).boundingRect(), 3);
}

/// A field's setup at its placement, in its font.
EditCanvasTextField::Setup placedSetup(const EditCanvasModel::TextFieldPlacement& placement,
                                       const QFont& font) {
    // Only geometry and font are filled in here. Colour, alignment, callout tips and initial text
    // stay at their defaults until the caller sets them.
    EditCanvasTextField::Setup setup;
    setup.frame = placement.frame;
    setup.textBox = placement.textBox;
    setup.wrappingWidth = placement.wrappingWidth;
    setup.maximumHeight = placement.maximumHeight;
    setup.font = font;
    return setup;
}

// Touching edges count as inside, and there is no tolerance for rounding.
bool inside(const QRectF& rect, const QRectF& container) {
    return rect.left() >= container.left() && rect.right() <= container.right() &&
           rect.top() >= container.top() && rect.bottom() <= container.bottom();
}

} // namespace

// Y grows upward here, so top is the larger y, b.bottom() the upper bound and b.top() the lower
// one. Example for plain text: bounds 0,0 400x300, line height 19.2, x 390, top 10, default width
// 180. L becomes 20, x is pulled back to 364, top raised to 24, the width cut to 36 and the height
// is 24. The box is 364,0 36x24, the field frame 366,2 32x20, lines wrap at 32 and the maximum
// height is 20.
EditCanvasModel::TextFieldPlacement
EditCanvasModel::placeTextField(const QRectF& b, bool callout, double lineHeight, double x,
                                double top, const std::optional<QRectF>& fixedFrame,
                                double defaultWidth) {
    const double padX = paddingX(callout);
    const double padY = paddingY(callout);
    const double L = std::ceil(lineHeight);
    // A fixed frame overrides the position passed in. Its bottom() is its upper edge, the edge
    // from which the text runs down.
    if (fixedFrame) {
        x = fixedFrame->left();
        top = fixedFrame->bottom();
    }
    x = std::max(x, b.left());
    // The inner max lets the left bound win when the bounds are narrower than the reserve, so x
    // never ends up left of them.
    x = std::min(x, std::max(b.left(), b.right() - 2 * padX - kRightReserve));
    // First raised so that one padded line fits above the lower bound, then capped at the upper
    // bound. In bounds lower than one line the cap wins because it comes last.
    top = std::max(top, b.top() + L + 2 * padY);
    top = std::min(top, b.bottom());
    const double available = std::max(b.right() - x, 1.0);
    const double width = std::min(available, fixedFrame ? fixedFrame->width() : defaultWidth);
    // One padded line, or the fixed frame's height if that is larger, but no more than the room
    // beneath top.
    const double height = std::min(std::max(top - b.top(), 1.0),
                                   std::max(2 * padY + L, fixedFrame ? fixedFrame->height() : 0));
    TextFieldPlacement placement;
    placement.textBox = QRectF(x, top - height, width, height);
    // A callout's field covers the whole box because the bubble margins belong to it. A plain
    // field sits 2 inside on every side.
    placement.frame = callout ? placement.textBox : placement.textBox.adjusted(2, 2, -2, -2);
    placement.wrappingWidth = std::max(width - 2 * padX, 1.0);
    // Measured from the frame's upper edge down to the lower bound, since the field grows
    // downward. Plain text also keeps its 2 of padding free there.
    placement.maximumHeight = std::max(placement.frame.bottom() - b.top() - (callout ? 0 : 2), 1.0);
    return placement;
}

std::optional<QRectF> EditCanvasModel::draggedTextBox(QPointF start, QPointF current) const {
    return CanvasGeometry::draggedTextBox(
        start, current, styles.currentTextCallout,
        annotationFont(m_currentFontName, styles.currentFontSize));
}

// With wasEditing set nothing happens at all: no statistics entry, no snapshot and no field.
void EditCanvasModel::beginNewText(QPointF start, QPointF end, bool wasEditing) {
    if (wasEditing) {
        return;
    }
    ScreenshotStatistics::shared().sendValue.send(ScreenshotStatisticsType::textAnnotation);
    const bool callout = styles.currentTextCallout;
    std::optional<QPointF> tip;
    // The drag's end becomes the tip only if it is far enough from the start: a drag of (10, 10)
    // is about 14.1 long and gives none, one of (20, 0) gives a tip at its end.
    if (callout && geometry::length(end - start) >= kCalloutTailMinimum) {
        tip = end;
    }
    const std::optional<QRectF> box = draggedTextBox(start, end);
    // Taken before the field opens, so a commit becomes one undo step back to this state. Clearing
    // the original makes commitTextField append a new mark instead of replacing one.
    pendingSnapshot = currentSnapshot();
    editingOriginalAnnotation.reset();
    editingOriginalIndex.reset();

    const QFont font = annotationFont(m_currentFontName, styles.currentFontSize);
    // The start is shifted by the padding so that the text, not the edge of its box, begins at the
    // press. A dragged box replaces this position.
    const TextFieldPlacement placement = placeTextField(
        bounds(), callout, ShapeDrawing::lineHeight(font), start.x() - paddingX(callout),
        start.y() + paddingY(callout), box, kDefaultFieldWidth);
    EditCanvasTextField::Setup setup = placedSetup(placement, font);
    setup.alignment = m_currentTextAlignment;
    setup.annotationFontName = m_currentFontName;
    setup.annotationColor = m_currentFontColor;
    setup.hasStroke = styles.currentTextStroke;
    setup.hasCallout = callout;
    setup.calloutTip = tip;
    openTextField(std::move(setup));
}

// An index out of range, or one that points to a mark of another kind, is ignored.
void EditCanvasModel::reopenTextAnnotation(int index) {
    if (index < 0 || index >= static_cast<int>(m_annotations.size())) {
        return;
    }
    if (const auto* text = m_annotations[static_cast<std::size_t>(index)]->as<TextAnnotation>()) {
        reopenTextAnnotation(index, *text);
    }
}

void EditCanvasModel::reopenTextAnnotation(int index, const TextAnnotation& text) {
    clearSelection();
    CancelEditManger::shared().isSelectEdit = false;
    // One turn later, so the press that asked for it has been handled in full.
    QTimer::singleShot(0, [this, alive = m_lifetime.token(), index, text] {
        // The model may be gone when the timer fires, hence the token. The text was captured by
        // value, and the index is range-checked again in beginEditingTextAnnotation because the
        // list can change in between.
        if (alive) {
            beginEditingTextAnnotation(text, index);
        }
    });
}

// Lifts the mark out of the list while its field is open, so it is not drawn beneath the field.
// Commit, cancel and a failed opening each rely on the original and index remembered here.
void EditCanvasModel::beginEditingTextAnnotation(const TextAnnotation& text, int index) {
    const QFont font = annotationFont(text.fontName, text.fontSize);
    const double lineHeight = ShapeDrawing::lineHeight(font);
    // Must come before the erase below, otherwise undo would return to a canvas without the mark.
    pendingSnapshot = currentSnapshot();
    clearHover();
    if (index >= 0 && index < static_cast<int>(m_annotations.size())) {
        const AnnotationRef mark = m_annotations[static_cast<std::size_t>(index)];
        if (const auto* original = mark->as<TextAnnotation>()) {
            editingOriginalAnnotation = *original;
            // Keeps the place in the list so that the mark returns to the same stacking position.
            editingOriginalIndex = index;
            // Measured before the erase and repainted after it, so the area is redrawn without the
            // mark.
            const QRectF dirty = repaintBounds(*mark);
            m_annotations.erase(m_annotations.begin() + index);
            repaint(dirty);
        }
    }
    const bool callout = text.hasCallout;
    std::optional<QRectF> fixed;
    // The stored frame is relative to the text's origin, while placement works in canvas
    // coordinates.
    if (text.selectionFrame) {
        fixed = text.selectionFrame->translated(text.origin);
    }
    // Adds back the padding that placeTextField subtracts, so a stored wrapping width of 160 gives
    // a box of 180 and wraps at 160 again where the bounds leave room.
    const double defaultWidth = text.calloutWrappingWidth
                                    ? *text.calloutWrappingWidth + 2 * paddingX(callout)
                                    : kDefaultFieldWidth;
    // The field's top is the top of the text block as drawn: the origin is its lower-left
    // corner, one line box per line.
    const double top = text.origin.y() + text.textFrame().height() + paddingY(callout);
    const TextFieldPlacement placement =
        placeTextField(bounds(), callout, lineHeight, text.origin.x() - paddingX(callout), top,
                       fixed, defaultWidth);
    EditCanvasTextField::Setup setup = placedSetup(placement, font);
    setup.alignment = text.alignment;
    setup.annotationFontName = text.fontName;
    setup.annotationColor = text.color;
    setup.hasStroke = text.hasStroke;
    setup.hasCallout = callout;
    setup.calloutTip = text.calloutTip;
    setup.secondCalloutTip = text.secondCalloutTip;
    setup.rotation = text.rotation;
    setup.text = text.text;
    setup.selectsAll = true;
    openTextField(std::move(setup));
}

// Shared end of both ways into editing. The callers must have set pendingSnapshot and the original
// first, because the callbacks and the failure branch work on them.
void EditCanvasModel::openTextField(EditCanvasTextField::Setup setup) {
    // The field is known only once the host made it; its callbacks find it here.
    auto opened = std::make_shared<EditCanvasTextField*>(nullptr);
    const LifetimeGuard::Token alive = m_lifetime.token();
    // The holder is null until the host has returned. A commit or cancel reported during opening
    // therefore passes null, which both handlers ignore.
    setup.onCommit = [this, alive, opened](const QString& text) {
        if (alive) {
            commitTextField(*opened, text);
        }
    };
    setup.onCancel = [this, alive, opened] {
        if (alive) {
            cancelTextField(*opened);
        }
    };
    setup.onChange = [this, alive] {
        if (alive) {
            m_host.setNeedsDisplay();
        }
    };
    setup.onOverflow = [this, alive] {
        if (alive) {
            showTextWarningToast();
        }
    };
    EditCanvasTextField* field = m_host.openTextField(setup);
    if (!field) {
        // Nothing to type into: the canvas stays as it was.
        if (editingOriginalAnnotation && editingOriginalIndex) {
            // A re-edited mark was already taken out of the list, so it goes back to its place.
            // Dropping the snapshot leaves no undo step behind.
            insertAnnotation(*editingOriginalIndex, makeAnnotationRef(*editingOriginalAnnotation));
        }
        editingOriginalAnnotation.reset();
        editingOriginalIndex.reset();
        pendingSnapshot.reset();
        return;
    }
    *opened = field;
    activeTextField = field;
}

// The index is clamped because the list may have changed since it was remembered: index 5 in a
// list of three inserts at 3, the end.
void EditCanvasModel::insertAnnotation(int index, AnnotationRef mark) {
    const int at = std::clamp(index, 0, static_cast<int>(m_annotations.size()));
    m_annotations.insert(m_annotations.begin() + at, mark);
    repaint(repaintBounds(*mark));
}

void EditCanvasModel::removeTextField(EditCanvasTextField* field) {
    field->removeFromCanvas();
    // Compared first, so that ending an older field does not clear the pointer to a newer one.
    if (activeTextField == field) {
        activeTextField = nullptr;
    }
    if (m_activeTool == EditTool::text) {
        m_host.focusCanvas();
    }
}

// Ends in one of four ways: a new mark is appended, a re-edited one is replaced in place, a
// re-edited one left blank is deleted, or a blank new one leaves no trace. The first three commit
// the pending snapshot as one undo step.
void EditCanvasModel::commitTextField(EditCanvasTextField* field, const QString& text) {
    if (!field) {
        return;
    }
    // Read before the field is taken off the canvas, as everything below is built from this state.
    const EditCanvasTextField::LiveState state = field->liveState();
    removeTextField(field);
    const std::optional<TextAnnotation> original = editingOriginalAnnotation;
    const std::optional<int> originalIndex = editingOriginalIndex;
    editingOriginalAnnotation.reset();
    editingOriginalIndex.reset();

    if (!isBlank(text)) {
        // The field's own font decides the size. Without one, the current style's size is used
        // with the field's font name.
        const QFont font = state.font
                               ? *state.font
                               : annotationFont(state.annotationFontName, styles.currentFontSize);
        TextAnnotation mark;
        mark.text = text;
        mark.fontSize = font.pointSizeF();
        // The origin is the text's corner, so a callout's is moved in from the bubble frame by its
        // padding.
        mark.origin =
            state.hasCallout ? state.frame.topLeft() + QPointF(10, 4) : state.frame.topLeft();
        mark.color = state.annotationColor;
        mark.fontName = state.annotationFontName;
        mark.rotation = state.rotation;
        mark.hasStroke = state.hasStroke;
        mark.hasCallout = state.hasCallout;
        mark.calloutTip = state.calloutTip;
        mark.secondCalloutTip = state.secondCalloutTip;
        mark.alignment = state.alignment;
        if (state.hasCallout) {
            mark.calloutWrappingWidth = state.wrappingWidth;
        }
        // The frame is stored relative to the origin, so a moved origin needs the opposite shift:
        // with the origin going from 100 to 110, a left edge of -5 becomes -15 and stays at 95 on
        // the canvas.
        if (original && original->selectionFrame) {
            mark.selectionFrame =
                original->selectionFrame->translated(original->origin - mark.origin);
        }
        if (state.textBox) {
            if (state.hasCallout) {
                // An overflowing callout keeps its top.
                const double needed = measureTextSize(text, font, state.wrappingWidth).height() + 8;
                // The 8 added above is the vertical padding of both sides. Text needing 120 under
                // a maximum of 100 lowers the origin by 20, and text that fits leaves it alone.
                mark.origin.ry() -= std::max(0.0, needed - state.maximumHeight);
            } else {
                // A re-edited mark is laid out around the centre it had before, taken from the
                // bubble outline if it was a callout then. New text uses the centre of its
                // reserved box.
                const QPointF anchor =
                    original ? (original->hasCallout ? calloutOutline(*original).center()
                                                     : original->bounds().center())
                             : state.textBox->center();
                mark =
                    TextAnnotation::layout(mark, *state.textBox, anchor, !original, bounds().top());
            }
        }
        if (original && originalIndex) {
            insertAnnotation(*originalIndex, makeAnnotationRef(mark));
        } else {
            appendAnnotation(mark);
        }
        commitPendingSnapshot();
    } else if (original) {
        // The mark stays deleted; undo brings it back.
        commitPendingSnapshot();
    } else {
        // Nothing was added or removed, so no undo step may remain.
        pendingSnapshot.reset();
    }
    m_host.setNeedsDisplay();
    refreshHoverAndCursor();
}

// Puts a re-edited mark back unchanged and drops the snapshot, so a cancelled edit cannot be
// undone as a step. The original is read before it is reset.
void EditCanvasModel::cancelTextField(EditCanvasTextField* field) {
    if (!field) {
        return;
    }
    removeTextField(field);
    if (editingOriginalAnnotation && editingOriginalIndex) {
        insertAnnotation(*editingOriginalIndex, makeAnnotationRef(*editingOriginalAnnotation));
    }
    editingOriginalAnnotation.reset();
    editingOriginalIndex.reset();
    pendingSnapshot.reset();
    m_host.setNeedsDisplay();
    refreshHoverAndCursor();
}

// Plain text is first compared with its own frame, sideways only and without rotation since both
// share the same axes. After that the rotated box of any text is compared with the whole canvas,
// not with bounds().
bool EditCanvasModel::textSticksOut(const TextAnnotation& text) const {
    QRectF r = text.bounds();
    if (text.hasStroke && !text.hasCallout) {
        // Makes room for the outline in proportion to the font: size 50 grows the box by 1.5.
        r = geometry::grown(r, text.fontSize * 6 / 200);
    }
    if (text.selectionFrame && !text.hasCallout) {
        const QRectF f = text.selectionFrame->translated(text.origin);
        // Half a point of tolerance absorbs measuring differences: with a right edge of 100, text
        // reaching 100.4 passes and 100.6 does not.
        if (r.left() < f.left() - 0.5 || r.right() > f.right() + 0.5) {
            return true;
        }
    }
    return !inside(SelectionHandles::rotatedBoundingBox(r, Annotation(text)),
                   QRectF(QPointF(0, 0), m_canvasSize));
}

bool EditCanvasModel::hasTextOutsideSelection() const {
    // The open field is asked separately because its text is not in the mark list while it is
    // being edited.
    if (activeTextField && activeTextField->isOverflowing()) {
        return true;
    }
    return std::any_of(m_annotations.begin(), m_annotations.end(), [this](const AnnotationRef& m) {
        const auto* text = m->as<TextAnnotation>();
        return text && textSticksOut(*text);
    });
}

void EditCanvasModel::showTextWarningToast() {
    m_host.showToast(QStringLiteral("textAnnotationOverflow"), kWarningSeconds);
}

// Shows one toast at most. Two passes are needed so that overflowing text anywhere in the set
// takes precedence over a frame outside the bounds, whatever the index order. Indexes that are out
// of range or not text are skipped.
void EditCanvasModel::warnAboutTextAnnotations(const std::set<int>& indexes) {
    std::vector<const TextAnnotation*> texts;
    for (int i : indexes) {
        if (i >= 0 && i < static_cast<int>(m_annotations.size())) {
            if (const auto* text =
                    m_annotations[static_cast<std::size_t>(i)]->as<TextAnnotation>()) {
                texts.push_back(text);
            }
        }
    }
    for (const TextAnnotation* text : texts) {
        if (textSticksOut(*text)) {
            showTextWarningToast();
            return;
        }
    }
    for (const TextAnnotation* text : texts) {
        // The frame is the one set by resizing if there is one, then the bubble outline for a
        // callout, then the plain text bounds.
        const QRectF frame = text->selectionFrame ? text->selectionFrame->translated(text->origin)
                             : text->hasCallout   ? calloutOutline(*text)
                                                  : text->bounds();
        if (!inside(SelectionHandles::rotatedBoundingBox(frame, Annotation(*text)), bounds())) {
            m_host.showToast(QStringLiteral("textAnnotationFrameOutsideSelection"),
                             kWarningSeconds);
            return;
        }
    }
}

} // namespace zs
