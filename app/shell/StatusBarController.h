#pragma once

#include "FloatingStatusPanel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <string_view>

class QSystemTrayIcon;
class QTimer;

namespace zs {

/// The status item and its mini menu. The item is a tray icon showing the "statusBar" image;
/// a left or a right press on it queues the menu's toggle. No context menu is set, so hosts
/// of the StatusNotifier protocol send both buttons to us as well. Without a tray the item is
/// left out (logged once) and made as soon as a tray appears. Main thread only.
class StatusBarController : public QObject {
    Q_OBJECT

public:
    struct Services {
        std::function<void(std::string_view)> log;
    };

    explicit StatusBarController(Services services = {});
    ~StatusBarController() override;

    /// The item's action, also while a mandatory update is pending: the toggle runs on the
    /// main queue after the current event (nothing if the controller is gone by then).
    void showPopover();
    /// Closes a shown menu, else opens one.
    void toggleMiniWindow();
    /// Builds, places and shows a fresh menu; nothing while one is held.
    void openMiniWindow();
    /// Hides and drops a shown menu; nothing when none is shown.
    void closeMiniWindow();

    /// Whether the mini menu is shown.
    bool isDiplay() const { return m_isDiplay; }
    /// Whether the tray icon exists.
    bool hasStatusItem() const { return m_statusItem != nullptr; }
    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    FloatingStatusPanel* miniWindow() const { return m_miniWindow.data(); }

    /// The menu's top-left corner for an anchor (the icon's global rectangle, or an empty one
    /// at the cursor): centred under the anchor, flipped above it when it would leave the
    /// available area at the bottom, and moved in from the side edges.
    static QPoint miniWindowOrigin(const QRect& anchor, const QRect& available, QSize size);

    static constexpr QSize windFixSize{292, 328};

    /// The colour the template icon is drawn in: the foreground the tray manager asks for;
    /// else the tint that stands out from the tray's pixels behind the icon; else, while the
    /// icon's place is unknown (a StatusNotifier host), the desktop's text colour.
    QColor statusImageTint() const;
    QColor statusImageTintForTesting() const { return m_tint; }

private:
    void createStatusItem();
    void updateStatusImage();
    void dropMiniWindow();
    void log(std::string_view message) const;

    Services m_services;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    QPointer<FloatingStatusPanel> m_miniWindow;
    QTimer* m_trayWatch = nullptr;
    QTimer* m_tintRetry = nullptr;
    QColor m_tint;
    bool m_isDiplay = false;
};

} // namespace zs
