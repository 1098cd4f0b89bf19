/*
 * Checks the tray menu from its row table up to its place on the screen. Static functions of
 * StatusBarMiniView describe single rows, an instance of it stacks the rows into a view, and
 * StatusBarController shows that view in a panel which it builds anew at each opening. Titles come
 * from the shared language bundle and shortcut hints from the shared hot-key settings, so tests
 * that touch them use a fixture that puts this state back. Events are sent straight to the
 * widgets, and the loop is run where the controller queues its work.
 */
#include "Bundle.h"
#include "EventLoop.h"
#include "FloatingStatusPanel.h"
#include "HoverView.h"
#include "LocalizedBundle.h"
#include "ScreenshotHotKey.h"
#include "StatusBarController.h"
#include "StatusBarMiniView.h"
#include "StatusBarTableCellView.h"
#include "StatusBarTableRowView.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <gtest/gtest.h>
#include <memory>

namespace zs {
namespace {

using namespace std::chrono_literals;

// The rows read the standard store through the shared hot-key settings: keep it in a
// temporary home, and name the application as its bundle does.
struct MiniMenu : ::testing::Test {
    // As a member it is built before SetUp and destroyed after TearDown, so both resets of the
    // standard store fall inside the temporary home.
    testing::TempHome home;
    void SetUp() override {
        UserDefaults::standard().reset();
        Bundle::setMainBundlePath(ZS_BINARY_DIR "/Zento Screenshot.app");
    }
    void TearDown() override {
        // An empty function removes the hook. A test's hook refers to a local vector that no
        // longer exists by now.
        StatusBarMiniView::setPerformOperationForTesting({});
        LocalizedBundle::main().setLanguage("en");
        Bundle::setMainBundlePath({});
        UserDefaults::standard().reset();
    }
};

TEST_F(MiniMenu, TheRowTable) {
    // What each row should give. The hint holds the stored Mac symbols, while the label shown to
    // the user is checked apart below. In this table the rows with a separator start their
    // highlight 4 pixels down, which keeps it off the line.
    struct Row {
        OperationType operation;
        int height;
        bool separator;
        int highlightTop;
        const char* title;
        const char* hint;
        const char* icon;
    };
    const Row rows[] = {
        {OperationType::openScreenshot, 44, false, 0, "Open Zento Screenshot", "", "icon_win_open"},
        {OperationType::captureArea, 44, true, 4, "Capture Area", "⇧⌘2",
         "icon_win_Capture_Selected_Area"},
        {OperationType::captureWindow, 40, false, 0, "Capture Window", "⌥⌘2",
         "icon_win_Capture_Window"},
        {OperationType::captureScreen, 40, false, 0, "Capture Entire Screen", "⌥⌘3",
         "icon_win_Capture_Entire_Screen"},
        {OperationType::scrollingCapture, 44, false, 0, "Scrolling Capture", "⌥⌘4",
         "icon_win_Scrolling_Capture"},
        {OperationType::settings, 48, true, 4, "Settings", "⌘,", "icon_win_Setting"},
        {OperationType::quit, 44, true, 4, "Quit Zento Screenshot", "⌘Q", "icon_win_Quit"},
    };
    // Stops the test on a mismatch, since the loop below indexes the expected table with a fixed
    // 7.
    ASSERT_EQ(StatusBarMiniView::numberOfRows(), 7);
    int total = 0;
    for (int i = 0; i < 7; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(StatusBarMiniView::operationList().at(i), row.operation);
        EXPECT_EQ(StatusBarMiniView::heightOfRow(i), row.height);
        total += StatusBarMiniView::heightOfRow(i);
        // The row and cell functions hand over new widgets without a parent, so the test has to
        // delete them.
        std::unique_ptr<StatusBarTableRowView> rowView(StatusBarMiniView::rowViewForRow(i));
        EXPECT_EQ(rowView->showSeparator(), row.separator);
        std::unique_ptr<StatusBarTableCellView> cell(StatusBarMiniView::viewForRow(i));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->hoverViewTop(), row.highlightTop);
        EXPECT_EQ(cell->nameLable()->text(), QString::fromUtf8(row.title));
        EXPECT_EQ(cell->keyHint(), QString::fromUtf8(row.hint));
        EXPECT_EQ(cell->iconName(), QString::fromUtf8(row.icon));
        EXPECT_FALSE(cell->icon()->pixmap().isNull());
    }
    // 44 + 44 + 40 + 40 + 44 + 48 + 44 = 304, the height the whole view has in the later tests.
    EXPECT_EQ(total, 304);
    // What the user reads are the Linux names.
    std::unique_ptr<StatusBarTableCellView> settings(StatusBarMiniView::viewForRow(5));
    // U+2066 and U+2069 isolate the hint as left-to-right text, so its parts keep their order
    // inside a right-to-left menu.
    EXPECT_EQ(settings->keyboradLable()->text(), "\u2066Ctrl+,\u2069");

