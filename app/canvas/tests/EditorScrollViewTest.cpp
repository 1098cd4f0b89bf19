/*
 * Checks when the wheel may scroll the editor's document, which widget a click reaches with
 * interaction on or off, and where scrolling to the top ends. Every test builds a Scene, which
 * stacks a plain widget, the scroll view and a canvas in its container inside one shown window. A
 * test then sets pictures on the canvas model or flips the scroll view's switches, and reads back
 * scroll bar values and hit-test results.
 */
#include "EditorScrollView.h"

#include "BeautifyContainerView.h"
#include "EditCanvasView.h"
#include "EventLoop.h"
#include "Image.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace zs {
namespace {

Image picture(QSize size) {
    QImage pixels(size, QImage::Format_RGB32);
    pixels.fill(Qt::gray);
    return Image::fromQImage(pixels);
}

/// A window with the scroll view at (50, 40), 200 x 100, over a plain widget, holding a canvas
/// of the given height inside its beautify container.
struct Scene {
    // Members are initialised in this order and destroyed in reverse: the store's path comes from
    // home, and the window goes, with the canvas inside it, while the store the canvas was given
    // still exists.
    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    QWidget window;
    QWidget* beneath;
    EditorScrollView* scroll;
    EditCanvasView* canvas;
    BeautifyContainerView* container;

    explicit Scene(double canvasHeight) {
        window.setGeometry(0, 0, 400, 300);
        // Created before the scroll view, so it is the lower sibling and gets the clicks the
        // scroll view lets through.
        beneath = new QWidget(&window);
        beneath->setGeometry(window.rect());
        scroll = new EditorScrollView(QRect(50, 40, 200, 100), &window);
        // Without a frame or a horizontal bar the viewport keeps the full height of 100, so a
        // canvas of height 100 fits exactly.
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        canvas = new EditCanvasView(store);
        canvas->setCanvasSize({180, canvasHeight});
        container = new BeautifyContainerView(*canvas);
        container->layoutCanvas();
        scroll->setDocumentView(container);
        scroll->setEditorCanvasView(canvas);
        window.show();
        EXPECT_TRUE(testing::runEventsUntil([&] { return window.isVisible(); }));
    }

    // Sends one notch down (a negative y delta) straight to the viewport and returns the bar's
    // value. sendEvent delivers before it returns, so no event loop run is needed.
    int wheelDown() {
        const QPointF at(10, 10);
        QWheelEvent event(at, scroll->viewport()->mapToGlobal(at), QPoint(0, -120), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &event);
        return scroll->verticalScrollBar()->value();
    }
};

TEST(EditorScrollView, TheWheelScrollsOnlyAPreviewOrOverridePictureTallerThanTheView) {
    // The pair brackets the tolerance: an excess of 0.5 still counts as fitting, 0.6 does not.
    EXPECT_FALSE(EditorScrollView::documentOverflows(100.5, 100));
    EXPECT_TRUE(EditorScrollView::documentOverflows(100.6, 100));

    struct Case {
        const char* name;
        double canvasHeight;
        bool preview;
        bool override;
        bool allowed;
        bool scrolls;
    };
    // The last row gets a 400-high picture on a 100-high canvas, so it is the document's height
    // that decides, not the picture's.
    const Case cases[] = {
        {"tall preview", 400, true, false, true, true},
        {"tall override picture", 400, false, true, true, true},
        {"tall capture only", 400, false, false, true, false},
        {"scrolling not allowed", 400, true, false, false, false},
        {"as tall as the view", 100, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(c.canvasHeight);
        if (c.preview)
            s.canvas->model().previewImage = picture({180, 400});
        if (c.override)
            s.canvas->model().overrideBaseImage = picture({180, 400});
        s.scroll->setAllowsImageScrolling(c.allowed);
        EXPECT_EQ(s.scroll->canScrollImage(), c.scrolls);
        EXPECT_EQ(s.wheelDown() > 0, c.scrolls);
    }

    // Set up like the tall preview case, so only the missing canvas can make the answer false.
    Scene gone(400);
    gone.canvas->model().previewImage = picture({180, 400});
    gone.scroll->setEditorCanvasView(nullptr);
    EXPECT_FALSE(gone.scroll->canScrollImage());
}

TEST(EditorScrollView, WithInteractionOffOnlyTheCanvasTakesClicks) {
    Scene s(400);
    const QPoint onCanvas(60, 50);    // window coordinates
    const QPoint onScroller(245, 50); // the vertical scroller at the view's right edge
    s.scroll->setInteractionEnabled(true);
    // hitTest takes the scroll view's own coordinates and childAt the window's, hence the mapping:
    // (245, 50) becomes (195, 10).
    EXPECT_EQ(s.scroll->hitTest(s.scroll->mapFrom(&s.window, onScroller)),
              s.scroll->verticalScrollBar());
    EXPECT_EQ(s.window.childAt(onScroller), s.scroll->verticalScrollBar());

    s.scroll->setInteractionEnabled(false);
    EXPECT_EQ(s.scroll->hitTest(s.scroll->mapFrom(&s.window, onScroller)), nullptr);
    EXPECT_EQ(s.scroll->hitTest(s.scroll->mapFrom(&s.window, onCanvas)), s.canvas);
    // What the window's hit test gives: the click goes to the widget beneath.
    EXPECT_EQ(s.window.childAt(onScroller), s.beneath);
    EXPECT_EQ(s.window.childAt(onCanvas), s.canvas);

    // Inside the view but below a short canvas: beneath.
    Scene shorter(60);
    // The 60-high canvas covers window y from 40 to 100, so 50 hits it, while 120 is below it yet
    // inside the view, which ends at 140. Interaction is not set here, so this also checks the
    // state a new view starts in.
    EXPECT_EQ(shorter.window.childAt(QPoint(60, 50)), shorter.canvas);
    EXPECT_EQ(shorter.window.childAt(QPoint(60, 120)), shorter.beneath);
}

TEST(EditorScrollView, ScrollToTopShowsTheTopOfTheDocument) {
    Scene tall(400);
    tall.canvas->model().previewImage = picture({180, 400});
    tall.wheelDown();
    // Guards the checks below, which would pass without scrollToTop if the wheel had moved
    // nothing.
    ASSERT_GT(tall.scroll->verticalScrollBar()->value(), 0);
    tall.scroll->scrollToTop();
    EXPECT_EQ(tall.scroll->verticalScrollBar()->value(), 0);
    // A bar value of 0 alone would not prove that the document's own top left corner lies at the
    // viewport's.
    EXPECT_EQ(tall.container->mapTo(tall.scroll->viewport(), QPoint(0, 0)), QPoint(0, 0));

    Scene shorter(60);
    shorter.scroll->scrollToTop();
    EXPECT_EQ(shorter.scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(shorter.scroll->horizontalScrollBar()->value(), 0);
}

} // namespace
} // namespace zs
