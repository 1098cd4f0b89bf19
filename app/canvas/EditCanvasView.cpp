/*
 * Connects the edit canvas model to a Qt widget. Mouse events become region points with modifier
 * flags and a click count and go out through onPointerInput, which by default leads to the model;
 * keys are translated and offered to the model directly. In the other direction the model calls
 * this view as its host to repaint, set cursors, open a text field or ask for the pointer. The
 * model holds the size, zoom and turn, so the setters write there first and then call
 * applyGeometry, which carries them over to the widget.
 */
#include "EditCanvasView.h"

#include "CanvasCursorTable.h"
#include "EditableTextField.h"
#include "HotKeys.h"
#include "KeyEventTranslation.h"
#include "LocalizedBundle.h"
#include "ScreenCanvasImageServices.h"
#include "SelectionChromeDrawing.h"
#include "SelectionView.h"
#include "ToastWindow.h"
#include "UserDefaults.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <cmath>

namespace zs {

namespace {

// The beautify container works out turns for its canvas with a formula of its own, so the two have
// to agree on the direction.
int quarterTurns(ImageRotation rotation) {
    // The region turns clockwise on screen; a left rotation is a quarter turn the other way.
    switch (rotation) {
    case ImageRotation::none:
        return 0;
    case ImageRotation::left:
        return 3;
    case ImageRotation::upsideDown:
        return 2;
    case ImageRotation::right:
        return 1;
    }
    return 0;
}

} // namespace

EditCanvasView::EditCanvasView(QWidget* parent)
    : EditCanvasView(UserDefaults::standard(), parent) {}

// Mouse tracking is needed for moves without a pressed button, which drive hovering. The handler
// set here is a replaceable default, and the closing applyGeometry gives the widget its first size
// and transform.
EditCanvasView::EditCanvasView(UserDefaults& store, QWidget* parent)
    : EditorDrawingRegion(parent), m_model(std::make_unique<EditCanvasModel>(*this, store)),
      m_decorations(SelectionChromeDrawing::decorations()) {
    m_model->imageServices = ScreenCanvasImageServices::shared();
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    onPointerInput = [this](PointerPhase phase, const CanvasPointerInput& input) {
        deliverToModel(phase, input);
    };
    applyGeometry();
}

// Hovering and leaving pass on just the point; modifiers and click count matter to the model only
// for presses, drags and releases.
void EditCanvasView::deliverToModel(PointerPhase phase, const CanvasPointerInput& input) {
    switch (phase) {
    case PointerPhase::down:
        m_model->mouseDown(input);
        break;
    case PointerPhase::dragged:
        m_model->mouseDragged(input);
        break;
    case PointerPhase::up:
        m_model->mouseUp(input);
        break;
    case PointerPhase::moved:
        m_model->handleMouseMoved(input.point);
        break;
    case PointerPhase::exited:
        m_model->handleMouseExited(input.point);
        break;
    }
}

// Left to Qt, the child field would be destroyed by the base class after the model is gone, and
// its callbacks could reach a dead model. The model's pointer is cleared first so that it never
// refers to a deleted field. Deleting is harmless if the field has already gone, as the pointer is
// then null.
EditCanvasView::~EditCanvasView() {
    // The field goes before the model it reports to.
    m_model->activeTextField = nullptr;
    delete m_textField.data();
}

void EditCanvasView::setCanvasSize(QSizeF size) {
    m_model->setCanvasSize(size);
    applyGeometry();
}

void EditCanvasView::setPresentationScale(double scale) {
    m_model->presentationScale = scale;
    applyGeometry();
}

void EditCanvasView::setImageRotation(ImageRotation rotation) {
    m_model->imageRotation = rotation;
    applyGeometry();
}

void EditCanvasView::setPreviewsAcrossSelectionEdge(bool across) {
    m_model->previewsAcrossSelectionEdge = across;
    setNeedsDisplay();
}

void EditCanvasView::applyGeometry() {
    const double scale = std::isfinite(m_model->presentationScale) && m_model->presentationScale > 0
                             ? m_model->presentationScale
                             : 1.0;
    BoundsTransform transform;
    transform.scale = scale;
    transform.quarterTurns = quarterTurns(m_model->imageRotation);
    transform.yUp = true;
    setBoundsTransform(transform);
    QSizeF shown = m_model->bounds().size() * scale;
    if (transform.quarterTurns % 2 == 1) {
        shown.transpose();
    }
    resize(static_cast<int>(std::lround(shown.width())),
           static_cast<int>(std::lround(shown.height())));
    if (m_textField) {
        m_textField->setPlacement(textFieldPlacement());
    }
    setNeedsDisplay();
}

// The point mapping follows the view's current transform, but the scale is a copy, so
// applyGeometry hands an open field a new placement after each change. The captured view outlives
// the field, which the destructor deletes.
EditableTextField::Placement EditCanvasView::textFieldPlacement() {
    const double scale = boundsTransform().scale;
    return {[this](QPointF point) { return mapRegionPointTo(this, point); }, scale};
}

// Configures the field fully before showing it: width, font and placement come ahead of the text,
// and the size is fitted once the text is in. The view keeps a pointer for later placement and
// clean-up; making the returned field the model's active one is left to the caller.
EditCanvasTextField* EditCanvasView::openTextField(const EditCanvasTextField::Setup& setup) {
    auto* field = new EditableTextField(setup.frame, this);
    field->textBox = setup.textBox;
    field->maximumHeight = setup.maximumHeight;
    field->annotationFontName = setup.annotationFontName;
    field->annotationColor = setup.annotationColor;
    field->hasStroke = setup.hasStroke;
    field->hasCallout = setup.hasCallout;
    field->calloutTip = setup.calloutTip;
    field->secondCalloutTip = setup.secondCalloutTip;
    field->rotation = setup.rotation;
    field->onCommit = setup.onCommit;
    field->onCancel = setup.onCancel;
    field->onChange = setup.onChange;
    field->onOverflow = setup.onOverflow;
    field->setWrappingWidth(setup.wrappingWidth);
    field->setCanvasFont(setup.font);
    field->setPlacement(textFieldPlacement());
    field->setPlainText(setup.text);
    field->setTextAlignment(setup.alignment);
    field->applyAppearance();
    // The field's undo starts with what the user types.
    field->document()->clearUndoRedoStacks();
    m_textField = field;
    field->show();
    // Brought to the front so that no sibling widget covers the field while the user types.
    field->raise();
    field->updateSize(field->currentText());
    // Selecting everything lets typing replace the text; otherwise the caret goes to the end, so
    // that typing continues it.
    if (setup.selectsAll && !setup.text.isEmpty()) {
        field->selectAll();
    } else {
        field->moveCursor(QTextCursor::End);
    }
    field->setFocus(Qt::OtherFocusReason);
    return field;
}

void EditCanvasView::focusCanvas() {
    setFocus(Qt::OtherFocusReason);
}

std::optional<Image> EditCanvasView::shadowBaseImage() const {
    const EditCanvasModel& m = *m_model;
    // The first image present wins, so the order of this list decides which silhouette casts the
    // shadow. Pointers spare copying the candidates that aren't used.
    for (const std::optional<Image>* candidate :
         {&m.previewImage, &m.externalBaseImage, &m.windowBaseImage, &m.overrideBaseImage}) {
        if (*candidate) {
            return **candidate;
        }
    }
    return std::nullopt;
}

std::optional<double> EditCanvasView::beautifyCornerRadius() const {
    return m_model->beautifyCornerRadius;
}

void EditCanvasView::setBeautifyCornerRadius(std::optional<double> radius) {
    m_model->beautifyCornerRadius = radius;
    setNeedsDisplay();
}

void EditCanvasView::setDrawsTransparencyBackdrop(bool draws) {
    if (m_model->drawsTransparencyBackdrop == draws) {
        return;
    }
    m_model->drawsTransparencyBackdrop = draws;
    setNeedsDisplay();
}

QRectF EditCanvasView::drawingBounds() const {
    return EditCanvasDrawing::drawingBounds(*m_model);
}

// The same flag that setPreviewsAcrossSelectionEdge stores, so the region and the model can't
// disagree about drawing past the edge.
bool EditCanvasView::drawsOutsideBounds() const {
    return m_model->previewsAcrossSelectionEdge;
}

// The clip's bounding box is in the painter's logical coordinates, which here are region
// coordinates. Without a clip, no dirty area is passed at all, which differs from passing an empty
// one.
void EditCanvasView::drawRegion(QPainter& painter) {
    std::optional<QRectF> dirty;
    if (painter.hasClipping()) {
        dirty = painter.clipBoundingRect();
    }
    EditCanvasDrawing::drawRegion(painter, *m_model, m_decorations, &m_cache, dirty);
}

bool EditCanvasView::undo() {
    return m_model->undo();
}

bool EditCanvasView::redo() {
    return m_model->redo();
}

namespace {

KeyPress keyPress(const EditorKeyEvent& event) {
    return KeyPress{event.keyCode, event.modifierFlags, event.isRepeat};
}

} // namespace

bool EditCanvasView::handleEditCommandKey(const EditorKeyEvent& event) {
    return m_model->handleEditCommandKey(keyPress(event));
}

bool EditCanvasView::nudgeSelection(const EditorKeyEvent& event) {
    return m_model->nudgeSelection(keyPress(event));
}

bool EditCanvasView::deleteSelection() {
    return m_model->deleteSelection();
}

void EditCanvasView::clearSelection() {
    m_model->clearSelection();
}

// Asks the model rather than m_textField, which may still point to a field the model no longer
// counts as active.
bool EditCanvasView::hasActiveTextField() const {
    return m_model->activeTextField != nullptr;
}

// The base class has to be named: an unqualified call would come back here without end.
void EditCanvasView::setNeedsDisplay() {
    EditorDrawingRegion::setNeedsDisplay();
}

void EditCanvasView::setNeedsDisplayInRect(const QRectF& rect) {
    EditorDrawingRegion::setNeedsDisplayInRect(rect);
}

void EditCanvasView::setCursor(CanvasCursor cursor) {
    // The ratio is read on each call, so after a move to another screen the next cursor change
    // picks a picture that suits it.
    QWidget::setCursor(CanvasCursorTable::cursor(cursor, devicePixelRatioF()));
}

// Returns true only when it has set a resize cursor. On false the cursor is untouched and the
// caller can choose one. The selection must exist, be in its selected state, accept interaction
// and have a rectangle.
bool EditCanvasView::showSelectionHandleCursor(QPointF point) {
    SelectionView* selection = m_hostSelectionView.data();
    if (!selection || selection->state() != SelectionModel::State::selected ||
        !selection->model().selectionInteractionEnabled || !selection->selectionRect()) {
        return false;
    }
    // Two steps: from the canvas's region to the selection widget's coordinates, then into that
    // widget's own region, where its rectangle is measured.
    const QPointF there = selection->regionPointFromWidget(mapRegionPointTo(selection, point));
    const std::optional<SelectionModel::HandlePosition> handle =
        SelectionModel::handle(there, *selection->selectionRect(), SelectionModel::handleHitSize);
    if (!handle) {
        return false;
    }
    QWidget::setCursor(SelectionModel::resizeCursor(*handle));
    return true;
}

void EditCanvasView::showToast(const QString& key, double seconds) {
    std::optional<QPointF> centre;
    if (const QScreen* screen = m_model->captureScreen ? m_model->captureScreen.data()
                                                       : QGuiApplication::primaryScreen()) {
        // Converted to QRectF because the integer centre falls short: a 1920 × 1080 screen at the
        // origin gives (960, 540) here and (959, 539) from QRect. With no screen at all, the toast
        // gets no centre.
        centre = QRectF(screen->geometry()).center();
    }
    ToastWindow::present(localized(key), centre, seconds);
}

// Tests the whole window's frame, not the canvas, so the result can lie outside the canvas when
// the pointer is over another part of the window.
std::optional<QPointF> EditCanvasView::pointerLocation() const {
    const QWidget* host = window();
    const QPoint global = QCursor::pos();
    if (!host || !host->isVisible() || !host->frameGeometry().contains(global)) {
        return std::nullopt;
    }
    return regionPointFromWidget(QPointF(mapFromGlobal(global)));
}

std::optional<QRectF> EditCanvasView::visibleCanvasRect() const {
    if (!isVisible()) {
        return std::nullopt;
    }
    return visibleRect();
}

// Asks the window system for the keys held now; the state Qt remembers from the last event may be
// behind.
std::optional<std::uint64_t> EditCanvasView::liveModifierFlags() const {
    return modifierFlags(QGuiApplication::queryKeyboardModifiers());
}

void EditCanvasView::canvasGeometryChanged() {
    applyGeometry();
}

// Qt's Control becomes the command flag and Meta becomes control, so Ctrl+Shift arrives as command
// and shift together.
std::uint64_t EditCanvasView::modifierFlags(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) {
        flags |= EventModifierFlags::shift;
    }
    if (modifiers & Qt::ControlModifier) {
        flags |= EventModifierFlags::command;
    }
    if (modifiers & Qt::MetaModifier) {
        flags |= EventModifierFlags::control;
    }
    if (modifiers & Qt::AltModifier) {
        flags |= EventModifierFlags::option;
    }
    return flags;
}

