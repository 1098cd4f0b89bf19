/*
 * Checks how SelectionModel turns presses, drags, releases and hover probes into a selection
 * rectangle and calls on its listener, with no widget involved. The stateful cases build a
 * Fixture, which joins a model to a Recorder, feed it mouse calls, and then compare the model's
 * public state with the recorded calls. The static geometry functions for handles, resizing and
 * the size label are called directly. Coordinates are y-up, so QRectF's top() is the lower edge on
 * screen and bottom() the upper one. Recordings pile up over a fixture's life, so selecting an
 * area leaves an entry in resolved that later counts must allow for.
 */
#include "SelectionModel.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

using Handle = SelectionModel::HandlePosition;
using State = SelectionModel::State;

// One resolveSelection call, kept by value so that it can be compared after the call has returned.
// window can be empty, as it is for a click that takes the whole display.
struct Resolved {
    bool isWindow;
    std::optional<std::uint32_t> window;
    QRectF rect;
};

/// Records what the model tells its view.
struct Recorder : SelectionModel::Listener {
    // Callbacks with arguments append to a vector of their own, so the order within one kind of
    // call can be checked but not the order between kinds.
    std::vector<QRectF> changes;
    std::vector<Resolved> resolved;
    std::vector<std::optional<DetectedWindow>> hovers;
    int confirms = 0;
    int interactions = 0;
    // An empty entry means that a redraw was asked for without naming a rectangle, which is not
    // the same as no request.
    std::vector<std::optional<QRectF>> redraws;
    std::vector<Qt::CursorShape> cursors;
    // The answer given by isHosted(). It is read at the time of the call, so a test can flip it
    // between two steps.
    bool hosted = false;

    void selectionDidChange(const QRectF& rect) override { changes.push_back(rect); }
    void resolveSelection(bool isWindow, std::optional<std::uint32_t> window,
                          const QRectF& rect) override {
        resolved.push_back({isWindow, window, rect});
    }
    void hoverWindowDidChange(const std::optional<DetectedWindow>& w) override {
        hovers.push_back(w);
    }
    void requestConfirm() override { ++confirms; }
    void beginInteraction() override { ++interactions; }
    void needsDisplay(const std::optional<QRectF>& rect) override { redraws.push_back(rect); }
    void setCursor(Qt::CursorShape cursor) override { cursors.push_back(cursor); }
    bool isHosted() const override { return hosted; }
};

// recorder must stay declared before model: members are initialised in declaration order and the
// model is constructed with a reference to the recorder. The probe starts with a screen and a
// detector but no window, so a plain press has no window to pick and draws an area.
struct Fixture {
    Recorder recorder;
    SelectionModel model{recorder};
    SelectionModel::HoverProbe probe;

    Fixture() {
        model.bounds = QRectF(0, 0, 1000, 800);
        probe.hasScreen = true;
        probe.pointOnDisplay = true;
        probe.hasDetector = true;
    }
    // The callable reads probe when the model calls it, not when hover() returns, so later changes
    // to probe are seen. It captures this and must not outlive the fixture.
    std::function<SelectionModel::HoverProbe()> hover() {
        return [this] { return probe; };
    }
    // A whole gesture with click count 1 and one drag step. The release is at the dragged point,
    // so it adds no movement of its own.
    void drag(QPointF from, QPointF to) {
        model.mouseDown(from, 1, hover());
        model.mouseDragged(to);
        model.mouseUp(to, hover());
    }
    // Draws from the least corner to the greatest, so the rectangle must be at least 12 by 12 or
    // the drag clears instead of selecting. A failed ASSERT_EQ returns from this helper only; the
    // calling test carries on.
    void select(const QRectF& rect) {
        drag(rect.topLeft(), rect.bottomRight());
        ASSERT_EQ(model.state, State::selected);
    }
    // The window's own frame stays empty here; the rectangles that the tests expect come from
    // windowFrameInView.
    void hoverWindow(std::uint32_t id, const QRectF& frame) {
        probe.window = DetectedWindow{"App", id, 0, {}};
        probe.windowFrameInView = frame;
    }
};

