/*
 * Follows a text mark from the press that opens a field, through typing, to the commit or cancel
 * that closes it. The recording host supplies fake fields: a test writes into the field's state,
 * ends the editing through the field, and checks the marks, the undo stack and the setup the model
 * handed over. Re-editing takes the mark out of the list until the field closes, and reopening
 * goes through the event loop. Other tests cover the field's placement, the drag thresholds and
 * the warnings about overflowing text. Coordinates grow upwards.
 */
#include "CancelEditManger.h"
#include "CanvasModelFakes.h"
#include "EditCanvasModel.h"
#include "EventLoop.h"
#include "ShapeDrawing.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace zs {
namespace {

using testing::RecordingCanvasHost;
using testing::RecordingTextField;

// Line height for the placement table. A plain one-line box is 24 + 4 = 28 high, a callout box 24
// + 8 = 32.
constexpr double kLine = 24;

TextAnnotation textMark(const QString& text, QPointF origin) {
    TextAnnotation mark;
    mark.text = text;
    mark.origin = origin;
    mark.color = Qt::blue;
    mark.fontSize = 20;
    return mark;
}

class EditCanvasTextEditingTest : public ::testing::Test {
protected:
    // The shared edit state outlives a test, so it is reset before the model is used. Otherwise a
    // flag set by one test would reach the next.
    EditCanvasTextEditingTest() {
        CancelEditManger::shared() = CancelEditManger{};
        model.setCanvasSize({400, 300});
    }

    /// A text-tool press and release.
    void click(QPointF press, QPointF release) {
        model.mouseDown({press, 0, 1});
        model.mouseUp({release, 0, 1});
    }

    /// Re-opens the mark at the index and waits the turn the field takes to open.
    RecordingTextField* reopen(int index) {
        const std::size_t before = host.openedFields.size();
        model.reopenTextAnnotation(index);
        EXPECT_EQ(host.openedFields.size(), before) << "the field opens one turn later";
        // Waits for the count to grow, not just for a field to exist, because one opened earlier
        // would satisfy that at once and the wrong field would be returned.
        testing::runEventsUntil([&] { return host.openedFields.size() > before; });
        return host.lastField();
    }

    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    RecordingCanvasHost host;
    EditCanvasModel model{host, store};
};

TEST_F(EditCanvasTextEditingTest, ANewTextBecomesOneMarkAndOneUndoStep) {
    model.setActiveTool(EditTool::text);
    model.setCurrentFontColor(Qt::green);
    // The pointer moves by 1 between press and release, which is still a click and not a drag.
    click({50, 100}, {51, 100});
    RecordingTextField* field = host.lastField();
    ASSERT_TRUE(field);
    EXPECT_EQ(model.activeTextField, field);
    const EditCanvasTextField::Setup& setup = field->setup;
    EXPECT_EQ(setup.textBox->width(), 180) << "a click opens the default width";
    EXPECT_EQ(setup.frame, setup.textBox->adjusted(2, 2, -2, -2));
    // The box starts 2 left of the press at x 50, so with the inset of 2 the text itself begins
    // where the user clicked.
    EXPECT_EQ(setup.textBox->left(), 48);
    EXPECT_EQ(setup.annotationColor, QColor(Qt::green));
    EXPECT_FALSE(setup.calloutTip);

    // Stands in for typing: the commit takes the text from the field's state.
    field->state.text = QStringLiteral("Hello");
    field->commitEditing();
    ASSERT_EQ(model.annotations().size(), 1U);
    const auto* mark = model.annotations()[0]->as<TextAnnotation>();
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->text, QStringLiteral("Hello"));
    EXPECT_EQ(mark->color, QColor(Qt::green));
    EXPECT_TRUE(mark->selectionFrame) << "laid out in its box";
    EXPECT_EQ(model.undoStack.size(), 1U);
    EXPECT_FALSE(model.activeTextField);
    EXPECT_EQ(field->removals, 1);
    EXPECT_EQ(host.canvasFocusRequests, 1) << "the text tool takes the keys back";

    model.undo();
    EXPECT_TRUE(model.annotations().empty());
}

