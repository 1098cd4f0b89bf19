/*
 * Stacks a title band above the settings view in one margin-free column and keeps the background
 * colour and the band's title current. The colour is set once at construction and again on each
 * appearance change. After a language change the header's title is replaced first and
 * onTextsChanged runs last, so a handler that measures the content sees the new title.
 */
#include "SettingsViewController.h"

#include "Appearance.h"
#include "Bundle.h"
#include "LanguageManager.h"
#include "LocalizedBundle.h"
#include "MovableWindow.h"
#include "SettingView.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace zs {

QString SettingsViewController::settingsTitle() {
    std::string name = Bundle::displayName();
    // With no display name the title's argument would be blank, so a fixed name fills it.
    if (name.empty())
        name = "Zento Screenshot";
    return localizedFormat(QStringLiteral("SETTING_TITLE"), {QString::fromStdString(name)});
}

SettingsViewController::SettingsViewController(QWidget* parent, ScreenshotHotKey* hotKeys,
                                               LanguageManager* language)
    : QWidget(parent), m_headerView(new WindowHeaderView(settingsTitle(), this)),
      m_settingView(new SettingView(this, hotKeys, language)) {
    setAutoFillBackground(true);
    const auto applyColors = [this] { setBackgroundColor(this, shellColor("SettingBgColor")); };
    applyColors();
    connect(&Appearance::shared(), &Appearance::changed, this, applyColors);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_headerView);
    layout->addWidget(m_settingView, 1);

    // After the settings view's own subscription (made in its constructor): the header and the
    // window's width follow the texts it has just set.
    LanguageManager& manager = language ? *language : LanguageManager::shared();
    // The callback holds a QPointer, which turns null once this widget is destroyed, so a late
    // notification returns early.
    QPointer<SettingsViewController> self(this);
    m_languageSubscription = manager.languageChangedSubject.subscribe([self](const auto&) {
        if (!self)
            return;
        self->m_headerView->titleLable()->setText(settingsTitle());
        if (auto handler = self->onTextsChanged)
            handler();
    });
}

SettingsViewController::~SettingsViewController() = default;

} // namespace zs
