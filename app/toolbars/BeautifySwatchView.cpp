/*
 * Paints one preset as a circle and turns a left click into tapped(). paintEvent() flips the
 * painter to y-up and leaves the drawing to the static drawSwatch(), which needs no widget. For a
 * wallpaper preset the picture arrives later through requestWallpaper() and
 * setWallpaperThumbnail(), which triggers a repaint; until then the placeholder is drawn.
 */
#include "BeautifySwatchView.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "BeautifyRenderer.h"
#include "GradientGeometry.h"
#include "OptionBarPainting.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace zs {

using namespace OptionBarPainting;

BeautifySwatchView::BeautifySwatchView(BeautifyPreset preset, bool isSelected, QWidget* parent)
    : QWidget(parent), m_preset(std::move(preset)), m_isSelected(isSelected) {
    setCursor(Qt::PointingHandCursor);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void BeautifySwatchView::setWallpaperThumbnail(std::optional<QImage> image) {
    m_wallpaperThumbnail = std::move(image);
    update();
}

void BeautifySwatchView::requestWallpaper(QScreen* screen) {
    if (!m_preset.isWallpaper)
        return;
    // The picture may arrive after the swatch has been deleted, for instance when its bar is
    // rebuilt. The QPointer is null by then and the result is dropped. An empty result leaves the
    // placeholder in place.
    QPointer<BeautifySwatchView> weak(this);
    BeautifyRenderer::loadWallpaper(screen, [weak](std::optional<QImage> image) {
        if (weak && image)
            weak->setWallpaperThumbnail(std::move(image));
    });
}

void BeautifySwatchView::drawSwatch(QPainter& painter, QSizeF size, const BeautifyPreset& preset,
                                    bool isSelected, const std::optional<QImage>& thumbnail) {
    const bool dark = Appearance::shared().isDark();
    const QRectF bounds(QPointF(0, 0), size);
    // At size 24 a selected circle is 22 wide and an unselected one 20.
    const double inset = isSelected ? 1 : 2;
    const QRectF square = bounds.adjusted(inset, inset, -inset, -inset);
    QPainterPath circle;
    circle.addEllipse(square);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.save();
    painter.setClipPath(circle);
    if (preset.isTransparent) {
        BeautifyRenderer::drawTransparencyCheckerboard(painter, square, 4);
    } else if (preset.isWallpaper && thumbnail && !thumbnail->isNull()) {
        // Pictures are drawn upright: the painter is y-up, so the image is flipped back.
        painter.save();
        // Mirrors the square onto itself: y becomes top + bottom - y. With edges at 1 and 23, 1
        // maps to 23 and back.
        painter.translate(0, square.top() + square.bottom());
        painter.scale(1, -1);
        painter.drawImage(square, *thumbnail);
        painter.restore();
    } else if (preset.isWallpaper) {
        painter.fillRect(square, placeholderGround());
        // In y-up coordinates the half from the centre towards larger y is the upper one. The sky
        // goes over the ground, so it must be painted second.
        painter.fillRect(
            QRectF(square.left(), square.center().y(), square.width(), square.height() / 2),
            placeholderSky());
    } else if (preset.startColor.isValid() && preset.endColor.isValid()) {
        // The gradient helper speaks Qt's y-down coordinates: undo this painter's flip for it.
        painter.save();
        painter.translate(0, square.top() + square.bottom());
        painter.scale(1, -1);
        QLinearGradient gradient = GradientGeometry::forAngle(square, preset.angleDegrees);
        gradient.setColorAt(0, preset.startColor);
        gradient.setColorAt(1, preset.endColor);
        painter.fillRect(square, gradient);
        painter.restore();
    } else {
        // Without two valid colours there is no gradient to build, so the start colour fills the
        // circle.
        painter.fillRect(square, preset.startColor);
    }
    // Drops the circular clip, which would otherwise cut the outline and the ring drawn next.
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(AdaptivePalette::border().resolved(dark), 0.5));
    painter.drawEllipse(square);
    if (isSelected) {
        painter.setPen(QPen(color("Color2B6EE5"), 2));
        // The ring is 2 wide and centred on the bounds, so its inner edge lies 1 inside, just
        // where the selected circle begins.
        painter.drawEllipse(bounds);
    }
}

void BeautifySwatchView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    flipPainter(painter, height());
    drawSwatch(painter, size(), m_preset, m_isSelected, m_wallpaperThumbnail);
}

void BeautifySwatchView::mousePressEvent(QMouseEvent* event) {
    // Pressing another button clears the flag, so a left release after it does not count as a
    // click.
    m_pressed = event->button() == Qt::LeftButton;
}

void BeautifySwatchView::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared before the signal, so the slots find the swatch idle, and a release outside also
    // ends the press.
    m_pressed = false;
    if (click)
        emit tapped(this);
}

} // namespace zs
