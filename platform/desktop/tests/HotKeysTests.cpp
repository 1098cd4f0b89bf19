/*
 * Tests hot keys on three levels. Tables check which key codes exist, their texts and X keysyms,
 * and how event flags shrink to a modifier mask. A fake hot-key system then shows when a `HotKey`
 * grabs, releases and fires. The X11 tests use the real system: xdotool types the keys, a second
 * client competes for grabs, and handlers run only while the event loop is turning, so each check
 * on a press has to wait for it.
 */
#include "EventLoop.h"
#include "FakeHotKeySystem.h"
#include "HotKeys.h"
#include "XcbReply.h"

#include <QProcess>
#include <QStringList>
#include <X11/keysym.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace zs {
namespace {

namespace flags = EventModifierFlags;

TEST(HotKeyKeyTable, KnowsExactlyTheListedCodes) {
    // Codes below 128 that have no key. With these 14 left out, 114 codes must be known; the loop
    // runs on to 299 to show that nothing above 127 is accepted.
    const std::set<int> unknown{52, 66, 68, 70, 77, 93, 94, 95, 102, 104, 108, 110, 112, 127};
    for (int code = 0; code < 300; ++code) {
        SCOPED_TRACE(code);
        const auto key = HotKeyKey::fromVirtualKeyCode(static_cast<std::uint16_t>(code));
        const bool known = code < 128 && !unknown.contains(code);
        ASSERT_EQ(key.has_value(), known);
        if (key) {
            EXPECT_EQ(key->virtualKeyCode(), code);
            EXPECT_EQ(key->carbonKeyCode(), static_cast<std::uint32_t>(code));
            EXPECT_FALSE(key->text().isEmpty());
        }
    }
    EXPECT_FALSE(HotKeyKey::fromVirtualKeyCode(0xFFFF));
}

TEST(HotKeyKeyTable, TextsAndSymbolsOfSampleKeys) {
    struct Row {
        std::uint16_t code;
        QString text;
        std::uint32_t keysym;
    };
    // Command (55) sits on the X Control key and control (59) on Super, which is why command
    // combinations are typed with ctrl further down. Codes 19 and 84 share the text "2" but differ
    // in keysym, main row against keypad. Keysym 0, as for fn, means the key has no X symbol.
    const Row rows[] = {
        {0, "a", XK_a},
        {10, QString::fromUtf8("§"), XK_section},
        {19, "2", XK_2},
        {22, "6", XK_6},
        {36, QString::fromUtf8("↩\uFE0E"), XK_Return},
        {39, "\"", XK_apostrophe},
        {49, QString::fromUtf8("␣"), XK_space},
        {55, QString::fromUtf8("⌘"), XK_Control_L},
        {59, QString::fromUtf8("⌃"), XK_Super_L},
        {58, QString::fromUtf8("⌥"), XK_Alt_L},
        {63, "fn", 0},
        {67, QString::fromUcs4(U"\U0001D5D1"), XK_KP_Multiply},
        {84, "2", XK_KP_2},
        {96, QString::fromUtf8("\uF860F5"), XK_F5},
        {109, QString::fromUtf8("\uF861F10"), XK_F10},
        {114, QString::fromUtf8("?\u20DD"), XK_Insert},
        {126, QString::fromUtf8("↑"), XK_Up},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const auto key = HotKeyKey::fromVirtualKeyCode(row.code);
        ASSERT_TRUE(key);
        EXPECT_EQ(key->text(), row.text);
        EXPECT_EQ(key->keysym(), row.keysym);
    }
}

TEST(KeyCombo, KeepsTheFourModifiersAndDropsEveryOtherFlag) {
    struct Row {
        const char* name;
        std::uint64_t flags;
        std::uint32_t mask;
    };
    // The input uses the event flag bits, the result the Carbon mask. 0x120000 is shift and
    // command together and gives 0x200 + 0x100 = 0x300; flags outside the four modifiers leave no
    // trace.
    const Row rows[] = {
        {"command", flags::command, 0x100},
        {"option", flags::option, 0x800},
        {"control", flags::control, 0x1000},
        {"shift", flags::shift, 0x200},
        {"shiftCommand", 0x120000, 0x300},
        {"capsLockAndFunctionDropped", flags::capsLock | flags::function | flags::option, 0x800},
        {"lowBitsDropped", 0xFFFF, 0},
    };
    const auto key = *HotKeyKey::fromVirtualKeyCode(19);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const KeyCombo combo = KeyCombo::make(key, row.flags);
        EXPECT_EQ(combo.carbonKeyCode, 19u);
        EXPECT_EQ(combo.carbonModifiers, row.mask);
    }
}

