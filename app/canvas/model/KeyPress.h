#pragma once

#include <cstdint>

namespace zs {

/// A key press as the canvas model takes it, in the stored encoding: the virtual key code of
/// the key at the pressed position without modifiers (0 "a", 7 "x", 8 "c", 9 "v", 51 Delete,
/// 117 Forward Delete, 123 to 126 the arrows) and the `EventModifierFlags` (Ctrl is command).
struct KeyPress {
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    bool isRepeat = false;

    bool operator==(const KeyPress&) const = default;
};

} // namespace zs
