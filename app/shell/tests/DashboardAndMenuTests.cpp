/*
 * Builds the dashboard window and the application menu over a temporary home and checks titles,
 * shortcuts, selection, layout direction and opened pages. A base fixture owns the hot-key and
 * language objects. The dashboard receives those objects directly, while the menu reaches the
 * outside through callbacks that record into its fixture. User defaults are cleared before and
 * after a test, and a derived fixture releases its window or menu before the base releases the
 * rest.
 */
#include "AboutWindowController.h"
#include "AppDelegateMenu.h"
#include "AppKitUpdateManager.h"
#include "EventLoop.h"
#include "FakeHotKeySystem.h"
#include "GradientView.h"
#include "HoverButton.h"
#include "LanguageManager.h"
#include "LocalizedBundle.h"
#include "MainViewController.h"
#include "MainWindowViewController.h"
#include "MovableWindow.h"
#include "OperationContentItem.h"
#include "ScreenshotHotKey.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <gtest/gtest.h>

namespace zs {
namespace {

namespace fs = std::filesystem;

TEST(DashboardTiles, FourTilesFillOneRowWithTenPointGaps) {
    // Three gaps of 10 leave 500 - 30 = 470 points, and 470 / 4 = 117.5 for a tile.
    const QSizeF size = MainViewController::tileSize(QSizeF(500, 140), 4);
    EXPECT_DOUBLE_EQ(size.width(), 117.5);
    EXPECT_DOUBLE_EQ(size.height(), 140);
    // Here the gaps alone need 30 of the 20 points and the height is negative, so both results are
    // held at 0.
    EXPECT_DOUBLE_EQ(MainViewController::tileSize(QSizeF(20, -5), 4).width(), 0);
    EXPECT_DOUBLE_EQ(MainViewController::tileSize(QSizeF(20, -5), 4).height(), 0);
}

// The shell's language and hot-key owners over a temporary home.
struct ShellWindows : ::testing::Test {
    // Declared first, so it is built before the members below and destroyed after them.
    testing::TempHome home;
    testing::FakeHotKeySystem system;
    LocalizedBundle tables;
    std::unique_ptr<ScreenshotHotKey> hotKeys;
    std::unique_ptr<LanguageManager> language;

    void SetUp() override {
        // The defaults object is shared across tests; a shortcut or language stored by one would
        // otherwise show up in the next.
        UserDefaults::standard().reset();
        hotKeys = std::make_unique<ScreenshotHotKey>(&UserDefaults::standard());
        hotKeys->setLogForTesting([](std::string_view) {});
        // The list of preferred languages is pinned to en-US, so the English titles expected below
        // do not depend on the machine's locale.
        language =
            std::make_unique<LanguageManager>(UserDefaults::standard(), LocalizedBundle::main(),
                                              [] { return std::vector<std::string>{"en-US"}; });
    }
    void TearDown() override {
        // Objects passed to deleteLater normally wait for an event loop. Sending the event here
        // destroys them while the language and hot-key owners still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The language and the layout direction outlast the fixture. Without this, the Arabic test
        // would leave later ones translated and running right to left.
        language->applyLanguage(AppLanguageType::en);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        language.reset();
        hotKeys.reset();
        UserDefaults::standard().reset();
    }

    // Reads the expected title from the language's own table, so the tests hold no copies of
    // translations.
    QString text(const char* code, const char* key) {
        return tables.loadTable(QString::fromLatin1(code)).value(QString::fromLatin1(key));
    }
};

struct Dashboard : ShellWindows {
    // Declared before the controller, so it is still alive when the controller that was given its
    // address is destroyed.
    QMenu menu;
    std::unique_ptr<MainWindowViewController> controller;

