/*
 * Moves a pointer over a small canvas and checks the cursor, the highlighted mark and the tool
 * previews that the model derives from it. The outcome depends on the active tool, an open text
 * field, a gesture in progress, and whether the pointer is on a mark, on its handles or on the
 * host's selection handle. The recording host collects cursors and repaints, so tests clear those
 * lists before the call they want to observe. Undo is covered as well, since it can remove the
 * mark under a resting pointer.
 */
#include "CanvasModelFakes.h"
#include "EditCanvasModel.h"
#include "SelectionHandles.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

using testing::filledRect;

using testing::RecordingCanvasHost;
using testing::RecordingTextField;

// The squares share the area from (40, 40) to (60, 60). A point such as (30, 30) hits mark 0
// alone, while (50, 50) hits both and shows which one wins.
class EditCanvasHoverTest : public ::testing::Test {
protected:
    EditCanvasHoverTest() {
        model.setCanvasSize({300, 200});
        // Two overlapping squares: 0 from (20, 20), 1 from (40, 40), both 40 wide.
        model.appendAnnotation(filledRect(QRectF(20, 20, 40, 40)));
        model.appendAnnotation(filledRect(QRectF(40, 40, 40, 40)));
    }

    // Returns the last cursor set by this one update. No value means the model set none, which is
    // different from setting the arrow.
    std::optional<CanvasCursor> cursorAt(QPointF p) {
        host.cursors.clear();
        model.updateCursor(p);
        if (host.cursors.empty()) {
            return std::nullopt;
        }
        return host.cursors.back();
    }

    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    RecordingCanvasHost host;
    EditCanvasModel model{host, store};
};

// Each case sets the tool, emoji and field afresh, then checks the model's cursor together with
// the number of times the host was asked to show its own handle cursor. Over the host's handle the
// model sets no cursor itself, even with the eraser active.
TEST_F(EditCanvasHoverTest, TheFirstRuleThatAppliesPicksTheCursor) {
    const QPointF onMark(30, 30);
    const QPointF empty(200, 150);
    const QPointF onHandle(250, 20);
    struct Case {
        const char* name;
        EditTool tool;
        bool emoji;
        bool field;
        QPointF point;
        std::optional<CanvasCursor> cursor;
        int handleCursors;
    };
    const Case cases[] = {
        {"pen over empty canvas", EditTool::pen, false, false, empty, CanvasCursor::arrow, 0},
        {"pen over a mark", EditTool::pen, false, false, onMark, CanvasCursor::openHand, 0},
        {"rectangle over a mark", EditTool::rectangle, false, false, onMark, CanvasCursor::openHand,
         0},
        {"eraser even over a mark", EditTool::eraser, false, false, onMark,
         CanvasCursor::eraserTool, 0},
        {"the selection's handle first", EditTool::eraser, false, false, onHandle, std::nullopt, 1},
        {"magnifier", EditTool::magnifier, false, false, empty, CanvasCursor::magnifierTool, 0},
        {"magnifier over a mark", EditTool::magnifier, false, false, onMark, CanvasCursor::openHand,
         0},
        {"emoji with one chosen", EditTool::emoji, true, false, empty, CanvasCursor::stamp, 0},
        {"emoji without", EditTool::emoji, false, false, empty, CanvasCursor::arrow, 0},
        {"an open field keeps the cursor", EditTool::eraser, false, true, onMark, std::nullopt, 0},
        {"inside the field", EditTool::text, false, true, QPointF(110, 110), std::nullopt, 0},
    };
    // Covers (240, 10) to (260, 30). Of the points used here, onHandle alone lies inside it.
    host.selectionHandleArea = QRectF(240, 10, 20, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.selectionHandleCursors = 0;
        model.setActiveTool(c.tool);
        model.styles.currentEmoji =
            c.emoji ? std::optional<QString>(QStringLiteral("🙂")) : std::nullopt;
        RecordingTextField field;
        field.state.frame = QRectF(100, 100, 50, 20);
        model.activeTextField = c.field ? &field : nullptr;
        EXPECT_EQ(cursorAt(c.point), c.cursor);
        EXPECT_EQ(host.selectionHandleCursors, c.handleCursors);
        // The field lives for one pass of the loop, so the model must let go of it before it is
        // destroyed.
        model.activeTextField = nullptr;
    }
}

