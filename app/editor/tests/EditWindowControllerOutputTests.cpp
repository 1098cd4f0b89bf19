/*
 * Checks what a confirmed editor hands over and which mouse events count as a confirming double
 * click. The fixture builds its own window, selection view and `CaptureEditor::Setup`, and its
 * callbacks count completions and focus returns and keep the last image. Marks are put straight
 * into the canvas model and the confirmed picture is then compared pixel by pixel, while the
 * double-click test feeds made-up mouse events to the controller. The selection is given in y-up
 * view coordinates and the capture rectangle in y-down ones, so the two differ in y.
 */
#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "EventLoop.h"
#include "RectAnnotation.h"
#include "SelectionView.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QImage>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace zs {
namespace {

// One flat colour, different from the mark's, so a single pixel tells whether the mark was drawn
// there.
QImage grey(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(90, 90, 90));
    return image;
}

/// An editor over a 400 x 300 frozen display with the selection (100, 120, 200, 120).
class EditorOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.setGeometry(0, 0, 400, 300);
        host = new SelectionView(QRect(0, 0, 400, 300), &window);
        host->setBackgroundSnapshot(grey(QSize(400, 300)));
        host->model().selectionRect = QRectF(100, 60, 200, 120);
        host->model().state = SelectionModel::State::selected;
        // The lock is a precondition for the confirming double click; the last part of the
        // double-click test takes it away.
        host->model().selectionLocked = true;
        window.show();
        // A fatal failure here, or at the end of SetUp, makes gtest skip the test body, so tests
        // may use `editor` without a check.
        ASSERT_TRUE(testing::runEventsUntil([&] { return window.isVisible(); }));
        CaptureEditor::Setup s;
        s.hostSelectionView = host;
        s.selectionViewRect = QRectF(100, 60, 200, 120);
        // The same area counted from the top: 300 - 60 - 120 = 120.
        s.captureRect = QRectF(100, 120, 200, 120);
        s.onComplete = [this](std::optional<Image> image) {
            ++completions;
            result = std::move(image);
        };
        s.onRequestFocusReturn = [this] { ++focusReturns; };
        editor = std::make_unique<EditWindowController>(std::move(s), &store);
        editor->installEditingViews(true);
        ASSERT_NE(editor->canvasView(), nullptr);
    }

    testing::TempHome home;
    // Members are built in this order and destroyed in reverse: the store needs the path of
    // `home`, and the editor below goes before the window, with its host view, and the store it
    // points to.
    UserDefaults store{home.path() / "defaults"};
    QWidget window;
    SelectionView* host = nullptr;
    std::unique_ptr<EditWindowController> editor;
    int completions = 0;
    int focusReturns = 0;
    std::optional<Image> result;
};

TEST_F(EditorOutputTest, ConfirmHandsOnTheSelectionWithItsMarks) {
    RectAnnotation frame;
    frame.rect = QRectF(20, 20, 100, 60); // y-up canvas points
    frame.color = QColor(250, 81, 77);
    frame.lineWidth = 4;
    // Appending to the model skips the mouse handling, so this test depends on drawing and export
    // alone.
    editor->canvasView()->model().appendAnnotation(frame);
    editor->handleConfirmKey();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(focusReturns, 1);
    ASSERT_TRUE(result);
    // Converting to one fixed format keeps the comparisons independent of the format the export
    // chose.
    const QImage picture = result->bestCGImage()->convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(200, 120));
    // The top edge at canvas y 80 is picture row 40.
    EXPECT_EQ(QColor(picture.pixel(70, 40)), QColor(250, 81, 77));
    // The frame spans x 20 to 120 and y 20 to 80, so (70, 60) is its centre, where the background
    // must show: the rectangle is stroked, not filled. Pixel (5, 5) lies outside it.
    EXPECT_EQ(QColor(picture.pixel(70, 60)), QColor(90, 90, 90));
    EXPECT_EQ(QColor(picture.pixel(5, 5)), QColor(90, 90, 90));
    // A confirm that arrives after the session has ended must not deliver the picture a second
    // time.
    editor->confirmEdit();
    EXPECT_EQ(completions, 1) << "once";
}

TEST_F(EditorOutputTest, OnlyClicksOnTheCanvasMakeAConfirmingDoubleClick) {
    EditCanvasView* canvas = editor->canvasView();
    EditCanvasModel& model = canvas->model();
    // `local` is in canvas coordinates and may lie outside the canvas. The global position is
    // mapped from it, so both positions in the event name the same point.
    const auto click = [&](QPoint local, QEvent::Type type) {
        const QPointF global = canvas->mapToGlobal(QPointF(local));
        return QMouseEvent(type, QPointF(local), global, Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
    };
    const QPoint inside(100, 60);
    // The first press confirms nothing but records the baseline that the double click after it
    // needs.
    EXPECT_FALSE(editor->isConfirmDoubleClick(click(inside, QEvent::MouseButtonPress)));
    EXPECT_TRUE(model.confirmDoubleClickBaseline.has_value());
    EXPECT_TRUE(editor->isConfirmDoubleClick(click(inside, QEvent::MouseButtonDblClick)));

    EXPECT_FALSE(editor->isConfirmDoubleClick(click(inside, QEvent::MouseButtonPress)));
    ASSERT_TRUE(model.confirmDoubleClickBaseline.has_value());
    // The canvas starts at (100, 120) in the window, so this point is (40, 80) there: still over
    // the selection view but off the canvas.
    EXPECT_FALSE(editor->isConfirmDoubleClick(click(QPoint(-60, -40), QEvent::MouseButtonPress)));
    EXPECT_FALSE(model.confirmDoubleClickBaseline.has_value()) << "a click outside clears it";
    // The double click itself is on the canvas, yet it is refused because the press before it was
    // not.
    EXPECT_FALSE(editor->isConfirmDoubleClick(click(inside, QEvent::MouseButtonDblClick)));

    // With the selection unlocked, even a press on the canvas records no baseline, so no double
    // click could follow from it.
    host->model().selectionLocked = false;
    EXPECT_FALSE(editor->isConfirmDoubleClick(click(inside, QEvent::MouseButtonPress)));
    EXPECT_FALSE(model.confirmDoubleClickBaseline.has_value());
}

} // namespace
} // namespace zs
