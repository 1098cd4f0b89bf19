#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zs::testing {

/// A scene on the test X server: RandR monitors laid side by side over the root window, and
/// windows of known solid colours made with raw xcb, so pictures of the screen can be checked
/// pixel by pixel. Everything it made is removed again when it is destroyed.
class X11TestScene {
public:
    /// Connects to $DISPLAY; isValid() is false without a server.
    X11TestScene();
    ~X11TestScene();
    X11TestScene(const X11TestScene&) = delete;
    X11TestScene& operator=(const X11TestScene&) = delete;

    bool isValid() const;
    QRect rootRect() const;

    /// Splits the root window into monitors of the given rectangles (the first is primary and
    /// takes over the server's output); returns their display IDs, empty when RandR cannot.
    std::vector<std::uint32_t> setMonitors(const std::vector<QRect>& rects);

    /// Maps a window at the rectangle filled with the colour, with WM_NAME, WM_CLASS and
    /// (when pid > 0) _NET_WM_PID set; `patches` are child windows of other colours at
    /// rectangles relative to the window. Returns its id once the server shows it.
    std::uint32_t addWindow(const QRect& rect, QColor colour, const std::string& title,
                            const std::vector<std::pair<QRect, QColor>>& patches = {},
                            std::int32_t pid = 0);
    /// Maps a frame of the colour at `frameRect` holding a client window of another colour at
    /// `clientRect` (relative to the frame), as a reparenting window manager would: the client
    /// carries WM_STATE, WM_NAME and WM_CLASS, the frame is an ordinary top-level window.
    /// Returns the frame and the client once the server shows them.
    std::pair<std::uint32_t, std::uint32_t>
    addFramedWindow(const QRect& frameRect, QColor frameColour, const QRect& clientRect,
                    QColor clientColour, const std::string& title);
    /// Maps a 32-bit (ARGB) top-level window of the opaque colour whose corner squares of the
    /// given size are fully transparent, with WM_STATE, WM_NAME and WM_CLASS of its own (an
    /// ordinary managed window, no frame). Returns 0 when the server has no 32-bit visual.
    std::uint32_t addArgbWindow(const QRect& rect, QColor colour, int transparentCorner,
                                const std::string& title);
    /// Maps a window showing the picture (scaled to the rectangle's size) as ordinary clients
    /// draw: a background pixmap filled with PutImage whose pixels carry `unusedByte` in their
    /// top byte (most clients leave it 0), the text drawn over it (black on white, 60 pixels down) in the core "fixed" font. A
    /// `managed` window is an ordinary top-level window that a window manager frames, asked for
    /// at the rectangle through WM_NORMAL_HINTS; otherwise it is override-redirect and sits
    /// exactly there. Returns its id once the server shows it.
    std::uint32_t addClientWindow(const QRect& rect, const QImage& picture,
                                  const std::string& title, const std::string& text = {},
                                  std::uint8_t unusedByte = 0, bool managed = false);
    /// Sets a 32-bit CARDINAL property of the window.
    void setCardinals(std::uint32_t window, const std::string& property,
                      const std::vector<std::uint32_t>& values);
    /// Waits until the server has processed everything sent so far.
    void sync();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zs::testing
