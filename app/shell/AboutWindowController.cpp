/*
 * Ties the About window to a controller that may be destroyed from the window's own close
 * callback. The window has no parent, so the destructor disposes of it, and the content goes with
 * it as its child.
 */
#include "AboutWindowController.h"

#include "AboutViewController.h"
#include "LocalizedBundle.h"
#include "MovableWindow.h"
#include "WindowPlacement.h"

#include <QVBoxLayout>
#include <cstdio>

namespace zs {

std::unique_ptr<AboutWindowController> AboutWindowController::instantiate() {
    return std::make_unique<AboutWindowController>();
}

AboutWindowController::AboutWindowController()
    : m_window(new MovableWindow), m_content(new AboutViewController(m_window)) {
    m_window->setObjectName(QStringLiteral("aboutID"));
    m_window->setWindowTitle(localized(QStringLiteral("About")));
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    m_window->setFixedSize(330, 400);
    m_window->closing = [this] {
        // Called through a copy: the callback may destroy this controller and onWindowClose with
        // it, and the copy keeps the running function alive. Nothing touches the controller after
        // the call.
        if (auto callback = onWindowClose)
            callback();
    };
}

AboutWindowController::~AboutWindowController() {
    // Cleared first, because the handler holds this and the window lives on until its deferred
    // deletion.
    m_window->closing = nullptr;
    // Deferred: the controller may go away inside its window's close event.
    m_window->hide();
    m_window->deleteLater();
    std::puts("AboutViewController 已彻底释放");
    std::fflush(stdout);
}

void AboutWindowController::showWindow() {
    showAndActivate(m_window);
}

void AboutWindowController::centerWindow() {
    centerOnScreen(m_window);
}

} // namespace zs
