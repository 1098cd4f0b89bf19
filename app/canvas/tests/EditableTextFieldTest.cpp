/*
 * Drives the text field that lies over the canvas while a text is edited, by sending it key, input
 * method and shortcut events and recording its commit, cancel, overflow and change reports.
 * Editing finishes once, by a commit or a cancel, and a running composition changes what Return
 * and Escape do. Size updates after a text change wait for the event loop, so tests call
 * drainEvents() before they look at the frame. Frames are in canvas units with y up, so bottom()
 * of a frame is its visible top edge.
 */
#include "EditableTextField.h"

#include "EditCanvasView.h"
#include "ShapeDrawing.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace zs {
namespace {

void drainEvents() {
    // Handling one event can post another, so a single pass may leave work behind; further rounds
    // pick up such follow-ups.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The same font feeds the field and the expected line heights and widths, so the expectations
// follow whatever metrics the installed font has.
QFont fieldFont() {
    return ShapeDrawing::fontAtPixelSize(QFont(QStringLiteral("DejaVu Sans")), 20);
}

/// A field in a shown window, recording what it reports.
class EditableTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override { open(QRectF(10, 100, 200, 30), false); }

    void open(const QRectF& frame, bool callout, double scale = 1) {
        field.reset();
        field = std::make_unique<EditableTextField>(frame, &window);
        field->hasCallout = callout;
        field->annotationColor = callout ? QColor(Qt::white) : QColor(250, 81, 77);
        // A plain field's box is 2 larger than the frame on each side: frame (10, 100, 200, 30)
        // has the box (8, 98, 204, 34). A callout's box is the frame itself.
        field->textBox = callout ? frame : frame.adjusted(-2, -2, 2, 2);
        field->setCanvasFont(fieldFont());
        // The canvas is 300 high and y-up: canvas y maps to 300 - y in the window.
        field->setPlacement(
            {[scale](QPointF p) { return QPointF(p.x(), 300 - p.y()) * scale; }, scale});
        field->applyAppearance();
        field->onCommit = [this](const QString& text) { commits.push_back(text); };
        field->onCancel = [this] { ++cancels; };
        field->onOverflow = [this] { ++overflows; };
        field->onChange = [this] { ++changes; };
        commits.clear();
        cancels = overflows = changes = 0;
        window.resize(static_cast<int>(400 * scale), static_cast<int>(300 * scale));
        window.show();
        field->show();
        field->setFocus();
    }

    // Sends press and release straight to the field, past the window's shortcut handling.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(field.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(field.get(), &release);
    }

    // Key 0 with a text acts as a typed character, inserted by its text alone. The string is split
    // into UTF-16 units, so a character outside the basic plane would arrive as two halves.
    void type(const QString& text) {
        for (const QChar c : text) {
            key(0, Qt::NoModifier, QString(c));
        }
    }

    void preedit(const QString& text) {
        // Sets the running composition; nothing enters the document yet. An empty text ends the
        // composition.
        QInputMethodEvent event(text, {});
        QCoreApplication::sendEvent(field.get(), &event);
    }

    void commitComposition(const QString& text) {
        // The event's preedit is empty, so it ends the composition and inserts the text in one
        // step.
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(field.get(), &event);
    }

    /// Whether every character of the document has that colour.
    bool documentIsIn(const QColor& color) const {
        // Walks the formatted runs of each paragraph. An empty document counts as being in any
        // colour, and preedit text is not seen, as Qt keeps it outside the document.
        for (QTextBlock b = field->document()->begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().foreground().color() != color) {
                    return false;
                }
            }
        }
        return true;
    }

    // Declared before field, so that the field is destroyed first. The other way round, the window
    // would delete its child and the unique_ptr would delete it again.
    QWidget window;
    std::unique_ptr<EditableTextField> field;
    std::vector<QString> commits;
    int cancels = 0;
    int overflows = 0;
    int changes = 0;
};

