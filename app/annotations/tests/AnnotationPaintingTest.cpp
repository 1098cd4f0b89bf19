#include "Annotation.h"
#include "MarkSamples.h"

#include <QPainter>
#include <cmath>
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
    EXPECT_FALSE(same.painted(50, 90)); // outside the loupe
    // On the ring (drawn smooth, so a trace of what lies under it may show).
    EXPECT_GT(qRed(same.at(50, 80)), 240);
    EXPECT_LT(qGreen(same.at(50, 80)), 16);
    EXPECT_LT(qBlue(same.at(50, 80)), 16);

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

// Paints a mark through a y-up painter onto a picture larger than the canvas, whose canvas
// rect (0, 0, kSide, kSide) sits `border` pixels in from every edge.
QImage paintedAround(const Annotation& mark, int border) {
    QImage picture(kSide + 2 * border, kSide + 2 * border, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.translate(border, border + kSide);
    painter.scale(1, -1);
    drawAnnotation(mark, painter, QRectF(0, 0, kSide, kSide));
    return picture;
}

TEST(AnnotationPainting, LoupeInterpolatesItsPictureAndStaysInsideTheCanvas) {
    // A one-pixel checkerboard, magnified four times: shown in blocks it has only black and
    // white; interpolated, the steps between squares come out grey.
    QImage board(kSide, kSide, QImage::Format_RGB32);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const Image picture = Image::fromQImage(board);
    const Canvas loupe(MagnifierAnnotation{{50, 50}, 30, Qt::red, 2, 4, picture, std::nullopt});
    int inside = 0;
    int between = 0;
    for (int y = 35; y <= 65; ++y)
        for (int x = 35; x <= 65; ++x) {
            ++inside;
            const int lightness = QColor(loupe.at(x, y)).lightness();
            between += lightness > 40 && lightness < 215;
        }
    EXPECT_GT(between, inside / 4) << "interpolated, not blocks";

    // A loupe and its ring reaching past the canvas's right and top edges are cut there.
    const int border = 20;
    const QImage cut = paintedAround(
        MagnifierAnnotation{{85, 85}, 30, Qt::red, 4, 2, picture, std::nullopt}, border);
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x) {
            const bool outside = x >= border + kSide || y < border;
            if (outside) {
                ASSERT_EQ(cut.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
            }
        }
    EXPECT_NE(cut.pixel(border + kSide - 2, border + 15), qRgb(255, 255, 255)) << "inside";
}

TEST(AnnotationPainting, BadgeNumbersUpToThreeDigitsStayInsideTheirDisc) {
    for (const int number : {7, 42, 100, 555, 888, 999}) {
        SCOPED_TRACE(number);
        // Size 7: a disc of radius 24.5 around (50, 50), white digits on red.
        const NumberAnnotation mark{{50, 50}, std::nullopt, std::nullopt, number, Qt::red, 7};
        // On a ground of the disc's own red only the white digits show.
        QImage canvas(kSide, kSide, QImage::Format_ARGB32);
        canvas.fill(Qt::red);
        {
            QPainter painter(&canvas);
            painter.translate(0, kSide);
            painter.scale(1, -1);
            drawAnnotation(mark, painter, QRectF(0, 0, kSide, kSide));
        }
        const double radius = 14 * 7 / 4.0;
        double left = kSide;
        double right = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                if (QColor(canvas.pixel(x, kSide - 1 - y)).green() < 90)
                    continue;
                left = std::min(left, x + 0.0);
                right = std::max(right, x + 1.0);
                EXPECT_LE(std::hypot(x + 0.5 - 50, y + 0.5 - 50), radius - 1) << x << "," << y;
            }
        EXPECT_LT(left, right) << "digits drawn";
        EXPECT_LE(right - left, 1.7 * radius);
    }
}

} // namespace
} // namespace zs
