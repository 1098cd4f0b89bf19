/*
 * Tests the global shortcuts against a fake hot key system that tells which combinations are
 * grabbed and lets a test press them. Shortcut settings live in the user defaults; registerHotKeys
 * reads them and turns each usable one into a registration, and a press ends in the operation
 * handler, where the fixture notes the operation and its source. Storing a new value takes effect
 * in these tests after registerHotKeys is called again.
 */
#include "FakeHotKeySystem.h"
#include "PreferenceKeys.h"
#include "ScreenshotHotKey.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

namespace flags = EventModifierFlags;
using Source = CaptureTriggerContext::Source;

class ScreenshotHotKeyTest : public ::testing::Test {
protected:
    ScreenshotHotKeyTest() {
        UserDefaults::standard().reset();
        m_hotKeys.setLogForTesting([this](std::string_view line) { m_log.emplace_back(line); });
        m_hotKeys.setOperationHandlerForTesting([this](OperationType operation, Source source) {
            m_requests.emplace_back(operation, source);
        });
    }
    ~ScreenshotHotKeyTest() override { UserDefaults::standard().reset(); }

    // Keeps the order of the active list, which the tests compare as well as the contents.
    static std::vector<KeyCombo> combos(const ScreenshotHotKey& hotKeys) {
        std::vector<KeyCombo> all;
        for (const auto& hotKey : hotKeys.activeHotKeys())
            all.push_back(hotKey->keyCombo());
        return all;
    }

    testing::TempHome m_home;
    // Declared before the hot keys, so the fake system exists when they are built and is destroyed
    // after them.
    testing::FakeHotKeySystem m_system;
    ScreenshotHotKey m_hotKeys;
    std::vector<std::string> m_log;
    std::vector<std::pair<OperationType, Source>> m_requests;
};

// Registrations use Carbon modifiers, while stored shortcuts use the event modifier flags.
// Expected combinations and presses are therefore written with these constants.
constexpr std::uint32_t kShiftCommand = CarbonModifiers::shift | CarbonModifiers::command;
constexpr std::uint32_t kOptionCommand = CarbonModifiers::option | CarbonModifiers::command;

TEST_F(ScreenshotHotKeyTest, RegistersTheFourDefaultsOnceHoweverOftenAsked) {
    EXPECT_TRUE(m_hotKeys.activeHotKeys().empty());
    EXPECT_EQ(m_system.grabCount(), 0u);

    const std::vector<KeyCombo> expected{
        {19, kShiftCommand}, {19, kOptionCommand}, {20, kOptionCommand}, {21, kOptionCommand}};
    m_hotKeys.registerHotKeys();
    EXPECT_EQ(combos(m_hotKeys), expected);
    m_hotKeys.registerHotKeys();
    EXPECT_EQ(combos(m_hotKeys), expected);
    // Four grabs and not eight: registering again replaces the earlier registrations.
    EXPECT_EQ(m_system.grabCount(), 4u);
    for (const auto& combo : expected)
        EXPECT_TRUE(m_system.isGrabbed(combo));
    EXPECT_TRUE(m_log.empty());
}

TEST_F(ScreenshotHotKeyTest, PressesRequestTheirOperationFromTheKeyboard) {
    m_hotKeys.registerHotKeys();
    EXPECT_TRUE(m_system.press({19, kShiftCommand}));
    EXPECT_TRUE(m_system.press({21, kOptionCommand}));
    const std::vector<std::pair<OperationType, Source>> expected{
        {OperationType::captureArea, Source::keyboardShortcut},
        {OperationType::scrollingCapture, Source::keyboardShortcut}};
    EXPECT_EQ(m_requests, expected);

    // While a shortcut is being recorded every registration is paused and nothing fires.
    for (const auto& hotKey : m_hotKeys.activeHotKeys())
        hotKey->setIsPaused(true);
    // The fake returns false when a press reaches no registration.
    EXPECT_FALSE(m_system.press({19, kShiftCommand}));
    EXPECT_EQ(m_requests.size(), 2u);
}

