/*
 * Brings a window to the front and centres it on a screen.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace zs {

void showAndActivate(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

void centerOnScreen(QWidget* window) {
    QScreen* screen = window->isVisible() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame includes the title bar, and move places a window by its frame, so the decoration
    // is counted in the centring.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace zs
