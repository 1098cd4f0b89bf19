/*
 * Composes a picture onto a background with optional rounded corners and shadow, and offers the
 * separate steps for use on their own. renderBeautifiedImage rounds the source, sizes a pixel
 * canvas from insets in points, then paints background, shadow and picture in that order; if a
 * step yields no pixels it returns the input image. Rounding goes through CornerMask, which keeps
 * the last mask it built, so only an object that lives across calls gains from the cache. Lengths
 * are in points unless they are named as pixels, and kx and ky convert between the two.
 */
#include "BeautifyRenderer.h"

#include "MarkImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <algorithm>
#include <array>
#include <cmath>

namespace zs::BeautifyRenderer {
namespace {

const QColor& lightCell() {
    static const QColor colour = QColor::fromRgbF(0.88f, 0.88f, 0.88f);
    return colour;
}

const QColor& darkCell() {
    static const QColor colour = QColor::fromRgbF(0.72f, 0.72f, 0.72f);
    return colour;
}

// The pixels of a mask of pw x ph over w x h points that a corner of radius r can reach.
QSize cornerBlock(int pw, int ph, double w, double h, double r) {
    // An empty size tells the callers that there is no corner work to do; a NaN radius ends here
    // too.
    if (!(r > 0)) {
        return {};
    }
    // Rounds up so that a partly touched pixel belongs to the block: a radius of 10 over 100
    // points in 150 pixels gives 15, a radius of 10.1 gives 16. The cap keeps the block within the
    // mask.
    return {std::min(pw, int(std::ceil(r * pw / w))), std::min(ph, int(std::ceil(r * ph / h)))};
}

std::array<QRect, 4> cornerRects(int pw, int ph, QSize block) {
    const int right = pw - block.width();
    const int bottom = ph - block.height();
    return {QRect(QPoint(0, 0), block), QRect(QPoint(right, 0), block),
            QRect(QPoint(0, bottom), block), QRect(QPoint(right, bottom), block)};
}

bool isOpaque(const QImage& image) {
    if (!image.hasAlphaChannel()) {
        return true;
    }
    // Rows can be read as QRgb in these two formats, and the alpha sits in the same place in both,
    // premultiplied or not. Other formats are converted first.
    const QImage pixels = image.format() == QImage::Format_ARGB32_Premultiplied ||
                                  image.format() == QImage::Format_ARGB32
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(row[x]) != 255) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Paints what draw paints, cut to a rounded rect. The callback may run up to five times, once for
// the inside and once for each corner, on different painters set to the same coordinates, so it
// has to paint the same thing each time. If the mask or the full layer cannot be allocated, the
// content is drawn uncut.
void CornerMask::clip(QPainter& painter, const QRectF& rect, double radius,
                      const std::function<void(QPainter&)>& draw) {
    const double w = rect.width();
    const double h = rect.height();
    if (!(w > 0) || !(h > 0)) {
        draw(painter);
        return;
    }
    const QTransform t = painter.deviceTransform();
    // 50 pixels over 11 points scale back to 50.00000000000001: that is no 51st pixel, and
    // one would make the layer resample the picture.
    const auto pixels = [](double v) { return std::max(1, int(std::ceil(v - 1e-6))); };
    // The hypot is the length a unit step along x has on the device, so a rotated painter gets the
    // same pixel count as an upright one. At a scale of 2, a width of 50.5 points gives 101
    // pixels.
    const int pw = pixels(std::hypot(t.m11(), t.m12()) * w);
    const int ph = pixels(std::hypot(t.m21(), t.m22()) * h);
    // A radius of 80 on a rect of 100 by 60 becomes 30, and a negative one becomes 0. The cache
    // compares this clamped value, so all radii beyond half the shorter side share one mask.
    const double r = std::max(0.0, std::min(std::min(w, h) * 0.5, radius));

    if (m_cachedImage.isNull() || m_cachedSize != QSizeF(w, h) || m_cachedRadius != r ||
        m_cachedPixelWidth != pw || m_cachedPixelHeight != ph) {
        // Painted as alpha, kept as grey: the same bytes read either way. Only the corner
        // blocks are not plain white, so only they are rasterised.
        QImage mask(pw, ph, QImage::Format_Alpha8);
        if (mask.isNull()) {
            draw(painter);
            return;
        }
        mask.fill(255);
        const QSize block = cornerBlock(pw, ph, w, h, r);
        if (!block.isEmpty()) {
            QPainter p(&mask);
            // Source mode replaces the 255 in the blocks; painting transparent with source-over
            // would leave it there.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            QRegion corners;
            for (const QRect& corner : cornerRects(pw, ph, block)) {
                p.fillRect(corner, Qt::transparent);
                corners += corner;
            }
            // The region is in mask pixels, so it has to be set before the scale to points below.
            p.setClipRegion(corners);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.scale(pw / w, ph / h);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            path.addRoundedRect(QRectF(0, 0, w, h), r, r);
            p.fillPath(path, Qt::white);
        }
        mask.reinterpretAsFormat(QImage::Format_Grayscale8);
        m_cachedImage = std::move(mask);
        // The keys are written only once the new mask exists, so a failed allocation above leaves
        // the earlier mask and its keys matching.
        m_cachedSize = QSizeF(w, h);
        m_cachedRadius = r;
        m_cachedPixelWidth = pw;
        m_cachedPixelHeight = ph;
    }

    // A read-only alpha view of the grey mask's bytes, valid while the cache holds them.
    const QImage alpha(m_cachedImage.constBits(), pw, ph, m_cachedImage.bytesPerLine(),
                       QImage::Format_Alpha8);
    const QSize block = cornerBlock(pw, ph, w, h, r);

    // When the rect lies on whole device pixels the mask is the device's own pixel grid: the
    // inside is drawn straight through a clip and only the corner blocks go through layers.
    // Source-over at full opacity composites the same drawn whole or in parts.
    const QRectF onDevice = t.mapRect(rect);
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    // The type test admits translation and scaling but no rotation or shear, and the size test
    // makes one mask pixel equal one device pixel. Opacity and mode matter because the inside and
    // the corners reach the painter in separate steps.
    if (t.type() <= QTransform::TxScale && whole(onDevice.x()) && whole(onDevice.y()) &&
        std::lround(onDevice.width()) == pw && std::lround(onDevice.height()) == ph &&
        painter.opacity() == 1 &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver) {
        const QPoint origin(int(std::lround(onDevice.x())), int(std::lround(onDevice.y())));
        // The rounded rect is symmetric, so a flipped painter sees the same mask.
        QRegion inside(QRect(origin, QSize(pw, ph)));
        if (!block.isEmpty()) {
            for (const QRect& corner : cornerRects(pw, ph, block)) {
                inside -= corner.translated(origin);
            }
        }
        const QTransform world = painter.worldTransform();
        // Taking the world transform out of t leaves what Qt applies after it; the inverse of
        // that, set as the world transform, makes painter coordinates equal device pixels.
        const QTransform deviceToWorld = (world.inverted() * t).inverted();
        painter.save();
        painter.setWorldTransform(deviceToWorld);
        // Set in device pixels and intersected with the caller's clip. The clip stays in place on
        // the device when the world transform is put back on the next line, so draw still sees its
        // own coordinates.
        painter.setClipRegion(inside, Qt::IntersectClip);
        painter.setWorldTransform(world);
        draw(painter);
        painter.restore();
        if (block.isEmpty()) {
            return;
        }
        for (const QRect& corner : cornerRects(pw, ph, block)) {
            const QPoint at = corner.topLeft() + origin;
            QImage piece(block, QImage::Format_ARGB32_Premultiplied);
            if (piece.isNull()) {
                continue;
            }
            piece.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the piece is drawn onto the target.
                QPainter p(&piece);
                p.setRenderHints(painter.renderHints());
                // Applies the full device transform and then shifts the corner's first pixel to
                // the piece's origin, so the piece holds the very pixels the device would get
                // there.
                p.setTransform(t * QTransform::fromTranslate(-at.x(), -at.y()));
                draw(p);
                p.resetTransform();
                // Multiplies what was drawn by the mask's alpha. The transform was reset first
                // because mask and piece match pixel for pixel.
                p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                p.drawImage(QPoint(0, 0), alpha, corner);
            }
            painter.save();
            painter.setWorldTransform(deviceToWorld);
            painter.drawImage(at, piece);
            painter.restore();
        }
        return;
    }

