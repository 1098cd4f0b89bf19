/*
 * Defines the default shortcuts, builds their display text, tests a candidate for conflicts and
 * converts a shortcut to and from JSON. The conflict test runs from the application's own
 * registrations through the desktop's listed shortcuts to a real trial grab, and stops at the
 * first hit. Modifier flags are normalised before each comparison, so callers may pass them as
 * they arrive from an event. Decoding is strict and throws, whereas unusable desktop entries
 * merely yield no conflict.
 */
#include "ShortcutConfig.h"

#include "UserDefaults.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zs {
namespace {

namespace flags = EventModifierFlags;

constexpr std::uint64_t kShiftCommand = flags::shift | flags::command;
constexpr std::uint64_t kOptionCommand = flags::option | flags::command;

// Command + Z, S and C stay with the applications.
constexpr std::array<KeyCombo, 3> kReserved{{
    {6, CarbonModifiers::command},
    {1, CarbonModifiers::command},
    {8, CarbonModifiers::command},
}};

// Reads a required integer that must fit T. A plain get would narrow silently: 65555 read as a
// 16-bit key code would become 19. Fractions, strings and negative numbers are refused, and a
// missing key throws from at().
template <typename T>
T unsignedField(const nlohmann::json& json, const char* key) {
    const nlohmann::json& value = json.at(key);
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= std::numeric_limits<T>::max())
            return static_cast<T>(number);
    } else if (value.is_number_integer()) {
        // The library keeps parsed non-negative integers as unsigned, but a value built in code
        // from a signed integer lands here and is accepted if it is not negative.
        const auto number = value.get<std::int64_t>();
        if (number >= 0 && static_cast<std::uint64_t>(number) <= std::numeric_limits<T>::max())
            return static_cast<T>(number);
    }
    throw std::out_of_range(std::string("ShortcutConfig: unusable ") + key);
}

/// "enabled" as a Boolean: a Boolean, or the numbers 0 and 1 that stand for one.
std::optional<bool> booleanOf(const PlistValue& value) {
    // No result means "not a Boolean", which differs from false. The number 2, for instance, gives
    // none and does not count as true.
    if (const auto* b = value.asBoolean())
        return *b;
    if (const auto* i = value.asInteger()) {
        if (*i == 0 || *i == 1)
            return *i == 1;
    }
    return std::nullopt;
}

} // namespace

// The texts of the four defaults are literals, not built by makeDisplayString. Whoever changes a
// key or its flags must change the text as well, in the same symbol order.
ShortcutConfig ShortcutConfig::defaultCaptureArea() {
    return {19, kShiftCommand, "⇧⌘2"};
}

ShortcutConfig ShortcutConfig::defaultCaptureWindow() {
    return {19, kOptionCommand, "⌥⌘2"};
}

ShortcutConfig ShortcutConfig::defaultCaptureEntireScreen() {
    return {20, kOptionCommand, "⌥⌘3"};
}

ShortcutConfig ShortcutConfig::defaultScrollingCapture() {
    return {21, kOptionCommand, "⌥⌘4"};
}

std::uint64_t ShortcutConfig::normalizedModifierFlags(std::uint64_t modifierFlags) {
    // Applying this twice changes nothing, so flags that are already normalised can be passed
    // again.
    return modifierFlags & flags::deviceIndependentMask & ~flags::capsLock;
}

std::string ShortcutConfig::makeDisplayString(std::uint64_t modifierFlags, const HotKeyKey& key) {
    QString text;
    // Only these four bits are looked at, so raw flags with Caps Lock set give the same text as
    // normalised ones.
    if (modifierFlags & flags::control)
        text += QStringLiteral("⌃");
    if (modifierFlags & flags::option)
        text += QStringLiteral("⌥");
    if (modifierFlags & flags::shift)
        text += QStringLiteral("⇧");
    if (modifierFlags & flags::command)
        text += QStringLiteral("⌘");
    text += key.text().toUpper();
    return text.toStdString();
}

bool ShortcutConfig::isInUse(std::uint16_t keyCode, std::uint64_t modifierFlags,
                             const std::vector<std::shared_ptr<HotKey>>& activeHotKeys) {
    if (conflictsWithActiveHotKeys(keyCode, modifierFlags, activeHotKeys))
        return true;
    if (conflictsWithSymbolicHotKeys(keyCode, modifierFlags))
        return true;
    // An exclusive grab that is released at once: what another program holds answers in use.
    const KeyCombo trial{keyCode,
                         KeyCombo::carbonModifiersFrom(normalizedModifierFlags(modifierFlags))};
    // The trial comes last because it touches the system, unlike the lookups before it. Every
    // answer other than grabbed counts as in use, so a grab that fails for another reason also
    // blocks the shortcut.
    return HotKeySystem::shared().trialGrab(trial) != HotKeyGrabStatus::grabbed;
}

