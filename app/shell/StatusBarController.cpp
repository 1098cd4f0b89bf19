#include "StatusBarController.h"

#include "Appearance.h"
#include "AssetImages.h"
#include "Bundle.h"
#include "Dispatch.h"
#include "FloatingStatusPanel.h"
#include "TrayAppearance.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

namespace zs {

namespace {

// How often a desktop without a tray is asked again whether one has appeared.
constexpr int kTrayWatchMilliseconds = 1000;
// The icon's place on the tray is known only once the tray has docked it: until then the tint
// is looked at again, for a while.
constexpr int kTintRetryMilliseconds = 400;
constexpr int kTintRetries = 25;

} // namespace

StatusBarController::StatusBarController(Services services) : m_services(std::move(services)) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        createStatusItem();
        return;
    }
    log("[StatusBar] no system tray");
    m_trayWatch = new QTimer(this);
    m_trayWatch->setInterval(kTrayWatchMilliseconds);
    connect(m_trayWatch, &QTimer::timeout, this, [this] {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return;
        m_trayWatch->stop();
        createStatusItem();
    });
    m_trayWatch->start();
}

StatusBarController::~StatusBarController() {
    if (m_miniWindow) {
        m_miniWindow->onHidden = nullptr;
        delete m_miniWindow.data();
    }
    std::puts("StatusBarController Deinit!!!");
    std::fflush(stdout);
}

void StatusBarController::log(std::string_view message) const {
    if (m_services.log)
        m_services.log(message);
}

void StatusBarController::createStatusItem() {
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    updateStatusImage();
    const auto name = Bundle::displayName();
    m_statusItem->setToolTip(QString::fromStdString(name.empty() ? "Zento Screenshot" : name));
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                    showPopover();
            });
    // A template image: drawn to stand out from the tray, again when the appearance flips.
    connect(&Appearance::shared(), &Appearance::changed, this,
            &StatusBarController::updateStatusImage);
    m_statusItem->show();
    m_tintRetry = new QTimer(this);
    m_tintRetry->setInterval(kTintRetryMilliseconds);
    connect(m_tintRetry, &QTimer::timeout, this, [this, tries = 0]() mutable {
        updateStatusImage();
        const QRect where = m_statusItem ? m_statusItem->geometry() : QRect();
        if (++tries >= kTintRetries || (where.isValid() && !where.isEmpty()))
            m_tintRetry->stop();
    });
    m_tintRetry->start();
}

QColor StatusBarController::statusImageTint() const {
    if (const auto asked = TrayAppearance::foregroundColor())
        return *asked;
    const QRect where = m_statusItem ? m_statusItem->geometry() : QRect();
    if (where.isValid() && !where.isEmpty()) {
        if (const auto behind = TrayAppearance::backgroundBehind(where))
            return TrayAppearance::tintFor(*behind);
    }
    return QGuiApplication::palette().color(QPalette::WindowText);
}

void StatusBarController::updateStatusImage() {
    if (!m_statusItem)
        return;
    const QColor tint = statusImageTint();
    if (tint == m_tint && !m_statusItem->icon().isNull())
        return;
    m_tint = tint;
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(
            AssetImages::pixmap(QStringLiteral("statusBar"), QSizeF(size, size), 1, tint));
    m_statusItem->setIcon(icon);
}

void StatusBarController::showPopover() {
    // The tray is in sight now: a theme change of its own since the last look shows here.
    updateStatusImage();
    // Also while a mandatory update is pending: quitting stays possible, and the captures it
    // offers are refused with the update window saying why.
    QPointer<StatusBarController> weakSelf(this);
    DispatchQueue::main().async([weakSelf] {
        if (weakSelf)
            weakSelf->toggleMiniWindow();
    });
}

void StatusBarController::toggleMiniWindow() {
    if (m_miniWindow && m_miniWindow->isVisible())
        closeMiniWindow();
    else
        openMiniWindow();
}

QPoint StatusBarController::miniWindowOrigin(const QRect& anchor, const QRect& available,
                                             QSize size) {
    const int midX = anchor.x() + anchor.width() / 2;
    int x = midX - size.width() / 2;
    int y = anchor.y() + anchor.height();
    if (available.isValid()) {
        const int bottom = available.y() + available.height();
        if (y + size.height() > bottom && anchor.y() - size.height() >= available.y())
            y = anchor.y() - size.height();
        y = std::clamp(y, available.y(), std::max(available.y(), bottom - size.height()));
        const int right = available.x() + available.width();
        x = std::clamp(x, available.x(), std::max(available.x(), right - size.width()));
    }
    return {x, y};
}

void StatusBarController::openMiniWindow() {
    if (m_miniWindow)
        return;
    auto* panel = new FloatingStatusPanel;
    QPointer<StatusBarController> weakSelf(this);
    panel->onClose = [weakSelf] {
        if (weakSelf)
            weakSelf->closeMiniWindow();
    };
    panel->onHidden = [weakSelf] {
        if (weakSelf)
            weakSelf->dropMiniWindow();
    };

    // Trays of the XEmbed kind tell where the icon is; StatusNotifier hosts do not.
    QRect anchor = m_statusItem ? m_statusItem->geometry() : QRect();
    if (!anchor.isValid() || anchor.isEmpty())
        anchor = QRect(QCursor::pos(), QSize(0, 0));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    panel->move(miniWindowOrigin(anchor, available, panel->size()));

    m_miniWindow = panel;
    m_isDiplay = true;
    panel->show();
    panel->activateWindow();
}

void StatusBarController::closeMiniWindow() {
    if (!m_miniWindow || !m_miniWindow->isVisible())
        return;
    // Hiding reaches dropMiniWindow through the panel's onHidden.
    m_miniWindow->hide();
}

void StatusBarController::dropMiniWindow() {
    if (!m_miniWindow)
        return;
    FloatingStatusPanel* panel = m_miniWindow.data();
    m_miniWindow.clear();
    panel->onHidden = nullptr;
    panel->onClose = nullptr;
    // The panel may be inside its own event handler (Esc, the pop-up's outside press).
    panel->deleteLater();
    m_isDiplay = false;
}

} // namespace zs
