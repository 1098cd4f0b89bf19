/*
 * Exercises keyboard shortcut settings from storage to conflict checks. Settings go through a
 * wrapper on the standard store as compact JSON, and data that cannot be decoded gives the
 * default. A candidate is compared with reserved and active combinations and with the desktop's
 * own list before a trial grab settles what is left. The fake hot key system counts the trials, so
 * tests can tell whether an earlier step decided. The last test covers a separate formatter with
 * its own modifier bits.
 */
#include "DisplayFormatting.h"
#include "FakeHotKeySystem.h"
#include "PreferenceKeys.h"
#include "ShortcutConfig.h"
#include "TempHome.h"
#include "UserDefaultWrapper.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zs {
namespace {

namespace flags = EventModifierFlags;
namespace keys = PreferenceKeys;
using testing::FakeHotKeySystem;
using testing::TempHome;

class ShortcutConfigTest : public ::testing::Test {
protected:
    // The standard store is shared by the whole process. gtest builds m_home before SetUp and
    // destroys it after TearDown, so both resets run while the temporary home exists.
    void SetUp() override { UserDefaults::standard().reset(); }
    void TearDown() override { UserDefaults::standard().reset(); }

    void storeData(std::string_view key, const std::string& bytes) {
        ASSERT_TRUE(UserDefaults::standard().set(key, PlistData(bytes.begin(), bytes.end())));
    }

    /// Writes the desktop's shortcut list as the symbolic-hot-key domain's file.
    void writeSymbolicHotKeys(const PlistValue& hotKeys) {
        PlistDictionary domain{{"AppleSymbolicHotKeys", hotKeys}};
        const auto xml = serializePropertyList(PlistValue(domain));
        ASSERT_TRUE(xml);
        testing::writeFile(UserDefaults::standardFolder() /
                               (std::string(ShortcutConfig::symbolicHotKeysDomain) + ".plist"),
                           *xml);
    }

    // Takes enabled as a PlistValue, not a bool, so that tests can also pass a number or text.
    static PlistValue entry(PlistValue enabled, PlistArray parameters) {
        return PlistDictionary{{"enabled", std::move(enabled)},
                               {"value", PlistDictionary{{"parameters", std::move(parameters)},
                                                         {"type", "standard"}}}};
    }

    TempHome m_home;
    FakeHotKeySystem m_system;
};

// Each default is checked directly and through a wrapper on an empty store. Key codes are not
// digits: 2 is code 19, 3 is 20 and 4 is 21. The flags 0x120000 are shift with command, 0x180000
// option with command.
TEST_F(ShortcutConfigTest, EmptyStoreGivesTheFourDefaults) {
    struct Row {
        std::string_view key;
        ShortcutConfig expected;
    };
    const Row rows[] = {
        {keys::captureAreaShortcutKey, {19, 0x120000, "⇧⌘2"}},
        {keys::captureWindowShortcutKey, {19, 0x180000, "⌥⌘2"}},
        {keys::captureEntireScreenShortcutKey, {20, 0x180000, "⌥⌘3"}},
        {keys::scrollingCaptureShortcutKey, {21, 0x180000, "⌥⌘4"}},
    };
    const ShortcutConfig defaults[] = {
        ShortcutConfig::defaultCaptureArea(), ShortcutConfig::defaultCaptureWindow(),
        ShortcutConfig::defaultCaptureEntireScreen(), ShortcutConfig::defaultScrollingCapture()};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(defaults[i], rows[i].expected);
        UserDefaultWrapper<ShortcutConfig> setting(std::string(rows[i].key), defaults[i]);
        EXPECT_EQ(setting.value(), rows[i].expected);
    }
    // Reading never writes the default.
    EXPECT_TRUE(UserDefaults::standard().persistentValues().empty());
}

TEST_F(ShortcutConfigTest, StoredFormRoundTripsAsCompactJson) {
    UserDefaultWrapper<ShortcutConfig> setting(std::string(keys::captureAreaShortcutKey),
                                               ShortcutConfig::defaultCaptureArea());
    // Control is 0x40000 and command 0x100000; together they are 0x140000, the 1310720 of the
    // expected JSON.
    const ShortcutConfig recorded{40, flags::control | flags::command, "⌃⌘K"};
    setting.setValue(recorded);
    EXPECT_EQ(setting.value(), recorded);

    const auto bytes = UserDefaults::standard().data(keys::captureAreaShortcutKey);
    ASSERT_TRUE(bytes);
    // Compact, unsorted: the fields in their declared order.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()),
              R"({"keyCode":40,"modifierRaw":1310720,"displayString":"⌃⌘K"})");
}