TEST_F(EditableTextFieldTest, AComposedTextEndsUpInTheMarkColourAndReturnCommitsIt) {
    EXPECT_TRUE(field->testAttribute(Qt::WA_InputMethodEnabled));
    preedit(QStringLiteral("nihao"));
    EXPECT_EQ(field->currentText(), QStringLiteral("nihao")) << "the preedit is part of the text";
    // While a composition runs, Return and Escape neither commit nor cancel. Once the commit
    // string has arrived, the same Return finishes the editing.
    key(Qt::Key_Return);
    EXPECT_TRUE(commits.empty()) << "Return during a composition belongs to the input method";
    key(Qt::Key_Escape);
    EXPECT_EQ(cancels, 0);
    EXPECT_FALSE(field->didFinish());

    commitComposition(QStringLiteral("你好"));
    drainEvents();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("你好"));
    EXPECT_TRUE(documentIsIn(QColor(250, 81, 77)));
    key(Qt::Key_Return);
    EXPECT_EQ(commits, std::vector<QString>{QStringLiteral("你好")});
    EXPECT_EQ(cancels, 0);
}

TEST_F(EditableTextFieldTest, AnEmptyInputMethodEventEndsTheCompositionAndLeavesTheText) {
    type(QStringLiteral("ab"));
    preedit(QStringLiteral("ni"));
    EXPECT_EQ(field->currentText(), QStringLiteral("abni"));
    // Ends the composition without a commit string: "ni" goes and the typed "ab" stays. The
    // editing itself must not count as cancelled.
    preedit(QString());
    drainEvents();
    EXPECT_EQ(field->currentText(), QStringLiteral("ab"));
    EXPECT_FALSE(field->didFinish());
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(cancels, 0);
}

TEST_F(EditableTextFieldTest, ACommitFromOutsideTakesThePendingCompositionIn) {
    type(QStringLiteral("x"));
    preedit(QStringLiteral("nihao"));
    // A commit made by code does not wait for the input method; the preedit is joined to the text,
    // so "x" and "nihao" give "xnihao".
    field->commitEditing();
    EXPECT_EQ(commits, std::vector<QString>{QStringLiteral("xnihao")});
    EXPECT_TRUE(field->preeditText().isEmpty());
    field->commitEditing();
    key(Qt::Key_Return);
    EXPECT_EQ(commits.size(), 1U) << "reported once";
}

TEST_F(EditableTextFieldTest, ACalloutShowsItsPreeditInTheContrastingColour) {
    open(QRectF(10, 100, 200, 40), true);
    field->annotationColor = QColor(Qt::white);
    field->applyAppearance();
    preedit(QStringLiteral("MMMM"));
    drainEvents();
    // Preedit text is not in the document, so documentIsIn() cannot see its colour; the pixels
    // have to show it.
    const QImage shot = field->grab().toImage();
    int dark = 0;
    int red = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            dark += c.lightness() < 60;
            red += c.red() > 200 && c.green() < 120;
        }
    }
    EXPECT_GT(dark, 20) << "black on the white bubble";
    EXPECT_EQ(red, 0);
    EXPECT_EQ(field->textColor(), QColor(Qt::black));
}

TEST_F(EditableTextFieldTest, TurningTheCalloutOnAndOffKeepsTheTextInPlace) {
    type(QStringLiteral("Hi"));
    drainEvents();
    changes = 0;
    const QRectF plain = field->frame();
    const QColor mark = field->annotationColor;
    field->setHasCallout(true);
    EXPECT_TRUE(field->liveState().hasCallout);
    // The bubble's margins come around the text: 10 on either side, 4 above and below.
    EXPECT_EQ(field->frame().left(), plain.left() - 10);
    EXPECT_EQ(field->frame().width(), plain.width() + 20);
    // With y up, bottom() is the visible top edge, which moves up by the margin of 4.
    EXPECT_NEAR(field->frame().bottom(), plain.bottom() + 4, 0.5);
    EXPECT_EQ(field->textColor(), contrastingTextColor(mark));
    EXPECT_TRUE(documentIsIn(contrastingTextColor(mark)));
    EXPECT_GE(changes, 1);
    // The bubble fills the field in the mark's colour.
    drainEvents();
    const QImage shot = field->grab().toImage();
    // Row 3 lies in the 4 high margin above the text, so no glyph covers the sampled pixel.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 3), mark);

    changes = 0;
    field->setHasCallout(true);
    EXPECT_EQ(changes, 0) << "no change, no report";
    field->setHasCallout(false);
    EXPECT_EQ(field->frame().left(), plain.left());
    EXPECT_EQ(field->frame().width(), plain.width());
    EXPECT_EQ(field->textColor(), mark);
    EXPECT_TRUE(documentIsIn(mark));
    EXPECT_GE(changes, 1);

    field->setHasStroke(true);
    EXPECT_TRUE(field->liveState().hasStroke);
}

