/*
 * Opens the emoji and preset pickers from their bars with real X11 input and checks where they
 * appear, how they close and what they report. A test sets the bar's origin, shows the bar, clicks
 * its more button and waits for the popover. Closing is observed through the editor's popover
 * pointer turning null, so the waits end when the window is destroyed and not merely hidden. The
 * editor's log must stay empty unless a grid entry was clicked, and the host must have the keys
 * back afterwards.
 */
#include "EditorPickersFake.h"
#include "OptionBarTestSupport.h"
#include "StandInHost.h"

namespace zs {
namespace {

using namespace testing;

struct X11Pickers : AppearanceTest {
    std::unique_ptr<StandInHost> host;
    std::unique_ptr<EditorPickersFake> editor;

    void SetUp() override {
        // Skipping leaves both pointers null, which the resets in TearDown accept.
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs X11";
        AppearanceTest::SetUp();
        host = std::make_unique<StandInHost>();
        editor = std::make_unique<EditorPickersFake>(host.get());
        ASSERT_TRUE(host->showAndGrab());
    }
    void TearDown() override {
        // The editor was given the host's raw pointer, so it goes first. The short event run
        // afterwards lets the windows finish closing.
        editor.reset();
        host.reset();
        runEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        AppearanceTest::TearDown();
    }
    static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
    static QRect globalRect(QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    }
    // Taken by reference because the popover may be set or deleted while the events run. The null
    // test has to come first, as the pointer is empty until the click has been handled.
    bool popoverShown(const QPointer<PopoverWindow>& popover) {
        return runEventsUntil([&] { return popover && popover->isVisible(); });
    }
    /// Where the popover must be for its anchor: above, or below when there is no room.
    static void expectPlaced(PopoverWindow* popover, QWidget* anchor, bool above) {
        const QRect frame = popover->geometry();
        const QRect a = globalRect(anchor);
        const QRect screen = anchor->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(frame));
        // QRect::center() rounds down for even sizes, so two aligned centres can differ by one
        // pixel.
        EXPECT_NEAR(frame.center().x(), a.center().x(), 1);
        if (above)
            EXPECT_EQ(frame.bottom() + 1 + PopoverWindow::anchorGap, a.top());
        else
            EXPECT_EQ(frame.top(), a.bottom() + 1 + PopoverWindow::anchorGap);
    }
};

TEST_F(X11Pickers, TheEmojiPickerOpensAboveOrBelowAndReportsAGridClick) {
    editor->barOrigin = {600, 600};
    EmojiSubToolbar* bar = editor->showEmojiSubToolbar();
    ASSERT_TRUE(clickAt(centreOf(bar->moreButton())));
    ASSERT_TRUE(popoverShown(editor->emojiPopover));
    expectPlaced(editor->emojiPopover, bar->moreButton(), true);
    // Xvfb runs no compositor: the popover is shown at once, without a fade.
    EXPECT_FALSE(editor->emojiPopover->fades());
    EXPECT_DOUBLE_EQ(editor->emojiPopover->windowOpacity(), 1.0);

    // Escape and an outside click close it without a choice.
    runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(runEventsUntil([&] { return !editor->emojiPopover; }));
    ASSERT_TRUE(host->stillHoldsTheKeys());
    ASSERT_TRUE(clickAt(centreOf(bar->moreButton())));
    ASSERT_TRUE(popoverShown(editor->emojiPopover));
    // A point away from both the bar and the popover, so the click counts as outside and chooses
    // nothing.
    ASSERT_TRUE(clickAt({30, 1050}));
    ASSERT_TRUE(runEventsUntil([&] { return !editor->emojiPopover; }));
    EXPECT_TRUE(editor->log.isEmpty());
    ASSERT_TRUE(host->stillHoldsTheKeys());

    ASSERT_TRUE(clickAt(centreOf(bar->moreButton())));
    ASSERT_TRUE(popoverShown(editor->emojiPopover));
    // The cast is unchecked and relies on the emoji popover holding an EmojiPickerView. The picker
    // must not be used after the popover closes, so the expected emoji is read from the static
    // list instead, at the same index 29.
    auto* picker = static_cast<EmojiPickerView*>(editor->emojiPopover->content());
    EmojiChoiceView* rocket = picker->choiceViews()[29];
    ASSERT_TRUE(clickAt(centreOf(rocket)));
    ASSERT_TRUE(runEventsUntil([&] { return !editor->emojiPopover; }));
    EXPECT_EQ(editor->log, QStringList({"emoji " + EmojiPickerView::gridEmojis()[29]}));
    EXPECT_TRUE(bar->emojiViews()[4]->isSelected()); // 🚀 is a quick emoji
    EXPECT_TRUE(host->stillHoldsTheKeys());

    // Near the top edge it opens below its button.
    editor->barOrigin = {600, 20};
    // Showing the bar again returns a new pointer, and placement must be measured against this
    // bar's button. At y = 20 there is no room above it.
    bar = editor->showEmojiSubToolbar();
    ASSERT_TRUE(clickAt(centreOf(bar->moreButton())));
    ASSERT_TRUE(popoverShown(editor->emojiPopover));
    expectPlaced(editor->emojiPopover, bar->moreButton(), false);
    // Closing from code must give the keys back just as a click or Escape does.
    editor->closePopovers();
    ASSERT_TRUE(runEventsUntil([&] { return !editor->emojiPopover; }));
    EXPECT_TRUE(host->stillHoldsTheKeys());
}

TEST_F(X11Pickers, ThePresetPickerOpensAboveOrBelowAndClosesOutsideAndOnEscape) {
    editor->barOrigin = {500, 600};
    BeautifySubToolbar* bar = editor->showBeautifySubToolbar();
    ASSERT_TRUE(clickAt(centreOf(bar->moreButton())));
    ASSERT_TRUE(popoverShown(editor->presetPopover));
    expectPlaced(editor->presetPopover, bar->moreButton(), true);

    // An outside click closes it and picks nothing.
    ASSERT_TRUE(clickAt({50, 1000}));
    ASSERT_TRUE(runEventsUntil([&] { return !editor->presetPopover; }));
    EXPECT_TRUE(editor->log.isEmpty());
    ASSERT_TRUE(host->stillHoldsTheKeys());

    // Escape closes it too.
    ASSERT_TRUE(clickAt(centreOf(bar->moreButton())));
    ASSERT_TRUE(popoverShown(editor->presetPopover));
    runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(runEventsUntil([&] { return !editor->presetPopover; }));
    EXPECT_TRUE(editor->log.isEmpty());
    ASSERT_TRUE(host->stillHoldsTheKeys());

    // A grid click reports its preset, which joins the bar.
    ASSERT_TRUE(clickAt(centreOf(bar->moreButton())));
    ASSERT_TRUE(popoverShown(editor->presetPopover));
    auto* picker = static_cast<BeautifyPresetPickerView*>(editor->presetPopover->content());
    // Copied by value, because the picker goes away with its popover and the id is still needed
    // for the checks below. Index 4 names the same entry in presets() and swatchViews().
    const BeautifyPreset chosen = picker->presets()[4];
    ASSERT_TRUE(clickAt(centreOf(picker->swatchViews()[4])));
    ASSERT_TRUE(runEventsUntil([&] { return !editor->presetPopover; }));
    EXPECT_EQ(editor->log, QStringList({QString::fromStdString("apply " + chosen.id)}));
    // The chosen preset takes the bar's third slot and is selected there, while the more button
    // drops its active state because the popover is gone.
    EXPECT_EQ(bar->presets[2].id, chosen.id);
    EXPECT_TRUE(bar->swatchButtons()[2]->isSelected());
    EXPECT_FALSE(bar->moreButton()->isActive());
    EXPECT_TRUE(host->stillHoldsTheKeys());

    // Near the top edge it opens below.
    editor->barOrigin = {500, 10};
    bar = editor->showBeautifySubToolbar();
    ASSERT_TRUE(clickAt(centreOf(bar->moreButton())));
    ASSERT_TRUE(popoverShown(editor->presetPopover));
    // The test ends with the popover still open, so TearDown starts from that state.
    expectPlaced(editor->presetPopover, bar->moreButton(), false);
}

} // namespace
} // namespace zs
