/*
 * Drives an `EditorItemDispatcher` through toolbar items and key events and checks what it asks of
 * the editor around it. `FakeEditor` supplies the hooks: some write a line to a shared call log,
 * others read or set plain fields that a test prepares beforehand. A typical test sets those
 * fields, presses something, then compares the log taken by `takeCalls` with the exact expected
 * sequence, so both order and absence of calls are checked. Deferred actions need a further step,
 * the arrival of the window image, before their calls show up.
 */
#include "EditorItemDispatcher.h"
#include "EditorShortcutAction.h"
#include "EventLoop.h"
#include "ToolButtonV2.h"
#include "ToolbarView.h"
#include "WindowCaptureWaitSheet.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

using Phase = EditorItemDispatcher::ScrollPhase;
using Stop = CaptureEditor::ScrollCaptureStop;

/// An editor that records what the dispatcher asks of it.
class FakeEditor {
public:
    // The hooks capture `this`, and `dispatcher` is declared last, so the fields they use are
    // already constructed when it receives them and are still alive when it is destroyed. Moving
    // `dispatcher` above the fields would break that. The captured pointer also means that a
    // copied or moved editor would have hooks acting on the old one.
    FakeEditor() : dispatcher(hooks()) {}

    EditorItemDispatcher::Hooks hooks() {
        EditorItemDispatcher::Hooks h;
        h.activeTool = [this] { return tool; };
        h.selectTool = [this](EditTool t) {
            tool = t;
            calls.push_back("select " + std::to_string(static_cast<int>(t)));
        };
        h.undo = [this] { calls.emplace_back("undo"); };
        h.redo = [this] { calls.emplace_back("redo"); };
        // Committing can change the answer of `hasTextOutsideSelection`: the field takes the value
        // prepared in `textOutsideAfterCommit`. This lets a test pose the case where text lies
        // outside the selection only once it has been committed.
        h.commitActiveTextField = [this] {
            calls.emplace_back("commit");
            textOutside = textOutsideAfterCommit;
        };
        h.hasTextOutsideSelection = [this] { return textOutside; };
        h.showTextWarningToast = [this] { calls.emplace_back("text warning"); };
        // Returns whatever `composed` holds. A test that resets the field makes composing fail,
        // while the attempt is still logged.
        h.composeOutputImage = [this]() -> std::optional<Image> {
            calls.emplace_back("compose");
            return composed;
        };
        h.saveImage = [this](const Image&) { calls.emplace_back("save"); };
        h.tearDown = [this] { calls.emplace_back("tear down"); };
        h.complete = [this](std::optional<Image> image) {
            calls.emplace_back(image ? "complete with image" : "complete without image");
        };
        h.requestFocusReturn = [this] { calls.emplace_back("focus return"); };
        h.cancel = [this] { calls.emplace_back("cancel"); };
        h.isWindowCapturePreparing = [this] { return preparing; };
        h.hostWindow = [this]() -> QWidget* { return hostGone ? nullptr : &host; };
        h.closePopovers = [this] { calls.emplace_back("close popovers"); };
        h.bringToFront = [this] { calls.emplace_back("bring to front"); };
        h.scrollPhase = [this] { return phase; };
        // The stop reason is logged as its enum number, so reordering `ScrollCaptureStop` changes
        // the strings the scrolling test expects. The same holds for `EditTool` in `selectTool`.
        h.finishScrollCapture = [this](Stop stop) {
            calls.push_back("finish scroll " + std::to_string(static_cast<int>(stop)));
        };
        h.shapeFillMode = [this] { return fill; };
        // Not logged, so a test of the fill mode has to read `fill` instead of the call log.
        h.setFillMode = [this](ShapeFillMode m) { fill = m; };
        h.refreshOptionBar = [this](EditTool) { calls.emplace_back("refresh option bar"); };
        h.runFeature = [this](ToolbarItemID item) -> std::optional<bool> {
            calls.push_back("feature " + std::string(ToolbarItem::rawValue(item)));
            return true;
        };
        // Uses the shared shortcut lookup rather than a table of its own, so the key codes in
        // these tests depend on its default mapping. The repeat flag is not passed on, which
        // leaves telling a held key from a second press to the dispatcher.
        h.resolveShortcut = [](const EditorKeyEvent& event) {
            return resolveEditorShortcutAction(event.keyCode, event.modifierFlags);
        };
        h.toolbars = [this] { return std::vector<ToolbarView*>{strip.get()}; };
        return h;
    }

