// The shell's windows in each of the nine interface languages: every text whole, the language
// choice listed once per language, a live switch reaching every text, and shortcuts read left
// to right by their Linux names in either reading direction.

#include "AboutWindowController.h"
#include "AppDelegateMenu.h"
#include "AppLanguageType.h"
#include "Bundle.h"
#include "FakeHotKeySystem.h"
#include "FloatingStatusPanel.h"
#include "HoverButton.h"
#include "LanguageManager.h"
#include "LocalizedBundle.h"
#include "MainViewController.h"
#include "MainWindowViewController.h"
#include "MovableWindow.h"
#include "OperationContentItem.h"
#include "ScreenshotHotKey.h"
#include "SettingShotKeyCellView.h"
#include "SettingView.h"
#include "SettingsViewController.h"
#include "SettingsWindowController.h"
#include "ShellOwnersTest.h"
#include "ShortcutDisplayText.h"
#include "ShortcutRecorderButton.h"
#include "StatusBarMiniView.h"
#include "StatusBarTableCellView.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGlyphRun>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextLayout>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

const char* const kLanguages[] = {"en", "de", "fr", "it", "es", "ja", "pt-BR", "zh-Hant", "ar"};

/// The characters of a text in the order a reader sees them from left to right, the invisible
/// direction marks left out.
QString visualOrder(const QString& text, Qt::LayoutDirection direction) {
    QTextLayout layout(text, QApplication::font());
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    std::vector<std::pair<qreal, QChar>> placed;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].category() == QChar::Other_Format)
            continue;
        // Where the character's own glyph is drawn.
        const QList<QGlyphRun> runs = layout.glyphRuns(i, 1);
        if (runs.isEmpty() || runs.first().positions().isEmpty())
            continue;
        placed.push_back({runs.first().positions().first().x(), text[i]});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    QString seen;
    for (const auto& entry : placed)
        seen += entry.second;
    return seen;
}

QString withoutMarks(QString text) {
    text.remove(QChar(0x2066));
    text.remove(QChar(0x2069));
    return text;
}

/// Every label of the window shows its whole text: as wide as its text (one-line labels),
/// inside its parent, and clear of the buttons beside it.
void expectLabelsWhole(QWidget* window) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        if (!label->wordWrap() && label->textFormat() != Qt::RichText) {
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
        if (QWidget* parent = label->parentWidget()) {
            EXPECT_TRUE(parent->rect().contains(label->geometry()))
                << "in a parent of " << parent->width() << " × " << parent->height();
        }
        for (QObject* sibling : label->parent()->children()) {
            auto* control = qobject_cast<QWidget*>(sibling);
            if (!control || !control->isVisibleTo(window) ||
                !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)))
                continue;
            EXPECT_FALSE(label->geometry().intersects(control->geometry()));
        }
    }
}

// The shell's owners over a temporary home, English at first.
struct LanguageTables : testing::ShellOwnersTest {

    void SetUp() override {
        Bundle::setMainBundlePath(ZS_BINARY_DIR "/Zento Screenshot.app");
        makeOwners(false);
        language->setSelectedLanguage(AppLanguageType::en);
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        language->applyLanguage(AppLanguageType::en);
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        language.reset();
        hotKeys.reset();
        Bundle::setMainBundlePath({});
        UserDefaults::standard().reset();
    }