    void SetUp() override {
        ShellWindows::SetUp();
        controller = MainWindowViewController::instantiate(&menu, hotKeys.get(), language.get());
        controller->showWindow();
    }
    void TearDown() override {
        // The controller was built with raw pointers to hotKeys and language, so it goes before
        // the base teardown frees them.
        controller.reset();
        ShellWindows::TearDown();
    }
    MainViewController& view() { return *controller->contentViewController(); }
    OperationContentItem& tile(int position) { return *view().item(position); }
};

TEST_F(Dashboard, ShowsTheNameTheTilesAndTheMenuBar) {
    EXPECT_EQ(controller->window()->windowTitle(), "Zento Screenshot");
    EXPECT_EQ(view().titleLabel()->text(), "Zento Screenshot");
    ASSERT_NE(controller->menuBar(), nullptr);
    // The bar has to show the caller's own menu, not a copy: its first action is that menu's
    // action.
    EXPECT_EQ(controller->menuBar()->actions().value(0), menu.menuAction());

    // A vertical gradient, first colour at the top, with a 1-point border.
    EXPECT_EQ(view().background()->startPoint(), QPointF(0.5, 1));
    EXPECT_EQ(view().background()->endPoint(), QPointF(0.5, 0));
    EXPECT_EQ(view().background()->borderWidth(), 1);

    // The order matters: the index in this list is the tile's position in the row.
    const std::vector<std::pair<OperationType, std::string>> tiles = {
        {OperationType::captureArea, "Capture Area\n⇧⌘2"},
        {OperationType::captureScreen, "Capture Entire Screen\n⌥⌘3"},
        {OperationType::captureWindow, "Capture Window\n⌥⌘2"},
        {OperationType::scrollingCapture, "Scrolling Capture\n⌥⌘4"},
    };
    const int width = view().operationContent()->width();
    for (int position = 0; position < 4; ++position) {
        SCOPED_TRACE(position);
        EXPECT_EQ(tile(position).operation(), tiles[position].first);
        EXPECT_EQ((tile(position).titleText() + "\n" + tile(position).shortcutText()).toStdString(),
                  tiles[position].second);
        EXPECT_EQ(tile(position).isSelected(), position == 0);
        EXPECT_FALSE(tile(position).iconImage()->pixmap().isNull());
        // Three 10-point gaps are taken off before dividing by four. The tolerance of 1 covers a
        // width such as 117.5 that lands on a whole point.
        EXPECT_NEAR(tile(position).width(), (width - 30) / 4.0, 1);
    }
    EXPECT_LT(tile(0).x(), tile(1).x());
    EXPECT_EQ(view().captureButton()->title(), "Capture");
    EXPECT_EQ(view().feedbackButton()->title(), "Feedback");
}

TEST_F(Dashboard, ANewDashboardShowsTheStoredShortcuts) {
    // No change is announced after these two calls, so the new dashboard has to read the stored
    // values while it is being built.
    hotKeys->captureAreaShortcutConfig().setValue(ShortcutConfig{0, 0, "⌃⌥A"});
    hotKeys->scrollingCaptureShortcutConfig().setValue(ShortcutConfig{0, 0, "⌃⌥S"});
    // The new controller is built before the assignment destroys the old one, so for a moment two
    // dashboards share the menu and the hot keys.
    controller = MainWindowViewController::instantiate(&menu, hotKeys.get(), language.get());
    EXPECT_EQ(tile(0).shortcutText(), "⌃⌥A");
    // Not changed above, so this tile keeps its default while its neighbours show stored values.
    EXPECT_EQ(tile(1).shortcutText(), "⌥⌘3");
    EXPECT_EQ(tile(3).shortcutText(), "⌃⌥S");
    EXPECT_TRUE(tile(0).isSelected());
}

TEST_F(Dashboard, ChoosingATileOnlyMovesTheSelection) {
    view().didSelectItem(2);
    EXPECT_EQ(view().currentSelectedType(), OperationType::captureWindow);
    EXPECT_FALSE(tile(0).isSelected());
    EXPECT_TRUE(tile(2).isSelected());
    // The same tile again, or a position outside the row, changes nothing.
    view().didSelectItem(2);
    view().didSelectItem(7);
    view().didSelectItem(-1);
    EXPECT_EQ(view().currentSelectedType(), OperationType::captureWindow);
    EXPECT_TRUE(tile(2).isSelected());
    EXPECT_TRUE(controller->window()->isVisible());

    // A reload keeps it.
    view().reloadData();
    EXPECT_TRUE(tile(2).isSelected());
    EXPECT_FALSE(tile(0).isSelected());
}

TEST_F(Dashboard, AShortcutChangeReachesTheTilesAtOnce) {
    // Moves the selection off the first tile, so a refresh that fell back to the default selection
    // would be noticed.
    view().didSelectItem(1);
    hotKeys->captureEntireScreenConfig().setValue(ShortcutConfig{20, 0, "⌃⌘9"});
    // The notification is sent with an empty value, so the new shortcut has to be stored before it
    // goes out.
    hotKeys->shortcutChangeSubject.send({});
    EXPECT_EQ(tile(1).shortcutText(), "⌃⌘9");
    EXPECT_TRUE(tile(1).isSelected());
}

TEST_F(Dashboard, ArabicReTitlesTheButtonsAndTilesAndTurnsRightToLeft) {
    // Nothing is called on the dashboard after this, so the open window has to follow the language
    // change by itself.
    language->setSelectedLanguage(AppLanguageType::ar);
    EXPECT_EQ(view().captureButton()->title(), text("ar", "CAPTURE"));
    EXPECT_EQ(view().feedbackButton()->title(), text("ar", "FEEDBACK"));
    EXPECT_EQ(tile(0).titleText(), text("ar", "CAPTURE_AREA"));
    EXPECT_EQ(tile(3).titleText(), text("ar", "SCROLLING_CATPTURE"));
    // The name stays; the first tile moves to the right.
    EXPECT_EQ(view().titleLabel()->text(), "Zento Screenshot");
    EXPECT_EQ(controller->window()->layoutDirection(), Qt::RightToLeft);
    // The condition never holds, so this just runs the event loop for 20 ms, giving the layout
    // time to mirror the tiles before their positions are compared.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_GT(tile(0).x(), tile(1).x());
    EXPECT_GT(tile(2).x(), tile(3).x());
}

TEST_F(Dashboard, ReleasedAfterItsCloseCallback) {
    bool closed = false;
    // The callback destroys the controller that owns it while the window is still closing. The
    // flag is set before the reset, because the lambda may be gone once the reset returns.
    controller->onWindowClose = [&] {
        closed = true;
        controller.reset();
    };
    ASSERT_TRUE(controller->window()->close());
    EXPECT_TRUE(closed);
    EXPECT_EQ(controller, nullptr);
    // The window's deferred deletion has to run before the menu is checked, or the check would
    // prove nothing about outliving it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The menu outlives the window's menu bar.
    EXPECT_NE(menu.menuAction(), nullptr);
}

// Runs the menu with recording callbacks in place of real services. They capture this fixture, so
// a test steers the menu by changing fields such as mandatory or current between calls.
struct Menu : ShellWindows {
    bool mandatory = false;
    std::vector<std::string> events;
    std::vector<std::string> logLines;
    std::vector<QUrl> opened;
    // Only a path at this point. The folder is not created here, so a test that needs a desktop
    // creates it first.
    fs::path desktop = home.path() / "Schreibtisch";
    // Left unset, the export succeeds with the destination it was given; a test stores an error
    // here to make it fail.
    std::optional<ExportResult> exportResult;
    std::vector<fs::path> exports;
    AppLanguageType current = AppLanguageType::en;
    std::unique_ptr<AppDelegateMenu> menu;

