/*
 * Paints the marks with QPainter and holds the outline, text measuring and colour helpers they
 * share. Canvas coordinates are y-up, so text is laid out y-down and painted through a locally
 * flipped frame. A hand-drawn outline goes from seed to generator, to outline points, to samples
 * of varying width, to a filled band; the same seed gives the same picture at each repaint. Text
 * is measured and painted with the same one-line layout at a fixed 72 dpi, so sizes agree on any
 * device. Three caches are shared between calls and belong to the main thread.
 */
#include "ShapeDrawing.h"

#include "Annotation.h"
#include "ArrowAnnotation.h"
#include "ImageAnnotation.h"
#include "MarkGeometry.h"
#include "MarkImages.h"
#include "NumberAnnotation.h"
#include "RectAnnotation.h"
#include "TextAnnotation.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QThread>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

namespace zs {

using namespace geometry;
using namespace ShapeDrawing;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::uint64_t kPassIncrement = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kZeroStateReplacement = 0x0123456789ABCDEFULL;
constexpr int kEmojiSide = 128;

// Hand-drawn passes: later passes are thinner and fainter, so the outline reads as retraced.
struct PassFactors {
    double width;
    double alpha;
};
// A line width of 10 is painted about 10, 8.6 and 6.8 wide in passes 0, 1 and 2; any further pass
// would repeat the last factors.
PassFactors passFactors(int pass) {
    switch (pass) {
    case 0:
        return {1.0, 1.0};
    case 1:
        return {0.86, 0.62};
    default:
        return {0.68, 0.38};
    }
}

double fillAlpha(ShapeFillMode mode) {
    return mode == ShapeFillMode::translucent ? 0.42 : 1.0;
}

// Replaces the colour's own alpha instead of multiplying it. A caller that wants to keep the
// colour's transparency must multiply it in first, as drawRoughOutline does.
QColor withAlpha(QColor color, double alpha) {
    color = color.toRgb();
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

// The painting caches below are plain hashes without a lock: marks are painted and measured on
// the main thread only. Debug builds check that each use is on the application's thread, or,
// with no application, on the thread that used the cache first.
class MainThreadOnly {
public:
    // Does nothing when NDEBUG is defined, so a use on the wrong thread goes unnoticed in such
    // builds.
    void check() const {
#ifndef NDEBUG
        if (const QCoreApplication* app = QCoreApplication::instance()) {
            assert(QThread::currentThread() == app->thread() &&
                   "a painting cache off the main thread");
        } else {
            assert(std::this_thread::get_id() == m_first &&
                   "a painting cache off its first thread");
        }
#endif
    }

private:
#ifndef NDEBUG
    // The owners are function-local statics, built when their function first runs, so this records
    // the thread of the first use.
    std::thread::id m_first = std::this_thread::get_id();
#endif
};

// Fonts are sized against a 72 dpi device, so a point is one device-independent pixel on every
// paint device and screen.
const QImage& fontDevice() {
    // The image is never painted on; it only lends its resolution to fonts and layouts. 72 /
    // 0.0254 = 2834.6 is rounded to 2835 dots per metre, which is 72.009 dpi and counts as 72.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = static_cast<int>(std::lround(72 / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

// Whether the font's glyphs have outlines. Asking a bitmap-only face (colour emoji) for glyph
// paths disturbs Qt's shared state of that face: later emoji of any size come out blank.
bool hasOutlines(const QRawFont& font) {
    // Main thread only.
    static QHash<QString, bool> known;
    static const MainThreadOnly knownOwner;
    knownOwner.check();
    // The size is left out of the key, since a face has the same tables at any size.
    const QString key = font.familyName() + QLatin1Char('/') + font.styleName();
    if (const auto found = known.constFind(key); found != known.constEnd()) {
        return *found;
    }
    // TrueType outlines are indexed by "loca", PostScript ones live in "CFF " or "CFF2". Table
    // tags are four characters long, so the space in "CFF " must stay.
    const bool outlines = !font.fontTable("loca").isEmpty() || !font.fontTable("CFF ").isEmpty() ||
                          !font.fontTable("CFF2").isEmpty();
    known.insert(key, outlines);
    return outlines;
}

// One line laid out unwrapped, with its baseline origin at (0, 0) in y-down layout terms.
class SingleLine {
public:
    SingleLine(const QString& text, const QFont& font) : m_layout(text, font, &fontDevice()) {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        m_line = m_layout.createLine();
        if (m_line.isValid()) {
            m_line.setPosition(QPointF(0, 0));
        }
        m_layout.endLayout();
    }
    double advance() const { return m_line.isValid() ? m_line.horizontalAdvance() : 0.0; }
    QPointF baseline() const {
        // The line sits at the layout's origin, so its baseline lies one ascent below it. The
        // methods below subtract this point to make glyph positions relative to the baseline.
        return m_line.isValid() ? QPointF(m_line.x(), m_line.y() + m_line.ascent()) : QPointF();
    }
    QList<QGlyphRun> glyphRuns() const {
        return m_line.isValid() ? m_line.glyphRuns() : QList<QGlyphRun>();
    }
    // The glyph outlines in y-down coordinates relative to the baseline origin.
    QPainterPath outlines() const {
        QPainterPath all;
        const QPointF base = baseline();
        for (const QGlyphRun& run : glyphRuns()) {
            const QRawFont raw = run.rawFont();
            if (!hasOutlines(raw)) {
                // Glyphs of a face without outlines are left out of the path, so a text outline
                // built from it has no contour around colour emoji.
                continue;
            }
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size(); ++i) {
                all.addPath(raw.pathForGlyph(glyphs[i]).translated(positions[i] - base));
            }
        }
        return all;
    }
    // Ink bounds in y-down coordinates relative to the baseline origin; glyphs without outlines
    // (colour emoji) count with their bitmap bounds.
    QRectF inkBounds() const {
        QRectF ink;
        const QPointF base = baseline();
        for (const QGlyphRun& run : glyphRuns()) {
            const QRawFont raw = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            const bool outlines = hasOutlines(raw);
            for (qsizetype i = 0; i < glyphs.size(); ++i) {
                // The path is asked for only when the face has outlines; see hasOutlines for what
                // a request on a bitmap face does.
                QRectF glyph = outlines ? raw.pathForGlyph(glyphs[i]).boundingRect() : QRectF();
                if (glyph.isEmpty()) {
                    glyph = raw.boundingRect(glyphs[i]);
                }
                // A glyph with neither outline nor bitmap extent, such as a space, adds nothing to
                // the ink.
                if (!glyph.isEmpty()) {
                    ink = ink.united(glyph.translated(positions[i] - base));
                }
            }
        }
        return ink;
    }
    void draw(QPainter& painter, QPointF baselineOrigin) const {
        // Glyph runs carry positions in layout coordinates; this shift moves the layout's baseline
        // origin onto the requested one.
        const QPointF shift = baselineOrigin - baseline();
        for (const QGlyphRun& run : glyphRuns()) {
            painter.drawGlyphRun(shift, run);
        }
    }

private:
    QTextLayout m_layout;
    // Refers into m_layout, so it is usable only as long as this object lives.
    QTextLine m_line;
};

// Sets up an upright (y-down) frame whose origin is `position` of the y-up painter.
class UprightAt {
public:
    // The translation must come before the flip, so that `position` is still read as y-up. At
    // position (100, 200) the layout point (5, -10), which is 10 above the baseline, lands on
    // (105, 210).
    UprightAt(QPainter& painter, QPointF position) : m_painter(painter) {
        m_painter.save();
        m_painter.translate(position);
        m_painter.scale(1, -1);
    }
    // The restore also drops any pen and brush set while the frame was open. Other saves made
    // inside it must be closed before it ends, as painter states are a stack.
    ~UprightAt() { m_painter.restore(); }
    UprightAt(const UprightAt&) = delete;
    UprightAt& operator=(const UprightAt&) = delete;

private:
    QPainter& m_painter;
};

QPainterPath roundedRectPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Limits the radius to half of the shorter side: a 30 x 8 rect asked for radius 12 gets 4.
    const double r = std::min({radius, std::abs(rect.width()) / 2, std::abs(rect.height()) / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath roughFillPath(const QRectF& rect, double lineWidth, std::uint64_t seed) {
    // Written as a negated test so that a NaN side also gives an empty path.
    if (!(rect.width() > 0 && rect.height() > 0)) {
        return {};
    }
    // The outline points need a generator, yet their places do not depend on its numbers, so the
    // fill keeps one shape however many passes the outline has.
    RoughGenerator generator{roughPassState(seed, 0)};
    return closedSmoothPath(
        roundedOutlinePoints(generator, rect, roundedCornerRadius(rect, lineWidth), 10));
}

// Draws the retraced outline of a hand-drawn rectangle or ellipse. Each pass gets its points from
// the callback, turns them into samples of varying width and fills the band between its two sides.
// The callback runs before the width samples and shares their generator, so the numbers it draws
// shift the wobble that follows.
template <typename Shape, typename OutlinePoints>
void drawRoughOutline(QPainter& context, const Shape& mark, OutlinePoints&& outlinePoints) {
    const QRectF& rect = mark.rect;
    const double w = rect.width();
    const double h = rect.height();
    // The centre line is moved inward by half the line width so that the stroke stays roughly
    // within the rect, but at least 1 is left of the smaller side. A 100 x 8 rect with line width
    // 10 gets min(5, 3.5) = 3.5, leaving 93 x 1.
    const double d =
        std::min(std::max(mark.lineWidth / 2, 0.0), std::max(std::min(w, h) / 2 - 0.5, 0.0));
    const QRectF inset = rect.adjusted(d, d, -d, -d);
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    for (int pass = 0; pass < mark.roughStyle.passes; ++pass) {
        // A fresh generator per pass makes a pass independent of the ones before it: going from
        // one pass to two leaves the first unchanged.
        RoughGenerator generator{roughPassState(mark.roughStyle.seed, pass)};
        QList<VariableStrokeSample> samples;
        if (inset.width() > 0 && inset.height() > 0) {
            const QList<QPointF> points = outlinePoints(generator, inset);
            samples =
                roughStrokeSamples(points, generator, mark.lineWidth, mark.roughStyle.roughness);
        }
        const PassFactors factors = passFactors(pass);
        for (VariableStrokeSample& sample : samples) {
            // The floor is applied again after thinning, so a faint pass of a thin line does not
            // drop below one unit.
            sample.width = std::max(sample.width * factors.width, 1.0);
        }
        const QColor rgb = mark.color.toRgb();
        // The pass factor multiplies the mark's own alpha: a colour at 0.5 is painted at 0.31 in
        // the second pass. With an empty sample list nothing is painted.
        fillVariableStroke(samples, withAlpha(rgb, factors.alpha * rgb.alphaF()), context);
    }
    context.restore();
}

// `direction` must have length 1, because both the length and the width are scaled along it. Tip
// (10, 0), direction (1, 0), length 6 and width 4 give the base corners (4, 2) and (4, -2).
QPainterPath headTriangle(QPointF tip, QPointF direction, double length, double width) {
    const QPointF n(-direction.y(), direction.x());
    const QPointF base = tip - direction * length;
    return polygonPath({tip, base + n * (width / 2), base - n * (width / 2)});
}

void fillAndStrokeHead(QPainter& context, const QPainterPath& head, const QColor& color,
                       double strokeWidth) {
    context.save();
    // The stroke in the fill's colour rounds the corners and makes the head larger by half of
    // strokeWidth on all sides.
    context.setPen(QPen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    context.setBrush(color);
    context.drawPath(head);
    context.restore();
}

// The upright box around the four turned corners: a 100 x 20 rect turned a quarter about its own
// centre becomes 20 x 100. With a zero or non-finite angle the rect comes back as it is.
QRectF rotatedBox(const QRectF& rect, QPointF centre, double angle) {
    if (angle == 0 || !std::isfinite(angle)) {
        return rect;
    }
    const QPointF a = rotatedPoint(rect.topLeft(), centre, angle);
    const QPointF b = rotatedPoint(rect.topRight(), centre, angle);
    const QPointF c = rotatedPoint(rect.bottomLeft(), centre, angle);
    const QPointF d = rotatedPoint(rect.bottomRight(), centre, angle);
    return rectHolding({a, b, c, d});
}

} // namespace

namespace ShapeDrawing {

// A xorshift step; the result is one of 0, 0.0001 ... 0.9999, so 1 is never reached. The state
// must not be zero, since shifting and xoring zero gives zero again; roughPassState sees to that.
double RoughGenerator::next() {
    std::uint64_t x = state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    state = x;
    return static_cast<double>(x % 10000) / 10000.0;
}

std::uint64_t roughPassState(std::uint64_t seed, int pass) {
    // The sum wraps around at 64 bits, which is well defined for unsigned values. Pass 0 already
    // adds one increment, and each later pass starts one increment further on.
    const std::uint64_t state = seed + (static_cast<std::uint64_t>(pass) + 1) * kPassIncrement;
    return state == 0 ? kZeroStateReplacement : state;
}

// Walks the outline counter-clockwise in y-up terms, starting after the corner at the lowest x and
// y, and ends back on its first point. A 100 x 50 rect with radius 10 and step 10 gives 9 + 6 + 3
// + 6 + 8 + 6 + 3 + 6 = 47 points, the first edge having one more because it also stores its
// start.
QList<QPointF> roundedOutlinePoints(RoughGenerator& generator, const QRectF& rect, double radius,
                                    double step) {
    const double x0 = minX(rect);
    const double y0 = minY(rect);
    const double x1 = maxX(rect);
    const double y1 = maxY(rect);
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    QList<QPointF> points;
    auto appendOne = [&](QPointF p) {
        // Drops a repeat of the last point, which occurs when an edge has no length or the radius
        // is 0.
        if (points.isEmpty() || points.last() != p) {
            points.append(p);
        }
    };
    auto edge = [&](QPointF from, QPointF to) {
        const double len = length(to - from);
        // An edge vanishes when the radius is half of the side. It then takes no number from the
        // generator, so the wobble drawn afterwards starts from an earlier number.
        if (!(len > 0)) {
            appendOne(from);
            return;
        }
        // The draw keeps the generator in step with the outline; the edge itself is straight.
        generator.next();
        // Rounding up keeps the spacing at or below `step`: a length of 35 with step 10 is cut
        // into 4 parts of 8.75.
        const int s = std::max(static_cast<int>(std::ceil(len / step)), 1);
        // From the second piece on, the start was already stored as the end of the piece before,
        // so counting begins at 1.
        for (int i = points.isEmpty() ? 0 : 1; i <= s; ++i) {
            points.append(from + (static_cast<double>(i) / s) * (to - from));
        }
    };
    auto corner = [&](QPointF centre, double a0) {
        if (!(r > 0)) {
            appendOne(centre);
            return;
        }
        // A quarter circle in six steps of 15 degrees, whatever the radius; `step` applies to the
        // edges only.
        for (int i = points.isEmpty() ? 0 : 1; i <= 6; ++i) {
            const double a = a0 + (i / 6.0) * (kPi / 2);
            points.append(centre + r * QPointF(std::cos(a), std::sin(a)));
        }
    };
    edge({x0 + r, y0}, {x1 - r, y0});
    corner({x1 - r, y0 + r}, -kPi / 2);
    edge({x1, y0 + r}, {x1, y1 - r});
    corner({x1 - r, y1 - r}, 0);
    edge({x1 - r, y1}, {x0 + r, y1});
    corner({x0 + r, y1 - r}, kPi / 2);
    edge({x0, y1 - r}, {x0, y0 + r});
    corner({x0 + r, y0 + r}, kPi);
    return points;
}

QList<QPointF> ellipseOutlinePoints(const QRectF& rect, double step) {
    const double a = rect.width() / 2;
    const double b = rect.height() / 2;
    const QPointF c = rect.center();
    // Ramanujan's approximation of the perimeter. For a = b = 50 it gives 314.16, which at step 10
    // makes 32 points; small ellipses keep at least 24 so that they still look round.
    const double perimeter = kPi * (3 * (a + b) - std::sqrt((3 * a + b) * (a + 3 * b)));
    const double wanted = std::ceil(perimeter / step);
    // A perimeter that is infinite or not a number must not reach the integer conversion, so it
    // falls back to 24 points.
    const int n = std::isfinite(wanted) ? std::max(static_cast<int>(wanted), 24) : 24;
    QList<QPointF> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double t = 2 * kPi * i / n;
        points.append(c + QPointF(a * std::cos(t), b * std::sin(t)));
    }
    return points;
}

namespace {
// Adds a closed curve that touches the midpoints between neighbouring points and uses the points
// themselves as control points, so the pieces join without a kink and corners are cut. The square
// (0, 0), (10, 0), (10, 10), (0, 10) starts at (5, 0) and bends around (10, 0) to (10, 5). Fewer
// than three points add nothing.
void addClosedSmooth(QPainterPath& path, const QList<QPointF>& p) {
    const qsizetype n = p.size();
    if (n < 3) {
        return;
    }
    path.moveTo((p[0] + p[1]) / 2);
    // Runs to n inclusive: the last round uses point 0 as its control and ends on the midpoint the
    // path started from.
    for (qsizetype i = 1; i <= n; ++i) {
        const qsizetype j = i % n;
        path.quadTo(p[j], (p[j] + p[(i + 1) % n]) / 2);
    }
    path.closeSubpath();
}
} // namespace

QPainterPath closedSmoothPath(const QList<QPointF>& points) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    addClosedSmooth(path, points);
    return path;
}

QList<VariableStrokeSample> roughStrokeSamples(const QList<QPointF>& points,
                                               RoughGenerator& generator, double lineWidth,
                                               double roughness) {
    QList<VariableStrokeSample> samples;
    const qsizetype n = points.size();
    if (n == 0) {
        return samples;
    }
    // The three phases are the only random part of the width. The order of these draws, and the
    // number of draws made before them, decide the look of a saved seed, so changing either
    // redraws existing marks differently.
    const double phi1 = generator.next() * 2 * kPi;
    const double phi2 = generator.next() * 2 * kPi;
    const double phi3 = generator.next() * 2 * kPi;
    // The main swing of the width. Roughness 0.15 gives 0.152 and 0.55 gives 0.184.
    const double d = std::clamp(0.14 + 0.08 * roughness, 0.12, 0.24);
    samples.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const double m = 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
        // Three waves along the outline around a mean of 1. At a swing of 0.184 they could add up
        // to 1.69 x 0.184 = 0.31, so the limits of 0.72 and 1.28 below do cut the extremes of
        // rough marks.
        double f = 1 + d * std::sin(phi1 + m) + 0.45 * d * std::sin(2.3 * m + phi2) +
                   0.24 * d * std::cos(4.1 * m + phi3);
        if (f <= 0.72) {
            f = 0.72;
        } else if (f > 1.28) {
            f = 1.28;
        }
        samples.append({points[i], std::max(f * lineWidth, 1.0)});
    }
    return samples;
}

// Takes the samples as a closed loop and shifts each point by half its width to both sides, across
// the direction between its two neighbours. The two shifted loops bound the painted band. Fewer
// than three samples paint nothing.
void fillVariableStroke(const QList<VariableStrokeSample>& samples, const QColor& color,
                        QPainter& context) {
    const qsizetype n = samples.size();
    if (n < 3) {
        return;
    }
    QList<QPointF> left;
    QList<QPointF> right;
    left.reserve(n);
    right.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF t = samples[(i + 1) % n].point - samples[(i + n - 1) % n].point;
        // Neighbours that coincide would give a division by zero; with this floor the normal
        // becomes zero and both sides fall on the point itself.
        const double len = std::max(length(t), 0.001);
        const QPointF normal = QPointF(-t.y(), t.x()) / len;
        const QPointF p = samples[i].point;
        left.append(p + normal * (samples[i].width / 2));
        right.append(p - normal * (samples[i].width / 2));
    }
    std::reverse(right.begin(), right.end());
    QPainterPath band;
    // Odd-even filling leaves the inside of the inner loop empty, so the band is a ring. Winding
    // would depend on the directions in which the two loops run.
    band.setFillRule(Qt::OddEvenFill);
    addClosedSmooth(band, left);
    addClosedSmooth(band, right);
    context.save();
    context.fillPath(band, color);
    context.restore();
}

// Paints the fill first and the outline over it, as the stroke also covers the fill's edge.
// Standard and rounded outlines are centred on the rect and reach half a line width beyond it,
// while the hand-drawn one is moved inward.
void drawRect(QPainter& context, const RectAnnotation& mark) {
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    const double radius = roundedCornerRadius(mark.rect, mark.lineWidth);
    if (mark.fillMode != ShapeFillMode::none) {
        // The fill's opacity comes from the fill mode alone: 0.42 or 1, even when the mark's
        // colour is itself translucent.
        const QColor fill = withAlpha(mark.color, fillAlpha(mark.fillMode));
        switch (mark.strokeStyle) {
        case ShapeStrokeStyle::standard:
            context.fillRect(mark.rect, fill);
            break;
        case ShapeStrokeStyle::rounded:
            context.fillPath(roundedRectPath(mark.rect, radius), fill);
            break;
        case ShapeStrokeStyle::handDrawn:
            context.fillPath(roughFillPath(mark.rect, mark.lineWidth, mark.roughStyle.seed), fill);
            break;
        }
    }
    // Without this, drawRect and drawPath below would also fill with whatever brush the painter
    // carries.
    context.setBrush(Qt::NoBrush);
    switch (mark.strokeStyle) {
    case ShapeStrokeStyle::standard:
        context.setPen(
            QPen(mark.color, mark.lineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        context.drawRect(mark.rect);
        break;
    case ShapeStrokeStyle::rounded:
        context.setPen(
            QPen(mark.color, mark.lineWidth, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
        context.drawPath(roundedRectPath(mark.rect, radius));
        break;
    case ShapeStrokeStyle::handDrawn:
        // The radius is worked out again for the inset rect, so it shrinks with it: 100 x 50 with
        // line width 2 is inset to 98 x 48, and the radius goes from 10 to 9.6.
        drawRoughOutline(context, mark, [&](RoughGenerator& generator, const QRectF& inset) {
            return roundedOutlinePoints(generator, inset,
                                        roundedCornerRadius(inset, mark.lineWidth), 10);
        });
        break;
    }
    context.restore();
}

void drawEllipse(QPainter& context, const EllipseAnnotation& mark) {
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    if (mark.fillMode != ShapeFillMode::none) {
        const QColor fill = withAlpha(mark.color, fillAlpha(mark.fillMode));
        if (mark.strokeStyle == ShapeStrokeStyle::handDrawn) {
            if (mark.rect.width() > 0 && mark.rect.height() > 0) {
                // The fill uses the same smoothed polygon as the hand-drawn outline, but on the
                // full rect, so its edge lies under the outer side of the stroke.
                context.fillPath(closedSmoothPath(ellipseOutlinePoints(mark.rect, 10)), fill);
            }
        } else {
            QPainterPath ellipse;
            ellipse.addEllipse(mark.rect);
            context.fillPath(ellipse, fill);
        }
    }
    context.setBrush(Qt::NoBrush);
    if (mark.strokeStyle == ShapeStrokeStyle::handDrawn) {
        // The ellipse takes no numbers from the generator, so the three width phases are the first
        // ones of each pass.
        drawRoughOutline(context, mark, [](RoughGenerator&, const QRectF& inset) {
            return ellipseOutlinePoints(inset, 10);
        });
    } else {
        context.setPen(QPen(mark.color, mark.lineWidth));
        context.drawEllipse(mark.rect);
    }
    context.restore();
}

// Paints shaft and head as one filled shape without a stroke. A straight arrow is a single
// polygon; a curved one joins a shaft bounded by two quadratic curves with a head polygon. Nothing
// is painted when the mark yields no geometry.
void fillTaperedArrow(QPainter& context, const ArrowAnnotation& mark) {
    const auto g = mark.taperedGeometry();
    if (!g) {
        return;
    }
    const QPointF e = mark.endPoint;
    const QPointF s = mark.startPoint;
    const QPointF u = g->u;
    const QPointF n = g->n;
    const double headLength = g->headLength;
    const QPointF h = e - u * headLength;
    const QPointF p1 = h + n * (g->headWidth / 2);
    const QPointF p2 = h - n * (g->headWidth / 2);
    // The shaft meets the head `notch` nearer to the tip than the barbs: with head length 20 and
    // notch 5 the barbs lie 20 back and the joint 15 back.
    const QPointF r = e - u * (headLength - g->notch);
    const QPointF p3 = r + n * g->shaftHalfWidth;
    const QPointF p4 = r - n * g->shaftHalfWidth;
    const double t = g->tailHalfWidth;

    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    context.setPen(Qt::NoPen);
    context.setBrush(mark.color);
    if (!mark.controlPoint) {
        // The corners run along one side from the tip by barb and joint to the tail, then back
        // along the other; another order would make the outline cross itself.
        context.drawPath(polygonPath({e, p1, p3, s + n * t, s - n * t, p4, p2}));
        context.restore();
        return;
    }
    const QPointF c = *mark.controlPoint;
    const QPointF nt = unitLeftNormal(c - s, 0.0001);
    const QPointF nc = unitLeftNormal(e - s, 0.0001);
    const double lastSegment = length(e - c);
    // The curve's speed at its end is twice the last segment, so going back a distance means going
    // back distance / (2 x segment) in the parameter. For 15 and a segment of 50 the shaft ends at
    // 0.85.
    const double k = std::clamp(1 - (headLength - g->notch) / (2 * lastSegment), 0.0, 1.0);
    // The control point of the curve's part from 0 to k. Using c itself would bend the shortened
    // shaft too far.
    const QPointF q = s + k * (c - s);
    // Around the control point the shaft is as wide as the mean of its two ends, so it widens
    // evenly from tail to head.
    const double o = (g->shaftHalfWidth + t) / 2;
    // Body and head are one fill so their seam shows no antialiasing hairline.
    QPainterPath arrow;
    arrow.setFillRule(Qt::WindingFill);
    arrow.moveTo(s + nt * t);
    arrow.quadTo(q + nc * o, p3);
    arrow.lineTo(p4);
    arrow.quadTo(q - nc * o, s - nt * t);
    arrow.closeSubpath();
    arrow.addPath(polygonPath({e, p1, p3, p4, p2}));
    context.drawPath(arrow);
    context.restore();
}

// Strokes the shaft, straight or curved, and then puts the head over its end; the style only
// decides what is added at the start.
void drawArrow(QPainter& context, const ArrowAnnotation& mark) {
    const auto g = mark.headGeometry();
    if (!g) {
        return;
    }
    const ArrowAnnotation::ShaftEndpoints shaft = mark.shaftEndpoints();
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    context.setPen(QPen(mark.color, g->strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    context.setBrush(Qt::NoBrush);
    QPainterPath shaftPath(shaft.start);
    if (mark.controlPoint) {
        shaftPath.quadTo(*mark.controlPoint, shaft.end);
    } else {
        shaftPath.lineTo(shaft.end);
    }
    context.drawPath(shaftPath);
    fillAndStrokeHead(context,
                      headTriangle(mark.endPoint, mark.endDirection(), g->headLength, g->headWidth),
                      mark.color, 1.5);
    switch (mark.style) {
    case ArrowStyle::doubleEnded:
        // The direction is negated because headTriangle builds the base behind its direction: here
        // the base must lie along startDirection(), on the side of the shaft.
        fillAndStrokeHead(
            context,
            headTriangle(mark.startPoint, -mark.startDirection(), g->headLength, g->headWidth),
            mark.color, 1.5);
        break;
    case ArrowStyle::dotTail:
        // The shaft's pen would make the dot larger by half the stroke width, so it is turned off.
        context.setPen(Qt::NoPen);
        context.setBrush(mark.color);
        context.drawEllipse(mark.startPoint, g->dotRadius, g->dotRadius);
        break;
    case ArrowStyle::line:
    case ArrowStyle::tapered:
        break;
    }
    context.restore();
}

void drawMarkerStroke(QPainter& context, const QPainterPath& path, const QColor& color,
                      double lineWidth) {
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    // One stroke is one filled outline in QPainter, so an opaque pen under a layer opacity
    // composites the stroke as a whole, as a transparency layer would.
    context.setOpacity(context.opacity() * 0.35);
    context.setBrush(Qt::NoBrush);
    // The colour's own alpha is replaced by 1, leaving 0.35 of the painter's opacity as the only
    // transparency. The six line widths must agree with the marker's bounds and hit test.
    context.setPen(
        QPen(withAlpha(color, 1.0), 6 * lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    context.drawPath(path);
    context.restore();
}

QColor badgeTextColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    // A weighted brightness in which green counts most: yellow reaches 0.886 and gets black
    // digits, red with 0.299 and pure green with 0.587 get white.
    const double luma = 0.299 * rgb.redF() + 0.587 * rgb.greenF() + 0.114 * rgb.blueF();
    return luma > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
}

void drawNumberBadge(QPainter& context, const NumberAnnotation& mark) {
    // All lengths are given for size 4, where s is 1. The radius 14 x s is the same as
    // discRadius(), which hit test and bounds use.
    const double s = mark.size / 4;
    const double radius = 14 * s;
    const QPointF centre = mark.center;
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    if (mark.tip && length(*mark.tip - centre) >= 20 * s) {
        const QPointF tip = *mark.tip;
        // The end of the tail points away from the control point when there is one, since that is
        // the direction in which a quadratic curve arrives.
        const QPointF v = tip - mark.controlPoint.value_or(centre);
        const double len = length(v);
        // A tip lying on the control point leaves no direction for the head, so the whole tail is
        // left out.
        if (len > 0) {
            const QPointF u = v / len;
            const QPointF shaftEnd = tip - 12 * s * u;
            QPainterPath tail(centre);
            if (mark.controlPoint) {
                const QPointF c = *mark.controlPoint;
                // The tail stops about 12 x s before the tip, under the head. At size 4 with the
                // control point 30 from the tip, t = 1 - 12 / 60 = 0.8.
                const double t = std::clamp(1 - 12 * s / (2 * len), 0.0, 1.0);
                // De Casteljau's split at t: k is the control point of the first part, and the
                // point between k and j is where that part ends.
                const QPointF k = centre + t * (c - centre);
                const QPointF j = c + t * (tip - c);
                tail.quadTo(k, k + t * (j - k));
            } else {
                tail.lineTo(shaftEnd);
            }
            context.setPen(QPen(mark.color, 3 * s, Qt::SolidLine, Qt::RoundCap));
            context.setBrush(Qt::NoBrush);
            context.drawPath(tail);
            const QPointF n(-u.y(), u.x());
            fillAndStrokeHead(context,
                              polygonPath({tip, shaftEnd + n * 4.5 * s, shaftEnd - n * 4.5 * s}),
                              mark.color, 1.5 * s);
        }
    }
    // The disc comes after the tail because the tail starts at the centre and must be covered
    // there.
    context.setPen(Qt::NoPen);
    context.setBrush(mark.color);
    context.drawEllipse(centre, radius, radius);

    const QString digits = QString::number(mark.number);
    QFont font = boldInterfaceFont(radius);
    // Three digits at the disc's own size are wider than the disc: a longer number is set
    // smaller until it fits the disc's chord at the digits' height, with a little air.
    const double fitWidth = 1.6 * radius;
    // At size 4 the radius is 14 and the room 22.4; digits measuring 28 are set at 14 x 22.4 / 28
    // = 11.2.
    if (const double wide = lineWidth(digits, font); wide > fitWidth)
        font = boldInterfaceFont(radius * fitWidth / wide);
    const QFontMetricsF metrics(font);
    const QSizeF size(lineWidth(digits, font),
                      metrics.ascent() + metrics.descent() + metrics.leading());
    // The measured box is centred; its baseline sits a descent above its bottom.
    const QPointF baseline(centre.x() - size.width() / 2,
                           centre.y() - size.height() / 2 + metrics.descent());
    drawTextLine(context, digits, font, baseline, badgeTextColor(mark.color));
    context.restore();
}

// Renders an emoji once into a 128 x 128 picture, centred by its font metrics, and keeps it under
// its text. Marks of any size scale this one picture. Entries stay for the life of the process, at
// 64 KB of pixels per distinct text.
QImage emojiImage(const QString& emoji) {
    // Main thread only.
    static QHash<QString, QImage> cache;
    static const MainThreadOnly cacheOwner;
    cacheOwner.check();
    if (const auto found = cache.constFind(emoji); found != cache.constEnd()) {
        return *found;
    }
    QFont font;
    font.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans")});
    font = fontAtPixelSize(font, 96);
    QImage image(kEmojiSide, kEmojiSide, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(fontDevice().dotsPerMeterX());
    image.setDotsPerMeterY(fontDevice().dotsPerMeterY());
    image.fill(Qt::transparent);
    const QFontMetricsF metrics(font);
    const QSizeF measured(metrics.horizontalAdvance(emoji), metrics.ascent() + metrics.descent());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setPen(Qt::black);
    painter.setFont(font);
    const QPointF topLeft =
        (QPointF(kEmojiSide, kEmojiSide) - QPointF(measured.width(), measured.height())) / 2;
    painter.drawText(topLeft + QPointF(0, metrics.ascent()), emoji);
    // Ending the painter first lets the cache and the caller share the pixels; QImage makes a deep
    // copy of a picture that is still being painted on.
    painter.end();
    cache.insert(emoji, image);
    return image;
}

void drawEmoji(QPainter& context, const EmojiAnnotation& mark) {
    context.save();
    context.setRenderHint(QPainter::SmoothPixmapTransform, true);
    context.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawImageInRect(context, Image::fromQImage(emojiImage(mark.emoji)), mark.rect);
    context.restore();
}

void drawImage(QPainter& context, const ImageAnnotation& mark) {
    context.save();
    context.setRenderHint(QPainter::SmoothPixmapTransform, true);
    context.setCompositionMode(QPainter::CompositionMode_SourceOver);
    drawImageInRect(context, mark.image, mark.rect);
    context.restore();
}

// Darkens the canvas except for the spotlights, in one fill. An empty list paints nothing, but a
// list whose rects all miss the canvas darkens all of it.
void drawSpotlights(const QList<QRectF>& spotlights, QPainter& context, const QRectF& canvasRect) {
    if (spotlights.isEmpty()) {
        return;
    }
    QPainterPath holes;
    holes.setFillRule(Qt::WindingFill);
    for (const QRectF& spotlight : spotlights) {
        const QRectF r = spotlight.normalized().intersected(canvasRect);
        if (r.isNull() || !(r.width() > 0 && r.height() > 0)) {
            continue;
        }
        // Uniting the holes keeps overlapping spotlights bright where they meet. Corners have a
        // radius of 6, or half of the shorter side if that is less: 4 for an 8 x 40 rect.
        holes = holes.united(roundedRectPath(r, std::min({r.width() / 2, r.height() / 2, 6.0})));
    }
    // Punching holes into the dimming path, rather than clearing a layer, dims every pixel at
    // most once without an offscreen copy of the canvas.
    QPainterPath dim;
    dim.addRect(canvasRect);
    if (!holes.isEmpty()) {
        dim = dim.subtracted(holes);
    }
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    // Black at 0.52 leaves 0.48 of the brightness, so white 255 becomes about 122.
    context.fillPath(dim, QColor::fromRgbF(0, 0, 0, 0.52f));
    context.restore();
}

// Paints the bubble, then each line's contour and then its glyphs. In a callout the mark's colour
// goes to the bubble, and the letters take black or white to stand out from it.
void drawText(QPainter& context, const TextAnnotation& mark) {
    const QFont font = mark.resolvedFont();
    const QStringList lines = mark.lines();
    context.save();
    context.setRenderHint(QPainter::Antialiasing, true);
    QColor textColor = mark.color;
    if (mark.hasCallout) {
        context.fillPath(mark.calloutPath(mark.bubbleRect()), mark.color);
        textColor = contrastingTextColor(mark.color);
    }
    const bool outlined = mark.hasStroke && !mark.hasCallout;
    const QColor outlineColor = contrastingTextColor(mark.color);
    const QList<QPointF> positions = mark.linePositions(lines, font);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Empty lines are skipped here and not removed beforehand, so that i still matches the
        // entries of `positions`.
        if (lines[i].isEmpty()) {
            continue;
        }
        if (outlined) {
            const SingleLine line(lines[i], font);
            // This frame closes at the end of the block, before drawTextLine opens its own; two
            // open at once would turn the glyphs upside down again.
            const UprightAt upright(context, positions[i]);
            // Stroked and filled: half of the 6 % stroke lies outside the glyphs.
            context.setPen(QPen(outlineColor, 0.06 * mark.fontSize, Qt::SolidLine, Qt::RoundCap,
                                Qt::RoundJoin));
            context.setBrush(outlineColor);
            context.drawPath(line.outlines());
        }
        // Painted after the contour, so the glyphs cover its inner half.
        drawTextLine(context, lines[i], font, positions[i], textColor);
    }
    context.restore();
}

// Returns the canvas area a mark may paint on, which is bounds() plus whatever its painter adds
// outside, turned with the mark.
QRectF drawingBounds(const Annotation& annotation, const QRectF& canvasRect) {
    // Antialiasing reaches about a pixel past every edge.
    constexpr double kSoftEdge = 1.5;
    const QRectF b = annotation.bounds();
    const double margin = std::visit(
        [&](const auto& m) -> double {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, RectAnnotation> ||
                          std::is_same_v<M, EllipseAnnotation> ||
                          std::is_same_v<M, LineAnnotation>) {
                // bounds() leaves the stroke out for the rectangle and the ellipse, and half of
                // the line width lies outside: width 4 adds 2, then 1.5 for the soft edge.
                return m.lineWidth / 2;
            } else if constexpr (std::is_same_v<M, ArrowAnnotation>) {
                if (const auto g = m.taperedGeometry(); g && m.style == ArrowStyle::tapered) {
                    // A head longer than the last segment reaches back past the control point.
                    return g->headWidth / 2 + g->headLength;
                }
                return 0.0;
            } else if constexpr (std::is_same_v<M, MagnifierAnnotation>) {
                return m.lineWidth / 2;
            } else if constexpr (std::is_same_v<M, NumberAnnotation>) {
                // At size 4 the tail's head reaches 4.5 plus half of its 1.5 stroke, so 5.25 to
                // the side; the margin of 6 covers that.
                return m.tailCounts() ? 6 * (m.size / 4) : 0.0;
            } else if constexpr (std::is_same_v<M, TextAnnotation>) {
                return m.hasStroke && !m.hasCallout ? 0.03 * m.fontSize : 0.0;
            } else {
                // Pen and marker end up here, as their bounds() already include the stroke.
                return 0.0;
            }
        },
        annotation.mark());
    QRectF painted = grown(b, margin + kSoftEdge);
    if (annotation.as<SpotlightAnnotation>()) {
        // A spotlight darkens everything around it, so the whole canvas counts as painted.
        painted = canvasRect;
    }
    if (const auto* loupe = annotation.as<MagnifierAnnotation>()) {
        if (const auto source = magnifierSourceGeometry(*loupe)) {
            const double reach = source->ringRadius + loupe->lineWidth / 2 + kSoftEdge;
            // The ring around the magnified source may lie well away from the loupe, so its square
            // is joined to the box.
            painted = painted.united(
                QRectF(source->ringCenter - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)));
        }
    }
    if (!annotation.supportsRotation() || annotation.as<LineAnnotation>()) {
        return painted;
    }
    // Turns about the centre of bounds(), not of the painted box: the ring joined above can move
    // the latter's centre away from the pivot that the marks' hit tests use.
    return rotatedBox(painted, b.center(), annotation.rotation());
}

QFont fontAtPixelSize(QFont font, double size) {
    QFont sized(font, &fontDevice());
    // QFont rejects a point size of zero or less, so a size that is not positive and finite
    // becomes 1.
    sized.setPointSizeF(std::isfinite(size) && size > 0 ? size : 1.0);
    sized.setHintingPreference(QFont::PreferNoHinting);
    // A mark is part of a picture that is saved, copied and pinned: its edges must not carry
    // the colour fringes of the screen's subpixel order (Qt uses them on opaque pictures).
    sized.setStyleStrategy(
        QFont::StyleStrategy(sized.styleStrategy() | QFont::NoSubpixelAntialias));
    return sized;
}

QFont boldInterfaceFont(double size) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setWeight(QFont::Bold);
    return fontAtPixelSize(font, size);
}

// Splits the text at its line breaks and, when a width is given, wraps each piece within it.
// Breaks of the CR LF, CR and LF kinds count alike: "a\r\nb\rc" gives three lines.
QStringList wrappedLines(const QString& text, const QFont& font,
                         std::optional<double> wrappingWidth) {
    QString normalised = text;
    // CR LF has to go before the lone CR, or each such pair would turn into two breaks.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList hard = normalised.split(QLatin1Char('\n'));
    if (!wrappingWidth) {
        return hard;
    }
    // A text container of the wrapping width with 2 of padding on each side; each hard line
    // is its own paragraph, so the breaks at LF stay where they are.
    const double available = std::max(*wrappingWidth - 4, 0.0);
    QStringList lines;
    for (const QString& paragraph : hard) {
        if (paragraph.isEmpty()) {
            // An empty paragraph is kept as an empty line, so blank lines retain their height in
            // the measured size.
            lines.append(QString());
            continue;
        }
        QTextLayout layout(paragraph, font, &fontDevice());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(available);
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // Lines are cut out of the paragraph by position, so characters reach the result
            // unchanged.
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
    }
    return lines.isEmpty() ? hard : lines;
}

double lineWidth(const QString& line, const QFont& font) {
    return line.isEmpty() ? 0.0 : SingleLine(line, font).advance();
}

double lineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    // Rounded up to a whole number, so that stacked lines lie whole units apart: 18.3 becomes 19.
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

QRectF lineGlyphBounds(const QString& line, const QFont& font) {
    // Glyph outlines come from the hinting interpreter, far too slow for every hit test and
    // repaint: the bounds are kept per font and line. Main thread only.
    static QHash<QString, QRectF> cache;
    static const MainThreadOnly cacheOwner;
    cacheOwner.check();
    constexpr qsizetype kCacheLimit = 4096;
    // The unit separator keeps the font's key and the line apart, so two different pairs do not
    // run together into one key.
    const QString key = font.key() + QChar(0x1F) + line;
    if (const auto found = cache.constFind(key); found != cache.constEnd()) {
        return *found;
    }
    // An empty line borrows the bounds of "M", giving an empty text something to measure.
    const QRectF ink = SingleLine(line.isEmpty() ? QStringLiteral("M") : line, font).inkBounds();
    // y-down below the baseline is y-up above it.
    const QRectF bounds(ink.x(), -(ink.y() + ink.height()), ink.width(), ink.height());
    // A full cache is emptied as a whole and fills again with what is in use. `bounds` was worked
    // out before, so the result is not affected.
    if (cache.size() >= kCacheLimit) {
        cache.clear();
    }
    cache.insert(key, bounds);
    return bounds;
}

// Paints one line whose baseline starts at `position` in y-up coordinates. The colour is set
// inside the upright frame, so the caller's pen and brush come back when the frame closes.
void drawTextLine(QPainter& context, const QString& line, const QFont& font, QPointF position,
                  const QColor& color) {
    const SingleLine laidOut(line, font);
    const UprightAt upright(context, position);
    context.setPen(color);
    context.setBrush(Qt::NoBrush);
    laidOut.draw(context, QPointF(0, 0));
}

} // namespace ShapeDrawing

// Smooths a freehand track: a straight piece to the first midpoint, curves from midpoint to
// midpoint with the points as controls, and a straight piece to the last point. Only the first and
// last points are sure to lie on the path. One point gives a bare move, two give a line.
QPainterPath smoothedPath(const QList<QPointF>& points) {
    QPainterPath path;
    const qsizetype n = points.size();
    if (n == 0) {
        return path;
    }
    path.moveTo(points[0]);
    if (n == 1) {
        return path;
    }
    if (n == 2) {
        path.lineTo(points[1]);
        return path;
    }
    path.lineTo((points[0] + points[1]) / 2);
    for (qsizetype i = 1; i <= n - 2; ++i) {
        const QPointF c = path.currentPosition();
        const QPointF q = (points[i] + points[i + 1]) / 2;
        // A quadratic curve written as a cubic: both controls lie two thirds of the way from an
        // end to the point. For (0, 0), (10, 0), (10, 10) the curve from (5, 0) to (10, 5) has the
        // controls (8.33, 0) and (10, 1.67).
        path.cubicTo(c + (2.0 / 3.0) * (points[i] - c), q + (2.0 / 3.0) * (points[i] - q), q);
    }
    path.lineTo(points[n - 1]);
    return path;
}

QPointF nearestPointOnRectEdge(QPointF point, const QRectF& rect) {
    const QPointF centre = rect.center();
    const QPointF d = point - centre;
    const QPointF fallback(centre.x(), minY(rect));
    // The centre itself gives no direction, so the middle of the edge at the lowest y stands in.
    if (d.x() == 0 && d.y() == 0) {
        return fallback;
    }
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double fx =
        d.x() != 0 ? ((d.x() > 0 ? maxX(rect) : minX(rect)) - centre.x()) / d.x() : kInf;
    double m = fx;
    if (d.y() > 0) {
        m = std::min(fx, (maxY(rect) - centre.y()) / d.y());
    } else if (d.y() < 0) {
        m = std::min(fx, (minY(rect) - centre.y()) / d.y());
    }
    // A rect without extent along the ray gives a factor of 0 and ends in the fallback as well.
    if (std::isfinite(m) && m > 0) {
        return centre + m * d;
    }
    return fallback;
}

QSizeF measureTextSize(const QString& text, const QFont& font,
                       std::optional<double> wrappingWidth) {
    const QStringList lines = ShapeDrawing::wrappedLines(text, font, wrappingWidth);
    double widest = 0;
    for (const QString& line : lines) {
        // Each line is rounded up before the comparison, so the box is not a fraction too narrow
        // for its text.
        widest = std::max(widest, std::ceil(ShapeDrawing::lineWidth(line, font)));
    }
    if (lines.isEmpty()) {
        widest = std::ceil(ShapeDrawing::lineWidth(QStringLiteral("M"), font));
    }
    // A given wrapping width is returned as it is, even if the lines are shorter. Otherwise lines
    // of 40.2 and 55.6 give 56 + 12 = 68, and short text gets at least 32.
    const double width = wrappingWidth ? *wrappingWidth : std::max(widest + 12, 32.0);
    return {width, static_cast<double>(std::max<qsizetype>(lines.size(), 1)) *
                       ShapeDrawing::lineHeight(font)};
}

QColor contrastingTextColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    if (!rgb.isValid()) {
        return Qt::white;
    }
    auto near = [&](double r, double g, double b) {
        return std::abs(rgb.redF() - r) <= 0.04 && std::abs(rgb.greenF() - g) <= 0.04 &&
               std::abs(rgb.blueF() - b) <= 0.04;
    };
    // Black is chosen only near these three colours, within 0.04 per channel; anything else gets
    // white, even a light grey of 0.9. badgeTextColor goes by brightness instead, so the two can
    // differ for the same colour.
    if (near(1, 1, 1) || near(1, 0.8, 0) || near(0, 0.83, 0.42)) {
        return Qt::black;
    }
    return Qt::white;
}

} // namespace zs
