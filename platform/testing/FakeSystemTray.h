#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zs::testing {

/// A system tray of the XEmbed kind on the test X server: it owns _NET_SYSTEM_TRAY_S<screen>
/// with a window at a known place, announces itself with MANAGER, and docks every icon that
/// asks at a known rectangle inside it (reparented, sized, mapped, told EMBEDDED_NOTIFY). It
/// serves on a thread of its own until it is destroyed; docked icons are in its save-set, so
/// they go back to the root window when it ends.
class FakeSystemTray {
public:
    /// The tray's window covers trayRect (root coordinates) in the background colour; icons are
    /// placed at iconOffset inside it with iconSize. With a foreground colour the tray asks its
    /// icons for it through _NET_SYSTEM_TRAY_COLORS, as some panels do.
    explicit FakeSystemTray(QRect trayRect, QPoint iconOffset = {4, 2}, QSize iconSize = {22, 22},
                            QRgb background = 0x303640,
                            std::optional<QColor> foreground = std::nullopt);
    ~FakeSystemTray();
    FakeSystemTray(const FakeSystemTray&) = delete;
    FakeSystemTray& operator=(const FakeSystemTray&) = delete;

    /// False without a server or when another client owns the tray selection.
    bool isValid() const;
    /// The icon windows docked so far and still alive.
    std::vector<std::uint32_t> dockedIcons() const;
    /// Where a docked icon sits on the screen.
    QRect iconRect() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// The mapped top-level windows of $DISPLAY, bottom to top, in root coordinates.
std::vector<QRect> mappedTopLevels();
/// The mapped top-level windows of $DISPLAY with exactly that size, in root coordinates.
std::vector<QRect> mappedTopLevelsOfSize(QSize size);
/// A picture of a rectangle of the root window of $DISPLAY; null when it cannot be read.
QImage rootPicture(const QRect& rect);

} // namespace zs::testing
