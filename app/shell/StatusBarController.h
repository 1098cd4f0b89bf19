#pragma once

#include <QObject>
#include <memory>

class QSystemTrayIcon;

namespace zs {

/// The status item: a tray icon when the desktop has a tray.
///
/// The icon alone, without its mini menu yet: the status item's own work adds the menu and its
/// rows behind closeMiniWindow() and isDiplay().
class StatusBarController : public QObject {
    Q_OBJECT

public:
    /// Creates the tray icon when a tray is available; otherwise there is no status item.
    StatusBarController();
    ~StatusBarController() override;

    /// Closes the mini menu when it is shown.
    void closeMiniWindow();
    /// Whether the mini menu is shown.
    bool isDiplay() const { return m_miniMenuShown; }
    /// Whether a tray icon was made.
    bool hasStatusItem() const { return m_trayIcon != nullptr; }

private:
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    bool m_miniMenuShown = false;
};

} // namespace zs
