/*
 * Checks how a key press becomes an editor action, given either as key code and modifier flags or
 * as a Qt key event. resolveEditorShortcutAction looks for the action bound to a press, while
 * matchesEditorShortcut tests a press against one given action; undo, redo and save are recognised
 * only by the second. Both combine built-in defaults with overrides read from JSON in the
 * UserDefaults store passed to them. Each test gets its own store in a temporary folder, so the
 * defaults apply until a test stores a configuration.
 */
#include "EditorShortcutAction.h"
#include "HotKeys.h"
#include "PreferenceKeys.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QByteArray>
#include <QKeyEvent>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace zs {
namespace {

namespace Flags = EventModifierFlags;

// Actions are plain ints: a toolbar item is represented by its enum value, other actions by
// constants of EditorShortcutActionIndex.
constexpr int index(ToolbarItemID item) {
    return static_cast<int>(item);
}

// Key codes, not characters. The JSON below uses the same numbers, so "keyCode": 15 means R and 14
// means E.
constexpr std::uint16_t R = 15, Z = 6, D = 2, S = 1, C = 8, U = 32, V = 9, F = 3, E = 14;

class EditorShortcutActionTest : public ::testing::Test {
protected:
    // Declared before store, which is built from its path and is therefore also destroyed before
    // it.
    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};

    // Stores the text as raw data without checking it, so tests can also plant JSON that does not
    // decode.
    void storeConfiguration(const std::string& json) {
        store.set(PreferenceKeys::editorShortcutConfiguration, PlistData(json.begin(), json.end()));
    }
};

// Shift and Caps Lock do not keep R from resolving, but command, option or control do. Shift+Alt+R
// shows that ignoring Shift does not excuse the other modifier.
TEST_F(EditorShortcutActionTest, WithoutAConfigurationTheDefaultsResolve) {
    struct Case {
        const char* name;
        std::uint16_t key;
        std::uint64_t flags;
        int action;
    };
    const Case cases[] = {
        {"R", R, 0, index(ToolbarItemID::rectangle)},
        {"Shift+R", R, Flags::shift, index(ToolbarItemID::rectangle)},
        {"Ctrl+R (command)", R, Flags::command, EditorShortcutAction::none},
        {"Alt+R (option)", R, Flags::option, EditorShortcutAction::none},
        {"Super+R (control)", R, Flags::control, EditorShortcutAction::none},
        {"Caps Lock+R", R, Flags::capsLock, index(ToolbarItemID::rectangle)},
        {"Shift+Alt+R", R, Flags::shift | Flags::option, EditorShortcutAction::none},
        {"Z, redo, is reserved", Z, 0, EditorShortcutAction::none},
        {"Ctrl+Z, undo, is reserved", Z, Flags::command, EditorShortcutAction::none},
        {"Ctrl+S, save, is reserved", S, Flags::command, EditorShortcutAction::none},
        {"V", V, 0, EditorShortcutActionIndex::select},
        {"F", F, 0, EditorShortcutActionIndex::shapeFill},
        {"E", E, 0, index(ToolbarItemID::eraser)},
        {"S has no default", S, 0, EditorShortcutAction::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveEditorShortcutAction(c.key, c.flags, store), c.action);
    }
}

// Shift is tolerated for plain Z but not together with command: Shift+Z is still redo, yet
// Shift+Ctrl+Z is neither action. Caps Lock makes no difference.
TEST_F(EditorShortcutActionTest, UndoAndRedoMatchOnlyTheirOwnCombinations) {
    const int undo = index(ToolbarItemID::undo);
    const int redo = index(ToolbarItemID::redo);
    struct Case {
        const char* name;
        std::uint64_t flags;
        bool undo;
        bool redo;
    };
    const Case cases[] = {
        {"Z", 0, false, true},
        {"Ctrl+Z", Flags::command, true, false},
        {"Shift+Ctrl+Z", Flags::shift | Flags::command, false, false},
        {"Shift+Z", Flags::shift, false, true},
        {"Caps Lock+Ctrl+Z", Flags::capsLock | Flags::command, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matchesEditorShortcut(Z, c.flags, undo, store), c.undo);
        EXPECT_EQ(matchesEditorShortcut(Z, c.flags, redo, store), c.redo);
    }
    // An index that names no action matches nothing, even with a key that is bound.
    EXPECT_FALSE(matchesEditorShortcut(Z, 0, -1, store));
    EXPECT_FALSE(matchesEditorShortcut(Z, 0, EditorShortcutAction::none, store));
}

