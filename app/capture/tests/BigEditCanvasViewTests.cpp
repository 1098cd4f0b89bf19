/*
 * Checks how a host view paints editor regions on a content and a chrome surface over a frozen
 * desktop picture: what it invalidates, how it cuts and maps rectangles, and when its desktop and
 * dimming layers show. Tests build a Scene, change a widget or the selection model, then read the
 * marks collected by the invalidation observer or the pixels of a window grab. Marks are in host
 * coordinates, equal to window coordinates because the host fills the 400 x 300 window.
 * Registration already leaves marks, so tests of a later change clear them first.
 */
#include "BigEditCanvasView.h"
#include "EventLoop.h"
#include "MouseDrag.h"
#include "RecordingSelectionDelegate.h"
#include "SelectionView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

namespace zs {
namespace {

/// A region that fills what it covers with one colour.
class ColourRegion : public EditorDrawingRegion {
public:
    ColourRegion(QColor c, QWidget* parent) : EditorDrawingRegion(parent), colour(c) {}
    // In the region's own coordinates. An area that is set replaces the bounds and may reach past
    // them, even to negative positions.
    QRectF drawingBounds() const override { return area.value_or(bounds()); }
    bool drawsOutsideBounds() const override { return outside; }
    void drawRegion(QPainter& painter) override {
        ++draws;
        painter.fillRect(drawingBounds(), colour);
    }
    QColor colour;
    std::optional<QRectF> area;
    bool outside = false;
    int draws = 0;
};

/// A selection view that counts how often it is painted.
class CountingSelectionView : public SelectionView {
public:
    using SelectionView::SelectionView;
    // Counts first, then paints as usual, so pictures taken in the same test stay right.
    void drawRegion(QPainter& painter) override {
        ++draws;
        SelectionView::drawRegion(painter);
    }
    int draws = 0;
};

// One call of the invalidation observer: the surface it was for and the rectangle in host
// coordinates.
struct Mark {
    bool chrome;
    QRectF rect;
    // Compares exactly, so a vector of marks also pins their number and order.
    bool operator==(const Mark&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable rectangles when a
// comparison fails.
void PrintTo(const Mark& m, std::ostream* os) {
    *os << (m.chrome ? "chrome " : "content ") << m.rect.x() << "," << m.rect.y() << " "
        << m.rect.width() << "x" << m.rect.height();
}

// Each colour uses a channel of its own, so a sampled pixel tells which layer it came from even
// after dimming.
const QColor desktop(0, 0, 200);
const QColor canvasColour(0, 200, 0);
const QColor chromeColour(200, 0, 0);

/// An overlay window of 400 x 300 with a selection view, the host over it, a clip view in the
/// host's content view holding the canvas region, and a chrome region over everything.
struct Scene {
    // Owns the widgets below through Qt's parent chain; the raw pointers are valid only as long as
    // the scene.
    QWidget window;
    CountingSelectionView* selection;
    QWidget* content;
    QWidget* clip;
    ColourRegion* canvas;
    ColourRegion* chrome;
    BigEditCanvasView* host;
    std::vector<Mark> marks;

    Scene() {
        window.setGeometry(0, 0, 400, 300);
        selection = new CountingSelectionView(QRect(0, 0, 400, 300), &window);
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(desktop);
        selection->setBackgroundSnapshot(picture);
        // Made without a parent; the host takes it in as one of its children.
        content = new QWidget;
        content->setGeometry(0, 0, 400, 300);
        clip = new QWidget(content);
        clip->setGeometry(100, 100, 200, 100);
        canvas = new ColourRegion(canvasColour, clip);
        canvas->setGeometry(10, 10, 50, 40);
        host = new BigEditCanvasView(selection->rect(), content, selection);
        host->setBackgroundRegion(selection);
        selection->setDrawingCanvas(host);
        chrome = new ColourRegion(chromeColour, host);
        chrome->setGeometry(host->rect());
        // The chrome widget covers the whole host but draws only this part, so marks and pixels
        // show whether the drawing bounds or the geometry were used.
        chrome->area = QRectF(300, 20, 40, 30);
        window.show();
        // Regions must be visible before they are registered: a hidden one has an empty drawing
        // rectangle and would leave no mark.
        EXPECT_TRUE(testing::runEventsUntil([&] { return window.isVisible(); }));
        // Set before the regions are registered, so that the marks of the registration itself are
        // recorded too.
        host->setInvalidationObserver([this](const EditorDrawingSurface& s, const QRectF& r) {
            marks.push_back({s.drawsChrome(), r});
        });
        host->setDrawingRegions({canvas}, chrome, {content, clip});
    }

    // Writes rectangle and state straight into the model and calls the setter last, so that
    // whatever it sets off already sees the selection.
    void selectWithChrome(const QRectF& rect) {
        selection->model().selectionRect = rect;
        selection->model().state = SelectionModel::State::selected;
        selection->setEditorDrawsSelectionChrome(true);
    }

    QImage picture() { return window.grab().toImage(); }
};

// Allows 2 steps per channel for rounding in the blending; alpha is not compared.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

// What is left of a colour under the dimming: 40 % of each channel, so the desktop's (0, 0, 200)
// becomes (0, 0, 80).
QColor dimmed(QColor c) {
    return QColor(qRound(c.red() * 0.4), qRound(c.green() * 0.4), qRound(c.blue() * 0.4));
}

TEST(BigEditCanvasView, RegistrationInvalidatesEachRegionOnItsSurface) {
    Scene s;
    // The canvas sits at (10, 10) in a clip at (100, 100), hence (110, 110) in the host; the
    // chrome reports its area, not its full geometry.
    EXPECT_EQ(s.marks, (std::vector<Mark>{{false, QRectF(110, 110, 50, 40)},
                                          {true, QRectF(300, 20, 40, 30)}}));
    EXPECT_EQ(s.canvas->drawingCanvas(), s.host);
    EXPECT_EQ(s.chrome->drawingCanvas(), s.host);
    // Bottom to top, each filling the host; the editor's chrome overlay goes above them all.
    const QObjectList children = s.host->children();
    // Qt keeps children in stacking order with the topmost last, so comparing the list checks the
    // layering. The dimming has to lie above the drawing surface and below the chrome.
    const QObjectList expected = {s.host->desktopView(),   s.host->drawingSurface(),
                                  s.host->dimmingView(),   s.content,
                                  s.host->chromeSurface(), s.chrome};
    EXPECT_EQ(children, expected);
    for (QObject* child : expected)
        EXPECT_EQ(static_cast<QWidget*>(child)->geometry(), s.host->rect());
}

TEST(BigEditCanvasView, MovesResizesAndVisibilityInvalidateOldAndNewOnce) {
    // Rectangles start at (110, 110) with 50 x 40. A change of geometry marks the old place and
    // then the new one. A partial request is moved into the host and cut: (40, 30, 100, 100) keeps
    // only 10 x 10 of the region and lands at (150, 140).
    struct Row {
        const char* name;
        std::function<void(ColourRegion&)> change;
        std::vector<Mark> expected;
    } rows[] = {
        {"move",
         [](ColourRegion& r) { r.move(20, 10); },
         {{false, QRectF(110, 110, 50, 40)}, {false, QRectF(120, 110, 50, 40)}}},
        {"resize",
         [](ColourRegion& r) { r.resize(30, 30); },
         {{false, QRectF(110, 110, 50, 40)}, {false, QRectF(110, 110, 30, 30)}}},
        {"hide", [](ColourRegion& r) { r.hide(); }, {{false, QRectF(110, 110, 50, 40)}}},
        {"hide twice",
         [](ColourRegion& r) {
             r.hide();
             // The region is already hidden, so this call must add no second mark.
             r.hide();
         },
         {{false, QRectF(110, 110, 50, 40)}}},
        {"whole region unchanged",
         [](ColourRegion& r) { r.setNeedsDisplay(); },
         {{false, QRectF(110, 110, 50, 40)}}},
        {"part of it",
         [](ColourRegion& r) { r.setNeedsDisplayInRect(QRectF(5, 5, 10, 10)); },
         {{false, QRectF(115, 115, 10, 10)}}},
        {"part cut to the drawing rectangle",
         [](ColourRegion& r) { r.setNeedsDisplayInRect(QRectF(40, 30, 100, 100)); },
         {{false, QRectF(150, 140, 10, 10)}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh scene for each row, since the rows expect the canvas at its starting place.
        Scene s;
        s.marks.clear();
        row.change(*s.canvas);
        EXPECT_EQ(s.marks, row.expected);
    }

    Scene s;
    // Hidden before the marks are cleared, so only the mark of showing it again is left.
    s.canvas->hide();
    s.marks.clear();
    s.canvas->show();
    EXPECT_EQ(s.marks, (std::vector<Mark>{{false, QRectF(110, 110, 50, 40)}}));
    // Hiding a parent hides the region too.
    s.marks.clear();
    s.clip->hide();
    // Adds nothing: with its parent hidden the region has no drawing rectangle. The single mark
    // comes from hiding the clip.
    s.canvas->setNeedsDisplay();
    EXPECT_EQ(s.marks, (std::vector<Mark>{{false, QRectF(110, 110, 50, 40)}}));
    EXPECT_EQ(s.host->drawingRect(s.canvas), QRectF());
}

TEST(BigEditCanvasView, ScrollingTheClipInvalidatesContentButNotChrome) {
    Scene s;
    s.marks.clear();
    // The canvas keeps its place in the clip but shifts 10 to the left in the host, from 110 to
    // 100. The chrome is not inside the clip, so it gets no mark.
    s.clip->move(90, 100);
    EXPECT_EQ(s.marks, (std::vector<Mark>{{false, QRectF(110, 110, 50, 40)},
                                          {false, QRectF(100, 110, 50, 40)}}));
}

TEST(BigEditCanvasView, DrawsOutsideBoundsIsCutOnlyByTheHost) {
    Scene s;
    s.canvas->setGeometry(-20, -20, 100, 80); // reaches out of the clip's top-left
    // The canvas covers (80, 80, 100, 80) in the host. The clip starts at (100, 100), which leaves
    // 80 x 60. The last row gives the same result despite its huge area, because the region's own
    // widget cuts it as well; the clip alone would leave 200 x 100.
    struct Row {
        const char* name;
        bool outside;
        std::optional<QRectF> area;
        QRectF expected;
    } rows[] = {
        {"cut to the visible part", false, {}, QRectF(100, 100, 80, 60)},
        {"whole drawing bounds", true, {}, QRectF(80, 80, 100, 80)},
        {"beyond the host", true, QRectF(-500, -500, 2000, 2000), QRectF(0, 0, 400, 300)},
        {"beyond, but cut", false, QRectF(-500, -500, 2000, 2000), QRectF(100, 100, 80, 60)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Plain fields that notify nobody; the host has to ask the region anew on each call.
        s.canvas->outside = row.outside;
        s.canvas->area = row.area;
        EXPECT_EQ(s.host->drawingRect(s.canvas), row.expected);
    }
}

TEST(BigEditCanvasView, BoundsTransformCarriesZoomAndTurnsIntoTheHost) {
    Scene s;
    s.canvas->setGeometry(10, 10, 100, 50);
    // The values are zoom, quarter turns and a flip. At zoom 2 the 100 x 50 widget shows 50 x 25
    // region units, and the point (10, 5) lies 20 and 10 into the widget, so at (130, 120) in the
    // host.
    s.canvas->setBoundsTransform({2.0, 0, false});
    EXPECT_EQ(s.canvas->bounds(), QRectF(0, 0, 50, 25));
    EXPECT_EQ(s.canvas->mapRegionPointTo(s.host, {10, 5}), QPointF(130, 120));
    // A quarter turn swaps the sides of the bounds, from 100 x 50 to 50 x 100.
    s.canvas->setBoundsTransform({1.0, 1, false});
    EXPECT_EQ(s.canvas->bounds(), QRectF(0, 0, 50, 100));
    // A quarter turn clockwise: the region's top-left corner lands at the widget's top-right.
    EXPECT_EQ(s.canvas->mapRegionPointTo(s.host, {0, 0}), QPointF(210, 110));
    // Flipped, the region's origin is the widget's bottom-left corner: 110 + 50 gives y 160 in the
    // host. The next check runs the same mapping backwards.
    s.canvas->setBoundsTransform({1.0, 0, true});
    EXPECT_EQ(s.canvas->mapRegionPointTo(s.host, {0, 0}), QPointF(110, 160));
    EXPECT_EQ(s.canvas->regionPointFromWidget({0, 50}), QPointF(0, 0));
}

TEST(BigEditCanvasView, DesktopLayersAreOnExactlyWhileTheEditorDrawsChromeOverASelection) {
    // The layers need three things together: editor chrome, no scrolling capture and a selection.
    // Each later row takes away one of them.
    struct Row {
        const char* name;
        bool chrome, scrolling, selection, layers;
    } rows[] = {
        {"editor chrome over a selection", true, false, true, true},
        {"view draws its own chrome", false, false, true, false},
        {"scrolling capture", true, true, true, false},
        {"no selection", true, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Scene s;
        auto& m = s.selection->model();
        m.editorDrawsSelectionChrome = row.chrome;
        m.scrollCaptureActive = row.scrolling;
        if (row.selection)
            m.selectionRect = QRectF(100, 100, 200, 100);
        // The model was written directly, so this request is what brings the host's layers up to
        // date.
        s.selection->setNeedsDisplay();
        EXPECT_EQ(s.host->usesDesktopLayers(), row.layers);
        EXPECT_EQ(s.host->desktopView()->isVisible(), row.layers);
        EXPECT_EQ(s.host->dimmingView()->isVisible(), row.layers);

        // The background region is painted on the content surface only without the layers.
        s.marks.clear();
        s.selection->setNeedsDisplay();
        // With the layers on, the desktop view shows the picture, and a change of the selection
        // view needs no repaint of the content surface.
        EXPECT_EQ(s.marks.empty(), row.layers);
        s.selection->draws = 0;
        s.picture();
        EXPECT_EQ(s.selection->draws > 0, !row.layers);
    }
}

TEST(BigEditCanvasView, DesktopLayersShowThePictureAndDimOutsideTheSelection) {
    Scene s;
    // y-up in the 300-high view: this selection spans y 100...200 from the top too.
    s.selectWithChrome(QRectF(100, 100, 200, 100));
    ASSERT_TRUE(s.host->usesDesktopLayers());
    EXPECT_EQ(s.host->desktopMaskRect(), QRectF(100, 100, 200, 100));
    // Images that share their data have the same cache key, while a deep copy gets a new one.
    EXPECT_EQ(s.host->desktopView()->picture().cacheKey(),
              s.selection->backgroundSnapshot().cacheKey())
        << "the view's own picture, not a copy";
    const QImage shot = s.picture();
    // Four samples: bare desktop inside the selection, desktop outside it, the canvas, and the
    // chrome, which is outside the selection too but keeps its full colour above the dimming.
    EXPECT_TRUE(near(shot.pixelColor(250, 180), desktop));
    EXPECT_TRUE(near(shot.pixelColor(20, 20), dimmed(desktop)));
    EXPECT_TRUE(near(shot.pixelColor(120, 120), canvasColour));
    EXPECT_TRUE(near(shot.pixelColor(310, 30), chromeColour));

    // A selection wholly outside the view leaves no hole: everything is dimmed.
    s.selection->setSelectionRect(QRectF(1000, 1000, 50, 50));
    EXPECT_EQ(s.host->desktopMaskRect(), QRectF());
    const QImage all = s.picture();
    // The middle point was undimmed while the selection covered it; now it must be dark like the
    // others.
    for (QPoint p : {QPoint(1, 1), QPoint(250, 180), QPoint(398, 298)})
        EXPECT_TRUE(near(all.pixelColor(p), dimmed(desktop))) << p.x() << "," << p.y();
}

TEST(BigEditCanvasView, ARegionDrawnAcrossTheSelectionEdgeShowsUnderTheDimming) {
    Scene s;
    s.selectWithChrome(QRectF(100, 100, 200, 100));
    // A mark dragged past the selection: the canvas paints beyond its clip.
    s.canvas->outside = true;
    // Lands at (10, 110) with 150 x 40 in the host and so crosses the selection's left edge at x
    // 100.
    s.canvas->area = QRectF(-100, 0, 150, 40);
    s.canvas->setNeedsDisplay();
    const QImage shot = s.picture();
    EXPECT_TRUE(near(shot.pixelColor(120, 120), canvasColour)) << "inside the selection";
    EXPECT_TRUE(near(shot.pixelColor(50, 120), dimmed(canvasColour))) << "outside, dimmed";
    EXPECT_TRUE(near(shot.pixelColor(50, 180), dimmed(desktop)));
}

TEST(BigEditCanvasView, ChromeSurfacePaintsOnlyTheChromeRegion) {
    Scene s;
    QImage chromeOnly(400, 300, QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so an alpha of 0 proves that nothing was painted at a pixel.
    chromeOnly.fill(Qt::transparent);
    {
        QPainter painter(&chromeOnly);
        s.host->drawRegions(painter, QRectF(0, 0, 400, 300), true);
    }
    EXPECT_EQ(chromeOnly.pixelColor(310, 30), chromeColour);
    // The canvas covers this point, yet a chrome pass must leave it out.
    EXPECT_EQ(chromeOnly.pixelColor(120, 120).alpha(), 0);
    EXPECT_EQ(chromeOnly.pixelColor(250, 250).alpha(), 0) << "no background either";
    // Painted in the region's drawing bounds only.
    EXPECT_EQ(chromeOnly.pixelColor(290, 30).alpha(), 0);
}

TEST(BigEditCanvasView, ClicksOnTheBareHostFallThroughToTheSelectionView) {
    // Declared before the scene so that it outlives the selection view pointing to it.
    testing::RecordingSelectionDelegate delegate;
    Scene s;
    s.selection->delegate = &delegate;
    const QPoint from(20, 250), to(80, 280);
    QWidget* target = s.window.childAt(from);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target, s.host->drawingSurface());
    EXPECT_NE(target, s.host->desktopView());
    // The drag takes positions in the target's own coordinates, so both window points are mapped.
    testing::leftDrag(*target, target->mapFrom(&s.window, from), target->mapFrom(&s.window, to));
    // y-up: the press 50 above the bottom, the release 20 above it.
    EXPECT_EQ(delegate.resolved, std::vector<QRectF>{QRectF(20, 20, 60, 30)});
    s.selection->delegate = nullptr;
}

TEST(BigEditCanvasView, DetachingTheBackgroundLetsTheSelectionViewPaintItself) {
    Scene s;
    s.selectWithChrome(QRectF(100, 100, 200, 100));
    ASSERT_TRUE(s.host->usesDesktopLayers());
    // A scrolling capture shows the live screen: the host paints the view again.
    s.selection->setScrollCaptureActive(true);
    EXPECT_FALSE(s.host->usesDesktopLayers());
    // The selection survives the scrolling capture, so the layers return without a new one.
    s.selection->setScrollCaptureActive(false);
    EXPECT_TRUE(s.host->usesDesktopLayers());
    // Cuts the link both ways: the view forgets the host as its canvas, and the host forgets its
    // background and hides both layers.
    s.host->detachBackgroundRegion();
    EXPECT_EQ(s.selection->drawingCanvas(), nullptr);
    EXPECT_EQ(s.host->backgroundRegion(), nullptr);
    EXPECT_FALSE(s.host->usesDesktopLayers());
    EXPECT_FALSE(s.host->desktopView()->isVisible());
    EXPECT_FALSE(s.host->dimmingView()->isVisible());
    // Reset so that only the paint of the next grab is counted.
    s.selection->draws = 0;
    s.picture();
    EXPECT_EQ(s.selection->draws, 1) << "once, by itself, not through the host";
}

} // namespace
} // namespace zs