TEST_F(ShortcutConfigTest, UnreadableStoredValuesFallBackToTheDefault) {
    struct Row {
        const char* name;
        std::string bytes;
        bool readable;
    };
    // Key order does not matter, but each field must be present, of the right type and in range:
    // 70000 exceeds the 65535 a 16-bit key code can hold, and the unsigned modifiers cannot be -1.
    // One bad field rejects the whole value, so good fields are not mixed with the default.
    const Row rows[] = {
        {"keysInAnyOrder", R"({"displayString":"⌘K","modifierRaw":1048576,"keyCode":40})", true},
        {"missingDisplayString", R"({"keyCode":40,"modifierRaw":1048576})", false},
        {"missingKeyCode", R"({"modifierRaw":1048576,"displayString":"⌘K"})", false},
        {"keyCodeAsText", R"({"keyCode":"40","modifierRaw":1048576,"displayString":"⌘K"})", false},
        {"keyCodeOutOfRange", R"({"keyCode":70000,"modifierRaw":1048576,"displayString":"x"})",
         false},
        {"negativeModifiers", R"({"keyCode":40,"modifierRaw":-1,"displayString":"x"})", false},
        {"displayStringAsNumber", R"({"keyCode":40,"modifierRaw":0,"displayString":5})", false},
        {"notAnObject", R"([40,1048576,"⌘K"])", false},
        {"notJson", "keyCode=40", false},
    };
    UserDefaultWrapper<ShortcutConfig> setting(std::string(keys::scrollingCaptureShortcutKey),
                                               ShortcutConfig::defaultScrollingCapture());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        storeData(keys::scrollingCaptureShortcutKey, row.bytes);
        const ShortcutConfig read = setting.value();
        if (row.readable)
            EXPECT_EQ(read, (ShortcutConfig{40, 0x100000, "⌘K"}));
        else
            EXPECT_EQ(read, ShortcutConfig::defaultScrollingCapture());
    }
}

