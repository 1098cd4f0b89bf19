/*
 * Edits an annotation's text in a QTextEdit whose frame is kept in canvas points and mapped to
 * widget pixels by the placement's scale and transform. A document change queues one deferred pass
 * that restores the text colour, measures the text and, if the height differs, moves the frame,
 * lays the widget out again and calls onChange. Text still being composed by an input method
 * counts as part of the text throughout. The ways of closing the field share m_didFinish:
 * whichever sets it first decides between commit, cancel and silence, and later calls report
 * nothing.
 */
#include "EditableTextField.h"

#include "AssetColors.h"
#include "HotKeys.h"
#include "KeyEventTranslation.h"
#include "ShapeDrawing.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace zs {

namespace {

// ownKey adds this bit itself from Qt's keypad modifier. It lies inside the mask below, so a
// keypad key held with Command matches no command.
constexpr std::uint64_t kNumericPadFlag = 0x200000;
// Caps Lock, Option, Control, the numeric pad, help and function keys all spoil a match.
constexpr std::uint64_t kKeyEquivalentMask = 0xFFFF0000;

const QColor& restingBorderColor() {
    static const QColor color = QColor::fromRgbF(1, 1, 1, 0.85f);
    return color;
}

const QColor& overflowBorderColor() {
    // The desktop's orange for a warning.
    static const QColor color = QColor::fromRgb(255, 149, 0);
    return color;
}

// Spaces and line breaks alone count as blank, so a field holding just those shows no overflow
// warning.
bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

Qt::Alignment qtAlignment(TextAlignment alignment) {
    switch (alignment) {
    case TextAlignment::right:
        return Qt::AlignRight;
    case TextAlignment::center:
        return Qt::AlignHCenter;
    case TextAlignment::justified:
        return Qt::AlignJustify;
    // Natural has no direction of its own here and ends up as left.
    case TextAlignment::left:
    case TextAlignment::natural:
        break;
    }
    return Qt::AlignLeft;
}

// The line-fragment padding of the mark's text container, on each side.
constexpr double kTextPadding = 2;

} // namespace

// The frame is merely stored here; the widget gets its geometry from the first relayout, through
// setFrame or setPlacement.
EditableTextField::EditableTextField(const QRectF& frame, QWidget* parent)
    : QTextEdit(parent), annotationColor(AssetColors::named(QStringLiteral("ColorFA514D")).light),
      m_frame(frame) {
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    // Has an effect once setWrappingWidth gives a fixed width: lines break between words, and
    // inside a word that is too long for the line.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(false);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // The insets come from the viewport margins set in relayout; a document margin would add to
    // them and shift the text.
    document()->setDocumentMargin(0);
    setPlaceholderText(QString());
    setPlainText(QString());
    applyAppearance();
    // Colouring the document can leave an undo step; clearing it keeps the first undo from taking
    // the colour away.
    document()->clearUndoRedoStacks();
    // Comes last, so the set-up above schedules no size update.
    startObservingTextStorage();
}

EditableTextField::~EditableTextField() {
    // Nothing is reported from here on, also not by the focus moving away while it goes.
    m_didFinish = true;
    stopObservingTextStorage();
}

// Does not call onChange; callers that need the change reported do so themselves.
void EditableTextField::setFrame(const QRectF& frame) {
    m_frame = frame;
    relayout();
}

// The width is in canvas points and is stored unscaled, so it can be applied again whenever the
// scale changes. Without a width, lines run on until a line break.
void EditableTextField::setWrappingWidth(std::optional<double> width) {
    m_wrappingWidth = width;
    if (width) {
        setLineWrapMode(QTextEdit::FixedPixelWidth);
        // A plain mark's text container is the wrapping width with the padding on each side.
        const double padding = hasCallout ? 0 : 2 * kTextPadding;
        // For a plain mark 200 wide at scale 1.5 this is (200 - 4) * 1.5 = 294 pixels. The lower
        // limit of 1 covers widths smaller than the padding.
        setLineWrapColumnOrWidth(
            std::max(1, static_cast<int>(std::lround((*width - padding) * m_placement.scale))));
    } else {
        setLineWrapMode(QTextEdit::NoWrap);
    }
}

void EditableTextField::setCanvasFont(const QFont& font) {
    m_font = font;
    applyDisplayFont();
}

