/*
 * Drives an editor opened over a shown selection view and checks how tool choices, option-bar
 * changes, moved selections and rotation reach the canvas. A test picks a tool or selects a mark,
 * calls the option bar's handlers directly, then compares the places where a choice lands: the
 * controller's tool settings, the canvas model's styles and marks, and in one test the preference
 * store. Undo steps are counted relative to a number read just before the action. Selection
 * rectangles are y-up while widget geometry and capture rectangles are y-down, so the host height
 * of 800 is used to convert between them.
 */
#include "ArrowAnnotation.h"
#include "ColorSizeAlignmentSubToolbar.h"
#include "ColorSizeSubToolbar.h"
#include "EditWindowController.h"
#include "EditorHostTest.h"
#include "EditorLayoutGeometry.h"
#include "EventLoop.h"
#include "PenAnnotation.h"
#include "PreferenceKeys.h"
#include "Preferences.h"
#include "RectAnnotation.h"
#include "TempHome.h"
#include "TextAnnotation.h"
#include "ToolButtonV2.h"
#include "ToolbarView.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

namespace zs {
namespace {

/// A shown 1200 x 800 selection view with the selection (300, 300, 500, 300), y-up, and an
/// editor opened over it with its views installed.
class EditWindowControllerToolsTest : public testing::HostedEditorTest {
protected:
    void SetUp() override {
        showHost(QSize(1200, 800), Qt::darkGray, QRectF(300, 300, 500, 300));
        // An ASSERT inside showHost returns from showHost alone, so SetUp has to stop here itself
        // or it would open an editor over a host that was not shown.
        if (HasFatalFailure())
            return;
        open(std::nullopt);
    }

