#pragma once

#include <QWidget>

namespace zs {

class LanguageManager;
class ScreenshotHotKey;
class SettingView;
class WindowHeaderView;

/// The settings window's content: the header band with the window's title, set once, above
/// the settings view. Main thread only.
class SettingsViewController : public QWidget {
    Q_OBJECT

public:
    explicit SettingsViewController(QWidget* parent = nullptr, ScreenshotHotKey* hotKeys = nullptr,
                                    LanguageManager* language = nullptr);

    WindowHeaderView* headerView() const { return m_headerView; }
    SettingView* settingView() const { return m_settingView; }

    /// "SETTING_TITLE" with the application's display name.
    static QString settingsTitle();

private:
    WindowHeaderView* m_headerView;
    SettingView* m_settingView;
};

} // namespace zs
