#include "WindowDrag.h"

#include <QWindow>

namespace zs {

void WindowDrag::press(QPoint global, QPoint windowPosition, Qt::Edges edges) {
    m_press = global;
    m_windowPosition = windowPosition;
    m_edges = edges;
    m_manual = false;
}

bool WindowDrag::move(QWindow* window, QPoint global, Qt::MouseButtons buttons) {
    if (!m_press)
        return false;
    if (!(buttons & Qt::LeftButton)) {
        // The release went elsewhere (a grab took it): the press is over.
        m_press.reset();
        m_manual = false;
        return false;
    }
    if (m_manual) {
        if (!m_edges && window)
            window->setFramePosition(m_windowPosition + manualOffset(global));
        return true;
    }
    if ((global - *m_press).manhattanLength() < threshold)
        return true;
    // A move follows the pointer by hand: the window manager's move would start from where
    // the pointer is now, leaving the window behind by the travel so far.
    if (!m_edges) {
        m_manual = true;
        if (window)
            window->setFramePosition(m_windowPosition + manualOffset(global));
        return true;
    }
    if (window && window->startSystemResize(m_edges)) {
        // The window manager has the pointer now and sends us no release.
        m_press.reset();
        return true;
    }
    m_manual = true;
    return true;
}

bool WindowDrag::release() {
    const bool pressed = m_press.has_value();
    m_press.reset();
    m_manual = false;
    return pressed;
}

QPoint WindowDrag::manualOffset(QPoint global) const {
    return m_press ? global - *m_press : QPoint();
}

} // namespace zs
