/*
 * Paints a toolbar button in two layers, a rounded plate and a tinted image, from the state held
 * by HoverTipButton. Each paint asks for the colours and the image afresh, so a change of
 * selection or appearance shows at the next repaint without any bookkeeping here.
 */
#include "ToolButton.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "AssetImages.h"

#include <QPainter>
#include <QPainterPath>

namespace zs {

ToolButton::ToolButton(const QRect& frame, NamedColor normalColor, NamedColor selectedColor,
                       QWidget* parent)
    : HoverTipButton(frame, parent), m_normalColor(std::move(normalColor)),
      m_selectedColor(std::move(selectedColor)) {}

void ToolButton::setImageName(std::optional<QString> name) {
    m_imageName = std::move(name);
    update();
}

QColor ToolButton::contentTintColor() const {
    const bool dark = Appearance::shared().isDark();
    return (isSelected() ? m_selectedColor : m_normalColor).resolved(dark);
}

qreal ToolButton::imageOpacity() const {
    // Disabled is tested first and so wins over pressed.
    if (!isEnabled())
        return 0.5;
    return isDown() ? 0.65 : 1.0;
}

void ToolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plate takes the button's own alpha alone; the pressed and disabled fading applies to the
    // image further down.
    painter.setOpacity(alphaValue());
    const QRectF bounds = rect();
    if (isSelected() || isHovered()) {
        QPainterPath plate;
        plate.addRoundedRect(bounds.adjusted(2, 2, -2, -2), 6, 6);
        painter.fillPath(plate, AdaptivePalette::resolvedColor(AdaptivePalette::selectedFill(),
                                                               Appearance::shared().isDark()));
    }
    if (!m_imageName)
        return;
    const QImage image =
        AssetImages::render(*m_imageName, QSizeF(imageSide, imageSide),
                            painter.device()->devicePixelRatioF(), contentTintColor());
    if (image.isNull())
        return;
    // The size in points, not pixels: a 40 × 40 image at ratio 2 counts as 20 × 20 and is centred
    // as such.
    const QSizeF size = image.deviceIndependentSize();
    const QPointF origin(bounds.center().x() - size.width() / 2,
                         bounds.center().y() - size.height() / 2);
    painter.setOpacity(alphaValue() * imageOpacity());
    painter.drawImage(QRectF(origin, size), image);
}

} // namespace zs
