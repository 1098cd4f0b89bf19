#pragma once

#include "BeautifyPreset.h"
#include "Image.h"
#include "WindowShadow.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <filesystem>
#include <functional>
#include <optional>

class QPainter;
class QScreen;

namespace zs {

struct WallpaperMonitor;

/// The drawing routines of the beautify frame, shared by the live editor and the exported
/// image. The painters draw in the painter's own coordinates, which are y up (origin bottom
/// left, the painter flipped once by its owner); pictures are set upright. Painting, the
/// corner mask and the export run on the main thread.
namespace BeautifyRenderer {

/// Rounds what a drawing paints to a rect through a grey mask it keeps between uses. QPainter
/// cannot clip by a mask, so the drawing goes into a layer of the rect's device pixels that
/// the mask then cuts by alpha (white keeps, black removes, grey edges blend). Main thread
/// only.
class CornerMask {
public:
    /// Paints `draw` cut to `rect` with corners of `radius` (held to 0...half the shorter
    /// side). A rect without area paints `draw` uncut; so does a failure to make the mask or
    /// the layer (the cached mask is then kept). The mask is rebuilt only when the rect's size,
    /// the effective radius or its device pixel size (from the painter's transform) changes.
    void clip(QPainter& painter, const QRectF& rect, double radius,
              const std::function<void(QPainter&)>& draw);

    QSizeF cachedSize() const { return m_cachedSize; }
    double cachedRadius() const { return m_cachedRadius; }
    int cachedPixelWidth() const { return m_cachedPixelWidth; }
    int cachedPixelHeight() const { return m_cachedPixelHeight; }
    /// 8-bit grey: white inside the rounded rect, black outside. Null before the first build.
    const QImage& cachedImage() const { return m_cachedImage; }

private:
    QSizeF m_cachedSize{0, 0};
    double m_cachedRadius = -1;
    int m_cachedPixelWidth = 0;
    int m_cachedPixelHeight = 0;
    QImage m_cachedImage;
};

/// The shadow size the frame uses: held to 6...60, 24 when not finite.
double clampedShadowSize(double size);

/// Calls the completion once, on the main queue and never before returning, with the
/// decoded desktop picture of the screen (at most 2560 pixels on its longer side) or with
/// nothing. Pictures are decoded off the main thread, once per source for the life of the
/// process; requests for a source being decoded share that decode; a failure is not kept.
void loadWallpaper(QScreen* screen, std::function<void(std::optional<QImage>)> completion);
/// The same for a monitor given by its name, root-pixel rectangle and place in the screen list.
void loadWallpaper(const WallpaperMonitor& monitor,
                   std::function<void(std::optional<QImage>)> completion);
/// A picture file decoded for the frame (see DesktopWallpaper::decodeFile); nothing when it
/// cannot be read or would need too much memory.
std::optional<QImage> decodeWallpaper(const std::filesystem::path& file);
/// Forgets the cached pictures. Tests only: never while a decode runs.
void resetWallpaperCacheForTesting();

/// Paints the preset's gradient over the rect: the axis through the centre at the preset's
/// angle (counter-clockwise from +x), its ends at the two corners farthest back and forward,
/// which carry the pure colours. Paints nothing for the wallpaper and transparent presets.
void drawGradient(QPainter& painter, const BeautifyPreset& preset, const QRectF& rect);
/// Paints the picture to cover the rect (scaled up or down, centred, never letterboxed); sets
/// no clip. Nothing for a picture without pixels.
void drawWallpaper(QPainter& painter, const QImage& image, const QRectF& rect);
/// Grey cells of `square` from the rect's minimum corner (the lighter one), cut at the far
/// edges. Nothing for a square that is not positive or an empty rect.
void drawTransparencyCheckerboard(QPainter& painter, const QRectF& rect, double square);

/// The shadow layers of `size` (held as clampedShadowSize) for `image` drawn at `rect`;
/// `opaqueInside` as for WindowEffects::drawShadowLayer.
void drawShadow(QPainter& painter, const QImage& image, const QRectF& rect, double size, double kx,
                double ky, const QRectF& opaqueInside = QRectF());
/// The part of a picture of `size` points, rounded with `radius`, that is surely opaque, from
/// its own origin: the rect inside the corners when every pixel is opaque, else empty.
QRectF opaqueInterior(const QImage& source, QSizeF size, std::optional<double> radius);

/// A copy of the pixels with corners of `radius` points on a picture of `size` points; the
/// very same picture without a radius; nothing for a size without area or a failed bitmap.
std::optional<QImage> roundedImage(const QImage& image, std::optional<double> radius, QSizeF size);

/// The capture framed for export at its own pixel density: the background (preset, or the
/// wallpaper picture for the wallpaper preset, transparent otherwise), the shadow when
/// enabled and the capture with rounded corners drawn pixel for pixel. The margin is the
/// padding on every side when given, else the shadow's insets when the shadow is enabled,
/// else none. Every failure returns the input image unchanged.
Image renderBeautifiedImage(const Image& image, const BeautifyPreset& preset,
                            std::optional<double> padding, const std::optional<QImage>& wallpaper,
                            bool shadowEnabled, double shadowSize,
                            std::optional<double> cornerRadius);

} // namespace BeautifyRenderer
} // namespace zs
