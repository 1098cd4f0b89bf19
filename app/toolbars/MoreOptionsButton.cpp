/*
 * Paints an optional plate and a tinted symbol from three inputs: the hover flag kept by the enter
 * and leave events, the button's own pressed state and the active flag set by the owner.
 * configure() must run before the symbol can appear, since it is what looks the symbol up; until
 * then only the plate is drawn.
 */
#include "MoreOptionsButton.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "AssetImages.h"
#include "OptionBarPainting.h"

#include <QPainter>
#include <QPainterPath>

namespace zs {

using namespace OptionBarPainting;

namespace {
const QString kSymbol = QStringLiteral("ellipsis.circle");
}

MoreOptionsButton::MoreOptionsButton(QWidget* parent) : QAbstractButton(parent) {
    setGeometry(0, 0, 0, 0);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void MoreOptionsButton::configure(const QString& tip) {
    setToolTip(tip);
    setAccessibleName(tip);
    m_hasSymbol = AssetImages::contains(kSymbol);
    // Without the symbol in the asset table the description stays empty, while the tool tip and
    // accessible name keep the text.
    m_symbolDescription = m_hasSymbol ? tip : QString();
    update();
}

bool MoreOptionsButton::isEmphasised() const {
    return m_isHovering || isDown() || m_isActive;
}

// Active wins over hover and press, so the accent stays while the pointer is on the button.
QColor MoreOptionsButton::contentTint() const {
    if (m_isActive)
        return barColor("Color2B6EE5");
    return barColor(isEmphasised() ? "labelColor" : "secondaryLabelColor");
}

void MoreOptionsButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEmphasised()) {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
        // Resolved as dark whatever the current appearance, to match barColor().
        painter.fillPath(
            plate, (m_isActive ? AdaptivePalette::selectedFill() : AdaptivePalette::subtleFill())
                       .resolved(true));
        if (m_isActive)
            painter.strokePath(plate, QPen(barColor("Color2B6EE5"), 1.2));
    }
    if (!m_hasSymbol)
        return;
    const QSizeF symbol(symbolPointSize, symbolPointSize);
    // Rendered for the screen's pixel ratio to stay sharp, then drawn into a rectangle in logical
    // units.
    const QImage image = AssetImages::render(kSymbol, symbol, devicePixelRatioF(), contentTint());
    const QPointF origin((width() - symbol.width()) / 2, (height() - symbol.height()) / 2);
    painter.drawImage(QRectF(origin, symbol), image);
}

void MoreOptionsButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_isHovering = true;
    update();
}

void MoreOptionsButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_isHovering = false;
    update();
}

} // namespace zs
