/*
 * Checks the emoji and rotation bars of the editor, starting with the static rules that build the
 * emoji lists. The fixture binds one key to each item, and the tests press it, then call the bars'
 * and picker's callbacks as a user's click would. Results are read from the bar, the canvas model
 * and the preference store, which have to agree after each pick, stamp or turn.
 */
#include "EditWindowController.h"
#include "EditorHostTest.h"
#include "EditorKeyEvent.h"
#include "EmojiPickerView.h"
#include "EmojiSubToolbar.h"
#include "EventLoop.h"
#include "PreferenceKeys.h"
#include "Preferences.h"
#include "RotationSubToolbar.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace zs {
namespace {

// Gives UTF-8 strings, the form in which recents are stored. Only spaces separate, so an emoji
// followed by its variation selector stays one entry.
std::vector<std::string> split(const QString& spaced) {
    std::vector<std::string> out;
    for (const QString& e : spaced.split(' ', Qt::SkipEmptyParts))
        out.push_back(e.toStdString());
    return out;
}

QStringList list(const char* spaced) {
    return QString::fromUtf8(spaced).split(' ', Qt::SkipEmptyParts);
}

// Recents come first, then the defaults not yet listed, cut at ten. With two recents, one of them
// the default star, nine defaults remain and only eight fit, so the check mark drops out. Of
// eleven recents the last is lost.
TEST(EditorEmojiLists, QuickList) {
    struct Case {
        const char* name;
        const char* recent;
        const char* expected;
    };
    const Case cases[] = {
        {"noRecentsGiveTheTenDefaults", "", "\u2B50\uFE0F \u2764\uFE0F 👍 👎 🚀 😀 😂 😍 🔥 \u2705"},
        {"recentsFirstThenDefaultsWithoutRepeats", "🤖 \u2B50\uFE0F",
         "🤖 \u2B50\uFE0F \u2764\uFE0F 👍 👎 🚀 😀 😂 😍 🔥"},
        {"tenRecentsHideTheDefaults", "1 2 3 4 5 6 7 8 9 10 11", "1 2 3 4 5 6 7 8 9 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditWindowController::quickEmojiList(split(QString::fromUtf8(c.recent))),
                  list(c.expected));
    }
    // An empty entry is skipped and a repeated one counts once, so the first default already
    // stands second.
    EXPECT_EQ(EditWindowController::quickEmojiList({"", "🤖", "🤖"}).first(2),
              list("🤖 \u2B50\uFE0F"));
}

// A recorded pick goes to the front and the list is filled to ten with defaults. Without recents
// nine defaults fit and the check mark is lost; with one recent only eight fit and the flame goes
// too.
TEST(EditorEmojiLists, RecordedRecentsAndTheCatalogue) {
    EXPECT_EQ(EditWindowController::recordedRecentEmojis(QString::fromUtf8("🎉"), {}),
              split(QString::fromUtf8("🎉 \u2B50\uFE0F \u2764\uFE0F 👍 👎 🚀 😀 😂 😍 🔥")));
    EXPECT_EQ(EditWindowController::recordedRecentEmojis(QString::fromUtf8("🎉"),
                                                         split(QString::fromUtf8("🤖"))),
              split(QString::fromUtf8(
                  "🎉 🤖 \u2B50\uFE0F \u2764\uFE0F 👍 👎 🚀 😀 😂 😍")));
    const QStringList& catalogue = EditWindowController::emojiCatalogue();
    // The size is asserted first because first() and last() must not be called on an empty list.
    ASSERT_EQ(catalogue.size(), 41);
    EXPECT_EQ(catalogue.first(), QString::fromUtf8("😀"));
    EXPECT_EQ(catalogue.last(), QString::fromUtf8("\u261D\uFE0F"));
}

/// A shown 400 x 300 window with a selection view and an editor over (100, 60, 200, 120).
class EditorEmojiRotationTest : public testing::HostedEditorTest {
protected:
    void SetUp() override { showHost(QSize(400, 300), Qt::darkCyan, QRectF(100, 60, 200, 120)); }

    // Recents are written before the editor opens, so its first bar can show them. Without any,
    // the key stays unset, which lets a test tell whether a pick stored something.
    void open(const std::vector<std::string>& recents = {}) {
        if (!recents.empty())
            Preferences::setRecentEmojis(recents, store);
        // The strip carries neither item: J picks the emoji tool and K the rotate item.
        const std::string json = R"({"overrides": {
            "toolbar.emoji": {"binding": {"keyCode": 38, "modifiers": 0}},
            "toolbar.rotate": {"binding": {"keyCode": 40, "modifiers": 0}}}})";
        overrideShortcuts(json);
        CaptureEditor::Setup s = hostSetup();
        s.screen = QGuiApplication::primaryScreen();
        openEditor(std::move(s), false);
    }

    // Returns whether the editor took the key; the bar helpers ignore this and show a failure as a
    // null bar.
    bool press(std::uint16_t keyCode) {
        EditorKeyEvent event;
        event.keyCode = keyCode;
        return editor->handleShortcutKey(event);
    }
    EmojiSubToolbar* emojiBar() {
        press(38);
        return qobject_cast<EmojiSubToolbar*>(editor->subToolbarView());
    }
    // Presses the key on each call, so a second call would close the bar again. Call it once and
    // keep the pointer.
    RotationSubToolbar* rotationBar() {
        press(40);
        return qobject_cast<RotationSubToolbar*>(editor->subToolbarView());
    }
};

