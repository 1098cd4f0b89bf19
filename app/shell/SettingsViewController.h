#pragma once

#include "Subject.h"

#include <QWidget>
#include <functional>

namespace zs {

class LanguageManager;
class ScreenshotHotKey;
class SettingView;
class WindowHeaderView;

/// The settings window's content: the header band with the window's title above the settings
/// view; both follow the interface language. Main thread only.
class SettingsViewController : public QWidget {
    Q_OBJECT

public:
    explicit SettingsViewController(QWidget* parent = nullptr, ScreenshotHotKey* hotKeys = nullptr,
                                    LanguageManager* language = nullptr);
    ~SettingsViewController() override;

    /// Runs after a language change has re-titled the header and the settings view.
    std::function<void()> onTextsChanged;

    WindowHeaderView* headerView() const { return m_headerView; }
    SettingView* settingView() const { return m_settingView; }

    /// "SETTING_TITLE" with the application's display name.
    static QString settingsTitle();

private:
    WindowHeaderView* m_headerView;
    SettingView* m_settingView;
    Subscription m_languageSubscription;
};

} // namespace zs
