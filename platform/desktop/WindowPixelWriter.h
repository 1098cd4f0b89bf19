#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <memory>

namespace zs {

/// Puts pixels straight into one of our windows through Qt's X connection, past Qt's
/// window-sized buffer: for a window whose X background already shows most of its content,
/// only the parts that differ are drawn, in tiles of bounded size. Also reports what the server
/// exposed of the window (it has drawn the background there). Device pixels throughout. Main
/// thread only; nothing works off the xcb platform.
class WindowPixelWriter {
public:
    /// The most pixels one tile holds (4 MB of memory).
    static constexpr int maxTilePixels = 1 << 20;

    explicit WindowPixelWriter(std::uint32_t window);
    ~WindowPixelWriter();
    WindowPixelWriter(const WindowPixelWriter&) = delete;
    WindowPixelWriter& operator=(const WindowPixelWriter&) = delete;

    /// A 24-bit window on Qt's X connection: pixels can be put into it.
    bool isUsable() const;

    /// An opaque picture (RGB32) of the size, at most maxTilePixels, to paint a part of the
    /// window into and hand to put(). Its memory is that of the previous tile, once the server
    /// has read that one.
    QImage tile(QSize size);
    /// Draws the tile (from tile()) with its top-left corner at the window pixel.
    void put(const QImage& tile, QPoint at);
    /// Has the server draw the window's background over the rectangle.
    void clear(const QRect& rect);
    /// Sends what was asked so far.
    void flush();

    /// Called on a later turn with the parts of the window the server exposed and drew the
    /// background over since the last call.
    std::function<void(const QRegion&)> onExposed;

private:
    class State;
    std::unique_ptr<State> m_state;
};

} // namespace zs
