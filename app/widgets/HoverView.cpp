/*
 * A widget whose setters store parts of its look and ask for a repaint, and whose paintEvent picks
 * the fill and border for the present state and hands them to HoverPainting. Selection outranks
 * hovering in these choices. Gradient and plain colour are picked separately, and a gradient list
 * with entries wins over the plain colour when painted. Enter and leave events drive the hover
 * flag.
 */
#include "HoverView.h"

#include "Appearance.h"
#include "HoverPainting.h"

#include <QPainter>
#include <QPainterPath>

namespace zs {

HoverView::HoverView(QWidget* parent) : QWidget(parent) {
    // QWidget::update has several overloads, so the one without arguments must be named. With this
    // as the receiver, the connection ends when the widget is destroyed.
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

// The generated setters do not compare old and new values. update() only queues a paint, so
// setting several properties in a row normally costs one repaint.
#define ZS_HOVER_SETTER(function, member, type)                                                    \
    void HoverView::function(type value) {                                                         \
        member = std::move(value);                                                                 \
        update();                                                                                  \
    }

ZS_HOVER_SETTER(setNormalColor, m_normalColor, NamedColor)
ZS_HOVER_SETTER(setHoverColor, m_hoverColor, NamedColor)
ZS_HOVER_SETTER(setSelectedColor, m_selectedColor, std::optional<NamedColor>)
ZS_HOVER_SETTER(setNormalGradientColors, m_normalGradientColors, std::optional<QList<NamedColor>>)
ZS_HOVER_SETTER(setHoverGradientColors, m_hoverGradientColors, std::optional<QList<NamedColor>>)
ZS_HOVER_SETTER(setSelectedGradientColors, m_selectedGradientColors,
                std::optional<QList<NamedColor>>)
ZS_HOVER_SETTER(setBorderWidth, m_borderWidth, qreal)
ZS_HOVER_SETTER(setBorderColor, m_borderColor, NamedColor)
ZS_HOVER_SETTER(setHoverBorderColor, m_hoverBorderColor, NamedColor)
ZS_HOVER_SETTER(setSelectedBorderColor, m_selectedBorderColor, std::optional<NamedColor>)
ZS_HOVER_SETTER(setNormalBorderGradientColors, m_normalBorderGradientColors,
                std::optional<QList<NamedColor>>)
ZS_HOVER_SETTER(setHoverBorderGradientColors, m_hoverBorderGradientColors,
                std::optional<QList<NamedColor>>)
ZS_HOVER_SETTER(setSelectedBorderGradientColors, m_selectedBorderGradientColors,
                std::optional<QList<NamedColor>>)
ZS_HOVER_SETTER(setCornerRadius, m_cornerRadius, qreal)
ZS_HOVER_SETTER(setGradientAngle, m_gradientAngle, double)
ZS_HOVER_SETTER(setHovering, m_isHovering, bool)

#undef ZS_HOVER_SETTER

void HoverView::setSelected(bool selected) {
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    update();
}

std::optional<QList<NamedColor>> HoverView::currentFillGradientColors() const {
    if (m_isSelected) {
        if (m_selectedGradientColors)
            return m_selectedGradientColors;
        // A selected plain colour has to suppress the hover gradient here, because
        // HoverPainting::fill would prefer the gradient and the colour would never show.
        if (m_selectedColor)
            return std::nullopt;
        return m_hoverGradientColors;
    }
    return m_isHovering ? m_hoverGradientColors : m_normalGradientColors;
}

NamedColor HoverView::currentFillColor() const {
    if (m_isSelected)
        return m_selectedColor.value_or(m_hoverColor);
    return m_isHovering ? m_hoverColor : m_normalColor;
}

// Follows the fill's order of fallback but looks at the border members alone, so a selected view
// may combine its own fill with the hover border.
std::optional<QList<NamedColor>> HoverView::currentBorderGradientColors() const {
    if (m_isSelected) {
        if (m_selectedBorderGradientColors)
            return m_selectedBorderGradientColors;
        if (m_selectedBorderColor)
            return std::nullopt;
        return m_hoverBorderGradientColors;
    }
    return m_isHovering ? m_hoverBorderGradientColors : m_normalBorderGradientColors;
}

NamedColor HoverView::currentBorderColor() const {
    if (m_isSelected)
        return m_selectedBorderColor.value_or(m_hoverBorderColor);
    return m_isHovering ? m_hoverBorderColor : m_borderColor;
}

void HoverView::paintEvent(QPaintEvent*) {
    const bool dark = Appearance::shared().isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // A stroke is centred on its path, so the path moves in by half the width to keep the border
    // inside the widget: a width of 2 insets each side by 1.
    const qreal inset = m_borderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), m_cornerRadius,
                        m_cornerRadius);
    HoverPainting::fill(painter, path, HoverPainting::resolved(currentFillGradientColors(), dark),
                        currentFillColor().resolved(dark), m_gradientAngle);
    // A pen of width 0 still draws a one-pixel line in Qt, so a missing border must be skipped,
    // not stroked.
    if (m_borderWidth > 0)
        HoverPainting::stroke(painter, path, bounds, m_borderWidth,
                              HoverPainting::resolved(currentBorderGradientColors(), dark),
                              currentBorderColor().resolved(dark), m_gradientAngle);
}

void HoverView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovering(true);
}

void HoverView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovering(false);
}

} // namespace zs
