#pragma once

// Mouse input for the tests, sent straight to a widget as the window system would deliver it.

#include <QApplication>
#include <QMouseEvent>
#include <QPointF>
#include <QWidget>

namespace zs::testing {

/// Sends the widget a mouse event at a point of its own.
inline void sendMouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

/// A left-button drag over the widget: pressed at `from`, moved to `to` in `steps` even steps
/// and released there.
inline void leftDrag(QWidget& widget, QPointF from, QPointF to, int steps = 1) {
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i < steps; ++i)
        sendMouse(widget, QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton,
                  Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, to, Qt::LeftButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

} // namespace zs::testing
