/*
 * Shapes window pictures: cuts them to the window's own outline or to rounded corners, and draws
 * shadows around them. Both cuts share one path, where a mask is reduced to a byte of coverage per
 * pixel and multiplied into a premultiplied copy of the picture. finalWindowImage chooses between
 * them: the window's alpha is tried for a partial window that has a picture, and cornerMask serves
 * the other cases unless the caller keeps its fallback. Functions that return an optional give
 * none on failure, while those that return an Image hand back their input unchanged.
 */
#include "WindowEffects.h"

#include "MarkImages.h"

#include <QColorSpace>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zs::WindowEffects {
namespace {

bool isFiniteRect(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// The picture as premultiplied ARGB, in its own colour space. Qt's conversion sets the alpha
// of an opaque format, which drawing does not: the X server leaves the pad byte of 24-bit
// pixels at 0, and a painter copies that byte into a bitmap with alpha as it stands.
QImage premultiplied(const QImage& picture) {
    return picture.format() == QImage::Format_ARGB32_Premultiplied
               ? picture
               : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The bitmap every result is drawn into: 8-bit, premultiplied alpha, in the colour space of
// the picture it is made from.
QImage makeBitmap(int width, int height, const QImage& like) {
    QImage bitmap(width, height, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return bitmap;
    // A new QImage holds undefined pixels, and the shadow layers would blend with them if they
    // were not cleared.
    bitmap.fill(Qt::transparent);
    if (like.colorSpace().isValid())
        bitmap.setColorSpace(like.colorSpace());
    return bitmap;
}

// A mask's coverage, one byte per pixel at the given size: a grey mask's value, or the alpha
// of a mask that has one.
QImage coverageOf(const QImage& mask, QSize size) {
    // A mask from cornerMask is white with alpha, so its alpha is what counts; reading its grey
    // value would lose the shape.
    QImage coverage = mask.hasAlphaChannel() ? mask.convertToFormat(QImage::Format_Alpha8)
                                             : mask.convertToFormat(QImage::Format_Grayscale8);
    // The aspect ratio is ignored so that the mask's edges land on the picture's edges even when
    // the two differ in proportion.
    if (coverage.size() != size)
        coverage = coverage.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return coverage;
}

// Weights every pixel of a premultiplied bitmap by the coverage (0 clears, 255 keeps). Done on
// the bytes: QPainter converts a drawn mask into the bitmap's colour space, which mangles a
// mask of alpha alone.
void multiplyByCoverage(QImage& bitmap, const QImage& coverage) {
    // Coverage is read by the bitmap's indices, so it must be at least as large; the callers see
    // to that by passing bitmap.size() to coverageOf.
    for (int y = 0; y < bitmap.height(); ++y) {
        // The bitmap may still share pixels with the caller's picture, because premultiplied()
        // returns the same image when the format already fits. The non-const scanLine detaches it
        // before the first write.
        auto* row = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        const uchar* weights = coverage.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x) {
            const uint k = weights[x];
            if (k == 255)
                continue;
            const QRgb p = row[x];
            // Adding 127 rounds to the nearest value: 200 at coverage 128 gives (25600 + 127) /
            // 255 = 100. Colour is scaled along with alpha because a premultiplied colour must not
            // exceed its alpha.
            const auto scaled = [k](uint v) { return (v * k + 127) / 255; };
            row[x] = qRgba(int(scaled(uint(qRed(p)))), int(scaled(uint(qGreen(p)))),
                           int(scaled(uint(qBlue(p)))), int(scaled(uint(qAlpha(p)))));
        }
    }
}

// The outline of a continuous rounded rectangle: each corner is a superellipse quadrant that
// leaves the straight edge with no jump in curvature. It reaches about 1.53 radii along each
// edge, never beyond half the shorter side.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const double w = rect.width();
    const double h = rect.height();
    // For a 100 by 20 rectangle with radius 10 the reach would be 15.29, so it is capped at 10;
    // neighbouring corners then meet without crossing.
    const double e = std::min(radius * 1.528665, 0.5 * std::min(w, h));
    // A zero, negative or NaN reach gives the plain rectangle.
    if (!(e > 0)) {
        path.addRect(rect);
        return path;
    }
    constexpr int steps = 32;
    constexpr double exponent = 5.0;
    // One quadrant from the point on the horizontal edge to the one on the vertical edge,
    // around the corner's centre (cx, cy) with the corner in direction (dx, dy).
    const auto corner = [&](double cx, double cy, double dx, double dy, bool reverse) {
        for (int i = 0; i <= steps; ++i) {
            const int k = reverse ? steps - i : i;
            const double t = (M_PI / 2) * k / steps;
            // Raising to 2 / 5 puts the points on |x|^5 + |y|^5 = e^5. Halfway round, at 45
            // degrees, both factors are about 0.87, where a circle has 0.71, so the curve stays
            // closer to the corner.
            const double c = std::pow(std::cos(t), 2 / exponent);
            const double s = std::pow(std::sin(t), 2 / exponent);
            const QPointF p(cx + dx * e * c, cy + dy * e * s);
            // The first point opens the path. The lineTo that starts each later corner also draws
            // the straight edge leading to it.
            if (path.elementCount() == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
    };
    const double l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    // The angle runs from the vertical edge to the horizontal one, so every second corner is
    // walked in reverse to keep the outline going clockwise. Without that the edges would cross.
    corner(r - e, t + e, 1, -1, true);   // top right: from the top edge down to the right edge
    corner(r - e, b - e, 1, 1, false);   // bottom right
    corner(l + e, b - e, -1, 1, true);   // bottom left
    corner(l + e, t + e, -1, -1, false); // top left
    path.closeSubpath();
    return path;
}

} // namespace

// False only when the window reaches both sides of the display within 1 unit and covers at least
// nine tenths of its height. On a 1440 by 900 display a full-width window needs 810 visible units:
// 875 gives false, 800 gives true. Empty, non-finite or disjoint rectangles count as partial.
bool isPartialDisplayWindow(const QRectF& windowRect, const QRectF& displayBounds) {
    const QRectF w = windowRect.normalized();
    const QRectF d = displayBounds.normalized();
    if (!(w.width() > 0) || !(w.height() > 0) || !(d.width() > 0) || !(d.height() > 0) ||
        !isFiniteRect(w) || !isFiniteRect(d))
        return true;
    const bool spans = w.left() <= d.left() + 1 && w.right() >= d.right() - 1;
    const QRectF inside = w.intersected(d);
    if (inside.isEmpty())
        return true;
    return !(spans && inside.height() >= 0.9 * d.height());
}

// Stretches the picture to the requested pixel size, then copies each alpha into a grey mask while
// tracking the box of visible pixels. A fully transparent picture still gives a mask, only without
// bounds; none means bad input, a failed allocation or a stop.
std::optional<AlphaMaskAnalysis> alphaMaskAnalysis(const QImage& picture, int pixelWidth,
                                                   int pixelHeight, std::stop_token stop) {
    if (pixelWidth <= 0 || pixelHeight <= 0 || picture.isNull())
        return std::nullopt;
    QImage drawn(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
    QImage mask(pixelWidth, pixelHeight, QImage::Format_Grayscale8);
    if (drawn.isNull() || mask.isNull())
        return std::nullopt;
    drawn.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, pixelWidth, pixelHeight), premultiplied(picture));
    }
    int minX = std::numeric_limits<int>::max(), minY = minX, maxX = -1, maxY = -1;
    for (int y = 0; y < pixelHeight; ++y) {
        // The stop token is polled on row 0 and then every 64 rows, which keeps the check out of
        // the inner loop.
        if (y % 64 == 0 && stop.stop_requested())
            return std::nullopt;
        const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        uchar* out = mask.scanLine(y);
        for (int x = 0; x < pixelWidth; ++x) {
            const int alpha = qAlpha(row[x]);
            out[x] = static_cast<uchar>(alpha);
            // Alpha of 3 or less does not widen the bounds, so faint fringes are ignored, yet the
            // mask keeps their value.
            if (alpha > 3) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    AlphaMaskAnalysis analysis{std::move(mask), std::nullopt};
    // maxX is still -1 when no pixel passed. The minimum and maximum are both inclusive, hence the
    // + 1: columns 2 to 5 make a width of 4.
    if (maxX >= 0)
        analysis.visibleBounds = QRect(minX, minY, maxX - minX + 1, maxY - minY + 1);
    return analysis;
}

// Only the bounding box is tested, so rounded corners and holes pass while a wide transparent
// border does not.
bool windowShapeFillsFrame(const AlphaMaskAnalysis& analysis) {
    if (!analysis.visibleBounds)
        return false;
    const int w = analysis.mask.width();
    const int h = analysis.mask.height();
    const QRect& v = *analysis.visibleBounds;
    // The margin is 1% of the shorter side, rounded up, and at least 4: a 300 by 200 mask allows 4
    // pixels, a 1920 by 1050 one allows 11.
    const int margin =
        std::max(4, static_cast<int>(std::ceil(0.01 * static_cast<double>(std::min(w, h)))));
    // The rectangle's maximum is one past its last pixel.
    const int right = w - (v.x() + v.width());
    const int bottom = h - (v.y() + v.height());
    return v.x() <= margin && v.y() <= margin && right <= margin && bottom <= margin;
}

// Cuts base with the alpha of window, stretched to base's size. The shape has to fill its frame
// first, because a transparent border would be stretched along with it and cut into base's
// content. A window picture with no alpha channel has no shape to offer and gives none.
std::optional<QImage> maskedByWindowShape(const QImage& window, const QImage& base,
                                          std::stop_token stop) {
    if (window.isNull() || !window.hasAlphaChannel())
        return std::nullopt;
    auto analysis = alphaMaskAnalysis(window, window.width(), window.height(), stop);
    if (!analysis || !windowShapeFillsFrame(*analysis))
        return std::nullopt;
    if (base.width() <= 0 || base.height() <= 0)
        return std::nullopt;
    QImage bitmap = premultiplied(base);
    if (bitmap.isNull())
        return std::nullopt;
    multiplyByCoverage(bitmap, coverageOf(window, bitmap.size()));
    return bitmap;
}

// Builds a white mask and replaces just its four corner blocks. The radius is in points and the
// result in pixels, so pointSize sets the density on each axis separately.
std::optional<QImage> cornerMask(int pixelWidth, int pixelHeight, QSizeF pointSize,
                                 double cornerRadius) {
    if (!(pointSize.width() > 0) || !(pointSize.height() > 0) || pixelWidth <= 0 ||
        pixelHeight <= 0)
        return std::nullopt;
    QImage mask(pixelWidth, pixelHeight, QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull())
        return std::nullopt;
    mask.fill(Qt::white);
    // A non-finite or negative radius becomes 0, which leaves the mask fully white; a large one is
    // held to half the shorter side.
    const double r = std::max(0.0, std::min(0.5 * std::min(pointSize.width(), pointSize.height()),
                                            std::isfinite(cornerRadius) ? cornerRadius : 0.0));
    if (r == 0)
        return mask;
    const double sx = pixelWidth / pointSize.width();
    const double sy = pixelHeight / pointSize.height();
    const QPainterPath outline = continuousRoundedRect(QRectF(QPointF(0, 0), pointSize), r);
    // A block spans two radii because the curve reaches about 1.53 of them. At 2 pixels per point,
    // radius 10 gives a 40 pixel block for a curve of about 31.
    const int cw = std::min(static_cast<int>(std::ceil(sx * 2 * r)), pixelWidth);
    const int ch = std::min(static_cast<int>(std::ceil(2 * r * sy)), pixelHeight);

    QPainter painter(&mask);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source mode overwrites the white below. The default blending would leave it showing through
    // the transparent pixels and no corner would be cut.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const std::array<int, 2> rows = {pixelHeight - ch, 0};
    const std::array<int, 2> columns = {0, pixelWidth - cw};
    for (int y : rows) {
        for (int x : columns) {
            // Each corner is drawn at four times its size and scaled down for finer edge levels.
            // With a large radius the blocks can overlap, which does no damage because each one
            // shows its part of the same whole outline.
            QImage block(4 * cw, 4 * ch, QImage::Format_ARGB32_Premultiplied);
            if (block.isNull())
                return std::nullopt;
            block.fill(Qt::transparent);
            {
                QPainter layer(&block);
                layer.setRenderHint(QPainter::Antialiasing);
                layer.scale(4 * sx, 4 * sy);
                // The translation puts the block's own pixel at the origin: with x = 760 and sx =
                // 2, the point 390 lands at 4 * (780 - 760) = 80.
                layer.translate(-x / sx, -y / sy);
                layer.fillPath(outline, Qt::white);
            }
            painter.drawImage(QPoint(x, y), block.scaled(cw, ch, Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation));
        }
    }
    // Painting has to end before the mask is returned, since the painter would otherwise still be
    // active on it.
    painter.end();
    return mask;
}

std::optional<QImage> applyMask(const QImage& mask, const QImage& picture) {
    if (picture.width() <= 0 || picture.height() <= 0 || mask.isNull())
        return std::nullopt;
    QImage bitmap = premultiplied(picture);
    if (bitmap.isNull())
        return std::nullopt;
    multiplyByCoverage(bitmap, coverageOf(mask, bitmap.size()));
    return bitmap;
}

// The mask takes its pixel count from the picture and its point size from the image, so the corner
// radius stays the same in points at any density.
Image maskedWindowImage(const Image& image, double cornerRadius) {
    const std::optional<QImage> picture = image.bestCGImage();
    if (!picture || picture->isNull())
        return image;
    auto mask = cornerMask(picture->width(), picture->height(), image.size(), cornerRadius);
    if (!mask)
        return image;
    auto masked = applyMask(*mask, *picture);
    if (!masked)
        return image;
    return Image(image.size(), {BitmapImageRep(*masked, image.size())});
}

// On false the painter's clip is untouched. On true it has been narrowed, and restoring it is left
// to the caller.
bool clipToWindowMask(QPainter& painter, const Image& image, const QRectF& rect) {
    const std::optional<QImage> picture = image.bestCGImage();
    if (!picture || picture->isNull())
        return false;
    auto analysis = alphaMaskAnalysis(*picture, picture->width(), picture->height());
    if (!analysis)
        return false;
    // QPainter clips by areas, not by grey levels: the mask's pixels at half alpha or more
    // make the area, as runs of each row.
    QRegion region;
    const QImage& mask = analysis->mask;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* row = mask.constScanLine(y);
        int x = 0;
        // Each pass skips pixels below 128 and then collects those at or above it: a row of 0,
        // 200, 200, 50, 130 gives a run of 2 at x = 1 and a run of 1 at x = 4.
        while (x < mask.width()) {
            while (x < mask.width() && row[x] < 128)
                ++x;
            const int start = x;
            while (x < mask.width() && row[x] >= 128)
                ++x;
            if (x > start)
                region += QRect(start, y, x - start, 1);
        }
    }
    QPainterPath path;
    path.addRegion(region);
    QTransform place;
    // Points are scaled first and moved second, despite the order of the calls. With a 400 pixel
    // mask in a 200 wide rectangle at x = 50, pixel 100 maps to 100.
    place.translate(rect.x(), rect.y());
    place.scale(rect.width() / mask.width(), rect.height() / mask.height());
    painter.setClipPath(place.map(path), Qt::IntersectClip);
    return true;
}

// The canvas grows by the shadow insets, so the returned image is larger in points than its input
// while the pixel density stays nearly the same.
Image shadowedWindowImage(const Image& image, double shadowSize) {
    if (!(shadowSize > 0))
        return image;
    const std::optional<QImage> best = image.bestCGImage();
    if (!best || best->isNull())
        return image;
    const std::optional<QImage> picture = premultiplied(*best);
    // Pixels per point, taken from the width alone; the floor of 1 prevents a division by zero.
    const double scale =
        static_cast<double>(picture->width()) / std::max(1.0, image.size().width());
    const EdgeInsets insets = shadowInsets(shadowSize);
    const QSizeF canvas(image.size().width() + insets.left + insets.right,
                        insets.top + image.size().height() + insets.bottom);
    const long pw = std::lround(canvas.width() * scale);
    const long ph = std::lround(canvas.height() * scale);
    if (pw <= 0 || ph <= 0 || pw > std::numeric_limits<int>::max() ||
        ph > std::numeric_limits<int>::max())
        return image;
    QImage bitmap = makeBitmap(static_cast<int>(pw), static_cast<int>(ph), *picture);
    if (bitmap.isNull())
        return image;
    // The scale is worked out again from the rounded pixel counts so that the canvas fills the
    // bitmap exactly: 333.3 points at 1.5 round to 500 pixels, which makes kx about 1.50015.
    const double kx = pw / canvas.width();
    const double ky = ph / canvas.height();
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Points with y up, as the shadow recipe's offsets are.
    painter.translate(0, static_cast<double>(ph));
    painter.scale(kx, -ky);
    // With y pointing up, the bottom inset is the window's offset from the origin, not the top
    // one.
    const QRectF windowRect(insets.left, insets.bottom, image.size().width(),
                            image.size().height());
    // The shadows go down first so that the window covers them.
    for (const ShadowLayer& layer : shadowLayers(shadowSize))
        drawShadowLayer(painter, *picture, windowRect, layer, kx, ky);
    drawPixelsInRect(painter, *picture, windowRect);
    painter.end();
    return Image(canvas, {BitmapImageRep(bitmap, canvas)});
}

// With keepsFallbackImage set, the only result besides none is a cut by the window's own alpha;
// rounded corners are never applied. With it clear, a cut that fails or does not apply falls
// through to the corner mask.
std::optional<QImage> finalWindowImage(const std::optional<QImage>& placeholder,
                                       const QRectF& selectionRect, const QRectF& displayBounds,
                                       const std::optional<QImage>& windowPicture,
                                       bool keepsFallbackImage, QSizeF placeholderPointSize,
                                       std::stop_token stop) {
    if (!placeholder || placeholder->isNull() || stop.stop_requested())
        return std::nullopt;
    if (isPartialDisplayWindow(selectionRect, displayBounds) && windowPicture) {
        auto cut = maskedByWindowShape(*windowPicture, *placeholder, stop);
        if (cut || keepsFallbackImage)
            return cut;
    } else if (keepsFallbackImage) {
        return std::nullopt;
    }
    // A stop during the cut also comes back as none, so without this check a cancelled call would
    // go on to round the corners.
    if (stop.stop_requested())
        return std::nullopt;
    auto mask = cornerMask(placeholder->width(), placeholder->height(), placeholderPointSize,
                           finalCornerRadius);
    if (!mask)
        return std::nullopt;
    return applyMask(*mask, *placeholder);
}

} // namespace zs::WindowEffects