void EditableTextField::applyDisplayFont() {
    if (!m_font) {
        return;
    }
    // The canvas's fonts are sized in points of the canvas; on screen one canvas point is
    // `scale` device-independent pixels, whatever the screen's DPI.
    QFont shown(*m_font);
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 72.0;
    // An 18 point canvas font at scale 2 on a 96 DPI screen becomes 18 * 2 * 72 / 96 = 27 points,
    // which is 36 pixels. The floor of 0.5 keeps the size positive, as Qt requires.
    shown.setPointSizeF(std::max(0.5, m_font->pointSizeF() * m_placement.scale * 72.0 / dpi));
    setFont(shown);
    document()->setDefaultFont(shown);
}

void EditableTextField::setPlacement(Placement placement) {
    m_placement = std::move(placement);
    // Zero, negative, infinite and NaN scales become 1 before the font, wrapping and layout below
    // use the value.
    if (!std::isfinite(m_placement.scale) || m_placement.scale <= 0) {
        m_placement.scale = 1;
    }
    applyDisplayFont();
    setWrappingWidth(m_wrappingWidth);
    relayout();
}

void EditableTextField::relayout() {
    const double s = m_placement.scale;
    // The transform is applied to the centre alone and the size is scaled separately, so the field
    // stays upright even where the canvas is turned.
    const QPointF centre =
        m_placement.toParent ? m_placement.toParent(m_frame.center()) : m_frame.center();
    const QSizeF size = m_frame.size() * s;
    const QRectF shown(centre - QPointF(size.width() / 2, size.height() / 2), size);
    // Rounds outward to whole pixels: an x range of 10.4 to 110.4 becomes 10 to 111, so no edge is
    // cut off.
    setGeometry(shown.toAlignedRect());
    if (hasCallout) {
        const int h = static_cast<int>(std::lround(10 * s));
        const int v = static_cast<int>(std::lround(4 * s));
        setViewportMargins(h, v, h, v);
    } else {
        // The committed mark sets its text 2 points in from the frame's left edge: typed text
        // sits there too, clear of the frame and without a jump when the field closes.
        const int h = static_cast<int>(std::lround(kTextPadding * s));
        setViewportMargins(h, 0, h, 0);
    }
    // The wrapping width depends on hasCallout as well as on the scale, so it is worked out again
    // after setHasCallout changes the frame.
    setWrappingWidth(m_wrappingWidth);
    // The frame always holds the text, so the document never scrolls inside it.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

// With a callout, annotationColor fills the bubble, so the text takes a colour that contrasts with
// it.
QColor EditableTextField::textColor() const {
    return hasCallout ? contrastingTextColor(annotationColor) : annotationColor;
}

void EditableTextField::applyAppearance() {
    const QColor color = textColor();
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    // The transparent base lets the box drawn by paintBackground show behind the text.
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    QTextCharFormat format;
    format.setForeground(color);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeCharFormat(format);
    all.mergeBlockCharFormat(format);
    // A selection was coloured by the merge above. Without one, this sets the colour of the next
    // typed character, which matters most in an empty document.
    if (!textCursor().hasSelection()) {
        setTextColor(color);
    }
    update();
}

// Puts the whole text back to textColor() if a fragment has another colour. It looks before it
// merges because the merge is itself a document change that schedules another pass; the next pass
// finds no difference and the cycle ends.
void EditableTextField::keepTextColor() {
    if (!m_preedit.isEmpty()) {
        return;
    }
    const QColor wanted = textColor();
    bool differs = false;
    for (QTextBlock block = document()->begin(); block.isValid() && !differs;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // A fragment without a brush reports black, so it has to count as different even when
            // black is the wanted colour.
            if (f.foreground().style() == Qt::NoBrush || f.foreground().color() != wanted) {
                differs = true;
                break;
            }
        }
    }
    if (differs) {
        QTextCharFormat format;
        format.setForeground(wanted);
        QTextCursor all(document());
        // Part of the edit that brought the colour in: one undo takes both back.
        all.joinPreviousEditBlock();
        all.select(QTextCursor::Document);
        all.mergeCharFormat(format);
        all.endEditBlock();
    }
    if (!textCursor().hasSelection()) {
        setTextColor(wanted);
    }
}

