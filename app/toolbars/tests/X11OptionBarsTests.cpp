/*
 * Drives the option bars with real X11 clicks and keys while a host window holds the keyboard
 * grab. The fixture shows a host, builds a fake editor on it and collects two records: the
 * editor's log of chosen values, and the list of panel show and hide reports from the bars. The
 * tests open the shared colour panel or a drop-down, wait in the event loop until the state
 * changes, then compare both records. Once a popup has closed, the host must hold the keys again.
 */
#include "CancelEditManger.h"
#include "ColorPanel.h"
#include "ColorSettingItem.h"
#include "ColorSizeAlignmentSubToolbar.h"
#include "ColorSwatchButton.h"
#include "CustomDropdownView.h"
#include "EditorOptionBarsFake.h"
#include "OptionBarTestSupport.h"
#include "StandInHost.h"

#include <QColorDialog>
#include <QCursor>
#include <QMenu>
#include <QToolButton>

namespace zs {
namespace {

using namespace testing;
using Style = ColorSizeAlignmentSubToolbar::ShowStyle;

// Declared in the order of dependence: the editor is built on the host, so the host has to exist
// first and go last.
struct X11OptionBars : AppearanceTest {
    std::unique_ptr<StandInHost> host;
    std::unique_ptr<EditorOptionBarsFake> editor;
    QStringList shows;