// The two setters have to do two things: store the setting for the next text and pass it to the
// open field. The committed mark carries both because they are taken over from the field.
TEST_F(EditCanvasTextEditingTest, AnOpenFieldTakesNewOutlineAndCalloutSettings) {
    model.setActiveTool(EditTool::text);
    click({50, 100}, {51, 100});
    RecordingTextField* field = host.lastField();
    ASSERT_TRUE(field);
    ASSERT_FALSE(field->state.hasStroke);
    ASSERT_FALSE(field->state.hasCallout);
    model.setCurrentTextStroke(true);
    model.setCurrentTextCallout(true);
    EXPECT_TRUE(model.styles.currentTextStroke);
    EXPECT_TRUE(model.styles.currentTextCallout);
    EXPECT_TRUE(field->state.hasStroke);
    EXPECT_TRUE(field->state.hasCallout);
    // The same value again restyles nothing.
    model.setCurrentTextCallout(true);
    EXPECT_EQ(field->calloutChanges, 1);

    field->state.text = QStringLiteral("Hello");
    field->commitEditing();
    ASSERT_EQ(model.annotations().size(), 1U);
    const auto* mark = model.annotations()[0]->as<TextAnnotation>();
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->hasStroke);
    EXPECT_TRUE(mark->hasCallout);
    // Without a field the settings are only stored.
    model.setCurrentTextCallout(false);
    EXPECT_FALSE(model.styles.currentTextCallout);
    // Still 1 from the first switch, since the repeated value and the change after the commit did
    // not reach the field.
    EXPECT_EQ(field->calloutChanges, 1);
}

TEST_F(EditCanvasTextEditingTest, APressWhileEditingOnlyEndsTheText) {
    model.setActiveTool(EditTool::text);
    click({50, 100}, {50, 100});
    RecordingTextField* first = host.lastField();
    first->state.text = QStringLiteral("one");
    // The press is used up by committing the first text, and its release must not open a field
    // either. A further click is needed for that.
    click({200, 200}, {200, 200});
    EXPECT_EQ(host.openedFields.size(), 1U) << "the press committed and opened nothing";
    EXPECT_EQ(model.annotations().size(), 1U);
    EXPECT_FALSE(model.activeTextField);
    click({200, 200}, {200, 200});
    EXPECT_EQ(host.openedFields.size(), 2U) << "the next press does";
}

