/*
 * Checks the view that puts a beautify frame round a canvas: its size, where the canvas sits, what
 * is painted and when the shadow picture is rebuilt. A fake canvas keeps the properties the view
 * reads in public fields, so a test sets a field, triggers a layout or a paint and looks at the
 * result. The view is built on a reference to the canvas and must be destroyed before it.
 */
#include "BeautifyContainerView.h"

#include "BeautifyFramedCanvas.h"

#include <QPainter>
#include <QPointer>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace zs {
namespace {

// Stands in for a real canvas. The region is watched through a QPointer because the view adopts it
// as a child widget; once it is deleted, canvasRegion() returns null instead of a dangling
// pointer.
class FakeCanvas final : public BeautifyFramedCanvas {
public:
    explicit FakeCanvas(QSize size) {
        m_region->setBoundsTransform({1.0, 0, true});
        m_region->resize(size);
        QImage pixels(size, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(QColor(240, 240, 245));
        base = Image::fromQImage(pixels);
    }
    // If the view has already deleted the region as its child, the QPointer is null and this does
    // nothing. Otherwise the region is freed here.
    ~FakeCanvas() override { delete m_region.data(); }

    EditorDrawingRegion* canvasRegion() override { return m_region; }
    double presentationScale() const override { return zoom; }
    ImageRotation imageRotation() const override { return rotation; }
    std::optional<Image> shadowBaseImage() const override { return base; }
    std::optional<double> beautifyCornerRadius() const override { return radius; }
    bool drawsTransparencyBackdrop() const override { return backdrop; }
    void setDrawsTransparencyBackdrop(bool draws) override { backdrop = draws; }

    EditorDrawingRegion* region() const { return m_region; }

    double zoom = 1;
    ImageRotation rotation = ImageRotation::none;
    std::optional<Image> base;
    std::optional<double> radius;
    bool backdrop = true;

private:
    QPointer<EditorDrawingRegion> m_region = new EditorDrawingRegion;
};

class BeautifyContainerViewTest : public ::testing::Test {
protected:
    void make(QSize canvasSize) {
        m_canvas = std::make_unique<FakeCanvas>(canvasSize);
        m_view = std::make_unique<BeautifyContainerView>(*m_canvas);
    }
    // The view's region painted as the drawing host would: y up.
    QImage paint() {
        QImage image(m_view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Maps region point (x, y) to image point (x, height - y). In a view 346 high the canvas
        // at y 26 to 326 lands on rows 20 to 320.
        painter.translate(0, image.height());
        painter.scale(1, -1);
        m_view->drawRegion(painter);
        return image;
    }
    QRectF canvasInView() const {
        // The flip of y swaps the corners: (20, 20) and (420, 320) in a view 346 high become (20,
        // 326) and (420, 26). normalized() turns the height of -300 into 300.
        const QRectF widget(m_canvas->region()->geometry());
        return QRectF(m_view->regionPointFromWidget(widget.topLeft()),
                      m_view->regionPointFromWidget(widget.bottomRight()))
            .normalized();
    }
    void TearDown() override {
        m_view.reset();
        m_canvas.reset();
    }

    std::unique_ptr<FakeCanvas> m_canvas;
    std::unique_ptr<BeautifyContainerView> m_view;
};

// Without a preset the view is as large as its canvas. A preset adds 20 at the left, right and top
// and 26 below, so 400 x 300 becomes 440 x 346.
TEST_F(BeautifyContainerViewTest, TakesTheCanvasAndGrowsByTheShadowInsets) {
    make(QSize(400, 300));
    EXPECT_EQ(m_canvas->region()->parentWidget(), m_view.get());
    EXPECT_EQ(m_view->size(), QSize(400, 300));
    EXPECT_EQ(m_view->drawingBounds(), QRectF());

    m_view->setPreset(*BeautifyPreset::preset("aurora"));
    EXPECT_EQ(m_view->size(), QSize(440, 346));
    // y up: the canvas's visible rectangle starts at (20, 26).
    EXPECT_EQ(canvasInView(), QRectF(20, 26, 400, 300));
    EXPECT_EQ(m_view->drawingBounds(), QRectF(0, 0, 440, 346));
    EXPECT_FALSE(m_canvas->backdrop);

    struct SizeCase {
        double shadow;
        QSize size;
    };
    // The insets follow the shadow size: 100 adds 86 x 100, and 3 adds 18 x 20. NaN comes right
    // after 100, so 440 x 346 shows a return to the default insets, not a reuse of the last ones.
    for (const SizeCase& c :
         {SizeCase{100, {486, 400}}, SizeCase{std::numeric_limits<double>::quiet_NaN(), {440, 346}},
          SizeCase{3, {418, 320}}}) {
        SCOPED_TRACE(c.shadow);
        m_view->setShadowSize(c.shadow);
        m_view->layoutCanvas();
        EXPECT_EQ(m_view->size(), c.size);
    }
}

// 800 x 600 at zoom 0.5 is 400 x 300, and a quarter turn either way makes it 300 x 400. The insets
// of 40 and 46 are added after the turn, giving 340 x 446.
TEST_F(BeautifyContainerViewTest, ATurnedZoomedCanvasShowsItsDisplaySize) {
    make(QSize(800, 600));
    m_canvas->zoom = 0.5;
    for (const ImageRotation rotation : {ImageRotation::left, ImageRotation::right}) {
        SCOPED_TRACE(int(rotation));
        m_canvas->rotation = rotation;
        EXPECT_EQ(m_view->canvasDisplaySize(), QSizeF(300, 400));
        m_view->setPreset(*BeautifyPreset::preset("graphite"));
        EXPECT_EQ(m_view->size(), QSize(340, 446));
        m_view->canvasGeometryDidChange();
        EXPECT_EQ(m_canvas->region()->size(), QSize(300, 400));
        EXPECT_EQ(m_canvas->region()->boundsTransform().scale, 0.5);
        EXPECT_EQ(m_canvas->region()->bounds().size(), QSizeF(800, 600));
        // Asked again because the region has been resized by now: the zoom and the swap must not
        // be applied twice.
        EXPECT_EQ(m_view->canvasDisplaySize(), QSizeF(300, 400));
        EXPECT_EQ(m_view->size(), QSize(340, 446));
        EXPECT_EQ(canvasInView(), QRectF(20, 26, 300, 400));
    }
    m_canvas->rotation = ImageRotation::upsideDown;
    m_view->canvasGeometryDidChange();
    EXPECT_EQ(m_canvas->region()->boundsTransform().quarterTurns, 2);
    EXPECT_EQ(m_view->canvasDisplaySize(), QSizeF(400, 300));
}

TEST_F(BeautifyContainerViewTest, SwitchingOffShrinksAndBringsBackTheBackdrop) {
    make(QSize(400, 300));
    m_view->setPreset(*BeautifyPreset::preset("midnight"));
    paint();
    EXPECT_TRUE(m_view->hasCachedShadowSource());
    m_view->setPreset(std::nullopt);
    EXPECT_EQ(m_view->drawingBounds(), QRectF());
    EXPECT_EQ(m_view->size(), QSize(400, 300));
    EXPECT_EQ(m_canvas->region()->pos(), QPoint(0, 0));
    EXPECT_TRUE(m_canvas->backdrop);
    EXPECT_FALSE(m_view->hasCachedShadowSource());
    // Off, nothing is painted.
    EXPECT_EQ(qAlpha(paint().pixel(5, 5)), 0);
}

// An equal key means the cached picture was reused, a different one that it was rebuilt. Shadow
// size does not count; corner radius, base image and rotation do. The fake's fields change without
// any notice to the view, so the view has to find the difference while painting.
TEST_F(BeautifyContainerViewTest, TheSilhouetteIsRebuiltOnlyWhenItsKeysChange) {
    make(QSize(200, 100));
    m_view->setPreset(*BeautifyPreset::preset("aurora"));
    paint();
    ASSERT_TRUE(m_view->hasCachedShadowSource());
    const qint64 first = m_view->cachedShadowSourceKey();
    m_view->setShadowSize(40);
    m_view->layoutCanvas();
    paint();
    EXPECT_EQ(m_view->cachedShadowSourceKey(), first);

    m_canvas->radius = 12;
    paint();
    const qint64 rounded = m_view->cachedShadowSourceKey();
    EXPECT_NE(rounded, first);
    m_canvas->radius.reset();
    paint();
    EXPECT_NE(m_view->cachedShadowSourceKey(), rounded);

    const qint64 square = m_view->cachedShadowSourceKey();
    // An equal-looking picture in another object.
    m_canvas->base = Image::fromQImage(m_canvas->base->bestCGImage()->copy());
    // QImage::copy() gives a new image with its own cache key, so the base is told apart by
    // identity, not by its pixels.
    paint();
    EXPECT_NE(m_view->cachedShadowSourceKey(), square);

    const qint64 upright = m_view->cachedShadowSourceKey();
    m_canvas->rotation = ImageRotation::left;
    paint();
    EXPECT_NE(m_view->cachedShadowSourceKey(), upright);
}

TEST_F(BeautifyContainerViewTest, TheWallpaperShowsOnceItArrivesTheShadowBefore) {
    make(QSize(200, 100));
    m_view->setPreset(BeautifyPreset::wallpaper());
    ASSERT_EQ(m_view->size(), QSize(240, 146));
    // Canvas at (20, 20) in the picture (y down), 200 x 100.
    const QImage before = paint();
    EXPECT_EQ(qAlpha(before.pixel(2, 2)), 0);
    // The canvas covers rows 20 to 119, so row 126 lies in the 26 high strip below it.
    const QRgb shadow = before.pixel(120, 126);
    EXPECT_GT(qAlpha(shadow), 0);
    EXPECT_EQ(qAlpha(before.pixel(120, 70)), 0); // under the canvas: erased

    // A single colour makes the expected pixel independent of how 48 x 32 is fitted to 240 x 146.
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(QColor(20, 110, 70));
    m_view->setWallpaperImage(picture);
    const QImage after = paint();
    EXPECT_EQ(after.pixel(2, 2), QColor(20, 110, 70).rgb());

    m_view->setPreset(BeautifyPreset::transparent());
    EXPECT_EQ(paint().pixel(2, 2), qRgb(224, 224, 224));
}

TEST_F(BeautifyContainerViewTest, ACanvasThatIsGoneLaysOutAndPaintsNothing) {
    make(QSize(200, 100));
    m_view->setPreset(*BeautifyPreset::preset("aurora"));
    // This clears the fake's QPointer, so each call below has to cope with a null region.
    delete m_canvas->region();
    EXPECT_EQ(m_view->canvasDisplaySize(), QSizeF(0, 0));
    m_view->layoutCanvas();
    m_view->canvasGeometryDidChange();
    EXPECT_EQ(qAlpha(paint().pixel(5, 5)), 0);
}

} // namespace
} // namespace zs
