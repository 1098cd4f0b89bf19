#include "MosaicRegion.h"

#include "MarkGeometry.h"
#include "MosaicAnnotation.h"
#include "MosaicFilters.h"

#include <algorithm>
#include <cmath>

namespace zs {

namespace {

// Products such as 0.1 x 3 land a hair beyond a whole pixel; that must not add a pixel row.
constexpr double kPixelSlack = 1e-6;

// The block edge in base pixels: at least 4, and never more than covers the whole region.
int blockPixels(double blockSize, const QRect& crop) {
    const int largest = std::max(crop.width(), crop.height());
    if (std::isnan(blockSize)) {
        return 4;
    }
    const double b = std::max(4.0, std::round(blockSize));
    return b >= largest ? std::max(largest, 4) : static_cast<int>(b);
}

// A pixel edge within 0 ... limit: a scale factor from a canvas of a few atoms can make the
// product huge or not a number, which must never reach an integer conversion.
int pixelEdge(double value, int limit) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(limit)));
}

} // namespace

QRect mosaicPixelRect(const QRectF& region, double canvasWidth, double canvasHeight, int pixelWidth,
                      int pixelHeight) {
    const double sx = pixelWidth / canvasWidth;
    const double sy = pixelHeight / canvasHeight;
    const double top = (canvasHeight - geometry::maxY(region)) * sy;
    const double left = region.x() * sx;
    const int x0 = pixelEdge(std::floor(left + kPixelSlack), pixelWidth);
    const int y0 = pixelEdge(std::floor(top + kPixelSlack), pixelHeight);
    const int x1 = pixelEdge(std::ceil(left + region.width() * sx - kPixelSlack), pixelWidth);
    const int y1 = pixelEdge(std::ceil(top + region.height() * sy - kPixelSlack), pixelHeight);
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1))
        .intersected(QRect(0, 0, pixelWidth, pixelHeight));
}

std::optional<MosaicRegion> makeMosaicImage(const Image& base, MosaicStyle style,
                                            const QRectF& region, double canvasWidth,
                                            double canvasHeight, double blockSize,
                                            double blurRadius) {
    if (!(canvasWidth > 0) || !(canvasHeight > 0)) {
        return std::nullopt;
    }
    const QRectF r = region.normalized().intersected(QRectF(0, 0, canvasWidth, canvasHeight));
    if (!(r.width() > 0) || !(r.height() > 0)) {
        return std::nullopt;
    }
    const std::optional<QImage> bitmap = base.bestCGImage();
    if (!bitmap || bitmap->isNull()) {
        return std::nullopt;
    }
    const QRect crop =
        mosaicPixelRect(r, canvasWidth, canvasHeight, bitmap->width(), bitmap->height());
    if (crop.isEmpty()) {
        return std::nullopt;
    }

    QImage pixels;
    if (style == MosaicStyle::pixelate) {
        pixels = MosaicFilters::pixelate(*bitmap, crop, blockPixels(blockSize, crop));
    } else {
        const double sx = bitmap->width() / canvasWidth;
        // The blur radius is taken as the Gaussian's standard deviation, in base pixels.
        const double sigma = normalizedMosaicBlurRadius(blurRadius) * sx;
        pixels = MosaicFilters::gaussianBlur(*bitmap, crop, sigma);
    }
    if (pixels.isNull()) {
        return std::nullopt;
    }
    pixels.setDevicePixelRatio(1.0);
    const QSizeF points(r.width(), r.height());
    return MosaicRegion{r, Image(points, {BitmapImageRep(pixels, points)})};
}

} // namespace zs
