/*
 * Checks the edit canvas widget from outside: mouse events go in at widget coordinates and come
 * out as canvas points, the painted picture is read back from a grab, and repaint requests are
 * caught at the host. The canvas has y up and keeps its bounds whatever zoom or turn the widget
 * shows, so expected values are converted between the two coordinate systems.
 */
#include "EditCanvasView.h"

#include "BigEditCanvasView.h"
#include "HotKeys.h"
#include "ShapeDrawing.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>

namespace zs {
namespace {

class EditCanvasViewTest : public ::testing::Test {
protected:
    // Declared before store, whose path is built from it; members are made in this order and
    // destroyed in reverse.
    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
};

RectAnnotation filledRect(const QRectF& rect, QColor color) {
    RectAnnotation mark;
    mark.rect = rect;
    mark.color = color;
    mark.lineWidth = 4;
    mark.fillMode = ShapeFillMode::opaque;
    return mark;
}

QImage quadrants() {
    // Bottom-left red, the rest blue, as the canvas sees it (y up).
    QImage pixels(200, 100, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::blue);
    QPainter p(&pixels);
    // Image rows run downwards, so rows 50 to 99 are y 0 to 50 on the canvas.
    p.fillRect(QRect(0, 50, 100, 50), Qt::red);
    return pixels;
}

TEST_F(EditCanvasViewTest, TheFrameFollowsScaleAndRotationAndEventsMapBack) {
    struct Case {
        const char* name;
        double scale;
        ImageRotation rotation;
        QSize frame;
        QPointF widgetPoint;
        QPointF canvasPoint;
    };
    // Zoomed: widget (10, 10) is (5, 5) at scale 1, and the flip makes y 100 - 5 = 95. A right
    // turn brings the canvas's bottom left (0, 0) to the widget's top left; a left turn brings the
    // top right (200, 100) there, and a half turn the bottom right (200, 0).
    const Case cases[] = {
        {"plain", 1, ImageRotation::none, {200, 100}, {10, 10}, {10, 90}},
        {"zoomed", 2, ImageRotation::none, {400, 200}, {10, 10}, {5, 95}},
        {"turned right", 1, ImageRotation::right, {100, 200}, {0, 0}, {0, 0}},
        {"turned left", 1, ImageRotation::left, {100, 200}, {0, 0}, {200, 100}},
        {"upside down and zoomed", 0.5, ImageRotation::upsideDown, {100, 50}, {0, 0}, {200, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditCanvasView view(store);
        view.setCanvasSize({200, 100});
        view.setPresentationScale(c.scale);
        view.setImageRotation(c.rotation);
        EXPECT_EQ(view.size(), c.frame);
        // Scale and turn change the widget's frame only; the bounds stay in canvas units.
        EXPECT_EQ(view.bounds(), QRectF(0, 0, 200, 100));

        std::vector<std::pair<EditCanvasView::PointerPhase, CanvasPointerInput>> seen;
        view.onPointerInput = [&](EditCanvasView::PointerPhase phase,
                                  const CanvasPointerInput& input) {
            seen.emplace_back(phase, input);
        };
        // Qt's Control modifier has to arrive as the command flag.
        QMouseEvent press(QEvent::MouseButtonPress, c.widgetPoint, view.mapToGlobal(c.widgetPoint),
                          Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
        QCoreApplication::sendEvent(&view, &press);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, EditCanvasView::PointerPhase::down);
        EXPECT_NEAR(seen[0].second.point.x(), c.canvasPoint.x(), 1e-9);
        EXPECT_NEAR(seen[0].second.point.y(), c.canvasPoint.y(), 1e-9);
        EXPECT_EQ(seen[0].second.modifierFlags,
                  EventModifierFlags::shift | EventModifierFlags::command);
        EXPECT_EQ(seen[0].second.clickCount, 1);
        EXPECT_EQ(view.model().gesture.modifierFlags, seen[0].second.modifierFlags);
    }
}

TEST_F(EditCanvasViewTest, PressesCountOnWhileTheyFollowCloseTogether) {
    EditCanvasView view(store);
    view.setCanvasSize({50, 50});
    std::vector<int> counts;
    view.onPointerInput = [&](EditCanvasView::PointerPhase phase, const CanvasPointerInput& in) {
        if (phase == EditCanvasView::PointerPhase::down) {
            counts.push_back(in.clickCount);
        }
    };
    // Events of one device share their points: each is made just before it is sent.
    const auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    };
    // Qt reports a quick third click as a plain press again, so the view keeps its own count. The
    // fourth press is just as quick but 35 away in x and y, and starts again at 1.
    send(QEvent::MouseButtonPress, {5, 5});
    send(QEvent::MouseButtonDblClick, {5, 5});
    send(QEvent::MouseButtonPress, {5, 5});
    send(QEvent::MouseButtonPress, {40, 40});
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1})) << "Qt itself stops counting at two";
}