// An entry with a binding replaces the default and an empty entry removes it. Save and confirm are
// fixed: they keep Ctrl+S and Ctrl+C whatever is stored. Undo can be moved, although it is still
// never resolved. The modifiers value 256 in the JSON corresponds to Flags::command, and 0 to no
// modifier.
TEST_F(EditorShortcutActionTest, OverridesReplaceOrRemoveDefaultsButNotTheFixedKeys) {
    storeConfiguration(R"({"overrides": {
        "toolbar.rectangle": {"binding": {"keyCode": 15, "modifiers": 256}},
        "toolbar.pen": {},
        "toolbar.spotlight": {"binding": {"keyCode": 1, "modifiers": 0}},
        "toolbar.save": {"binding": {"keyCode": 32, "modifiers": 256}},
        "toolbar.confirm": {"binding": null},
        "toolbar.undo": {"binding": {"keyCode": 32, "modifiers": 256}},
        "select": {"binding": {"keyCode": 14, "modifiers": 0}}
    }})");
    struct Case {
        const char* name;
        std::uint16_t key;
        std::uint64_t flags;
        int action;
    };
    // Select is moved to key 14, which the eraser already holds by default. The two then compete
    // for E and the eraser wins, so an override gets no priority over another action's default.
    const Case cases[] = {
        {"Ctrl+R is now the rectangle", R, Flags::command, index(ToolbarItemID::rectangle)},
        {"plain R is nothing", R, 0, EditorShortcutAction::none},
        {"D is switched off", D, 0, EditorShortcutAction::none},
        {"S is the spotlight", S, 0, index(ToolbarItemID::spotlight)},
        {"Ctrl+S stays save, never resolved", S, Flags::command, EditorShortcutAction::none},
        {"Ctrl+U is undo, never resolved", U, Flags::command, EditorShortcutAction::none},
        {"the eraser, earlier, wins over select", E, 0, index(ToolbarItemID::eraser)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolveEditorShortcutAction(c.key, c.flags, store), c.action);
    }
    EXPECT_TRUE(matchesEditorShortcut(S, Flags::command, index(ToolbarItemID::save), store));
    // Save and undo are both given Ctrl+U above. Only undo takes it, because the override for save
    // is ignored.
    EXPECT_FALSE(matchesEditorShortcut(U, Flags::command, index(ToolbarItemID::save), store));
    EXPECT_TRUE(matchesEditorShortcut(C, Flags::command, index(ToolbarItemID::confirm), store));
    EXPECT_TRUE(matchesEditorShortcut(U, Flags::command, index(ToolbarItemID::undo), store));
    // Moving undo to Ctrl+U also frees Ctrl+Z; the default does not remain as a second shortcut.
    EXPECT_FALSE(matchesEditorShortcut(Z, Flags::command, index(ToolbarItemID::undo), store));
    EXPECT_FALSE(matchesEditorShortcut(D, 0, index(ToolbarItemID::pen), store));
}

// Select comes first in the JSON, yet the rectangle wins R, so the order of the actions decides
// and not the order of the text. Select loses V as well: its override replaced that default even
// though the new key is never reached.
TEST_F(EditorShortcutActionTest, TheEarlierActionWinsASharedKey) {
    storeConfiguration(R"({"overrides": {
        "select": {"binding": {"keyCode": 15, "modifiers": 0}},
        "toolbar.rectangle": {"binding": {"keyCode": 15, "modifiers": 0}}
    }})");
    EXPECT_EQ(resolveEditorShortcutAction(R, 0, store), index(ToolbarItemID::rectangle));
    EXPECT_EQ(resolveEditorShortcutAction(V, 0, store), EditorShortcutAction::none);
}

// Decoding is all or nothing: one bad entry, such as a binding without keyCode or with a text as
// keyCode, discards the whole configuration. The second text would switch the pen off if its
// missing "overrides" level were tolerated, so D still giving the pen shows that it is rejected.
TEST_F(EditorShortcutActionTest, AConfigurationThatDoesNotDecodeLeavesAllDefaults) {
    const std::string faults[] = {
        "not json",
        R"({"toolbar.pen": {}})",
        R"({"overrides": {"toolbar.pen": {"binding": {"modifiers": 0}}}})",
        R"({"overrides": {"toolbar.pen": {"binding": {"keyCode": "D", "modifiers": 0}}}})",
        "",
    };
    for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        storeConfiguration(fault);
        EXPECT_EQ(resolveEditorShortcutAction(D, 0, store), index(ToolbarItemID::pen));
        EXPECT_TRUE(matchesEditorShortcut(Z, Flags::command, index(ToolbarItemID::undo), store));
    }
    // A stored value that is not data at all.
    store.setInteger(PreferenceKeys::editorShortcutConfiguration, 7);
    EXPECT_EQ(resolveEditorShortcutAction(D, 0, store), index(ToolbarItemID::pen));
    // Read on every use: a change takes effect at once.
    storeConfiguration(R"({"overrides": {"toolbar.pen": {}}})");
    // The same store object is used as before, so nothing has to be reopened for the new value to
    // count.
    EXPECT_EQ(resolveEditorShortcutAction(D, 0, store), EditorShortcutAction::none);
}

