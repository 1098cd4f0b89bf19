#include "StatusBarController.h"

#include "Bundle.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace zs {

namespace {

// A drawn stand-in until the asset catalogue carries the status image.
QIcon statusIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x0D, 0x1B, 0x3E), 3));
    painter.setBrush(QColor(0x3C, 0x8C, 0xF0));
    painter.drawRoundedRect(QRectF(3, 7, 26, 19), 4, 4);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(16, 16.5), 5, 5);
    return QIcon(pixmap);
}

} // namespace

StatusBarController::StatusBarController() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayIcon = std::make_unique<QSystemTrayIcon>(statusIcon());
    const auto name = Bundle::displayName();
    m_trayIcon->setToolTip(QString::fromStdString(name.empty() ? "Zento Screenshot" : name));
    m_trayIcon->show();
}

StatusBarController::~StatusBarController() = default;

void StatusBarController::closeMiniWindow() {
    m_miniMenuShown = false;
}

} // namespace zs