    /// A new editor over the host, with its views installed, in place of the open one.
    void open(std::optional<Image> overrideImage) {
        if (editor) {
            // The order matters: tear down, destroy the controller, then run the pending
            // deleteLater calls. No event loop runs between these lines, so without the flush,
            // widgets of the old editor waiting for deletion could still be on the host when the
            // next one installs its views.
            editor->tearDown();
            editor.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // hostSetup reads the host's selection at this moment, so a reopened editor starts from
        // the current selection, not from the one SetUp made.
        CaptureEditor::Setup s = hostSetup();
        s.overrideBaseImage = std::move(overrideImage);
        openEditor(std::move(s), true);
        ASSERT_NE(editor->canvasView(), nullptr);
    }

    // Reached through the current editor on each call, so no reference is kept from an editor that
    // open() has replaced.
    EditCanvasModel& model() { return editor->canvasView()->model(); }
    ToolbarView* strip() { return qobject_cast<ToolbarView*>(editor->toolbarView()); }
    ColorSizeAlignmentSubToolbar* alignmentBar() {
        // Null when there is no option bar or when it is of the other kind; the tests rely on this
        // to tell which bar a tool brought up. Fetch it again after a tool change, as the bar may
        // be a new one.
        return qobject_cast<ColorSizeAlignmentSubToolbar*>(editor->subToolbarView());
    }
    ColorSizeSubToolbar* colorSizeBar() {
        return qobject_cast<ColorSizeSubToolbar*>(editor->subToolbarView());
    }

    static Annotation rect(QColor color, ShapeStrokeStyle style = ShapeStrokeStyle::standard) {
        RectAnnotation r;
        // The geometry tests compare bounds() with this rectangle shifted, so its numbers are part
        // of their expected values; the line width of 4 does not widen the bounds.
        r.rect = QRectF(20, 20, 80, 60);
        r.color = color;
        r.lineWidth = 4;
        r.strokeStyle = style;
        return Annotation(r);
    }
    static Annotation ellipse(QColor color) {
        EllipseAnnotation e;
        e.rect = QRectF(150, 40, 80, 60);
        e.color = color;
        e.lineWidth = 4;
        return Annotation(e);
    }
    static Annotation marker(double width) {
        MarkerAnnotation m;
        m.path.moveTo(30, 150);
        m.path.lineTo(200, 150);
        m.color = Qt::yellow;
        m.lineWidth = width;
        return Annotation(m);
    }
    /// Puts the mark on the canvas and selects it alone, as a click would.
    void addSelected(Annotation mark) {
        model().appendAnnotation(std::move(mark));
        // The new mark goes to the end of the list, so its index is the size after appending minus
        // one.
        const int index = static_cast<int>(model().annotations().size()) - 1;
        model().setSelection({index}, index);
    }
};

TEST_F(EditWindowControllerToolsTest, EachToolGetsItsBarAndItsButton) {
    struct Row {
        EditTool tool;
        bool alignmentBar;
        bool colorSizeBar;
    };
    // The two flags are never both true: a row expects one kind of bar, or neither for spotlight
    // and none.
    const Row rows[] = {
        {EditTool::rectangle, true, false},  {EditTool::numbered, true, false},
        {EditTool::text, true, false},       {EditTool::mosaic, true, false},
        {EditTool::marker, false, true},     {EditTool::magnifier, false, true},
        {EditTool::spotlight, false, false}, {EditTool::none, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.tool));
        editor->selectTool(row.tool);
        EXPECT_EQ(editor->activeTool(), row.tool);
        EXPECT_EQ(model().activeTool(), row.tool);
        EXPECT_EQ(alignmentBar() != nullptr, row.alignmentBar);
        EXPECT_EQ(colorSizeBar() != nullptr, row.colorSizeBar);
        if (QWidget* bar = editor->subToolbarView()) {
            EXPECT_EQ(bar->parentWidget(), host);
            EXPECT_NE(bar->graphicsEffect(), nullptr) << "the floating-bar shadow";
        }
        for (const auto& [item, button] : strip()->buttons()) {
            if (item == ToolbarItemID::rectangle || item == ToolbarItemID::text) {
                // For tools other than these two, both buttons must be unselected, which catches a
                // highlight left over from the previous row.
                EXPECT_EQ(button->isSelected(), EditTools::toolbarItemID(row.tool) == item);
            }
        }
    }
}

TEST_F(EditWindowControllerToolsTest, BarsSitUnderTheStripAnchoredOrCentred) {
    // Read once before any tool is picked; the checks below therefore also rely on the strip
    // staying put when the tool changes.
    const QRect stripRect = strip()->geometry();
    // The text bar's left edge leaves the colour caption's room left of the text button.
    editor->selectTool(EditTool::text);
    ASSERT_NE(alignmentBar(), nullptr);
    // The button's own x is relative to its parent, so it is mapped into the host, where the bar's
    // x is measured.
    const int buttonLeft =
        strip()->buttons().at(ToolbarItemID::text)->mapTo(host, QPoint(0, 0)).x();
    const double caption =
        ColorSizeAlignmentSubToolbar::labelWidth(ColorSizeAlignmentSubToolbar::ShowStyle::color);
    EXPECT_NEAR(alignmentBar()->x(), buttonLeft - caption, 1);
    EXPECT_EQ(alignmentBar()->height(), 42);
    // QRect::bottom() is y + height - 1, so the 1 gives the first row below the strip and the 4 is
    // the gap.
    EXPECT_EQ(alignmentBar()->y(), stripRect.bottom() + 1 + 4) << "4 below the strip";

    // The marker's bar is centred under the strip; with the picked colour it is 265 wide.
    editor->selectTool(EditTool::marker);
    ASSERT_NE(colorSizeBar(), nullptr);
    EXPECT_EQ(colorSizeBar()->width(), 265);
    EXPECT_EQ(colorSizeBar()->height(), 36);
    // QRect::center() rounds to whole pixels, so odd and even widths can differ by one.
    EXPECT_NEAR(colorSizeBar()->geometry().center().x(), stripRect.center().x(), 1);
    // The argument is the size, 3; the picked colour accounts for the 23 between 242 and 265.
    EXPECT_EQ(ColorSizeSubToolbar::preferredWidth(3), 242) << "without a picked colour";

    // Laying the bars out again keeps the bar where it belongs.
    const QRect before = colorSizeBar()->geometry();
    editor->layoutFloatingBars(std::nullopt);
    EXPECT_EQ(colorSizeBar()->geometry(), before);
}

TEST_F(EditWindowControllerToolsTest, ShapeAndTextChoicesAreStoredWithTheirRules) {
    editor->selectTool(EditTool::numbered);
    ASSERT_NE(alignmentBar(), nullptr);
    // The number tool limits its line width: a reported 10 is stored as 7, and a reported 1 as 2.
    // The model's style must get the limited value too, or new marks would differ from the stored
    // setting.
    alignmentBar()->lineWidthChange(10);
    EXPECT_EQ(editor->toolSettings().number.lineWidth, 7);
    EXPECT_EQ(model().styles.currentNumberLineWidth, 7);
    alignmentBar()->lineWidthChange(1);
    EXPECT_EQ(editor->toolSettings().number.lineWidth, 2);

    editor->selectTool(EditTool::pen);
    alignmentBar()->colorChange(QColor(Qt::green));
    EXPECT_EQ(editor->toolSettings().pen.color, QColor(Qt::green));
    EXPECT_EQ(model().styles.currentPenColor, QColor(Qt::green));
    // Colours are kept per tool, so the pen's green must not spill into the rectangle's setting.
    EXPECT_NE(editor->toolSettings().rectangle.color, QColor(Qt::green));

    editor->selectTool(EditTool::text);
    // The bar reports alignment as a number, with 3 for right. Values just outside 1 to 3 are
    // ignored, so the setting stays at left instead of being converted into an invalid enum value.
    for (int outside : {0, 4, -1}) {
        alignmentBar()->alignmentChange(outside);
        EXPECT_EQ(editor->toolSettings().textAlignment, TextAlignment::left);
    }
    alignmentBar()->alignmentChange(3);
    EXPECT_EQ(editor->toolSettings().textAlignment, TextAlignment::right);
    EXPECT_EQ(model().currentTextAlignment(), TextAlignment::right);
    alignmentBar()->fontSizeChange(36);
    EXPECT_EQ(editor->toolSettings().textFontSize, 36);
    EXPECT_EQ(model().styles.currentFontSize, 36);
    // A new text bar starts from what was chosen.
    editor->selectTool(EditTool::text);
    // The value goes back through the reverse mapping: TextAlignment::right must come out as 3
    // again.
    EXPECT_EQ(alignmentBar()->initialValues().selectedAlignment, 3);
    EXPECT_EQ(alignmentBar()->initialValues().selectedFontSize, 36);
}

TEST_F(EditWindowControllerToolsTest, TheSelectedMarkIsRestyledOnceAndNotForTheSameValue) {
    const QColor red(200, 10, 10);
    addSelected(ellipse(red));
    EXPECT_EQ(editor->activeTool(), EditTool::ellipse) << "selecting the mark picks its tool";
    ASSERT_NE(alignmentBar(), nullptr);
    // Taken after the mark is added and selected, so the checks below count just the steps made by
    // restyling.
    const std::size_t steps = model().undoStack.size();

    // The same colour again: no step, the mark is not even replaced.
    const AnnotationRef before = model().annotations()[0];
    alignmentBar()->colorChange(red);
    EXPECT_EQ(model().undoStack.size(), steps);
    EXPECT_EQ(model().annotations()[0], before);

    // The rectangle's colour while the ellipse is selected: both change, one step.
    editor->selectTool(EditTool::rectangle);
    // Picking the rectangle tool keeps a single selected mark, unlike a multi-selection. The
    // colour therefore goes to the active tool's setting and to the selected ellipse, in one undo
    // step.
    alignmentBar()->colorChange(QColor(Qt::blue));
    EXPECT_EQ(editor->toolSettings().rectangle.color, QColor(Qt::blue));
    EXPECT_EQ(model().annotations()[0]->as<EllipseAnnotation>()->color, QColor(Qt::blue));
    EXPECT_EQ(model().undoStack.size(), steps + 1);

    // A width from the drop-down is one step too, and undo takes it back alone.
    alignmentBar()->lineWidthChange(8);
    EXPECT_EQ(model().annotations()[0]->as<EllipseAnnotation>()->lineWidth, 8);
    EXPECT_EQ(model().undoStack.size(), steps + 2);
    // A drop-down choice has no begin and end calls around it, so it must not leave a snapshot
    // open that a later edit would be merged into.
    EXPECT_FALSE(model().pendingSnapshot);
    // Undo removes the latest step alone: the width goes from 8 back to 4, while the blue from the
    // step before stays.
    ASSERT_TRUE(model().undo());
    EXPECT_EQ(model().annotations()[0]->as<EllipseAnnotation>()->lineWidth, 4);
    EXPECT_EQ(model().annotations()[0]->as<EllipseAnnotation>()->color, QColor(Qt::blue));
}

TEST_F(EditWindowControllerToolsTest, AMarkerSliderDragIsOneStepAndStoresTheWidth) {
    addSelected(marker(3));
    EXPECT_EQ(editor->activeTool(), EditTool::marker);
    EXPECT_EQ(editor->toolSettings().markerLineWidth, 3) << "the mark's style is taken";
    ColorSizeSubToolbar* bar = colorSizeBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->currentSize(), 3);
    const std::size_t steps = model().undoStack.size();
    // Began, changed and ended stand for one drag. The four widths in between update the mark as
    // they arrive, but just one snapshot, from before the drag, becomes an undo step.
    bar->onSizeBegan();
    for (double width : {4.0, 5.5, 7.0, 8.0})
        bar->onSizeChanged(width);
    bar->onSizeEnded();
    EXPECT_EQ(model().undoStack.size(), steps + 1);
    EXPECT_EQ(model().annotations()[0]->as<MarkerAnnotation>()->lineWidth, 8);
    EXPECT_EQ(model().currentMarkerLineWidth(), 8);
    EXPECT_EQ(Preferences::lastMarkerLineWidth(store), 8);
    // Looks at the raw key, so a fallback value returned by the getter could not pass for a stored
    // one.
    ASSERT_TRUE(store.object(PreferenceKeys::lastMarkerLineWidth));