    // The general path, for rotated or fractional placement, partial opacity or another
    // composition mode: everything is drawn into one layer in the rect's own coordinates.
    QImage layer(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) {
        draw(painter);
        return;
    }
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHints(painter.renderHints());
        // Moves the rect's corner to the origin, then scales points to layer pixels. A flip or
        // rotation of the target is left out here, since the final drawImage applies it.
        p.setTransform(QTransform::fromTranslate(-rect.x(), -rect.y()) *
                       QTransform::fromScale(pw / w, ph / h));
        draw(p);
        p.resetTransform();
        // A clip left behind by draw would keep the mask from reaching the pixels outside it.
        p.setClipping(false);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // The mask is white outside the corner blocks: cutting by it there changes nothing.
        if (!block.isEmpty()) {
            for (const QRect& corner : cornerRects(pw, ph, block)) {
                p.drawImage(corner.topLeft(), alpha, corner);
            }
        }
    }
    // The painter's transform, opacity and composition mode act here, once, on the finished layer.
    painter.drawImage(rect, layer);
}

double clampedShadowSize(double size) {
    // std::clamp would let NaN through, so non-finite sizes are caught first; infinity therefore
    // gives 24 and not 60. Finite sizes of 2 and 100 give 6 and 60.
    if (!std::isfinite(size)) {
        return 24;
    }
    return std::clamp(size, 6.0, 60.0);
}