    void choose(const char* code) {
        language->setSelectedLanguage(*AppLanguage::fromRawValue(code));
        QCoreApplication::processEvents();
    }
    static Qt::LayoutDirection direction(const char* code) {
        return AppLanguage::isRightToLeft(*AppLanguage::fromRawValue(code)) ? Qt::RightToLeft
                                                                            : Qt::LeftToRight;
    }
    static void settle(QWidget* window) {
        window->show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(LanguageTables, TheSettingsWindowFollowsASwitchLiveAndShowsEveryTextWhole) {
    // Made in English, then switched while it is open.
    auto controller = SettingsWindowController::instantiate(hotKeys.get(), language.get());
    settle(controller->window());
    for (const char* code : kLanguages) {
        SCOPED_TRACE(code);
        choose(code);
        QWidget* window = controller->window();
        settle(window);
        EXPECT_EQ(QGuiApplication::layoutDirection(), direction(code));

        // The header as well as the window's title, at once.
        EXPECT_EQ(controller->contentViewController()->headerView()->titleLable()->text(),
                  SettingsViewController::settingsTitle());
        EXPECT_NE(controller->contentViewController()->headerView()->titleLable()->text(),
                  code == std::string("en") ? QString()
                                            : QStringLiteral("Zento Screenshot Settings"));

        // The language choice: each language once, the system choice first.
        QComboBox& popUp =
            *controller->contentViewController()->settingView()->generalLanguagePopButton();
        ASSERT_EQ(popUp.count(), 10);
        const QString systemChoice = localized(QStringLiteral("SYSTEM_LANGUAGE"));
        EXPECT_EQ(popUp.itemText(0), systemChoice);
        for (int row = 1; row < popUp.count(); ++row)
            EXPECT_NE(popUp.itemText(row).trimmed(), systemChoice) << row;

        // Its title is whole inside the button's frame and arrow.
        QStyleOptionComboBox option;
        option.initFrom(&popUp);
        option.currentText = popUp.currentText();
        const QRect field = popUp.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, &popUp);
        EXPECT_GE(field.width(), popUp.fontMetrics().horizontalAdvance(popUp.currentText()));

        // The open list shows every name whole.
        popUp.showPopup();
        QCoreApplication::processEvents();
        QAbstractItemView* list = popUp.view();
        for (int row = 0; row < popUp.count(); ++row) {
            const QString name = popUp.itemText(row);
            EXPECT_GE(list->viewport()->width(), list->fontMetrics().horizontalAdvance(name))
                << name.toStdString();
        }
        popUp.hidePopup();

        expectLabelsWhole(window);
        for (auto* button : window->findChildren<ShortcutRecorderButton*>()) {
            EXPECT_GE(button->width(), button->sizeHint().width());
            // By its Linux names, read left to right.
            EXPECT_EQ(visualOrder(ShortcutDisplayText::isolated(button->title()), direction(code)),
                      button->title());
            EXPECT_FALSE(button->title().contains(QChar(0x2318)));
        }
        EXPECT_GE(window->width(), SettingsWindowController::kWidth);

        // While a row records, its button's longer title fits too.
        for (auto* button : window->findChildren<ShortcutRecorderButton*>()) {
            button->startRecording();
            settle(window);
            EXPECT_GE(button->width(), button->sizeHint().width());
            expectLabelsWhole(window);
            button->stopRecording();
            settle(window);
        }
    }
}

TEST_F(LanguageTables, TheDashboardTilesKeepTheirShortcutLineInEveryLanguage) {
    QMenu menu;
    for (const char* code : kLanguages) {
        SCOPED_TRACE(code);
        choose(code);
        auto controller =
            MainWindowViewController::instantiate(&menu, hotKeys.get(), language.get());
        settle(controller->window());
        MainViewController& view = *controller->contentViewController();
        for (int position = 0; position < 4; ++position) {
            SCOPED_TRACE(position);
            OperationContentItem& tile = *view.item(position);
            // Every line of the title and the shortcut line below it fit the tile.
            EXPECT_GE(tile.height(), tile.requiredHeight(tile.width()));
            QLabel* description = tile.descriptionField();
            EXPECT_GE(description->height(), description->heightForWidth(description->width()));
            // The shortcut by its Linux names, never the symbols of another keyboard.
            const QString shown = ShortcutDisplayText::inLabel(tile.shortcutText());
            EXPECT_TRUE(description->text().contains(shown.toHtmlEscaped()));
            EXPECT_FALSE(description->text().contains(QChar(0x2318)));
            EXPECT_TRUE(withoutMarks(shown).startsWith("Ctrl+"));
            EXPECT_EQ(visualOrder(shown, direction(code)), withoutMarks(shown));
        }
        expectLabelsWhole(controller->window());
        for (auto* button : {view.captureButton(), view.feedbackButton(), view.settingsButton()})
            EXPECT_GE(button->width(), button->sizeHint().width());
        const QRect inside = controller->window()->rect();
        EXPECT_TRUE(
            inside.contains(QRect(view.captureButton()->mapTo(controller->window(), QPoint()),
                                  view.captureButton()->size())));
    }
}

TEST_F(LanguageTables, TheMiniMenuWidensForItsLongestRowAndItsHintsReadLeftToRight) {
    for (const char* code : kLanguages) {
        SCOPED_TRACE(code);
        choose(code);
        FloatingStatusPanel panel;
        settle(&panel);
        EXPECT_GE(panel.size().width(), FloatingStatusPanel::width);
        for (StatusBarTableCellView* cell : panel.miniView()->cells()) {
            SCOPED_TRACE(cell->nameLable()->text().toStdString());
            EXPECT_GE(cell->nameLable()->width(), cell->nameLable()->sizeHint().width());
            EXPECT_FALSE(
                cell->nameLable()->geometry().intersects(cell->keyboradLable()->geometry()));
            EXPECT_GE(cell->keyboradLable()->width(), cell->keyboradLable()->sizeHint().width());
            const QString hint = cell->keyboradLable()->text();
            EXPECT_EQ(visualOrder(hint, direction(code)), withoutMarks(hint));
        }
    }
}

TEST_F(LanguageTables, TheAboutWindowShowsEveryTextWhole) {
    for (const char* code : kLanguages) {
        SCOPED_TRACE(code);
        choose(code);
        auto about = AboutWindowController::instantiate();
        settle(about->window());
        expectLabelsWhole(about->window());
    }
}

TEST_F(LanguageTables, TheApplicationMenuShowsItsShortcutsLeftToRight) {
    // Without the isolation a right-to-left line reads the shortcut from the other end.
    ASSERT_NE(visualOrder("Ctrl+,", Qt::RightToLeft), "Ctrl+,");
    AppDelegateMenu menu([](const std::string&) {});
    for (const char* code : kLanguages) {
        SCOPED_TRACE(code);
        choose(code);
        menu.applyLocalizedTitles();
        for (auto [action, shortcut] : {std::pair{menu.settingtMenuItem(), "Ctrl+,"},
                                        std::pair{menu.quitMenuItem(), "Ctrl+Q"}}) {
            const QString text = action->text();
            ASSERT_TRUE(text.contains('\t')) << text.toStdString();
            // The menu draws what follows the tab in its shortcut column.
            const QString column = text.section('\t', 1);
            EXPECT_EQ(withoutMarks(column), shortcut);
            EXPECT_EQ(visualOrder(column, direction(code)), shortcut);
            EXPECT_FALSE(action->shortcut().isEmpty());
        }
    }
}

} // namespace
} // namespace zs
