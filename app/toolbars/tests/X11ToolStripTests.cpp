/*
 * Drives a real tool strip with the xdotool program and checks when tips appear, when they are
 * cancelled and what a click reports. Each test builds a harness, waits for its window, moves the
 * pointer, then runs the event loop until the buttons have caught up. The current and pending tip
 * are shared through ToolTipWindow, so both harness and fixture hide it when they end. An X
 * display and xdotool are needed, and the pointer is taken over during the run.
 */
#include "BubbleContentView.h"
#include "EventLoop.h"
#include "ShortcutDisplayText.h"
#include "TempHome.h"
#include "ToolButtonV2.h"
#include "ToolTipWindow.h"
#include "ToolbarView.h"
#include "UserDefaults.h"

#include <QProcess>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace zs {
namespace {

using namespace std::chrono_literals;
using Item = ToolbarItemID;

// Blocks until the program ends. QProcess::execute gives a negative code when it cannot start, so
// that counts as false just like a non-zero exit.
bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

bool movePointer(QPoint global) {
    return xdotool(
        {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

// The condition never holds, so only the time limit ends the wait. Used to let events settle or to
// show that nothing more happens.
void spin(std::chrono::milliseconds duration) {
    testing::runEventsUntil([] { return false; }, duration);
}

// Empty both when there is no tip and when one exists but is not visible, so tests can wait on the
// text alone.
QString shownText() {
    const auto tip = ToolTipWindow::current();
    return tip && tip->isVisible() ? tip->view()->text() : QString();
}

// Plays the editor's part until the editor exists: hosts the main strip in a window, records
// every triggered item and marks the triggered tool selected (a second trigger selects none).
class ToolStripHarness {
public:
    ToolStripHarness() {
        m_host.setGeometry(200, 200, 900, 200);
        strip = new ToolbarView({Item::moveSelection, Item::rectangle, Item::ellipse, Item::line,
                                 Item::arrow, Item::pen, Item::mosaic, Item::text, Item::numbered,
                                 Item::undo, Item::ocr, Item::pin, Item::scrollCapture, Item::save,
                                 Item::close, Item::confirm},
                                ToolbarView::Orientation::horizontal, &m_host);
        strip->move(60, 75);
        strip->onItemTriggered = [this](Item item) {
            triggered.push_back(item);
            // Recorded before the selection changes. True if a tip is up or still scheduled, so
            // false proves that the press had already ended both.
            tipVisibleAtTrigger.push_back(ToolTipWindow::current() != nullptr ||
                                          ToolTipWindow::pendingWorkItem() != nullptr);
            // Read before the selection is cleared. With rectangle selected, an ellipse trigger
            // moves the selection to ellipse; a second ellipse trigger finds it selected and
            // leaves none.
            const bool wasSelected = selected == item;
            if (selected)
                strip->buttons().at(*selected)->setSelected(false);
            selected.reset();
            if (!wasSelected) {
                strip->buttons().at(item)->setSelected(true);
                selected = item;
            }
            for (const auto& entry : strip->buttons())
                entry.second->update();
        };
        m_host.show();
    }
    ~ToolStripHarness() { ToolTipWindow::hide(); }

    bool shown() {
        // The extra 200 ms run only once the window is visible; they leave time for its final
        // placement, on which the global positions depend.
        return testing::runEventsUntil([&] { return m_host.isVisible(); }) && (spin(200ms), true);
    }
    QPoint centreOf(Item item) const {
        const ToolButtonV2* button = strip->buttons().at(item);
        return button->mapToGlobal(button->rect().center());
    }
    // Still inside the host window, 10 pixels above its bottom edge, but off the buttons.
    QPoint outside() const { return m_host.mapToGlobal(QPoint(450, 190)); }

    ToolbarView* strip = nullptr;
    std::vector<Item> triggered;
    std::vector<bool> tipVisibleAtTrigger;
    std::optional<Item> selected;

private:
    // Declared last and so destroyed first: the strip, its child, goes while the vectors its
    // callback writes to still exist.
    QWidget m_host;
};

class X11ToolStrip : public ::testing::Test {
protected:
    // m_home is built before this body and destroyed after the destructor's, so both resets run
    // while it is in place.
    X11ToolStrip() { UserDefaults::standard().reset(); }
    ~X11ToolStrip() override {
        ToolTipWindow::hide();
        UserDefaults::standard().reset();
    }
    testing::TempHome m_home;
};

TEST_F(X11ToolStrip, RestingOnAButtonShowsItsDisplayTip) {
    ToolStripHarness harness;
    ASSERT_TRUE(harness.shown());
    // Starting away from the strip makes the next move a true entry, wherever the pointer was
    // before.
    ASSERT_TRUE(movePointer(harness.outside()));
    spin(100ms);
    ASSERT_TRUE(movePointer(harness.centreOf(Item::rectangle)));
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return harness.strip->buttons().at(Item::rectangle)->isHovered(); }, 3s));
    spin(150ms);
    EXPECT_TRUE(shownText().isEmpty()) << "not before its delay";
    ASSERT_TRUE(testing::runEventsUntil([] { return !shownText().isEmpty(); }, 3s));
    EXPECT_EQ(shownText(),
              ToolbarItem::tip(Item::rectangle) + " (" + ShortcutDisplayText::isolated("R") + ")");
    // Spells out the isolate marks around the key, which the check above takes from the same
    // helper as the expected text.
    EXPECT_EQ(shownText().toStdString(), "Rectangle (\u2066R\u2069)");

    ASSERT_TRUE(movePointer(harness.outside()));
    EXPECT_TRUE(testing::runEventsUntil([] { return ToolTipWindow::current() == nullptr; }, 3s))
        << "hidden when the pointer leaves";
    EXPECT_FALSE(harness.strip->buttons().at(Item::rectangle)->isHovered());
}

TEST_F(X11ToolStrip, AQuickCrossingCancelsThePendingTip) {
    ToolStripHarness harness;
    ASSERT_TRUE(harness.shown());
    ASSERT_TRUE(movePointer(harness.outside()));
    spin(100ms);
    ASSERT_TRUE(movePointer(harness.centreOf(Item::ellipse)));
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return harness.strip->buttons().at(Item::ellipse)->isHovered(); }, 3s));
    EXPECT_NE(ToolTipWindow::pendingWorkItem(), nullptr);
    ASSERT_TRUE(movePointer(harness.outside()));
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return !harness.strip->buttons().at(Item::ellipse)->isHovered(); }, 3s));
    EXPECT_EQ(ToolTipWindow::pendingWorkItem(), nullptr);
    // Waits on after the cancellation, to show that no tip turns up late.
    spin(600ms);
    EXPECT_EQ(ToolTipWindow::current(), nullptr);
}

TEST_F(X11ToolStrip, AClickReportsTheItemOnceAfterHidingTheTip) {
    ToolStripHarness harness;
    ASSERT_TRUE(harness.shown());
    ASSERT_TRUE(movePointer(harness.centreOf(Item::rectangle)));
    ASSERT_TRUE(testing::runEventsUntil([] { return !shownText().isEmpty(); }, 3s));
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(testing::runEventsUntil([&] { return !harness.triggered.empty(); }, 3s));
    // Leaves time for a second, unwanted report to arrive before the list is compared.
    spin(200ms);
    EXPECT_EQ(harness.triggered, std::vector<Item>{Item::rectangle});
    EXPECT_EQ(harness.tipVisibleAtTrigger, std::vector<bool>{false});
    EXPECT_TRUE(harness.strip->buttons().at(Item::rectangle)->isSelected());
    spin(500ms);
    EXPECT_EQ(ToolTipWindow::current(), nullptr) << "the pointer rests, but a press ends the tip";

    // A click on the selected tool's button selects none.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(testing::runEventsUntil([&] { return harness.triggered.size() == 2; }, 3s));
    EXPECT_FALSE(harness.strip->buttons().at(Item::rectangle)->isSelected());
}

} // namespace
} // namespace zs