TEST_F(EditCanvasViewTest, WithoutAHostTheViewPaintsItsCanvasUpright) {
    EditCanvasView view(store);
    view.setCanvasSize({200, 100});
    view.model().overrideBaseImage = Image::fromQImage(quadrants());
    view.model().appendAnnotation(filledRect(QRectF(150, 60, 30, 30), Qt::green));
    const QImage shown = view.grab().toImage();
    // Holds at a device pixel ratio of 1, where one grabbed pixel is one canvas unit; the pixel
    // positions below rely on that.
    ASSERT_EQ(shown.size(), QSize(200, 100));
    EXPECT_EQ(shown.pixelColor(10, 90), QColor(Qt::red)) << "the picture's bottom-left";
    EXPECT_EQ(shown.pixelColor(190, 10), QColor(Qt::blue));
    // The mark's y 60 to 90 becomes rows 10 to 40, and its x runs from 150 to 180, so (165, 25) is
    // its middle.
    EXPECT_EQ(shown.pixelColor(165, 25), QColor(Qt::green)) << "a mark at y 60..90 sits high";

    EXPECT_FALSE(view.drawsOutsideBounds());
    view.setPreviewsAcrossSelectionEdge(true);
    EXPECT_TRUE(view.drawsOutsideBounds());
    EXPECT_TRUE(view.drawingBounds().contains(view.bounds()));
}

TEST_F(EditCanvasViewTest, TheBeautifyFrameReadsTheShadowImageInItsOwnOrder) {
    EditCanvasView view(store);
    BeautifyFramedCanvas& framed = view;
    EXPECT_EQ(framed.canvasRegion(), &view);
    EXPECT_FALSE(framed.shadowBaseImage());
    const Image window = Image::fromQImage(quadrants());
    const Image override = Image::fromQImage(quadrants().mirrored());
    // With both images set, the window image has to win over the override. They come from separate
    // quadrants() calls, so their cache keys tell them apart.
    view.model().overrideBaseImage = override;
    view.model().windowBaseImage = window;
    ASSERT_TRUE(framed.shadowBaseImage());
    EXPECT_EQ(framed.shadowBaseImage()->bestCGImage()->cacheKey(),
              window.bestCGImage()->cacheKey());
    framed.setDrawsTransparencyBackdrop(false);
    EXPECT_FALSE(view.model().drawsTransparencyBackdrop);
    view.setPresentationScale(1.5);
    EXPECT_EQ(framed.presentationScale(), 1.5);
}

TEST_F(EditCanvasViewTest, AHostedCanvasRepaintsOnlyWhatAChangeTouches) {
    QWidget window;
    window.resize(400, 300);
    // The host takes the content view as its child; the window owns both.
    auto* content = new QWidget(&window);
    content->setGeometry(0, 0, 400, 300);
    auto* host = new BigEditCanvasView(QRect(0, 0, 400, 300), content, &window);
    auto* view = new EditCanvasView(store, content);
    // The offset makes view and host coordinates differ, so a missing conversion would show in the
    // marked rectangle.
    view->move(50, 40);
    view->setCanvasSize({200, 100});
    host->setDrawingRegions({view}, nullptr, {});
    std::vector<QRectF> marked;
    host->setInvalidationObserver(
        [&](const EditorDrawingSurface&, const QRectF& rect) { marked.push_back(rect); });

    const RectAnnotation before = filledRect(QRectF(10, 10, 20, 20), Qt::red);
    view->model().appendAnnotation(before);
    // Drops what appending the mark reported, so that the replacement alone is counted.
    marked.clear();
    const Annotation after = Annotation(before).offsetBy(100, 40);
    view->model().replaceAnnotation(0, after);
    // The old and the new place must arrive as one joined rectangle, not as two reports.
    ASSERT_EQ(marked.size(), 1u);
    const QRectF expected = view->mapRegionRectTo(
        host, ShapeDrawing::drawingBounds(before, view->bounds())
                  .united(ShapeDrawing::drawingBounds(after, view->bounds())));
    EXPECT_EQ(marked[0], expected & QRectF(50, 40, 200, 100));
    // The bare rectangles, (10, 10) to (30, 30) and (110, 50) to (130, 70), span 120 x 60 = 7200.
    // The limit of 10000, half the canvas, leaves room for the stroke but not for a full repaint.
    EXPECT_LT(marked[0].width() * marked[0].height(), 200 * 100 / 2);
}

TEST_F(EditCanvasViewTest, TheKeyRoutingSeesTheModel) {
    EditCanvasView view(store);
    // The calls go through the services interface, and their effect has to show in the view's own
    // model.
    EditCanvasServices& services = view;
    EXPECT_FALSE(services.hasActiveTextField());
    view.model().appendAnnotation(filledRect(QRectF(1, 1, 5, 5), Qt::red));
    view.model().setSelection({0}, 0);
    services.clearSelection();
    EXPECT_TRUE(view.model().selectedIndexes().empty());
}

} // namespace
} // namespace zs
