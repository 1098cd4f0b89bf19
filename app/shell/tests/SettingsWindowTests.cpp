/*
 * Drives a settings window through its own controls and checks what follows in the widgets, the
 * stored defaults and the autostart entry on disk. The fixture builds the hot-key owner and the
 * language manager first and hands both to the controller as raw pointers, so teardown has to run
 * in the opposite order. Signals are emitted or events sent by hand, and results are read straight
 * afterwards because delivery is synchronous. The last test drops the fixture's controller and
 * lets the menu make a window of its own.
 */
#include "AppDelegateMenu.h"
#include "AppKitUpdateManager.h"
#include "FakeHotKeySystem.h"
#include "Folders.h"
#include "LanguageManager.h"
#include "LaunchAtLoginManager.h"
#include "LocalizedBundle.h"
#include "MovableWindow.h"
#include "PreferenceKeys.h"
#include "ScreenshotHotKey.h"
#include "SettingShotKeyCellView.h"
#include "SettingView.h"
#include "SettingsViewController.h"
#include "SettingsWindowController.h"
#include "ShellOwnersTest.h"
#include "ShortcutRecorderButton.h"
#include "StatusBarTableRowView.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <filesystem>
#include <gtest/gtest.h>

namespace zs {
namespace {

namespace fs = std::filesystem;

// The settings window over a temporary home, with its own hot-key owner and a language
// manager that switches the application's texts.
struct SettingsWindow : testing::ShellOwnersTest {
    std::unique_ptr<SettingsWindowController> controller;

    // The store is emptied inside makeOwners(), before the controller exists, so the window is
    // built from defaults and not from what an earlier test left.
    void SetUp() override {
        makeOwners();
        controller = SettingsWindowController::instantiate(hotKeys.get(), language.get());
    }
    void TearDown() override {
        // The controller goes first because it was given raw pointers to the two owners released
        // below.
        controller.reset();
        // Objects given to deleteLater() die only when their event is delivered. No event loop
        // runs here, so the events are flushed by hand while the owners still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Language and layout direction outlive the fixture. Without these two lines the Arabic
        // test would leave later tests with foreign texts and a mirrored layout.
        language->applyLanguage(AppLanguageType::en);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        language.reset();
        hotKeys.reset();
        UserDefaults::standard().reset();
    }

