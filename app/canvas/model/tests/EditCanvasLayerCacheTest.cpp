/*
 * Checks that painting marks through the layer cache gives the same pixels as drawing the whole
 * canvas afresh. The fixture plays the host: it collects the rectangles the model asks to repaint,
 * draws just their union through the cache into a kept picture, and compares that picture with a
 * full one. During a gesture the cache is split around the dragged mark and merged again at the
 * end. The second test counts drawn marks to prove that gesture steps reuse the layers.
 */
#include "EditCanvasLayerCache.h"

#include "CanvasModelFakes.h"
#include "CanvasScene.h"
#include "EditCanvasDrawing.h"
#include "ImageCompare.h"
#include "MarkGeometry.h"
#include "ShapeDrawing.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace zs {
namespace {

using testing::CanvasPicture;
using testing::frozenBase;

QPainterPath stroke(std::initializer_list<QPointF> points) {
    return smoothedPath(QList<QPointF>(points));
}

Image solid(int w, int h, QColor colour) {
    QImage pixels(w, h, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(colour);
    return Image::fromQImage(pixels);
}

// One mark of most kinds, overlapping, with a spotlight among them.
AnnotationList mixedMarks(const Image& base) {
    RectAnnotation rect;
    rect.rect = QRectF(20, 20, 80, 50);
    // Alpha 200 lets what lies below show through, so an area painted twice without being cleared
    // would differ from the full repaint.
    rect.color = QColor(0, 0, 255, 200);
    rect.lineWidth = 5;
    rect.fillMode = ShapeFillMode::translucent;
    EllipseAnnotation ellipse;
    ellipse.rect = QRectF(60, 40, 90, 60);
    ellipse.color = Qt::red;
    ellipse.lineWidth = 4;
    ellipse.rotation = 0.4;
    TextAnnotation text;
    text.text = QStringLiteral("Hi there");
    text.origin = {120, 110};
    text.color = Qt::yellow;
    text.fontSize = 22;
    text.hasStroke = true;
    AnnotationList marks;
    // The order is the stacking order, and the tests address marks by it: 0 rectangle, 1 ellipse,
    // 2 pen, 3 marker, 4 spotlight, 5 arrow, 6 mosaic, 7 number, 8 magnifier, 9 text. Inserting a
    // mark in between shifts the indexes used in the change table. An initializer list holds const
    // elements, so each is copied into the loop variable before it is moved on.
    for (Annotation mark : std::initializer_list<Annotation>{
             rect,
             ellipse,
             PenAnnotation{stroke({{10, 140}, {60, 100}, {110, 150}}), Qt::green, 6, 0},
             MarkerAnnotation{stroke({{30, 80}, {200, 90}}), Qt::yellow, 4, 0},
             SpotlightAnnotation{QRectF(100, 30, 90, 70)},
             ArrowAnnotation{
                 {200, 20}, {130, 80}, Qt::magenta, 5, ArrowStyle::tapered, std::nullopt},
             MosaicAnnotation{QRectF(150, 110, 50, 30), solid(50, 30, QColor(90, 90, 200)), 20,
                              MosaicStyle::pixelate, 12},
             NumberAnnotation{{40, 40}, std::nullopt, std::nullopt, 3, Qt::blue, 4},
             MagnifierAnnotation{{200, 120}, 25, Qt::white, 2, 2, base, std::nullopt},
             text,
         }) {
        marks.push_back(makeAnnotationRef(std::move(mark)));
    }
    return marks;
}

class EditCanvasLayerCacheTest : public ::testing::Test {
protected:
    // The base image has to be set before the marks are built, because the magnifier among them
    // takes a copy of it.
    EditCanvasLayerCacheTest() {
        model.setCanvasSize({240, 160});
        model.overrideBaseImage = frozenBase();
        model.setAnnotations(mixedMarks(*model.overrideBaseImage));
    }

    // Paints through the cache what the host would repaint: everything first, then only the
    // rectangles the model asked for since the last paint.
    void paintCached(double scale) {
        // A null picture means nothing was painted yet. The blank canvas picture just supplies the
        // pixel size for the scale, and the repaint list is replaced by the full bounds so that
        // everything is drawn once.
        if (m_picture.isNull()) {
            const CanvasPicture blank(model, {}, scale);
            m_picture = QImage(blank.size(), QImage::Format_ARGB32_Premultiplied);
            m_picture.fill(CanvasPicture::kDesktop);
            host.repaints = {model.bounds()};
        }
        QRectF dirty;
        for (const QRectF& r : host.repaints) {
            dirty = dirty.isEmpty() ? r : dirty.united(r);
        }
        // Emptied before drawing, so the next call sees just what later changes ask for.
        host.repaints.clear();
        if (dirty.isEmpty()) {
            return;
        }
        QPainter painter(&m_picture);
        CanvasPicture::transform(painter, model, scale);
        // Pixels outside the requested area stay as they were. If the model asks for too small a
        // rectangle, old pixels remain there and the comparison fails.
        painter.setClipRect(dirty.intersected(model.bounds()));
        EditCanvasDrawing::drawRegion(painter, model, {}, &cache, dirty);
    }

    void expectFullRepaint(double scale, int tolerance) {
        // Drawn from the model alone, without the cache, as the reference.
        const CanvasPicture full(model, {}, scale);
        std::string why;
        EXPECT_TRUE(::zs::testing::imagesMatch(m_picture, full.image(), tolerance, &why)) << why;
        const int difference = ::zs::testing::maxChannelDifference(m_picture, full.image());
        EXPECT_LE(difference, tolerance);
        // Recording the same key again replaces its value, so the test report holds the difference
        // of the last comparison.
        RecordProperty("maxDifference", difference);
    }

    ::zs::testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    ::zs::testing::RecordingCanvasHost host;
    EditCanvasModel model{host, store};
    EditCanvasLayerCache cache;
    QImage m_picture;
};

// One row of the change table. With an index in gestureOn the change runs as a three-step gesture
// on that mark; without one it is applied once, outside a gesture. The step number lets each step
// move by a different amount.
struct Change {
    const char* name;
    std::optional<int> gestureOn;
    std::function<void(EditCanvasModel&, int step)> apply;
};

const Annotation& markAt(const EditCanvasModel& model, int index) {
    return *model.annotations()[static_cast<std::size_t>(index)];
}

TEST_F(EditCanvasLayerCacheTest, CachedDirtyRepaintsEqualAFullRepaint) {
    // The moves start from the mark's current place and so add up. The arrow at index 5, for
    // example, goes left by 4, 8 and 12, which is 24 after three steps.
    const Change changes[] = {
        {"move a mark in the middle", 1,
         [](EditCanvasModel& m, int step) {
             m.replaceAnnotation(1, markAt(m, 1).offsetBy(7 + step, -3));
         }},
        {"recolour a mark", std::nullopt,
         [](EditCanvasModel& m, int) {
             m.replaceAnnotation(0, markAt(m, 0).withColor(QColor(20, 160, 90, 180)));
         }},
        {"a new top mark", std::nullopt,
         [](EditCanvasModel& m, int) {
             m.appendAnnotation(LineAnnotation{{5, 5}, {230, 150}, Qt::cyan, 7});
         }},
        {"a change under a spotlight", 5,
         [](EditCanvasModel& m, int step) {
             m.replaceAnnotation(5, markAt(m, 5).offsetBy(-4 * (step + 1), 2));
         }},
        {"the spotlight itself", 4,
         [](EditCanvasModel& m, int step) {
             m.replaceAnnotation(4, markAt(m, 4).offsetBy(-6 * (step + 1), 5));
         }},
        {"a mosaic", 6,
         [](EditCanvasModel& m, int step) {
             m.replaceAnnotation(6, markAt(m, 6).offsetBy(-10, -8 + step));
         }},
        {"a text", std::nullopt,
         [](EditCanvasModel& m, int) { m.replaceAnnotation(9, markAt(m, 9).withFontSize(30)); }},
        {"the bottom mark dragged under all others", 0,
         [](EditCanvasModel& m, int step) {
             m.replaceAnnotation(0, markAt(m, 0).offsetBy(5 * (step + 1), 9));
         }},
    };
    for (const double scale : {1.0, 2.0}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (scale == 2 ? " at 2x" : ""));
            // Each case starts from the same marks, an invalidated cache and a null picture.
            // Leaving out one of them would carry pixels or layers of the previous case into this
            // one.
            model.setAnnotations(mixedMarks(*model.overrideBaseImage));
            cache.invalidate();
            m_picture = QImage();
            paintCached(scale);
            expectFullRepaint(scale, 0);

            const int steps = change.gestureOn ? 3 : 1;
            if (change.gestureOn) {
                cache.beginGesture(*change.gestureOn);
            }
            for (int step = 0; step < steps; ++step) {
                change.apply(model, step);
                paintCached(scale);
                // The marks above a dragged one are composited as one layer, whose 8-bit
                // rounding may differ by one level where they overlap each other.
                expectFullRepaint(scale, change.gestureOn ? 1 : 0);
            }
            if (change.gestureOn) {
                cache.endGesture();
                EXPECT_FALSE(cache.isSplit());
                // After the merge the next change is again cheap and still right.
                model.replaceAnnotation(2, markAt(model, 2).offsetBy(3, 3));
                paintCached(scale);
                expectFullRepaint(scale, 1);
            }
        }
    }
}

TEST_F(EditCanvasLayerCacheTest, AGestureStepReplaysNoOtherMark) {
    paintCached(1);
    cache.beginGesture(3);
    model.replaceAnnotation(3, markAt(model, 3).offsetBy(2, 2));
    paintCached(1);
    // Taken after the first step, since splitting the layers may itself draw marks. From here on
    // the five steps must not raise the count.
    const long long afterSplit = cache.marksDrawn();
    for (int step = 0; step < 5; ++step) {
        model.replaceAnnotation(3, markAt(model, 3).offsetBy(2, 2));
        paintCached(1);
    }
    EXPECT_EQ(cache.marksDrawn(), afterSplit) << "steps only composite the layers";
    cache.endGesture();
    EXPECT_EQ(cache.marksDrawn(), afterSplit + 1) << "the merge draws the moved mark once";
    // Nothing is painted after the merge, so this compares the picture as the last gesture step
    // left it.
    expectFullRepaint(1, 1);
}

} // namespace
} // namespace zs
