#pragma once

#include "Image.h"
#include "MarkStyles.h"

#include <QRect>
#include <QRectF>
#include <optional>

namespace zs {

/// A rendered mosaic: the part of the requested region that lies on the canvas (canvas
/// coordinates, y-up) and its picture, whose size in points is that rect's size and whose
/// pixels have the base picture's density.
struct MosaicRegion {
    QRectF rect;
    Image pixelatedImage;
};

/// The pixel rect of a canvas region in a picture of pixelWidth x pixelHeight that covers
/// (0, 0, canvasWidth, canvasHeight): flipped to the picture's top-down rows, each axis scaled
/// by its own factor, grown to whole pixels and clipped to the picture.
QRect mosaicPixelRect(const QRectF& region, double canvasWidth, double canvasHeight, int pixelWidth,
                      int pixelHeight);

/// Renders the mosaic picture of `region` from the base picture that fills a canvas of
/// canvasWidth x canvasHeight points. pixelate uses blocks of max(4, blockSize) base pixels
/// aligned on the region's centre; blur uses the blur radius (12 when not finite, else clamped
/// to 1 ... 48) scaled to base pixels. None for an empty canvas, a region off the canvas or
/// empty, or a base picture without pixels.
std::optional<MosaicRegion> makeMosaicImage(const Image& base, MosaicStyle style,
                                            const QRectF& region, double canvasWidth,
                                            double canvasHeight, double blockSize,
                                            double blurRadius);

} // namespace zs