TEST_F(EditCanvasHoverTest, TheSelectedMarksChromeShowsWhatItsHandlesAndButtonsDo) {
    // Placed to the right of the two squares, so that neither of them lies beneath this mark's
    // body.
    model.appendAnnotation(filledRect(QRectF(150, 60, 80, 60)));
    model.setSelection({2}, 2);
    const Annotation& mark = *model.annotations()[2];
    const QRectF canvas = model.bounds();
    struct Case {
        ResizeAnchor anchor;
        CanvasCursor cursor;
    };
    // Opposite anchors share a cursor, since dragging either one resizes along the same line.
    const Case cases[] = {
        {ResizeAnchor::top, CanvasCursor::resizeUpDown},
        {ResizeAnchor::bottom, CanvasCursor::resizeUpDown},
        {ResizeAnchor::left, CanvasCursor::resizeLeftRight},
        {ResizeAnchor::right, CanvasCursor::resizeLeftRight},
        {ResizeAnchor::topLeft, CanvasCursor::resizeDiagonalDown},
        {ResizeAnchor::bottomRight, CanvasCursor::resizeDiagonalDown},
        {ResizeAnchor::topRight, CanvasCursor::resizeDiagonalUp},
        {ResizeAnchor::bottomLeft, CanvasCursor::resizeDiagonalUp},
    };
    model.setActiveTool(EditTool::pen);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.anchor));
        // Handle positions come from SelectionHandles, given the same canvas bounds as the model,
        // so the test follows the layout instead of repeating its numbers.
        EXPECT_EQ(cursorAt(SelectionHandles::resizeHandlePoint(mark, c.anchor, canvas)), c.cursor);
    }
    EXPECT_EQ(cursorAt(SelectionHandles::rotateHandlePoint(mark, canvas)), CanvasCursor::openHand);
    EXPECT_EQ(cursorAt(SelectionHandles::deleteButtonRect(mark, canvas).center()),
              CanvasCursor::pointingHand);
    model.setActiveTool(EditTool::eraser);
    EXPECT_EQ(cursorAt(SelectionHandles::resizeHandlePoint(mark, ResizeAnchor::top, canvas)),
              CanvasCursor::eraserTool)
        << "the eraser shows over handles too";

    model.setActiveTool(EditTool::marker);
    model.handleMouseMoved(SelectionHandles::resizeHandlePoint(mark, ResizeAnchor::left, canvas));
    EXPECT_FALSE(model.markerPreviewPoint()) << "no marker outline over a handle";
}

TEST_F(EditCanvasHoverTest, HoverHighlightsTheTopMostMarkAndLeavesWithThePointer) {
    model.handleMouseMoved({50, 50});
    EXPECT_EQ(model.hoveredAnnotationIndex, 1) << "the one drawn last";
    model.handleMouseMoved({25, 25});
    EXPECT_EQ(model.hoveredAnnotationIndex, 0);
    // Cleared after the highlight has settled on mark 0. The next move stays inside that mark, so
    // any repaint recorded would be a needless one.
    host.repaints.clear();
    model.handleMouseMoved({26, 26});
    EXPECT_TRUE(host.repaints.empty()) << "no change, no repaint";

    model.setActiveTool(EditTool::emoji);
    model.styles.currentEmoji = QStringLiteral("🙂");
    model.handleMouseMoved({200, 150});
    EXPECT_EQ(model.gesture.emojiPreviewPoint, QPointF(200, 150));
    // The canvas is 300 wide, so x = 400 is outside it and the stamp preview keeps its last point.
    // Removing the preview is left to the exit handler below.
    model.handleMouseMoved({400, 150});
    EXPECT_EQ(model.gesture.emojiPreviewPoint, QPointF(200, 150)) << "outside, it stays";

    model.handleMouseMoved({25, 25});
    host.cursors.clear();
    // Leaving clears both the highlight and the stamp preview, and sets the arrow once.
    model.handleMouseExited({-5, 25});
    EXPECT_FALSE(model.hoveredAnnotationIndex);
    EXPECT_FALSE(model.gesture.emojiPreviewPoint);
    EXPECT_EQ(host.cursors, std::vector<CanvasCursor>{CanvasCursor::arrow});

    // Reaches from x = -10 to 0, just outside the canvas, and contains the exit point (-5, 25).
    // The host's handle cursor has to win there over the arrow.
    host.selectionHandleArea = QRectF(-10, 20, 10, 10);
    host.cursors.clear();
    model.handleMouseExited({-5, 25});
    EXPECT_TRUE(host.cursors.empty()) << "resting on the selection's handle";
    EXPECT_EQ(host.selectionHandleCursors, 1);

    model.isSelectionMoveModeEnabled = true;
    model.setActiveTool(EditTool::none);
    // This point hit mark 1 at the start of the test, so the missing highlight comes from move
    // mode and not from the position.
    model.handleMouseMoved({50, 50});
    EXPECT_FALSE(model.hoveredAnnotationIndex) << "move mode ignores the pointer";
}

