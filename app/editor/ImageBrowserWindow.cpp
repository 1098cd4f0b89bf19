/*
 * Turns raw input on a frameless window into closing, zooming, moving and resizing. A left press
 * picks the edges under the pointer, or none for a move, and hands them to the drag helper; later
 * moves go to that helper, and this class sets the geometry itself only for a manual resize.
 * Zooming and the aftermath of closing are left to callbacks set by the owner.
 */
#include "ImageBrowserWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <algorithm>

namespace zs {

ImageBrowserWindow::ImageBrowserWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // Closing hides the window without deleting it; whoever owns it decides when it is destroyed.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(1, 1);
}

ImageBrowserWindow::KeyEquivalent
ImageBrowserWindow::keyEquivalent(int key, Qt::KeyboardModifiers modifiers) {
    if (!(modifiers & Qt::ControlModifier))
        return KeyEquivalent::none;
    switch (key) {
    case Qt::Key_W:
        return KeyEquivalent::close;
    // Shift turns = into + on most layouts, and the keypad gives + itself.
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return KeyEquivalent::zoomIn;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return KeyEquivalent::zoomOut;
    default:
        return KeyEquivalent::none;
    }
}

// For a width of 100 and a margin of 5, x from 0 to 4 is the left edge and from 95 on the right
// one. A corner gives two edges; in a window too narrow for both bands, left and top win.
Qt::Edges ImageBrowserWindow::edgesAt(QPoint point, QSize size) {
    Qt::Edges edges;
    if (point.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    else if (point.x() >= size.width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (point.y() < resizeMargin)
        edges |= Qt::TopEdge;
    else if (point.y() >= size.height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

void ImageBrowserWindow::keyPressEvent(QKeyEvent* event) {
    switch (keyEquivalent(event->key(), event->modifiers())) {
    case KeyEquivalent::close:
        close();
        return;
    case KeyEquivalent::zoomIn:
        if (onZoomIn)
            onZoomIn();
        return;
    case KeyEquivalent::zoomOut:
        if (onZoomOut)
            onZoomOut();
        return;
    case KeyEquivalent::none:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ImageBrowserWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const Qt::Edges edges = edgesAt(point, size());
    // Edges come before the title strip, so a press in its top few points resizes. Below the strip
    // and off the edges the press is not ours.
    if (!edges && point.y() >= titleStripHeight) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_drag.press(event->globalPosition().toPoint(), pos(), edges);
    m_pressGeometry = geometry();
    event->accept();
}

void ImageBrowserWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (!m_drag.move(windowHandle(), global, event->buttons())) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    // A move by hand the drag makes itself; a resize by hand is ours.
    const Qt::Edges edges = m_drag.edges();
    if (!m_drag.isManual() || !edges)
        return;
    const QPoint delta = m_drag.manualOffset(global);
    // Each step starts from the geometry at the press, so the offsets of successive moves do not
    // add up.
    QRect frame = m_pressGeometry;
    const QSize least = minimumSize().expandedTo(QSize(1, 1));
    // QRect's right is left + width - 1. With right at 199 and a least width of 50, left stops at
    // 150, and the opposite edge stays where it is.
    if (edges & Qt::LeftEdge)
        frame.setLeft(std::min(frame.left() + delta.x(), frame.right() - least.width() + 1));
    if (edges & Qt::RightEdge)
        frame.setRight(std::max(frame.right() + delta.x(), frame.left() + least.width() - 1));
    if (edges & Qt::TopEdge)
        frame.setTop(std::min(frame.top() + delta.y(), frame.bottom() - least.height() + 1));
    if (edges & Qt::BottomEdge)
        frame.setBottom(std::max(frame.bottom() + delta.y(), frame.top() + least.height() - 1));
    setGeometry(frame);
}

void ImageBrowserWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_drag.release()) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ImageBrowserWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // The base class runs first because the close may be refused; the flag keeps a second close
    // from calling onClosed again.
    if (event->isAccepted() && !m_closed) {
        m_closed = true;
        if (onClosed)
            onClosed();
    }
}

} // namespace zs
