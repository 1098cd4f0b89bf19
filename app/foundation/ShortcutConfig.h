#pragma once

#include "HotKeys.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

class UserDefaults;

/// One global shortcut: a virtual key code, modifier flags in the event encoding and the text
/// shown for it. Stored as JSON {"keyCode", "modifierRaw", "displayString"}, all three
/// required; the text is built once, when the shortcut is recorded, and kept as stored.
struct ShortcutConfig {
    std::uint16_t keyCode = 0;
    std::uint64_t modifierRaw = 0;
    std::string displayString; ///< UTF-8

    friend bool operator==(const ShortcutConfig&, const ShortcutConfig&) = default;

    static ShortcutConfig defaultCaptureArea();         ///< 19, shift + command, "⇧⌘2"
    static ShortcutConfig defaultCaptureWindow();       ///< 19, option + command, "⌥⌘2"
    static ShortcutConfig defaultCaptureEntireScreen(); ///< 20, option + command, "⌥⌘3"
    static ShortcutConfig defaultScrollingCapture();    ///< 21, option + command, "⌥⌘4"

    /// The domain whose "AppleSymbolicHotKeys" lists the desktop's own shortcuts.
    static constexpr std::string_view symbolicHotKeysDomain = "com.apple.symbolichotkeys";

    /// The flags a recorded shortcut is stored and compared with: the low 16 bits and Caps
    /// Lock cleared (a shortcut must not depend on the lock state).
    static std::uint64_t normalizedModifierFlags(std::uint64_t modifierFlags);

    /// "⌃", "⌥", "⇧", "⌘" for the flags that are set, always in this order, then the key's
    /// text upper-cased; no separators ("⇧⌘2").
    static std::string makeDisplayString(std::uint64_t modifierFlags, const HotKeyKey& key);

    /// True when the shortcut must not be taken: it equals an active registration or a
    /// reserved one (command + Z, S, C), a desktop shortcut covers it, or the trial grab is
    /// refused. Main thread.
    static bool isInUse(std::uint16_t keyCode, std::uint64_t modifierFlags,
                        const std::vector<std::shared_ptr<HotKey>>& activeHotKeys);
    /// The first step: a key the facility does not know never conflicts here.
    static bool conflictsWithActiveHotKeys(std::uint16_t keyCode, std::uint64_t modifierFlags,
                                           const std::vector<std::shared_ptr<HotKey>>& active);
    /// The second step, over the standard store's view of the symbolic-hot-key domain (absent
    /// on Linux unless a file is there). Odd entries are skipped, never fatal.
    static bool conflictsWithSymbolicHotKeys(std::uint16_t keyCode, std::uint64_t modifierFlags);
    static bool conflictsWithSymbolicHotKeys(std::uint16_t keyCode, std::uint64_t modifierFlags,
                                             const UserDefaults& store);
};

/// Throws nlohmann::json::exception (or std::out_of_range) when a key is missing or a value
/// has the wrong type or range; the settings wrapper then falls back to the default.
void from_json(const nlohmann::json& json, ShortcutConfig& config);
void to_json(nlohmann::json& json, const ShortcutConfig& config);
/// The stored form: keys in field order (keyCode, modifierRaw, displayString), unsorted.
void to_json(nlohmann::ordered_json& json, const ShortcutConfig& config);

} // namespace zs
