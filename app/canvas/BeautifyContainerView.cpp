/*
 * Sizes this view around the canvas widget and paints the background and shadow that show beneath
 * it. A change of zoom or turn enters through canvasGeometryDidChange, which sizes the canvas
 * widget; layoutCanvas then fits the container around it, and drawRegion reads the canvas's place
 * back from the widget's geometry. shadowSource caches the silhouette and its opaque part
 * together, so drawRegion has to call it before it reads the fraction. The canvas is reached
 * through liveCanvas because its widget can be destroyed first.
 */
#include "BeautifyContainerView.h"

#include "BeautifyFramedCanvas.h"
#include "BeautifyRenderer.h"
#include "MarkImages.h"
#include "WindowShadow.h"

#include <QPainter>
#include <cmath>

namespace zs {
namespace {

// Quarter turns clockwise on screen, as the region transform counts them; the rotation
// counts counter-clockwise.
int clockwiseTurns(ImageRotation rotation) {
    // Depends on the enum's numeric values: 1 gives 3 turns and 3 gives 1. The modulo turns the 4
    // that a value of 0 would give back into 0.
    return (4 - static_cast<int>(rotation)) % 4;
}

bool swapsSides(ImageRotation rotation) {
    return rotation == ImageRotation::left || rotation == ImageRotation::right;
}

constexpr double kCheckerboardSquare = 14;

} // namespace

BeautifyContainerView::BeautifyContainerView(BeautifyFramedCanvas& canvas, QWidget* parent)
    : EditorDrawingRegion(parent), m_canvas(&canvas), m_canvasRegion(canvas.canvasRegion()) {
    setBoundsTransform({1.0, 0, true});
    if (m_canvasRegion) {
        resize(m_canvasRegion->size());
        m_canvasRegion->setParent(this);
        m_canvasRegion->move(0, 0);
        // Qt hides a widget when its parent changes, so it has to be shown again.
        m_canvasRegion->show();
    }
}

BeautifyContainerView::~BeautifyContainerView() = default;

// m_canvas is a plain pointer and can't tell when its target goes. The QPointer to the widget
// turns null by itself, so it stands guard for both.
BeautifyFramedCanvas* BeautifyContainerView::liveCanvas() const {
    return m_canvasRegion ? m_canvas : nullptr;
}

// Bounds of 300 × 200 at zoom 2 give 600 × 400, or 400 × 600 when the canvas is turned left or
// right.
QSizeF BeautifyContainerView::canvasDisplaySize() const {
    BeautifyFramedCanvas* canvas = liveCanvas();
    if (canvas == nullptr) {
        return {0, 0};
    }
    const double zoom = canvas->presentationScale();
    const QSizeF bounds = m_canvasRegion->bounds().size();
    QSizeF shown(bounds.width() * zoom, bounds.height() * zoom);
    if (swapsSides(canvas->imageRotation())) {
        shown.transpose();
    }
    return shown;
}

void BeautifyContainerView::setPreset(const std::optional<BeautifyPreset>& preset) {
    m_beautifyPreset = preset;
    if (!preset) {
        // The turn and radius keys stay: without an image they match nothing.
        m_cachedShadowImage.reset();
        m_cachedShadowSource = QImage();
        m_cachedOpaqueFraction = QRectF();
    }
    if (BeautifyFramedCanvas* canvas = liveCanvas()) {
        const bool backdrop = !preset.has_value();
        // Compared first, so that going from one preset to another doesn't repaint the canvas for
        // an unchanged backdrop.
        if (canvas->drawsTransparencyBackdrop() != backdrop) {
            canvas->setDrawsTransparencyBackdrop(backdrop);
            m_canvasRegion->setNeedsDisplay();
        }
    }
    // The insets come and go with the preset, so the frame and the canvas's offset have to be
    // worked out again.
    layoutCanvas();
    setNeedsDisplay();
}

// Moves the canvas but never resizes it, so the canvas widget must already have its display size.
// For a 400 × 300 canvas with insets of 30 left and right, 20 above and 40 below, the container
// becomes 460 × 360 and the canvas sits at (30, 20).
void BeautifyContainerView::layoutCanvas() {
    if (liveCanvas() == nullptr) {
        return;
    }
    const QSizeF shown = canvasDisplaySize();
    QSizeF size = shown;
    QPointF corner(0, 0); // the canvas's top-left corner, widget coordinates
    if (m_beautifyPreset && shown.width() > 0 && shown.height() > 0) {
        const auto insets =
            WindowEffects::shadowInsets(BeautifyRenderer::clampedShadowSize(m_shadowSize));
        size = QSizeF(shown.width() + insets.left + insets.right,
                      shown.height() + insets.top + insets.bottom);
        corner = QPointF(insets.left, insets.top);
    }
    const QSize frame(int(std::lround(size.width())), int(std::lround(size.height())));
    if (this->size() != frame) {
        resize(frame);
    }
    const QPoint origin(int(std::lround(corner.x())), int(std::lround(corner.y())));
    if (m_canvasRegion->pos() != origin) {
        m_canvasRegion->move(origin);
    }
}

void BeautifyContainerView::canvasGeometryDidChange() {
    if (BeautifyFramedCanvas* canvas = liveCanvas()) {
        const double zoom = canvas->presentationScale();
        const QSizeF bounds = m_canvasRegion->bounds().size();
        BoundsTransform transform = m_canvasRegion->boundsTransform();
        // Only the scale and the turn are replaced; the canvas keeps its own y direction.
        transform.scale = zoom;
        transform.quarterTurns = clockwiseTurns(canvas->imageRotation());
        m_canvasRegion->setBoundsTransform(transform);
        QSizeF shown(bounds.width() * zoom, bounds.height() * zoom);
        if (swapsSides(canvas->imageRotation())) {
            shown.transpose();
        }
        m_canvasRegion->resize(int(std::lround(shown.width())), int(std::lround(shown.height())));
    }
    layoutCanvas();
    setNeedsDisplay();
}

QRectF BeautifyContainerView::drawingBounds() const {
    return m_beautifyPreset ? bounds() : QRectF();
}

// Uses the widget's rounded geometry, not the computed size, so the shadow lines up with the
// pixels the canvas covers. A 400 × 300 canvas at (30, 20) in a 460 × 360 view lies at y = 360 -
// 20 - 300 = 40 once y points up.
QRectF BeautifyContainerView::canvasRect() const {
    const QRectF widget(m_canvasRegion->geometry());
    return regionToWidget().inverted().mapRect(widget);
}

// The result points into this object, and a later call or setPreset can replace its content. A
// failed step returns null before any cache field is written, so the next call tries again.
const QImage* BeautifyContainerView::shadowSource() {
    BeautifyFramedCanvas* canvas = liveCanvas();
    if (canvas == nullptr) {
        return nullptr;
    }
    const std::optional<Image> base = canvas->shadowBaseImage();
    if (!base) {
        return nullptr;
    }
    const ImageRotation rotation = canvas->imageRotation();
    const std::optional<double> radius = canvas->beautifyCornerRadius();
    if (m_cachedShadowImage && isSameImage(*m_cachedShadowImage, *base) &&
        m_cachedShadowRotation == rotation && m_cachedShadowCornerRadius == radius &&
        !m_cachedShadowSource.isNull()) {
        return &m_cachedShadowSource;
    }
    // Turned before the corners are rounded, since the rounding is given the turned image's size.
    const std::optional<Image> turned = rotateImage(*base, rotation);
    if (!turned) {
        return nullptr;
    }
    const std::optional<QImage> pixels = turned->bestCGImage();
    if (!pixels || pixels->isNull()) {
        return nullptr;
    }
    const std::optional<QImage> rounded =
        BeautifyRenderer::roundedImage(*pixels, radius, turned->size());
    if (!rounded) {
        return nullptr;
    }
    m_cachedShadowImage = base;
    m_cachedShadowRotation = rotation;
    m_cachedShadowCornerRadius = radius;
    m_cachedShadowSource = *rounded;
    const QSizeF size = turned->size();
    const QRectF opaque = BeautifyRenderer::opaqueInterior(*pixels, size, radius);
    // Kept as fractions because the cache outlives zoom changes. An opaque area of (10, 10, 180,
    // 80) in a 200 × 100 image becomes (0.05, 0.1, 0.9, 0.8); on a canvas shown at 400 × 200 it is
    // 360 × 160.
    m_cachedOpaqueFraction =
        opaque.isEmpty() ? QRectF()
                         : QRectF(opaque.x() / size.width(), opaque.y() / size.height(),
                                  opaque.width() / size.width(), opaque.height() / size.height());
    return &m_cachedShadowSource;
}

void BeautifyContainerView::drawRegion(QPainter& painter) {
    if (!m_beautifyPreset || liveCanvas() == nullptr) {
        return;
    }
    const QSizeF shown = canvasDisplaySize();
    // Written as a negated comparison so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(shown.width() > 0) || !(shown.height() > 0)) {
        return;
    }
    const QRectF whole = bounds();
    const QRectF canvas = canvasRect();
    const BeautifyPreset& preset = *m_beautifyPreset;
    // Transparency wins over wallpaper, and a wallpaper preset without a picture falls through to
    // the gradient.
    if (preset.isTransparent) {
        BeautifyRenderer::drawTransparencyCheckerboard(painter, whole, kCheckerboardSquare);
    } else if (preset.isWallpaper && m_wallpaperImage) {
        BeautifyRenderer::drawWallpaper(painter, *m_wallpaperImage, whole);
    } else {
        BeautifyRenderer::drawGradient(painter, preset, whole);
    }
    // Without a silhouette the background still stands, just with no shadow.
    if (const QImage* silhouette = shadowSource()) {
        const QRectF opaque =
            m_cachedOpaqueFraction.isEmpty()
                ? QRectF()
                : QRectF(canvas.x() + m_cachedOpaqueFraction.x() * canvas.width(),
                         canvas.y() + m_cachedOpaqueFraction.y() * canvas.height(),
                         m_cachedOpaqueFraction.width() * canvas.width(),
                         m_cachedOpaqueFraction.height() * canvas.height());
        // The live view works at one device pixel per point for the shadow, blur unscaled.
        BeautifyRenderer::drawShadow(painter, *silhouette, canvas, m_shadowSize, 1, 1, opaque);
    }
}

} // namespace zs