// Goes through the states that block hovering one at a time and undoes each before the next, so
// that a refusal can be traced to a single cause.
TEST_F(EditCanvasHoverTest, NoHoverWhileSomethingIsInProgress) {
    model.setActiveTool(EditTool::eraser);
    EXPECT_FALSE(model.isHoverAllowed());
    model.setActiveTool(EditTool::pen);
    EXPECT_TRUE(model.isHoverAllowed());
    model.gesture.currentPenPoints = QList<QPointF>{{1, 1}};
    EXPECT_FALSE(model.isHoverAllowed());
    model.gesture.currentPenPoints.reset();
    RecordingTextField field;
    model.activeTextField = &field;
    model.handleMouseMoved({50, 50});
    EXPECT_FALSE(model.hoveredAnnotationIndex) << "an open field shows no hover";
    // The model belongs to the fixture and outlives this local field, so the pointer is cleared
    // before the test ends.
    model.activeTextField = nullptr;
}

// The pointer stays at (210, 110) throughout. Undo removes the mark beneath it, and the highlight
// and cursor are both updated without another mouse event or an explicit refresh.
TEST_F(EditCanvasHoverTest, AfterUndoTheRefreshLeavesNoStaleHighlight) {
    model.pushUndoSnapshot();
    model.appendAnnotation(filledRect(QRectF(200, 100, 40, 40)));
    host.pointer = QPointF(210, 110);
    model.refreshHoverAndCursor();
    EXPECT_EQ(model.hoveredAnnotationIndex, 2);
    EXPECT_EQ(host.cursors.back(), CanvasCursor::openHand);
    model.undo();
    EXPECT_FALSE(model.hoveredAnnotationIndex);
    EXPECT_EQ(host.cursors.back(), CanvasCursor::arrow);

    // Two marks remain after the undo, so 7 is out of range and the highlight stays empty.
    model.setHoveredAnnotationIndex(7);
    EXPECT_FALSE(model.hoveredAnnotationIndex) << "an invalid index is never stored";
}

TEST_F(EditCanvasHoverTest, TheMarkerOutlineAvoidsMarksExceptDuringAStroke) {
    EXPECT_EQ(EditCanvasModel::markerTipOutline({50, 50}, 2).size(), QSizeF(8, 12));
    // Halving the line width halves the height from 12 to 6, but the width goes from 8 to 6 rather
    // than 4, so a thin marker still shows a visible tip. The outline stays centred on the
    // pointer.
    EXPECT_EQ(EditCanvasModel::markerTipOutline({50, 50}, 1).size(), QSizeF(6, 6));
    EXPECT_EQ(EditCanvasModel::markerTipOutline({50, 50}, 1).center(), QPointF(50, 50));

    model.setActiveTool(EditTool::marker);
    model.handleMouseMoved({200, 150});
    EXPECT_EQ(model.markerPreviewPoint(), QPointF(200, 150));
    model.handleMouseMoved({30, 30});
    EXPECT_FALSE(model.markerPreviewPoint()) << "hidden over a mark";
    // Points in this list mean a stroke is under way. The same position that hid the outline a
    // moment ago now shows it.
    model.gesture.currentMarkerPoints = QList<QPointF>{{200, 150}};
    model.updateMarkerPreview({30, 30}, false);
    EXPECT_EQ(model.markerPreviewPoint(), QPointF(30, 30)) << "a stroke follows across marks";
    model.gesture.currentMarkerPoints.reset();
    model.handleMouseExited({-5, 30});
    EXPECT_FALSE(model.markerPreviewPoint());

    host.repaints.clear();
    // The exit above left no outline, so this call creates one and the next call moves it by 10.
    model.updateMarkerPreview({200, 150}, false);
    model.updateMarkerPreview({210, 150}, false);
    // The area to repaint depends on the line width, so it is computed with the width the model is
    // using now.
    const double w = model.currentMarkerLineWidth();
    EXPECT_EQ(host.repaints.back(), EditCanvasModel::markerPreviewArea({210, 150}, w))
        << "only the old and new outline repaint";
}

} // namespace
} // namespace zs
