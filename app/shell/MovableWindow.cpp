/*
 * Gives shell windows a background that drags them, a header band with a title, and the colour and
 * font helpers their widgets share. A left press that reaches the window starts m_drag, mouse
 * moves feed it and the left release ends it; events the drag does not take go on to QWidget. The
 * header paints itself from its palette, which applyColors() fills at construction and again
 * whenever the appearance changes.
 */
#include "MovableWindow.h"

#include "AdaptiveWindowPalette.h"
#include "Appearance.h"
#include "AssetColors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace zs {

QColor shellColor(const char* name) {
    // Resolved for this moment only: the colour returned does not follow a later change of
    // appearance, so callers ask again, as applyColors() does.
    return AssetColors::named(QString::fromUtf8(name)).resolved(Appearance::shared().isDark());
}

QFont shellFont(int size, int weight) {
    QFont font = QApplication::font();
    font.setPixelSize(size);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

MovableWindow::MovableWindow(QWidget* parent) : QWidget(parent) {
    // CustomizeWindowHint drops the default title bar buttons, leaving only the hints named here.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The native controls inside (switches, pop-ups, alerts) take the appearance of the
    // surfaces we paint, not the desktop theme's.
    AdaptiveWindowPalette::follow(this);
}

void MovableWindow::mousePressEvent(QMouseEvent* event) {
    // Presses no child took arrive here: a drag from the background moves the window.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        m_drag.press(event->globalPosition().toPoint(), pos());
        return;
    }
    QWidget::mousePressEvent(event);
}

void MovableWindow::mouseMoveEvent(QMouseEvent* event) {
    // Passes buttons(), the buttons held down; button() is always NoButton in a move event.
    if (m_drag.move(windowHandle(), event->globalPosition().toPoint(), event->buttons())) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void MovableWindow::mouseReleaseEvent(QMouseEvent* event) {
    // release() is reached only for the left button, so letting go of another one leaves a drag
    // running.
    if (event->button() == Qt::LeftButton && m_drag.release()) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MovableWindow::closeEvent(QCloseEvent* event) {
    // The base handler goes first because nothing here may touch the window once the callback has
    // run.
    QWidget::closeEvent(event);
    // Copied first: the callback may destroy the owner that holds it.
    if (auto callback = closing)
        callback();
}

WindowHeaderView::WindowHeaderView(const QString& title, QWidget* parent)
    : QWidget(parent), m_titleLable(new QLabel(title, this)), m_spaceLineView(new QWidget(this)) {
    setFixedHeight(kHeight);
    // Without auto-fill the Window colour set by applyColors() would not be painted.
    setAutoFillBackground(true);
    m_titleLable->setFont(shellFont(13, QFont::Medium));
    m_titleLable->setAlignment(Qt::AlignCenter);
    m_spaceLineView->setFixedHeight(1);
    m_spaceLineView->setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch gives the title what the line leaves: 28 - 1 = 27 pixels.
    layout->addWidget(m_titleLable, 1);
    layout->addWidget(m_spaceLineView);
    applyColors();
    connect(&Appearance::shared(), &Appearance::changed, this, &WindowHeaderView::applyColors);
}

void WindowHeaderView::applyColors() {
    setBackgroundColor(this, shellColor("WindowSurfaceColor"));
    setTextColor(m_titleLable, shellColor("WindowTextColor"));
    setBackgroundColor(m_spaceLineView, shellColor("#707070"));
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Without a colour group, setColor() covers active, inactive and disabled alike.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setBackgroundColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

} // namespace zs
