/*
 * Tracks the pointer for a button and drives the one shared tool-tip window from its enter, leave,
 * press and hide events. Each handler also runs the base class's, so normal button behaviour is
 * kept.
 */
#include "HoverTipButton.h"

#include "Appearance.h"
#include "ToolTipWindow.h"

#include <QEnterEvent>
#include <algorithm>

namespace zs {

HoverTipButton::HoverTipButton(const QRect& frame, QWidget* parent) : QAbstractButton(parent) {
    setGeometry(frame);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { update(); });
}

void HoverTipButton::setAlphaValue(qreal alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    // Compared after clamping, so setting 1.5 on an opaque button causes no repaint.
    if (alpha == m_alphaValue)
        return;
    m_alphaValue = alpha;
    update();
}

void HoverTipButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    const bool was = m_isHovered;
    m_isHovered = true;
    if (!was)
        update();
    // The tip is placed against the button's rectangle in global coordinates, since it is shown in
    // a window of its own.
    if (m_hoverTip && window() && window()->isVisible())
        ToolTipWindow::show(*m_hoverTip, QRectF(mapToGlobal(QPoint(0, 0)), QSizeF(size())),
                            ToolTipWindow::showDelay);
}

void HoverTipButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    const bool was = m_isHovered;
    m_isHovered = false;
    if (was)
        update();
    ToolTipWindow::hide();
}

void HoverTipButton::mousePressEvent(QMouseEvent* event) {
    // The tip must be gone before the click acts: the click may close the editor.
    ToolTipWindow::hide();
    QAbstractButton::mousePressEvent(event);
}

void HoverTipButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    // Covers a button that is hidden while the pointer is still on it.
    ToolTipWindow::hide();
}

} // namespace zs
