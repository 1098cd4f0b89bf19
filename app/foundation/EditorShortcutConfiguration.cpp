/*
 * Reads and writes the user's shortcut overrides as JSON and holds the built-in bindings they are
 * weighed against. Loading takes the stored bytes, parses them without exceptions and hands the
 * result to the from_json functions, which call each other from the configuration down to the
 * binding. Those throw on a wrong shape, and decoding turns the throw into an empty result, so one
 * bad entry discards all overrides. Callers then see a configuration without overrides, which
 * leaves the defaults in force.
 */
#include "EditorShortcutConfiguration.h"

#include "PreferenceKeys.h"
#include "ToolbarItemID.h"
#include "UserDefaults.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

namespace zs {

namespace {

using Binding = EditorShortcutBinding;

// Throws for a missing key too, through at(). 15 is accepted; 15.0, -1 and 4294967296 are refused.
std::uint32_t requiredUInt32(const nlohmann::json& json, const char* key) {
    const nlohmann::json& value = json.at(key);
    // A fraction, a negative number or one beyond 32 bits is no key code or mask; nlohmann
    // would truncate or wrap it silently.
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string(key) + " is no integer", &value);
    // Read by its stored kind: an unsigned value above the signed 64-bit range would turn negative
    // if fetched as std::int64_t.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(number);
    } else {
        const auto number = value.get<std::int64_t>();
        if (number >= 0 && number <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(number);
    }
    throw nlohmann::json::out_of_range::create(406, std::string(key) + " is out of range", &value);
}

// Needed before find() and items(): find() on a number just reports nothing found, which would
// read as a switched-off override, and items() would walk an array with its indices as keys.
void requireObject(const nlohmann::json& json) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(302, "not an object", &json);
}

} // namespace

// The pointer refers into the map and is valid only while that entry exists. A null result means
// the default applies, whereas an entry with no binding means the action is off.
const EditorShortcutOverride* EditorShortcutConfiguration::find(std::string_view key) const {
    const auto it = overrides.find(key);
    return it == overrides.end() ? nullptr : &it->second;
}

// These strings are the keys of the stored JSON; changing one orphans the overrides users have
// saved under it.
std::string EditorShortcutActionIndex::configurationKey(int actionIndex) {
    if (actionIndex >= 0 && actionIndex < ToolbarItem::count)
        return "toolbar." +
               std::string(ToolbarItem::rawValue(static_cast<ToolbarItemID>(actionIndex)));
    if (actionIndex == select)
        return "select";
    if (actionIndex == shapeFill)
        return "shapeFill";
    return {};
}

std::optional<EditorShortcutConfiguration>
decodeEditorShortcutConfiguration(std::string_view data) {
    const nlohmann::json json = nlohmann::json::parse(data, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    try {
        // Valid JSON of another shape fails here, for example an array or an object without
        // "overrides".
        return json.get<EditorShortcutConfiguration>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

EditorShortcutConfiguration loadEditorShortcutConfiguration(const UserDefaults& store) {
    const std::optional<PlistData> data = store.data(PreferenceKeys::editorShortcutConfiguration);
    if (!data || data->empty())
        return {};
    // Only a view of the bytes, so data must outlive the decoding; the decoded configuration owns
    // its strings.
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    return decodeEditorShortcutConfiguration(text).value_or(EditorShortcutConfiguration{});
}

EditorShortcutConfiguration loadEditorShortcutConfiguration() {
    return loadEditorShortcutConfiguration(UserDefaults::standard());
}

std::optional<EditorShortcutBinding> defaultEditorShortcutBinding(int actionIndex) {
    using Item = ToolbarItemID;
    struct Row {
        int index;
        Binding binding;
    };
    // Actions without a row, such as spotlight or ocr, have no key until the user sets one. Undo
    // and redo share key 6 and differ only by command. Save and confirm are absent because their
    // bindings are fixed.
    static constexpr std::array<Row, 16> kDefaults = {{
        {static_cast<int>(Item::rectangle), {15, 0}},
        {static_cast<int>(Item::ellipse), {31, 0}},
        {static_cast<int>(Item::arrow), {0, 0}},
        {static_cast<int>(Item::line), {37, 0}},
        {static_cast<int>(Item::pen), {2, 0}},
        {static_cast<int>(Item::marker), {4, 0}},
        {static_cast<int>(Item::mosaic), {46, 0}},
        {static_cast<int>(Item::eraser), {14, 0}},
        {static_cast<int>(Item::numbered), {45, 0}},
        {static_cast<int>(Item::text), {17, 0}},
        {static_cast<int>(Item::undo), {6, Binding::command}},
        {static_cast<int>(Item::redo), {6, 0}},
        {static_cast<int>(Item::pin), {35, 0}},
        {static_cast<int>(Item::close), {7, 0}},
        {EditorShortcutActionIndex::select, {9, 0}},
        {EditorShortcutActionIndex::shapeFill, {3, 0}},
    }};
    for (const Row& row : kDefaults) {
        if (row.index == actionIndex)
            return row.binding;
    }
    return std::nullopt;
}

std::optional<EditorShortcutBinding> fixedEditorShortcutBinding(int actionIndex) {
    if (actionIndex == static_cast<int>(ToolbarItemID::save))
        return Binding{1, Binding::command};
    if (actionIndex == static_cast<int>(ToolbarItemID::confirm))
        return Binding{8, Binding::command};
    return std::nullopt;
}

void from_json(const nlohmann::json& json, EditorShortcutBinding& binding) {
    requireObject(json);
    // If the second field throws, the first is already set; get() fills a fresh object, so the
    // half-read binding is dropped.
    binding.keyCode = requiredUInt32(json, "keyCode");
    binding.modifiers = requiredUInt32(json, "modifiers");
}

void to_json(nlohmann::json& json, const EditorShortcutBinding& binding) {
    json = nlohmann::json{{"keyCode", binding.keyCode}, {"modifiers", binding.modifiers}};
}

void from_json(const nlohmann::json& json, EditorShortcutOverride& override_) {
    requireObject(json);
    const auto it = json.find("binding");
    // Only an absent or null binding means switched off; an empty object goes on to the binding's
    // reader and throws for its missing keyCode.
    if (it == json.end() || it->is_null())
        override_.binding.reset();
    else
        override_.binding = it->get<EditorShortcutBinding>();
}

// A switched-off action is written as {}, which reads back as an override without a binding.
void to_json(nlohmann::json& json, const EditorShortcutOverride& override_) {
    json = nlohmann::json::object();
    if (override_.binding)
        json["binding"] = *override_.binding;
}

void from_json(const nlohmann::json& json, EditorShortcutConfiguration& configuration) {
    requireObject(json);
    const nlohmann::json& overrides = json.at("overrides");
    requireObject(overrides);
    configuration.overrides.clear();
    // Keys are not checked against the known actions; an unknown one is kept and written back.
    for (const auto& [key, value] : overrides.items())
        configuration.overrides.emplace(key, value.get<EditorShortcutOverride>());
}

void to_json(nlohmann::json& json, const EditorShortcutConfiguration& configuration) {
    // Starts as an object, not the default null, so that an empty map gives {"overrides": {}},
    // which the reader accepts; null would be refused.
    nlohmann::json overrides = nlohmann::json::object();
    for (const auto& [key, value] : configuration.overrides)
        overrides[key] = value;
    json = nlohmann::json{{"overrides", std::move(overrides)}};
}

} // namespace zs
