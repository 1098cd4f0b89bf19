/*
 * Sends presses, drags and releases to an EditCanvasModel and checks the marks, selection, undo
 * steps and statistics they leave behind. Input is mostly written as a list of Event values, often
 * built by stroke, which run hands to mouseDown, mouseDragged or mouseUp in order. Gesture state
 * stays in the model between calls, so a test can stop in the middle of a stroke, look at it and
 * carry on. CancelEditManger and ScreenshotStatistics are reached through shared objects that
 * outlive a single test; the fixture resets the first and listens to the second.
 */
#include "CancelEditManger.h"
#include "CanvasModelFakes.h"
#include "CanvasScene.h"
#include "EditCanvasModel.h"
#include "HotKeys.h"
#include "ScreenshotStatistics.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace zs {
namespace {

using testing::filledRect;

using testing::RecordingCanvasHost;
using testing::RecordingTextField;

constexpr std::uint64_t kShift = EventModifierFlags::shift;
constexpr std::uint64_t kCommand = EventModifierFlags::command;

enum class Phase { down, drag, up };

// The defaults describe a single click without modifiers. Flags come before clicks, so a double
// click has to spell out both, as in {Phase::down, on0, 0, 2}.
struct Event {
    Phase phase;
    QPointF point;
    std::uint64_t flags = 0;
    int clicks = 1;
};

/// A press, the drags and a release at the last point, all with the same modifiers.
std::vector<Event> stroke(std::initializer_list<QPointF> points, std::uint64_t flags = 0) {
    std::vector<Event> events;
    for (QPointF p : points) {
        events.push_back({events.empty() ? Phase::down : Phase::drag, p, flags});
    }
    // One point gives a press and a release with no drag between them. The list must not be empty,
    // since back() needs an event. The new Event is complete before push_back can move the
    // storage, so reading back() in its argument is fine.
    events.push_back({Phase::up, events.back().point, flags});
    return events;
}

class EditCanvasGesturesTest : public ::testing::Test {
protected:
    EditCanvasGesturesTest() {
        // Flags left set in the shared manager, such as saveLockEdit, would make the model ignore
        // presses, so each test starts from a default one.
        CancelEditManger::shared() = CancelEditManger{};
        model.setCanvasSize({240, 160});
        // Statistics are recorded as raw numbers in the order they arrive, so a test can state
        // {1011} for one counted rectangle and {} for silence.
        events = ScreenshotStatistics::shared().sendValue.subscribe(
            [this](const ScreenshotStatisticsType& e) { published.push_back(rawValue(e)); });
    }
    // The shared manager outlives the fixture, so flags that a test has switched on are wiped here
    // as well.
    ~EditCanvasGesturesTest() override { CancelEditManger::shared() = CancelEditManger{}; }

    // Adds no release of its own and resets nothing. A sequence that ends in a drag leaves the
    // gesture open, and the next call continues it.
    void run(const std::vector<Event>& sequence) {
        for (const Event& e : sequence) {
            const CanvasPointerInput input{e.point, e.flags, e.clicks};
            switch (e.phase) {
            case Phase::down:
                model.mouseDown(input);
                break;
            case Phase::drag:
                model.mouseDragged(input);
                break;
            case Phase::up:
                model.mouseUp(input);
                break;
            }
        }
    }

    /// Three filled squares along the bottom: 0 at x 10, 1 at x 60, 2 at x 110.
    void addSquares() {
        // The squares reach from y 10 to 40 with gaps of 20 between them. So (20, 20) hits square
        // 0, (70, 20) hits square 1, and (200, 140) is empty canvas.
        for (double x : {10.0, 60.0, 110.0}) {
            model.appendAnnotation(filledRect(QRectF(x, 10, 30, 30)));
        }
    }

