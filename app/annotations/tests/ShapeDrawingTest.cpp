#include "ShapeDrawing.h"

#include "Annotation.h"
#include "MarkGeometry.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>

namespace zs {
namespace {

using namespace ShapeDrawing;

constexpr int kSide = 120;

// A transparent canvas painted through a painter flipped once to y-up, read back by y-up
// canvas coordinates.
class Canvas {
public:
    Canvas() : m_image(kSide, kSide, QImage::Format_ARGB32_Premultiplied) {
        m_image.fill(Qt::transparent);
    }
    explicit Canvas(const Annotation& mark) : Canvas() { paint(mark); }
    void paint(const Annotation& mark) {
        QPainter painter(&m_image);
        flip(painter);
        drawAnnotation(mark, painter, QRectF(0, 0, kSide, kSide));
    }
    template <typename F>
    void with(F&& f) {
        QPainter painter(&m_image);
        flip(painter);
        f(painter);
    }
    int alpha(double x, double y) const {
        return qAlpha(m_image.pixel(static_cast<int>(x), static_cast<int>(kSide - 1 - y)));
    }
    bool painted(double x, double y) const { return alpha(x, y) > 0; }
    const QImage& image() const { return m_image; }

private:
    static void flip(QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, kSide);
        painter.scale(1, -1);
    }
    QImage m_image;
};

QPainterPath samplesLine(QPointF a, QPointF b) {
    QPainterPath path(a);
    path.lineTo(b);
    return path;
}

TEST(RoughOutline, PassStatesAndTheGenerator) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
    EXPECT_EQ(roughPassState(5, 0), 5 + k);
    EXPECT_EQ(roughPassState(5, 2), 5 + 3 * k);
    // A state that wraps to 0 would stall xorshift for ever.
    EXPECT_EQ(roughPassState(0 - k, 0), 0x0123456789ABCDEFULL);
    EXPECT_NE(roughPassState(0 - k, 1), 0x0123456789ABCDEFULL);

    RoughGenerator g{1};
    // One xorshift64 (13, 7, 17) step from 1: 1 ^ 1<<13 = 8193, ^ >>7 = 8257, ^ <<17.
    const std::uint64_t expected = 8257ULL ^ (8257ULL << 17);
    EXPECT_DOUBLE_EQ(g.next(), static_cast<double>(expected % 10000) / 10000);
    EXPECT_EQ(g.state, expected);
}

TEST(RoughOutline, RoundedOutlineSamplesEdgesAndCorners) {
    RoughGenerator g{42};
    const QList<QPointF> points = roundedOutlinePoints(g, QRectF(0, 0, 100, 50), 10, 10);
    // Edges of 80, 30, 80 and 30 take 8, 3, 8 and 3 segments; each corner adds 6 points.
    EXPECT_EQ(points.size(), 9 + 6 + 3 + 6 + 8 + 6 + 3 + 6);
    EXPECT_EQ(points.first(), QPointF(10, 0));
    EXPECT_NEAR(points.last().x(), 10, 1e-9);
    EXPECT_NEAR(points.last().y(), 0, 1e-9);
    // The four edges drew four values, nothing else did.
    RoughGenerator reference{42};
    for (int i = 0; i < 4; ++i) {
        reference.next();
    }
    EXPECT_EQ(g.state, reference.state);

    // A zero-length edge (a square side equal to twice the radius) draws nothing.
    RoughGenerator square{42};
    roundedOutlinePoints(square, QRectF(0, 0, 20, 40), 10, 10);
    RoughGenerator twoEdges{42};
    twoEdges.next();
    twoEdges.next();
    EXPECT_EQ(square.state, twoEdges.state);
}

TEST(RoughOutline, EllipseOutlineCounts) {
    struct Row {
        const char* name;
        QRectF rect;
        qsizetype count;
    };
    const Row rows[] = {
        {"small ellipses take the floor of 24", QRectF(0, 0, 10, 10), 24},
        {"a circle of radius 100: ceil(628.3 / 10)", QRectF(0, 0, 200, 200), 63},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ellipseOutlinePoints(row.rect, 10).size(), row.count);
    }
    EXPECT_TRUE(closedSmoothPath({{0, 0}, {1, 1}}).isEmpty());
    EXPECT_FALSE(closedSmoothPath({{0, 0}, {1, 1}, {2, 0}}).isEmpty());
}