TEST(HotKeyRegistration, GrabsWhileAliveAndUnpausedAndFiresItsHandler) {
    // `HotKey` is never handed this object yet grabs through it, so the fake must exist before the
    // first hot key and outlive the last one.
    testing::FakeHotKeySystem system;
    const KeyCombo combo{19, 0x300};
    int presses = 0;
    {
        // The inner block ends the hot key's life before the fake's, so that the count below can
        // show that destruction gave the grab back.
        HotKey hotKey(*HotKeyKey::fromVirtualKeyCode(19), flags::shift | flags::command);
        hotKey.setKeyDownHandler([&] { ++presses; });
        EXPECT_EQ(hotKey.status(), HotKeyGrabStatus::grabbed);
        EXPECT_TRUE(system.press(combo));
        EXPECT_EQ(presses, 1);

        hotKey.setIsPaused(true);
        EXPECT_TRUE(hotKey.isPaused());
        EXPECT_FALSE(system.isGrabbed(combo));
        // With nothing grabbed, the press reaches nobody and `presses` stays at 1; that is why the
        // next one makes 2.
        EXPECT_FALSE(system.press(combo));

        hotKey.setIsPaused(false);
        EXPECT_TRUE(system.press(combo));
        EXPECT_EQ(presses, 2);
    }
    EXPECT_EQ(system.grabCount(), 0u);
}

TEST(HotKeyRegistration, ACombinationHeldElsewhereIsReportedAndStaysSilent) {
    testing::FakeHotKeySystem system;
    // Has to be entered before the hot key is made, because the grab is attempted during
    // construction. The flags 0x120000 below turn into this same mask 0x300.
    system.heldElsewhere.push_back({19, 0x300});
    HotKey hotKey(*HotKeyKey::fromVirtualKeyCode(19), 0x120000);
    EXPECT_EQ(hotKey.status(), HotKeyGrabStatus::inUse);
    EXPECT_EQ(text(hotKey.status()), "in use");
    EXPECT_EQ(system.grabCount(), 0u);
}

/// A second X client on the test display, for holding grabs and reading the key map.
class OtherClient {
public:
    // A connection of its own is what makes this another client to the server: grabs conflict
    // between clients, not within one.
    OtherClient() : m_conn(xcb_connect(nullptr, nullptr)) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        m_symbols = xcb_key_symbols_alloc(m_conn);
    }
    ~OtherClient() {
        // The symbol table was allocated for this connection, so it goes first. Disconnecting then
        // ends every grab this client still holds.
        xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_conn);
    }

    /// Grabs the key with Ctrl+Shift (nothing else), as another program would.
    bool grabCtrlShift(xcb_keysym_t sym) {
        // A keysym can sit on several keycodes; the list is owned by the caller, and its first
        // entry is used.
        const auto codes = ownReply(xcb_key_symbols_get_keycode(m_symbols, sym));
        const xcb_keycode_t code = codes ? codes.get()[0] : 0;
        auto cookie =
            xcb_grab_key_checked(m_conn, 1, m_root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, code,
                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's verdict: an error object means the grab was refused, null means
        // it is already in force on return.
        return !ownReply(xcb_request_check(m_conn, cookie));
    }

private:
    xcb_connection_t* m_conn;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
};

