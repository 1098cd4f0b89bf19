/*
 * Turns named catalogue colours into plain ones for the current appearance and paints a rounded
 * surface and a separator line with them. A colour passes from the palette function through
 * resolvedColor into a member, and paintEvent reads only that member. Whatever changes the style
 * or the appearance must therefore go through applyStyle or applyColor, which resolve again and
 * ask for a repaint.
 */
#include "AdaptiveChromeSurfaceView.h"

#include "Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace zs {

namespace AdaptivePalette {

namespace {

// The fallback keeps the requested name, so the missing entry can still be told from the result.
NamedColor named(const char* name) {
    // The table is compiled in; a missing entry is a build fault, painted as nothing.
    return AssetColors::find(QString::fromLatin1(name))
        .value_or(NamedColor{QString::fromLatin1(name), Qt::transparent, Qt::transparent});
}

} // namespace

// Defines one accessor. The static local is filled on the first call, even when threads race for
// it, and later calls return the same object, so callers may keep the reference.
#define ZS_PALETTE_COLOR(function, name)                                                           \
    const NamedColor& function() {                                                                 \
        static const NamedColor color = named(name);                                               \
        return color;                                                                              \
    }

ZS_PALETTE_COLOR(floatingBackground, "zento.Screenshot.floatingBackground")
ZS_PALETTE_COLOR(panelBackground, "zento.Screenshot.panelBackground")
ZS_PALETTE_COLOR(popoverBackground, "zento.Screenshot.popoverBackground")
ZS_PALETTE_COLOR(cardBackground, "zento.Screenshot.cardBackground")
ZS_PALETTE_COLOR(border, "zento.Screenshot.border")
ZS_PALETTE_COLOR(subtleFill, "zento.Screenshot.subtleFill")
ZS_PALETTE_COLOR(selectedFill, "zento.Screenshot.selectedFill")
ZS_PALETTE_COLOR(separator, "zento.Screenshot.separator")
ZS_PALETTE_COLOR(toolbarBackground, "Color161F35F5")

#undef ZS_PALETTE_COLOR

bool isDarkAppearance(const QPalette& palette) {
    return Appearance::isDarkPalette(palette);
}

QColor resolvedColor(const NamedColor& color, bool darkAppearance) {
    return deviceRGBColor(color.resolved(darkAppearance));
}

QColor deviceRGBColor(const QColor& color) {
    return color.isValid() ? color.toRgb() : color;
}

} // namespace AdaptivePalette

const NamedColor& AdaptiveChromeSurfaceView::surfaceColorOf(Style style) {
    switch (style) {
    case Style::floating:
        return AdaptivePalette::floatingBackground();
    case Style::toolbar:
        return AdaptivePalette::toolbarBackground();
    case Style::panel:
        return AdaptivePalette::panelBackground();
    case Style::popover:
        return AdaptivePalette::popoverBackground();
    case Style::card:
        return AdaptivePalette::cardBackground();
    }
    // Reached only by a value outside the enumeration.
    return AdaptivePalette::floatingBackground();
}

AdaptiveChromeSurfaceView::AdaptiveChromeSurfaceView(Style style, qreal cornerRadius,
                                                     qreal borderWidth, QWidget* parent)
    : QWidget(parent), m_style(style), m_cornerRadius(cornerRadius), m_borderWidth(borderWidth) {
    // Leaves the corners outside the rounded path transparent, so what lies behind the view shows
    // there.
    setAttribute(Qt::WA_TranslucentBackground);
    // Passing this as the context ends the connection with the view, so the lambda cannot run on a
    // destroyed one.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { applyStyle(); });
    // The colour members start out invalid, so they have to be resolved once before the first
    // paint.
    applyStyle();
}

void AdaptiveChromeSurfaceView::setStyle(Style style) {
    m_style = style;
    applyStyle();
}

void AdaptiveChromeSurfaceView::setCornerRadius(qreal radius) {
    m_cornerRadius = radius;
    applyStyle();
}

void AdaptiveChromeSurfaceView::setBorderWidth(qreal width) {
    m_borderWidth = width;
    applyStyle();
}

// Uses the application-wide appearance, not this widget's own palette. The update call only
// schedules a repaint, so several setters in a row usually cost one paint.
void AdaptiveChromeSurfaceView::applyStyle() {
    const bool dark = Appearance::shared().isDark();
    m_surface = AdaptivePalette::resolvedColor(surfaceColorOf(m_style), dark);
    m_border = AdaptivePalette::resolvedColor(AdaptivePalette::border(), dark);
    update();
}

void AdaptiveChromeSurfaceView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the bounds, as a layer border does.
    const qreal inset = m_borderWidth / 2;
    // A pen is centred on its path, so moving the box in by half the width keeps the whole line
    // visible. With width 2 in a view 100 wide, the box runs from 1 to 99 and the line covers 0 to
    // 100.
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(box, m_cornerRadius, m_cornerRadius);
    // Filled before the border is drawn, since the fill reaches the middle of the line and would
    // otherwise cover its inner half.
    painter.fillPath(path, m_surface);
    // The check is needed because Qt draws a pen of width 0 as a line one pixel wide, not as
    // nothing.
    if (m_borderWidth > 0) {
        painter.setPen(QPen(m_border, m_borderWidth));
        painter.drawPath(path);
    }
}

AdaptiveSeparatorView::AdaptiveSeparatorView(const QRect& frame, QWidget* parent)
    : QWidget(parent) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    // As in the surface view, the connection ends with the widget.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { applyColor(); });
    applyColor();
}

void AdaptiveSeparatorView::applyColor() {
    m_color =
        AdaptivePalette::resolvedColor(AdaptivePalette::separator(), Appearance::shared().isDark());
    update();
}

void AdaptiveSeparatorView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), m_color);
}

} // namespace zs
