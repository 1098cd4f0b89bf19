#pragma once

#include "LifetimeGuard.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zs {

/// Modifier flags in the stored event encoding (the low 16 bits are never flags).
namespace EventModifierFlags {
inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t function = 0x800000;
/// Everything a recorded shortcut may keep: the flags above bit 15.
inline constexpr std::uint64_t deviceIndependentMask = ~std::uint64_t{0xFFFF};
} // namespace EventModifierFlags

/// The compact modifier mask that registrations compare by.
namespace CarbonModifiers {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
} // namespace CarbonModifiers

/// A key the hot-key facility knows, by its stored virtual key code (the ANSI key position
/// numbering: 0 is A, 18 is 1, 49 is the space bar).
class HotKeyKey {
public:
    /// None for a code outside the known set (52, 66, 68, 70, 77, 93-95, 102, 104, 108, 110,
    /// 112, 127 and everything from 128 up).
    static std::optional<HotKeyKey> fromVirtualKeyCode(std::uint16_t code);
    /// The key grabbed by that X keysym; none for a symbol outside the table.
    static std::optional<HotKeyKey> fromKeysym(std::uint32_t keysym);

    std::uint16_t virtualKeyCode() const { return m_code; }
    /// The same number as the virtual key code.
    std::uint32_t carbonKeyCode() const { return m_code; }
    /// The key's own text, letters in lower case ("a", "fn", U+F860 "F5", "⇥").
    QString text() const;
    /// The X keysym the key is grabbed by; 0 for a key X has no symbol for (fn).
    std::uint32_t keysym() const;

    friend bool operator==(const HotKeyKey&, const HotKeyKey&) = default;

private:
    explicit HotKeyKey(std::uint16_t code) : m_code(code) {}
    std::uint16_t m_code;
};

/// What registrations are compared by: the key and the compact modifier mask.
struct KeyCombo {
    std::uint32_t carbonKeyCode = 0;
    std::uint32_t carbonModifiers = 0;

    /// Command, option, control and shift carried over; every other flag is dropped.
    static KeyCombo make(const HotKeyKey& key, std::uint64_t eventModifierFlags);
    static std::uint32_t carbonModifiersFrom(std::uint64_t eventModifierFlags);

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

/// The outcome of asking the system for a combination.
enum class HotKeyGrabStatus {
    grabbed,      ///< ours until released
    inUse,        ///< another program holds it
    unmappable,   ///< the current keyboard map has no key for the symbol
    noConnection, ///< no X display could be opened
    failed        ///< the server refused for another reason
};

/// "grabbed", "in use", "no key on this keyboard", "no display", "refused".
std::string text(HotKeyGrabStatus status);

/// A key pressed while a hot key's press held the keyboard, before the capture it started took
/// the keys itself: the key of the table at its position (none for one the table does not
/// know) and the event modifier flags.
struct HeldKeyPress {
    std::optional<std::uint16_t> virtualKeyCode;
    std::uint64_t modifierFlags = 0;
    bool isModifierKey = false;
};

/// The keyboard, held from a hot key's press on so that what the user types right after it
/// reaches no other application until the capture's own grab holds. Main thread.
class KeyboardHold {
public:
    virtual ~KeyboardHold() = default;
    /// Hands the presses held so far to the handler, and then each new one as it comes.
    virtual void deliverPresses(std::function<void(const HeldKeyPress&)> handler) = 0;
    /// Gives the keyboard back; later keys go where the desktop sends them. Once; dropping the
    /// hold does it too.
    virtual void release() = 0;
};

/// The system's hot-key service the registrations talk to. The X11 one grabs on the root
/// window; tests give a fake. Main thread only.
class HotKeySystem {
public:
    virtual ~HotKeySystem() = default;

    /// Takes the combination for the registration id; onPress runs on the main thread each time
    /// it is pressed while held. A refused grab leaves nothing held.
    virtual HotKeyGrabStatus grab(std::uint64_t id, const KeyCombo& combo,
                                  std::function<void()> onPress) = 0;
    /// Releases what grab() took for the id; nothing happens for an id that holds nothing.
    virtual void ungrab(std::uint64_t id) = 0;
    /// Grabs the combination exclusively and releases it at once, through a connection of its
    /// own so that nothing the application holds is touched. `grabbed` means it is free.
    virtual HotKeyGrabStatus trialGrab(const KeyCombo& combo) = 0;

    /// The system the registrations use: the one installed for tests, else the X11 one
    /// (opened on first use).
    static HotKeySystem& shared();
    /// The keyboard held since the last hot key's press, for the capture its handler asks for;
    /// none when it could not be held or was taken already. A hold nobody takes within a
    /// quarter of a second is given back.
    static std::shared_ptr<KeyboardHold> takeKeyboardHold();
    /// Replaces the shared system (nullptr restores the X11 one). Tests only; the caller keeps
    /// the object alive while registrations use it.
    static void setSharedForTesting(HotKeySystem* system);
};

/// One live registration of a combination. While it exists and is not paused the
/// combination is asked of the system; destroying it releases the combination. Main thread.
class HotKey {
public:
    HotKey(const HotKeyKey& key, std::uint64_t eventModifierFlags);
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    const HotKeyKey& key() const { return m_key; }
    std::uint64_t modifierFlags() const { return m_flags; }
    KeyCombo keyCombo() const { return m_combo; }

    /// Called on the main thread each time the combination is pressed while held.
    void setKeyDownHandler(std::function<void()> handler) { m_keyDownHandler = std::move(handler); }

    bool isPaused() const { return m_paused; }
    /// true releases the combination and keeps the object; false asks for it again.
    void setIsPaused(bool paused);

    /// The last answer of the system; `grabbed` while held.
    HotKeyGrabStatus status() const { return m_status; }

private:
    void grab();
    void release();

    HotKeyKey m_key;
    std::uint64_t m_flags;
    KeyCombo m_combo;
    std::uint64_t m_id;
    std::function<void()> m_keyDownHandler;
    bool m_paused = false;
    HotKeyGrabStatus m_status = HotKeyGrabStatus::failed;
    HotKeySystem* m_system;
    LifetimeGuard m_lifetime;
};

} // namespace zs
