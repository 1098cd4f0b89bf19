/*
 * Draws a push button as a rounded gradient fill with an optional border and a centred single-line
 * title. Setters store a value, refresh whatever is derived from it and request a repaint; those
 * that affect the size also tell the layout. Gradient end points and the fill and border colours
 * are cached for paintEvent(), so a change to the angle, the colours or the palette has to pass
 * through the matching update method. Title colour and font are worked out at each paint instead.
 * Pressing and releasing animate the opacity of the fill alone.
 */
#include "GradientButton.h"

#include "Appearance.h"
#include "GradientGeometry.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace zs {

namespace {

constexpr int kHighlightMilliseconds = 100;

QList<QColor> resolveAll(const QList<NamedColor>& colors, bool dark) {
    QList<QColor> out;
    for (const NamedColor& color : colors)
        out.push_back(color.resolved(dark));
    return out;
}

} // namespace

GradientButton::GradientButton(QWidget* parent)
    : QAbstractButton(parent), m_gradientColors{NamedColor::fixed(Qt::white),
                                                NamedColor::fixed(Qt::white)} {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    m_opacityAnimation = new QVariantAnimation(this);
    m_opacityAnimation->setDuration(kHighlightMilliseconds);
    connect(m_opacityAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_gradientOpacity = v.toReal();
        update();
    });
    // Cached colours belong to one appearance, so a switch between light and dark has to resolve
    // them again.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { updateColors(); });
    connect(this, &QAbstractButton::pressed, this, [this] { setHighlighted(true); });
    connect(this, &QAbstractButton::released, this, [this] { setHighlighted(false); });
    // Fills the caches that paintEvent() reads, before the first paint can happen.
    updateGradientDirection();
    updateColors();
    updateTitle();
}

GradientButton::~GradientButton() = default;

void GradientButton::setGradientColors(QList<NamedColor> colors) {
    m_gradientColors = std::move(colors);
    updateColors();
}

void GradientButton::setGradientAngle(double degrees) {
    m_gradientAngle = degrees;
    updateGradientDirection();
}

void GradientButton::setBorderColor(NamedColor color) {
    m_borderColor = std::move(color);
    updateColors();
}

// The border is drawn inside the bounds, so its width doesn't enter sizeHint() and a repaint is
// enough.
void GradientButton::setBorderWidth(qreal width) {
    m_borderWidth = width;
    update();
}

void GradientButton::setCustomCornerRadius(std::optional<qreal> radius) {
    m_customCornerRadius = radius;
    update();
}

void GradientButton::setTitleColor(NamedColor color) {
    m_titleColor = std::move(color);
    updateTitle();
}

// Insets count only in sizeHint(), hence a new layout pass; painting centres the title in the full
// bounds.
void GradientButton::setContentInsets(QMargins insets) {
    m_contentInsets = insets;
    updateGeometry();
}

void GradientButton::setTitle(const QString& title) {
    setText(title);
    updateTitle();
    updateGeometry();
}

void GradientButton::setTitleFont(const QFont& font) {
    m_font = font;
    updateTitle();
    updateGeometry();
}

