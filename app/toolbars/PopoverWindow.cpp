#include "PopoverWindow.h"

#include "Compositing.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace zs {

PopoverWindow::PopoverWindow(QWidget* content)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_content(content) {
    setAttribute(Qt::WA_DeleteOnClose);
    m_fades = compositingManagerRunning();
    if (m_fades)
        setAttribute(Qt::WA_TranslucentBackground);
    content->setParent(this);
    content->move(0, 0);
    resize(content->size());
    if (!m_fades) {
        // Without a compositor the window is opaque: cut it to the content's rounded shape.
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 14, 14);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
}

PopoverWindow::~PopoverWindow() = default;

QRect PopoverWindow::frameFor(const QRect& anchor, QSize size, const QRect& available) {
    int x = anchor.center().x() + 1 - size.width() / 2;
    x = std::max(available.left(), std::min(x, available.right() + 1 - size.width()));
    int y = anchor.top() - anchorGap - size.height();
    if (y < available.top())
        y = anchor.bottom() + 1 + anchorGap;
    return QRect(QPoint(x, y), size);
}

void PopoverWindow::showRelativeTo(QWidget* anchor) {
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen)
        setScreen(screen);
    const QRect available = screen ? screen->availableGeometry() : anchorRect;
    setGeometry(frameFor(anchorRect, size(), available));
    // The popup's window exists before it maps, so the keys can be handed to it.
    winId();
    if (QWindow* handle = windowHandle())
        m_handover = OverlayInputGrab::shared().handOver(handle);
    if (m_fades) {
        setWindowOpacity(0);
        show();
        auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(fadeMilliseconds);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        show();
    }
    raise();
}

void PopoverWindow::closePopover() {
    close();
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_closed)
        return;
    m_closed = true;
    // Qt drops the popup's own grab as it closes: the keys go back to the overlay after that.
    QTimer::singleShot(0, qApp, [token = std::move(m_handover)] { (void)token; });
    // A click outside only hides a popup: it is closed, and so deleted, all the same.
    QTimer::singleShot(0, this, [this] { close(); });
    if (onClosed)
        onClosed();
}

} // namespace zs