// Measured in canvas points with the unscaled font, so the result does not depend on zoom. The 8
// is the bubble's 4 above and 4 below. Without a font the answer is 0 and updateSize falls back on
// its minimum.
double EditableTextField::neededHeight(const QString& text) const {
    if (!m_font) {
        return 0;
    }
    return measureTextSize(text, *m_font, m_wrappingWidth).height() + (hasCallout ? 8 : 0);
}

void EditableTextField::updateSize(const QString& text) {
    const double needed = neededHeight(text);
    const double minimum = textBox ? textBox->height() - (hasCallout ? 0 : 4) : 0;
    // The maximum wins over the minimum. A plain text box 40 high gives a minimum of 36: text
    // needing 50 gets 50, but with a maximum of 45 it gets 45 and the warning shows.
    const double height = std::min(std::max({needed, minimum, 1.0}), maximumHeight);
    if (needed > maximumHeight + 0.01) {
        const bool overflowing = !isBlank(text);
        // Reacts to the change of state, so onOverflow is called once when the text starts to
        // overflow and not again for each further character.
        if (overflowing != m_showedOverflowWarning) {
            m_showedOverflowWarning = overflowing;
            update();
            if (overflowing && onOverflow) {
                onOverflow();
            }
        }
    } else if (m_showedOverflowWarning) {
        m_showedOverflowWarning = false;
        update();
    }
    // y up: the top edge stays, the field grows downward.
    const double top = m_frame.y() + m_frame.height();
    const QRectF next(m_frame.x(), top - height, m_frame.width(), height);
    if (next != m_frame) {
        setFrame(next);
        if (onChange) {
            onChange();
        }
    }
}

// Measures the text as it stands now, without relying on m_showedOverflowWarning, which may lag
// behind until the deferred update runs.
bool EditableTextField::isOverflowing() const {
    const QString text = currentText();
    if (isBlank(text)) {
        return false;
    }
    return std::max(0.0, neededHeight(text) - maximumHeight) > 0.01;
}

// The composition is not in the document yet, so it is put in at the caret: "abcd" with the caret
// at 2 and "x" being composed reads "abxcd".
QString EditableTextField::currentText() const {
    QString text = document()->toPlainText();
    if (!m_preedit.isEmpty()) {
        text.insert(std::clamp(textCursor().position(), 0, static_cast<int>(text.size())),
                    m_preedit);
    }
    return text;
}

void EditableTextField::takeInPreedit() {
    if (m_preedit.isEmpty()) {
        return;
    }
    // The input method finishes its composition first; one that cannot leaves the preedit,
    // which then goes into the text as it stands.
    if (hasFocus()) {
        // The answer comes back through inputMethodEvent, which overwrites m_preedit; what is left
        // there afterwards decides whether the fallback below is needed.
        QGuiApplication::inputMethod()->commit();
    }
    if (!m_preedit.isEmpty()) {
        QInputMethodEvent commit;
        commit.setCommitString(m_preedit);
        // Calls the base handler directly, past the override that maintains m_preedit, so the
        // member is cleared by hand.
        QTextEdit::inputMethodEvent(&commit);
        m_preedit.clear();
    }
}

void EditableTextField::finishEditing() {
    if (m_didFinish) {
        return;
    }
    takeInPreedit();
    // Set before the callback, so a focus change or a second call made during it finds the field
    // already finished.
    m_didFinish = true;
    const QString text = currentText();
    stopObservingTextStorage();
    if (onCommit) {
        onCommit(text);
    }
}

// Leaves a running composition alone, since the text is not handed on.
void EditableTextField::cancelEditing() {
    if (m_didFinish) {
        return;
    }
    m_didFinish = true;
    stopObservingTextStorage();
    if (onCancel) {
        onCancel();
    }
}

// Ends by m_wasCanceled, which Escape sets beforehand. Observing stops first, so taking in the
// composition does not schedule a size update.
void EditableTextField::endEditing() {
    ++m_sizeUpdateGeneration;
    stopObservingTextStorage();
    if (m_didFinish) {
        return;
    }
    takeInPreedit();
    m_didFinish = true;
    if (m_wasCanceled) {
        if (onCancel) {
            onCancel();
        }
    } else if (onCommit) {
        onCommit(currentText());
    }
}