TEST_F(ScreenshotHotKeyTest, AnUnknownStoredKeyIsLoggedAndSkipped) {
    // Key code 110 cannot be registered here, so this shortcut drops out and the other three
    // remain.
    m_hotKeys.captureAreaShortcutConfig().setValue({110, flags::command, "⌘?"});
    m_hotKeys.registerHotKeys();
    EXPECT_EQ(m_log, std::vector<std::string>{"captrueArea Shortcut Hotkey Error:110"});
    const std::vector<KeyCombo> expected{
        {19, kOptionCommand}, {20, kOptionCommand}, {21, kOptionCommand}};
    EXPECT_EQ(combos(m_hotKeys), expected);
    // The stored value is left as it is.
    EXPECT_EQ(m_hotKeys.captureAreaShortcutConfig().value().keyCode, 110);

    m_log.clear();
    m_hotKeys.scrollingCaptureShortcutConfig().setValue({127, 0, "?"});
    m_hotKeys.registerHotKeys();
    // The bad area shortcut is still stored, so it is reported again: every registration goes
    // through all the stored settings afresh.
    EXPECT_EQ(m_log, (std::vector<std::string>{"captrueArea Shortcut Hotkey Error:110",
                                               "scrooling Shortcut Hotkey Error:127"}));
}

TEST_F(ScreenshotHotKeyTest, ACombinationHeldElsewhereIsLoggedAndTheOthersStillRegister) {
    m_system.heldElsewhere.push_back({19, kShiftCommand});
    m_hotKeys.registerHotKeys();
    ASSERT_EQ(m_log.size(), 1u);
    // 1179648 is 0x120000, the shift flag 0x20000 plus the command flag 0x100000. The availability
    // check below passes the same value.
    EXPECT_EQ(m_log[0], "[HotKey] operation=captureArea key=⇧⌘2 keyCode=19 modifierRaw=1179648 "
                        "stage=register reason=in use");
    // The refused shortcut stays in the active list, so there are four entries but only three
    // grabs.
    EXPECT_EQ(m_hotKeys.activeHotKeys().size(), 4u);
    EXPECT_TRUE(m_hotKeys.isHeldElsewhere(OperationType::captureArea));
    EXPECT_FALSE(m_hotKeys.isHeldElsewhere(OperationType::captureWindow));
    EXPECT_EQ(m_system.grabCount(), 3u);
    // It still counts for the availability test.
    EXPECT_TRUE(
        ShortcutConfig::conflictsWithActiveHotKeys(19, 0x120000, m_hotKeys.activeHotKeys()));
}

TEST_F(ScreenshotHotKeyTest, ANewlyStoredShortcutReplacesTheOldCombination) {
    m_hotKeys.registerHotKeys();
    m_hotKeys.captureAreaShortcutConfig().setValue(
        {0, flags::control | flags::shift | flags::command, "⌃⇧⌘A"});
    m_hotKeys.registerHotKeys();
    // The old combination must have been released, not just joined by the new one.
    EXPECT_FALSE(m_system.press({19, kShiftCommand}));
    EXPECT_TRUE(m_system.press({0, CarbonModifiers::control | kShiftCommand}));
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0].first, OperationType::captureArea);
}

TEST_F(ScreenshotHotKeyTest, SettingsAndSignals) {
    EXPECT_EQ(m_hotKeys.shortcutConfig(OperationType::captureScreen),
              &m_hotKeys.captureEntireScreenConfig());
    // Settings is an operation without a shortcut, so the lookup gives a null pointer.
    EXPECT_EQ(m_hotKeys.shortcutConfig(OperationType::settings), nullptr);
    EXPECT_EQ(m_hotKeys.captureWindowShortcutConfig().key(), "captureWindow_shortcutKey");

    // Written through one instance, read through another: nothing is cached.
    ScreenshotHotKey other;
    other.captureWindowShortcutConfig().setValue({40, flags::command, "⌘K"});
    EXPECT_EQ(m_hotKeys.captureWindowShortcutConfig().value().displayString, "⌘K");

    std::vector<bool> states;
    int changes = 0;
    auto a = m_hotKeys.shortcutChangeState.subscribe([&](bool s) { states.push_back(s); });
    auto b = m_hotKeys.shortcutChangeSubject.subscribe([&](std::monostate) { ++changes; });
    m_hotKeys.shortcutChangeState.send(true);
    m_hotKeys.shortcutChangeState.send(false);
    m_hotKeys.shortcutChangeSubject.send({});
    // Just the two values sent, in order: subscribing delivers nothing by itself.
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_EQ(changes, 1);
}

TEST_F(ScreenshotHotKeyTest, PressesAfterTheObjectIsGoneDoNothing) {
    auto owned = std::make_unique<ScreenshotHotKey>();
    owned->setOperationHandlerForTesting(
        [this](OperationType o, Source s) { m_requests.emplace_back(o, s); });
    owned->registerHotKeys();
    // This copy keeps the first registration alive after its owner is gone, so the press below
    // still finds the combination grabbed but must no longer reach the handler.
    auto kept = owned->activeHotKeys()[0];
    owned.reset();
    EXPECT_TRUE(m_system.press({19, kShiftCommand}));
    EXPECT_TRUE(m_requests.empty());
}

} // namespace
} // namespace zs