void drawGradient(QPainter& painter, const BeautifyPreset& preset, const QRectF& rect) {
    if (preset.isWallpaper || preset.isTransparent || rect.isEmpty()) {
        return;
    }
    const double angle = preset.angleDegrees * M_PI / 180.0;
    const QPointF axis(std::cos(angle), std::sin(angle));
    const QPointF centre = rect.center();
    const std::array<QPointF, 4> corners = {rect.topLeft(), rect.topRight(), rect.bottomLeft(),
                                            rect.bottomRight()};
    // Projects the corners onto the axis to find how far the gradient has to reach, so that each
    // end colour falls exactly on an outermost corner or edge. A rect of 200 by 100 gives -100 to
    // 100 at 0 degrees, -50 to 50 at 90 and about -106 to 106 at 135.
    double back = 0;
    double forward = 0;
    for (const QPointF& corner : corners) {
        const QPointF d = corner - centre;
        const double along = d.x() * axis.x() + d.y() * axis.y();
        back = std::min(back, along);
        forward = std::max(forward, along);
    }
    // A NaN angle leaves both values at 0, and the rect gets the start colour alone.
    if (!(forward > back)) {
        painter.fillRect(rect, preset.startColor);
        return;
    }
    QLinearGradient gradient(centre + back * axis, centre + forward * axis);
    gradient.setColorAt(0, preset.startColor);
    gradient.setColorAt(1, preset.endColor);
    painter.fillRect(rect, gradient);
}

void drawWallpaper(QPainter& painter, const QImage& image, const QRectF& rect) {
    if (image.width() <= 0 || image.height() <= 0) {
        return;
    }
    // The picture's points are its pixels.
    const double scale = std::max(rect.width() / image.width(), rect.height() / image.height());
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    const QPointF origin(rect.x() + (rect.width() - drawn.width()) * 0.5,
                         rect.y() + (rect.height() - drawn.height()) * 0.5);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawPixelsInRect(painter, image, QRectF(origin, drawn));
    painter.restore();
}

