/*
 * Turns a Qt key event into a virtual key code and modifier flags. translate() prefers the
 * physical key: it looks the scan code up in a cached copy of the server's keyboard mapping, and
 * falls back to tables from Qt keys to keysyms when that yields no code. Both routes end in
 * HotKeyKey::fromKeysym. The cache sits behind a mutex and is rebuilt when the connection or a
 * generation counter has changed; keyboardMappingChanged() only raises that counter.
 */
#include "KeyEventTranslation.h"

#include "HotKeys.h"
#include "QtXcbConnection.h"

#include <QKeyEvent>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <atomic>
#include <mutex>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace zs {
namespace {

namespace flags = EventModifierFlags;

constexpr quint32 kXLockMask = XCB_MOD_MASK_LOCK;

struct KeyPair {
    int qtKey;
    std::uint32_t keysym;
};

// The shifted symbols of a US layout, back on their keys.
constexpr KeyPair kShifted[] = {
    {Qt::Key_Exclam, XK_1},
    {Qt::Key_At, XK_2},
    {Qt::Key_NumberSign, XK_3},
    {Qt::Key_Dollar, XK_4},
    {Qt::Key_Percent, XK_5},
    {Qt::Key_AsciiCircum, XK_6},
    {Qt::Key_Ampersand, XK_7},
    {Qt::Key_Asterisk, XK_8},
    {Qt::Key_ParenLeft, XK_9},
    {Qt::Key_ParenRight, XK_0},
    {Qt::Key_Underscore, XK_minus},
    {Qt::Key_Plus, XK_equal},
    {Qt::Key_BraceLeft, XK_bracketleft},
    {Qt::Key_BraceRight, XK_bracketright},
    {Qt::Key_Bar, XK_backslash},
    {Qt::Key_Colon, XK_semicolon},
    {Qt::Key_QuoteDbl, XK_apostrophe},
    {Qt::Key_Less, XK_comma},
    {Qt::Key_Greater, XK_period},
    {Qt::Key_Question, XK_slash},
    {Qt::Key_AsciiTilde, XK_grave},
    {Qt::Key_plusminus, XK_section},
};

// Qt reports a keypad digit with the same key as the main row plus a keypad modifier, so these
// rows are searched only when that modifier is set. Period and Comma share one keysym because
// layouts print either on the decimal key.
constexpr KeyPair kKeypad[] = {
    {Qt::Key_0, XK_KP_0},
    {Qt::Key_1, XK_KP_1},
    {Qt::Key_2, XK_KP_2},
    {Qt::Key_3, XK_KP_3},
    {Qt::Key_4, XK_KP_4},
    {Qt::Key_5, XK_KP_5},
    {Qt::Key_6, XK_KP_6},
    {Qt::Key_7, XK_KP_7},
    {Qt::Key_8, XK_KP_8},
    {Qt::Key_9, XK_KP_9},
    {Qt::Key_Period, XK_KP_Decimal},
    {Qt::Key_Comma, XK_KP_Decimal},
    {Qt::Key_Asterisk, XK_KP_Multiply},
    {Qt::Key_Plus, XK_KP_Add},
    {Qt::Key_Minus, XK_KP_Subtract},
    {Qt::Key_Slash, XK_KP_Divide},
    {Qt::Key_Equal, XK_KP_Equal},
    {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Return, XK_KP_Enter},
};

// Several Qt keys may lead to one keysym. Backtab is what Qt makes of Shift+Tab, so it goes back
// to the Tab key.
constexpr KeyPair kSpecial[] = {
    {Qt::Key_Escape, XK_Escape},
    {Qt::Key_Tab, XK_Tab},
    {Qt::Key_Backtab, XK_Tab},
    {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Return, XK_Return},
    {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Insert, XK_Insert},
    {Qt::Key_Delete, XK_Delete},
    {Qt::Key_Home, XK_Home},
    {Qt::Key_End, XK_End},
    {Qt::Key_PageUp, XK_Prior},
    {Qt::Key_PageDown, XK_Next},
    {Qt::Key_Left, XK_Left},
    {Qt::Key_Up, XK_Up},
    {Qt::Key_Right, XK_Right},
    {Qt::Key_Down, XK_Down},
    {Qt::Key_Shift, XK_Shift_L},
    {Qt::Key_Control, XK_Control_L},
    {Qt::Key_Alt, XK_Alt_L},
    {Qt::Key_Meta, XK_Super_L},
    {Qt::Key_Super_L, XK_Super_L},
    {Qt::Key_Super_R, XK_Super_R},
    {Qt::Key_CapsLock, XK_Caps_Lock},
    {Qt::Key_NumLock, XK_Num_Lock},
    {Qt::Key_Clear, XK_Num_Lock},
    {Qt::Key_VolumeUp, XF86XK_AudioRaiseVolume},
    {Qt::Key_VolumeDown, XF86XK_AudioLowerVolume},
    {Qt::Key_VolumeMute, XF86XK_AudioMute},
    {Qt::Key_section, XK_section},
};

// The first match wins. 0 means not found, so no row may carry keysym 0.
std::uint32_t find(const KeyPair* begin, const KeyPair* end, int qtKey) {
    for (auto* pair = begin; pair != end; ++pair) {
        if (pair->qtKey == qtKey)
            return pair->keysym;
    }
    return 0;
}

// Atomic, so a mapping change can be noted without taking the mutex that guards the cached table.
std::atomic<std::uint64_t> g_mappingGeneration{0};

// The first keysym of the X key code: what the key gives without modifiers. The server's
// keyboard mapping is asked once (a round trip) and kept until it changes.
std::uint32_t unshiftedKeysym(quint32 scanCode) {
    // X key codes fit in one byte. Without the upper bound the cast below would turn 265 into key
    // code 9, another key.
    if (scanCode == 0 || scanCode > 255)
        return 0;
    xcb_connection_t* connection = qtXcbConnection();
    if (!connection)
        return 0;
    static std::mutex mutex;
    static xcb_key_symbols_t* symbols = nullptr;
    static xcb_connection_t* symbolsConnection = nullptr;
    static std::uint64_t symbolsGeneration = 0;
    // Held until the lookup is done: another thread could otherwise free the table while it is
    // being read.
    std::lock_guard lock(mutex);
    // Read before the table is fetched. A change that arrives during the fetch then leaves the
    // stored number behind, and the next call fetches again.
    const std::uint64_t generation = g_mappingGeneration.load();
    if (!symbols || symbolsConnection != connection || symbolsGeneration != generation) {
        if (symbols)
            xcb_key_symbols_free(symbols);
        // A failed allocation leaves null here, which makes the next call try again.
        symbols = xcb_key_symbols_alloc(connection);
        symbolsConnection = connection;
        symbolsGeneration = generation;
    }
    if (!symbols)
        return 0;
    const xcb_keysym_t keysym =
        xcb_key_symbols_get_keysym(symbols, static_cast<xcb_keycode_t>(scanCode), 0);
    return keysym == XCB_NO_SYMBOL ? 0 : keysym;
}

} // namespace

