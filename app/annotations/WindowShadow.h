#pragma once

#include <QRectF>
#include <QSizeF>
#include <vector>

class QImage;
class QPainter;

namespace zs::WindowEffects {

/// One layer of the soft drop shadow: a black shadow of the picture's silhouette.
struct ShadowLayer {
    double blur = 0;    ///< blur radius, points
    double opacity = 0; ///< alpha of the black, 0 to 1
    QSizeF offset;      ///< points, y up: negative moves the shadow down
};

/// Margins around a picture, whole points.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

/// The three layers of a shadow of size s (a wide faint halo, a soft drop below, a tight
/// contact shadow); empty when s is not above 0 or not a number.
std::vector<ShadowLayer> shadowLayers(double size);
/// The room the layers of that size reach beyond the picture on each side, rounded up to
/// whole points; all zero without layers.
EdgeInsets shadowInsets(double size);

/// Paints one layer's shadow of `image` drawn upright at `rect` of a y-up painter, and
/// nothing else: the silhouette's alpha at device scale (kx, ky) moved by the layer's offset,
/// blurred by a Gaussian of standard deviation blur / 2, tinted black at the layer's opacity
/// and erased under the picture in proportion to its alpha, so only the surroundings darken.
/// The shadow reaches at most 1.2 blur + 5 + the offset beyond `rect`. Nothing for a null
/// image, an empty rect or a rect outside the device. `opaqueInside`, when not empty, is a
/// part of `rect` where the picture is known to be opaque: the shadow, erased there anyway, is
/// not computed there.
void drawShadowLayer(QPainter& painter, const QImage& image, const QRectF& rect,
                     const ShadowLayer& layer, double kx, double ky,
                     const QRectF& opaqueInside = QRectF());

} // namespace zs::WindowEffects
