#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>
#include <cstdint>
#include <optional>

class QPainter;

namespace zs {

class Annotation;
struct ArrowAnnotation;
struct EllipseAnnotation;
struct EmojiAnnotation;
struct ImageAnnotation;
struct NumberAnnotation;
struct RectAnnotation;
struct TextAnnotation;

/// The routines that paint the marks in their own unrotated geometry. The painter works in
/// y-up canvas coordinates (the canvas flips once before painting marks); text is set upright
/// inside these routines. Everything here runs on the main thread.
namespace ShapeDrawing {

void drawRect(QPainter& context, const RectAnnotation& mark);
void drawEllipse(QPainter& context, const EllipseAnnotation& mark);
/// The tapered style: a filled body widening toward a filled head.
void fillTaperedArrow(QPainter& context, const ArrowAnnotation& mark);
/// The stroked styles: doubleEnded, line and dotTail.
void drawArrow(QPainter& context, const ArrowAnnotation& mark);
/// A highlighter stroke six line widths wide, composited as a whole at 35 % opacity, so its
/// self-overlaps are no darker than the rest of it.
void drawMarkerStroke(QPainter& context, const QPainterPath& path, const QColor& color,
                      double lineWidth);
void drawNumberBadge(QPainter& context, const NumberAnnotation& mark);
void drawEmoji(QPainter& context, const EmojiAnnotation& mark);
void drawImage(QPainter& context, const ImageAnnotation& mark);
/// Dims the canvas rect outside every spotlight rect (each punched out with rounded corners);
/// an empty list dims nothing, spotlights off the canvas leave all of it dimmed.
void drawSpotlights(const QList<QRectF>& spotlights, QPainter& context, const QRectF& canvasRect);
void drawText(QPainter& context, const TextAnnotation& mark);

/// A rect that holds every pixel the mark paints, rotation included: its bounds grown by what
/// its strokes, heads, rings and outlines reach beyond them. A spotlight paints the whole
/// canvas rect.
QRectF drawingBounds(const Annotation& mark, const QRectF& canvasRect);

/// Black or white for the number on a badge of the colour: black when its luma is above 0.6.
QColor badgeTextColor(const QColor& color);

/// The cached 128 x 128 picture of an emoji (Noto Color Emoji, size 96, centred). Not locked:
/// main thread only.
QImage emojiImage(const QString& emoji);

// Building blocks of the hand-drawn outline, reproducible from the mark's rough style.

/// The xorshift64 (13, 7, 17) generator; each draw yields (state mod 10000) / 10000.
struct RoughGenerator {
    std::uint64_t state = 0;
    double next();
};

/// The generator state of outline pass k: seed + (k + 1) x 0x9E3779B97F4A7C15, wrapping; a
/// result of 0 becomes 0x0123456789ABCDEF.
std::uint64_t roughPassState(std::uint64_t seed, int pass);

/// One point of a closed outline stroked with a varying width.
struct VariableStrokeSample {
    QPointF point;
    double width = 0;
};

/// The outline of a rounded rect sampled every `step` along its edges and with 7 points per
/// corner. Each edge of positive length takes one draw from the generator.
QList<QPointF> roundedOutlinePoints(RoughGenerator& generator, const QRectF& rect, double radius,
                                    double step);
/// The outline of the ellipse inscribed in rect, at least 24 points.
QList<QPointF> ellipseOutlinePoints(const QRectF& rect, double step);
/// A closed curve through the midpoints of the points with the points as quadratic controls;
/// empty for fewer than 3 points.
QPainterPath closedSmoothPath(const QList<QPointF>& points);
/// The outline widths, wobbling by up to +-28 % around lineWidth (never below 1).
QList<VariableStrokeSample> roughStrokeSamples(const QList<QPointF>& points,
                                               RoughGenerator& generator, double lineWidth,
                                               double roughness);
/// The closed band of varying width along the samples; nothing for fewer than 3 samples.
void fillVariableStroke(const QList<VariableStrokeSample>& samples, const QColor& color,
                        QPainter& context);

// Text layout, shared by the text marks, the badges and the canvas's text field.

/// The interface font: DejaVu Sans, bold, `size` points (device-independent pixels, fractional
/// sizes kept) whatever the paint device's resolution.
QFont boldInterfaceFont(double size);
/// The font at the given size in device-independent pixels, independent of any screen DPI.
QFont fontAtPixelSize(QFont font, double size);
/// The text's lines: hard breaks at CR LF, CR and LF; with a wrapping width also soft breaks
/// at word boundaries (a word wider than the line is split). Never empty.
QStringList wrappedLines(const QString& text, const QFont& font,
                         std::optional<double> wrappingWidth);
/// The typographic width of one line, not rounded.
double lineWidth(const QString& line, const QFont& font);
/// ceil(ascent + descent + leading) of the font.
double lineHeight(const QFont& font);
/// The ink bounds of a line (of "M" when the line is empty) relative to its baseline origin,
/// in y-up coordinates. Cached without a lock: main thread only.
QRectF lineGlyphBounds(const QString& line, const QFont& font);
/// Draws one line upright with its baseline origin at `position` (y-up), in the colour.
void drawTextLine(QPainter& context, const QString& line, const QFont& font, QPointF position,
                  const QColor& color);

} // namespace ShapeDrawing

/// A new path through the sampled freehand points: a line for two points, quadratic curves
/// through the midpoints for more.
QPainterPath smoothedPath(const QList<QPointF>& points);

/// Where the ray from the rect's centre toward the point crosses the rect's border; the
/// middle of the bottom edge for the centre itself.
QPointF nearestPointOnRectEdge(QPointF point, const QRectF& rect);

/// The size of a text field for the text: widest line + 12 (at least 32) wide without a
/// wrapping width, the wrapping width with one; one line height per line.
QSizeF measureTextSize(const QString& text, const QFont& font, std::optional<double> wrappingWidth);

/// Black on white, the callout yellow (1, 0.8, 0) and green (0, 0.83, 0.42); white otherwise.
QColor contrastingTextColor(const QColor& color);

} // namespace zs