    // Hands over the log and leaves it empty, so a second check in the same test sees just the
    // calls made since the first.
    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }

    EditTool tool = EditTool::none;
    bool textOutside = false;
    bool textOutsideAfterCommit = false;
    std::optional<Image> composed = Image(QSizeF(10, 10));
    bool preparing = false;
    bool hostGone = false;
    Phase phase = Phase::idle;
    ShapeFillMode fill = ShapeFillMode::none;
    QWidget host;
    // Holds the four buttons whose enabled state is tested. Looking up another item with
    // `buttons().at` throws, so a test for a further button has to add its item here.
    std::unique_ptr<ToolbarView> strip = std::make_unique<ToolbarView>(
        std::vector<ToolbarItemID>{ToolbarItemID::undo, ToolbarItemID::redo,
                                   ToolbarItemID::scrollCapture, ToolbarItemID::record},
        ToolbarView::Orientation::horizontal);
    std::vector<std::string> calls;
    EditorItemDispatcher dispatcher;
};

// Virtual key codes: R 15, A 0, F 3, X 7, V 9, Escape 53, Return 36.
EditorKeyEvent key(std::uint16_t code, bool repeat = false) {
    // No modifiers and no characters: the key code alone decides the action, and `repeat` marks
    // the events a held key sends after the first.
    return EditorKeyEvent{code, 0, "", repeat};
}

// The rows compare a second press with auto-repeat. Pressing R twice goes none, rectangle, none,
// while R followed by two repeats stays at rectangle. `handleShortcutKey` returns true for repeats
// as well, so they count as handled even though they change nothing.
TEST(EditorItemDispatcher, ToolItemsToggleAndHeldKeysSelectOnce) {
    struct Row {
        const char* name;
        std::vector<EditorKeyEvent> keys;
        EditTool tool;
    } rows[] = {
        {"R selects the rectangle", {key(15)}, EditTool::rectangle},
        {"R twice clears it", {key(15), key(15)}, EditTool::none},
        {"R held down stays selected",
         {key(15), key(15, true), key(15, true)},
         EditTool::rectangle},
        {"R then A switches", {key(15), key(0)}, EditTool::arrow},
        {"V selects nothing", {key(15), key(9)}, EditTool::none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeEditor editor;
        for (const EditorKeyEvent& event : row.keys) {
            EXPECT_TRUE(editor.dispatcher.handleShortcutKey(event));
        }
        EXPECT_EQ(editor.tool, row.tool);
    }
    FakeEditor editor;
    editor.tool = EditTool::rectangle;
    // With false as the second argument, choosing the tool that is already active leaves it active
    // instead of clearing it.
    EXPECT_TRUE(editor.dispatcher.handleToolbarItem(ToolbarItemID::rectangle, false));
    EXPECT_EQ(editor.tool, EditTool::rectangle);
    EXPECT_EQ(editor.dispatcher.currentSelectedItemID(), ToolbarItemID::rectangle);
}

// Starting from none, three presses give opaque, translucent and none again, which proves that the
// cycle closes. With the arrow active the key is reported as not handled and the mode stays as it
// was.
TEST(EditorItemDispatcher, TheFillKeyCyclesOnlyForRectanglesAndEllipses) {
    const std::uint16_t fillKey = 3; // F
    for (EditTool tool : {EditTool::rectangle, EditTool::ellipse}) {
        FakeEditor editor;
        editor.tool = tool;
        std::vector<ShapeFillMode> seen;
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(editor.dispatcher.handleShortcutKey(key(fillKey)));
            seen.push_back(editor.fill);
        }
        EXPECT_EQ(seen,
                  (std::vector<ShapeFillMode>{ShapeFillMode::opaque, ShapeFillMode::translucent,
                                              ShapeFillMode::none}));
    }
    FakeEditor editor;
    editor.tool = EditTool::arrow;
    EXPECT_FALSE(editor.dispatcher.handleShortcutKey(key(fillKey)));
    EXPECT_EQ(editor.fill, ShapeFillMode::none);
}