void EditCanvasView::deliver(PointerPhase phase, const QMouseEvent& event, int clickCount) {
    const CanvasPointerInput input{regionPointFromWidget(event.position()),
                                   modifierFlags(event.modifiers()), clickCount};
    // Stored before the handler runs, so the gesture has the current modifiers even when a
    // replaced handler doesn't pass the input to the model.
    m_model->gesture.modifierFlags = input.modifierFlags;
    if (onPointerInput) {
        onPointerInput(phase, input);
    }
}

// Must run exactly once per left press, since it advances the count. Each press is compared with
// the one before it, not with the first: three quick presses in place give 1, 2, 3, and a press
// too late or too far away starts again at 1. Before the first press the timer is invalid, which
// also gives 1.
int EditCanvasView::countClick(const QMouseEvent& event) {
    // Qt reports no count past a double click, so triple and later clicks are counted here.
    const QStyleHints* hints = QGuiApplication::styleHints();
    const QPointF position = event.globalPosition();
    const QPointF moved = position - m_lastClickPosition;
    const bool continues = m_lastClick.isValid() &&
                           m_lastClick.elapsed() <= hints->mouseDoubleClickInterval() &&
                           std::hypot(moved.x(), moved.y()) <= hints->startDragDistance();
    m_clickCount = continues ? m_clickCount + 1 : 1;
    m_lastClick.start();
    m_lastClickPosition = position;
    return m_clickCount;
}