    // 7 is the first index past the end and -1 the one before the start. Such rows get the default
    // height and a plain row view, but no cell.
    for (int outside : {7, 8, 100, -1}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(StatusBarMiniView::heightOfRow(outside), 40);
        std::unique_ptr<StatusBarTableRowView> rowView(StatusBarMiniView::rowViewForRow(outside));
        EXPECT_FALSE(rowView->showSeparator());
        EXPECT_EQ(StatusBarMiniView::viewForRow(outside), nullptr);
    }
}

TEST_F(MiniMenu, TheSeparatorIsAnInsetLineAtTheRowsTop) {
    StatusBarTableRowView row;
    row.resize(200, 44);
    row.setShowSeparator(true);
    // 8 pixels are left free on both sides: 200 - 2 * 8 = 184, so the line covers x from 8 to 191.
    EXPECT_EQ(row.separatorRect(), QRectF(8, 0, 184, 1));
    QImage image(row.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Leaving out DrawWindowBackground keeps the white fill, so what differs from white was
    // painted by the row.
    row.render(&image, {}, {}, QWidget::DrawChildren);
    // The first and last pixels of the line and their outer neighbours pin both ends; the pixel
    // below pins the thickness at 1.
    EXPECT_EQ(image.pixel(8, 0), qRgb(0x70, 0x70, 0x70));
    EXPECT_EQ(image.pixel(191, 0), qRgb(0x70, 0x70, 0x70));
    EXPECT_EQ(image.pixel(7, 0), qRgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(image.pixel(192, 0), qRgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(image.pixel(100, 1), qRgb(0xFF, 0xFF, 0xFF));
}

TEST_F(MiniMenu, TheHighlightFollowsThePointerAndAPressActsAtOnce) {
    std::vector<OperationType> performed;
    StatusBarMiniView::setPerformOperationForTesting(
        [&](OperationType operation) { performed.push_back(operation); });
    StatusBarMiniView view(nullptr, 280);
    ASSERT_EQ(view.rows().size(), 7);
    EXPECT_EQ(view.height(), 304);
    // Row 5 starts below the five before it: 44 + 44 + 40 + 40 + 44 = 212.
    EXPECT_EQ(view.rows().at(5)->geometry(), QRect(0, 212, 280, 48));

    HoverView* highlight = view.cells().at(2)->hoverView();
    EXPECT_EQ(highlight->geometry(), QRect(0, 0, 280, 40));
    EXPECT_EQ(highlight->hoverColor().light, QColor(0xE8, 0xEA, 0xED));
    // The enter and leave events are made by hand, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(highlight, &enter);
    EXPECT_TRUE(highlight->isHovering());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(highlight, &leave);
    EXPECT_FALSE(highlight->isHovering());

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // No release follows, and sendEvent returns after the handling, so the operation must have run
    // on the press alone.
    QCoreApplication::sendEvent(view.rows().at(3), &press);
    EXPECT_EQ(performed, std::vector{OperationType::captureScreen});
}

TEST_F(MiniMenu, TitlesAndHintsAreReadAtEachOpening) {
    StatusBarController controller;
    controller.openMiniWindow();
    ASSERT_TRUE(controller.miniWindow());
    EXPECT_TRUE(controller.isDiplay());
    // The panel is larger than the 280 by 304 view inside it, by 12 pixels across and 24 down.
    EXPECT_EQ(controller.miniWindow()->size(), QSize(292, 328));
    // Goes through the controller at each call, because closing drops the window and the next
    // opening makes another one with new cells.
    auto hint = [&] {
        return controller.miniWindow()->miniView()->cells().at(1)->keyboradLable()->text();
    };
    auto title = [&] {
        return controller.miniWindow()->miniView()->cells().at(1)->nameLable()->text();
    };
    EXPECT_EQ(hint(), "\u2066Ctrl+Shift+2\u2069");
    controller.closeMiniWindow();
    EXPECT_FALSE(controller.isDiplay());
    EXPECT_FALSE(controller.miniWindow());

    // The shortcut and the language both change while the menu is closed, so the new texts can
    // only come from building it again.
    ScreenshotHotKey::shared().captureAreaShortcutConfig().setValue({23, 0x120000, "⇧⌘5"});
    ASSERT_TRUE(LocalizedBundle::main().setLanguage("de"));
    controller.openMiniWindow();
    ASSERT_TRUE(controller.miniWindow());
    EXPECT_EQ(hint(), "\u2066Ctrl+Shift+5\u2069");
    EXPECT_EQ(title(), "Bereich aufnehmen");
    controller.closeMiniWindow();
}

TEST_F(MiniMenu, TheToggleIsQueuedAndEscCloses) {
    StatusBarController controller;
    // showPopover is a toggle: it opens a closed menu and closes an open one, in both cases from
    // the event loop.
    controller.showPopover();
    // Queued: the press is handled first.
    EXPECT_FALSE(controller.isDiplay());
    ASSERT_TRUE(testing::runEventsUntil([&] { return controller.isDiplay(); }, 2s));
    // QPointer turns null when the panel is destroyed, which lets the test tell a deleted panel
    // from one that is merely hidden.
    QPointer<FloatingStatusPanel> first = controller.miniWindow();

    // A second press closes; the next opens a fresh menu.
    controller.showPopover();
    ASSERT_TRUE(testing::runEventsUntil([&] { return !controller.isDiplay(); }, 2s));
    // isDiplay turning false does not yet mean the old panel is gone, so its deletion is awaited
    // separately.
    ASSERT_TRUE(testing::runEventsUntil([&] { return first.isNull(); }, 2s));
    controller.showPopover();
    ASSERT_TRUE(testing::runEventsUntil([&] { return controller.isDiplay(); }, 2s));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Unlike the toggle, Escape takes effect before sendEvent returns, so the checks follow
    // without running the loop.
    QCoreApplication::sendEvent(controller.miniWindow(), &escape);
    EXPECT_FALSE(controller.isDiplay());
    EXPECT_FALSE(controller.miniWindow());

    // Closing what is not shown changes nothing.
    controller.closeMiniWindow();
    EXPECT_FALSE(controller.isDiplay());
}

// Uses no fixture: miniWindowOrigin gets the anchor, the screen and the size as arguments, and the
// test opens no window.
TEST(StatusBarController, TheMenuStaysInsideTheAnchorsScreen) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(292, 328);
    // The menu is centred under the anchor, then moved inside the screen. For the first case x is
    // 900 + 11 - 146 = 765. At the right edge 1890 + 11 - 146 = 1755 would end at 2047, so x
    // becomes 1920 - 292 = 1628. At the left edge 4 + 11 - 146 = -131 becomes 0. Under the bottom
    // panel 1080 + 328 does not fit, so the menu ends at the anchor's top: 1050 - 328 = 722. An
    // anchor of zero size stands for a bare cursor position.
    struct Case {
        const char* name;
        QRect anchor;
        QPoint origin;
    } cases[] = {
        {"centredUnderTheIcon", {900, 0, 22, 24}, {911 - 146, 24}},
        {"movedInAtTheRightEdge", {1890, 2, 22, 22}, {1920 - 292, 24}},
        {"movedInAtTheLeftEdge", {4, 2, 22, 22}, {0, 24}},
        {"flippedAboveABottomPanel", {900, 1050, 22, 30}, {911 - 146, 1050 - 328}},
        {"atTheCursor", {700, 500, 0, 0}, {700 - 146, 500}},
        {"cursorNearTheBottomRight", {1910, 1070, 0, 0}, {1920 - 292, 1070 - 328}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusBarController::miniWindowOrigin(c.anchor, screen, size), c.origin);
    }
    // A second screen to the right keeps its own edges.
    EXPECT_EQ(StatusBarController::miniWindowOrigin({1930, 0, 22, 24}, {1920, 0, 1280, 1024}, size),
              QPoint(1920, 24));
}

} // namespace
} // namespace zs
