/*
 * Paints a push button by hand: a rounded plate, a darker layer while it is pressed, and the
 * centred title. applyStyle stores the font and title colour in the widget and paintEvent reads
 * them back, so a button that skips applyStyle is drawn with the inherited font and colour.
 */
#include "PanelActionButton.h"

#include "Appearance.h"

#include <QPainter>
#include <QPainterPath>

namespace zs {

PanelActionButton::PanelActionButton(
    NamedColor backgroundColor, std::optional<std::pair<NamedColor, NamedColor>> backgroundGradient,
    QWidget* parent)
    : QPushButton(parent), m_backgroundColor(std::move(backgroundColor)),
      m_backgroundGradient(std::move(backgroundGradient)) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void PanelActionButton::applyStyle() {
    QFont font = this->font();
    font.setPixelSize(16);
    font.setWeight(QFont::Medium);
    setFont(font);
    QPalette palette = this->palette();
    // Resolved once, at the call, whereas paintEvent resolves the plate colours again at each
    // repaint.
    const QColor white = AssetColors::named("ColorFFFFFF").resolved(Appearance::shared().isDark());
    palette.setColor(QPalette::ButtonText, white);
    setPalette(palette);
}

void PanelActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::shared().isDark();
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), backgroundCornerRadius, backgroundCornerRadius);
    if (m_backgroundGradient) {
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, m_backgroundGradient->first.resolved(dark));
        gradient.setColorAt(1, m_backgroundGradient->second.resolved(dark));
        painter.fillPath(plate, gradient);
    } else {
        painter.fillPath(plate, m_backgroundColor.resolved(dark));
    }
    // Black at alpha 40 of 255, about 16 percent, goes over the plate but under the title, so the
    // text keeps its brightness.
    if (isDown())
        painter.fillPath(plate, QColor(0, 0, 0, 40));
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace zs