QFont GradientButton::titleFont() const {
    if (m_font)
        return *m_font;
    QFont font = QWidget::font();
    // Sizes are in device-independent pixels, as everywhere in the window.
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

// Returns start and end in unit coordinates: 0 gives (0.5, 0) to (0.5, 1), 90 gives (0, 0.5) to
// (1, 0.5).
std::pair<QPointF, QPointF> GradientButton::gradientPoints(double degrees) {
    // fmod keeps the sign, so -90 stays -90 here and becomes 270 below.
    double a = std::fmod(degrees, 360.0);
    if (a < 0)
        a += 360.0;
    const double r = (90.0 - a) * std::numbers::pi / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    // Dividing by the larger component pushes both points out to the edge of the unit square: at
    // 45 degrees c and s are equal, giving (0, 0) to (1, 1) rather than points on the inscribed
    // circle. m can't be zero, as sine and cosine never vanish together.
    const double m = std::max(std::abs(c), std::abs(s));
    return {QPointF(0.5 - 0.5 * c / m, 0.5 - 0.5 * s / m),
            QPointF(0.5 + 0.5 * c / m, 0.5 + 0.5 * s / m)};
}

void GradientButton::updateGradientDirection() {
    m_points = gradientPoints(m_gradientAngle);
    update();
}

void GradientButton::updateColors() {
    const bool dark = Appearance::isDarkPalette(palette());
    m_resolvedColors = resolveAll(m_gradientColors, dark);
    m_resolvedBorder = m_borderColor.resolved(dark);
    update();
}

void GradientButton::updateTitle() {
    update();
}

QColor GradientButton::currentTitleColor() const {
    const bool dark = Appearance::isDarkPalette(palette());
    return (m_highlighted ? m_highlightedTitleColor : m_titleColor).resolved(dark);
}

void GradientButton::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    updateTitle();
    m_opacityAnimation->stop();
    // Starts from the opacity reached so far, so a release halfway through the fade, at 0.9 say,
    // continues from 0.9 without a jump.
    m_opacityAnimation->setStartValue(m_gradientOpacity);
    m_opacityAnimation->setEndValue(highlighted ? 0.8 : 1.0);
    m_opacityAnimation->start();
}

qreal GradientButton::cornerRadius() const {
    return m_customCornerRadius ? *m_customCornerRadius : height() / 2.0;
}

QSize GradientButton::sizeHint() const {
    QSizeF text(0, 0);
    if (!title().isEmpty())
        text = QFontMetricsF(titleFont()).size(Qt::TextSingleLine, title());
    // Rounded up so that fractional text widths still fit: 41.2 becomes 42, and with insets of 8
    // on both sides the hint is 58.
    const int w = static_cast<int>(std::ceil(text.width()));
    const int h = static_cast<int>(std::ceil(text.height()));
    return {std::max(20, m_contentInsets.left() + w + m_contentInsets.right()),
            std::max(20, m_contentInsets.top() + h + m_contentInsets.bottom())};
}

void GradientButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        updateColors();
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // Limits the radius to half the shorter side: a custom radius of 20 on a 100 by 30 button is
    // drawn as 15.
    const qreal radius = std::min(cornerRadius(), std::min(bounds.width(), bounds.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);

    QLinearGradient gradient =
        GradientGeometry::forUnitPoints(bounds, m_points.first, m_points.second);
    const int count = static_cast<int>(m_resolvedColors.size());
    // Spreads the colours evenly, three landing at 0, 0.5 and 1. A single colour would divide by
    // zero, so it is placed at both ends instead.
    for (int i = 0; i < count; ++i)
        gradient.setColorAt(count == 1 ? 0.0 : double(i) / (count - 1), m_resolvedColors[i]);
    if (count == 1)
        gradient.setColorAt(1.0, m_resolvedColors[0]);
    painter.setOpacity(m_gradientOpacity);
    if (count > 0)
        painter.fillPath(shape, gradient);
    // Restores full opacity so the press fade leaves border and title untouched.
    painter.setOpacity(1);

    // The border lies inside the bounds, as a layer's border does.
    if (m_borderWidth > 0 && m_resolvedBorder.alpha() > 0) {
        // A pen straddles its path, so the path moves in by half the width: a border of 2 runs 1
        // inside the edge and covers 0 to 2. The radius shrinks equally, but not below 0.
        const qreal half = m_borderWidth / 2;
        QPainterPath border;
        const qreal inner = std::max(radius - half, 0.0);
        border.addRoundedRect(bounds.adjusted(half, half, -half, -half), inner, inner);
        painter.setPen(QPen(m_resolvedBorder, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(border);
    }

    painter.setFont(titleFont());
    painter.setPen(currentTitleColor());
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, title());
}

} // namespace zs
