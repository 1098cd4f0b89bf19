#include "SettingsWindowController.h"

#include "MovableWindow.h"
#include "SettingsViewController.h"
#include "WindowPlacement.h"

#include <QVBoxLayout>
#include <algorithm>

namespace zs {

std::unique_ptr<SettingsWindowController>
SettingsWindowController::instantiate(ScreenshotHotKey* hotKeys, LanguageManager* language) {
    return std::make_unique<SettingsWindowController>(hotKeys, language);
}

SettingsWindowController::SettingsWindowController(ScreenshotHotKey* hotKeys,
                                                   LanguageManager* language)
    : m_window(new MovableWindow),
      m_content(new SettingsViewController(m_window, hotKeys, language)) {
    m_window->setObjectName(QStringLiteral("settingID"));
    m_window->setWindowTitle(SettingsViewController::settingsTitle());
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    // The window's size is ours alone: the recording tip grows and shrinks it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    const int height = m_content->sizeHint().height();
    m_window->setFixedSize(fittedWidth(), height);
    m_content->onTextsChanged = [this] {
        // Only the width: the height is the recording tip's to change.
        m_window->setFixedWidth(fittedWidth());
    };
    m_window->closing = [this] {
        if (auto callback = onWindowClose)
            callback();
    };
}

int SettingsWindowController::fittedWidth() const {
    return std::max(kWidth, m_content->minimumSizeHint().width());
}

SettingsWindowController::~SettingsWindowController() {
    m_content->onTextsChanged = nullptr;
    m_window->closing = nullptr;
    // Deferred: the controller may go away inside its window's close event.
    m_window->hide();
    m_window->deleteLater();
}

void SettingsWindowController::showWindow() {
    showAndActivate(m_window);
}

void SettingsWindowController::centerWindow() {
    centerOnScreen(m_window);
}

} // namespace zs