// The limit is inclusive and holds for width and height separately: 12 by 12 stays, while 11.9 by
// 40 clears although it covers over three times the area. A cleared drag goes back to idle and
// sends no resolve.
TEST(SelectionModel, AreaOfTwelveByTwelveStaysAndLessClears) {
    struct Row {
        const char* name;
        QSizeF size;
        bool stays;
    } rows[] = {
        {"12x12", {12, 12}, true},        {"11.9 wide", {11.9, 40}, false},
        {"11.9 high", {40, 11.9}, false}, {"click", {0, 0}, false},
        {"large", {300, 200}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row keeps state and recorded calls from leaking into the next
        // one.
        Fixture f;
        const QPointF from(100, 100);
        f.drag(from, from + QPointF(row.size.width(), row.size.height()));
        if (row.stays) {
            EXPECT_EQ(f.model.state, State::selected);
            ASSERT_EQ(f.recorder.resolved.size(), 1u);
            EXPECT_FALSE(f.recorder.resolved[0].isWindow);
            EXPECT_EQ(f.recorder.resolved[0].rect, QRectF(from, row.size));
        } else {
            EXPECT_EQ(f.model.state, State::idle);
            EXPECT_FALSE(f.model.selectionRect.has_value());
            EXPECT_TRUE(f.recorder.resolved.empty());
        }
    }
}

// The press point is a fixed corner and the rectangle is normalised around it. From (300, 300) to
// (200, 350) the least x is 200 and the least y 300, giving 100 by 50, so the size stays positive
// whichever way the drag goes.
TEST(SelectionModel, DragSpansFromThePressPointInAnyDirection) {
    Fixture f;
    f.model.mouseDown({300, 300}, 1, f.hover());
    EXPECT_EQ(f.model.selectionRect, QRectF(300, 300, 0, 0));
    EXPECT_EQ(f.recorder.interactions, 1);
    f.model.mouseDragged({200, 350});
    EXPECT_EQ(f.model.selectionRect, QRectF(200, 300, 100, 50));
    // Not clamped to the bounds while drawing.
    f.model.mouseDragged({-20, 900});
    // From x 300 to -20 is 320 wide, and from y 300 to 900 is 600 high, past the bounds on two
    // sides.
    EXPECT_EQ(f.model.selectionRect, QRectF(-20, 300, 320, 600));
    EXPECT_TRUE(f.recorder.changes.empty()) << "no change notice while drawing";
}

// In area mode a press over a window is a click until the pointer has moved 4 along one axis. The
// axes are compared one by one: (3.9, -3.9) is about 5.5 away in a straight line and still picks
// the window, while (4, 0) draws an area that is then too small to stay. In window and screen mode
// the long drag resolves nothing at all.
TEST(SelectionModel, HoverClickThresholdPerMode) {
    const QRectF frame(-50, 100, 400, 300); // reaches past the display's left edge
    struct Row {
        const char* name;
        bool windowMode, screenMode;
        QPointF move;
        // In screen mode true means that the click takes the whole display, not the window under
        // the pointer.
        bool selectsWindow;
        std::optional<QRectF> area;
    } rows[] = {
        {"area, still", false, false, {0, 0}, true, {}},
        {"area, 3.9 both", false, false, {3.9, -3.9}, true, {}},
        {"area, 4 across", false, false, {4, 0}, false, {}},
        {"area, 40 by 30", false, false, {40, 30}, false, QRectF(100, 200, 40, 30)},
        {"window, 3 up", true, false, {0, 3}, true, {}},
        {"window, 40 by 30", true, false, {40, 30}, false, {}},
        {"screen, 2", false, true, {2, 2}, true, {}},
        {"screen, 40 by 30", false, true, {40, 30}, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.model.requiresWindowSelection = row.windowMode;
        f.model.requiresScreenSelection = row.screenMode;
        f.hoverWindow(7, frame);
        const QPointF press(100, 200);
        f.drag(press, press + row.move);
        if (row.selectsWindow) {
            ASSERT_EQ(f.recorder.resolved.size(), 1u);
            const auto& r = f.recorder.resolved[0];
            if (row.screenMode) {
                EXPECT_FALSE(r.isWindow);
                EXPECT_EQ(r.rect, f.model.bounds);
            } else {
                EXPECT_TRUE(r.isWindow);
                EXPECT_EQ(r.window, std::optional<std::uint32_t>(7));
                EXPECT_EQ(r.rect, frame) << "the whole frame, past the display";
            }
            EXPECT_EQ(f.model.state, State::selected);
        } else if (row.area) {
            ASSERT_EQ(f.recorder.resolved.size(), 1u);
            EXPECT_EQ(f.recorder.resolved[0].rect, *row.area);
        } else {
            EXPECT_TRUE(f.recorder.resolved.empty());
            EXPECT_EQ(f.model.state, State::idle);
        }
    }
}

// A window numbered 0 counts as no window, so in window mode the press is refused outright: the
// state stays idle, beginInteraction is not called and no empty rectangle is left behind.
TEST(SelectionModel, WindowModeOffersNoWindowZeroAndStartsNothingWithoutOne) {
    Fixture f;
    f.model.requiresWindowSelection = true;
    f.hoverWindow(0, QRectF(10, 10, 100, 100));
    f.model.mouseDown({50, 50}, 1, f.hover());
    EXPECT_EQ(f.model.state, State::idle);
    EXPECT_EQ(f.recorder.interactions, 0);
    EXPECT_FALSE(f.model.selectionRect.has_value());

    // With desktop selection the whole display is the target instead.
    Fixture g;
    g.model.allowsDesktopSelection = true;
    g.probe.window.reset();
    // A move of 1 on both axes still counts as a click, so the display is resolved instead of a 1
    // by 1 area being drawn and dropped.
    g.drag({50, 50}, {51, 51});
    ASSERT_EQ(g.recorder.resolved.size(), 1u);
    EXPECT_EQ(g.recorder.resolved[0].rect, g.model.bounds);
    EXPECT_FALSE(g.recorder.resolved[0].window.has_value());
}

// One hover keeps two rectangles: the part inside the bounds and the full frame, which is what a
// click resolves. Cutting (900, 700, 300, 300) to 1000 by 800 leaves 100 by 100, while the full
// frame is unchanged.
TEST(SelectionModel, HoverIsStoredAndReportedOnlyWhenItChanges) {
    Fixture f;
    f.hoverWindow(9, QRectF(900, 700, 300, 300));
    f.model.updateWindowHover(f.probe);
    f.model.updateWindowHover(f.probe);
    ASSERT_EQ(f.recorder.hovers.size(), 1u);
    EXPECT_EQ(f.model.hoverWindowRect, QRectF(900, 700, 100, 100));
    EXPECT_EQ(f.model.hoverWindowFullRect, QRectF(900, 700, 300, 300));
    // A visible part of 1 or less clears it.
    f.hoverWindow(9, QRectF(999, 0, 50, 50));
    f.model.updateWindowHover(f.probe);
    EXPECT_FALSE(f.model.hoverWindowRect.has_value());
    EXPECT_EQ(f.recorder.hovers.size(), 2u);
    // Without a screen the hover clears.
    f.hoverWindow(9, QRectF(10, 10, 50, 50));
    // Sets a hover again first, since losing the screen could not be seen to clear one that is
    // already empty.
    f.model.updateWindowHover(f.probe);
    f.probe.hasScreen = false;
    f.model.updateWindowHover(f.probe);
    EXPECT_FALSE(f.model.hoverWindowRect.has_value());
}

// The index of a point equals the raw value of its handle, which the resize test relies on to find
// its start point. In y-up coordinates the top left is the least x with the greatest y, here (10,
// 70).
TEST(SelectionModel, HandlePointsInOrderAndCornersWinOverlaps) {
    const QRectF r(10, 20, 100, 50);
    const auto points = SelectionModel::handlePoints(r);
    const std::vector<QPointF> expected = {{10, 70}, {110, 70}, {10, 20}, {110, 20},
                                           {60, 70}, {60, 20},  {10, 45}, {110, 45}};
    EXPECT_EQ(std::vector<QPointF>(points.begin(), points.end()), expected);

    // On a 10 x 10 selection the corners' squares cover the edge centres' squares whole.
    const QRectF small(100, 100, 10, 10);
    const QRectF larger(100, 100, 30, 30);
    struct Row {
        const char* name;
        QRectF rect;
        QPointF at;
        std::optional<Handle> handle;
    } rows[] = {
        {"small, top centre", small, {105, 115}, Handle::topLeft},
        {"small, right centre", small, {115, 105}, Handle::topRight},
        {"small, bottom centre", small, {105, 100}, Handle::bottomLeft},
        {"small, bottom right", small, {107, 100}, Handle::bottomRight},
        {"top centre", larger, {115, 133}, Handle::topCenter},
        {"bottom centre", larger, {115, 95}, Handle::bottomCenter},
        {"left centre", larger, {95, 115}, Handle::leftCenter},
        {"right centre", larger, {133, 115}, Handle::rightCenter},
        {"square max edge is outside", larger, {136, 136}, std::nullopt},
        {"inside, no handle", larger, {115, 115}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The greatest edge does not belong to a square: the one around (130, 130) ends at 136, so
        // (136, 136) hits nothing.
        EXPECT_EQ(SelectionModel::handle(row.at, row.rect, 12), row.handle);
    }
    // Raw values run from 0 to 7; the neighbours on both sides of that range give an empty result
    // instead of a handle.
    EXPECT_EQ(SelectionModel::handleFromRawValue(7), Handle::rightCenter);
    EXPECT_FALSE(SelectionModel::handleFromRawValue(8).has_value());
    EXPECT_FALSE(SelectionModel::handleFromRawValue(-1).has_value());
}

// A handle moves only its own edges and the opposite ones stay put. Dragging the top left far past
// the bottom right stops the left edge at 300 - 12 = 288 and the upper edge at 100 + 12 = 112, so
// the rectangle does not flip. Outward drags stop at the bounds, and an edge handle ignores
// movement along its edge, such as the 77 in the top row.
TEST(SelectionModel, ResizeFollowsTheHandleAndStopsTwelveShort) {
    const QRectF R(100, 100, 200, 100); // y-up: top edge at 200
    const QRectF B(0, 0, 1000, 800);
    struct Row {
        const char* name;
        Handle handle;
        QPointF delta;
        QRectF expected;
    } rows[] = {
        {"top-left out", Handle::topLeft, {-10, 20}, QRectF(90, 100, 210, 120)},
        {"top-left past opposite", Handle::topLeft, {500, -500}, QRectF(288, 100, 12, 12)},
        {"bottom-right past opposite", Handle::bottomRight, {-500, 500}, QRectF(100, 188, 12, 12)},
        {"top-right clamped", Handle::topRight, {5000, 5000}, QRectF(100, 100, 900, 700)},
        {"bottom-left clamped", Handle::bottomLeft, {-5000, -5000}, QRectF(0, 0, 300, 200)},
        {"top edge only", Handle::topCenter, {77, 30}, QRectF(100, 100, 200, 130)},
        {"bottom edge past", Handle::bottomCenter, {0, 300}, QRectF(100, 188, 200, 12)},
        {"left edge", Handle::leftCenter, {-40, 99}, QRectF(60, 100, 240, 100)},
        {"right edge past", Handle::rightCenter, {-400, 0}, QRectF(100, 100, 12, 100)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting exactly on the handle makes the edge movement equal to delta; the cast works
        // because raw values index the points.
        const QPointF start = SelectionModel::handlePoints(R)[static_cast<int>(row.handle)];
        EXPECT_EQ(SelectionModel::resizedRect(row.handle, R, start, start + row.delta, B),
                  row.expected);
    }
}

// A resize reports through selectionDidChange while dragging, unlike drawing, and resolves once on
// release.
TEST(SelectionModel, ResizeDragReportsChangesAndResolvesOnRelease) {
    Fixture f;
    f.select(QRectF(100, 100, 200, 100));
    f.recorder.resolved.clear();
    // Press on the bottom-right handle (y-up: bottom is the min y).
    f.model.mouseDown({300, 100}, 1, f.hover());
    EXPECT_EQ(f.model.dragAction.kind, SelectionModel::DragAction::Kind::resize);
    EXPECT_EQ(f.recorder.cursors.back(), Qt::SizeFDiagCursor);
    f.model.mouseDragged({320, 90});
    f.model.mouseDragged({320, 90});
    // The second drag to the same point adds no notice. The right edge goes from 300 to 320 and
    // the lower one from 100 to 90, hence 220 by 110.
    EXPECT_EQ(f.recorder.changes, std::vector<QRectF>{QRectF(100, 90, 220, 110)});
    f.model.mouseUp({320, 90}, f.hover());
    ASSERT_EQ(f.recorder.resolved.size(), 1u);
    EXPECT_EQ(f.recorder.resolved[0].rect, QRectF(100, 90, 220, 110));
    EXPECT_EQ(f.model.dragAction.kind, SelectionModel::DragAction::Kind::none);
}

// A move keeps the size and limits the position: the greatest origin is 1000 - 200 = 800 by 800 -
// 100 = 700. With no adjustment bounds set, the model's own bounds apply.
TEST(SelectionModel, MoveStaysInTheBoundsAndOversizeIsPinnedLeftAndBottom) {
    Fixture f;
    f.select(QRectF(100, 100, 200, 100));
    f.model.mouseDown({200, 150}, 1, f.hover());
    f.model.mouseDragged({2000, 2000});
    EXPECT_EQ(f.model.selectionRect, QRectF(800, 700, 200, 100));
    f.model.mouseDragged({-2000, -2000});
    EXPECT_EQ(f.model.selectionRect, QRectF(0, 0, 200, 100));
    f.model.mouseUp({-2000, -2000}, f.hover());

    // Larger than the adjustment bounds: pinned to their left and bottom edges.
    f.model.selectionAdjustmentBounds = QRectF(50, 60, 150, 80);
    // The selection now lies at (0, 0), so this press is at its centre, away from the handles, and
    // starts a move. Its 200 by 100 cannot fit in 150 by 80, yet the size is kept.
    f.model.mouseDown({100, 50}, 1, f.hover());
    f.model.mouseDragged({400, 300});
    EXPECT_EQ(f.model.selectionRect, QRectF(50, 60, 200, 100));
}

// With a tool active, a press inside starts no drag action, so the following drag leaves the
// rectangle alone. A press outside still replaces the selection at once with an empty one at that
// point.
TEST(SelectionModel, AnnotationToolKeepsAPressInsideFromMoving) {
    Fixture f;
    f.select(QRectF(100, 100, 200, 100));
    f.model.annotationToolActive = true;
    f.model.mouseDown({200, 150}, 1, f.hover());
    EXPECT_EQ(f.model.dragAction.kind, SelectionModel::DragAction::Kind::none);
    f.model.mouseDragged({250, 150});
    EXPECT_EQ(f.model.selectionRect, QRectF(100, 100, 200, 100));
    // Outside an unlocked selection a new area starts.
    f.model.mouseDown({600, 600}, 1, f.hover());
    EXPECT_EQ(f.model.state, State::drawing);
    EXPECT_EQ(f.model.selectionRect, QRectF(600, 600, 0, 0));
}

TEST(SelectionModel, DoubleClickInALockedSelectionConfirms) {
    Fixture f;
    f.select(QRectF(100, 100, 200, 100));
    f.model.selectionLocked = true;
    // Selecting has already counted an interaction, so the later check compares with this value
    // instead of 0.
    const int interactions = f.recorder.interactions;
    f.model.mouseDown({200, 150}, 2, f.hover());
    EXPECT_EQ(f.recorder.confirms, 1);
    // Outside it: nothing, and no new area.
    f.model.mouseDown({600, 600}, 2, f.hover());
    f.model.mouseDown({600, 600}, 1, f.hover());
    f.model.mouseDragged({700, 700});
    EXPECT_EQ(f.recorder.confirms, 1);
    EXPECT_EQ(f.model.selectionRect, QRectF(100, 100, 200, 100));
    EXPECT_EQ(f.model.state, State::selected);
    EXPECT_EQ(f.recorder.interactions, interactions);
    // A double click in an unlocked selection is an ordinary press.
    f.model.selectionLocked = false;
    f.model.mouseDown({200, 150}, 2, f.hover());
    EXPECT_EQ(f.recorder.confirms, 1);
    EXPECT_EQ(f.model.dragAction.kind, SelectionModel::DragAction::Kind::move);
}

// Fractions are dropped, not rounded: 640.9 becomes 640. The label starts at the selection's left,
// 4 above its upper edge: 20 + 480.2 + 4 = 504.2. A given text replaces the size.
TEST(SelectionModel, SizeLabelTextAndPlacement) {
    const QRectF bounds(0, 0, 1000, 800);
    auto layout = SelectionModel::sizeLabelLayout(QRectF(10, 20, 640.9, 480.2), std::nullopt);
    EXPECT_EQ(layout.text, "640 x 480 px");
    // Measured with the layout's own font, because text widths differ between machines.
    const QFontMetricsF metrics(layout.font);
    EXPECT_EQ(layout.rect,
              QRectF(10, 504.2, metrics.horizontalAdvance(layout.text) + 8, metrics.height() + 4));
    EXPECT_EQ(SelectionModel::placedSizeLabel(layout.rect, QRectF(10, 20, 640.9, 480.2), bounds),
              layout.rect);
    EXPECT_EQ(SelectionModel::sizeLabelLayout(QRectF(0, 0, 5, 5), QString("Scrolling")).text,
              "Scrolling");

    struct Row {
        const char* name;
        QRectF rect;
        QPointF expectedOrigin;
    } rows[] = {
        // No room above: inside the selection's top edge.
        {"at the top", QRectF(100, 500, 300, 300), QPointF(100, 800 - 24 - 4)},
        // Past the right edge: pulled back in.
        {"right edge", QRectF(990, 100, 10, 10), QPointF(1000 - 80, 114)},
        {"left of the view", QRectF(-50, 100, 200, 10), QPointF(0, 114)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Built where sizeLabelLayout would put it but with a fixed size, so the expected origins
        // do not depend on a font. In the first row it would span 804 to 828, above the bounds'
        // 800, and drops to 772.
        const QRectF label(row.rect.left(), row.rect.bottom() + 4, 80, 24);
        EXPECT_EQ(SelectionModel::placedSizeLabel(label, row.rect, bounds).topLeft(),
                  row.expectedOrigin);
    }
}

// An empty result means that the cursor is to be left as it is, which differs from asking for the
// arrow. Turning interaction off overrides the handles: the same corner that gave a diagonal
// cursor now gives the arrow.
TEST(SelectionModel, CursorFollowsStateHandlesAndInteraction) {
    Fixture f;
    EXPECT_EQ(f.model.cursorAt({5, 5}), Qt::CrossCursor);
    f.select(QRectF(100, 100, 200, 100));
    EXPECT_EQ(f.model.cursorAt({100, 200}), Qt::SizeFDiagCursor);
    EXPECT_EQ(f.model.cursorAt({200, 200}), Qt::SizeVerCursor);
    EXPECT_EQ(f.model.cursorAt({300, 150}), Qt::SizeHorCursor);
    EXPECT_EQ(f.model.cursorAt({200, 150}), Qt::ArrowCursor);
    f.model.editorDrawsSelectionChrome = true;
    f.model.annotationToolActive = true;
    EXPECT_EQ(f.model.cursorAt({200, 150}), std::nullopt) << "the editor's tool cursor stays";
    f.model.selectionInteractionEnabled = false;
    EXPECT_EQ(f.model.cursorAt({100, 200}), Qt::ArrowCursor);
}

// setSelectionRect returns the new rectangle, or nothing if it is unchanged or no selection
// exists. Both redraw rectangles reach 1 past the selection on each side, so 200 by 100 at (100,
// 100) becomes 202 by 102 at (99, 99).
TEST(SelectionModel, RedrawAfterAChangeIsTheOldAndNewSelectionWhileTheEditorDrawsChrome) {
    Fixture f;
    f.select(QRectF(100, 100, 200, 100));
    f.recorder.hosted = true;
    f.model.editorDrawsSelectionChrome = true;
    f.recorder.redraws.clear();
    EXPECT_EQ(f.model.setSelectionRect(QRectF(110, 100, 200, 100)), QRectF(110, 100, 200, 100));
    // The extra parentheses keep the preprocessor from taking the comma between the two list
    // entries as a third macro argument.
    EXPECT_EQ(f.recorder.redraws, (std::vector<std::optional<QRectF>>{QRectF(99, 99, 202, 102),
                                                                      QRectF(109, 99, 202, 102)}));
    EXPECT_FALSE(f.model.setSelectionRect(QRectF(110, 100, 200, 100)).has_value());
    f.recorder.hosted = false;
    f.recorder.redraws.clear();
    // Not hosted, the model asks for one redraw without a rectangle, even though the editor still
    // draws the chrome.
    f.model.setSelectionRect(QRectF(0, 0, 50, 50));
    EXPECT_EQ(f.recorder.redraws, std::vector<std::optional<QRectF>>{std::nullopt});

    // Without a selection nothing changes.
    Fixture g;
    EXPECT_FALSE(g.model.setSelectionRect(QRectF(0, 0, 50, 50)).has_value());
    EXPECT_FALSE(g.model.resizeSelection(Handle::topLeft, QRectF(0, 0, 50, 50), {}, {5, 5}));
}

// The first argument is the rectangle from before the adjustment; if the selection still equals
// it, nothing is sent. Setting the rectangle alone sends no change notice either, so the caller
// must commit.
TEST(SelectionModel, CommitAdjustmentReportsOnlyARealChange) {
    Fixture f;
    f.select(QRectF(100, 100, 200, 100));
    f.recorder.resolved.clear();
    f.model.commitSelectionAdjustment(QRectF(100, 100, 200, 100), false);
    EXPECT_TRUE(f.recorder.resolved.empty());
    f.model.setSelectionRect(QRectF(120, 100, 200, 100));
    f.model.commitSelectionAdjustment(QRectF(100, 100, 200, 100), true);
    EXPECT_TRUE(f.recorder.changes.empty());
    f.model.commitSelectionAdjustment(QRectF(100, 100, 200, 100), false);
    EXPECT_EQ(f.recorder.changes, std::vector<QRectF>{QRectF(120, 100, 200, 100)});
    // Two resolves have arrived by now although only one change was reported: passing true holds
    // back the change notice.
    EXPECT_EQ(f.recorder.resolved.size(), 2u);
}

} // namespace
} // namespace zs
