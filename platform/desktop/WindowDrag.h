#pragma once

#include <QPoint>
#include <Qt>
#include <optional>

class QWindow;

namespace zs {

/// A window moved or resized by a drag on a part of it (its background, an edge). The window
/// manager takes the drag over only once the pointer has travelled with the button held:
/// started at the press, a click shorter than the manager's reaction (press and release
/// within a millisecond) would leave the manager moving the window until the next click,
/// which then moves it by the offset between the two. Without a window manager, or when it
/// refuses, the window follows the pointer itself. Main thread only.
class WindowDrag {
public:
    /// How far the pointer travels, with the button held, before the drag starts.
    static constexpr int threshold = 3;

    /// A left press at a global position: a drag may follow. Edges: none for a move, else
    /// the edges to resize.
    void press(QPoint global, QPoint windowPosition, Qt::Edges edges = {});
    /// A pointer move with the buttons held; true when it belongs to a pressed drag (started
    /// now, already running, or still below the threshold).
    bool move(QWindow* window, QPoint global, Qt::MouseButtons buttons);
    /// The left button's release; true when it ends a press of this drag.
    bool release();

    bool isPressed() const { return m_press.has_value(); }
    /// Whether the window follows the pointer itself (no window manager took the drag).
    bool isManual() const { return m_manual; }
    /// The travel of a manual drag from its press.
    QPoint manualOffset(QPoint global) const;
    Qt::Edges edges() const { return m_edges; }

private:
    std::optional<QPoint> m_press;
    QPoint m_windowPosition;
    Qt::Edges m_edges;
    bool m_manual = false;
};

} // namespace zs
