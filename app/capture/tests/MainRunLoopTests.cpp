/*
 * Checks how blocks reach the main thread's event loop in two modes. Both modes keep the posting
 * order when nothing is in the way; while a modal window, a popup or a mouse grab is active,
 * common-mode blocks still run and default-mode blocks wait.
 */
#include "EventLoop.h"
#include "MainRunLoop.h"

#include <QDialog>
#include <QMenu>
#include <future>
#include <gtest/gtest.h>

namespace zs {
namespace {

TEST(MainRunLoop, BlocksRunOnceOnTheMainThreadInOrder) {
    std::vector<int> order;
    auto fromBackground = std::async(std::launch::async, [&] {
        performOnMainRunLoopCommonModes([&] { order.push_back(1); });
        performOnMainRunLoop([&] { order.push_back(2); });
    });
    // The main thread runs no events while it waits here, so blocks 1 and 2 are already queued
    // when 3 is added.
    fromBackground.wait();
    performOnMainRunLoop([&] { order.push_back(3); });
    ASSERT_TRUE(zs::testing::runEventsUntil([&] { return order.size() == 3; }));
    // Keeps going a little after the third block, so that one run twice would show up as an extra
    // entry.
    zs::testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainRunLoop, DefaultModeWaitsForModalWindowsAndPopupsCommonModesDoNot) {
    struct Row {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> open;
    };
    const Row rows[] = {
        {"modalDialog",
         [] {
             auto dialog = std::make_unique<QDialog>();
             dialog->setModal(true);
             // show() returns at once, unlike exec(), so the test can go on while the dialog is
             // open.
             dialog->show();
             return std::unique_ptr<QWidget>(std::move(dialog));
         }},
        {"popupMenu",
         [] {
             auto menu = std::make_unique<QMenu>();
             menu->addAction("item");
             menu->popup(QPoint(10, 10));
             return std::unique_ptr<QWidget>(std::move(menu));
         }},
        {"mouseGrabOfADrag",
         [] {
             auto widget = std::make_unique<QWidget>();
             widget->show();
             widget->grabMouse();
             return widget;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto interaction = row.open();
        bool common = false;
        bool standard = false;
        // Posted first on purpose: the common block has to overtake it.
        performOnMainRunLoop([&] { standard = true; });
        performOnMainRunLoopCommonModes([&] { common = true; });
        EXPECT_TRUE(zs::testing::runEventsUntil([&] { return common; }));
        zs::testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_FALSE(standard);
        // The grab must end before the widget goes; just the third row took one itself.
        interaction->releaseMouse();
        interaction->close();
        interaction.reset();
        // This also makes sure the default block has run before `standard`, which it holds by
        // reference, goes out of scope.
        EXPECT_TRUE(zs::testing::runEventsUntil([&] { return standard; }));
    }
}

} // namespace
} // namespace zs
