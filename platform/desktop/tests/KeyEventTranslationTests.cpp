/*
 * Checks the translation of Qt key events into the stored encoding of virtual key codes and
 * modifier flags, and the way back from keysyms to table keys. A table of synthetic events covers
 * shifted symbols, the keypad, lone modifier keys and keys without a code.
 */
#include "HotKeys.h"
#include "KeyEventTranslation.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace zs {
namespace {

namespace flags = EventModifierFlags;

struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 nativeModifiers;
    // Empty when the key has no code. Zero can't stand for that, because 0 is the code of the A
    // key.
    std::optional<std::uint16_t> code;
    std::uint64_t expectedFlags;
    bool modifierKey;
};

TEST(KeyEventTranslation, KeysAndModifiersInTheStoredEncoding) {
    // Qt reports the symbol that was typed, so Shift+5 arrives as Key_Percent and must still give
    // 23, the code of the plain 5. The keypad modifier also decides: the same Key_5 gives 87 with
    // it. Caps Lock is not among Qt's modifiers, so it is read from the native X state, where 0x2
    // is the lock bit.
    const Case cases[] = {
        {"ctrl 5 is command", Qt::Key_5, Qt::ControlModifier, 0, 23, flags::command, false},
        {"shifted 5 is the 5 key", Qt::Key_Percent, Qt::ShiftModifier | Qt::ControlModifier, 0, 23,
         flags::shift | flags::command, false},
        {"alt is option", Qt::Key_2, Qt::AltModifier | Qt::ControlModifier, 0, 19,
         flags::option | flags::command, false},
        {"super is control", Qt::Key_A, Qt::MetaModifier, 0, 0, flags::control, false},
        {"caps lock from the X state", Qt::Key_S, Qt::ControlModifier, 0x2, 1,
         flags::command | flags::capsLock, false},
        {"escape", Qt::Key_Escape, Qt::NoModifier, 0, 53, 0, false},
        {"space", Qt::Key_Space, Qt::NoModifier, 0, 49, 0, false},
        {"F5", Qt::Key_F5, Qt::NoModifier, 0, 96, 0, false},
        {"F12", Qt::Key_F12, Qt::NoModifier, 0, 111, 0, false},
        {"left arrow", Qt::Key_Left, Qt::NoModifier, 0, 123, 0, false},
        {"page down", Qt::Key_PageDown, Qt::NoModifier, 0, 121, 0, false},
        {"keypad 5", Qt::Key_5, Qt::KeypadModifier, 0, 87, 0, false},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, 0, 76, 0, false},
        {"return", Qt::Key_Return, Qt::NoModifier, 0, 36, 0, false},
        {"shifted bracket", Qt::Key_BraceLeft, Qt::ShiftModifier, 0, 33, flags::shift, false},
        {"apostrophe", Qt::Key_Apostrophe, Qt::NoModifier, 0, 39, 0, false},
        // A press of a modifier key carries its own modifier, as Qt makes the event.
        {"ctrl alone", Qt::Key_Control, Qt::NoModifier, 0, 55, flags::command, true},
        {"shift alone", Qt::Key_Shift, Qt::NoModifier, 0, 56, flags::shift, true},
        {"unknown key", Qt::Key_Print, Qt::NoModifier, 0, std::nullopt, 0, false},
        {"non-Latin letter", 0x416, Qt::NoModifier, 0, std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Native scan code and native key are left at zero, so the result has to come from the Qt
        // key, its modifiers and the native modifier state.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, 0, 0, c.nativeModifiers);
        const TranslatedKey translated = KeyEventTranslation::translate(event);
        EXPECT_EQ(translated.virtualKeyCode, c.code);
        EXPECT_EQ(translated.modifierFlags, c.expectedFlags);
        EXPECT_EQ(translated.isModifierKey, c.modifierKey);
    }
}

TEST(KeyEventTranslation, EveryTableKeyWithAQtKeyComesBackAsItself) {
    // The letters and digits round-trip through their keysyms.
    for (std::uint16_t code : {0, 11, 18, 29, 45, 50}) {
        const auto key = HotKeyKey::fromVirtualKeyCode(code);
        ASSERT_TRUE(key);
        // Compares whole keys: the keysym must lead back to the very entry it came from, not to
        // another key with the same text.
        EXPECT_EQ(HotKeyKey::fromKeysym(key->keysym()), key) << code;
    }
    // Keysym 0 is what a key without an X symbol reports, so it must not be looked up as if it
    // named one.
    EXPECT_FALSE(HotKeyKey::fromKeysym(0));
}

} // namespace
} // namespace zs
