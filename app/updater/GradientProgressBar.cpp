#include "GradientProgressBar.h"

#include "Appearance.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace zs {

namespace {

// The standard ease-out curve: control points (0, 0) and (0.58, 1).
QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// The system separator colour, light and dark.
NamedColor separatorColor() {
    return {QStringLiteral("separatorColor"), QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)};
}

} // namespace

GradientProgressBar::GradientProgressBar(QWidget* parent)
    : QWidget(parent), m_gradientColors{AssetColors::named(QStringLiteral("systemBlue"))},
      m_borderColor(separatorColor()) {
    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shownFraction = value.toReal();
        update();
    });
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { applyColors(); });
    applyColors();
}

GradientProgressBar::~GradientProgressBar() = default;

void GradientProgressBar::setProgress(double progress) {
    m_progress = std::clamp(progress, 0.0, 1.0);
    updateProgress(m_isAnimated);
}

void GradientProgressBar::setTrackColor(NamedColor color) {
    m_trackColor = std::move(color);
    applyColors();
}

void GradientProgressBar::setGradientColors(QList<NamedColor> colors) {
    m_gradientColors = std::move(colors);
    applyColors();
}

void GradientProgressBar::setBorderColor(NamedColor color) {
    m_borderColor = std::move(color);
    applyColors();
}

void GradientProgressBar::setBorderWidth(qreal width) {
    m_borderWidth = width;
    update();
}

void GradientProgressBar::setCapsule(bool capsule) {
    m_isCapsule = capsule;
    updateProgress(false);
}

void GradientProgressBar::setCornerRadius(qreal radius) {
    m_cornerRadius = radius;
    updateProgress(false);
}

qreal GradientProgressBar::radius() const {
    return m_isCapsule ? height() / 2.0 : m_cornerRadius;
}

bool GradientProgressBar::isAnimating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void GradientProgressBar::applyColors() {
    const bool dark = Appearance::isDarkPalette(palette());
    m_resolvedTrack = m_trackColor.resolved(dark);
    m_resolvedBorder = m_borderColor.resolved(dark);
    m_resolvedGradient.clear();
    for (const NamedColor& color : m_gradientColors)
        m_resolvedGradient.push_back(color.resolved(dark));
    if (m_resolvedGradient.size() == 1)
        m_resolvedGradient.push_back(m_resolvedGradient.front());
    update();
}

QPainterPath GradientProgressBar::fillShape(qreal width, qreal height, qreal radius) {
    QPainterPath path;
    const qreal r = std::min(radius, width / 2);
    path.addRoundedRect(QRectF(0, 0, width, height), r, r);
    return path;
}

QPainterPath GradientProgressBar::fillPath() const {
    if (!hasSize())
        return {};
    // Settled, the fill follows the size at once (a hidden bar gets no resize events).
    const double fraction = isAnimating() ? m_shownFraction : m_progress;
    return fillShape(width() * fraction, height(), radius());
}

QPainterPath GradientProgressBar::borderPath() const {
    QPainterPath path;
    if (!hasSize() || m_borderWidth <= 0)
        return path;
    const qreal half = m_borderWidth / 2;
    const qreal r = std::max(radius() - half, 0.0);
    path.addRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), r, r);
    return path;
}

void GradientProgressBar::updateProgress(bool animated) {
    if (!hasSize()) {
        m_animation->stop();
        m_shownTarget = m_progress;
        return;
    }
    const double from = isAnimating() ? m_shownFraction : m_shownTarget;
    m_animation->stop();
    m_shownTarget = m_progress;
    m_shownFraction = from;
    if (animated && m_animationDuration > 0 && from != m_progress) {
        m_animation->setDuration(static_cast<int>(m_animationDuration * 1000));
        m_animation->setStartValue(from);
        m_animation->setEndValue(m_progress);
        m_animation->start();
    }
    update();
}

void GradientProgressBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateProgress(false);
}

void GradientProgressBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void GradientProgressBar::paintEvent(QPaintEvent*) {
    if (!hasSize())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const qreal r = std::min(radius(), std::min(bounds.width(), bounds.height()) / 2);
    QPainterPath track;
    track.addRoundedRect(bounds, r, r);
    painter.fillPath(track, m_resolvedTrack);

    painter.save();
    painter.setClipPath(track);
    QLinearGradient gradient(bounds.topLeft(), bounds.topRight());
    const int count = static_cast<int>(m_resolvedGradient.size());
    for (int i = 0; i < count; ++i)
        gradient.setColorAt(count == 1 ? 0.0 : double(i) / (count - 1), m_resolvedGradient[i]);
    if (count > 0)
        painter.fillPath(fillPath(), gradient);
    painter.restore();

    const QPainterPath border = borderPath();
    if (!border.isEmpty()) {
        painter.setPen(QPen(m_resolvedBorder, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }
}

} // namespace zs
