#include "SettingsViewController.h"

#include "Appearance.h"
#include "Bundle.h"
#include "LocalizedBundle.h"
#include "MovableWindow.h"
#include "SettingView.h"

#include <QVBoxLayout>

namespace zs {

QString SettingsViewController::settingsTitle() {
    std::string name = Bundle::displayName();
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
}

} // namespace zs