TEST_F(EditableTextFieldTest, TheCandidateWindowGoesToTheCaretOnAScaledCanvas) {
    open(QRectF(10, 100, 200, 30), false, 2);
    type(QStringLiteral("abc"));
    const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(caret, field->cursorRect());
    EXPECT_GT(caret.left(), 2 * ShapeDrawing::lineWidth(QStringLiteral("ab"), fieldFont()) - 4);
    // From the frame (10, 100, 200, 30): x is 10 * 2 = 20, y is (300 - 130) * 2 = 340, and the
    // size is 400 x 60.
    EXPECT_EQ(field->geometry(), QRect(20, 340, 400, 60)) << "the frame, scaled and flipped";
}

TEST_F(EditableTextFieldTest, ReturnEscapeAndLineBreaksEndTheEditingOnce) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int commits;
        int cancels;
        const char* text;
    };
    const Case cases[] = {
        {"Return commits", Qt::Key_Return, Qt::NoModifier, 1, 0, "ab"},
        {"keypad Enter commits", Qt::Key_Enter, Qt::KeypadModifier, 1, 0, "ab"},
        {"Escape cancels", Qt::Key_Escape, Qt::NoModifier, 0, 1, "ab"},
        {"Shift+Return breaks the line", Qt::Key_Return, Qt::ShiftModifier, 0, 0, "ab\n"},
        {"Alt+Return breaks the line", Qt::Key_Return, Qt::AltModifier, 0, 0, "ab\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(QRectF(10, 100, 200, 30), false);
        type(QStringLiteral("ab"));
        key(c.key, c.modifiers);
        EXPECT_EQ(static_cast<int>(commits.size()), c.commits);
        EXPECT_EQ(cancels, c.cancels);
        EXPECT_EQ(field->currentText(), QString::fromUtf8(c.text));
        EXPECT_EQ(field->didFinish(), c.commits + c.cancels > 0);
        // A second finish by any road stays silent.
        field->commitEditing();
        field->cancelEditing();
        key(Qt::Key_Return);
        // For the line break rows the commitEditing() above is the first finish, for the others it
        // is a repeat; either way the total is one.
        EXPECT_EQ(static_cast<int>(commits.size() + cancels), 1);
    }
}