    void SetUp() override {
        ShellWindows::SetUp();
        AppDelegateMenu::Services s;
        s.reportUsageEvent = [this](const std::string& key) { events.push_back(key); };
        s.isMandatoryUpdatePending = [this] { return mandatory; };
        s.openUrl = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        s.currentLanguage = [this] { return current; };
        s.desktopFolder = [this] { return desktop; };
        s.exportLogs = [this](const fs::path& destination,
                              std::function<void(ExportResult)> completion) {
            exports.push_back(destination);
            // Runs before exportLogs returns, so any delay a test sees in the reported event comes
            // from the menu itself.
            completion(exportResult.value_or(ExportResult(destination)));
        };
        s.log = [this](std::string_view line) { logLines.emplace_back(line); };
        menu = std::make_unique<AppDelegateMenu>(std::move(s));
    }
    void TearDown() override {
        menu.reset();
        ShellWindows::TearDown();
    }
    // Lets the event loop run for 20 ms so that work the menu has queued is delivered.
    void spin() {
        testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(20));
    }
};

TEST_F(Menu, TitlesFollowTheLanguageWithTheApplicationName) {
    menu->applyLocalizedTitles();
    const QString name = QString::fromStdString(AppKitUpdateManager::hostAppDisplayName());
    EXPECT_EQ(menu->menu()->title(), name);
    EXPECT_EQ(menu->aboutMenuItem()->text(), "About " + name);
    EXPECT_EQ(menu->hideMenuItem()->text(), "Hide " + name);
    // The tab puts the shortcut in the menu's second column. U+2066 and U+2069 isolate it as
    // left-to-right text, so a right-to-left title cannot reorder it.
    EXPECT_EQ(menu->quitMenuItem()->text(), "Quit " + name + "\t\u2066Ctrl+Q\u2069");
    EXPECT_EQ(menu->settingtMenuItem()->text(), "Settings\t\u2066Ctrl+,\u2069");
    EXPECT_EQ(menu->settingtMenuItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(menu->quitMenuItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(menu->menu()->actions().size(), 7 + 3); // and three separators

    language->setSelectedLanguage(AppLanguageType::de);
    menu->applyLocalizedTitles();
    EXPECT_EQ(menu->logMenuItem()->text(), text("de", "LOG"));
    EXPECT_EQ(menu->aboutMenuItem()->text(), formatLocalized(text("de", "ABOUT_TITLE"), {name}));
    // No delegate, so no feed URL: nothing to check.
    EXPECT_FALSE(menu->checkUpdateMenuItem()->isEnabled());
}

TEST_F(Menu, AboutTwiceShowsOneWindowAndAClosedOneIsMadeAgain) {
    menu->about();
    AboutWindowController* first = menu->aboutWindow();
    ASSERT_NE(first, nullptr);
    menu->about();
    EXPECT_EQ(menu->aboutWindow(), first);
    EXPECT_TRUE(menu->hasAboutWindow());
    // Closing makes the menu drop this window, so first must not be dereferenced from here on.
    first->window()->close();
    EXPECT_FALSE(menu->hasAboutWindow());
    menu->about();
    // Checks for non-null rather than for a different pointer, since the new controller may be
    // allocated at the old address.
    EXPECT_NE(menu->aboutWindow(), nullptr);
    EXPECT_TRUE(menu->aboutWindow()->window()->isVisible());
}

TEST_F(Menu, FeedbackOpensThePageOfTheLanguageInEffect) {
    struct Row {
        AppLanguageType language;
        std::string page;
    };
    // feedbackURL gives an optional, and dereferencing it relies on both of these languages having
    // a page.
    const std::vector<Row> rows = {
        {AppLanguageType::en, *AppLanguage::feedbackURL(AppLanguageType::en)},
        {AppLanguageType::ja, *AppLanguage::feedbackURL(AppLanguageType::ja)},
    };
    for (const auto& row : rows) {
        current = row.language;
        menu->openFeedback();
    }
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].toString().toStdString(), rows[0].page);
    EXPECT_EQ(opened[1].toString().toStdString(), rows[1].page);
    // One event for each opened page, with the same key whatever the language.
    EXPECT_EQ(events, (std::vector<std::string>{"1028", "1028"}));

    // A language without a page: no page, no event.
    current = AppLanguageType::system;
    menu->openFeedbackPage();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(Menu, LogExportsToTheDesktopAndReportsEitherWay) {
    // No desktop folder: nothing exported, the reason logged, the event sent.
    menu->log();
    EXPECT_TRUE(exports.empty());
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0], "[Log] export failed: no desktop folder at " + desktop.string());
    EXPECT_EQ(events, std::vector<std::string>{"1029"});