void KeyEventTranslation::keyboardMappingChanged() {
    // Nothing is fetched here; the next lookup sees the new number and rebuilds the table.
    ++g_mappingGeneration;
}

std::uint32_t KeyEventTranslation::keysymForQtKey(int qtKey, bool keypad) {
    // A keypad key without a row here goes on to the other tables: Home on the keypad ends up as
    // XK_Home.
    if (keypad) {
        if (auto keysym = find(std::begin(kKeypad), std::end(kKeypad), qtKey))
            return keysym;
    }
    // Both ranges are contiguous, so F5 gives XK_F1 + 4, which is XK_F5. F21 and above match
    // nothing below and return 0.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20)
        return XK_F1 + static_cast<std::uint32_t>(qtKey - Qt::Key_F1);
    if (auto keysym = find(std::begin(kSpecial), std::end(kSpecial), qtKey))
        return keysym;
    // Must come before the ASCII range at the end, which would also accept these symbols:
    // Key_Percent would come back as the percent sign instead of XK_5.
    if (auto keysym = find(std::begin(kShifted), std::end(kShifted), qtKey))
        return keysym;
    // Qt codes letters as capitals while the unshifted keysym is the small letter: Key_C is Key_A
    // + 2 and gives XK_a + 2, XK_c. The ASCII range below would return the capital.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XK_a + static_cast<std::uint32_t>(qtKey - Qt::Key_A);
    // The rest of printable ASCII: Qt's key and the keysym are the character's code.
    if (qtKey >= Qt::Key_Space && qtKey <= Qt::Key_AsciiTilde)
        return static_cast<std::uint32_t>(qtKey);
    return 0;
}

// Wider than modifierFlags(): AltGr, Num Lock and Scroll Lock count as modifier keys here although
// no flag is set for them there.
bool KeyEventTranslation::isModifierKey(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

std::uint64_t KeyEventTranslation::modifierFlags(Qt::KeyboardModifiers modifiers,
                                                 quint32 nativeModifiers) {
    std::uint64_t result = 0;
    if (modifiers & Qt::ShiftModifier)
        result |= flags::shift;
    if (modifiers & Qt::ControlModifier)
        result |= flags::command;
    if (modifiers & Qt::AltModifier)
        result |= flags::option;
    if (modifiers & Qt::MetaModifier)
        result |= flags::control;
    // Qt's modifiers have no bit for Caps Lock, so it is read from the native state. With the
    // default of 0 the flag stays off.
    if (nativeModifiers & kXLockMask)
        result |= flags::capsLock;
    return result;
}

std::optional<std::uint16_t> KeyEventTranslation::virtualKeyCode(int qtKey,
                                                                 Qt::KeyboardModifiers modifiers) {
    const auto key =
        HotKeyKey::fromKeysym(keysymForQtKey(qtKey, modifiers.testFlag(Qt::KeypadModifier)));
    if (!key)
        return std::nullopt;
    return key->virtualKeyCode();
}

TranslatedKey KeyEventTranslation::translate(const QKeyEvent& event) {
    TranslatedKey result;
    result.modifierFlags = modifierFlags(event.modifiers(), event.nativeModifiers());
    result.isModifierKey = isModifierKey(event.key());
    // The scan code keeps the result independent of Shift: with Shift+5 on a US layout Qt's key is
    // Percent, but the key's first keysym is still XK_5. The Qt key decides when there is no
    // usable scan code or when HotKeyKey does not know the keysym.
    if (auto key = HotKeyKey::fromKeysym(unshiftedKeysym(event.nativeScanCode())))
        result.virtualKeyCode = key->virtualKeyCode();
    else
        result.virtualKeyCode = virtualKeyCode(event.key(), event.modifiers());
    return result;
}

} // namespace zs
