#pragma once

#include <QMetaObject>
#include <QPalette>
#include <functional>

class QWidget;

namespace zs {

/// The palette the native controls of our windows (check boxes, pop-ups, push buttons, text
/// fields, dialogs) draw with, made from the catalogue's adaptive colours, so that they match
/// the surfaces we paint ourselves in the light and the dark appearance alike, whatever the
/// desktop's own theme says.
namespace AdaptiveWindowPalette {

/// The palette of the shell's windows (light cards on a pale ground, or their dark variants).
QPalette palette(bool dark);
/// The palette of the editor's floating panels: always dark, on the navy of its bars.
QPalette editorPalette();

/// Gives the window the palette of the appearance in effect now and again whenever it flips;
/// then runs reapply (when given), so the window re-resolves the colours it paints itself.
/// The connection ends with the window. Main thread only.
QMetaObject::Connection follow(QWidget* window, std::function<void()> reapply = {});

} // namespace AdaptiveWindowPalette

} // namespace zs
