#pragma once

#include <Qt>
#include <QtGlobal>
#include <cstdint>
#include <optional>

class QKeyEvent;

namespace zs {

/// A key press in the stored encoding: the virtual key code of the HotKeyKey table and the
/// event modifier flags.
struct TranslatedKey {
    /// None for a key the table does not know.
    std::optional<std::uint16_t> virtualKeyCode;
    std::uint64_t modifierFlags = 0;
    /// Shift, Ctrl, Alt, Super, Caps Lock and their kin: pressing one only changes the flags.
    bool isModifierKey = false;

    friend bool operator==(const TranslatedKey&, const TranslatedKey&) = default;
};

/// Qt key events in the stored encoding. The modifiers map Ctrl to command, Alt to option,
/// Super (Qt's Meta) to control and Shift to shift; Caps Lock comes from the X state of the
/// event. The key is the one at the pressed position without modifiers: on X11 the scan code's
/// first keysym, otherwise (synthetic events, other platforms) the Qt key with the shift of a
/// US layout taken off ("%" is the 5 key). Main thread.
class KeyEventTranslation {
public:
    static TranslatedKey translate(const QKeyEvent& event);
    /// The server's keyboard mapping changed: the keysyms kept for translate are asked again.
    static void keyboardMappingChanged();

    /// The pieces of translate(), for events without a native side.
    static std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers,
                                       quint32 nativeModifiers = 0);
    static std::optional<std::uint16_t> virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);
    static bool isModifierKey(int qtKey);

    /// The X keysym a Qt key stands for, unshifted; 0 when there is none.
    static std::uint32_t keysymForQtKey(int qtKey, bool keypad);
};

} // namespace zs
