/*
 * Draws a named image, scaled to the widget's shorter side, at an angle that an endless linear
 * animation moves from 0 to 360 degrees; each new value is stored and triggers a repaint.
 */
#include "RotatingImageView.h"

#include "AssetImages.h"

#include <QPainter>

namespace zs {

RotatingImageView::RotatingImageView(QString imageName, QWidget* parent)
    : QWidget(parent), m_imageName(std::move(imageName)) {
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(360.0);
    m_animation.setDuration(int(m_duration * 1000));
    // Loops until stopped. 360 and 0 degrees look alike, so the restart is not visible.
    m_animation.setLoopCount(-1);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void RotatingImageView::startAnimating() {
    if (m_animating)
        return;
    m_animating = true;
    m_animation.start();
}

void RotatingImageView::stopAnimating() {
    if (!m_animating)
        return;
    m_animating = false;
    m_animation.stop();
    // Back to upright, so a stopped image does not freeze at a slant.
    m_angle = 0;
    update();
}

void RotatingImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal side = std::min(width(), height());
    const QPixmap pixmap =
        AssetImages::pixmap(m_imageName, QSizeF(side, side), devicePixelRatioF());
    // The origin moves to the centre first, so the rotation turns about it.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    painter.drawPixmap(QPointF(-side / 2, -side / 2), pixmap);
}

} // namespace zs