TEST_F(EditableTextFieldTest, TheHeightFollowsTheTextBetweenItsBoxAndTheMaximum) {
    const double line = ShapeDrawing::lineHeight(fieldFont());
    struct Case {
        const char* name;
        bool callout;
        QString text;
        double boxHeight;
        double maximum;
        double height;
    };
    // A plain field takes the larger of box height less 4 and text height, a callout the larger of
    // its box and text height plus 8, and the maximum caps both. With a box of 60 a single line
    // gives 56 or 60; with a box of 20 four lines win over 16. In the last row 2 - 4 is negative,
    // so the one line of the empty text decides.
    const Case cases[] = {
        {"box minus 4", false, "a", 60, 500, 56},
        {"callout keeps its box", true, "a", 60, 500, 60},
        {"text taller than the box", false, "a\nb\nc\nd", 20, 500, 4 * line},
        {"callout adds 8", true, "a\nb\nc\nd", 20, 500, 4 * line + 8},
        {"at most the maximum", false, "a\nb\nc\nd\ne\nf", 20, 70, 70},
        {"at least one point", false, "", 2, 500, line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(QRectF(10, 100, 200, 30), c.callout);
        field->textBox = QRectF(8, 98, 204, c.boxHeight);
        field->maximumHeight = c.maximum;
        // This is the visible top edge; the field must grow downwards from it.
        const double top = field->frame().bottom();
        // The height comes from the text passed in, as the field itself is empty, and it applies
        // at once without the event loop.
        field->updateSize(c.text);
        EXPECT_DOUBLE_EQ(field->frame().height(), c.height);
        EXPECT_DOUBLE_EQ(field->frame().bottom(), top) << "the top edge stays";
        EXPECT_DOUBLE_EQ(field->frame().left(), 10);
    }
    open(QRectF(10, 100, 200, 30), false);
    field->textBox.reset();
    field->setCanvasFont(QFont());
    field->updateSize(QString());
    EXPECT_GE(field->frame().height(), 1);
}

TEST_F(EditableTextFieldTest, OverflowIsReportedOncePerTransitionAndNeverForBlankText) {
    const double line = ShapeDrawing::lineHeight(fieldFont());
    field->maximumHeight = 2.5 * line;
    struct Step {
        const char* text;
        int overflows;
        bool overflowing;
    };
    // Two lines fit into 2.5 and three do not. The steps share one field, so each starts from the
    // state the last one left: going from three to four lines is no new report, dropping to two
    // arms it again, and the next overflow makes the count 2. The final text has six lines, all
    // blank, and ends the overflow.
    const Step steps[] = {
        {"a\nb", 0, false}, {"a\nb\nc", 1, true},    {"a\nb\nc\nd", 1, true},
        {"a\nb", 1, false}, {"a\nb\nc\nd", 2, true}, {" \n \n \n\n\n", 2, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        field->setPlainText(QString::fromUtf8(s.text));
        drainEvents();
        EXPECT_EQ(overflows, s.overflows);
        EXPECT_EQ(field->showedOverflowWarning(), s.overflowing);
        EXPECT_EQ(field->isOverflowing(), s.overflowing);
        EXPECT_LE(field->frame().height(), field->maximumHeight);
    }
}

TEST_F(EditableTextFieldTest, SizeUpdatesCoalesceAndStopWithTheObservation) {
    type(QStringLiteral("ab"));
    const unsigned before = field->sizeUpdateGeneration();
    // Two changes with no event loop in between; when it runs, the height must be that of the last
    // text.
    field->setPlainText(QStringLiteral("a\nb\nc"));
    field->setPlainText(QStringLiteral("a\nb\nc\nd"));
    EXPECT_GT(field->sizeUpdateGeneration(), before);
    const double line = ShapeDrawing::lineHeight(fieldFont());
    drainEvents();
    EXPECT_DOUBLE_EQ(field->frame().height(), 4 * line) << "the last text wins";
    EXPECT_GT(changes, 0) << "the canvas hears of the new frame";

    // A fifth line would need 5 * line, but observation stops while that update is still waiting,
    // so the frame keeps the height of four.
    field->setPlainText(QStringLiteral("a\nb\nc\nd\ne"));
    field->stopObservingTextStorage();
    drainEvents();
    EXPECT_DOUBLE_EQ(field->frame().height(), 4 * line) << "a stale update does nothing";
    EXPECT_FALSE(field->isObservingTextStorage());
}

TEST_F(EditableTextFieldTest, TheEditingKeysWorkOnTheFieldsOwnDocumentFirst) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool claimed;
    };
    const Case cases[] = {
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, true},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, true},
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier, true},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, true},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, true},
        {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"Return", Qt::Key_Return, Qt::NoModifier, true},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+Alt+Z", Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, false},
        {"Ctrl+Shift+A", Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Qt sends this event first to ask whether the focused widget wants the key for itself;
        // accepting it keeps a shortcut from taking the key.
        QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers);
        // Events are created accepted, so without this the check below would pass with no reaction
        // from the field.
        override.ignore();
        QCoreApplication::sendEvent(field.get(), &override);
        if (c.claimed) {
            EXPECT_TRUE(override.isAccepted());
        }
    }

    // The steps build on each other: cut fills the clipboard, paste reads it, undo takes the paste
    // back, and redo restores the text that the last check needs.
    type(QStringLiteral("hello"));
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->toPlainText(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello"));
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("hello"));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->toPlainText(), QString()) << "undo of the paste";
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("hello"));

    QKeyEvent optionUndo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::sendEvent(field.get(), &optionUndo);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("hello")) << "not the field's undo";
}

TEST_F(EditableTextFieldTest, PastedTextOfAnotherColourTakesTheMarkColour) {
    auto* mime = new QMimeData;
    // Offers the text both as blue HTML and as plain text; whichever is read, the result has to be
    // in the mark's colour.
    mime->setHtml(QStringLiteral("<span style=\"color:#0000ff\">blue</span>"));
    mime->setText(QStringLiteral("blue"));
    QApplication::clipboard()->setMimeData(mime);
    key(Qt::Key_V, Qt::ControlModifier);
    drainEvents();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("blue"));
    EXPECT_TRUE(documentIsIn(QColor(250, 81, 77)));

    field->restyleColor(QColor(Qt::green));
    EXPECT_TRUE(documentIsIn(QColor(Qt::green)));
    type(QStringLiteral("!"));
    drainEvents();
    EXPECT_TRUE(documentIsIn(QColor(Qt::green)));
}

