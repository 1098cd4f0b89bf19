#pragma once

#include "OperationType.h"
#include "Subject.h"

#include <QList>
#include <QWidget>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;

namespace zs {

class LanguageManager;
class ScreenshotHotKey;
class SettingShotKeyCellView;
class StatusBarTableRowView;
class UserDefaults;

/// The settings window's body: the general section (launch at login, automatic update
/// checks, the interface language) and the table of the four shortcut rows, with the tip shown
/// while a shortcut is recorded. The store is the only state. Main thread only.
class SettingView : public QWidget {
    Q_OBJECT

public:
    /// The shared owners when none are given.
    explicit SettingView(QWidget* parent = nullptr, ScreenshotHotKey* hotKeys = nullptr,
                         LanguageManager* language = nullptr);
    ~SettingView() override;

    QLabel* automUpdateLable() const { return m_automUpdateLable; }
    QCheckBox* automSwitchButton() const { return m_automSwitchButton; }
    QFrame* automSeparatorLine() const { return m_automSeparatorLine; }
    QLabel* shortcutTipLable() const { return m_shortcutTipLable; }
    QCheckBox* openLoginSwitch() const { return m_openLoginSwitch; }
    QLabel* generalLable() const { return m_generalLable; }
    QLabel* openLoginLable() const { return m_openLoginLable; }
    QLabel* languageLable() const { return m_languageLable; }
    QLabel* keyboradShotcutLable() const { return m_keyboradShotcutLable; }
    QFrame* generalStackView() const { return m_generalStackView; }
    QFrame* generalSeparatorLine() const { return m_generalSeparatorLine; }
    QComboBox* generalLanguagePopButton() const { return m_generalLanguagePopButton; }
    QFrame* hotKeyBgView() const { return m_hotKeyBgView; }
    const std::vector<OperationType>& hotKeyList() const { return m_hotKeyList; }
    std::optional<int> lableHeight() const { return m_lableHeight; }

    /// The table: four rows of 43 points, each with a full-width separator.
    static int numberOfRows();
    static int heightOfRow(int row);
    const QList<StatusBarTableRowView*>& rows() const { return m_rows; }
    const QList<SettingShotKeyCellView*>& cells() const { return m_cells; }

    void applyLocalizedTexts();
    void setUpLanguagePopUp();
    /// Sizes the pop-up to its selected item's text plus the extra width, or more when the
    /// style's frame and arrow need it; never renames an item.
    void fitPopUpWidth(int extraWidth);
    /// Makes the open list at least as wide as its widest item.
    void fitPopUpList();
    /// The pop-up's choice: a title that names a language is stored through the language
    /// manager (the system choice included).
    void languageChanged(int index);
    /// The launch-at-login switch: writes or removes the autostart entry. When that fails the
    /// switch goes back, the store keeps the state in force and the log says why.
    void switchValueChanged(bool on);
    void automSwitchValueChanged(bool on);
    /// Grows the window downward by the tip's height while recording, shrinks it after.
    void updateShortcutTip(bool recording);
    /// Configures every row again (titles and shortcut texts).
    void reloadHotKeyTable();

private:
    /// Resolves every colour of the view for the appearance in effect.
    void applyColors();
    void stylePopUp();
    void setUpGeneralSection();
    void setUpShortcutTable();
    void observeLanguageChanges();
    ScreenshotHotKey& hotKeys() const;
    LanguageManager& language() const;

    QLabel* m_automUpdateLable = nullptr;
    QCheckBox* m_automSwitchButton = nullptr;
    QFrame* m_automSeparatorLine = nullptr;
    QLabel* m_shortcutTipLable = nullptr;
    QCheckBox* m_openLoginSwitch = nullptr;
    QLabel* m_generalLable = nullptr;
    QLabel* m_openLoginLable = nullptr;
    QLabel* m_languageLable = nullptr;
    QLabel* m_keyboradShotcutLable = nullptr;
    QFrame* m_generalStackView = nullptr;
    QFrame* m_generalSeparatorLine = nullptr;
    QComboBox* m_generalLanguagePopButton = nullptr;
    QFrame* m_hotKeyBgView = nullptr;
    QWidget* m_hotKeyTable = nullptr;
    std::vector<OperationType> m_hotKeyList{
        OperationType::captureArea, OperationType::captureWindow, OperationType::captureScreen,
        OperationType::scrollingCapture};
    std::optional<int> m_lableHeight;
    QList<StatusBarTableRowView*> m_rows;
    QList<SettingShotKeyCellView*> m_cells;
    ScreenshotHotKey* m_hotKeys;
    LanguageManager* m_language;
    std::vector<Subscription> m_allCancelAble;
};

} // namespace zs