    SettingView& view() const { return *controller->contentViewController()->settingView(); }
    QComboBox& popUp() const { return *view().generalLanguagePopButton(); }
    // Gives nullopt both for a missing value and for one that is not a string.
    std::optional<std::string> storedLanguage() const {
        auto value = UserDefaults::standard().object(language->userDefaultsKey);
        return value && value->asString() ? std::optional(*value->asString()) : std::nullopt;
    }
    // False covers three cases: nothing stored, a value that is no boolean, and a stored false.
    // Tests that need to tell them apart also ask for the object itself.
    static bool storedBool(std::string_view key) {
        auto value = UserDefaults::standard().object(key);
        return value && value->asBoolean() && *value->asBoolean();
    }
};

TEST_F(SettingsWindow, AFreshStoreShowsBothSwitchesOnAndTheSystemChoice) {
    EXPECT_TRUE(view().openLoginSwitch()->isChecked());
    EXPECT_TRUE(view().automSwitchButton()->isChecked());
    EXPECT_TRUE(view().shortcutTipLable()->isHidden());
    // One system item at row 0 and the languages at rows 1 to 9.
    ASSERT_EQ(popUp().count(), 10);
    EXPECT_EQ(popUp().itemText(0), "System Language");
    // findText() returns the first match only, so the loop below is what rules out a second system
    // item.
    EXPECT_EQ(popUp().findText("System Language", Qt::MatchContains), 0);
    for (int row = 1; row < popUp().count(); ++row)
        EXPECT_FALSE(popUp().itemText(row).contains("System")) << row;
    EXPECT_EQ(popUp().itemText(9), "العربية");
    EXPECT_EQ(popUp().currentIndex(), 0);
    EXPECT_EQ(controller->window()->windowTitle(), "Zento Screenshot Settings");
}

TEST_F(SettingsWindow, TheSystemItemIsStoredAsTheSystemChoice) {
    // Moving away from the default first makes the later "system" a value that was really written.
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the test
    // emits it.
    popUp().setCurrentIndex(2);
    emit popUp().activated(2);
    EXPECT_EQ(storedLanguage(), "de");
    popUp().setCurrentIndex(0);
    emit popUp().activated(0);
    EXPECT_EQ(storedLanguage(), "system");
    EXPECT_EQ(popUp().currentIndex(), 0);
    EXPECT_EQ(popUp().count(), 10);
}

TEST_F(SettingsWindow, AChoiceReTitlesTheOpenWindowLiveAndArabicTurnsItRightToLeft) {
    const QString englishGeneral = view().generalLable()->text();
    const int deutsch = popUp().findText("Deutsch");
    // findText() gives -1 for a missing text, so a lost item stops the test here before an invalid
    // index is used.
    ASSERT_EQ(deutsch, 2);
    popUp().setCurrentIndex(deutsch);
    emit popUp().activated(deutsch);

    EXPECT_EQ(storedLanguage(), "de");
    // Expected texts come from a table loaded separately, not from the texts the window is
    // currently using.
    const LocalizedBundle tables;
    const auto table = tables.loadTable("de");
    EXPECT_EQ(view().generalLable()->text(), table.value("GENERAL_TITLE"));
    // Without this line the check above would also pass if both languages had the same text and
    // nothing had been switched.
    EXPECT_NE(view().generalLable()->text(), englishGeneral);
    EXPECT_EQ(view().cells().at(0)->keyName()->text(), table.value("CAPTURE_AREA"));
    EXPECT_EQ(controller->window()->windowTitle(),
              formatLocalized(table.value("SETTING_TITLE"),
                              {QString::fromStdString(AppKitUpdateManager::hostAppDisplayName())}));
    // Only the system item is translated; the languages keep their own names, as the next line
    // shows.
    EXPECT_EQ(popUp().itemText(0), table.value("SYSTEM_LANGUAGE"));
    EXPECT_EQ(popUp().currentText(), "Deutsch");
    // The header follows at once, not at the next start.
    const QString header = controller->contentViewController()->headerView()->titleLable()->text();
    EXPECT_EQ(header, SettingsViewController::settingsTitle());
    // section("%@", 1) is what follows the first placeholder: a pattern "%@ Settings" would give "
    // Settings". The check thus holds whatever name is filled in.
    EXPECT_TRUE(header.endsWith(table.value("SETTING_TITLE").section("%@", 1)))
        << header.toStdString();
    EXPECT_NE(header, "Zento Screenshot Settings");

    const int arabic = popUp().findText("العربية");
    popUp().setCurrentIndex(arabic);
    emit popUp().activated(arabic);
    EXPECT_EQ(storedLanguage(), "ar");
    EXPECT_EQ(controller->window()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(view().generalLable()->text(), tables.loadTable("ar").value("GENERAL_TITLE"));
}

TEST_F(SettingsWindow, ARecordingGrowsTheWindowByTheTipAndShrinksItAfter) {
    controller->showWindow();
    const QRect first = controller->window()->geometry();
    // Stands in for the modal alert, which would block the test if a key were refused. The hook is
    // static, so it is cleared again at the end.
    ShortcutRecorderButton::setRefusalAlertForTesting([](auto) { return false; });
    ShortcutRecorderButton* button = view().cells().at(1)->keyButton();
    // The second round shows that the height is given back in full: a remainder left by the first
    // would shift the geometry here.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5),
                          button->mapToGlobal(QPoint(5, 5)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        ASSERT_TRUE(button->isRecording());
        // The height is an optional that must be set while recording, before it is dereferenced.
        ASSERT_TRUE(view().lableHeight());
        const int tip = *view().lableHeight();
        EXPECT_GT(tip, 10);
        // Only the bottom edge moves. With a tip of 30, a window 400 high becomes 430 while its
        // position and width stay.
        EXPECT_EQ(controller->window()->geometry(), first.adjusted(0, 0, 0, tip));
        EXPECT_TRUE(view().shortcutTipLable()->isVisibleTo(controller->window()));

        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Escape goes to the window and not to the button, so the recording has to notice keys
        // that are sent elsewhere.
        QApplication::sendEvent(controller->window(), &escape);
        EXPECT_FALSE(button->isRecording());
        EXPECT_EQ(controller->window()->geometry(), first);
        EXPECT_FALSE(view().shortcutTipLable()->isVisibleTo(controller->window()));
    }
    ShortcutRecorderButton::setRefusalAlertForTesting({});
}

TEST_F(SettingsWindow, FourRowsOfFortyThreePointsWithFullWidthSeparators) {
    controller->window()->show();
    ASSERT_EQ(SettingView::numberOfRows(), 4);
    ASSERT_EQ(view().rows().size(), 4);
    // The null title skips the name check for the fourth row, which is identified by its shortcut
    // after the loop.
    const char* titles[] = {"Capture Area", "Capture Window", "Capture Entire Screen", nullptr};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const StatusBarTableRowView* rowView = view().rows().at(row);
        EXPECT_EQ(rowView->height(), 43);
        EXPECT_TRUE(rowView->showSeparator());
        // A line one unit high along the top edge, with no inset at either side.
        EXPECT_EQ(rowView->separatorRect(), QRectF(0, 0, rowView->width(), 1));
        EXPECT_EQ(rowView->separatorColor()->name, "SettingBorderColor");
        EXPECT_EQ(view().cells().at(row)->operType(), view().hotKeyList().at(row));
        if (titles[row]) {
            EXPECT_EQ(view().cells().at(row)->keyName()->text(), titles[row]);
        }
    }
    EXPECT_EQ(view().cells().at(3)->keyButton()->title(), "Ctrl+Alt+4");
}

TEST_F(SettingsWindow, TheLoginSwitchWritesAndRemovesTheAutostartEntry) {
    const fs::path entry = LaunchAtLoginManager::entryPath();
    const auto key = PreferenceKeys::openLoginState;
    // The switch starts on, and setChecked() signals only a change. Turning it off first makes the
    // later switching on a real one.
    view().openLoginSwitch()->setChecked(false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(storedBool(key));
    view().openLoginSwitch()->setChecked(true);
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(LaunchAtLoginManager::isEnabled());
    EXPECT_TRUE(storedBool(key));
    view().openLoginSwitch()->setChecked(false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(storedBool(key));
    // storedBool() is also false for a missing key; this proves that "off" was written and not
    // merely erased.
    ASSERT_TRUE(UserDefaults::standard().object(key));

    view().automSwitchButton()->setChecked(false);
    EXPECT_FALSE(storedBool(PreferenceKeys::autoUpdateState));
    EXPECT_TRUE(UserDefaults::standard().object(PreferenceKeys::autoUpdateState));
}

TEST_F(SettingsWindow, TheLoginSwitchGoesBackWhenTheEntryCannotBeWritten) {
    const fs::path folder = LaunchAtLoginManager::entryPath().parent_path();
    view().openLoginSwitch()->setChecked(false);
    // A regular file now sits where the autostart folder belongs, so no entry can be created
    // beneath it.
    testing::writeFile(folder, "not a folder");
    view().openLoginSwitch()->setChecked(true);
    // After the failed write both the switch and the stored value are back to off, in step with
    // the disk.
    EXPECT_FALSE(view().openLoginSwitch()->isChecked());
    EXPECT_FALSE(storedBool(PreferenceKeys::openLoginState));
    EXPECT_TRUE(fs::is_regular_file(folder));

    // Now on, with an entry that cannot be removed: a folder with something in it.
    fs::remove(folder);
    view().openLoginSwitch()->setChecked(true);
    ASSERT_TRUE(fs::exists(LaunchAtLoginManager::entryPath()));
    fs::remove(LaunchAtLoginManager::entryPath());
    // The entry's path becomes a folder with content, which a plain remove refuses to delete.
    testing::writeFile(LaunchAtLoginManager::entryPath() / "inside", "x");
    view().openLoginSwitch()->setChecked(false);
    EXPECT_TRUE(view().openLoginSwitch()->isChecked());
    EXPECT_TRUE(storedBool(PreferenceKeys::openLoginState));
    EXPECT_TRUE(fs::exists(LaunchAtLoginManager::entryPath()));
}

TEST_F(SettingsWindow, TheMenuMakesTheWindowOnceReportsItAndForgetsItWhenClosed) {
    // The menu makes its own controller, so the fixture's is dropped to leave one settings window.
    controller.reset();
    std::vector<std::string> events;
    AppDelegateMenu menu([&](const std::string& key) { events.push_back(key); });
    EXPECT_FALSE(menu.hasSettingsWindow());
    menu.showSettingsWindow();
    ASSERT_TRUE(menu.hasSettingsWindow());
    SettingsWindowController* first = menu.settingsWindow();
    EXPECT_TRUE(first->window()->isVisible());
    menu.showSettingsWindow();
    EXPECT_EQ(menu.settingsWindow(), first);
    // The second request reports again although it reuses the same window.
    EXPECT_EQ(events, (std::vector<std::string>{"1026", "1026"}));

    menu.settingsWindow()->window()->close();
    // The menu forgets the window as soon as it closes, before the deferred deletions below are
    // delivered.
    EXPECT_FALSE(menu.hasSettingsWindow());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace zs