TEST(RoughOutline, SeedChangesTheWidthsButNotTheCentreLine) {
    const QRectF rect(10, 10, 100, 60);
    auto samples = [&](std::uint64_t seed) {
        RoughGenerator g{roughPassState(seed, 0)};
        const QList<QPointF> points = roundedOutlinePoints(g, rect, 12, 10);
        return roughStrokeSamples(points, g, 6, 0.3);
    };
    const auto a = samples(7);
    const auto b = samples(8);
    ASSERT_EQ(a.size(), b.size());
    bool widthsDiffer = false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].point, b[i].point);
        widthsDiffer = widthsDiffer || a[i].width != b[i].width;
        // The wobble stays within 0.72 ... 1.28 of the line width.
        EXPECT_GE(a[i].width, 0.72 * 6 - 1e-9);
        EXPECT_LE(a[i].width, 1.28 * 6 + 1e-9);
    }
    EXPECT_TRUE(widthsDiffer);

    // Painting the same mark twice gives the same picture.
    const RectAnnotation mark{rect,
                              Qt::red,
                              6,
                              ShapeFillMode::translucent,
                              ShapeStrokeStyle::handDrawn,
                              normalizedRoughShapeStyle(7, 3, rect, 6),
                              0};
    EXPECT_EQ(Canvas(mark).image(), Canvas(mark).image());
    // The hand-drawn fill is the smooth rounded outline, whatever the seed.
    RectAnnotation fillOnly = mark;
    fillOnly.roughStyle.passes = 0;
    RectAnnotation otherSeed = fillOnly;
    otherSeed.roughStyle.seed = 12345;
    EXPECT_EQ(Canvas(fillOnly).image(), Canvas(otherSeed).image());
    EXPECT_TRUE(Canvas(fillOnly).painted(60, 40));
}

TEST(ShapePainting, FillsAndStrokeStyles) {
    const QRectF rect(20, 20, 80, 60);
    const QColor halfRed(255, 0, 0, 128);
    // A translucent fill replaces the colour's alpha: 0.42, not 0.42 x 0.5.
    const Canvas translucent(RectAnnotation{
        rect, halfRed, 2, ShapeFillMode::translucent, ShapeStrokeStyle::standard, {}, 0});
    EXPECT_NEAR(translucent.alpha(60, 50), 0.42 * 255, 1.5);
    const Canvas opaque(
        RectAnnotation{rect, halfRed, 2, ShapeFillMode::opaque, ShapeStrokeStyle::standard, {}, 0});
    EXPECT_EQ(opaque.alpha(60, 50), 255);
    const Canvas outline(
        RectAnnotation{rect, Qt::red, 2, ShapeFillMode::none, ShapeStrokeStyle::standard, {}, 0});
    EXPECT_FALSE(outline.painted(60, 50));
    EXPECT_EQ(outline.alpha(20.5, 50), 255);
    // Rounded corners leave the sharp corner of the rect empty.
    const Canvas rounded(
        RectAnnotation{rect, Qt::red, 2, ShapeFillMode::none, ShapeStrokeStyle::rounded, {}, 0});
    EXPECT_FALSE(rounded.painted(20.5, 20.5));
    EXPECT_TRUE(outline.painted(20.5, 20.5));

    // An ellipse draws the same whether its stroke style is rounded or standard.
    EllipseAnnotation ellipse{
        rect, Qt::blue, 3, ShapeFillMode::translucent, ShapeStrokeStyle::standard, {}, 0};
    EllipseAnnotation roundedEllipse = ellipse;
    roundedEllipse.strokeStyle = ShapeStrokeStyle::rounded;
    EXPECT_EQ(Canvas(ellipse).image(), Canvas(roundedEllipse).image());

    // Degenerate shapes draw no hand-drawn outline or fill.
    const Canvas flat(RectAnnotation{QRectF(20, 20, 80, 0),
                                     Qt::red,
                                     4,
                                     ShapeFillMode::opaque,
                                     ShapeStrokeStyle::handDrawn,
                                     {9, 0.2, 3},
                                     0});
    EXPECT_EQ(flat.image(), Canvas().image());
}

