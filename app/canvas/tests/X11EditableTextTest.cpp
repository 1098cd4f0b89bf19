/*
 * Tests the canvas's text tool with real typing and clicking, sent by xdotool to a window on the X
 * server. The fixture builds a fresh window and canvas for each test, adds a key for "ö" and waits
 * until the window is active, since keystrokes go to whatever has the focus. The tests then click
 * to open a text field, type into it, and poll the field or the model with runEventsUntil() before
 * the next input. One test follows a text from field to mark and back; the other follows the
 * overflow warning as the text grows and shrinks.
 */
#include "CancelEditManger.h"
#include "EditCanvasDrawing.h"
#include "EditCanvasView.h"
#include "EditableTextField.h"
#include "EventLoop.h"
#include "LocalizedBundle.h"
#include "SelectionHandles.h"
#include "TempHome.h"
#include "ToastWindow.h"
#include "UserDefaults.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace zs {
namespace {

// Blocks until the program ends, without handling Qt events, so the effects of the input appear
// only in a later runEventsUntil().
bool xdotool(const QStringList& arguments) {
    return QProcess::execute("xdotool", arguments) == 0;
}

// A key of its own for "ö", so that typing finds it mapped: a key xdotool maps only for the
// moment of a press reaches the program before the program has read the new mapping.
constexpr const char* kUmlautKeycode = "keycode 250 = odiaeresis Odiaeresis";

/// A canvas in a plain window of its own on the test X server, driven by the real pointer and
/// keyboard through xdotool.
class X11EditableText : public ::testing::Test {
protected:
    // A failed ASSERT in here makes GoogleTest skip the test body, so the tests can rely on an
    // active window and a mapped key.
    void SetUp() override {
        CancelEditManger::shared() = CancelEditManger{};
        window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setGeometry(60, 60, 440, 340);
        view = new EditCanvasView(store, &window);
        view->move(20, 20);
        view->setCanvasSize({400, 300});
        window.show();
        ASSERT_TRUE(testing::runEventsUntil(
            [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        window.activateWindow();
        ASSERT_TRUE(testing::runEventsUntil([&] { return window.isActiveWindow(); }));
        ASSERT_EQ(QProcess::execute("xmodmap", {"-e", kUmlautKeycode}), 0);
        // The condition never holds, so this just handles events for 300 ms, time for the program
        // to take in the changed key mapping. The result is ignored on purpose.
        testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    }

    // The current toast is held globally and not by the window, so it would otherwise last into
    // the next test.
    void TearDown() override { ToastWindow::dismissCurrent(); }

    QPoint screenPoint(QPointF canvasPoint) const {
        return view->mapToGlobal(view->mapRegionPointTo(view, canvasPoint)).toPoint();
    }
    bool moveTo(QPointF canvasPoint) {
        const QPoint p = screenPoint(canvasPoint);
        return xdotool({"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
    }
    // All the clicks come from one xdotool call, 60 ms apart, close enough for two of them to
    // count as a double click.
    bool click(QPointF canvasPoint, int times = 1) {
        return moveTo(canvasPoint) &&
               xdotool({"click", "--repeat", QString::number(times), "--delay", "60", "1"});
    }
    bool type(const QString& text) { return xdotool({"type", "--delay", "20", text}); }
    bool key(const QString& keys) { return xdotool({"key", keys}); }

    // Waits for focus as well as for the field, because keys typed earlier would go elsewhere. The
    // wait's result is dropped and the pointer returned as it is, so callers must check it for
    // null.
    EditableTextField* waitForField() {
        testing::runEventsUntil([&] { return view->textField() && view->textField()->hasFocus(); });
        return view->textField();
    }

    /// The canvas as its marks draw it, y down, one pixel per point.
    QImage picture() const {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        // Canvas y grows upward and image rows grow downward: a canvas point at y 200 lands on row
        // 300 - 200 = 100.
        painter.translate(0, 300);
        painter.scale(1, -1);
        EditCanvasDrawing::drawRegion(painter, view->model(), view->decorations());
        return image;
    }

    // Members are destroyed in reverse order: the window goes first and deletes the canvas, its
    // child, while the store that the canvas was given and the directory under it still exist.
    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    QWidget window;
    EditCanvasView* view = nullptr;
};

TEST_F(X11EditableText, TypedTextBecomesAMarkAndADoubleClickReopensItAllSelected) {
    EditCanvasModel& model = view->model();
    model.setActiveTool(EditTool::text);
    ASSERT_TRUE(click({60, 200}));
    EditableTextField* field = waitForField();
    ASSERT_TRUE(field);
    ASSERT_TRUE(type(QStringLiteral("Hello wörld")));
    ASSERT_TRUE(testing::runEventsUntil([&] {
        return field->currentText() == QStringLiteral("Hello wörld");
    })) << field->currentText().toStdString();
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(testing::runEventsUntil([&] { return model.annotations().size() == 1; }));
    const auto* mark = model.annotations()[0]->as<TextAnnotation>();
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->text, QStringLiteral("Hello wörld"));
    EXPECT_FALSE(model.activeTextField);

    // The picture shows the text in the mark colour where the field stood.
    const QImage shot = picture();
    const QRect ink = mark->bounds().toAlignedRect();
    int inked = 0;
    // Flips the mark's rows into image rows. Bounds with top() 190 and bottom() 209 give rows 91
    // to 110.
    for (int y = 300 - ink.bottom(); y <= 300 - ink.top(); ++y) {
        for (int x = ink.left(); x <= ink.right(); ++x) {
            // Clamping keeps the reads inside the 400 by 300 image when the mark reaches past an
            // edge.
            const QColor c = shot.pixelColor(std::clamp(x, 0, 399), std::clamp(y, 0, 299));
            // Adds 1 for each reddish pixel. The white background fails on its green of 255.
            inked += c.red() > 200 && c.green() < 140;
        }
    }
    // A low threshold instead of an exact picture, since glyph shapes and smoothing depend on the
    // fonts installed.
    EXPECT_GT(inked, 30);

    // Over the mark the cursor is the open hand.
    const QPointF onText = mark->bounds().center();
    // The step from one unit aside makes sure that the pointer really moves, as X sends no motion
    // event for a pointer already in place.
    ASSERT_TRUE(moveTo(onText + QPointF(1, 0)));
    ASSERT_TRUE(moveTo(onText));
    EXPECT_TRUE(
        testing::runEventsUntil([&] { return view->cursor().shape() == Qt::OpenHandCursor; }));

    // Selected, its top handle shows the vertical resize cursor.
    ASSERT_TRUE(click(onText));
    // The selection can be set while the button is still down, so the wait also covers the end of
    // the drag state.
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return model.selectedIndexes() == std::set<int>{0} && !model.gesture.dragState; }));
    const QPointF top = SelectionHandles::resizeHandlePoint(*model.annotations()[0],
                                                            ResizeAnchor::top, model.bounds());
    ASSERT_TRUE(moveTo(top + QPointF(1, 0)));
    ASSERT_TRUE(moveTo(top));
    EXPECT_TRUE(
        testing::runEventsUntil([&] { return view->cursor().shape() == Qt::SizeVerCursor; }));
    // Lets the double-click interval run out, so that the earlier click on this same point isn't
    // counted with the two that follow.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(600));

    ASSERT_TRUE(click(onText, 2));
    field = waitForField();
    ASSERT_TRUE(field);
    // With everything selected, the next typing replaces the old text instead of adding to it.
    EXPECT_EQ(field->textCursor().selectedText(), QStringLiteral("Hello wörld"));
    EXPECT_TRUE(model.annotations().empty()) << "the mark is in the field while edited";
    ASSERT_TRUE(type(QStringLiteral("Bye")));
    ASSERT_TRUE(testing::runEventsUntil([&] { return field->currentText() == "Bye"; }));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(testing::runEventsUntil([&] { return model.annotations().size() == 1; }));
    EXPECT_EQ(model.annotations()[0]->as<TextAnnotation>()->text, QStringLiteral("Bye"));
    // One step for the first text and one for the edit: taking the mark out into the field and
    // putting it back counts as a single change.
    EXPECT_EQ(model.undoStack.size(), 2U);
}

TEST_F(X11EditableText, TypingPastTheBottomEdgeWarnsOnceUntilTheTextIsShorter) {
    EditCanvasModel& model = view->model();
    model.setActiveTool(EditTool::text);
    // Canvas y grows upward, so this point is 80 units above the bottom edge and a few lines are
    // enough to pass it.
    ASSERT_TRUE(click({60, 80}));
    EditableTextField* field = waitForField();
    ASSERT_TRUE(field);
    ToastWindow::dismissCurrent();
    ASSERT_TRUE(type("a"));
    int lines = 1;
    // Each pass adds a line break and a letter, so n lines hold n - 1 breaks. The limit of 8 ends
    // the loop if no warning comes, and the assertion after it reports that.
    while (!field->showedOverflowWarning() && lines < 8) {
        ASSERT_TRUE(key("shift+Return"));
        ASSERT_TRUE(type("a"));
        ++lines;
        testing::runEventsUntil([&] { return field->currentText().count('\n') == lines - 1; });
        testing::runEventsUntil([&] { return field->showedOverflowWarning(); },
                                std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(field->showedOverflowWarning());
    // Holding the pointer keeps this toast alive, so a later toast can't reuse its address and
    // pass the identity check below.
    const std::shared_ptr<ToastWindow> toast = ToastWindow::current();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message(), localized(QStringLiteral("textAnnotationOverflow")));
    EXPECT_TRUE(model.hasTextOutsideSelection()) << "confirm is refused";

    ASSERT_TRUE(key("shift+Return"));
    ASSERT_TRUE(type("b"));
    ASSERT_TRUE(testing::runEventsUntil([&] { return field->currentText().endsWith('b'); }));
    EXPECT_EQ(ToastWindow::current(), toast) << "typing on shows no second toast";

    // Deletes one character at a time, a line break counting as one, and waits for the text to
    // shrink before the next press. An empty text ends the loop even if the flag stays set.
    while (field->showedOverflowWarning() && !field->currentText().isEmpty()) {
        const qsizetype before = field->currentText().size();
        ASSERT_TRUE(key("BackSpace"));
        testing::runEventsUntil([&] { return field->currentText().size() < before; });
        testing::runEventsUntil([&] { return !field->showedOverflowWarning(); },
                                std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(field->showedOverflowWarning());
    EXPECT_FALSE(model.hasTextOutsideSelection()) << "shortened, the text fits again";
}

} // namespace
} // namespace zs
