/*
 * Paints a table row's optional separator and turns a left press into one callback. The setters
 * store a value and schedule a repaint, and the colour is resolved for light or dark only while
 * painting, so a change of appearance needs nothing more than an update.
 */
#include "StatusBarTableRowView.h"

#include "Appearance.h"

#include <QMouseEvent>
#include <QPainter>

namespace zs {

StatusBarTableRowView::StatusBarTableRowView(QWidget* parent)
    : QWidget(parent), m_separatorColor(AssetColors::named(QStringLiteral("#707070"))) {
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void StatusBarTableRowView::setSeparatorColor(std::optional<NamedColor> color) {
    m_separatorColor = std::move(color);
    update();
}

void StatusBarTableRowView::setSeparatorOrgX(qreal inset) {
    m_separatorOrgX = inset;
    update();
}

void StatusBarTableRowView::setShowSeparator(bool show) {
    m_showSeparator = show;
    update();
}

QRectF StatusBarTableRowView::separatorRect() const {
    // With the default inset of 8, a row 200 wide gets a line from x 8 that is 184 wide.
    return {m_separatorOrgX, 0, width() - 2 * m_separatorOrgX, 1};
}

void StatusBarTableRowView::paintEvent(QPaintEvent*) {
    if (!m_showSeparator || !m_separatorColor)
        return;
    QPainter painter(this);
    painter.fillRect(separatorRect(), m_separatorColor->resolved(Appearance::shared().isDark()));
}

void StatusBarTableRowView::mousePressEvent(QMouseEvent* event) {
    // Other buttons, and rows without a handler, keep QWidget's default handling, which passes the
    // press on to the parent.
    if (event->button() != Qt::LeftButton || !onPressed) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The handler may close the window that holds this row.
    auto pressed = onPressed;
    pressed();
}

} // namespace zs