// Returns once xdotool has exited, true only if it ran and reported success. The keys have been
// sent by then, but the handler has not run: the caller still has to run the event loop.
bool typeKeys(const QStringList& keys) {
    QStringList arguments{"key", "--clearmodifiers"};
    arguments += keys;
    return QProcess::execute("xdotool", arguments) == 0;
}

TEST(X11HotKeys, APressOfTheGrabbedCombinationReachesTheHandlerWhateverTheLockKeys) {
    HotKey hotKey(*HotKeyKey::fromVirtualKeyCode(19), flags::shift | flags::command);
    ASSERT_EQ(hotKey.status(), HotKeyGrabStatus::grabbed);
    int presses = 0;
    hotKey.setKeyDownHandler([&] { ++presses; });

    ASSERT_TRUE(typeKeys({"shift+ctrl+2"}));
    EXPECT_TRUE(testing::runEventsUntil([&] { return presses == 1; }));
    // The lock key is pressed again at the end, so the lock is off for the next step. Lock state
    // is part of the modifiers X compares, so a grab for the bare combination alone would miss
    // this press.
    ASSERT_TRUE(typeKeys({"Caps_Lock", "shift+ctrl+2", "Caps_Lock"}));
    EXPECT_TRUE(testing::runEventsUntil([&] { return presses == 2; }));
    ASSERT_TRUE(typeKeys({"Num_Lock", "shift+ctrl+2", "Num_Lock"}));
    EXPECT_TRUE(testing::runEventsUntil([&] { return presses == 3; }));

    // Held down long enough to repeat, it still counts once.
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "--clearmodifiers", "shift+ctrl+2", "sleep",
                                            "1.2", "keyup", "shift+ctrl+2"}),
              0);
    EXPECT_TRUE(testing::runEventsUntil([&] { return presses == 4; }));
    // The condition is never true, so this runs events for the full 300 ms and gives a surplus
    // repeat the chance to be counted. The negative checks below wait the same way.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(presses, 4);

    // Another modifier set is another combination.
    ASSERT_TRUE(typeKeys({"alt+ctrl+2"}));
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(presses, 4);

    hotKey.setIsPaused(true);
    ASSERT_TRUE(typeKeys({"shift+ctrl+2"}));
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(presses, 4);
}

TEST(X11HotKeys, TrialGrabReleasesAtOnceAndAnswersInUseForAnotherClientsGrab) {
    auto& system = HotKeySystem::shared();
    const KeyCombo ctrlShift3{20, CarbonModifiers::command | CarbonModifiers::shift};
    EXPECT_EQ(system.trialGrab(ctrlShift3), HotKeyGrabStatus::grabbed);
    // Nothing stayed behind: another client can take it now.
    OtherClient other;
    // Succeeds only if the trial grab above was really released, since the server refuses a
    // combination that another client holds.
    ASSERT_TRUE(other.grabCtrlShift(XK_3));
    EXPECT_EQ(system.trialGrab(ctrlShift3), HotKeyGrabStatus::inUse);

    // A real registration must agree with the trial and report the conflict through its status.
    HotKey refused(*HotKeyKey::fromVirtualKeyCode(20), flags::shift | flags::command);
    EXPECT_EQ(refused.status(), HotKeyGrabStatus::inUse);

    // A combination the application holds itself is not free either.
    HotKey held(*HotKeyKey::fromVirtualKeyCode(21), flags::option | flags::command);
    ASSERT_EQ(held.status(), HotKeyGrabStatus::grabbed);
    EXPECT_EQ(system.trialGrab(held.keyCombo()), HotKeyGrabStatus::inUse);
    // 110 is one of the codes without a key, so the answer is unmappable rather than in use.
    EXPECT_EQ(system.trialGrab({110, CarbonModifiers::command}), HotKeyGrabStatus::unmappable);
}

} // namespace
} // namespace zs
