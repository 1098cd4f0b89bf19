/*
 * Paints a rounded linear gradient with an optional border, and casts a shadow through a graphics
 * effect. The named colours are kept as given, and applyColours turns them into plain colours for
 * the current appearance, which are what gradient and paintEvent use. Setters of geometry
 * therefore only repaint, setters of colours resolve again through updateColors, and the other
 * shadow setters only refresh the effect in applyShadow.
 */
#include "GradientView.h"

#include "Appearance.h"
#include "GradientGeometry.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace zs {

GradientView::GradientView(QWidget* parent)
    : QWidget(parent), m_colors{AssetColors::named(QStringLiteral("systemBlue")),
                                AssetColors::named(QStringLiteral("systemPurple"))} {
    connect(&Appearance::shared(), &Appearance::changed, this, &GradientView::updateColors);
    // Without this first pass the default colours would stay unresolved, and nothing would be
    // painted until a colour setter or an appearance change.
    applyColours();
}

void GradientView::setColors(QList<NamedColor> colors) {
    m_colors = std::move(colors);
    updateColors();
}

void GradientView::setLocations(std::optional<QList<qreal>> locations) {
    m_locations = std::move(locations);
    update();
}

void GradientView::setStartPoint(QPointF point) {
    m_startPoint = point;
    update();
}

void GradientView::setEndPoint(QPointF point) {
    m_endPoint = point;
    update();
}

void GradientView::setCornerRadius(qreal radius) {
    m_cornerRadius = radius;
    update();
}

void GradientView::setBorderWidth(qreal width) {
    m_borderWidth = width;
    update();
}

void GradientView::setBorderColor(std::optional<NamedColor> color) {
    m_borderColor = std::move(color);
    updateColors();
}

void GradientView::setShadowColor(std::optional<NamedColor> color) {
    m_shadowColor = std::move(color);
    updateColors();
}

void GradientView::setShadowOpacity(float opacity) {
    m_shadowOpacity = opacity;
    applyShadow();
}

void GradientView::setShadowOffset(QSizeF offset) {
    m_shadowOffset = offset;
    applyShadow();
}

void GradientView::setShadowRadius(qreal radius) {
    m_shadowRadius = radius;
    applyShadow();
}

void GradientView::updateColors() {
    applyColours();
    update();
}

void GradientView::applyColours() {
    const bool dark = Appearance::shared().isDark();
    m_resolvedColors.clear();
    for (const NamedColor& color : m_colors)
        m_resolvedColors << color.resolved(dark);
    // An invalid QColor stands for "no colour"; applyShadow and paintEvent test isValid() for it.
    m_resolvedBorder = m_borderColor ? m_borderColor->resolved(dark) : QColor();
    m_resolvedShadow = m_shadowColor ? m_shadowColor->resolved(dark) : QColor();
    // Comes last because it reads m_resolvedShadow, set just above.
    applyShadow();
}

void GradientView::applyShadow() {
    const bool wanted = m_resolvedShadow.isValid() && m_shadowOpacity > 0;
    // The widget owns its effect, and replacing or clearing it deletes the old one, so the effect
    // is looked up each time and not kept in a member.
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
    if (!wanted) {
        if (effect)
            setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsDropShadowEffect;
        setGraphicsEffect(effect);
    }
    QColor color = m_resolvedShadow;
    // The opacity scales the colour's own alpha: alpha 0.5 with opacity 0.4 gives 0.2.
    color.setAlphaF(color.alphaF() * std::clamp(m_shadowOpacity, 0.0f, 1.0f));
    effect->setColor(color);
    // The shadow's radius is a blur radius; the effect's covers both sides.
    effect->setBlurRadius(m_shadowRadius * 2);
    // Qt's y grows downwards, so the sign flips: the default (0, -3) becomes (0, 3), which is
    // below the view.
    effect->setOffset(m_shadowOffset.width(), -m_shadowOffset.height());
}

QLinearGradient GradientView::gradient(const QRectF& rect) const {
    QLinearGradient gradient = GradientGeometry::forUnitPoints(rect, m_startPoint, m_endPoint);
    const qsizetype count = m_resolvedColors.size();
    // A single colour fills both ends; the even spacing below would divide by count - 1, which is
    // 0 here.
    if (count == 1) {
        gradient.setColorAt(0, m_resolvedColors.front());
        gradient.setColorAt(1, m_resolvedColors.front());
        return gradient;
    }
    for (qsizetype i = 0; i < count; ++i) {
        // Each colour starts from its even position, and a given location replaces it: three
        // colours with the locations {0.2} land at 0.2, 0.5 and 1.
        qreal at = qreal(i) / qreal(count - 1);
        if (m_locations && i < m_locations->size())
            at = std::clamp(m_locations->at(i), 0.0, 1.0);
        gradient.setColorAt(at, m_resolvedColors.at(i));
    }
    return gradient;
}

void GradientView::paintEvent(QPaintEvent*) {
    if (m_resolvedColors.isEmpty() && !(m_borderWidth > 0))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath shape;
    shape.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    if (!m_resolvedColors.isEmpty())
        painter.fillPath(shape, gradient(bounds));
    if (m_borderWidth > 0 && m_resolvedBorder.isValid()) {
        // The border lies inside the bounds, as a layer's border does.
        const qreal inset = m_borderWidth / 2;
        QPainterPath border;
        // A stroke is centred on its path, so the path moves in by half the width: width 4 and
        // radius 10 give an inset of 2 and a radius of 8, and the outer edge meets the bounds. The
        // radius stops at 0 when the border is thicker than the corner allows.
        border.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset),
                              std::max<qreal>(0, m_cornerRadius - inset),
                              std::max<qreal>(0, m_cornerRadius - inset));
        painter.strokePath(border, QPen(m_resolvedBorder, m_borderWidth));
    }
}

} // namespace zs
