#pragma once

#include "WindowDrag.h"

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

namespace zs {

/// The frameless top-level window of a pinned screenshot: its edges resize it and its title
/// strip moves it (through the window manager, by hand without one), and it takes the viewer's
/// key equivalents. Main thread.
class ImageBrowserWindow : public QWidget {
    Q_OBJECT

public:
    enum class KeyEquivalent { none, close, zoomIn, zoomOut };
    /// Width of the band along each edge that resizes the window.
    static constexpr int resizeMargin = 5;

    explicit ImageBrowserWindow(QWidget* parent = nullptr);

    /// What a key press does: Ctrl with W closes, with = or keypad + zooms in, with − or
    /// keypad − zooms out; anything else, or no Ctrl, is no key equivalent.
    static KeyEquivalent keyEquivalent(int key, Qt::KeyboardModifiers modifiers);
    /// The edges that a press at `point` of a window of `size` resizes; none inside.
    static Qt::Edges edgesAt(QPoint point, QSize size);

    /// The height from the top where a press moves the window.
    int titleStripHeight = 0;
    std::function<void()> onZoomIn;
    std::function<void()> onZoomOut;
    /// Called once when the window has closed.
    std::function<void()> onClosed;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    /// A move or resize, through the window manager once the pointer travels, else by hand.
    WindowDrag m_drag;
    QRect m_pressGeometry;
    bool m_closed = false;
};

} // namespace zs
