#pragma once

#include <QPoint>
#include <Qt>
#include <optional>

class QWindow;

namespace zs {

/// A window moved or resized by a drag on a part of it (its background, an edge). Nothing
/// happens until the pointer has travelled with the button held: a window manager's move or
/// resize started at the press outlives a click shorter than the manager's reaction (press
/// and release within a millisecond) and takes the next click as its end, moving the window by
/// the offset between the two. A move then follows the pointer, so the pressed point stays
/// under it; a resize goes to the window manager, or is left to the caller (isManual()) when
/// there is none. Main thread only.
class WindowDrag {
public:
    /// How far the pointer travels, with the button held, before the drag starts.
    static constexpr int threshold = 3;

    /// A left press at a global position, with the window's frame position then: a drag may
    /// follow. Edges: none for a move, else the edges to resize.
    void press(QPoint global, QPoint windowPosition, Qt::Edges edges = {});
    /// A pointer move with the buttons held; true when it belongs to a pressed drag (started
    /// now, already running, or still below the threshold).
    bool move(QWindow* window, QPoint global, Qt::MouseButtons buttons);
    /// The left button's release; true when it ends a press of this drag.
    bool release();

    bool isPressed() const { return m_press.has_value(); }
    /// Whether the drag is carried out here (every move; a resize no window manager took).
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
