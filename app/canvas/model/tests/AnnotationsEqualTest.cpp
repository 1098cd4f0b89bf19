/*
 * Runs annotationsEqual over a table of mark pairs and compares each answer with the row's
 * expectation. Apart from the NaN row, the unequal pairs either change one field of a mark or set
 * two kinds side by side with matching values, so a failing row points at one part of the
 * comparison. Pictures get two different rules: an inserted picture counts by identity, while a
 * mosaic's picture does not count at all. The helpers build fresh values on each call, which lets
 * the table tell equal content from shared content.
 */
#include "AnnotationsEqual.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace zs {
namespace {

// Two calls with one colour give equal pixels in two separate pictures, which the identity rows
// depend on.
Image solid(QColor colour) {
    QImage pixels(8, 8, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(colour);
    return Image::fromQImage(pixels);
}

// The path runs from the origin to (10, y), so stroke(10) and stroke(11) differ only in their last
// point.
QPainterPath stroke(double y) {
    QPainterPath path({0, 0});
    path.lineTo(10, y);
    return path;
}

TextAnnotation text() {
    TextAnnotation mark;
    mark.text = QStringLiteral("Hi");
    mark.origin = {5, 5};
    mark.color = Qt::red;
    mark.fontSize = 20;
    return mark;
}

TEST(AnnotationsEqualTest, MarksCompareFieldByFieldWithinTheirKind) {
    const Image picture = solid(Qt::blue);
    const Image samePixelsElsewhere = solid(Qt::blue);
    RectAnnotation rect;
    rect.rect = QRectF(0, 0, 10, 10);
    rect.color = Qt::red;
    rect.lineWidth = 4;
    RectAnnotation otherPasses = rect;
    // Stepping the default, rather than setting a number, keeps the two styles different whatever
    // the default is.
    otherPasses.roughStyle.passes += 1;
    EllipseAnnotation ellipse;
    ellipse.rect = rect.rect;
    ellipse.color = Qt::red;
    ellipse.lineWidth = 4;
    const LineAnnotation line{{0, 0}, {10, 10}, Qt::red, 4};
    const ArrowAnnotation arrow{{0, 0}, {10, 10}, Qt::red, 4, ArrowStyle::line, std::nullopt};
    const MosaicAnnotation mosaic{QRectF(0, 0, 10, 10), picture, 20, MosaicStyle::pixelate, 12};
    MosaicAnnotation repainted = mosaic;
    // This picture differs from the mosaic's in both identity and pixels, yet the row expects
    // equality.
    repainted.pixelatedImage = solid(Qt::green);
    MosaicAnnotation coarser = mosaic;
    coarser.blockSize = 30;
    const NumberAnnotation badge{{5, 5}, std::nullopt, std::nullopt, 3, Qt::red, 4};
    NumberAnnotation withTip = badge;
    withTip.tip = QPointF(20, 20);
    TextAnnotation framed = text();
    framed.selectionFrame = QRectF(0, 0, 30, 20);
    const ImageAnnotation inserted{picture, QRectF(0, 0, 8, 8), 0};
    ImageAnnotation otherPicture = inserted;
    otherPicture.image = samePixelsElsewhere;
    RectAnnotation nan = rect;
    // NaN compares unequal to itself, so a comparison of raw bytes would fail this row.
    nan.lineWidth = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        const char* name;
        Annotation a;
        Annotation b;
        bool equal;
    };
    const Case cases[] = {
        {"a rectangle and its copy", rect, rect, true},
        {"a NaN width is not even equal to itself", nan, nan, false},
        {"rough styles differing in passes", rect, otherPasses, false},
        {"a rectangle and an ellipse over one rect", rect, ellipse, false},
        {"a line and an arrow with the same ends", line, arrow, false},
        {"mosaics differing only in their picture", mosaic, repainted, true},
        {"mosaics differing in block size", mosaic, coarser, false},
        {"badges differing in their tip", badge, withTip, false},
        {"texts with and without a selection frame", text(), framed, false},
        {"pictures by identity: shared", inserted, ImageAnnotation(inserted), true},
        {"pictures by identity: same pixels, other picture", inserted, otherPicture, false},
        {"pen strokes through the same points", PenAnnotation{stroke(10), Qt::red, 4, 0},
         PenAnnotation{stroke(10), Qt::red, 4, 0}, true},
        {"pen strokes through other points", PenAnnotation{stroke(10), Qt::red, 4, 0},
         PenAnnotation{stroke(11), Qt::red, 4, 0}, false},
        {"a pen and a marker with one path", PenAnnotation{stroke(10), Qt::red, 4, 0},
         MarkerAnnotation{stroke(10), Qt::red, 4, 0}, false},
        {"emoji differing in the emoji",
         EmojiAnnotation{QStringLiteral("A"), QRectF(0, 0, 9, 9), 0},
         EmojiAnnotation{QStringLiteral("B"), QRectF(0, 0, 9, 9), 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(annotationsEqual(c.a, c.b), c.equal);
        // The swapped call catches a comparison that depends on which mark comes first.
        EXPECT_EQ(annotationsEqual(c.b, c.a), c.equal);
    }
}

} // namespace
} // namespace zs
