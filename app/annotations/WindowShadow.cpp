#include "WindowShadow.h"

#include "MarkImages.h"
#include "MosaicFilters.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zs::WindowEffects {
namespace {

double reach(const ShadowLayer& layer) {
    return layer.blur * 1.2 + 5;
}

} // namespace

std::vector<ShadowLayer> shadowLayers(double size) {
    if (!(size > 0)) {
        return {};
    }
    return {
        {0.45 * size, 0.2, QSizeF(0, 0)},
        {0.52 * size, 0.56, QSizeF(0, -0.24 * size)},
        {std::max(2.0, 0.12 * size), 0.24, QSizeF(0, -std::max(1.0, 0.07 * size))},
    };
}

EdgeInsets shadowInsets(double size) {
    EdgeInsets insets;
    for (const ShadowLayer& layer : shadowLayers(size)) {
        const double r = reach(layer);
        insets.left = std::max(insets.left, r + std::max(0.0, -layer.offset.width()));
        insets.right = std::max(insets.right, r + std::max(0.0, layer.offset.width()));
        insets.top = std::max(insets.top, r + std::max(0.0, layer.offset.height()));
        insets.bottom = std::max(insets.bottom, r + std::max(0.0, -layer.offset.height()));
    }
    // The reaches are sums of binary fractions: a hair over a whole number is rounding, not
    // room the shadow needs.
    const auto whole = [](double v) { return std::ceil(v - 1e-9); };
    return {whole(insets.top), whole(insets.left), whole(insets.bottom), whole(insets.right)};
}

void drawShadowLayer(QPainter& painter, const QImage& image, const QRectF& rect,
                     const ShadowLayer& layer, double kx, double ky, const QRectF& opaqueInside) {
    QPaintDevice* device = painter.device();
    if (image.isNull() || rect.isEmpty() || device == nullptr || !(layer.opacity > 0)) {
        return;
    }
    const double extent =
        reach(layer) + std::max(std::abs(layer.offset.width()), std::abs(layer.offset.height()));
    const QRectF region = rect.adjusted(-extent, -extent, extent, extent);
    const QTransform toDevice = painter.deviceTransform();
    // A picture's size is its pixels; other devices measure in device-independent pixels.
    const double ratio = device->devType() == QInternal::Image ? 1.0 : device->devicePixelRatio();
    const QRect deviceRect(0, 0, int(std::ceil(device->width() * ratio)),
                           int(std::ceil(device->height() * ratio)));
    const QRect area = toDevice.mapRect(region).toAlignedRect().intersected(deviceRect);
    if (area.isEmpty()) {
        return;
    }
    // Device pixels are y down whatever the painter's orientation: a shadow offset upwards is
    // a negative device y.
    const QPointF shift(layer.offset.width() * kx, -layer.offset.height() * ky);

    // The platform's shadows treat the blur radius as two standard deviations.
    const double sigma = layer.blur * std::max(kx, ky) / 2;
    const std::array<int, 3> radii = MosaicFilters::boxRadiiForSigma(sigma);
    // How far the blur reads around a pixel.
    const int margin = radii[0] + radii[1] + radii[2];

    // Where the picture is opaque the shadow is erased whole, so it is never computed there: a
    // device pixel in from the edge, where interpolation may blend in the outside.
    QRect skip;
    if (!opaqueInside.isEmpty()) {
        const QRectF inside =
            toDevice.mapRect(opaqueInside.intersected(rect)).adjusted(1, 1, -1, -1);
        const int left = int(std::ceil(inside.left()));
        const int top = int(std::ceil(inside.top()));
        const int right = int(std::floor(inside.right()));
        const int bottom = int(std::floor(inside.bottom()));
        if (right > left && bottom > top) {
            skip = QRect(left, top, right - left, bottom - top).intersected(area);
        }
    }
    std::vector<QRect> parts;
    if (skip.isEmpty()) {
        parts.push_back(area);
    } else {
        const int below = skip.y() + skip.height();
        const int after = skip.x() + skip.width();
        const int areaBelow = area.y() + area.height();
        const int areaAfter = area.x() + area.width();
        parts = {QRect(area.x(), area.y(), area.width(), skip.y() - area.y()),
                 QRect(area.x(), below, area.width(), areaBelow - below),
                 QRect(area.x(), skip.y(), skip.x() - area.x(), skip.height()),
                 QRect(after, skip.y(), areaAfter - after, skip.height())};
    }

    // A repaint clipped to a dirty rectangle computes only what it shows; the blur still reads
    // the silhouette beyond it.
    const QRect shown =
        painter.hasClipping() ? toDevice.mapRect(painter.clipBoundingRect()).toAlignedRect() : area;
    for (QRect& part : parts) {
        part = part.intersected(shown);
    }

    // Back in device pixels: the world transform that undoes the device's own scale.
    const QTransform deviceMatrix = painter.worldTransform().inverted() * toDevice;
    painter.save();
    painter.setWorldTransform(deviceMatrix.inverted());
    painter.setOpacity(painter.opacity() * std::min(layer.opacity, 1.0));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const QRect& part : parts) {
        if (part.isEmpty()) {
            continue;
        }
        // The silhouette of the part and of what the blur reads around it, moved by the
        // offset; its edges are the shadow region's, as the blur extends them outward.
        const QRect window = part.adjusted(-margin, -margin, margin, margin).intersected(area);
        QImage silhouette(window.size(), QImage::Format_Alpha8);
        if (silhouette.isNull()) {
            continue;
        }
        silhouette.fill(0);
        {
            QPainter p(&silhouette);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setTransform(toDevice * QTransform::fromTranslate(shift.x() - window.x(),
                                                                shift.y() - window.y()));
            drawPixelsInRect(p, image, rect);
        }
        QImage shadow =
            MosaicFilters::gaussianBlur(silhouette, part.translated(-window.topLeft()), sigma);
        if (shadow.isNull()) {
            continue;
        }
        {
            QPainter p(&shadow);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            p.setTransform(toDevice * QTransform::fromTranslate(-part.x(), -part.y()));
            drawPixelsInRect(p, image, rect);
        }
        painter.drawImage(part.topLeft(), shadow);
    }
    painter.restore();
}

} // namespace zs::WindowEffects
