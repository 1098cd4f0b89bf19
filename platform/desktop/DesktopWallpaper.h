#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

/// One monitor whose desktop picture is wanted.
struct WallpaperMonitor {
    QString name;  ///< the RandR output name ("HDMI-1")
    QRect rect;    ///< root pixels
    int index = 0; ///< its place in the application's screen list, the primary first
};

/// Where the desktop picture of a monitor comes from: the part of the root window's background
/// pixmap under the monitor, or a picture file a desktop's settings name.
struct WallpaperSource {
    enum class Kind { rootPixmap, file };
    Kind kind = Kind::file;
    std::filesystem::path file; ///< a local regular file (kind file)
    std::uint32_t pixmap = 0;   ///< the root pixmap (kind rootPixmap)
    QRect monitorRect;          ///< what is cut from the pixmap, root pixels
    /// One decode per key: the file's path, or the pixmap with the monitor's rectangle.
    std::string cacheKey() const;
};

/// The desktop picture behind each monitor. The root pixmap that desktops and wallpaper
/// setters publish (_XROOTPMAP_ID, else ESETROOT_PMAP_ID) comes first; else the picture that
/// GNOME (GSettings), Plasma (its desktop's appletsrc) or Xfce (xfce4-desktop.xml) names,
/// read without starting a program and without starting a session bus. Under a bare X server
/// there is none.
class DesktopWallpaper {
public:
    virtual ~DesktopWallpaper();

    /// Where the monitor's picture comes from; none when nothing names one. Main thread.
    virtual std::optional<WallpaperSource> source(const WallpaperMonitor& monitor) = 0;
    /// The picture of a source, at most kMaxSide pixels on its longer side; none when it
    /// cannot be read or would need more than kMaxDecodeBytes. Any thread.
    virtual std::optional<QImage> load(const WallpaperSource& source) = 0;

    /// The X11 and desktop-settings implementation, or the one a test installed.
    static std::shared_ptr<DesktopWallpaper> shared();
    /// Installs a stand-in (a fake); null brings back the real one.
    static void setSharedForTesting(std::shared_ptr<DesktopWallpaper> wallpaper);

    static constexpr int kMaxSide = 2560;
    static constexpr std::int64_t kMaxDecodeBytes = std::int64_t{256} << 20;

    /// A picture file read with its orientation applied, scaled from its header's size so its
    /// longer side is at most maxSide. None for a file that cannot be read, one without a
    /// size in its header, and one whose decode would take more than maxBytes (formats that
    /// decode scaled count the scaled size, others their full size).
    static std::optional<QImage> decodeFile(const std::filesystem::path& file,
                                            int maxSide = kMaxSide,
                                            std::int64_t maxBytes = kMaxDecodeBytes);
};

/// The readers of the desktops' settings, apart so that tests give them text.
namespace DesktopWallpaperSettings {

/// A local regular file named by a `file:` URI (percent-decoded) or an absolute path; none for
/// other schemes, remote hosts, relative paths, folders and missing files.
std::optional<std::filesystem::path> localFile(std::string_view uriOrPath);
/// The picture of Plasma's desktop containment for the screen of that index in the text of
/// plasma-org.kde.plasma.desktop-appletsrc (the first containment with a picture when none
/// is for that screen).
std::optional<std::filesystem::path> plasmaImage(std::string_view appletsrc, int screenIndex);
/// The picture of workspace 0 of the monitor named "monitor<name>" in the text of
/// xfce4-desktop.xml (the first one named when that monitor has none).
std::optional<std::filesystem::path> xfceImage(const QByteArray& xml, const QString& monitorName);
/// Whether a session bus is reachable without starting one: DBUS_SESSION_BUS_ADDRESS set and
/// not "disabled:", else a socket at $XDG_RUNTIME_DIR/bus.
bool sessionBusAvailable();

} // namespace DesktopWallpaperSettings
} // namespace zs