// Modifiers appear in the order ⌃⌥⇧⌘, and caps lock and function add no symbol. The key text is
// upper-cased, so code 63 gives FN, while characters without an upper case pass unchanged,
// including the variation selector after ↩.
TEST_F(ShortcutConfigTest, DisplayStringPutsModifiersInFixedOrderThenTheUpperCasedKey) {
    struct Row {
        const char* name;
        std::uint64_t flags;
        std::uint16_t code;
        std::string expected;
    };
    const std::uint64_t all = flags::control | flags::option | flags::shift | flags::command;
    const Row rows[] = {
        {"shiftCommand2", flags::shift | flags::command, 19, "⇧⌘2"},
        {"allFourOnA", all, 0, "⌃⌥⇧⌘A"},
        {"capsLockAddsNothing", all | flags::capsLock, 0, "⌃⌥⇧⌘A"},
        {"functionAddsNothing", flags::function | flags::option, 3, "⌥F"},
        {"commandF5", flags::command, 96, "⌘\uF860F5"},
        {"fnKeyUpperCased", flags::command, 63, "⌘FN"},
        {"noModifiers", 0, 49, "␣"},
        {"returnKeepsItsSelector", flags::option, 36, "⌥↩\uFE0E"},
        {"mathXUnchanged", flags::command, 67, "⌘\U0001D5D1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto key = HotKeyKey::fromVirtualKeyCode(row.code);
        ASSERT_TRUE(key);
        EXPECT_EQ(ShortcutConfig::makeDisplayString(row.flags, *key), row.expected);
    }
}

TEST_F(ShortcutConfigTest, NormalizedFlagsDropLowBitsAndCapsLock) {
    // The input is 0x130108. Dropping the low 16 bits and the caps lock bit 0x10000 leaves
    // 0x120000. The function flag survives, although it has no symbol in the display text.
    EXPECT_EQ(ShortcutConfig::normalizedModifierFlags(0x130000 | 0x0108), 0x120000u);
    EXPECT_EQ(ShortcutConfig::normalizedModifierFlags(flags::function | flags::option),
              flags::function | flags::option);
}

// A combination found among the reserved or active ones must be reported without a trial grab.
// Caps lock is ignored, so 0x130000 matches the active 0x120000, but other modifiers count:
// command with S is reserved, command with shift and S is not.
TEST_F(ShortcutConfigTest, ReservedAndActiveCombinationsAreInUseWithoutATrial) {
    std::vector<std::shared_ptr<HotKey>> active{
        std::make_shared<HotKey>(*HotKeyKey::fromVirtualKeyCode(19), 0x120000),
        std::make_shared<HotKey>(*HotKeyKey::fromVirtualKeyCode(20), 0x180000)};
    // A paused hot key still occupies its combination. With one of the two paused a single grab
    // remains, the count expected after each trial below.
    active[1]->setIsPaused(true);
    struct Row {
        const char* name;
        std::uint16_t code;
        std::uint64_t flags;
    };
    const Row inUse[] = {
        {"commandZ", 6, flags::command},
        {"commandS", 1, flags::command},
        {"commandC", 8, flags::command},
        {"commandSWithCapsLock", 1, flags::command | flags::capsLock},
        {"activeArea", 19, 0x120000},
        {"activeAreaWithCapsLock", 19, 0x130000},
        {"pausedStillCounts", 20, 0x180000},
    };
    for (const auto& row : inUse) {
        SCOPED_TRACE(row.name);
        m_system.trialCalls = 0;
        EXPECT_TRUE(ShortcutConfig::isInUse(row.code, row.flags, active));
        EXPECT_EQ(m_system.trialCalls, 0);
    }

    const Row available[] = {
        {"commandShiftSIsNotReserved", 1, flags::command | flags::shift},
        {"optionZ", 6, flags::option},
        {"sameKeyOtherModifiers", 19, flags::control | flags::command},
    };
    for (const auto& row : available) {
        SCOPED_TRACE(row.name);
        m_system.trialCalls = 0;
        EXPECT_FALSE(ShortcutConfig::isInUse(row.code, row.flags, active));
        EXPECT_EQ(m_system.trialCalls, 1);
        // The trial left nothing behind.
        EXPECT_EQ(m_system.grabCount(), 1u);
    }
}

TEST_F(ShortcutConfigTest, TheTrialGrabDecidesWhatTheListsLeaveOpen) {
    // The holder is given in Carbon modifier bits and the query in event flags, so a match also
    // proves the conversion. Without shift the same key is free.
    m_system.heldElsewhere.push_back({40, CarbonModifiers::command | CarbonModifiers::shift});
    EXPECT_TRUE(ShortcutConfig::isInUse(40, flags::command | flags::shift, {}));
    EXPECT_FALSE(ShortcutConfig::isInUse(40, flags::command, {}));
    // A key the facility does not know skips the first step; the trial still runs.
    m_system.trialCalls = 0;
    EXPECT_FALSE(ShortcutConfig::conflictsWithActiveHotKeys(110, flags::command, {}));
    EXPECT_FALSE(ShortcutConfig::isInUse(110, flags::command, {}));
    EXPECT_EQ(m_system.trialCalls, 1);
}

// An entry conflicts when its modifiers include all of the candidate's: ⌃⌘K covers ⌘K and ⌃⌘K, but
// not the candidate that adds shift. Disabled or malformed entries are skipped one by one and
// leave the others in force.
TEST_F(ShortcutConfigTest, DesktopShortcutsCoverCandidatesWithFewerModifiers) {
    const std::int64_t controlCommand = flags::control | flags::command;
    const std::int64_t command = flags::command, option = flags::option;
    // The second parameter is the key code and the third the modifier flags. The entries use
    // different key codes, so a row below is answered by one entry at most.
    writeSymbolicHotKeys(PlistDictionary{
        {"10", entry(true, {107, 40, controlCommand})}, // ⌃⌘K
        {"11", entry(false, {65535, 41, command})},     // disabled ⌘;
        {"12", entry(true, {65535, 37})},               // two parameters only
        {"13", entry(1, {65535, 38, option})},          // enabled as a number
        {"14", entry("yes", {65535, 45, command})},     // enabled as text: not Boolean
        {"15", entry(true, {65535, 46, -1})},           // negative flags
        {"16", entry(true, {65535, 70000, command})},   // key code out of range
        {"17", entry(true, {"m", 47, command})},        // not all integers
        {"18", PlistDictionary{{"enabled", true}, {"value", "text"}}},
    });
    struct Row {
        const char* name;
        std::uint16_t code;
        std::uint64_t flags;
        bool conflicts;
    };
    // The rows twoParameters and negativeFlags ask with no modifiers, which the flags of any
    // usable entry would cover, so false shows that the entry itself was skipped.
    const Row rows[] = {
        {"commandKInsideControlCommandK", 40, flags::command, true},
        {"controlCommandKExact", 40, static_cast<std::uint64_t>(controlCommand), true},
        {"capsLockIsIgnored", 40, flags::command | flags::capsLock, true},
        {"moreModifiersThanTheEntry", 40, controlCommand | flags::shift, false},
        {"otherKey", 41, flags::command, false},
        {"disabledEntry", 41, flags::command, false},
        {"twoParameters", 37, 0, false},
        {"enabledAsOne", 38, flags::option, true},
        {"enabledAsText", 45, flags::command, false},
        {"negativeFlags", 46, 0, false},
        {"notAllIntegers", 47, flags::command, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ShortcutConfig::conflictsWithSymbolicHotKeys(row.code, row.flags), row.conflicts);
    }
    // The desktop list is consulted before the trial, so ⌘K is refused with no trial counted.
    m_system.trialCalls = 0;
    EXPECT_TRUE(ShortcutConfig::isInUse(40, flags::command, {}));
    EXPECT_EQ(m_system.trialCalls, 0);
}

// An entry that is not a dictionary voids the whole list: entry 1 alone would block command with
// key 40, yet the 7 beside it leaves no conflict.
TEST_F(ShortcutConfigTest, AnOddDesktopListMeansNoConflict) {
    const std::int64_t command = flags::command;
    struct Row {
        const char* name;
        PlistValue hotKeys;
    };
    const Row rows[] = {
        {"notADictionary", PlistArray{entry(true, {65535, 40, command})}},
        {"oneEntryNotADictionary",
         PlistDictionary{{"1", entry(true, {65535, 40, command})}, {"2", 7}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeSymbolicHotKeys(row.hotKeys);
        EXPECT_FALSE(ShortcutConfig::conflictsWithSymbolicHotKeys(40, command));
    }
    // Property list XML that breaks off in the middle counts as having no desktop shortcuts.
    testing::writeFile(UserDefaults::standardFolder() / "com.apple.symbolichotkeys.plist",
                       "<plist><dict><key>");
    EXPECT_FALSE(ShortcutConfig::conflictsWithSymbolicHotKeys(40, command));
}

// These masks use 0x100 for ⌘, 0x200 for ⇧, 0x800 for ⌥ and 0x1000 for ⌃, unlike the flags above:
// 0x1A00 is 0x1000 + 0x800 + 0x200 and gives ⌃⌥⇧. The bit 0x0001 adds nothing, and a code without
// a name is shown as its number, as in Key 52.
TEST(DisplayFormattingKeys, EditorBindingTexts) {
    struct Row {
        std::uint32_t mask;
        std::uint32_t code;
        QString expected;
    };
    const Row rows[] = {
        {0x100, 1, QString::fromUtf8("⌘S")},
        {0x1100, 0, QString::fromUtf8("⌃⌘A")},
        {0x1A00, 117, QString::fromUtf8("⌃⌥⇧Fwd Del")},
        {0x0001, 52, "Key 52"},
        {0, 49, "Space"},
        {0x200, 39, "⇧'"},
        {0x800, 64, QString::fromUtf8("⌥F17")},
        {0, 121, "PgDn"},
        {0, 128, "Key 128"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(DisplayFormatting::modifierSymbols(row.mask) +
                      DisplayFormatting::keyName(row.code),
                  row.expected);
    }
}

} // namespace
} // namespace zs
