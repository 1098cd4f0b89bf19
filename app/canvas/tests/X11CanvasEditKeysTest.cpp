/*
 * Drives an EditCanvasView through real X11 input sent by the xdotool program, and checks its
 * model after every action. Each xdotool call blocks without running the Qt event loop, so the
 * canvas sees the input later, inside runEventsUntil(), which polls a condition on the model. One
 * long test makes a single mark and changes it step by step. Every step builds on the one before,
 * and the undo stack's size serves as the measure of progress. The closing part walks that stack
 * back to the empty canvas, so adding or dropping a step above means changing the undo list too.
 */
#include "CancelEditManger.h"
#include "EditCanvasView.h"
#include "EventLoop.h"
#include "SelectionHandles.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace zs {
namespace {

constexpr double kTolerance = 1.5;

// Compares each axis by itself, so the accepted area is a square: with 1.5, an offset of (1.5,
// 1.5) still passes. The slack covers pointer positions being rounded to whole pixels.
bool near(QPointF a, QPointF b, double tolerance = kTolerance) {
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// QProcess::execute() waits for the program to end and returns its exit code, or a negative number
// when it can't start or crashes, so a missing xdotool also gives false.
bool xdotool(const QStringList& arguments) {
    return QProcess::execute("xdotool", arguments) == 0;
}

// The real pointer and keyboard over a canvas shown at ratio 1, upright.
class Driver {
public:
    explicit Driver(EditCanvasView& view) : m_view(view) {}

    bool moveTo(QPointF canvasPoint) {
        const QPoint global =
            m_view.mapToGlobal(m_view.mapRegionPointTo(&m_view, canvasPoint)).toPoint();
        return xdotool(
            {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
    }
    bool press() { return xdotool({"mousedown", "1"}); }
    bool release() { return xdotool({"mouseup", "1"}); }
    bool key(const QString& combo) { return xdotool({"key", "--clearmodifiers", combo}); }
    /// A drag in steps, each waiting for the canvas to see the pointer there.
    bool drag(const std::vector<QPointF>& path, const std::function<bool(QPointF)>& arrived) {
        // The path needs at least one point, since front() is read unchecked. The press happens at
        // that first point and the loop starts from the second.
        if (!moveTo(path.front()) || !press()) {
            return false;
        }
        for (std::size_t i = 1; i < path.size(); ++i) {
            const QPointF p = path[i];
            if (!moveTo(p) || !testing::runEventsUntil([&] { return arrived(p); })) {
                // The button is held by the X server, not by this object, so a failed step has to
                // let it go or it would stay down for later input.
                release();
                return false;
            }
        }
        return release();
    }

private:
    EditCanvasView& m_view;
};

TEST(X11CanvasEditKeys, SelectResizeTurnNudgeCutAndPasteThenUndoEachStep) {
    // The edit manager and the annotation clipboard are shared by the whole process, so both are
    // reset before the canvas is built.
    CancelEditManger::shared() = CancelEditManger{};
    EditCanvasModel::annotationClipboard().clear();
    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    QWidget window;
    // Without a window manager the window stays at the exact geometry given, but it also gets no
    // keyboard focus by itself, which is why activateWindow() is called once it is exposed.
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setGeometry(40, 40, 440, 340);
    EditCanvasView view(store, &window);
    view.move(20, 20);
    view.setCanvasSize({400, 300});
    window.show();
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    window.activateWindow();
    view.setFocus();
    ASSERT_TRUE(testing::runEventsUntil([&] { return QApplication::focusWidget() == &view; }));
    EditCanvasModel& model = view.model();
    Driver driver(view);
    // Looks the mark up afresh on each call, so it follows the list through cut, paste and undo.
    // It gives null while the list is empty.
    const auto mark = [&] {
        return model.annotations().empty() ? nullptr : model.annotations()[0];
    };
    const auto undoSteps = [&] { return model.undoStack.size(); };

    // A rectangle drawn, then selected by a click on its edge.
    model.setActiveTool(EditTool::rectangle);
    ASSERT_TRUE(driver.drag({{100, 100}, {150, 130}, {180, 160}}, [&](QPointF p) {
        return model.gesture.shapeCurrent && near(*model.gesture.shapeCurrent, p);
    }));
    ASSERT_TRUE(testing::runEventsUntil([&] { return mark() != nullptr; }));
    const QRectF drawn = mark()->bounds();
    model.setActiveTool(EditTool::none);
    // One unit inside the left edge, at half height: for a mark from (100, 100) to (180, 160) that
    // is (101, 130).
    ASSERT_TRUE(driver.moveTo({drawn.left() + 1, drawn.center().y()}));
    ASSERT_TRUE(driver.press());
    ASSERT_TRUE(driver.release());
    ASSERT_TRUE(testing::runEventsUntil([&] { return model.primarySelectedIndex() == 0; }));
    // Selecting adds no undo step; the one counted is the drawing.
    EXPECT_EQ(undoSteps(), 1U);

    // Its right handle dragged 40 further right.
    const QPointF right =
        SelectionHandles::resizeHandlePoint(*mark(), ResizeAnchor::right, model.bounds());
    ASSERT_TRUE(
        driver.drag({right, right + QPointF(20, 0), right + QPointF(40, 0)}, [&](QPointF p) {
            return std::abs(mark()->bounds().right() - p.x()) <= kTolerance;
        }));
    // The mouse release may still be queued when drag() returns. The gesture has ended once the
    // canvas has handled it and cleared the drag state.
    ASSERT_TRUE(testing::runEventsUntil([&] { return !model.gesture.handleDragState; }));
    EXPECT_NEAR(mark()->bounds().width(), drawn.width() + 40, kTolerance);
    EXPECT_EQ(undoSteps(), 2U);

    // Turned by about 50 degrees with Shift held: it snaps to 45.
    const QRectF resized = mark()->bounds();
    const QPointF c = resized.center();
    const QPointF handle = SelectionHandles::rotateHandlePoint(*mark(), model.bounds());
    // Rotates the handle's start point about the mark's centre, from the x axis towards the y
    // axis. An offset of (0, 50) turned by 90 degrees becomes (-50, 0).
    const auto around = [&](double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        const QPointF v = handle - c;
        return c + QPointF(v.x() * std::cos(a) - v.y() * std::sin(a),
                           v.x() * std::sin(a) + v.y() * std::cos(a));
    };
    ASSERT_TRUE(xdotool({"keydown", "shift"}));
    // Asks for the keyboard's present state instead of the modifiers of the last event handled, so
    // it works before the canvas has received any event with Shift.
    ASSERT_TRUE(testing::runEventsUntil([] {
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    })) << "Shift is down";
    // 15 degrees. The pointer at 25 gives 25/15 = 1.67, rounded to 2, so 30 degrees; at 50 it
    // gives 3.33, rounded to 3, so 45.
    const double step = std::numbers::pi / 12;
    // The result is kept and asserted after the key is released. An ASSERT here would leave the
    // test with Shift still held down on the X server.
    const bool turned = driver.drag({handle, around(25), around(50)}, [&](QPointF p) {
        const double a = std::atan2(p.y() - c.y(), p.x() - c.x()) -
                         std::atan2(handle.y() - c.y(), handle.x() - c.x());
        return std::abs(mark()->rotation() - std::round(a / step) * step) < 1e-9;
    });
    ASSERT_TRUE(xdotool({"keyup", "shift"}));
    ASSERT_TRUE(turned);
    ASSERT_TRUE(testing::runEventsUntil([&] { return !model.gesture.handleDragState; }));
    EXPECT_NEAR(mark()->rotation(), std::numbers::pi / 4, 1e-9);
    EXPECT_EQ(undoSteps(), 3U);

    // Nudged: two right, one up, one step each.
    for (const char* key : {"Right", "Right", "Up"}) {
        // Waiting for each key's own undo step keeps the presses apart, so a merged or lost nudge
        // shows up at the key that caused it.
        const std::size_t before = undoSteps();
        ASSERT_TRUE(driver.key(key));
        ASSERT_TRUE(testing::runEventsUntil([&] { return undoSteps() == before + 1; })) << key;
    }
    // Canvas y grows upward, so Up adds 1 to y. The comparison with the rectangle from before the
    // turn also shows that bounds() leaves the rotation out.
    EXPECT_EQ(mark()->bounds().topLeft(), resized.topLeft() + QPointF(2, 1));
    const QRectF nudged = mark()->bounds();

    // Cut, then pasted at the pointer.
    ASSERT_TRUE(driver.key("ctrl+x"));
    ASSERT_TRUE(testing::runEventsUntil([&] { return model.annotations().empty(); }));
    ASSERT_TRUE(driver.moveTo({280, 200}));
    ASSERT_TRUE(driver.key("ctrl+v"));
    ASSERT_TRUE(testing::runEventsUntil([&] { return model.annotations().size() == 1; }));
    EXPECT_TRUE(near(mark()->bounds().center(), {280, 200}));
    EXPECT_NEAR(mark()->rotation(), std::numbers::pi / 4, 1e-9);
    EXPECT_EQ(model.selectedIndexes(), std::set<int>{0});

    // Ctrl+Z takes each step back in turn.
    const auto undo = [&](const std::function<bool()>& reached) {
        const std::size_t before = undoSteps();
        // Both conditions must hold at once: exactly one entry fewer and the expected state.
        // Adding 1 on the left avoids an unsigned wrap when the stack is empty.
        return driver.key("ctrl+z") &&
               testing::runEventsUntil([&] { return undoSteps() + 1 == before && reached(); });
    };
    EXPECT_TRUE(undo([&] { return model.annotations().empty(); })) << "paste";
    // The null check matters here because the list is still empty while the wait polls for the cut
    // mark to return.
    EXPECT_TRUE(undo([&] { return mark() && mark()->bounds() == nudged; })) << "cut";
    EXPECT_TRUE(
        undo([&] { return mark()->bounds().topLeft() == resized.topLeft() + QPointF(2, 0); }));
    EXPECT_TRUE(
        undo([&] { return mark()->bounds().topLeft() == resized.topLeft() + QPointF(1, 0); }));
    EXPECT_TRUE(undo([&] { return mark()->bounds() == resized; }));
    EXPECT_TRUE(undo([&] { return mark()->rotation() == 0; })) << "turn";
    EXPECT_TRUE(undo([&] { return mark()->bounds() == drawn; })) << "resize";
    EXPECT_TRUE(undo([&] { return model.annotations().empty(); })) << "drawing";
    // The clipboard outlives the test, so the cut mark is not left for another one.
    EditCanvasModel::annotationClipboard().clear();
}

} // namespace
} // namespace zs