// Qt's ControlModifier plays the part of the command flag here, which is why Ctrl+Z below matches
// undo. A key without a translation resolves to no action.
TEST_F(EditorShortcutActionTest, QtKeyPressesGoThroughTheCapturesTranslation) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int action;
    };
    const Case cases[] = {
        {"R", Qt::Key_R, Qt::NoModifier, index(ToolbarItemID::rectangle)},
        {"Shift+R", Qt::Key_R, Qt::ShiftModifier, index(ToolbarItemID::rectangle)},
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, EditorShortcutAction::none},
        {"Alt+R", Qt::Key_R, Qt::AltModifier, EditorShortcutAction::none},
        {"Super+R", Qt::Key_R, Qt::MetaModifier, EditorShortcutAction::none},
        {"V", Qt::Key_V, Qt::NoModifier, EditorShortcutActionIndex::select},
        {"a key outside the table", Qt::Key_unknown, Qt::NoModifier, EditorShortcutAction::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(resolveEditorShortcutAction(event, store), c.action);
    }

    const int undo = index(ToolbarItemID::undo);
    const int redo = index(ToolbarItemID::redo);
    const QKeyEvent ctrlZ(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    const QKeyEvent plainZ(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier);
    const QKeyEvent shiftCtrlZ(QEvent::KeyPress, Qt::Key_Z,
                               Qt::ControlModifier | Qt::ShiftModifier);
    // Caps Lock comes from the X state of the event: the Lock bit (0x2) of its modifiers.
    const QKeyEvent capsCtrlZ(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, 0, 0, 0x2 | 0x4);
    EXPECT_TRUE(matchesEditorShortcut(ctrlZ, undo, store));
    EXPECT_FALSE(matchesEditorShortcut(ctrlZ, redo, store));
    EXPECT_TRUE(matchesEditorShortcut(plainZ, redo, store));
    EXPECT_FALSE(matchesEditorShortcut(shiftCtrlZ, undo, store));
    EXPECT_FALSE(matchesEditorShortcut(shiftCtrlZ, redo, store));
    // Qt::KeyboardModifiers has no Caps Lock flag, so only the native modifiers carry it. With the
    // Lock bit set the press must still count as Ctrl+Z.
    EXPECT_TRUE(matchesEditorShortcut(capsCtrlZ, undo, store));
}

// Key code 11 is B, which has no default action, so only the stored binding can produce beautify.
TEST_F(EditorShortcutActionTest, AStoredBindingReachesAnItemWithoutButtonOrDefaultKey) {
    // The settings file as a user edits it: the JSON in base64 under the setting's key.
    const std::string json =
        R"({"overrides":{"toolbar.beautify":{"binding":{"keyCode":11,"modifiers":0}}}})";
    const QByteArray base64 = QByteArray::fromStdString(json).toBase64();
    // Pins the exact encoded text that goes into the file below. If it differed, the rest would
    // test another file, hence ASSERT.
    ASSERT_EQ(base64.toStdString(), "eyJvdmVycmlkZXMiOnsidG9vbGJhci5iZWF1dGlmeSI6eyJiaW5kaW5nIjp7Im"
                                    "tleUNvZGUiOjExLCJtb2RpZmllcnMiOjB9fX19");
    const std::filesystem::path folder = home.path() / "edited";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before UserDefaults opens the folder.
    std::ofstream(folder / "com.zento.screenshot.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "\t<key>editor.shortcutConfiguration.v1</key>\n\t<data>" << base64.toStdString()
        << "</data>\n</dict>\n</plist>\n";
    const UserDefaults edited(folder);
    const QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier);
    EXPECT_EQ(resolveEditorShortcutAction(b, edited), index(ToolbarItemID::beautify));
    // The fixture's store lies in another folder and holds no configuration, which shows that the
    // action came from the edited file.
    EXPECT_EQ(resolveEditorShortcutAction(b, store), EditorShortcutAction::none);
}

} // namespace
} // namespace zs
