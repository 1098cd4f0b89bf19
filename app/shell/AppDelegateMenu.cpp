#include "AppDelegateMenu.h"

#include "AppDelegate.h"
#include "SettingsWindowController.h"

namespace zs {

AppDelegateMenu::AppDelegateMenu(std::function<void(const std::string&)> reportUsageEvent)
    : m_reportUsageEvent(std::move(reportUsageEvent)) {}

AppDelegateMenu::~AppDelegateMenu() = default;

void AppDelegateMenu::reportUsageEvent(const std::string& eventKey) const {
    if (m_reportUsageEvent)
        m_reportUsageEvent(eventKey);
    else if (AppDelegate* delegate = AppDelegate::current())
        delegate->reportUsageEvent(eventKey);
}

void AppDelegateMenu::showSettingsWindow() {
    if (!m_settingsWindow) {
        m_settingsWindow = SettingsWindowController::instantiate();
        m_settingsWindow->onWindowClose = [this] { m_settingsWindow.reset(); };
    }
    m_settingsWindow->centerWindow();
    m_settingsWindow->showWindow();
    reportUsageEvent("1026");
}

} // namespace zs