TEST(EditCanvasViewTextTest, TheCanvasLaysTheFieldUprightOverItsBoxAndTakesItsText) {
    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    struct Case {
        const char* name;
        double scale;
        ImageRotation rotation;
        QPoint centre;
    };
    // The field's frame is (50, 76) to (226, 100) in a 400 x 300 canvas: centre (138, 88).
    const Case cases[] = {
        {"plain", 1, ImageRotation::none, {138, 212}},
        {"zoomed", 2, ImageRotation::none, {276, 424}},
        {"turned right", 1, ImageRotation::right, {88, 138}},
    };
    // The centre (138, 88) flips to y 300 - 88 = 212 and doubles to (276, 424) at scale 2. A right
    // turn exchanges the axes, which gives (88, 138).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* view = new EditCanvasView(store, &window);
        view->setCanvasSize({400, 300});
        view->setPresentationScale(c.scale);
        view->setImageRotation(c.rotation);
        window.resize(view->size());
        window.show();
        EditCanvasModel& model = view->model();
        model.setActiveTool(EditTool::text);
        model.beginNewText({50, 100}, {50, 100}, false);
        EditableTextField* field = view->textField();
        ASSERT_TRUE(field);
        EXPECT_EQ(model.activeTextField, field);
        EXPECT_TRUE(view->hasActiveTextField());
        EXPECT_NEAR(field->geometry().center().x(), c.centre.x(), 1);
        EXPECT_NEAR(field->geometry().center().y(), c.centre.y(), 1);
        // The frame's width is 226 - 50 = 176. It is the same in the turned case, as the field
        // does not turn with the picture.
        EXPECT_NEAR(field->width(), 176 * c.scale, 1) << "upright, at the canvas's scale";
        EXPECT_NEAR(field->font().pointSizeF() * field->logicalDpiY() / 72.0,
                    model.styles.currentFontSize * c.scale, 0.5);

        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("Hello"));
        QCoreApplication::sendEvent(field, &commit);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &enter);
        EXPECT_FALSE(model.activeTextField);
        ASSERT_EQ(model.annotations().size(), 1U);
        EXPECT_EQ(model.annotations()[0]->as<TextAnnotation>()->text, QStringLiteral("Hello"));
        // The commit is reported from inside the field's own key handling, so the field has to
        // outlive that call; it is gone after the event loop has run.
        drainEvents();
        EXPECT_FALSE(view->textField()) << "removed once its report is handled";

        model.beginEditingTextAnnotation(*model.annotations()[0]->as<TextAnnotation>(), 0);
        field = view->textField();
        ASSERT_TRUE(field);
        // Editing an existing mark starts with its whole text selected, and loading that text must
        // not be a step that can be undone.
        EXPECT_EQ(field->textCursor().selectedText(), QStringLiteral("Hello"));
        EXPECT_FALSE(field->document()->isUndoAvailable()) << "undo starts with the typing";
        field->cancelEditing();
        EXPECT_EQ(model.annotations().size(), 1U);
        drainEvents();
    }
}

TEST_F(EditableTextFieldTest, TypedTextSitsTwoPointsInFromTheBoxWhereTheMarkWillBe) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        open(QRectF(10, 100, 200, 30), false, scale);
        field->setPlainText(QStringLiteral("Hello"));
        drainEvents();
        QTextCursor start(field->document());
        start.movePosition(QTextCursor::Start);
        // cursorRect() is relative to the viewport, so the viewport's own offset within the field
        // is added.
        const int x = field->viewport()->x() + field->cursorRect(start).x();
        EXPECT_NEAR(x, 2 * scale, 1) << "the caret before the first letter";
        // The ink begins inside the box, not on its edge.
        const QImage shot = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Starts past the last column and shrinks to the leftmost reddish pixel of any row. The
        // mark colour (250, 81, 77) passes the test below, while white fails on its green of 255.
        int firstInk = shot.width();
        for (int y = 0; y < shot.height(); ++y)
            for (int px = 0; px < shot.width(); ++px)
                if (QColor(shot.pixel(px, y)).red() > 150 &&
                    QColor(shot.pixel(px, y)).green() < 140)
                    firstInk = std::min(firstInk, px);
        EXPECT_GE(firstInk, int(2 * scale));
    }
}

} // namespace
} // namespace zs