TEST_F(EditorEmojiRotationTest, TheEmojiToolShowsTheQuickListFromTheStoredRecents) {
    open(split(QString::fromUtf8("🤖 \u2B50\uFE0F")));
    EmojiSubToolbar* bar = emojiBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->emojis,
              list("🤖 \u2B50\uFE0F \u2764\uFE0F 👍 👎 🚀 😀 😂 😍 🔥"));
    EXPECT_EQ(bar->size(), QSize(390, 36));
    EXPECT_FALSE(bar->selectedEmoji());
}

// The picked emoji is not among the ten defaults, so the pick has to be recorded: the store gets
// ten entries, the pick and nine defaults, and the open bar is updated in place.
TEST_F(EditorEmojiRotationTest, APickOutsideTheQuickListIsStoredAndShownFirst) {
    open();
    EmojiSubToolbar* bar = emojiBar();
    ASSERT_NE(bar, nullptr);
    EmojiPickerView* picker = editor->showEmojiPicker(bar->moreButton(), bar);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->emojis().size(), 41);
    // Calling an empty std::function would throw, so the callback is checked before it is used.
    ASSERT_TRUE(picker->onEmojiSelected);
    picker->onEmojiSelected(QString::fromUtf8("🎉"));
    const auto stored = store.stringArray(PreferenceKeys::recentEmojis);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 10u);
    EXPECT_EQ(stored->front(), "🎉");
    EXPECT_EQ(bar->emojis.first(), QString::fromUtf8("🎉"));
    EXPECT_EQ(bar->selectedEmoji(), QString::fromUtf8("🎉"));
    EXPECT_EQ(editor->canvasView()->model().styles.currentEmoji, QString::fromUtf8("🎉"));
    EXPECT_EQ(editor->emojiPopover(), nullptr);
}

// An emoji already in the bar is only selected: no recents are written and the order stays, so
// buttons do not move under the pointer. The selection lasts for one stamp.
TEST_F(EditorEmojiRotationTest, APickAlreadyInTheBarStoresNothingAndAStampUsesItUp) {
    open();
    EmojiSubToolbar* bar = emojiBar();
    ASSERT_NE(bar, nullptr);
    const QStringList before = bar->emojis;
    EmojiPickerView* picker = editor->showEmojiPicker(bar->moreButton(), bar);
    picker->onEmojiSelected(QString::fromUtf8("😀"));
    EXPECT_FALSE(store.stringArray(PreferenceKeys::recentEmojis));
    EXPECT_EQ(bar->emojis, before);
    EXPECT_EQ(bar->selectedEmoji(), QString::fromUtf8("😀"));

    // Stands in for a stamp on the canvas. The bar, the editor and the canvas styles each hold the
    // selection, and all three must be cleared.
    ASSERT_TRUE(editor->canvasView()->model().onEmojiStamped);
    editor->canvasView()->model().onEmojiStamped();
    EXPECT_FALSE(bar->selectedEmoji());
    EXPECT_FALSE(editor->currentEmoji());
    EXPECT_FALSE(editor->canvasView()->model().styles.currentEmoji);
}

TEST_F(EditorEmojiRotationTest, TheRotateItemTogglesItsBarWithNoTool) {
    open();
    // Starts with a drawing tool active, so the later check proves that opening the rotation bar
    // drops it.
    editor->scheduleToolbarItemTap(ToolbarItemID::rectangle);
    ASSERT_EQ(editor->activeTool(), EditTool::rectangle);
    RotationSubToolbar* bar = rotationBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->size(), QSize(92, 36));
    // Centred under the strip, 4 below it, 8 inside the host's edges.
    const QRect strip = editor->toolbarView()->geometry();
    // 46 is half the bar's width of 92. In a host 400 wide the clamp keeps the left edge between 8
    // and 300.
    const double centred = strip.x() + strip.width() / 2.0 - 46;
    EXPECT_EQ(bar->x(), int(std::clamp(centred, 8.0, host->width() - 92.0 - 8)));
    // QRect::bottom() is the last row inside the rectangle, hence the 1 before the gap of 4.
    EXPECT_EQ(bar->geometry().top(), strip.bottom() + 1 + 4);
    EXPECT_EQ(editor->activeTool(), EditTool::none);
    EXPECT_TRUE(press(40));
    EXPECT_EQ(editor->subToolbarView(), nullptr);
    EXPECT_EQ(editor->activeTool(), EditTool::none);
}

// The first turn freezes the base picture, and it stays frozen even when the turns add up to none.
// Each turn is an undo step of its own, so four turns leave four steps rather than cancelling out.
TEST_F(EditorEmojiRotationTest, FourRightTurnsComeBackWithFourUndoStepsAndTheFrozenPicture) {
    open();
    EditCanvasModel& model = editor->canvasView()->model();
    ASSERT_FALSE(editor->overrideBaseImage());
    RotationSubToolbar* bar = rotationBar();
    ASSERT_NE(bar, nullptr);
    bar->rotateRight();
    ASSERT_TRUE(editor->overrideBaseImage());
    // Still 200 x 120 after a quarter turn: the frozen picture keeps its upright size, and the
    // turn is held apart in imageRotation.
    EXPECT_EQ(editor->overrideBaseImage()->size(), QSizeF(200, 120));
    EXPECT_EQ(editor->overrideBaseImageCropRect(), QRectF(0, 0, 200, 120));
    EXPECT_TRUE(model.overrideBaseImage);
    EXPECT_EQ(model.imageRotation, ImageRotation::right);
    for (int i = 0; i < 3; ++i)
        bar->rotateRight();
    EXPECT_EQ(model.imageRotation, ImageRotation::none);
    EXPECT_EQ(model.undoStack.size(), 4u);
    EXPECT_TRUE(editor->overrideBaseImage());
    // From none, one turn left gives left, so the four right turns left no remainder behind.
    bar->rotateLeft();
    EXPECT_EQ(model.imageRotation, ImageRotation::left);
}

} // namespace
} // namespace zs