bool ShortcutConfig::conflictsWithActiveHotKeys(
    std::uint16_t keyCode, std::uint64_t modifierFlags,
    const std::vector<std::shared_ptr<HotKey>>& active) {
    const auto key = HotKeyKey::fromVirtualKeyCode(keyCode);
    if (!key)
        return false;
    const KeyCombo candidate = KeyCombo::make(*key, normalizedModifierFlags(modifierFlags));
    for (const auto& hotKey : active) {
        // The list may hold null pointers, which are passed over.
        if (hotKey && hotKey->keyCombo() == candidate)
            return true;
    }
    for (const auto& reserved : kReserved) {
        if (reserved == candidate)
            return true;
    }
    return false;
}

bool ShortcutConfig::conflictsWithSymbolicHotKeys(std::uint16_t keyCode,
                                                  std::uint64_t modifierFlags) {
    return conflictsWithSymbolicHotKeys(keyCode, modifierFlags, UserDefaults::standard());
}

bool ShortcutConfig::conflictsWithSymbolicHotKeys(std::uint16_t keyCode,
                                                  std::uint64_t modifierFlags,
                                                  const UserDefaults& store) {
    const auto domain = store.persistentDomainForName(symbolicHotKeysDomain);
    if (!domain)
        return false;
    const auto found = domain->find("AppleSymbolicHotKeys");
    if (found == domain->end())
        return false;
    const PlistDictionary* entries = found->second.asDictionary();
    if (!entries)
        return false;
    // A single entry that is not a dictionary makes the whole list count as unusable, and this is
    // settled before any entry is compared. Faults deeper inside an entry skip only that entry.
    for (const auto& [name, entry] : *entries) {
        if (!entry.asDictionary())
            return false;
    }
    const std::uint64_t candidateFlags = normalizedModifierFlags(modifierFlags);
    for (const auto& [name, entry] : *entries) {
        const PlistValue* enabled = entry.find("enabled");
        // An entry counts only when it is explicitly enabled; a missing or unreadable flag is
        // treated like false.
        if (!enabled || booleanOf(*enabled) != true)
            continue;
        const PlistValue* value = entry.find("value");
        if (!value || !value->asDictionary())
            continue;
        const PlistValue* parameters = value->find("parameters");
        const PlistArray* list = parameters ? parameters->asArray() : nullptr;
        if (!list || list->size() < 3)
            continue;
        // Every element must be an integer, including those not used below. This is what makes the
        // two dereferences that follow valid.
        bool allIntegers = true;
        for (const auto& element : *list)
            allIntegers = allIntegers && element.asInteger();
        if (!allIntegers)
            continue;
        const std::int64_t entryKey = *(*list)[1].asInteger();
        const std::int64_t entryFlags = *(*list)[2].asInteger();
        // Negative flags are dropped before the cast to unsigned, which would turn them into a
        // value with many bits set and so match almost anything.
        if (entryKey < 0 || entryKey > 0xFFFF || entryFlags < 0)
            continue;
        // The entry must contain all the candidate's flags but may have more. Shift + command is
        // covered by an entry with shift + option + command, but not by one with command alone. A
        // candidate without flags matches on the key code alone.
        if (entryKey == keyCode &&
            (static_cast<std::uint64_t>(entryFlags) & candidateFlags) == candidateFlags)
            return true;
    }
    return false;
}

void from_json(const nlohmann::json& json, ShortcutConfig& config) {
    if (!json.is_object())
        throw std::out_of_range("ShortcutConfig: not an object");
    // Decoding fills a local object first, so a throw halfway leaves the caller's config as it
    // was.
    ShortcutConfig decoded;
    decoded.keyCode = unsignedField<std::uint16_t>(json, "keyCode");
    decoded.modifierRaw = unsignedField<std::uint64_t>(json, "modifierRaw");
    decoded.displayString = json.at("displayString").get<std::string>();
    config = std::move(decoded);
}

void to_json(nlohmann::ordered_json& json, const ShortcutConfig& config) {
    json = nlohmann::ordered_json{{"keyCode", config.keyCode},
                                  {"modifierRaw", config.modifierRaw},
                                  {"displayString", config.displayString}};
}

void to_json(nlohmann::json& json, const ShortcutConfig& config) {
    // This JSON type keeps its keys sorted, so the output order is displayString, keyCode,
    // modifierRaw whatever the order here.
    json = nlohmann::json{{"keyCode", config.keyCode},
                          {"modifierRaw", config.modifierRaw},
                          {"displayString", config.displayString}};
}

} // namespace zs