    // A drag that ends where it began leaves no step behind.
    bar = colorSizeBar();
    // The mark is already 8 wide, so the drag changes nothing: its snapshot has to be dropped,
    // neither pushed as a step nor left pending.
    bar->onSizeBegan();
    bar->onSizeChanged(8);
    bar->onSizeEnded();
    EXPECT_EQ(model().undoStack.size(), steps + 1);
    EXPECT_FALSE(model().pendingSnapshot);

    // Beyond the range: the stored width is held to 1...10, the mark takes what was reported.
    bar->onSizeChanged(14);
    EXPECT_EQ(Preferences::lastMarkerLineWidth(store), 10);
    EXPECT_EQ(editor->toolSettings().markerLineWidth, 10);
}

TEST_F(EditWindowControllerToolsTest, EllipsesTurnRoundedStrokesIntoStandardOnes) {
    addSelected(rect(Qt::red, ShapeStrokeStyle::rounded));
    // Selecting the mark copied its stroke style into the settings; no tool was picked by hand.
    EXPECT_EQ(editor->toolSettings().shapeStrokeStyle, ShapeStrokeStyle::rounded);
    // With nothing selected, the tool changes below act on the settings alone and no mark can feed
    // its style back.
    model().clearSelection();
    editor->selectTool(EditTool::rectangle);
    EXPECT_EQ(editor->toolSettings().shapeStrokeStyle, ShapeStrokeStyle::rounded);
    editor->selectTool(EditTool::ellipse);
    // The shapes share one stroke style setting, so picking the ellipse overwrites the rounded
    // style the rectangle tool was using, in the settings and in the model.
    EXPECT_EQ(editor->toolSettings().shapeStrokeStyle, ShapeStrokeStyle::standard);
    EXPECT_EQ(model().styles.currentShapeStrokeStyle, ShapeStrokeStyle::standard);
}

TEST_F(EditWindowControllerToolsTest, AToolClearsAMultiSelectionButToolNoneKeepsIt) {
    model().appendAnnotation(rect(Qt::red));
    model().appendAnnotation(ellipse(Qt::red));
    model().setSelection({0, 1}, 1);
    EXPECT_EQ(editor->activeTool(), EditTool::none) << "several marks select tool none";
    editor->selectTool(EditTool::none);
    // Tool none is what a multi-selection itself results in, so choosing it must not clear the
    // marks; a drawing tool such as the arrow does.
    EXPECT_EQ(model().selectedIndexes().size(), 2u);
    editor->selectTool(EditTool::arrow);
    EXPECT_TRUE(model().selectedIndexes().empty());
    EXPECT_EQ(editor->currentSelectedItemID(), ToolbarItemID::arrow);
}

TEST_F(EditWindowControllerToolsTest, MoveModeIsLeftByAToolAndClearsTheSelection) {
    // A mark is selected first so that the cleared selection is the work of move mode and not just
    // the starting state.
    addSelected(rect(Qt::red));
    editor->setMoveSelectionMode(true);
    EXPECT_TRUE(model().selectedIndexes().empty());
    EXPECT_TRUE(model().isSelectionMoveModeEnabled);
    EXPECT_EQ(editor->currentSelectedItemID(), ToolbarItemID::moveSelection);
    editor->selectTool(EditTool::pen);
    EXPECT_FALSE(model().isSelectionMoveModeEnabled);
    // The mode is held in the model and in the overlay; both must be switched off together, or the
    // overlay would still act as if the selection were being moved.
    EXPECT_FALSE(editor->selectionChromeOverlay()->isMoveModeEnabled());
    EXPECT_EQ(editor->currentSelectedItemID(), ToolbarItemID::pen);
    // Leaving move mode with another item current keeps that item.
    editor->setMoveSelectionMode(false);
    EXPECT_EQ(editor->currentSelectedItemID(), ToolbarItemID::pen);
}

TEST_F(EditWindowControllerToolsTest, FillModeRestylesASelectedShapeAsOneStep) {
    addSelected(rect(Qt::red));
    const std::size_t steps = model().undoStack.size();
    editor->setFillMode(ShapeFillMode::opaque);
    EXPECT_EQ(model().styles.currentShapeFillMode, ShapeFillMode::opaque);
    EXPECT_EQ(model().annotations()[0]->as<RectAnnotation>()->fillMode, ShapeFillMode::opaque);
    EXPECT_EQ(model().undoStack.size(), steps + 1);
    // Setting the mode the shape already has must not add a step, or undo would appear to do
    // nothing.
    editor->setFillMode(ShapeFillMode::opaque);
    EXPECT_EQ(model().undoStack.size(), steps + 1);
}

TEST_F(EditWindowControllerToolsTest, AMovedSelectionMovesMarksAndHistoryAgainstIt) {
    model().appendAnnotation(rect(Qt::red));
    // Pushed between the two marks, so the one history entry holds the rectangle alone. That entry
    // must be shifted with the live marks; otherwise undo would bring the rectangle back at its
    // old place.
    model().pushUndoSnapshot();
    model().appendAnnotation(ellipse(Qt::red));
    editor->canvasView()->setPresentationScale(0.5);
    const QRectF moved(310, 300, 500, 300);
    // The third rectangle is the y-down capture rectangle: with a host 800 high, y is 800 - (300 +
    // 300) = 200.
    editor->updateSelectionGeometry(moved, moved, QRectF(310, 200, 500, 300));
    // 10 points right at scale 0.5: 20 canvas points left.
    EXPECT_EQ(model().annotations()[0]->bounds(), QRectF(0, 20, 80, 60));
    // The ellipse starts at x 150 and ends at 150 - 20 = 130.
    EXPECT_EQ(model().annotations()[1]->bounds(), QRectF(130, 40, 80, 60));
    ASSERT_EQ(model().undoStack.size(), 1u);
    EXPECT_EQ(model().undoStack[0].annotations[0]->bounds(), QRectF(0, 20, 80, 60));
    EXPECT_EQ(editor->selectionViewRect(), moved);
    EXPECT_EQ(model().captureRect, QRectF(310, 200, 500, 300));

    // Turned left, the same move runs along the canvas's y axis.
    editor->canvasView()->setImageRotation(ImageRotation::left);
    const QRectF again(320, 300, 500, 300);
    editor->updateSelectionGeometry(again, again, QRectF(320, 200, 500, 300));
    const QRectF after = model().annotations()[0]->bounds();
    EXPECT_EQ(after.x(), 0);
    // Another 10 points at scale 0.5 is 20 canvas points, so y goes from 20 to 0 or to 40. The
    // check accepts either direction, while x must stay at 0.
    EXPECT_EQ(std::abs(after.y() - 20), 20);

    // The strip and the option bar follow the selection.
    editor->selectTool(EditTool::marker);
    // This selection leaves 10 points below it, and its top edge lies at 10 + 300 = 310.
    const QRectF low(300, 10, 500, 300);
    editor->updateSelectionGeometry(low, low, QRectF(300, 490, 500, 300));
    const QRect stripRect = strip()->geometry();
    // Converts the strip's lower edge to y-up, where it must lie 18 above the selection's top, at
    // 328.
    EXPECT_EQ(800 - (stripRect.y() + stripRect.height()), 310 + 18) << "above the selection";
    EXPECT_EQ(colorSizeBar()->y(), stripRect.bottom() + 1 + 4);
}

TEST_F(EditWindowControllerToolsTest, AnOverridePictureIsReCroppedAndItsLabelClipped) {
    Image picture = Image::fromQImage(QImage(1000, 600, QImage::Format_RGB32));
    // The size in points equals the 500 x 300 selection, so the crop starts as the whole picture
    // and one point of selection is one point of picture.
    picture.setSize(QSizeF(500, 300)); // two pixels a point
    open(picture);
    addSelected(rect(Qt::red));
    // Narrowed by 100 on the left: the crop loses 100 points there, the marks stay on it.
    const QRectF narrow(400, 300, 400, 300);
    // The left edge moves from 300 to 400, giving a crop x of 100. The 400 x 300 points left are
    // 800 x 600 pixels, and the mark's x becomes 20 - 100 = -80, so it remains on the same picture
    // detail.
    editor->updateSelectionGeometry(narrow, narrow, QRectF(400, 200, 400, 300));
    EXPECT_EQ(editor->overrideBaseImageCropRect(), QRectF(100, 0, 400, 300));
    ASSERT_TRUE(editor->croppedOverrideBaseImage());
    EXPECT_EQ(editor->croppedOverrideBaseImage()->pixelSize(), QSizeF(800, 600));
    EXPECT_EQ(host->model().selectionSizeLabelOverride, QStringLiteral("800 x 600 px"));
    EXPECT_EQ(model().annotations()[0]->bounds(), QRectF(-80, 20, 80, 60));

    // A proposal reaching past the picture: the label counts only what lies on it.
    EXPECT_EQ(editor->proposedSizeLabel(QRectF(200, 300, 700, 300)),
              QStringLiteral("1000 x 600 px"));
    EXPECT_EQ(editor->proposedSizeLabel(narrow), std::nullopt) << "no change proposed";
    // Runs from 200 to 900 while the picture covers 300 to 800. The crop grows back to the full
    // 500 points, so it is taken from the whole picture and not from the previous crop.
    const QRectF wide(200, 300, 700, 300);
    editor->updateSelectionGeometry(wide, wide, QRectF(200, 200, 700, 300));
    EXPECT_EQ(editor->overrideBaseImageCropRect(), QRectF(0, 0, 500, 300));
    EXPECT_EQ(host->model().selectionSizeLabelOverride, QStringLiteral("1000 x 600 px"));
}

TEST_F(EditWindowControllerToolsTest, ARotationRescalesTheCanvasAndLocksTheNewSelection) {
    QScreen* screen = host->screen();
    ASSERT_NE(screen, nullptr);
    const QRect frame = screen->geometry();
    const QRect available = screen->availableGeometry();
    // Puts the available area into screen-local y-up coordinates: y is the gap under it. Both
    // bottoms are QRect values one short of the true edge, so the difference is exact.
    const QRectF visible(available.x() - frame.x(), frame.bottom() - available.bottom(),
                         available.width(), available.height());
    // Has to be read before the rotation, which replaces the selection; the expected rectangle is
    // computed from the old one.
    const QRectF old = editor->selectionViewRect();
    model().applyImageRotation(false); // a quarter turn counter-clockwise
    ASSERT_EQ(model().imageRotation, ImageRotation::left);
    // A quarter turn swaps 500 x 300 into 300 x 500, so the width to fit on the screen is 300.
    const double scale = EditorLayoutGeometry::presentationScale(visible.width(), 300);
    EXPECT_DOUBLE_EQ(model().presentationScale, scale);
    const QRectF expected =
        EditorLayoutGeometry::rotatedSelectionRect(old, QSizeF(300, 500), scale, visible);
    EXPECT_EQ(editor->selectionViewRect(), expected);
    EXPECT_EQ(host->model().selectionRect, expected);
    EXPECT_TRUE(host->model().selectionLocked);
    EXPECT_EQ(model().bounds().size(), QSizeF(500, 300)) << "the bounds stay unturned";
    EXPECT_NEAR(editor->canvasView()->height(), 500 * scale, 1);
    // The canvas scrolls when the turned picture is more than half a point taller than the
    // selection; the margin keeps rounding from showing a scroll bar.
    const bool scrolls = 500 * scale > expected.height() + 0.5;
    EXPECT_EQ(editor->canvasScrollView()->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff,
              scrolls);
    // This local hides the strip() helper, hence the this-> calls. The frame is y-up, so it is
    // flipped below with 800 - y - height before being compared with the widget.
    const QRectF strip = EditorLayoutGeometry::toolbarFrame(expected, QRectF(0, 0, 1200, 800),
                                                            QSizeF(this->strip()->preferredSize()));
    EXPECT_EQ(this->strip()->geometry(),
              QRectF(strip.x(), 800 - strip.y() - strip.height(), strip.width(), strip.height())
                  .toRect());
}

TEST_F(EditWindowControllerToolsTest, ABarOutlivingItsEditorDoesNothing) {
    editor->selectTool(EditTool::rectangle);
    // A QPointer turns null when its widget is destroyed, so the second ASSERT_TRUE shows that the
    // bar really survived the editor.
    QPointer<ColorSizeAlignmentSubToolbar> bar = alignmentBar();
    ASSERT_TRUE(bar);
    // Without a parent the bar is no longer deleted along with the host's widgets, and the test
    // owns it until the delete at the end.
    bar->setParent(nullptr); // kept past the editor
    editor.reset();
    ASSERT_TRUE(bar);
    // The bar's handlers were set up by an editor that is now gone; calling them must not touch
    // it. There is no value to compare, so the test passes by getting through both calls.
    bar->colorChange(QColor(Qt::green));
    bar->lineWidthChange(3);
    delete bar.data();
}

} // namespace
} // namespace zs
