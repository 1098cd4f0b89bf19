#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

class UserDefaults;

/// A key of the editor: a virtual key code and a compact modifier mask (command 0x100, shift
/// 0x200, option 0x800, control 0x1000; 0 = none). JSON {"keyCode", "modifiers"}, both required.
struct EditorShortcutBinding {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;

    static constexpr std::uint32_t command = 0x100;
    static constexpr std::uint32_t shift = 0x200;
    static constexpr std::uint32_t option = 0x800;
    static constexpr std::uint32_t control = 0x1000;

    friend bool operator==(const EditorShortcutBinding&, const EditorShortcutBinding&) = default;
};

/// The user's choice for one action: a binding replaces the default, none switches it off.
/// JSON {"binding"}, optional (absent or null: switched off).
struct EditorShortcutOverride {
    std::optional<EditorShortcutBinding> binding;

    friend bool operator==(const EditorShortcutOverride&, const EditorShortcutOverride&) = default;
};

/// The user's overrides by configuration key ("toolbar." + raw value, "select", "shapeFill").
/// JSON {"overrides"}, required.
struct EditorShortcutConfiguration {
    std::map<std::string, EditorShortcutOverride, std::less<>> overrides;

    /// The override stored under the key; nullptr when there is none.
    const EditorShortcutOverride* find(std::string_view key) const;

    friend bool operator==(const EditorShortcutConfiguration&,
                           const EditorShortcutConfiguration&) = default;
};

/// The editor's shortcut actions by index: the 30 toolbar items by ordinal, then these two.
namespace EditorShortcutActionIndex {
inline constexpr int select = 30;
inline constexpr int shapeFill = 31;
inline constexpr int count = 32;
/// The configuration key of an action: "toolbar." + the item's raw value, "select",
/// "shapeFill"; empty for an index outside 0...31.
std::string configurationKey(int actionIndex);
} // namespace EditorShortcutActionIndex

/// The configuration stored as JSON data under PreferenceKeys::editorShortcutConfiguration, read on
/// every call; no overrides when the key is missing, holds no data, or the data is not JSON of this
/// shape.
EditorShortcutConfiguration loadEditorShortcutConfiguration();
/// The same from a given store.
EditorShortcutConfiguration loadEditorShortcutConfiguration(const UserDefaults& store);
/// Decodes the stored bytes; nullopt when they are not a configuration.
std::optional<EditorShortcutConfiguration> decodeEditorShortcutConfiguration(std::string_view data);

/// The built-in binding of an action index, or none (also for an index outside 0...31).
std::optional<EditorShortcutBinding> defaultEditorShortcutBinding(int actionIndex);
/// The bindings no override changes: save ⌘S, confirm ⌘C; none for any other index.
std::optional<EditorShortcutBinding> fixedEditorShortcutBinding(int actionIndex);

/// Throw nlohmann::json::exception when a required key is missing or a value has the wrong type
/// or range.
void from_json(const nlohmann::json& json, EditorShortcutBinding& binding);
void to_json(nlohmann::json& json, const EditorShortcutBinding& binding);
void from_json(const nlohmann::json& json, EditorShortcutOverride& override_);
void to_json(nlohmann::json& json, const EditorShortcutOverride& override_);
void from_json(const nlohmann::json& json, EditorShortcutConfiguration& configuration);
void to_json(nlohmann::json& json, const EditorShortcutConfiguration& configuration);

} // namespace zs
