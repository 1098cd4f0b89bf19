#pragma once

#include "Image.h"
#include "WindowShadow.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <stop_token>

class QPainter;

// The image work on pictures of single windows: the final picture of a window capture, rounded
// corners, the clip to a window's outline and the drop shadow (its recipe is in WindowShadow.h).
// Nothing here holds state; every operation may run on any thread. Pictures are pixels
// (QImage), images carry their size in points.
namespace zs::WindowEffects {

/// The alpha of a picture as a mask of its own.
struct AlphaMaskAnalysis {
    /// 8-bit grey, one byte per pixel, equal to the picture's alpha.
    QImage mask;
    /// The pixel rectangle (top-left origin) enclosing every pixel whose alpha is above 3;
    /// none when there is none.
    std::optional<QRect> visibleBounds;
};

/// True when the window only partly covers the display (both in one space): either rectangle
/// empty or infinite, the two apart, the window narrower than the display by more than a point
/// on a side, or less than 90 % of the display's height covered.
bool isPartialDisplayWindow(const QRectF& window, const QRectF& displayBounds);

/// The picture's alpha drawn at the given pixel size; none for a size without pixels or when
/// the stop token is triggered (checked every 64 rows).
std::optional<AlphaMaskAnalysis> alphaMaskAnalysis(const QImage& picture, int pixelWidth,
                                                   int pixelHeight, std::stop_token stop = {});

/// True when the visible pixels reach within max(4, 1 % of the shorter side) pixels of every
/// edge of the mask; false without visible pixels.
bool windowShapeFillsFrame(const AlphaMaskAnalysis& analysis);

/// The base picture kept only where the window picture is opaque (weighted by its alpha, the
/// window scaled to the base's size). None for a window picture without alpha, one whose
/// outline does not fill its frame, or a base without pixels.
std::optional<QImage> maskedByWindowShape(const QImage& window, const QImage& base,
                                          std::stop_token stop = {});

/// A mask of the pixel size: opaque white but outside four continuous (superelliptic) corners
/// of the radius in points, held to half the shorter point side. Only the corner blocks are
/// rendered, at 4x and scaled down. None for a point size without area or a failed bitmap.
std::optional<QImage> cornerMask(int pixelWidth, int pixelHeight, QSizeF pointSize,
                                 double cornerRadius);

/// The picture cut by a grey mask (white keeps, black removes; scaled to the picture). None for
/// a picture without pixels.
std::optional<QImage> applyMask(const QImage& mask, const QImage& picture);

/// The image with transparent rounded corners of the radius in points; the image unchanged
/// when anything fails.
Image maskedWindowImage(const Image& image, double cornerRadius);

/// Clips the painter to the image's alpha outline placed in `rect`; false (and no clip) for an
/// image without pixels.
bool clipToWindowMask(QPainter& painter, const Image& image, const QRectF& rect);

/// The image on a canvas grown by shadowInsets(size), with the three shadow layers of that size
/// beneath it; the image unchanged for a size not above 0 or on any failure.
Image shadowedWindowImage(const Image& image, double shadowSize);

/// The picture a window capture ends with: the placeholder (the frozen crop) cut to the live
/// window's outline when the selection only partly covers its display and the window picture
/// allows it, else the placeholder with 16-point rounded corners. With `keepsFallbackImage`
/// there are no rounded corners: none tells the caller to use its fallback picture. None when
/// there is no placeholder, on a failure, or when the stop token is triggered.
std::optional<QImage> finalWindowImage(const std::optional<QImage>& placeholder,
                                       const QRectF& selectionRect, const QRectF& displayBounds,
                                       const std::optional<QImage>& windowPicture,
                                       bool keepsFallbackImage, QSizeF placeholderPointSize,
                                       std::stop_token stop = {});

/// The corner radius of a final window picture, in points.
inline constexpr double finalCornerRadius = 16;

} // namespace zs::WindowEffects
