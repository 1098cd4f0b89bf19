/*
 * Drags the real X11 pointer over the editor canvas with xdotool and checks that rectangle, arrow
 * and pen marks end up where the pointer went. The first test only launches: it runs this same
 * program again for each device pixel ratio, with an environment variable that marks the child.
 * The second test does the dragging and skips itself without that variable. Within a drag, each
 * step waits until the model's gesture has caught up with the pointer before the next one is sent.
 */
#include "CancelEditManger.h"
#include "EditCanvasView.h"
#include "EventLoop.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace zs {
namespace {

// Qt takes its scale factor only at start-up: the parent runs the child test in a process of
// its own for each device pixel ratio.
constexpr const char* childVariable = "ZS_CANVAS_DRAG_CHILD";
// One device pixel of pointer position is up to this many canvas units at a 0.5 zoom.
constexpr double kTolerance = 2.1;

TEST(X11CanvasDragAtRatio, PointerDragsMakeMarksThatFollowThePointer) {
    if (qEnvironmentVariableIsSet(childVariable)) {
        GTEST_SKIP() << "the child run";
    }
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QProcess child;
        // Starts from the parent's environment, so the child keeps the display and the search path
        // xdotool needs.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(childVariable, "1");
        env.insert("QT_SCALE_FACTOR", QString::number(ratio));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter names only the child test, so a child does not launch children of its own.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=X11CanvasDragChild.*"});
        ASSERT_TRUE(child.waitForFinished(120'000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The exit code is also 0 when the test was skipped or the filter matched nothing, so the
        // summary must show one test that passed.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

/// Drives the real pointer over the canvas with xdotool, in device pixels of the root window.
class PointerDriver {
public:
    // Keeps a reference, so the view has to outlive the driver.
    PointerDriver(EditCanvasView& view, double ratio) : m_view(view), m_ratio(ratio) {}

    bool moveTo(QPointF canvasPoint) {
        // Goes from canvas to widget to global coordinates, the view accounting for its scale and
        // turn. Qt's global points are scaled, while xdotool wants device pixels: at ratio 2, a
        // global x of 75 is sent as 150.
        const QPointF global = m_view.mapToGlobal(m_view.mapRegionPointTo(&m_view, canvasPoint));
        return run({"mousemove", "--sync", QString::number(qRound(global.x() * m_ratio)),
                    QString::number(qRound(global.y() * m_ratio))});
    }
    bool press() { return run({"mousedown", "1"}); }
    bool release() { return run({"mouseup", "1"}); }

private:
    static bool run(const QStringList& arguments) {
        // execute waits for the program and gives a negative value if it cannot start, so a
        // missing xdotool fails the calling assertion.
        return QProcess::execute("xdotool", arguments) == 0;
    }

    EditCanvasView& m_view;
    double m_ratio;
};

// Compares each axis by itself. At half scale and ratio 1, a pixel is 2 canvas units, just within
// the tolerance.
bool near(QPointF a, QPointF b) {
    return std::abs(a.x() - b.x()) <= kTolerance && std::abs(a.y() - b.y()) <= kTolerance;
}

TEST(X11CanvasDragChild, RectangleArrowAndPenFollowThePointerAtEveryScaleAndTurn) {
    if (!qEnvironmentVariableIsSet(childVariable)) {
        GTEST_SKIP() << "run by X11CanvasDragAtRatio";
    }
    const double ratio = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    ASSERT_GT(ratio, 0);
    // The shared instance outlives a single test, so it is replaced to start from a fresh state.
    CancelEditManger::shared() = CancelEditManger{};
    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};

    struct Layout {
        const char* name;
        double scale;
        ImageRotation rotation;
    };
    const Layout layouts[] = {
        {"upright", 1, ImageRotation::none},
        {"a quarter turn at half size", 0.5, ImageRotation::right},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        QWidget window;
        // Keeps the window manager from framing or moving the window, so it stays at the place
        // given below.
        window.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setGeometry(40, 40, 440, 340);
        EditCanvasView view(store, &window);
        view.move(20, 20);
        view.setCanvasSize({400, 300});
        view.setPresentationScale(layout.scale);
        view.setImageRotation(layout.rotation);
        window.show();
        // Waits for exposure, not mere visibility, because real pointer events need the window to
        // be on the screen.
        ASSERT_TRUE(testing::runEventsUntil(
            [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        EditCanvasModel& model = view.model();
        PointerDriver pointer(view, ratio);

        // Presses at the first point, visits the others in turn and releases at the last. It
        // returns nothing, as the ASSERT macros require.
        const auto drag = [&](EditTool tool, const std::vector<QPointF>& path) {
            model.setActiveTool(tool);
            const std::size_t before = model.annotations().size();
            ASSERT_TRUE(pointer.moveTo(path.front()));
            ASSERT_TRUE(pointer.press());
            for (std::size_t i = 1; i < path.size(); ++i) {
                ASSERT_TRUE(pointer.moveTo(path[i]));
                const QPointF wanted = path[i];
                // Qt handles the pointer events only while this loop runs, since the xdotool call
                // blocks. Waiting at each point also keeps successive moves from being merged into
                // one, which would drop points from a pen stroke.
                ASSERT_TRUE(testing::runEventsUntil([&] {
                    const EditCanvasGesture& g = model.gesture;
                    // A pen stroke gathers points, so its last one is compared; the other tools
                    // keep just a current point.
                    if (g.currentPenPoints) {
                        return near(g.currentPenPoints->last(), wanted);
                    }
                    return g.shapeCurrent && near(*g.shapeCurrent, wanted);
                })) << "the drag to point "
                    << i << " arrived";
            }
            ASSERT_TRUE(pointer.release());
            ASSERT_TRUE(
                testing::runEventsUntil([&] { return model.annotations().size() == before + 1; }));
        };

        drag(EditTool::rectangle, {{50, 50}, {100, 90}, {150, 120}});
        const auto* rect = model.annotations().back()->as<RectAnnotation>();
        ASSERT_TRUE(rect);
        EXPECT_TRUE(near(rect->rect.topLeft(), {50, 50}));
        EXPECT_TRUE(near(rect->rect.bottomRight(), {150, 120}));

        drag(EditTool::arrow, {{60, 250}, {130, 200}, {200, 160}});
        const auto* arrow = model.annotations().back()->as<ArrowAnnotation>();
        ASSERT_TRUE(arrow);
        EXPECT_TRUE(near(arrow->startPoint, {60, 250}));
        EXPECT_TRUE(near(arrow->endPoint, {200, 160}));

        const std::vector<QPointF> stroke = {{240, 40}, {280, 90}, {320, 60}, {360, 120}};
        drag(EditTool::pen, stroke);
        const auto* pen = model.annotations().back()->as<PenAnnotation>();
        ASSERT_TRUE(pen);
        EXPECT_TRUE(near(pen->path.pointAtPercent(0), stroke.front()));
        EXPECT_TRUE(near(pen->path.pointAtPercent(1), stroke.back()));
        // The points span x 240 to 360 and y 40 to 120; a smoothed curve that bulged past them
        // would widen this box.
        const QRectF box = pen->path.boundingRect();
        EXPECT_TRUE(near(box.topLeft(), {240, 40})) << "the stroke stays within its points";
        EXPECT_TRUE(near(box.bottomRight(), {360, 120}));
        // The view is new for each layout, so three drags leave exactly three undo steps.
        EXPECT_EQ(model.undoStack.size(), 3u);
    }
}

} // namespace
} // namespace zs
