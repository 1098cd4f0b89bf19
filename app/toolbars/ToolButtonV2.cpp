/*
 * Paints a strip button as a plate chosen by state with a white image on top. Whether there is an
 * image is settled once in the constructor, and paintEvent renders it on first need and keeps it
 * in m_image. The kept image is rendered again when the device's pixel ratio changes, while the
 * plate is drawn anew in each paint.
 */
#include "ToolButtonV2.h"

#include "AssetColors.h"
#include "AssetImages.h"
#include "GradientGeometry.h"

#include <QPainter>
#include <QPainterPath>

namespace zs {

namespace {

// Looks the first name up and falls back to the second, so a missing catalogue entry still gives a
// usable plate colour. The light variant is taken whatever the appearance.
QColor catalogueColor(const char* name, const char* standIn) {
    if (const auto color = AssetColors::find(QString::fromLatin1(name)))
        return color->light;
    return AssetColors::named(QString::fromLatin1(standIn)).light;
}

} // namespace

ToolButtonV2::ToolButtonV2(std::optional<QString> imageName, const QRect& frame, QWidget* parent)
    : HoverTipButton(frame, parent), m_imageName(std::move(imageName)) {
    m_hasImage = m_imageName && AssetImages::contains(*m_imageName);
}

const QList<QColor>& ToolButtonV2::selectedGradientColors() {
    // Built on the first call and shared by all buttons from then on. The order matters, as
    // paintEvent puts entry 0 at the start of the gradient and entry 1 at its end.
    static const QList<QColor> colors = {catalogueColor("#6233FFF5", "systemPurple"),
                                         catalogueColor("#1E83E8F5", "systemBlue")};
    return colors;
}

void ToolButtonV2::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(alphaValue());
    const QRectF bounds = rect();
    if (isSelected() || isHovered()) {
        QPainterPath plate;
        plate.addRoundedRect(bounds, cornerRadius, cornerRadius);
        if (isSelected()) {
            QLinearGradient gradient = GradientGeometry::forAngle(bounds, selectedGradientAngle);
            const QList<QColor>& colors = selectedGradientColors();
            gradient.setColorAt(0, colors.at(0));
            gradient.setColorAt(1, colors.at(1));
            painter.fillPath(plate, gradient);
        } else {
            painter.fillPath(plate, AssetColors::named(QStringLiteral("Color344671")).light);
        }
    }
    if (!m_hasImage)
        return;
    // The device, not the widget: a render into a high-density image draws sharp strokes too.
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The initial ratio of 0 matches no real device. A render that came back null is tried again
    // at the next paint.
    if (m_image.isNull() || m_imageRatio != ratio) {
        // Rendered at the screen's ratio, so the strokes stay sharp on a high-density screen.
        const qreal side = std::min({imageSide, bounds.width(), bounds.height()});
        // A 16 × 30 button gets a side of 16, so the image stays within the smaller dimension;
        // m_hasImage has already ensured that the name is set.
        m_image = AssetImages::render(*m_imageName, QSizeF(side, side), ratio,
                                      AssetColors::named(QStringLiteral("ColorFFFFFF")).light);
        m_imageRatio = ratio;
    }
    if (m_image.isNull())
        return;
    const QSizeF size = m_image.deviceIndependentSize();
    const QPointF origin(bounds.center().x() - size.width() / 2,
                         bounds.center().y() - size.height() / 2);
    painter.drawImage(QRectF(origin, size), m_image);
}

} // namespace zs