// The whole log is compared, so an additional call or a swapped pair fails. The image is composed
// before the tear-down, and the focus goes back after completion.
TEST(EditorItemDispatcher, ConfirmTearsDownCompletesAndReturnsTheFocusInThatOrder) {
    FakeEditor editor;
    editor.dispatcher.handleConfirmKey();
    EXPECT_EQ(editor.takeCalls(),
              (std::vector<std::string>{"commit", "compose", "tear down", "complete with image",
                                        "focus return"}));
    // Without a composed image the session still ends: the same five steps run, and `complete`
    // receives an empty optional. This round goes through the toolbar item, showing that it
    // follows the same path as the confirm key.
    editor.composed.reset();
    editor.dispatcher.handleToolbarItem(ToolbarItemID::confirm, true);
    EXPECT_EQ(editor.takeCalls(),
              (std::vector<std::string>{"commit", "compose", "tear down", "complete without image",
                                        "focus return"}));
}

// The guard is consulted twice. Text already outside stops the action before the commit, so the
// log holds just the warning; text that turns out to be outside after the commit stops it before
// composing. When all is inside, saving composes and saves without tearing the session down.
TEST(EditorItemDispatcher, TheTextGuardStopsSaveAndConfirm) {
    struct Row {
        const char* name;
        bool outside, outsideAfterCommit;
        std::vector<std::string> calls;
    } rows[] = {
        {"outside at once", true, true, {"text warning"}},
        {"outside after the commit", false, true, {"commit", "text warning"}},
        {"inside", false, false, {"commit", "compose", "save"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeEditor editor;
        editor.textOutside = row.outside;
        editor.textOutsideAfterCommit = row.outsideAfterCommit;
        editor.dispatcher.handleSaveKey();
        EXPECT_EQ(editor.takeCalls(), row.calls);
    }
}

// While a scrolling capture runs, confirm and save end it with different stop reasons, 2 and 1,
// and nothing is composed by the dispatcher. Once the phase is finishing, another confirm is
// ignored, so the capture is not finished twice. A tool key returns false here and selects
// nothing, whereas the close key still cancels.
TEST(EditorItemDispatcher, ScrollingCaptureKeysFinishOrCancelIt) {
    struct Row {
        const char* name;
        Phase phase;
        std::function<void(EditorItemDispatcher&)> press;
        std::vector<std::string> calls;
    } rows[] = {
        {"confirm while capturing",
         Phase::capturing,
         [](EditorItemDispatcher& d) { d.handleConfirmKey(); },
         {"finish scroll 2"}},
        {"save while capturing",
         Phase::capturing,
         [](EditorItemDispatcher& d) { d.handleSaveKey(); },
         {"finish scroll 1"}},
        {"confirm while finishing",
         Phase::finishing,
         [](EditorItemDispatcher& d) { d.handleConfirmKey(); },
         {}},
        {"close key cancels",
         Phase::capturing,
         [](EditorItemDispatcher& d) { EXPECT_TRUE(d.handleShortcutKey(key(7))); },
         {"cancel"}},
        {"tool key does nothing",
         Phase::capturing,
         [](EditorItemDispatcher& d) { EXPECT_FALSE(d.handleShortcutKey(key(15))); },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeEditor editor;
        editor.phase = row.phase;
        row.press(editor.dispatcher);
        EXPECT_EQ(editor.takeCalls(), row.calls);
    }
}

TEST(EditorItemDispatcher, TheWaitSheetHoldsOneActionUntilTheWindowImageArrives) {
    FakeEditor editor;
    editor.preparing = true;
    // The text is committed before the sheet appears, but composing waits for the window image.
    // The result is true although nothing has been saved yet, as the action has been taken over by
    // the sheet.
    EXPECT_TRUE(editor.dispatcher.handleToolbarItem(ToolbarItemID::save, true));
    ASSERT_TRUE(editor.dispatcher.isShowingWaitSheet());
    EXPECT_EQ(editor.dispatcher.pendingWindowCaptureAction(), ToolbarItemID::save);
    EXPECT_EQ(editor.takeCalls(), (std::vector<std::string>{"commit", "close popovers"}));

    // While it is up: items other than close are swallowed, keys consumed, a second action
    // dropped.
    EXPECT_TRUE(editor.dispatcher.handleToolbarItem(ToolbarItemID::rectangle, true));
    EXPECT_TRUE(editor.dispatcher.handleToolbarItem(ToolbarItemID::confirm, true));
    editor.dispatcher.handleConfirmKey();
    EXPECT_TRUE(editor.dispatcher.handleWaitAlertKey(key(36)));
    EXPECT_EQ(editor.tool, EditTool::none);
    EXPECT_TRUE(editor.takeCalls().empty());
    EXPECT_EQ(editor.dispatcher.pendingWindowCaptureAction(), ToolbarItemID::save);
    // Close is let through to `cancel`. The fake hook merely logs it, so the sheet and its pending
    // save remain for the steps below.
    EXPECT_TRUE(editor.dispatcher.handleToolbarItem(ToolbarItemID::close, true));
    EXPECT_EQ(editor.takeCalls(), std::vector<std::string>{"cancel"});

    // The arrival hides the sheet and runs the remembered save from its start, which is why
    // "commit" is logged a second time. The pending action is empty afterwards, so another arrival
    // has nothing to repeat.
    editor.preparing = false;
    editor.dispatcher.windowImageArrived();
    EXPECT_FALSE(editor.dispatcher.isShowingWaitSheet());
    EXPECT_EQ(editor.takeCalls(), (std::vector<std::string>{"commit", "compose", "save"}));
    EXPECT_EQ(editor.dispatcher.pendingWindowCaptureAction(), std::nullopt);
}

// Each row ends the wait in its own way, after which the late arrival of the image must not run
// the confirm. Escape and the button bring the editor to the front again; a tear-down does so
// silently, as there is no editor left to show.
TEST(EditorItemDispatcher, TheWaitSheetEndsWithoutTheActionOnEscapeButtonOrTearDown) {
    struct Row {
        const char* name;
        std::function<void(FakeEditor&)> end;
        std::vector<std::string> calls;
    } rows[] = {
        {"Escape",
         [](FakeEditor& e) { EXPECT_TRUE(e.dispatcher.handleWaitAlertKey(key(53))); },
         {"bring to front"}},
        {"its button",
         [](FakeEditor& e) { e.dispatcher.waitSheet()->done(WindowCaptureWaitSheet::buttonCode); },
         {"bring to front"}},
        {"tear-down", [](FakeEditor& e) { e.dispatcher.dropWaitSheet(); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeEditor editor;
        editor.preparing = true;
        editor.dispatcher.handleToolbarItem(ToolbarItemID::confirm, true);
        ASSERT_TRUE(editor.dispatcher.isShowingWaitSheet());
        // Discards "commit" and "close popovers" from opening the sheet, so that the row lists
        // just what ending it causes.
        editor.takeCalls();
        row.end(editor);
        EXPECT_FALSE(editor.dispatcher.isShowingWaitSheet());
        EXPECT_EQ(editor.dispatcher.pendingWindowCaptureAction(), std::nullopt);
        // Called before the log is read: had the pending confirm survived, its calls would show up
        // in the comparison below.
        editor.dispatcher.windowImageArrived();
        EXPECT_EQ(editor.takeCalls(), row.calls);
        // With the sheet gone, Escape is no longer consumed here and is free for other handlers.
        EXPECT_FALSE(editor.dispatcher.handleWaitAlertKey(key(53)));
    }
    FakeEditor gone;
    gone.preparing = true;
    gone.hostGone = true;
    // Without a host window there is nothing to attach a sheet to. The call still returns true, so
    // the caller stops, but the action is dropped and not remembered.
    EXPECT_TRUE(gone.dispatcher.deferWhileWindowCapturePreparing(ToolbarItemID::save));
    EXPECT_FALSE(gone.dispatcher.isShowingWaitSheet());
    EXPECT_EQ(gone.dispatcher.pendingWindowCaptureAction(), std::nullopt);
}

TEST(EditorItemDispatcher, ButtonsFollowTheHistoryAndTheFeaturesThatCanStart) {
    FakeEditor editor;
    const auto& buttons = editor.strip->buttons();
    const auto alpha = [&](ToolbarItemID item) { return buttons.at(item)->alphaValue(); };
    // The first flag is for undo and the second for redo. A disabled button is also dimmed to an
    // opacity of 0.35.
    editor.dispatcher.setToolbarItemsEnabled(false, true);
    EXPECT_FALSE(buttons.at(ToolbarItemID::undo)->isEnabled());
    EXPECT_DOUBLE_EQ(alpha(ToolbarItemID::undo), 0.35);
    EXPECT_TRUE(buttons.at(ToolbarItemID::redo)->isEnabled());
    EXPECT_DOUBLE_EQ(alpha(ToolbarItemID::redo), 1.0);

    // The first four flags go to `restoreToolbarState` in this order, and `scroll` and `record`
    // are the expected results. Both need a recorder, no override picture and an idle phase;
    // scrolling capture is also ruled out by a window capture or a preview picture. A window
    // capture with a recorder therefore gives scroll false and record true.
    struct Row {
        const char* name;
        bool override, recording, window, preview;
        Phase phase;
        bool scroll, record;
    } rows[] = {
        {"all free", false, true, false, false, Phase::idle, true, true},
        {"an override picture", true, true, false, false, Phase::idle, false, false},
        {"no recorder", false, false, false, false, Phase::idle, false, false},
        {"a window capture", false, true, true, false, Phase::idle, false, true},
        {"a preview picture", false, true, false, true, Phase::idle, false, true},
        {"capturing", false, true, false, false, Phase::capturing, false, false},
    };
    for (const Row& row : rows) {
        // The rows share one editor, so each call has to set the buttons afresh. Record, for
        // example, is off after "no recorder" and must come on again for "a window capture".
        SCOPED_TRACE(row.name);
        editor.phase = row.phase;
        editor.dispatcher.restoreToolbarState(row.override, row.recording, row.window, row.preview);
        EXPECT_EQ(buttons.at(ToolbarItemID::scrollCapture)->isEnabled(), row.scroll);
        EXPECT_DOUBLE_EQ(alpha(ToolbarItemID::scrollCapture), row.scroll ? 1.0 : 0.35);
        EXPECT_EQ(buttons.at(ToolbarItemID::record)->isEnabled(), row.record);
    }
}

TEST(EditorItemDispatcher, TranslateEndsTheSessionWithoutAPicture) {
    FakeEditor editor;
    // Nothing is composed and the focus is not returned, unlike on confirm.
    EXPECT_TRUE(editor.dispatcher.handleToolbarItem(ToolbarItemID::screenshotTranslate, true));
    EXPECT_EQ(editor.takeCalls(),
              (std::vector<std::string>{"commit", "tear down", "complete without image"}));
    // Pin goes straight to the `runFeature` hook, with no commit or tear-down by the dispatcher
    // itself.
    EXPECT_TRUE(editor.dispatcher.handleToolbarItem(ToolbarItemID::pin, true));
    EXPECT_EQ(editor.takeCalls(), std::vector<std::string>{"feature pin"});
}

} // namespace
} // namespace zs