void EditableTextField::stopObservingTextStorage() {
    // Makes an update that is already queued stale, besides cutting the connection below.
    ++m_sizeUpdateGeneration;
    if (m_contentsConnection) {
        disconnect(m_contentsConnection);
        m_contentsConnection = {};
    }
}

void EditableTextField::startObservingTextStorage() {
    // Drops an earlier connection, so calling this twice does not report a change twice.
    stopObservingTextStorage();
    m_contentsConnection = connect(document(), &QTextDocument::contentsChange, this,
                                   [this](int, int, int) { scheduleSizeUpdate(); });
}

// Waits until the edit that sent the signal is over, and folds a burst into one pass: if three
// changes queue generations 5, 6 and 7, the first two find a newer number and return.
void EditableTextField::scheduleSizeUpdate() {
    const unsigned generation = ++m_sizeUpdateGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (m_didFinish || generation != m_sizeUpdateGeneration) {
            return;
        }
        keepTextColor();
        updateSize(currentText());
    });
}

void EditableTextField::insertLineBreak() {
    textCursor().insertText(QStringLiteral("\n"));
    ensureCursorVisible();
    // Grows the frame at once; the update queued by the insertion then finds nothing left to
    // change.
    updateSize(currentText());
}

// A snapshot in canvas terms: the text includes a running composition, and the font size is the
// unscaled one.
EditableTextField::LiveState EditableTextField::liveState() const {
    LiveState state;
    state.text = currentText();
    state.frame = m_frame;
    if (m_font) {
        state.fontPointSize = m_font->pointSizeF();
    }
    state.annotationColor = annotationColor;
    state.annotationFontName = annotationFontName;
    state.rotation = rotation;
    state.hasStroke = hasStroke;
    state.hasCallout = hasCallout;
    state.calloutTip = calloutTip;
    state.secondCalloutTip = secondCalloutTip;
    state.font = m_font;
    state.alignment = m_textAlignment;
    state.textBox = textBox;
    state.wrappingWidth = m_wrappingWidth;
    state.maximumHeight = maximumHeight;
    return state;
}

void EditableTextField::restyleColor(const QColor& color) {
    annotationColor = color;
    applyAppearance();
    if (onChange) {
        onChange();
    }
}

void EditableTextField::setTextAlignment(TextAlignment alignment) {
    m_textAlignment = alignment;
    QTextBlockFormat format;
    format.setAlignment(qtAlignment(alignment));
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    // Reaches every paragraph, whereas setAlignment below acts on those at the cursor or in the
    // selection.
    all.mergeBlockFormat(format);
    setAlignment(qtAlignment(alignment));
}

void EditableTextField::setAnnotationFontName(const std::optional<QString>& name) {
    annotationFontName = name;
}

void EditableTextField::setHasStroke(bool on) {
    hasStroke = on;
}

void EditableTextField::setHasCallout(bool on) {
    // Repeating the same state must not widen or shrink the frame a second time.
    if (on == hasCallout) {
        return;
    }
    // Must be set before setFrame, whose relayout picks margins and wrapping by it.
    hasCallout = on;
    // The bubble's margins (10 across, 4 down) are taken on or given back around the text,
    // which stays where it is.
    setFrame(on ? m_frame.adjusted(-10, -4, 10, 4) : m_frame.adjusted(10, 4, -10, -4));
    applyAppearance();
    updateSize(currentText());
    if (onChange) {
        onChange();
    }
}

void EditableTextField::applyFont(const QFont& font) {
    setCanvasFont(font);
    updateSize(currentText());
}

// Closes without commit or cancel. The flag is set before hide(), so the loss of focus reports
// nothing, and the delayed deletion allows a call from one of the field's own handlers.
void EditableTextField::removeFromCanvas() {
    m_didFinish = true;
    stopObservingTextStorage();
    hide();
    deleteLater();
}