void drawTransparencyCheckerboard(QPainter& painter, const QRectF& rect, double square) {
    if (!(square > 0) || rect.isEmpty()) {
        return;
    }
    // Rounded up so that a partly filled last row or column is counted; its cells are trimmed to
    // the rect further down.
    const int rows = int(std::ceil(rect.height() / square));
    const int columns = int(std::ceil(rect.width() / square));
    int firstRow = 0;
    int lastRow = rows - 1;
    int firstColumn = 0;
    int lastColumn = columns - 1;
    // A repaint of a dirty rectangle fills only the cells it shows.
    if (painter.hasClipping()) {
        const QRectF shown = painter.clipBoundingRect().intersected(rect);
        if (shown.isEmpty()) {
            return;
        }
        // The indices count from the rect's own corner, so a partial repaint gives each cell the
        // same colour as a full one. With squares of 8, a shown band from 20 to 30 covers rows 2
        // and 3.
        firstRow = std::max(0, int(std::floor((shown.top() - rect.top()) / square)));
        lastRow = std::min(rows - 1, int(std::floor((shown.bottom() - rect.top()) / square)));
        firstColumn = std::max(0, int(std::floor((shown.left() - rect.left()) / square)));
        lastColumn = std::min(columns - 1, int(std::floor((shown.right() - rect.left()) / square)));
    }
    for (int row = firstRow; row <= lastRow; ++row) {
        const double y = rect.top() + row * square;
        // In a rect 20 high with squares of 8, the third row starts at 16 and is cut to 4.
        const double height = std::min(square, rect.bottom() - y);
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const double x = rect.left() + column * square;
            const double width = std::min(square, rect.right() - x);
            if (height > 0 && width > 0) {
                painter.fillRect(QRectF(x, y, width, height),
                                 (row + column) % 2 == 0 ? lightCell() : darkCell());
            }
        }
    }
}

void drawShadow(QPainter& painter, const QImage& image, const QRectF& rect, double size, double kx,
                double ky, const QRectF& opaqueInside) {
    // Clamped here as well, since this function can be called on its own; clamping a second time
    // changes nothing.
    for (const WindowEffects::ShadowLayer& layer :
         WindowEffects::shadowLayers(clampedShadowSize(size))) {
        WindowEffects::drawShadowLayer(painter, image, rect, layer, kx, ky, opaqueInside);
    }
}

// Finds a rect, relative to the picture's own corner, that the picture covers without letting
// anything through; an empty result means none is known. The pixel scan comes last in the test
// because it may visit the whole image.
QRectF opaqueInterior(const QImage& source, QSizeF size, std::optional<double> radius) {
    if (!(size.width() > 0) || !(size.height() > 0) || source.isNull() || !isOpaque(source)) {
        return {};
    }
    const double r =
        radius ? std::max(0.0, std::min(std::min(size.width(), size.height()) * 0.5, *radius))
               : 0.0;
    // Insetting by the radius on every side clears the corners: 100 by 60 with a radius of 10
    // leaves 80 by 40 at (10,10). At a radius of 30 no height is left and the result is empty.
    const QRectF inside = QRectF(QPointF(0, 0), size).adjusted(r, r, -r, -r);
    return inside.isEmpty() ? QRectF() : inside;
}

// Without a radius the picture comes back unchanged. Otherwise the result has the same pixel size,
// and no value means it could not be made.
std::optional<QImage> roundedImage(const QImage& image, std::optional<double> radius, QSizeF size) {
    if (!radius) {
        return image;
    }
    if (!(size.width() > 0) || !(size.height() > 0) || image.isNull()) {
        return std::nullopt;
    }
    QImage rounded(image.width(), image.height(), QImage::Format_ARGB32_Premultiplied);
    if (rounded.isNull()) {
        return std::nullopt;
    }
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    // Lets the radius be given in points: the painter maps the size in points onto the picture's
    // full pixel grid.
    painter.scale(image.width() / size.width(), image.height() / size.height());
    const QRectF rect(QPointF(0, 0), size);
    CornerMask mask;
    // The corners are alike, so the picture's own row order (y down) serves: no flip needed.
    mask.clip(painter, rect, *radius, [&](QPainter& p) { p.drawImage(rect, image); });
    return rounded;
}

