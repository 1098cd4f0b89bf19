#include "MovableWindow.h"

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
    return AssetColors::named(QString::fromUtf8(name)).resolved(Appearance::shared().isDark());
}

QFont shellFont(int size, int weight) {
    QFont font = QApplication::font();
    font.setPixelSize(size);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

MovableWindow::MovableWindow(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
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
    if (m_drag.move(windowHandle(), event->globalPosition().toPoint(), event->buttons())) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void MovableWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_drag.release()) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MovableWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Copied first: the callback may destroy the owner that holds it.
    if (auto callback = closing)
        callback();
}

WindowHeaderView::WindowHeaderView(const QString& title, QWidget* parent)
    : QWidget(parent), m_titleLable(new QLabel(title, this)), m_spaceLineView(new QWidget(this)) {
    setFixedHeight(kHeight);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, shellColor("ColorFFFFFF"));
    setPalette(background);

    m_titleLable->setFont(shellFont(13, QFont::Medium));
    QPalette text = m_titleLable->palette();
    text.setColor(QPalette::WindowText, shellColor("Color000000"));
    m_titleLable->setPalette(text);
    m_titleLable->setAlignment(Qt::AlignCenter);

    m_spaceLineView->setFixedHeight(1);
    m_spaceLineView->setAutoFillBackground(true);
    QPalette line = m_spaceLineView->palette();
    line.setColor(QPalette::Window, shellColor("#707070"));
    m_spaceLineView->setPalette(line);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleLable, 1);
    layout->addWidget(m_spaceLineView);
}

} // namespace zs
