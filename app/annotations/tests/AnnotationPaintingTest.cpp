#include "Annotation.h"
#include "MarkSamples.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <numbers>

namespace zs {
namespace {

using namespace samples;

constexpr int kSide = 100;

// Paints the mark on a white canvas through a painter flipped once to y-up, as the canvas
// does, and reads pixels back by y-up canvas coordinates.
class Canvas {
public:
    explicit Canvas(const Annotation& mark) : m_image(kSide, kSide, QImage::Format_ARGB32) {
        m_image.fill(Qt::white);
        QPainter painter(&m_image);
        painter.translate(0, kSide);
        painter.scale(1, -1);
        drawAnnotation(mark, painter, QRectF(0, 0, kSide, kSide));
    }
    QRgb at(double x, double y) const {
        return m_image.pixel(static_cast<int>(x), static_cast<int>(kSide - 1 - y));
    }
    bool painted(double x, double y) const { return at(x, y) != qRgb(255, 255, 255); }

private:
    QImage m_image;
};

Image halves(QColor first, QColor second, bool leftRight) {
    QImage pixels(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(second);
    QPainter painter(&pixels);
    painter.fillRect(leftRight ? QRect(0, 0, kSide / 2, kSide) : QRect(0, 0, kSide, kSide / 2),
                     first);
    painter.end();
    return Image::fromQImage(pixels);
}

TEST(AnnotationPainting, RotationTurnsCounterClockwiseAboutTheBoundsCentre) {
    const PenAnnotation flat{linePath({50, 50}, {90, 50}), Qt::black, 4, 0};
    const Canvas unturned(flat);
    EXPECT_TRUE(unturned.painted(85, 50));

    // Turned by 45 degrees about (70, 50) its right end rises in y-up coordinates.
    const Canvas turned(flat.withRotation(std::numbers::pi / 4));
    EXPECT_TRUE(turned.painted(70 + 14, 50 + 14));
    EXPECT_FALSE(turned.painted(70 + 14, 50 - 14));
    EXPECT_FALSE(turned.painted(88, 50));

    // Marks without rotation are painted directly whatever their angle argument.
    const Canvas badgeless(LineAnnotation{{10, 10}, {10, 90}, Qt::black, 4});
    EXPECT_TRUE(badgeless.painted(10, 80));
}

TEST(AnnotationPainting, MosaicPictureIsDrawnUpright) {
    const MosaicAnnotation mark{QRectF(0, 0, kSide, kSide), halves(Qt::red, Qt::blue, false), 20,
                                MosaicStyle::pixelate, 12};
    const Canvas canvas(mark);
    // The picture's first rows are its top: red above, blue below in y-up coordinates.
    EXPECT_EQ(canvas.at(50, 90), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.at(50, 10), qRgb(0, 0, 255));
}

TEST(AnnotationPainting, LoupeShowsItsFocusUpright) {
    const Image topBottom = halves(Qt::green, Qt::black, false);
    // Zoom 1 over its own centre: the upper half of the loupe shows the green top.
    const Canvas same(MagnifierAnnotation{{50, 50}, 30, Qt::red, 2, 1, topBottom, std::nullopt});
    EXPECT_EQ(same.at(50, 70), qRgb(0, 255, 0));
    EXPECT_EQ(same.at(50, 30), qRgb(0, 0, 0));
    EXPECT_FALSE(same.painted(50, 90));          // outside the loupe
    EXPECT_EQ(same.at(50, 80), qRgb(255, 0, 0)); // on the ring

    // A detached source: the loupe over red shows the blue around its source point, and
    // the connector runs between them.
    const Image leftRight = halves(Qt::red, Qt::blue, true);
    const Canvas detached(
        MagnifierAnnotation{{20, 50}, 15, Qt::black, 2, 2, leftRight, QPointF(80, 50)});
    EXPECT_EQ(detached.at(20, 50), qRgb(0, 0, 255));
    EXPECT_EQ(detached.at(50, 50), qRgb(0, 0, 0));
    // Without a source point it shows what lies under it.
    const Canvas under(MagnifierAnnotation{{20, 50}, 15, Qt::black, 2, 2, leftRight, std::nullopt});
    EXPECT_EQ(under.at(20, 50), qRgb(255, 0, 0));
    // A loupe of radius 6 or less paints nothing.
    EXPECT_FALSE(Canvas(MagnifierAnnotation{{50, 50}, 6, Qt::black, 2, 2, leftRight, std::nullopt})
                     .painted(50, 50));
}

} // namespace
} // namespace zs