    // The order of the members matters: the store takes a path inside home, and the model is built
    // from host and store.
    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    RecordingCanvasHost host;
    EditCanvasModel model{host, store};
    Subscription events;
    std::vector<std::int32_t> published;
};

// Lists the gesture fields by hand, so a field added to EditCanvasGesture goes unchecked until it
// is added here. It does not look at modifierFlags or emojiPreviewPoint.
bool noGestureLeft(const EditCanvasGesture& g) {
    return !g.currentPenPoints && !g.currentMarkerPoints && !g.shapeStart && !g.shapeCurrent &&
           !g.shapeRoughSeed && !g.magnifierBaseImage && !g.dragState && !g.handleDragState &&
           !g.pendingNumberCreate && !g.pendingTextCreate && !g.eraserSelection &&
           !g.marqueeSelection;
}

TEST_F(EditCanvasGesturesTest, ShapeToolsMakeTheirMarkOnlyWhenLargeEnough) {
    // The published list has to match exactly, in order and length, and check receives the marks
    // left after the release.
    struct Row {
        const char* name;
        EditTool tool;
        std::vector<Event> events;
        std::vector<std::int32_t> published;
        std::function<void(const AnnotationList&)> check;
    };
    // For drags too small to leave a mark. Counting is separate from that: a rectangle 2 wide
    // still publishes 1011, and an arrow with offsets 3 and 4, so of length 5, still publishes
    // 1014.
    const auto nothing = [](const AnnotationList& marks) { EXPECT_TRUE(marks.empty()); };
    const Row rows[] = {
        {"a Shift drag of 30 x 10 towards the lower left gives a square there",
         EditTool::rectangle,
         stroke({{100, 100}, {70, 90}}, kShift),
         {1011},
         [](const AnnotationList& marks) {
             ASSERT_EQ(marks.size(), 1u);
             const auto* rect = marks[0]->as<RectAnnotation>();
             ASSERT_TRUE(rect);
             // The offsets are -30 and -10. The longer one sets the side of the square and each
             // axis keeps its direction, so the far corner is (70, 70) and not (70, 90).
             EXPECT_EQ(rect->rect, QRectF(70, 70, 30, 30));
             EXPECT_NE(rect->roughStyle.seed, 0u);
         }},
        {"without Shift the same drag keeps its shape",
         EditTool::ellipse,
         stroke({{100, 100}, {70, 90}}),
         {1012},
         [](const AnnotationList& marks) {
             ASSERT_EQ(marks.size(), 1u);
             // The drag runs to the lower left, yet the stored rectangle has a positive size: its
             // origin takes the smaller coordinate on each axis.
             EXPECT_EQ(marks[0]->as<EllipseAnnotation>()->rect, QRectF(70, 90, 30, 10));
         }},
        {"a Shift arrow with |dx| = |dy| goes horizontal",
         EditTool::arrow,
         stroke({{50, 50}, {70, 70}}, kShift),
         {1014},
         [](const AnnotationList& marks) {
             ASSERT_EQ(marks.size(), 1u);
             const auto* arrow = marks[0]->as<ArrowAnnotation>();
             EXPECT_EQ(arrow->startPoint, QPointF(50, 50));
             // Both offsets are 20, and the tie goes to the horizontal: the end keeps its x and
             // takes the y of the start.
             EXPECT_EQ(arrow->endPoint, QPointF(70, 50));
         }},
        {"a Shift line steeper than 45 degrees goes vertical",
         EditTool::line,
         stroke({{50, 50}, {60, 80}}, kShift),
         {1013},
         [](const AnnotationList& marks) {
             ASSERT_EQ(marks.size(), 1u);
             // The offsets are 10 and 30, so the vertical wins: the end keeps y = 80 and takes x =
             // 50 from the start.
             EXPECT_EQ(marks[0]->as<LineAnnotation>()->endPoint, QPointF(50, 80));
         }},
        {"a rectangle 2 points wide counts but makes nothing",
         EditTool::rectangle,
         stroke({{10, 10}, {12, 60}}),
         {1011},
         nothing},
        {"an arrow of length 5 counts but makes nothing",
         EditTool::arrow,
         stroke({{10, 10}, {13, 14}}),
         {1014},
         nothing},
        {"a spotlight of 3 x 3 is made, silently",
         EditTool::spotlight,
         stroke({{10, 10}, {13, 13}}),
         {},
         [](const AnnotationList& marks) {
             ASSERT_EQ(marks.size(), 1u);
             // A spotlight needs less than a rectangle or an arrow does: 3 on each side is enough.
             EXPECT_EQ(marks[0]->as<SpotlightAnnotation>()->rect, QRectF(10, 10, 3, 3));
         }},
        {"a magnifier of radius 15.9 makes nothing",
         EditTool::magnifier,
         stroke({{100, 80}, {115.9, 80}}),
         {},
         nothing},
        {"a magnifier of radius 16 makes a loupe of zoom 2",
         EditTool::magnifier,
         stroke({{100, 80}, {100, 96}}),
         {},
         [](const AnnotationList& marks) {
             ASSERT_EQ(marks.size(), 1u);
             const auto* loupe = marks[0]->as<MagnifierAnnotation>();
             // The radius is the distance from press to release, 96 - 80 = 16, and the press point
             // becomes the centre. 16 itself is still accepted, while the 15.9 of the row before
             // is not.
             EXPECT_EQ(loupe->radius, 16);
             EXPECT_EQ(loupe->zoom, 2);
             EXPECT_EQ(loupe->center, QPointF(100, 80));
             EXPECT_FALSE(loupe->sourceImage.isNull());
         }},
        {"a mosaic is cut to the canvas",
         EditTool::mosaic,
         stroke({{200, 100}, {300, 200}}),
         {1016},
         [](const AnnotationList& marks) {
             ASSERT_EQ(marks.size(), 1u);
             // The drag covers x 200 to 300 and y 100 to 200. The canvas ends at 240 and 160,
             // which leaves 40 x 60.
             EXPECT_EQ(marks[0]->as<MosaicAnnotation>()->rect, QRectF(200, 100, 40, 60));
         }},
        {"a pen click without movement makes a stroke of one point",
         EditTool::pen,
         stroke({{40, 40}}),
         {1015},
         [](const AnnotationList& marks) {
             ASSERT_EQ(marks.size(), 1u);
             EXPECT_TRUE(marks[0]->as<PenAnnotation>());
         }},
        {"a marker stroke counts nothing",
         EditTool::marker,
         stroke({{40, 40}, {60, 40}}),
         {},
         [](const AnnotationList& marks) {
             ASSERT_EQ(marks.size(), 1u);
             EXPECT_TRUE(marks[0]->as<MarkerAnnotation>());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        published.clear();
        model.setAnnotations({});
        // Emptied for each row, so that the number of steps can be compared with the number of
        // marks below.
        model.undoStack.clear();
        // Mosaic and magnifier need a base image to work from and make no mark without one, as the
        // next test shows.
        model.previewImage = testing::frozenBase();
        model.setActiveTool(row.tool);
        run(row.events);
        EXPECT_EQ(published, row.published);
        row.check(model.annotations());
        // Also covers the rows that make nothing: with no marks, the undo stack has to be empty
        // too.
        EXPECT_EQ(model.undoStack.size(), model.annotations().size()) << "one step per mark";
        EXPECT_TRUE(noGestureLeft(model.gesture));
    }
}

TEST_F(EditCanvasGesturesTest, WithoutABaseImageMosaicAndMagnifierMakeNothing) {
    for (EditTool tool : {EditTool::mosaic, EditTool::magnifier}) {
        // The fixture sets no base image, and none is supplied here. The drag of 60 x 60 is large
        // enough for both tools, so size cannot be why they make nothing.
        model.setActiveTool(tool);
        run(stroke({{20, 20}, {80, 80}}));
    }
    EXPECT_TRUE(model.annotations().empty());
    EXPECT_EQ(published, std::vector<std::int32_t>{1016}) << "the mosaic still counts";
}

TEST_F(EditCanvasGesturesTest, FreehandPointsAreKeptOneApart) {
    model.setActiveTool(EditTool::pen);
    // Distance is measured from the last kept point, not from the last event. (10.5, 10) is 0.5
    // away and dropped, (11, 10) is exactly 1 from (10, 10) and kept, and (11.5, 10.5) is about
    // 0.7 from that and dropped.
    run({{Phase::down, {10, 10}},
         {Phase::drag, {10.5, 10}},
         {Phase::drag, {11, 10}},
         {Phase::drag, {11.5, 10.5}}});
    // The sequence has no release, so the points are still in the gesture; a finished stroke would
    // have cleared them.
    EXPECT_EQ(*model.gesture.currentPenPoints, (QList<QPointF>{{10, 10}, {11, 10}}));
}

TEST_F(EditCanvasGesturesTest, PressesOnMarksSelectToggleAndMove) {
    struct Row {
        const char* name;
        EditTool tool;
        std::set<int> selectedBefore;
        std::vector<Event> events;
        std::set<int> selected;
        std::optional<int> primary;
        // Measured on mark 0 even when mark 1 is the one dragged, which is how the group row shows
        // that the rest of the selection moves along.
        QPointF firstMarkMovedBy;
        std::size_t undoSteps;
    };
    const QPointF on0(20, 20);
    const QPointF on1(70, 20);
    // A drag starts at 4 points from the press and then counts from the press itself, so going
    // through (4, 0) to (10, 5) moves the mark by (10, 5). A plain press on a selected group
    // leaves the group whole until the release, because narrowing it at once would take away the
    // marks that a drag is meant to move.
    const Row rows[] = {
        {"a drawing tool's press on a mark selects it",
         EditTool::rectangle,
         {},
         stroke({on0}),
         {0},
         0,
         {},
         0},
        {"a move of 3.9 points moves nothing",
         EditTool::none,
         {},
         stroke({on0, on0 + QPointF(3.9, 0)}),
         {0},
         0,
         {},
         0},
        {"a move of 4 points is one step",
         EditTool::none,
         {},
         stroke({on0, on0 + QPointF(4, 0), on0 + QPointF(10, 5)}),
         {0},
         0,
         {10, 5},
         1},
        {"Shift on a mark adds it and starts no drag",
         EditTool::none,
         {1},
         stroke({on0, on0 + QPointF(30, 0)}, kShift),
         {0, 1},
         0,
         {},
         0},
        {"Command on a selected mark removes it",
         EditTool::none,
         {0, 1},
         stroke({on0}, kCommand),
         {1},
         1,
         {},
         0},
        {"a click in a group keeps it for the drag and narrows at the release",
         EditTool::none,
         {0, 1},
         stroke({on1}),
         {1},
         1,
         {},
         0},
        {"a drag in a group moves the whole group",
         EditTool::none,
         {0, 1},
         stroke({on1, on1 + QPointF(0, 20)}),
         {0, 1},
         1,
         {0, 20},
         1},
        {"a double click on a mark that is not text selects and moves it",
         EditTool::none,
         {},
         {{Phase::down, on0, 0, 2},
          {Phase::drag, on0 + QPointF(5, 0)},
          {Phase::up, on0 + QPointF(5, 0)}},
         {0},
         0,
         {5, 0},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model.setAnnotations({});
        addSquares();
        // Cleared after the squares are in place, so undoSteps counts just what the row's own
        // events leave.
        model.undoStack.clear();
        model.setActiveTool(row.tool);
        model.setSelection(row.selectedBefore, std::nullopt);
        const QRectF before = model.annotations()[0]->bounds();
        run(row.events);
        EXPECT_EQ(model.selectedIndexes(), row.selected);
        EXPECT_EQ(model.primarySelectedIndex(), row.primary);
        EXPECT_EQ(model.annotations()[0]->bounds(), before.translated(row.firstMarkMovedBy));
        EXPECT_EQ(model.undoStack.size(), row.undoSteps);
        EXPECT_EQ(model.annotations().size(), 3u) << "nothing drawn over a mark";
        // Holds for rows with and without a move: whether or not the press led to an undo step,
        // its snapshot may not stay behind.
        EXPECT_FALSE(model.pendingSnapshot);
        EXPECT_TRUE(noGestureLeft(model.gesture));
    }
}

TEST_F(EditCanvasGesturesTest, APlainClickSelectsForEditingAndAnEmptyPressClearsIt) {
    addSquares();
    model.setActiveTool(EditTool::rectangle);
    run(stroke({{20, 20}}));
    EXPECT_TRUE(CancelEditManger::shared().isSelectEdit);
    // A press and release on empty canvas with the rectangle tool: too small for a mark, but
    // enough to drop the selection and with it the flag in the shared manager.
    run(stroke({{200, 140}}));
    EXPECT_FALSE(CancelEditManger::shared().isSelectEdit);
}

TEST_F(EditCanvasGesturesTest, ModifiersOnEmptyCanvasDecideWhetherTheToolStarts) {
    addSquares();
    model.setActiveTool(EditTool::rectangle);
    model.setSelection({0}, 0);
    // Command on empty canvas does neither of the usual things: the selection stays and no shape
    // begins.
    model.mouseDown({{200, 140}, kCommand, 1});
    EXPECT_EQ(model.selectedIndexes(), std::set<int>{0}) << "Command keeps the selection";
    EXPECT_FALSE(model.gesture.shapeStart);
    // Ends the Command press, so that the Shift press below starts from a finished gesture.
    model.mouseUp({{200, 140}, kCommand, 1});
    model.mouseDown({{200, 140}, kShift, 1});
    EXPECT_TRUE(model.selectedIndexes().empty()) << "Shift clears it and starts the tool";
    // Shift has to let the tool start, because the same key constrains shapes to squares and
    // straight lines while they are dragged.
    EXPECT_TRUE(model.gesture.shapeStart);
}

TEST_F(EditCanvasGesturesTest, IgnoredPressesChangeNothingNotEvenTheHover) {
    struct Row {
        const char* name;
        std::function<void(EditCanvasModel&, RecordingCanvasHost&)> arrange;
    };
    const Row rows[] = {
        {"move mode",
         [](EditCanvasModel& m, RecordingCanvasHost&) { m.isSelectionMoveModeEnabled = true; }},
        {"colour panel open",
         [](EditCanvasModel&, RecordingCanvasHost&) {
             CancelEditManger::shared().isColorPanelActive = true;
         }},
        {"save running",
         [](EditCanvasModel&, RecordingCanvasHost&) {
             CancelEditManger::shared().saveLockEdit = true;
         }},
        {"outside the visible rect",
         [](EditCanvasModel&, RecordingCanvasHost& h) { h.visible = QRectF(100, 0, 140, 160); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Undoes what the row before arranged in the shared manager, the host and the model; a
        // condition left on would make the next row pass for the wrong reason.
        CancelEditManger::shared() = CancelEditManger{};
        host.visible.reset();
        model.isSelectionMoveModeEnabled = false;
        model.setAnnotations({});
        addSquares();
        model.setActiveTool(EditTool::rectangle);
        // Mark 2 is selected and mark 1 hovered, while the press goes to mark 0. An accepted press
        // would therefore change something that the checks below can see.
        model.setSelection({2}, 2);
        model.hoveredAnnotationIndex = 1;
        row.arrange(model, host);
        model.mouseDown({{20, 20}, 0, 1});
        EXPECT_EQ(model.hoveredAnnotationIndex, 1) << "the press does not even clear the hover";
        // The drag and release belong to a press that was ignored, so they have to be ignored as
        // well.
        run({{Phase::drag, {50, 50}}, {Phase::up, {50, 50}}});
        // A second attempt from empty canvas, 10 x 30 and so large enough for a rectangle. For the
        // visible rect row, its points also lie left of x = 100, where the visible part begins.
        run(stroke({{80, 100}, {90, 130}}));
        EXPECT_EQ(model.selectedIndexes(), std::set<int>{2});
        EXPECT_EQ(model.annotations().size(), 3u);
        EXPECT_TRUE(model.undoStack.empty());
        EXPECT_TRUE(noGestureLeft(model.gesture));
    }
}

TEST_F(EditCanvasGesturesTest, AnEraserStrokeIsOneUndoStepOrNone) {
    addSquares();
    model.appendAnnotation(NumberAnnotation{{200, 130}, std::nullopt, std::nullopt, 1, Qt::red, 4});
    // Set by hand to the number that follows badge 1, so the test can watch the counter fall back
    // and return with undo.
    model.numberCounter = 2;
    model.setActiveTool(EditTool::eraser);
    // Keeps the addresses of the marks to show that undo brings back the same objects and not
    // equal copies. The pointers are compared and not dereferenced.
    const std::vector<const Annotation*> before = [&] {
        std::vector<const Annotation*> marks;
        for (const AnnotationRef& m : model.annotations()) {
            marks.push_back(m.get());
        }
        return marks;
    }();

    // Runs straight up at x = 150, clear of the squares and the badge.
    run(stroke({{150, 100}, {150, 140}}));
    EXPECT_EQ(model.annotations().size(), 4u);
    EXPECT_TRUE(model.undoStack.empty()) << "a stroke over nothing leaves no step";
    EXPECT_FALSE(model.pendingSnapshot);

    // Without a release: square 0 has to vanish during the drag already. The box from (20, 5) to
    // (20, 20) has no width, yet it still touches the square.
    run({{Phase::down, {20, 5}}, {Phase::drag, {20, 20}}});
    EXPECT_EQ(model.annotations().size(), 3u) << "a zero-width stroke still erases";
    // Continues the same stroke. The box now stretches from (20, 5) to x = 120 and takes in the
    // other two squares, and all three deletions together make one undo step.
    run({{Phase::drag, {70, 20}}, {Phase::drag, {120, 20}}, {Phase::up, {120, 20}}});
    EXPECT_EQ(model.annotations().size(), 1u);
    EXPECT_EQ(model.undoStack.size(), 1u);
    run(stroke({{190, 120}, {210, 140}}));
    EXPECT_TRUE(model.annotations().empty());
    // Erasing the last badge sets the counter back, so numbering would start at 1 again.
    EXPECT_EQ(model.numberCounter, 1) << "no badge left";

    // The first undo returns the badge, the second the three squares that the earlier stroke
    // removed.
    model.undo();
    model.undo();
    ASSERT_EQ(model.annotations().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(model.annotations()[i].get(), before[i]);
    }
    EXPECT_EQ(model.numberCounter, 2);
}

TEST_F(EditCanvasGesturesTest, TheMarqueeSelectsWhatItTouchesAndOnlyAddsWithModifiers) {
    struct Row {
        const char* name;
        std::set<int> selectedBefore;
        std::vector<Event> events;
        std::set<int> selected;
    };
    // Touching is enough: the first box ends as x 5 to 45 and y 30 to 45 and overlaps just the
    // upper part of square 0. No tool is set in this test, so a press on empty canvas opens a
    // marquee. The last row moves 3 points and has no release, which leaves its marquee open for
    // the checks after the loop.
    const Row rows[] = {
        {"without modifiers it replaces the selection",
         {2},
         stroke({{5, 45}, {25, 25}, {45, 30}}),
         {0}},
        {"with Shift it adds to the selection", {2}, stroke({{5, 45}, {45, 30}}, kShift), {0, 2}},
        {"it reaches across several marks", {}, stroke({{15, 5}, {65, 5}, {65, 15}}), {0, 1}},
        {"under 4 points it changes nothing yet",
         {},
         {{Phase::down, {5, 45}}, {Phase::drag, {5, 42}}},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Ends a marquee that the previous row may have left open before the marks are replaced.
        model.resetInteractionState();
        model.setAnnotations({});
        addSquares();
        model.setSelection(row.selectedBefore, std::nullopt);
        model.confirmDoubleClickBaseline = RestorableState{};
        run(row.events);
        EXPECT_EQ(model.selectedIndexes(), row.selected);
    }
    EXPECT_TRUE(model.confirmDoubleClickBaseline) << "a short marquee keeps the baseline";
    // Carries on the press of the last row. (5, 40) is 5 points from (5, 45) and so past the limit
    // of 4: the marquee takes effect, and the baseline is dropped.
    run({{Phase::drag, {5, 40}}});
    EXPECT_FALSE(model.confirmDoubleClickBaseline);
}

TEST_F(EditCanvasGesturesTest, BadgesTakeTheCounterAtThePressPoint) {
    model.setActiveTool(EditTool::numbered);
    model.styles.currentNumberLineWidth = 12;
    run(stroke({{30, 30}, {60, 60}}));
    run(stroke({{90, 30}}));
    ASSERT_EQ(model.annotations().size(), 2u);
    const auto* first = model.annotations()[0]->as<NumberAnnotation>();
    EXPECT_EQ(first->center, QPointF(30, 30)) << "a drag does not move the badge";
    EXPECT_EQ(first->number, 1);
    // The badge's size is not the line width itself: 12 comes out as 7.
    EXPECT_EQ(first->size, 7);
    EXPECT_EQ(model.annotations()[1]->as<NumberAnnotation>()->number, 2);
    EXPECT_EQ(published, (std::vector<std::int32_t>{1018, 1018}));

    NumberAnnotation seven = *model.annotations()[1]->as<NumberAnnotation>();
    seven.number = 7;
    // Copied before the replacement, because advanceNumberCounter compares the earlier mark with
    // the new one and the list no longer holds the earlier one by then.
    const Annotation old = *model.annotations()[1];
    model.replaceAnnotation(1, seven);
    model.advanceNumberCounter(old, seven);
    run(stroke({{150, 30}}));
    // Numbering goes on after the edited 7, so 3 to 6 are left out.
    EXPECT_EQ(model.annotations()[2]->as<NumberAnnotation>()->number, 8);
}

TEST_F(EditCanvasGesturesTest, ResetEndsEveryGestureAndCancelsTheOpenField) {
    addSquares();
    model.setActiveTool(EditTool::rectangle);
    model.setSelection({0}, 0);
    // Leaves a rectangle drag open on purpose, so that the reset has a running gesture to end.
    model.mouseDown({{200, 140}, 0, 1});
    model.mouseDragged({{220, 150}, 0, 1});
    RecordingTextField field;
    model.activeTextField = &field;
    model.hoveredAnnotationIndex = 1;
    // Set by hand to stand for an undo step in progress; with no eraser deletion behind it, the
    // reset has to drop it.
    model.pendingSnapshot = model.currentSnapshot();

    model.resetInteractionState();
    EXPECT_TRUE(noGestureLeft(model.gesture));
    EXPECT_FALSE(model.hoveredAnnotationIndex);
    EXPECT_FALSE(model.pendingSnapshot);
    EXPECT_TRUE(model.selectedIndexes().empty());
    // A reset discards what is in the field, whereas a press commits it, so both counters are
    // checked.
    EXPECT_EQ(field.cancels, 1);
    EXPECT_EQ(field.commits, 0);
    EXPECT_FALSE(model.activeTextField);
    // The release belongs to the drag that was cut off. It has to find no start point and add no
    // mark to the three squares.
    model.mouseUp({{220, 150}, 0, 1});
    EXPECT_EQ(model.annotations().size(), 3u) << "the release after a reset makes nothing";
}

TEST_F(EditCanvasGesturesTest, AResetKeepsTheStepOfAnEraserStrokeThatDeleted) {
    addSquares();
    model.setActiveTool(EditTool::eraser);
    // Square 0 is already gone, but without a release the stroke has not ended.
    run({{Phase::down, {20, 20}}, {Phase::drag, {25, 25}}});
    ASSERT_EQ(model.annotations().size(), 2u);
    model.pendingSnapshot = model.currentSnapshot();
    model.resetInteractionState();
    // Here the snapshot survives, unlike in the previous test: marks have really been deleted, and
    // without it that deletion could not be undone. The eraser gesture itself still ends.
    EXPECT_TRUE(model.pendingSnapshot);
    EXPECT_FALSE(model.gesture.eraserSelection);
}

TEST_F(EditCanvasGesturesTest, APressCommitsTheOpenTextField) {
    RecordingTextField field;
    model.activeTextField = &field;
    model.setActiveTool(EditTool::text);
    model.mouseDown({{50, 50}, 0, 1});
    EXPECT_EQ(field.commits, 1);
    ASSERT_TRUE(model.gesture.pendingTextCreate);
    // The press closes one field and may open another, so the gesture keeps a record that a field
    // was open when it began.
    EXPECT_TRUE(model.gesture.pendingTextCreate->wasEditing);
}

TEST_F(EditCanvasGesturesTest, RoughSeedsComeFromTheSeededGenerator) {
    model.seedGenerator.seed(7);
    model.setActiveTool(EditTool::rectangle);
    model.mouseDown({{10, 10}, 0, 1});
    // Read before the release, because the release clears the gesture state.
    const std::uint64_t seed = *model.gesture.shapeRoughSeed;
    model.mouseDragged({{50, 50}, 0, 1});
    model.mouseUp({{50, 50}, 0, 1});
    // A second generator with the same seed must yield the same first number through the same
    // distribution. The range starts at 1, so a drawn seed is never 0.
    std::mt19937_64 same(7);
    EXPECT_EQ(seed, std::uniform_int_distribution<std::uint64_t>(
                        1, std::numeric_limits<std::uint64_t>::max())(same));
    // The seed is drawn once at the press and passed on to the mark, so the finished shape has the
    // same rough strokes as its preview.
    EXPECT_EQ(model.annotations()[0]->as<RectAnnotation>()->roughStyle.seed, seed);
}

TEST_F(EditCanvasGesturesTest, TheShapePreviewFollowsTheLiveShiftState) {
    model.setActiveTool(EditTool::rectangle);
    model.mouseDown({{10, 10}, 0, 1});
    EXPECT_FALSE(model.isShiftHeld());
    // The press carried no modifiers. The model asks the host for the keys held now, so Shift
    // takes effect in the middle of a drag.
    host.liveFlags = kShift;
    EXPECT_TRUE(model.isShiftHeld());
    // Taken first because the press may already have caused repaints. The change of modifiers
    // alone has to add one, without any movement of the pointer.
    const std::size_t repaints = host.repaints.size();
    model.flagsChanged(kShift);
    EXPECT_GT(host.repaints.size(), repaints);
}

} // namespace
} // namespace zs
