#pragma once

#include <cstdint>
#include <string>

namespace zs {

/// A key press as the capture session hands it to the editor and its canvas: the stored key
/// encoding, the virtual key code and the modifier flags of `EventModifierFlags` (Command is
/// the Ctrl key).
struct EditorKeyEvent {
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    /// The text the key types, UTF-8.
    std::string characters;
    bool isRepeat = false;

    bool operator==(const EditorKeyEvent&) const = default;
};

} // namespace zs
