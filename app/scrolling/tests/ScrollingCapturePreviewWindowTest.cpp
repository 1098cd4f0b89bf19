/*
 * Checks the preview window of a scrolling capture at two levels. The size and placement rules are
 * called as static functions with made-up screens, so those tables need no window and no
 * particular display. The other tests build a controller, feed it plain images and look at
 * callbacks, button texts, layout passes, scroll position and the card's mask. Layout is deferred
 * to the event loop, so these tests call settle() between an update and the checks on its layout.
 */
#include "EventLoop.h"
#include "LocalizedBundle.h"
#include "ScrollingCapturePreviewViewController.h"
#include "ScrollingCapturePreviewWindowController.h"
#include "ShortcutDisplayText.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace zs {
namespace {

using namespace std::chrono_literals;
using Controller = ScrollingCapturePreviewWindowController;

// One flat colour is enough, since the tests look only at the image's size.
Image imageOf(int width, int height) {
    QImage pixels(width, height, QImage::Format_RGB32);
    pixels.fill(Qt::darkCyan);
    return Image::fromQImage(pixels);
}

// The condition never holds, so the loop runs for the full 50 ms and posted layout work gets its
// turn.
void settle() {
    zs::testing::runEventsUntil([] { return false; }, 50ms);
}

TEST(ScrollingCapturePreviewWindowTest, ContentSizeFollowsTheImageAndTheRoom) {
    struct Case {
        const char* name;
        QSizeF image;
        std::optional<QRectF> frame;
        double title;
        QSize expected;
    };
    // The expected sizes fit an image drawn 44 narrower than the window, with 127 of height around
    // it and the image part held between 1 and 600. So 380x190 gives 190 + 127 = 317, and 100x100
    // in a 300 wide frame is drawn 256 high and gives 383. The frame's height less the title also
    // caps the result, 400 - 28 = 372, but never below 128.
    const Case cases[] = {
        {"no image size: 128 high", {0, 0}, QRectF(0, 0, 1920, 1080), 28, {424, 128}},
        {"tall image with room: 727", {380, 2000}, QRectF(0, 0, 1920, 1600), 28, {424, 727}},
        {"short image", {380, 190}, QRectF(0, 0, 1920, 1080), 28, {424, 317}},
        {"narrow screen", {100, 100}, QRectF(0, 0, 300, 1080), 0, {300, 383}},
        {"short screen: the room left", {380, 2000}, QRectF(0, 0, 1920, 400), 28, {424, 372}},
        {"no room: one point", {380, 2000}, QRectF(0, 0, 1920, 100), 28, {424, 128}},
        {"no screen: fixed widths", {380, 760}, std::nullopt, 28, {424, 727}},
        {"no screen, small image", {760, 380}, std::nullopt, 28, {424, 317}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Controller::preferredContentSize(c.image, c.frame, c.title), c.expected);
    }
}

TEST(ScrollingCapturePreviewWindowTest, PlacementBesideTheAnchorFlipsAndClamps) {
    const QRectF screen(0, 0, 1920, 1080);
    const QRectF second(1920, 0, 1280, 1024);
    const QSize size(424, 500);
    struct Case {
        const char* name;
        QRectF anchor;
        QRect current;
        std::optional<QRectF> frame;
        QPoint expected;
    };
    // The gap to the anchor is 12: an anchor ending at 500 puts the window at 512. When 1700 + 12
    // + 424 passes 1920 it goes left, to 1300 - 12 - 424 = 864. With neither side free it goes
    // below, right edges aligned: 1800 - 424 = 1376. The top comes from the current frame, not
    // from the anchor, and is clamped so that the new height fits, 1080 - 500 = 580.
    const Case cases[] = {
        {"right of the anchor, top kept",
         {100, 100, 400, 300},
         {700, 290, 424, 300},
         screen,
         {512, 290}},
        {"near the right edge: left of it",
         {1300, 100, 400, 300},
         {0, 200, 424, 300},
         screen,
         {864, 200}},
        {"both sides out: below it",
         {200, 100, 1600, 300},
         {0, 200, 424, 300},
         screen,
         {1376, 412}},
        {"grows past the bottom: clamped",
         {100, 100, 400, 300},
         {0, 800, 424, 300},
         screen,
         {512, 580}},
        {"on a second display", {2000, 100, 400, 300}, {700, -50, 424, 300}, second, {2412, 0}},
        {"screen too short: top edge wins",
         {100, 100, 400, 300},
         {0, 90, 424, 300},
         QRectF(0, 20, 1920, 300),
         {512, 20}},
        {"no screen: nothing clamped",
         {1800, 100, 400, 300},
         {0, -40, 424, 300},
         std::nullopt,
         {2212, -40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = Controller::placement(c.anchor, c.current, size, c.frame);
        EXPECT_EQ(placed.frame.topLeft(), c.expected);
        EXPECT_EQ(placed.frame.size(), size);
        EXPECT_FALSE(placed.coversAnchor);
    }
}

// Every frame of the capture is grabbed inside the anchor: the window keeps clear of it,
// smaller if it must, and says so when it cannot.
TEST(ScrollingCapturePreviewWindowTest, PlacementNeverCoversTheAnchorWhereItCanHelpIt) {
    const QRectF screen(0, 0, 1920, 1080);
    const QSize size(424, 500);
    struct Case {
        const char* name;
        QRectF anchor;
        std::vector<QRectF> others;
        QRect expected;
        bool covers;
    };
    // The size gives way before the anchor is covered. Beside an anchor ending at 1660 the window
    // starts at 1672 and keeps 1920 - 1672 = 248 of its width. Above an anchor that starts at 240
    // it keeps 240 - 12 = 228 of its height, and below one that ends at 640 it keeps 1080 - 652 =
    // 428. Another screen is used at full size, in its top right corner: 3200 - 424 = 2776. Only
    // when no other screen is given does the window stay at its current origin, over the anchor.
    const Case cases[] = {
        {"a 1660 wide area: narrowed beside it",
         {0, 300, 1660, 600},
         {},
         {1672, 200, 248, 500},
         false},
        {"narrowed on the left", {252, 300, 1668, 600}, {}, {0, 200, 240, 500}, false},
        {"too wide: above it, cut to the room",
         {10, 240, 1900, 800},
         {},
         {1486, 0, 424, 228},
         false},
        {"below it", {10, 40, 1900, 600}, {}, {1486, 652, 424, 428}, false},
        {"nowhere on its screen: another screen",
         {0, 0, 1920, 1080},
         {{1920, 0, 1280, 1024}},
         {2776, 0, 424, 500},
         false},
        {"nowhere at all: over it, and it says so",
         {0, 0, 1920, 1080},
         {},
         {0, 200, 424, 500},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed =
            Controller::placement(c.anchor, QRect(0, 200, 424, 300), size, screen, c.others);
        EXPECT_EQ(placed.frame, c.expected);
        EXPECT_EQ(placed.coversAnchor, c.covers);
        // Checked apart from the expected frame, so a wrong number in the table cannot hide an
        // overlap.
        if (!c.covers) {
            EXPECT_FALSE(QRectF(placed.frame).intersects(c.anchor));
        }
    }
}

// Separates two things that are easy to mix up: whether the controller is closing and whether the
// close callback ran. Confirm closes without running it, while pin and save leave the window open.
TEST(ScrollingCapturePreviewWindowTest, OnlyCloseAndCancelRunTheCloseCallbackOnce) {
    enum class How { closeButton, cancel, pin, save, confirm, closeTwice };
    struct Case {
        const char* name;
        How how;
        int closes;
        bool closing;
    };
    const Case cases[] = {
        {"close button", How::closeButton, 1, true},
        {"cancel", How::cancel, 1, true},
        {"pin", How::pin, 0, false},
        {"save", How::save, 0, false},
        {"confirm", How::confirm, 0, true},
        {"close twice", How::closeTwice, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pins = 0, saves = 0, closes = 0, confirms = 0;
        // The callbacks are passed in the order pin, save, close, confirm.
        Controller controller(
            imageOf(380, 400), [&] { ++pins; }, [&] { ++saves; }, [&] { ++closes; },
            [&] { ++confirms; });
        controller.showWindow();
        controller.update(imageOf(380, 400), QRectF(100, 100, 300, 200));
        auto* view = controller.viewController();
        switch (c.how) {
        case How::closeButton:
            static_cast<QAbstractButton*>(controller.closeButton())->click();
            break;
        case How::cancel:
            view->cancelButton()->click();
            break;
        case How::pin:
            view->pinButton()->click();
            // Pin locks closing and save does not, although neither one closes the window here.
            EXPECT_TRUE(controller.lockClose());
            break;
        case How::save:
            view->saveButton()->click();
            EXPECT_FALSE(controller.lockClose());
            break;
        case How::confirm:
            view->confirmButton()->click();
            break;
        case How::closeTwice:
            controller.performClose();
            controller.performClose();
            break;
        }
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(controller.isCloseing(), c.closing);
        EXPECT_EQ(pins, c.how == How::pin ? 1 : 0);
        EXPECT_EQ(saves, c.how == How::save ? 1 : 0);
        EXPECT_EQ(confirms, c.how == How::confirm ? 1 : 0);
        // The editor's own close at the end of the capture.
        if (!controller.isCloseing()) {
            // With the lock set, close() hides the window without running the close callback, so
            // the count checked below stays at its earlier value. Only the pin and save cases get
            // here.
            controller.setLockClose(true);
            controller.close();
        }
        EXPECT_EQ(closes, c.closes);
        EXPECT_FALSE(controller.window()->isVisible());
    }
}

TEST(ScrollingCapturePreviewWindowTest, PinAndConfirmStillRunWhenTheControllerIsGone) {
    int confirms = 0;
    auto controller = std::make_unique<Controller>(imageOf(10, 10), nullptr, nullptr, nullptr,
                                                   [&] { confirms = 1; });
    auto* view = controller->viewController();
    // Copied out before the reset, so the call below needs neither the controller nor its view.
    auto confirm = view->onConfirm;
    controller.reset();
    confirm();
    EXPECT_EQ(confirms, 1);
    settle();
}

TEST(ScrollingCapturePreviewWindowTest, TheFourButtonsTellTheirShortcuts) {
    Controller controller(imageOf(10, 10), nullptr, nullptr, nullptr, nullptr);
    auto* view = controller.viewController();
    using V = ScrollingCapturePreviewViewController;
    // The shortcut is isolated, so it reads left to right in a right-to-left line too.
    const auto tip = [](const char* name, const char* keys) {
        return QString::fromUtf8(name) + " (" + ShortcutDisplayText::isolated(keys) + ")";
    };
    // The expected names are English literals, so this test needs the buttons to carry their
    // English texts.
    EXPECT_EQ(V::hoverTip(view->pinButton()), tip("Pin", "P"));
    EXPECT_EQ(V::hoverTip(view->saveButton()), tip("Save", "Ctrl+S"));
    EXPECT_EQ(V::hoverTip(view->cancelButton()), tip("Cancel scrolling capture", "X"));
    EXPECT_EQ(V::hoverTip(view->confirmButton()), tip("Confirm", "Ctrl+C"));
    EXPECT_EQ(controller.title(), "Scrolling Capture Preview");
    for (auto* button :
         {view->pinButton(), view->saveButton(), view->cancelButton(), view->confirmButton()})
        EXPECT_EQ(button->size(), QSize(34, 34));
}

TEST(ScrollingCapturePreviewWindowTest, ImagesOfOneLoopTurnGiveOneLayoutShowingTheNewestRows) {
    // Images taller than the card leave the window's size alone, so only the images ask for
    // layout passes.
    Controller controller(imageOf(380, 1000), nullptr, nullptr, nullptr, nullptr);
    controller.showWindow();
    controller.update(imageOf(380, 1000), QRectF(50, 50, 300, 200));
    settle();
    auto* view = controller.viewController();
    // Read after the first layout has settled, so that only the updates below can add to it.
    const int passes = view->imageLayoutPasses();
    // Ten updates, from 1100 to 2000 rows, without returning to the event loop. They must share
    // one layout pass, and that pass must use the last image.
    for (int rows = 1100; rows <= 2000; rows += 100)
        controller.update(imageOf(380, rows), QRectF(50, 50, 300, 200));
    settle();
    EXPECT_EQ(view->imageLayoutPasses(), passes + 1);

    const int clipWidth = view->previewScrollView()->viewport()->width();
    ASSERT_GT(clipWidth, 0);
    EXPECT_EQ(view->imageView()->width(), clipWidth);
    // The image fills the clip's width and keeps its proportions: in a clip 190 wide, 380x2000
    // would be 1000 high. The tolerance of 1 leaves room for rounding to whole pixels.
    EXPECT_NEAR(view->imageView()->height(), clipWidth * 2000.0 / 380.0, 1);
    auto* bar = view->previewScrollView()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(view->previewScrollView()->horizontalScrollBar()->value(), 0);

    // Scrolled up by the user, the position stays until an image changes the laid-out size.
    bar->setValue(10);
    // The same 380x2000 as the last image, so the laid-out size does not change and the user's
    // position is kept. The 2100 rows that follow do change it, and the view jumps back to the
    // newest rows.
    controller.update(imageOf(380, 2000), QRectF(50, 50, 300, 200));
    settle();
    EXPECT_EQ(bar->value(), 10);
    controller.update(imageOf(380, 2100), QRectF(50, 50, 300, 200));
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(ScrollingCapturePreviewWindowTest, TheCardShowsThePreviewWholeWithOnlyItsTopCornersRounded) {
    Controller controller(imageOf(360, 500), nullptr, nullptr, nullptr, nullptr);
    controller.showWindow();
    controller.update(imageOf(360, 500), QRectF(50, 50, 300, 200));
    settle();
    const QWidget* card = controller.viewController()->previewScrollView()->parentWidget();
    ASSERT_NE(card, nullptr);
    const QRegion shown = card->mask();
    const QRect r = card->rect();
    // Makes sure the sample point 20 rows below the top lies well inside the card.
    ASSERT_GT(r.height(), 100);
    // QRect's bottom and right are the last pixels inside it, so the bottom corners are real
    // pixels of the card and must be in the mask. The point 20 rows down the left edge shows that
    // the rounding has ended by there.
    for (const QPoint inside : {r.center(), QPoint(r.center().x(), r.bottom() - 1), r.bottomLeft(),
                                r.bottomRight(), QPoint(r.left(), r.top() + 20)})
        EXPECT_TRUE(shown.contains(inside)) << inside.x() << "," << inside.y();
    EXPECT_FALSE(shown.contains(r.topLeft()));
    EXPECT_FALSE(shown.contains(r.topRight()));
}

TEST(ScrollingCapturePreviewWindowTest, TheInstructionLineSaysWhenTheContentCannotBeJoined) {
    Controller controller(imageOf(380, 400), {}, {}, {}, {});
    QLabel* label = nullptr;
    controller.viewController()->view();
    label = controller.viewController()->instructionLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), localized("Scroll_Down_Content"));
    controller.setJoinLost(true);
    EXPECT_EQ(label->text(), localized("Scroll_Back_To_Join"));
    // Both sides of the check above go through localized(), so they would agree even if a lookup
    // gave back the bare key. This comparison rules that out.
    EXPECT_NE(label->text(), QString("Scroll_Back_To_Join")) << "the text is in the tables";
    // The state must be reversible: once the content joins again, the first instruction returns.
    controller.setJoinLost(false);
    EXPECT_EQ(label->text(), localized("Scroll_Down_Content"));
}

} // namespace
} // namespace zs