    // With the folder in place the same call now goes ahead. The fake export only records the
    // destination and writes no archive.
    fs::create_directories(desktop);
    events.clear();
    menu->log();
    EXPECT_EQ(exports, std::vector<fs::path>{desktop / "ZentoScreenshot_Logs.zip"});
    EXPECT_TRUE(events.empty()) << "the completion comes on the main queue";
    spin();
    EXPECT_EQ(events, std::vector<std::string>{"1029"});
    // Still the single line from the missing desktop: a successful export logs nothing.
    EXPECT_EQ(logLines.size(), 1u);

    // A full disk this time: the export is attempted and fails through its completion, unlike the
    // missing folder, which stops it beforehand.
    exportResult = LogError::fromErrno(ENOSPC, desktop / "ZentoScreenshot_Logs.zip");
    events.clear();
    menu->log();
    spin();
    EXPECT_EQ(events, std::vector<std::string>{"1029"});
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_EQ(logLines[1], "[Log] export failed: " + std::get<LogError>(*exportResult).text());
}

TEST_F(Menu, AMandatoryUpdateRefusesAllButTheUpdateCheckHideAndQuit) {
    // The desktop exists here, so an empty export list can only come from the pending update and
    // not from a missing folder.
    fs::create_directories(desktop);
    mandatory = true;
    menu->about();
    menu->openSettings();
    menu->openFeedback();
    menu->log();
    // Drains the queue first, so an event that arrives late would still fail the checks below.
    spin();
    EXPECT_FALSE(menu->hasAboutWindow());
    EXPECT_FALSE(menu->hasSettingsWindow());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(exports.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(menu->hideMenuItem()->isEnabled());
    EXPECT_TRUE(menu->quitMenuItem()->isEnabled());
}

TEST_F(Menu, HideMinimisesOurOpenWindows) {
    menu->about();
    MovableWindow* window = menu->aboutWindow()->window();
    ASSERT_TRUE(window->isVisible());
    menu->hideApplication();
    EXPECT_TRUE(window->isMinimized());
}

} // namespace
} // namespace zs