// Sorts a key press for both event() and keyPressEvent(), so the keys claimed from shortcuts are
// the ones handled later. Return, Enter and Escape match with whatever modifiers are held; the
// letters need exactly Command, or Command and Shift for redo.
EditableTextField::OwnKey EditableTextField::ownKey(const QKeyEvent& event) const {
    const int key = event.key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        return OwnKey::endOrCancel;
    }
    std::uint64_t flags = KeyEventTranslation::translate(event).modifierFlags;
    if (event.modifiers() & Qt::KeypadModifier) {
        flags |= kNumericPadFlag;
    }
    flags &= kKeyEquivalentMask;
    const std::uint64_t command = EventModifierFlags::command;
    if (flags == (command | EventModifierFlags::shift)) {
        return key == Qt::Key_Z ? OwnKey::redo : OwnKey::none;
    }
    if (flags != command) {
        return OwnKey::none;
    }
    switch (key) {
    case Qt::Key_A:
        return OwnKey::selectAll;
    case Qt::Key_C:
        return OwnKey::copy;
    case Qt::Key_V:
        return OwnKey::paste;
    case Qt::Key_X:
        return OwnKey::cut;
    case Qt::Key_Z:
        return OwnKey::undo;
    default:
        return OwnKey::none;
    }
}

bool EditableTextField::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // The field's own keys reach it before any shortcut of the editor.
        if (ownKey(*static_cast<QKeyEvent*>(e)) != OwnKey::none) {
            // Accepting the override makes Qt deliver the key as an ordinary press instead of
            // firing a shortcut.
            e->accept();
            return true;
        }
    } else if (e->type() == QEvent::Paint) {
        // Draws on the widget itself; the text is painted by the viewport, a child widget that
        // comes on top.
        paintBackground();
    }
    return QTextEdit::event(e);
}

void EditableTextField::paintBackground() {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double s = m_placement.scale;
    // Half a pixel inward, so the one-pixel border lies wholly inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = (hasCallout ? 7 : 2) * s;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    painter.fillPath(path, hasCallout ? annotationColor : QColor::fromRgbF(0, 0, 0, 0.15f));
    painter.setPen(QPen(m_showedOverflowWarning ? overflowBorderColor() : restingBorderColor(), 1));
    painter.drawPath(path);
}

void EditableTextField::keyPressEvent(QKeyEvent* event) {
    const OwnKey own = ownKey(*event);
    if (own == OwnKey::endOrCancel) {
        event->accept();
        if (!m_preedit.isEmpty()) {
            // The composition owns these keys; they neither end nor cancel the field.
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            // Tells endEditing to call onCancel instead of onCommit.
            m_wasCanceled = true;
            endEditing();
        } else if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) {
            insertLineBreak();
        } else {
            endEditing();
        }
        return;
    }
    switch (own) {
    case OwnKey::selectAll:
        selectAll();
        break;
    case OwnKey::copy:
        copy();
        break;
    case OwnKey::paste:
        paste();
        break;
    case OwnKey::cut:
        cut();
        break;
    case OwnKey::undo:
    case OwnKey::redo: {
        const bool isUndo = own == OwnKey::undo;
        if (isUndo ? !document()->isUndoAvailable() : !document()->isRedoAvailable()) {
            // With nothing left to undo or redo in the text, the key passes on to the parent
            // widget.
            event->ignore();
            return;
        }
        if (isUndo) {
            undo();
        } else {
            redo();
        }
        break;
    }
    case OwnKey::none:
    // Already dealt with above; listed so that the switch covers the whole enum.
    case OwnKey::endOrCancel:
        QTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void EditableTextField::inputMethodEvent(QInputMethodEvent* event) {
    // Known before the document changes, so the change a commit makes sees no composition
    // left and the text takes the mark's colour.
    m_preedit = event->preeditString();
    QTextEdit::inputMethodEvent(event);
    // Composed text is kept outside the document's text, so the frame is refitted from here as the
    // composition grows. After the field has closed nothing is scheduled.
    if (isObservingTextStorage()) {
        scheduleSizeUpdate();
    }
}

void EditableTextField::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Switching to another window or opening a popup leaves the field open.
    if (m_didFinish || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        return;
    }
    // A click moves the focus before it is delivered: the canvas's press must still find the
    // field open, so that it ends this text instead of starting the next one.
    QTimer::singleShot(0, this, [guard = QPointer<EditableTextField>(this)] {
        // By now the press may have ended or deleted the field, or the focus may have come back;
        // in those cases there is nothing to do.
        if (guard && !guard->m_didFinish && !guard->hasFocus()) {
            guard->endEditing();
        }
    });
}

} // namespace zs