// Each row starts with the mark a, and the re-edit rows add b. The columns marks and steps give
// the state after the field closes. A blank commit of b leaves a alone and costs one step, and
// committing b unchanged also costs one, while cancelling restores b without any. New text that is
// blank or cancelled leaves no trace.
TEST_F(EditCanvasTextEditingTest, TheOutcomeDecidesTheUndoStep) {
    struct Case {
        const char* name;
        bool reedit;
        const char* text;
        bool cancel;
        std::size_t marks;
        std::size_t steps;
    };
    const Case cases[] = {
        {"blank new text", false, " \n ", false, 1, 0},
        {"cancelled new text", false, "typed", true, 1, 0},
        {"blank re-edit deletes", true, "  ", false, 1, 1},
        {"unchanged re-open", true, "b", false, 2, 1},
        {"cancelled re-edit", true, "changed", true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditCanvasModel m(host, store);
        m.setCanvasSize({400, 300});
        m.appendAnnotation(textMark(QStringLiteral("a"), {20, 20}));
        m.setActiveTool(EditTool::text);
        RecordingTextField* field = nullptr;
        if (c.reedit) {
            m.appendAnnotation(textMark(QStringLiteral("b"), {20, 120}));
            // Called directly and not through the reopening, so the field is there at once and no
            // events need to run.
            m.beginEditingTextAnnotation(*m.annotations()[1]->as<TextAnnotation>(), 1);
            field = host.lastField();
            EXPECT_EQ(m.annotations().size(), 1U) << "the mark leaves the list while edited";
            EXPECT_TRUE(field->setup.selectsAll);
        } else {
            m.mouseDown({{100, 200}, 0, 1});
            m.mouseUp({{100, 200}, 0, 1});
            field = host.lastField();
        }
        ASSERT_TRUE(field);
        const AnnotationList before = c.reedit ? m.annotations() : AnnotationList{};
        field->state.text = QString::fromUtf8(c.text);
        if (c.cancel) {
            field->cancelEditing();
        } else {
            field->commitEditing();
        }
        EXPECT_EQ(m.annotations().size(), c.marks);
        EXPECT_EQ(m.undoStack.size(), c.steps);
        // Whichever way the editing ended, a leftover snapshot or original would be mixed into the
        // next edit.
        EXPECT_FALSE(m.pendingSnapshot);
        EXPECT_FALSE(m.editingOriginalAnnotation);
        if (c.reedit && c.marks == 2) {
            const auto* back = m.annotations()[1]->as<TextAnnotation>();
            ASSERT_TRUE(back) << "back at its index";
            EXPECT_EQ(back->text, QStringLiteral("b"));
        }
        if (c.reedit && c.steps == 1) {
            // The undo has to restore the list as it was before b was taken out for editing, not
            // the shorter list seen while the field was open.
            m.undo();
            EXPECT_EQ(m.annotations().size(), 2U) << "undo brings the old mark back";
        }
    }
}

TEST_F(EditCanvasTextEditingTest, ADoubleClickReopensTheTextOneTurnLater) {
    model.appendAnnotation(textMark(QStringLiteral("first"), {20, 20}));
    model.appendAnnotation(textMark(QStringLiteral("Hello"), {60, 100}));
    model.setSelection({1}, 1);
    CancelEditManger::shared().isSelectEdit = true;
    RecordingTextField* field = reopen(1);
    ASSERT_TRUE(field);
    EXPECT_TRUE(model.selectedIndexes().empty());
    EXPECT_FALSE(CancelEditManger::shared().isSelectEdit);
    EXPECT_EQ(field->setup.text, QStringLiteral("Hello"));
    EXPECT_EQ(model.editingOriginalIndex, 1);
    // One line: the field's top is the text's own top.
    const double line = ShapeDrawing::lineHeight(model.annotationFont(std::nullopt, 20));
    // As y grows upwards, bottom() of the rectangle is the edge that appears at the top. It lies
    // one line above the text's origin plus the inset of 2.
    EXPECT_DOUBLE_EQ(field->setup.textBox->bottom(), 100 + line + 2);
    EXPECT_DOUBLE_EQ(field->setup.textBox->left(), 58);
    field->commitEditing();
    EXPECT_EQ(model.annotations()[1]->as<TextAnnotation>()->text, QStringLiteral("Hello"));
}

// The top value is the upper edge of the box, and the box hangs down from it. In the plain case
// 102 - 28 gives y 74, and 102 - 4 = 98 is left for the text to grow downwards. At the right edge
// x 390 moves back to 364 so that 36 remain. A fixed frame keeps its own rectangle, but the one
// reaching down to -50 is cut at 0, leaving 50 of its height and 46 for text.
TEST_F(EditCanvasTextEditingTest, TheFieldIsPlacedInsideTheCanvas) {
    const QRectF b(0, 0, 400, 300);
    struct Case {
        const char* name;
        bool callout;
        double x;
        double top;
        std::optional<QRectF> fixed;
        double defaultWidth;
        QRectF box;
        double maximum;
    };
    const Case cases[] = {
        {"plain", false, 48, 102, std::nullopt, 180, {48, 74, 180, 28}, 98},
        {"right edge keeps 36 of room", false, 390, 102, std::nullopt, 180, {364, 74, 36, 28}, 98},
        {"bottom edge keeps a line", false, 48, 5, std::nullopt, 180, {48, 0, 180, 28}, 24},
        {"top edge", false, 48, 400, std::nullopt, 180, {48, 272, 180, 28}, 296},
        {"callout wrapping 200", true, 50, 150, std::nullopt, 220, {50, 118, 220, 32}, 150},
        {"callout at the right edge", true, 300, 150, std::nullopt, 220, {300, 118, 100, 32}, 150},
        {"fixed frame", false, 0, 0, QRectF(20, 100, 90, 60), 180, {20, 100, 90, 60}, 156},
        {"frame taller than the room",
         false,
         0,
         0,
         QRectF(20, -50, 90, 100),
         180,
         {20, 0, 90, 50},
         46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = EditCanvasModel::placeTextField(b, c.callout, kLine, c.x, c.top, c.fixed,
                                                       c.defaultWidth);
        EXPECT_EQ(p.textBox, c.box);
        EXPECT_EQ(p.frame, c.callout ? c.box : c.box.adjusted(2, 2, -2, -2));
        // A plain box loses 2 on each side to the inset, a callout 10 on each side: 220 - 20 =
        // 200.
        EXPECT_DOUBLE_EQ(p.wrappingWidth, c.box.width() - (c.callout ? 20 : 4));
        EXPECT_DOUBLE_EQ(p.maximumHeight, c.maximum);
    }
}

TEST_F(EditCanvasTextEditingTest, ReopeningACalloutOfWidth200GivesABox220Wide) {
    TextAnnotation callout = textMark(QStringLiteral("bubble"), {40, 100});
    callout.hasCallout = true;
    callout.calloutWrappingWidth = 200;
    model.appendAnnotation(callout);
    RecordingTextField* field = reopen(0);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->setup.textBox->width(), 220);
    EXPECT_EQ(field->setup.frame, *field->setup.textBox);
    EXPECT_DOUBLE_EQ(*field->setup.wrappingWidth, 200);
    // The callout's 10 of padding lies left of the origin at x 40.
    EXPECT_EQ(field->setup.textBox->left(), 30);

    // Committed unchanged, it lands where it was.
    field->state.frame = QRectF(30, field->setup.textBox->bottom() - kLine - 8, 220, kLine + 8);
    field->state.font = model.annotationFont(std::nullopt, 20);
    field->commitEditing();
    const auto* back = model.annotations()[0]->as<TextAnnotation>();
    EXPECT_EQ(back->calloutWrappingWidth, 200);
}

// For plain text a drag of 3 counts as a click, while one from x 100 to 160 fixes a width of 60,
// with 36 as the least. For a callout the drag places the tail and leaves the width at 180:
// releasing 10 across and 10 down is about 14 away and too short, exactly 18 is enough.
TEST_F(EditCanvasTextEditingTest, DragsMakeBoxesAndTailsOnlyFromTheirThresholds) {
    struct Case {
        const char* name;
        bool callout;
        QPointF release;
        double width;
        bool tip;
    };
    const Case cases[] = {
        {"a drag under 4 opens the default width", false, {103, 100}, 180, false},
        {"a longer drag fixes the box", false, {160, 60}, 60, false},
        {"a narrow drag is raised to 36", false, {110, 40}, 36, false},
        {"callout under 18 has no tail", true, {110, 90}, 180, false},
        {"callout from 18 has a tail", true, {118, 100}, 180, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditCanvasModel m(host, store);
        m.setCanvasSize({400, 300});
        m.setActiveTool(EditTool::text);
        m.styles.currentTextCallout = c.callout;
        m.mouseDown({{100, 100}, 0, 1});
        m.mouseDragged({c.release, 0, 1});
        m.mouseUp({c.release, 0, 1});
        RecordingTextField* field = host.lastField();
        ASSERT_TRUE(field);
        EXPECT_DOUBLE_EQ(field->setup.textBox->width(), c.width);
        EXPECT_EQ(field->setup.calloutTip.has_value(), c.tip);
        if (c.tip) {
            EXPECT_EQ(*field->setup.calloutTip, c.release);
        }
        m.resetInteractionState();
    }
}

// Text that leaves the canvas and text that sticks out of its own frame both count as outside. A
// frame that leaves the canvas while its text stays inside does not count, but still earns a
// warning with another message.
TEST_F(EditCanvasTextEditingTest, TextOutsideTheCanvasOrItsFrameIsFoundAndWarnedAbout) {
    struct Case {
        const char* name;
        TextAnnotation mark;
        bool outside;
        const char* toast;
    };
    TextAnnotation inside = textMark(QStringLiteral("fits"), {20, 20});
    TextAnnotation past = textMark(QStringLiteral("leaves"), {380, 20});
    // A glyph wider than the frame's whole line cannot wrap inside it.
    TextAnnotation wide = textMark(QStringLiteral("WW"), {20, 20});
    wide.selectionFrame = QRectF(-2, -4, 8, 30);
    TextAnnotation frameOut = textMark(QStringLiteral("fits"), {20, 20});
    frameOut.selectionFrame = QRectF(-30, -4, 100, 30);
    TextAnnotation turned = textMark(QStringLiteral("a long line of text"), {10, 2});
    turned.rotation = 0.8;
    const Case cases[] = {
        {"inside", inside, false, ""},
        {"past the right edge", past, true, "textAnnotationOverflow"},
        {"sticking out of its frame", wide, true, "textAnnotationOverflow"},
        {"only the frame leaves", frameOut, false, "textAnnotationFrameOutsideSelection"},
        {"turned past the bottom", turned, true, "textAnnotationOverflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditCanvasModel m(host, store);
        m.setCanvasSize({400, 300});
        m.appendAnnotation(inside);
        m.appendAnnotation(c.mark);
        EXPECT_EQ(m.hasTextOutsideSelection(), c.outside);
        host.toasts.clear();
        // There is no mark 7. An index that no longer exists has to be skipped, and one faulty
        // mark among those given yields a single toast.
        m.warnAboutTextAnnotations(std::set<int>{0, 1, 7});
        // Tests the first character, so an empty string in the table means that no toast is
        // expected.
        if (*c.toast) {
            EXPECT_EQ(host.toasts, std::vector<QString>{QString::fromUtf8(c.toast)});
        } else {
            EXPECT_TRUE(host.toasts.empty());
        }
    }

    EditCanvasModel m(host, store);
    m.setCanvasSize({400, 300});
    RecordingTextField field;
    m.activeTextField = &field;
    EXPECT_FALSE(m.hasTextOutsideSelection());
    // While a field is open the answer also depends on the field itself, as this model holds no
    // marks at all.
    field.overflowing = true;
    EXPECT_TRUE(m.hasTextOutsideSelection()) << "an overflowing open field";
}

TEST_F(EditCanvasTextEditingTest, TheFieldsOverflowShowsTheWarningToast) {
    model.setActiveTool(EditTool::text);
    click({50, 100}, {50, 100});
    host.toasts.clear();
    // The model hands the field this callback when it opens. Calling it here plays the field
    // noticing that its text no longer fits.
    host.lastField()->setup.onOverflow();
    EXPECT_EQ(host.toasts, std::vector<QString>{QStringLiteral("textAnnotationOverflow")});
}

// Re-editing removes the mark and takes a snapshot around the opening of the field. If the host
// returns no field, no commit or cancel will follow to tidy up, so the model has to put everything
// back itself.
TEST_F(EditCanvasTextEditingTest, AHostWithoutFieldsLeavesTheMarksAsTheyWere) {
    model.appendAnnotation(textMark(QStringLiteral("kept"), {20, 20}));
    host.opensTextFields = false;
    model.beginEditingTextAnnotation(*model.annotations()[0]->as<TextAnnotation>(), 0);
    ASSERT_EQ(model.annotations().size(), 1U);
    EXPECT_EQ(model.annotations()[0]->as<TextAnnotation>()->text, QStringLiteral("kept"));
    EXPECT_FALSE(model.pendingSnapshot);
    EXPECT_FALSE(model.activeTextField);
}

TEST_F(EditCanvasTextEditingTest, AStaleReopenStillOpensTheGivenContent) {
    model.appendAnnotation(textMark(QStringLiteral("x"), {20, 20}));
    // Index 5 does not exist in a list of one mark, as can happen when the list changes before the
    // field opens. No mark is taken out, the given text is edited all the same, and the commit
    // adds it as a second mark.
    model.beginEditingTextAnnotation(textMark(QStringLiteral("gone"), {50, 50}), 5);
    RecordingTextField* field = host.lastField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->setup.text, QStringLiteral("gone"));
    field->state.text = QStringLiteral("gone");
    field->commitEditing();
    ASSERT_EQ(model.annotations().size(), 2U);
    EXPECT_EQ(model.annotations()[1]->as<TextAnnotation>()->text, QStringLiteral("gone"));
}

} // namespace
} // namespace zs
