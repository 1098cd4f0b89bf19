/*
 * Connects the action's triggered signal to a stored function, so a menu choice and the shortcut
 * both run it; an empty function does nothing.
 */
#include "ClosureMenuItem.h"

namespace zs {

ClosureMenuItem::ClosureMenuItem(const QString& title, std::function<void()> handler,
                                 const QKeySequence& keyEquivalent, QObject* parent)
    : QAction(title, parent), m_handler(std::move(handler)) {
    setShortcut(keyEquivalent);
    connect(this, &QAction::triggered, this, &ClosureMenuItem::run);
}

void ClosureMenuItem::run() {
    if (m_handler)
        m_handler();
}

} // namespace zs