TEST(ArrowPainting, HeadsTailsAndDotsByStyle) {
    // A 60-long arrow from (20, 60) to (80, 60) with line width 4: stroked heads are 16 long
    // and 12 wide, the dot has radius 6; the tapered head is 26 long and 30 wide.
    struct Probe {
        double x;
        double y;
        bool painted;
    };
    struct Row {
        const char* name;
        ArrowStyle style;
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        {"tapered: wide head, thin tail",
         ArrowStyle::tapered,
         {{78, 60, true}, {57, 71, true}, {57, 77, false}, {22, 63, false}, {16, 60, false}}},
        {"double-ended: a head at the start too",
         ArrowStyle::doubleEnded,
         {{78, 60, true}, {30, 63, true}, {30, 66.5, false}, {66, 63, true}}},
        {"line: a head at the end only",
         ArrowStyle::line,
         {{78, 60, true}, {66, 63, true}, {30, 63, false}, {20, 65, false}}},
        {"dot tail: a dot of radius 6 at the start",
         ArrowStyle::dotTail,
         {{20, 65, true}, {15, 60, true}, {20, 67.5, false}, {30, 63, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Canvas canvas(ArrowAnnotation{{20, 60}, {80, 60}, Qt::black, 4, row.style, {}});
        for (const Probe& p : row.probes) {
            EXPECT_EQ(canvas.painted(p.x, p.y), p.painted) << p.x << "," << p.y;
        }
    }
    // A tapered arrow shorter than its head is all head: 10 long, 30 x 10 / 26 wide.
    const Canvas stub(ArrowAnnotation{{50, 60}, {60, 60}, Qt::black, 4, ArrowStyle::tapered, {}});
    EXPECT_TRUE(stub.painted(50.5, 64));
    EXPECT_FALSE(stub.painted(50.5, 66.5));
    EXPECT_FALSE(stub.painted(48, 60));
    // A dot tail with line width 1 still has a dot of radius 4.
    const Canvas thin(ArrowAnnotation{{20, 60}, {80, 60}, Qt::black, 1, ArrowStyle::dotTail, {}});
    EXPECT_TRUE(thin.painted(20, 63));
    EXPECT_FALSE(thin.painted(20, 65));
    // An arrow whose end equals its start draws nothing, in every style.
    for (ArrowStyle style : allCases<ArrowStyle>()) {
        EXPECT_EQ(Canvas(ArrowAnnotation{{50, 50}, {50, 50}, Qt::black, 4, style, {}}).image(),
                  Canvas().image());
    }
}

TEST(BadgePainting, TailOnlyFromTwentyUnitsAndDigitsInTheTextColour) {
    // Size 4: disc radius 14, tail from 20 points.
    const Canvas near(NumberAnnotation{{40, 60}, QPointF(59, 60), {}, 1, Qt::red, 4});
    EXPECT_FALSE(near.painted(56, 60));
    const Canvas far(NumberAnnotation{{40, 60}, QPointF(80, 60), {}, 1, Qt::red, 4});
    EXPECT_TRUE(far.painted(78, 60));
    EXPECT_TRUE(far.painted(72, 62)); // the head is 9 wide
    EXPECT_FALSE(far.painted(72, 66));

    struct Row {
        QColor color;
        QColor text;
    };
    const Row rows[] = {{Qt::white, Qt::black},
                        {QColor::fromRgbF(1, 0.8f, 0), Qt::black},
                        {Qt::red, Qt::white},
                        {Qt::blue, Qt::white}};
    for (const Row& row : rows) {
        EXPECT_EQ(badgeTextColor(row.color), row.text) << row.color.name().toStdString();
    }
}

TEST(MarkerPainting, OneStrokeCompositesAsAWhole) {
    QPainterPath crossing(QPointF(10, 10));
    crossing.lineTo(110, 110);
    crossing.lineTo(110, 10);
    crossing.lineTo(10, 110);
    const Canvas single(MarkerAnnotation{crossing, Qt::blue, 2, 0});
    const int plain = single.alpha(30, 30);
    EXPECT_NEAR(plain, 0.35 * 255, 2);
    EXPECT_EQ(single.alpha(60, 60), plain); // where the stroke crosses itself

    Canvas two;
    two.paint(MarkerAnnotation{samplesLine({10, 60}, {110, 60}), Qt::blue, 2, 0});
    two.paint(MarkerAnnotation{samplesLine({60, 10}, {60, 110}), Qt::blue, 2, 0});
    EXPECT_NEAR(two.alpha(60, 60), (1 - 0.65 * 0.65) * 255, 2);
}

TEST(SpotlightPainting, DimsOutsideTheHoles) {
    const QRectF canvasRect(0, 0, kSide, kSide);
    Canvas none;
    none.with([&](QPainter& p) { drawSpotlights({}, p, canvasRect); });
    EXPECT_EQ(none.image(), Canvas().image());

    Canvas offCanvas;
    offCanvas.with([&](QPainter& p) { drawSpotlights({QRectF(500, 500, 40, 40)}, p, canvasRect); });
    for (double x : {1.0, 60.0, 118.0}) {
        EXPECT_NEAR(offCanvas.alpha(x, 60), 0.52 * 255, 1.5);
    }

    // Overlapping holes merge: nothing inside either of them is dimmed.
    Canvas holes;
    holes.with([&](QPainter& p) {
        drawSpotlights({QRectF(20, 20, 50, 50), QRectF(50, 50, 50, 50)}, p, canvasRect);
    });
    EXPECT_FALSE(holes.painted(45, 45));
    EXPECT_FALSE(holes.painted(60, 60));
    EXPECT_FALSE(holes.painted(80, 80));
    EXPECT_TRUE(holes.painted(85, 30));
    EXPECT_TRUE(holes.painted(21, 21)); // the rounded corner of a hole stays dimmed
}

TEST(ShapeGeometry, NearestPointOnRectEdgeFollowsTheRayFromTheCentre) {
    const QRectF rect(0, 0, 200, 100); // centre (100, 50)
    struct Row {
        const char* name;
        QPointF point;
        QPointF expected;
    };
    const Row rows[] = {
        {"the centre itself gives the middle of the bottom edge", {100, 50}, {100, 0}},
        {"straight right", {300, 50}, {200, 50}},
        {"straight up", {100, 400}, {100, 100}},
        {"down and left", {0, 0}, {0, 0}},
        {"the crossing of the ray, not the nearest border point", {300, 70}, {200, 60}},
        {"a point inside is pushed out along its ray", {150, 60}, {200, 70}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QPointF p = nearestPointOnRectEdge(row.point, rect);
        EXPECT_NEAR(p.x(), row.expected.x(), 1e-9);
        EXPECT_NEAR(p.y(), row.expected.y(), 1e-9);
    }
}

TEST(ShapeGeometry, SmoothedFreehandPath) {
    EXPECT_TRUE(smoothedPath({}).isEmpty());
    EXPECT_EQ(smoothedPath({{1, 2}}).elementCount(), 1);
    const QPainterPath two = smoothedPath({{0, 0}, {10, 0}});
    EXPECT_EQ(two.elementCount(), 2);
    EXPECT_EQ(two.currentPosition(), QPointF(10, 0));
    // Through the midpoints, ending on the last point, the inner points as curve controls.
    const QPainterPath three = smoothedPath({{0, 0}, {10, 10}, {20, 0}});
    EXPECT_EQ(three.currentPosition(), QPointF(20, 0));
    EXPECT_NEAR(three.pointAtPercent(0.5).x(), 10, 0.5);
    EXPECT_LT(three.boundingRect().height(), 10);
    EXPECT_GT(three.boundingRect().height(), 4);
}

} // namespace
} // namespace zs

#if !defined(NDEBUG) && GTEST_HAS_DEATH_TEST
TEST(PaintingCachesDeathTest, RefuseAThreadOtherThanTheApplications) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QFont font;
    EXPECT_DEATH(std::thread([&font] { zs::lineGlyphBounds(QStringLiteral("x"), font); }).join(),
                 "main thread");
    EXPECT_DEATH(std::thread([] { zs::emojiImage(QStringLiteral("A")); }).join(), "main thread");
    // The main thread itself is fine.
    EXPECT_FALSE(zs::lineGlyphBounds(QStringLiteral("x"), font).isEmpty());
}
#endif