void EditCanvasView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        EditorDrawingRegion::mousePressEvent(event);
        return;
    }
    deliver(PointerPhase::down, *event, countClick(*event));
}

// Qt sends the second press of a quick pair here instead of to mousePressEvent. It is delivered as
// an ordinary press with its count, or the model would miss it.
void EditCanvasView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        EditorDrawingRegion::mouseDoubleClickEvent(event);
        return;
    }
    deliver(PointerPhase::down, *event, countClick(*event));
}

void EditCanvasView::mouseMoveEvent(QMouseEvent* event) {
    // Checks the buttons held, because a move event names no button of its own. A drag with only
    // another button held counts as plain movement.
    deliver(event->buttons() & Qt::LeftButton ? PointerPhase::dragged : PointerPhase::moved, *event,
            1);
}

void EditCanvasView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        EditorDrawingRegion::mouseReleaseEvent(event);
        return;
    }
    deliver(PointerPhase::up, *event, 1);
}

// Shift is reported as a modifier change first. A modifier key is never offered as a key press,
// and a key without a translated code, or one the model declines, goes on to the base class.
void EditCanvasView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift) {
        m_model->flagsChanged(modifierFlags(QGuiApplication::queryKeyboardModifiers()));
    }
    const TranslatedKey key = KeyEventTranslation::translate(*event);
    if (!key.isModifierKey && key.virtualKeyCode &&
        m_model->keyDown(KeyPress{*key.virtualKeyCode, key.modifierFlags, event->isAutoRepeat()})) {
        event->accept();
        return;
    }
    EditorDrawingRegion::keyPressEvent(event);
}

void EditCanvasView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift) {
        // The live state is queried because one Shift may still be down: with both held, releasing
        // one must leave the flag set.
        m_model->flagsChanged(modifierFlags(QGuiApplication::queryKeyboardModifiers()));
    }
    EditorDrawingRegion::keyReleaseEvent(event);
}

void EditCanvasView::leaveEvent(QEvent* event) {
    EditorDrawingRegion::leaveEvent(event);
    // A leave sent because the canvas is being hidden (the editor closing) is no motion of the
    // pointer: nothing hovers a hidden canvas, and asking where the pointer is waits on the
    // server.
    if (onPointerInput && isVisible()) {
        CanvasPointerInput input;
        // A leave event carries no position, so the pointer is asked for directly. The flags and
        // click count keep their defaults, as this path bypasses deliver.
        input.point = regionPointFromWidget(QPointF(mapFromGlobal(QCursor::pos())));
        onPointerInput(PointerPhase::exited, input);
    }
}

} // namespace zs