Image renderBeautifiedImage(const Image& image, const BeautifyPreset& preset,
                            std::optional<double> padding, const std::optional<QImage>& wallpaper,
                            bool shadowEnabled, double shadowSize,
                            std::optional<double> cornerRadius) {
    const QSizeF size = image.size();
    if (!(size.width() > 0) || !(size.height() > 0)) {
        return image;
    }
    const std::optional<QImage> source = image.bestCGImage();
    if (!source || source->isNull()) {
        return image;
    }
    const std::optional<QImage> rounded = roundedImage(*source, cornerRadius, size);
    if (!rounded) {
        return image;
    }
    const double shadow = clampedShadowSize(shadowSize);
    WindowEffects::EdgeInsets insets;
    // A given padding decides the margin alone, so the shadow then adds no room of its own.
    // Negative padding counts as 0.
    if (padding) {
        const double p = std::max(0.0, *padding);
        insets = {p, p, p, p};
    } else if (shadowEnabled) {
        insets = WindowEffects::shadowInsets(shadow);
    }
    const double kx = rounded->width() / size.width();
    const double ky = rounded->height() / size.height();
    const int leftPx = int(std::round(insets.left * kx));
    const int bottomPx = int(std::round(insets.bottom * ky));
    // With padding, one side is rounded and then doubled so that both margins are equal: 3.25
    // points at a scale of 2 is 6.5 pixels, hence 7 on each side and 14 in all, where rounding the
    // sum would give 13. Shadow insets may differ from side to side, so there the sum is rounded.
    const int widthPx = padding
                            ? rounded->width() + 2 * leftPx
                            : rounded->width() + int(std::round((insets.left + insets.right) * kx));
    const int heightPx =
        padding ? rounded->height() + 2 * bottomPx
                : rounded->height() + int(std::round((insets.top + insets.bottom) * ky));
    QImage canvas(widthPx, heightPx, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) {
        return image;
    }
    canvas.fill(Qt::transparent);
    // Derived back from the rounded pixels, so the result keeps the picture's exact scale.
    const double pointWidth = widthPx / kx;
    const double pointHeight = heightPx / ky;
    {
        QPainter painter(&canvas);
        // y up, in points.
        painter.translate(0, heightPx);
        painter.scale(kx, -ky);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF whole(0, 0, pointWidth, pointHeight);
        if (preset.isTransparent) {
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(whole, Qt::transparent);
            // Needed before going on: in Clear mode the shadow and the picture would erase instead
            // of paint.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else if (preset.isWallpaper && wallpaper) {
            drawWallpaper(painter, *wallpaper, whole);
        } else {
            // A wallpaper preset that came without a picture ends up here too; drawGradient paints
            // nothing for it and the canvas stays transparent.
            drawGradient(painter, preset, whole);
        }
        // Placed by the rounded pixel margins, not by the insets, so the picture starts on whole
        // canvas pixels: 7 pixels at a scale of 2 is 3.5 points.
        const QRectF target(leftPx / kx, bottomPx / ky, size.width(), size.height());
        if (shadowEnabled) {
            // Tests the source and not the rounded copy, whose cut corners would fail the opacity
            // scan; the radius accounts for them instead.
            const QRectF opaque = opaqueInterior(*source, size, cornerRadius);
            drawShadow(painter, *rounded, target, shadow, kx, ky,
                       opaque.isEmpty() ? QRectF() : opaque.translated(target.topLeft()));
        }
        // The picture lands on the canvas pixel for pixel, so smoothing has nothing to add and
        // could only soften it.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        drawPixelsInRect(painter, *rounded, target);
    }
    const QSizeF points(pointWidth, pointHeight);
    // The painter's scope has ended by now, so the canvas can be moved out.
    return Image(points, {BitmapImageRep(std::move(canvas), points)});
}

} // namespace zs::BeautifyRenderer
