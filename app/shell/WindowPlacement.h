#pragma once

class QWidget;

namespace zs {

/// Shows the window, brings it to the front and asks for the keyboard focus (the window
/// manager may refuse the focus; that is not an error).
void showAndActivate(QWidget* window);

/// Centres the window's frame on the available area of its screen, or of the primary screen
/// while it is hidden; does nothing without a screen.
void centerOnScreen(QWidget* window);

} // namespace zs