    void SetUp() override {
        // GTEST_SKIP returns from SetUp here, so host and editor stay null. TearDown still runs
        // after a skip, and resetting a null unique_ptr does nothing.
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs X11";
        AppearanceTest::SetUp();
        host = std::make_unique<StandInHost>();
        editor = std::make_unique<EditorOptionBarsFake>(host.get());
        ASSERT_TRUE(host->showAndGrab());
    }
    void TearDown() override {
        editor.reset();
        host.reset();
        // The predicate never holds, so this is a plain 50 ms of event handling that lets the
        // closing of the windows finish before the next test.
        runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        AppearanceTest::TearDown();
    }
    // Clearing subToolbarView takes the new bar out of the editor's slot, which lets a test keep
    // two bars at once. The test then deletes the bar itself, and must do so while the fixture is
    // alive: deletion can still call the callback, which writes to shows through this.
    ColorSizeAlignmentSubToolbar* bar(FakeTool tool, QPoint at, const QString& name) {
        ColorSizeAlignmentSubToolbar* made = editor->showBar(tool);
        editor->subToolbarView = nullptr;
        made->move(at);
        made->showColoPickerCallback = [this, name](bool shown) {
            shows << name + (shown ? " true" : " false");
        };
        return made;
    }
    static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
    static QRect globalRect(QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
    /// The panel's frame as the placement rule puts it for the pointer now.
    static QRect expectedPanelRect(QSize size) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QPointF origin = ColorSwatchButton::panelOrigin(
            ColorSwatchButton::yUpFromGlobal(QCursor::pos()), size,
            ColorSwatchButton::yUpFromGlobal(QRectF(screen->availableGeometry())));
        const QPointF topLeft =
            ColorSwatchButton::globalFromYUp(origin + QPointF(0, size.height()));
        return QRect(topLeft.toPoint(), size);
    }
};

TEST_F(X11OptionBars, TheSwatchShowsThePanelBesideThePointerAndEscapeCommits) {
    ColorSizeAlignmentSubToolbar* text = bar(FakeTool::text, {300, 200}, "text");
    ColorSwatchButton* swatch = text->colorItem()->colorButton();
    ASSERT_TRUE(clickAt(centreOf(swatch)));
    ASSERT_TRUE(runEventsUntil(
        [] { return ColorPanel::existing() && ColorPanel::existing()->isVisible(); }));
    ColorPanel* panel = ColorPanel::existing();
    EXPECT_EQ(panel->parentWidget(), host.get());
    EXPECT_TRUE(CancelEditManger::shared().isColorPanelActive);
    EXPECT_EQ(shows, QStringList({"text true"}));
    // Free space: the top-left corner 15 points right of the pointer, at its height.
    EXPECT_EQ(globalRect(panel), expectedPanelRect(panel->size()));
    // States the same position without the helper, so a mistake shared by the rule and the helper
    // would still show. A pointer at (400, 220) puts the panel at (415, 220).
    EXPECT_EQ(globalRect(panel).topLeft(), QCursor::pos() + QPoint(15, 0));

    panel->dialog()->setCurrentColor(QColor(0, 200, 100));
    // A change made in the dialog reaches the editor at once and exactly one time: 0, 200, 100 is
    // #00c864.
    EXPECT_EQ(editor->log, QStringList({"color #00c864"}));

    // A colour shown in the panel but not yet the swatch's is committed by Escape.
    panel->setColor(QColor(200, 10, 10));
    // Compared after the Escape: if the key had also reached the host, the list would be longer.
    const QStringList keysBefore = host->keys;
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(runEventsUntil([&] { return !panel->isVisible(); }));
    EXPECT_EQ(editor->log.last(), "color #c80a0a");
    EXPECT_EQ(swatch->color(), QColor(200, 10, 10));
    EXPECT_FALSE(CancelEditManger::shared().isColorPanelActive);
    EXPECT_EQ(shows.last(), "text false");
    EXPECT_EQ(host->keys, keysBefore) << "the Escape was consumed";
    EXPECT_TRUE(host->stillHoldsTheKeys());
    delete text;
}

TEST_F(X11OptionBars, NearTheBottomRightThePanelFlipsAboveAndStaysOnScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ColorSizeAlignmentSubToolbar* shape = bar(FakeTool::rectangle, {0, 0}, "shape");
    // The bar needs its width before it can be put at the right edge, so it is made at the origin
    // first. move() takes parent coordinates, hence the mapping from the global corner.
    shape->move(host->mapFromGlobal(screen.bottomRight() - QPoint(shape->width(), 50)));
    ColorSwatchButton* swatch = shape->colorItem()->colorButton();
    ASSERT_TRUE(clickAt(centreOf(swatch)));
    ASSERT_TRUE(runEventsUntil(
        [] { return ColorPanel::existing() && ColorPanel::existing()->isVisible(); }));
    ColorPanel* panel = ColorPanel::existing();
    const QRect frame = globalRect(panel);
    EXPECT_EQ(frame, expectedPanelRect(panel->size()));
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();
    // Above the pointer: its bottom edge at the pointer's height.
    EXPECT_EQ(frame.y() + frame.height(), QCursor::pos().y());
    // Beside the pointer the panel would run off the right edge, so it is shifted left and no
    // longer starts 15 points from the pointer.
    EXPECT_LT(frame.x(), QCursor::pos().x() + 15);
    delete shape;
}

TEST_F(X11OptionBars, ASecondSwatchTakesThePanelAndRemovalOrCloseEndsIt) {
    ColorSizeAlignmentSubToolbar* first = bar(FakeTool::pen, {200, 150}, "first");
    // The bars are far apart vertically because the clicks are real: a panel lying over the second
    // swatch would take the click meant for it.
    ColorSizeAlignmentSubToolbar* second = bar(FakeTool::text, {200, 700}, "second");
    ASSERT_TRUE(clickAt(centreOf(first->colorItem()->colorButton())));
    ASSERT_TRUE(runEventsUntil(
        [] { return ColorPanel::existing() && ColorPanel::existing()->isVisible(); }));
    ColorPanel* panel = ColorPanel::existing();
    ASSERT_TRUE(clickAt(centreOf(second->colorItem()->colorButton())));
    ASSERT_TRUE(runEventsUntil([&] { return shows.size() == 3; }));
    // The old owner hears false before the new one hears true, while the same panel stays visible.
    // One installed monitor shows that the first swatch's was removed.
    EXPECT_EQ(shows, QStringList({"first true", "first false", "second true"}));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(ColorSwatchButton::installedMonitorCount(), 1);
    EXPECT_EQ(ColorSwatchButton::activeSwatch(), second->colorItem()->colorButton());

    // Removing the owner's bar (a tool change) hides the panel and clears the flag.
    delete second;
    // No events run between the deletion and these checks, so the bar's destruction itself has to
    // hide the panel, clear the flag and report false.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(CancelEditManger::shared().isColorPanelActive);
    EXPECT_EQ(shows.last(), "second false");
    EXPECT_EQ(ColorSwatchButton::installedMonitorCount(), 0);

    // The panel's own close button: false, and no colour.
    ASSERT_TRUE(clickAt(centreOf(first->colorItem()->colorButton())));
    ASSERT_TRUE(runEventsUntil([&] { return panel->isVisible(); }));
    // Emptied so that the check below covers just the close button, which unlike Escape hands over
    // no colour.
    editor->log.clear();
    ASSERT_TRUE(clickAt(centreOf(panel->closeButton())));
    ASSERT_TRUE(runEventsUntil([&] { return !panel->isVisible(); }));
    EXPECT_EQ(shows.last(), "first false");
    EXPECT_FALSE(CancelEditManger::shared().isColorPanelActive);
    EXPECT_TRUE(editor->log.isEmpty());
    EXPECT_TRUE(host->stillHoldsTheKeys());
    delete first;
}

TEST_F(X11OptionBars, TheDropDownTakesAChoiceByMouseAndByKeyboardUnderTheGrab) {
    ColorSizeAlignmentSubToolbar* text = bar(FakeTool::text, {400, 300}, "text");
    SizeSettingItem* font = text->sizeItem(Style::fontSize);
    CustomDropdownView* dropdown = font->dropdown();
    QMenu* menu = dropdown->dropdownMenu();

    ASSERT_TRUE(clickAt(centreOf(dropdown)));
    ASSERT_TRUE(runEventsUntil([&] { return menu->isVisible(); }));
    // The menu opens over the drop-down, with both top-left corners in the same place, not
    // underneath it.
    EXPECT_EQ(menu->geometry().topLeft(), dropdown->mapToGlobal(QPoint(0, 0)));
    QAction* large = menu->actions().at(3);
    ASSERT_TRUE(clickAt(menu->mapToGlobal(menu->actionGeometry(large).center())));
    ASSERT_TRUE(runEventsUntil([&] { return !menu->isVisible(); }));
    EXPECT_EQ(editor->log, QStringList({"fontSize 36"}));
    EXPECT_EQ(dropdown->selectedItem(), "36px");
    ASSERT_TRUE(host->stillHoldsTheKeys());

    ASSERT_TRUE(clickAt(centreOf(dropdown)));
    ASSERT_TRUE(runEventsUntil([&] { return menu->isVisible(); }));
    // isVisible() is Qt's own state and doesn't prove that the X server already sends keys to the
    // menu. The pause gives the popup time to take the keyboard before xdotool types.
    runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_TRUE(xdotool({"key", "Down", "Down", "Return"}));
    ASSERT_TRUE(runEventsUntil([&] { return !menu->isVisible(); }));
    EXPECT_EQ(editor->log.last(), "fontSize 20");
    EXPECT_TRUE(host->stillHoldsTheKeys());

    // Escape closes the menu without a choice, and the keys come back.
    ASSERT_TRUE(clickAt(centreOf(dropdown)));
    ASSERT_TRUE(runEventsUntil([&] { return menu->isVisible(); }));
    runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(runEventsUntil([&] { return !menu->isVisible(); }));
    // Still the two entries from the mouse and the keyboard choice; Escape added none.
    EXPECT_EQ(editor->log.size(), 2);
    EXPECT_TRUE(host->stillHoldsTheKeys());
    delete text;
}

} // namespace
} // namespace zs
