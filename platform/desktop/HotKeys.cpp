#include "HotKeys.h"

#include "Dispatch.h"
#include "EnumTable.h"
#include "KeyEventTranslation.h"
#include "XcbReply.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <utility>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace zs {
namespace {

struct KeyEntry {
    std::uint16_t code;
    const char16_t* text;
    std::uint32_t keysym;
};

// F1-F9 carry U+F860 before their name, F10-F20 U+F861, as the facility writes them.
// The keysym column is what sits at the same key position on a PC keyboard; the modifier keys
// follow the modifier mapping (Command = Ctrl, Option = Alt, Control = Super).
constexpr KeyEntry kKeys[] = {
    {0, u"a", XK_a},
    {1, u"s", XK_s},
    {2, u"d", XK_d},
    {3, u"f", XK_f},
    {4, u"h", XK_h},
    {5, u"g", XK_g},
    {6, u"z", XK_z},
    {7, u"x", XK_x},
    {8, u"c", XK_c},
    {9, u"v", XK_v},
    {10, u"§", XK_section},
    {11, u"b", XK_b},
    {12, u"q", XK_q},
    {13, u"w", XK_w},
    {14, u"e", XK_e},
    {15, u"r", XK_r},
    {16, u"y", XK_y},
    {17, u"t", XK_t},
    {18, u"1", XK_1},
    {19, u"2", XK_2},
    {20, u"3", XK_3},
    {21, u"4", XK_4},
    {22, u"6", XK_6},
    {23, u"5", XK_5},
    {24, u"=", XK_equal},
    {25, u"9", XK_9},
    {26, u"7", XK_7},
    {27, u"-", XK_minus},
    {28, u"8", XK_8},
    {29, u"0", XK_0},
    {30, u"]", XK_bracketright},
    {31, u"o", XK_o},
    {32, u"u", XK_u},
    {33, u"[", XK_bracketleft},
    {34, u"i", XK_i},
    {35, u"p", XK_p},
    {36, u"\u21A9\uFE0E", XK_Return},
    {37, u"l", XK_l},
    {38, u"j", XK_j},
    {39, u"\"", XK_apostrophe},
    {40, u"k", XK_k},
    {41, u";", XK_semicolon},
    {42, u"\\", XK_backslash},
    {43, u",", XK_comma},
    {44, u"/", XK_slash},
    {45, u"n", XK_n},
    {46, u"m", XK_m},
    {47, u".", XK_period},
    {48, u"\u21E5", XK_Tab},
    {49, u"\u2423", XK_space},
    {50, u"`", XK_grave},
    {51, u"\u232B", XK_BackSpace},
    {53, u"\u238B", XK_Escape},
    {54, u"\u2318", XK_Control_R},
    {55, u"\u2318", XK_Control_L},
    {56, u"\u21E7", XK_Shift_L},
    {57, u"\u21EA", XK_Caps_Lock},
    {58, u"\u2325", XK_Alt_L},
    {59, u"\u2303", XK_Super_L},
    {60, u"\u21E7", XK_Shift_R},
    {61, u"\u2325", XK_Alt_R},
    {62, u"\u2303", XK_Super_R},
    {63, u"fn", 0},
    {64, u"\uF861F17", XK_F17},
    {65, u".", XK_KP_Decimal},
    {67, u"\U0001D5D1", XK_KP_Multiply},
    {69, u"+", XK_KP_Add},
    {71, u"\u2327", XK_Num_Lock},
    {72, u"\U0001F50A", XF86XK_AudioRaiseVolume},
    {73, u"\U0001F509", XF86XK_AudioLowerVolume},
    {74, u"\U0001F507", XF86XK_AudioMute},
    {75, u"/", XK_KP_Divide},
    {76, u"\u21A9\uFE0E", XK_KP_Enter},
    {78, u"-", XK_KP_Subtract},
    {79, u"\uF861F18", XK_F18},
    {80, u"\uF861F19", XK_F19},
    {81, u"=", XK_KP_Equal},
    {82, u"0", XK_KP_0},
    {83, u"1", XK_KP_1},
    {84, u"2", XK_KP_2},
    {85, u"3", XK_KP_3},
    {86, u"4", XK_KP_4},
    {87, u"5", XK_KP_5},
    {88, u"6", XK_KP_6},
    {89, u"7", XK_KP_7},
    {90, u"\uF861F20", XK_F20},
    {91, u"8", XK_KP_8},
    {92, u"9", XK_KP_9},
    {96, u"\uF860F5", XK_F5},
    {97, u"\uF860F6", XK_F6},
    {98, u"\uF860F7", XK_F7},
    {99, u"\uF860F3", XK_F3},
    {100, u"\uF860F8", XK_F8},
    {101, u"\uF860F9", XK_F9},
    {103, u"\uF861F11", XK_F11},
    {105, u"\uF861F13", XK_F13},
    {106, u"\uF861F16", XK_F16},
    {107, u"\uF861F14", XK_F14},
    {109, u"\uF861F10", XK_F10},
    {111, u"\uF861F12", XK_F12},
    {113, u"\uF861F15", XK_F15},
    {114, u"?\u20DD", XK_Insert},
    {115, u"\u2196", XK_Home},
    {116, u"\u21DE", XK_Prior},
    {117, u"\u2326", XK_Delete},
    {118, u"\uF860F4", XK_F4},
    {119, u"\u2198", XK_End},
    {120, u"\uF860F2", XK_F2},
    {121, u"\u21DF", XK_Next},
    {122, u"\uF860F1", XK_F1},
    {123, u"\u2190", XK_Left},
    {124, u"\u2192", XK_Right},
    {125, u"\u2193", XK_Down},
    {126, u"\u2191", XK_Up},
};
static_assert(std::size(kKeys) == 114);

const KeyEntry* entryFor(std::uint16_t code) {
    static const std::array<const KeyEntry*, 128> byCode = [] {
        std::array<const KeyEntry*, 128> table{};
        for (const auto& entry : kKeys)
            table[entry.code] = &entry;
        return table;
    }();
    return code < byCode.size() ? byCode[code] : nullptr;
}

constexpr std::uint8_t kBadAccess = 10;
// How long the keyboard held at a hot key's press waits for the capture it asks for.
constexpr std::chrono::milliseconds kUnclaimedHoldLifetime{250};

/// One X connection with what grabbing needs: the root, the key map and which modifier bits
/// Alt, Super and NumLock sit on.
class XConnection {
public:
    explicit XConnection(const char* display) {
        int screenNumber = 0;
        m_conn = xcb_connect(display, &screenNumber);
        if (xcb_connection_has_error(m_conn))
            return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            return;
        m_root = it.data->root;
        m_symbols = xcb_key_symbols_alloc(m_conn);
        readModifierMapping();
    }
    ~XConnection() {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_conn);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool ok() const { return m_symbols && !xcb_connection_has_error(m_conn); }
    xcb_connection_t* conn() const { return m_conn; }

    struct Target {
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;
    };

    std::optional<Target> target(const KeyCombo& combo) const {
        const KeyEntry* entry = entryFor(static_cast<std::uint16_t>(combo.carbonKeyCode));
        if (!entry || entry->keysym == 0 || combo.carbonKeyCode > 0xFFFF)
            return std::nullopt;
        const auto codes = ownReply(xcb_key_symbols_get_keycode(m_symbols, entry->keysym));
        if (!codes)
            return std::nullopt;
        const xcb_keycode_t keycode = codes.get()[0];
        if (keycode == XCB_NO_SYMBOL)
            return std::nullopt;
        std::uint16_t mods = 0;
        if (combo.carbonModifiers & CarbonModifiers::command)
            mods |= XCB_MOD_MASK_CONTROL;
        if (combo.carbonModifiers & CarbonModifiers::option)
            mods |= m_altMask;
        if (combo.carbonModifiers & CarbonModifiers::control)
            mods |= m_superMask;
        if (combo.carbonModifiers & CarbonModifiers::shift)
            mods |= XCB_MOD_MASK_SHIFT;
        return Target{keycode, mods};
    }

    /// The combination alone, with Caps Lock, with NumLock and with both, so that the lock
    /// keys never stop a shortcut from firing.
    std::vector<std::uint16_t> variants(std::uint16_t mods) const {
        std::vector<std::uint16_t> all{mods, static_cast<std::uint16_t>(mods | XCB_MOD_MASK_LOCK)};
        if (m_numLockMask) {
            all.push_back(static_cast<std::uint16_t>(mods | m_numLockMask));
            all.push_back(static_cast<std::uint16_t>(mods | m_numLockMask | XCB_MOD_MASK_LOCK));
        }
        return all;
    }

    /// Grabs every variant through checked requests; on any refusal releases what it got.
    /// A synchronous keyboard mode freezes the keyboard at the press until the client acts.
    HotKeyGrabStatus grab(const Target& t, std::uint8_t keyboardMode = XCB_GRAB_MODE_ASYNC) {
        const auto all = variants(t.modifiers);
        std::vector<xcb_void_cookie_t> cookies;
        for (auto mods : all)
            cookies.push_back(xcb_grab_key_checked(m_conn, 1, m_root, mods, t.keycode,
                                                   XCB_GRAB_MODE_ASYNC, keyboardMode));
        HotKeyGrabStatus status = HotKeyGrabStatus::grabbed;
        for (auto cookie : cookies) {
            if (const auto error = ownReply(xcb_request_check(m_conn, cookie))) {
                if (status == HotKeyGrabStatus::grabbed)
                    status = error->error_code == kBadAccess ? HotKeyGrabStatus::inUse
                                                             : HotKeyGrabStatus::failed;
            }
        }
        if (xcb_connection_has_error(m_conn))
            return HotKeyGrabStatus::noConnection;
        if (status != HotKeyGrabStatus::grabbed)
            ungrab(t);
        return status;
    }

    // Ungrabbing releases only this client's grabs, so a variant another client holds is safe.
    void ungrab(const Target& t) {
        for (auto mods : variants(t.modifiers))
            xcb_ungrab_key(m_conn, t.keycode, m_root, mods);
        xcb_flush(m_conn);
    }

    std::uint16_t ignoredModifiers() const {
        return static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | m_numLockMask);
    }

    void refreshMapping(xcb_mapping_notify_event_t* event) {
        xcb_refresh_keyboard_mapping(m_symbols, event);
        readModifierMapping();
    }

    /// A press in the stored encoding: the key's unshifted symbol and the event flags.
    HeldKeyPress press(xcb_keycode_t keycode, std::uint16_t state) const {
        HeldKeyPress press;
        const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(m_symbols, keycode, 0);
        if (auto key = HotKeyKey::fromKeysym(keysym))
            press.virtualKeyCode = key->virtualKeyCode();
        if (state & XCB_MOD_MASK_SHIFT)
            press.modifierFlags |= EventModifierFlags::shift;
        if (state & XCB_MOD_MASK_CONTROL)
            press.modifierFlags |= EventModifierFlags::command;
        if (state & m_altMask)
            press.modifierFlags |= EventModifierFlags::option;
        if (state & m_superMask)
            press.modifierFlags |= EventModifierFlags::control;
        if (state & XCB_MOD_MASK_LOCK)
            press.modifierFlags |= EventModifierFlags::capsLock;
        press.isModifierKey = xcb_is_modifier_key(keysym) || keysym == XK_Super_L ||
                              keysym == XK_Super_R || keysym == XK_Caps_Lock;
        return press;
    }
    xcb_window_t root() const { return m_root; }

private:
    void readModifierMapping() {
        m_altMask = XCB_MOD_MASK_1;
        m_superMask = XCB_MOD_MASK_4;
        m_numLockMask = XCB_MOD_MASK_2;
        auto cookie = xcb_get_modifier_mapping(m_conn);
        const auto reply = ownReply(xcb_get_modifier_mapping_reply(m_conn, cookie, nullptr));
        if (!reply)
            return;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int perModifier = reply->keycodes_per_modifier;
        std::uint16_t alt = 0, super = 0, numLock = 0;
        // Shift, Lock and Control are fixed; only Mod1-Mod5 move between keyboards.
        for (int mod = 3; mod < 8; ++mod) {
            for (int k = 0; k < perModifier; ++k) {
                const xcb_keycode_t code = codes[mod * perModifier + k];
                if (code == 0)
                    continue;
                for (int col = 0; col < 4; ++col) {
                    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(m_symbols, code, col);
                    const auto bit = static_cast<std::uint16_t>(1u << mod);
                    if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L)
                        alt |= bit;
                    else if (sym == XK_Super_L || sym == XK_Super_R)
                        super |= bit;
                    else if (sym == XK_Num_Lock)
                        numLock |= bit;
                }
            }
        }
        if (alt)
            m_altMask = alt & static_cast<std::uint16_t>(-alt);
        if (super)
            m_superMask = super & static_cast<std::uint16_t>(-super);
        m_numLockMask = numLock ? static_cast<std::uint16_t>(numLock & -numLock) : 0;
    }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    std::uint16_t m_altMask = XCB_MOD_MASK_1;
    std::uint16_t m_superMask = XCB_MOD_MASK_4;
    std::uint16_t m_numLockMask = XCB_MOD_MASK_2;
};

/// What the reader thread and the main thread share about the keyboard held from a press.
struct HoldState {
    std::mutex lock;
    bool holding = false;
    /// Presses typed during the hold and not yet handed to the main thread.
    std::vector<std::pair<xcb_keycode_t, std::uint16_t>> presses;
    /// The combinations grabbed and the lock modifiers they ignore, for the reader thread.
    std::vector<std::pair<xcb_keycode_t, std::uint16_t>> targets;
    std::uint16_t ignored = 0;

    bool isTarget(xcb_keycode_t keycode, std::uint16_t state) const {
        const std::uint16_t mods = state & 0xFF & ~ignored;
        return std::any_of(targets.begin(), targets.end(),
                           [&](const auto& t) { return t.first == keycode && t.second == mods; });
    }
};

class X11KeyboardHold;

/// The root-window grabs of the application on a connection of their own, read by a thread of
/// its own; the presses are handled on the main thread.
///
/// A grab's press freezes the keyboard until the reader thread takes the whole keyboard, at
/// once and whatever the main thread is doing: so the keys typed right after a hot key wait
/// for the capture it starts instead of reaching the application below.
class X11HotKeySystem final : public HotKeySystem {
public:
    ~X11HotKeySystem() override {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
    }

    HotKeyGrabStatus grab(std::uint64_t id, const KeyCombo& combo,
                          std::function<void()> onPress) override {
        ungrab(id);
        if (!connect())
            return HotKeyGrabStatus::noConnection;
        auto target = m_x->target(combo);
        if (!target)
            return HotKeyGrabStatus::unmappable;
        // The server lets a client grab the same keys twice; the system does not.
        for (const auto& [otherID, held] : m_held) {
            if (held.target.keycode == target->keycode &&
                held.target.modifiers == target->modifiers)
                return HotKeyGrabStatus::inUse;
        }
        const HotKeyGrabStatus status = m_x->grab(*target, XCB_GRAB_MODE_SYNC);
        if (status == HotKeyGrabStatus::grabbed)
            m_held[id] = Held{*target, std::move(onPress)};
        shareTargets();
        return status;
    }

    void ungrab(std::uint64_t id) override {
        auto it = m_held.find(id);
        if (it == m_held.end())
            return;
        if (m_x && m_x->ok())
            m_x->ungrab(it->second.target);
        m_held.erase(it);
        shareTargets();
    }

    HotKeyGrabStatus trialGrab(const KeyCombo& combo) override {
        XConnection trial(nullptr);
        if (!trial.ok())
            return HotKeyGrabStatus::noConnection;
        auto target = trial.target(combo);
        if (!target)
            return HotKeyGrabStatus::unmappable;
        const HotKeyGrabStatus status = trial.grab(*target);
        if (status == HotKeyGrabStatus::grabbed)
            trial.ungrab(*target);
        return status;
    }

    /// Gives the held keyboard back (main thread).
    void releaseHold() {
        {
            std::lock_guard guard(m_hold->lock);
            if (!m_hold->holding)
                return;
            m_hold->holding = false;
            m_hold->presses.clear();
        }
        if (m_x && m_x->ok()) {
            xcb_ungrab_keyboard(m_x->conn(), XCB_CURRENT_TIME);
            xcb_flush(m_x->conn());
        }
    }

    /// The presses held since the last call, in the stored encoding (main thread). The hot
    /// keys themselves are not among them: they stay requests.
    std::vector<HeldKeyPress> takeHeldPresses() {
        std::vector<std::pair<xcb_keycode_t, std::uint16_t>> raw;
        {
            std::lock_guard guard(m_hold->lock);
            raw.swap(m_hold->presses);
        }
        std::vector<HeldKeyPress> presses;
        for (const auto& [keycode, state] : raw) {
            if (m_x)
                presses.push_back(m_x->press(keycode, state));
        }
        return presses;
    }

    static std::shared_ptr<KeyboardHold>& pendingHold() {
        static std::shared_ptr<KeyboardHold> pending;
        return pending;
    }

private:
    struct Held {
        XConnection::Target target;
        std::function<void()> onPress;
    };
    using Event = std::array<std::uint8_t, 32>;

    bool connect() {
        if (m_x)
            return m_x->ok();
        m_x = std::make_unique<XConnection>(nullptr);
        if (!m_x->ok())
            return false;
        m_reader = std::thread([this] { serve(); });
        return true;
    }

    void shareTargets() {
        std::lock_guard guard(m_hold->lock);
        m_hold->targets.clear();
        for (const auto& [id, held] : m_held)
            m_hold->targets.emplace_back(held.target.keycode, held.target.modifiers);
        m_hold->ignored = m_x ? m_x->ignoredModifiers() : 0;
    }

    // The reader thread. It polls as well as waits, since a reply read on the main thread can
    // pull events into xcb's queue without the socket saying so.
    void serve() {
        xcb_connection_t* conn = m_x->conn();
        const int fd = xcb_get_file_descriptor(conn);
        while (!m_stop) {
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 20);
            std::vector<Event> forward;
            bool held = false;
            while (const auto owned = ownReply(xcb_poll_for_event(conn))) {
                xcb_generic_event_t* event = owned.get();
                const std::uint8_t type = event->response_type & 0x7F;
                if (type == XCB_KEY_PRESS) {
                    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                    std::lock_guard guard(m_hold->lock);
                    const bool target = m_hold->isTarget(key->detail, key->state);
                    if (m_hold->holding && !target) {
                        m_hold->presses.emplace_back(key->detail, key->state);
                        held = true;
                        continue;
                    }
                    // A press typed during a hold and read after it: it belonged to the hold.
                    if (!target)
                        continue;
                    // A hot key again while holding is a hot key press: the main thread decides.
                    if (!m_hold->holding) {
                        m_hold->holding = holdKeyboard(conn);
                        m_hold->presses.clear();
                    }
                }
                Event copy{};
                std::memcpy(copy.data(), event, copy.size());
                forward.push_back(copy);
            }
            if (!forward.empty() || held) {
                DispatchQueue::main().async(
                    [this, forward = std::move(forward)] { handle(forward); });
            }
            if (xcb_connection_has_error(conn))
                return;
        }
    }

    // Takes the keyboard from the frozen passive grab; when that fails, thaws it.
    bool holdKeyboard(xcb_connection_t* conn) {
        const auto reply = ownReply(
            xcb_grab_keyboard_reply(conn,
                                    xcb_grab_keyboard(conn, 0, m_x->root(), XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
        if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS)
            return true;
        xcb_allow_events(conn, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
        xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
        xcb_flush(conn);
        return false;
    }

    void handle(const std::vector<Event>& events);

    std::unique_ptr<XConnection> m_x;
    std::map<std::uint64_t, Held> m_held;
    std::shared_ptr<HoldState> m_hold = std::make_shared<HoldState>();
    std::weak_ptr<X11KeyboardHold> m_currentHold;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    struct {
        xcb_keycode_t keycode = 0;
        xcb_timestamp_t time = 0;
    } m_lastRelease;
};

/// The hold handed to the capture a hot key starts.
class X11KeyboardHold final : public KeyboardHold {
public:
    explicit X11KeyboardHold(X11HotKeySystem& system) : m_system(system) {}
    ~X11KeyboardHold() override { release(); }

    void deliverPresses(std::function<void(const HeldKeyPress&)> handler) override {
        m_handler = std::move(handler);
        flush();
    }

    void release() override {
        if (std::exchange(m_released, true))
            return;
        m_handler = nullptr;
        m_system.releaseHold();
    }

    /// Lets go of the hold without giving the keyboard back: a later hold has it now.
    void detach() {
        m_released = true;
        m_handler = nullptr;
    }
    void claim() { m_claimed = true; }
    bool isClaimed() const { return m_claimed && !m_released; }

    void flush() {
        if (m_released || !m_handler)
            return;
        for (const auto& press : m_system.takeHeldPresses()) {
            if (m_released || !m_handler)
                return;
            // The handler may release the hold, or drop it.
            auto handler = m_handler;
            handler(press);
        }
    }

private:
    X11HotKeySystem& m_system;
    std::function<void(const HeldKeyPress&)> m_handler;
    bool m_released = false;
    bool m_claimed = false;
};

void X11HotKeySystem::handle(const std::vector<Event>& events) {
    if (!m_x || !m_x->ok())
        return;
    if (auto hold = m_currentHold.lock())
        hold->flush();
    std::vector<std::function<void()>> pressed;
    bool pressSeen = false;
    for (const Event& copy : events) {
        const auto* event = reinterpret_cast<const xcb_generic_event_t*>(copy.data());
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_KEY_PRESS) {
            pressSeen = true;
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            // A held key repeats as a release and a press with the same time: one press
            // of the combination is one request, however long it is held.
            const bool repeat =
                key->detail == m_lastRelease.keycode && key->time == m_lastRelease.time;
            const std::uint16_t mods = key->state & 0xFF & ~m_x->ignoredModifiers();
            for (const auto& [id, held] : m_held) {
                if (held.target.keycode == key->detail && held.target.modifiers == mods && !repeat)
                    pressed.push_back(held.onPress);
            }
        } else if (type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event);
            m_lastRelease = {key->detail, key->time};
        } else if (type == XCB_MAPPING_NOTIFY) {
            auto mapping = *reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
            m_x->refreshMapping(&mapping);
            KeyEventTranslation::keyboardMappingChanged();
            shareTargets();
        }
    }
    if (!pressSeen)
        return;
    bool holding = false;
    {
        std::lock_guard guard(m_hold->lock);
        holding = m_hold->holding;
    }
    // A capture holds the keyboard already: a hot key now is only a request (it is refused).
    if (auto current = m_currentHold.lock(); current && current->isClaimed()) {
        for (const auto& handler : pressed) {
            if (handler)
                handler();
        }
        return;
    }
    // An unclaimed hold passes its keyboard to the new press's hold, or gives it back.
    if (auto previous = m_currentHold.lock())
        previous->detach();
    pendingHold().reset();
    m_currentHold.reset();
    if (pressed.empty() || !holding) {
        if (holding)
            releaseHold();
        for (const auto& handler : pressed) {
            if (handler)
                handler();
        }
        return;
    }
    // The press's hold goes to whoever its handlers start; nobody taking it gives it back.
    auto hold = std::make_shared<X11KeyboardHold>(*this);
    m_currentHold = hold;
    // The capture a press asks for starts on a later turn: the hold waits a little for it.
    pendingHold() = hold;
    std::weak_ptr<KeyboardHold> offered = hold;
    hold.reset();
    DispatchQueue::main().asyncAfter(kUnclaimedHoldLifetime, [offered] {
        auto& pending = pendingHold();
        if (pending && pending == offered.lock())
            pending.reset();
    });
    // Handlers may add or drop registrations, so none runs while the table is walked.
    for (const auto& handler : pressed) {
        if (handler)
            handler();
    }
}

HotKeySystem* g_testingSystem = nullptr;

std::uint64_t nextRegistrationID() {
    static std::uint64_t next = 0;
    return ++next;
}

} // namespace

std::optional<HotKeyKey> HotKeyKey::fromVirtualKeyCode(std::uint16_t code) {
    if (!entryFor(code))
        return std::nullopt;
    return HotKeyKey(code);
}

std::optional<HotKeyKey> HotKeyKey::fromKeysym(std::uint32_t keysym) {
    if (keysym == 0)
        return std::nullopt;
    for (const auto& entry : kKeys) {
        if (entry.keysym == keysym)
            return HotKeyKey(entry.code);
    }
    return std::nullopt;
}

QString HotKeyKey::text() const {
    return QString::fromUtf16(entryFor(m_code)->text);
}

std::uint32_t HotKeyKey::keysym() const {
    return entryFor(m_code)->keysym;
}

std::uint32_t KeyCombo::carbonModifiersFrom(std::uint64_t flags) {
    std::uint32_t mask = 0;
    if (flags & EventModifierFlags::command)
        mask |= CarbonModifiers::command;
    if (flags & EventModifierFlags::option)
        mask |= CarbonModifiers::option;
    if (flags & EventModifierFlags::control)
        mask |= CarbonModifiers::control;
    if (flags & EventModifierFlags::shift)
        mask |= CarbonModifiers::shift;
    return mask;
}

KeyCombo KeyCombo::make(const HotKeyKey& key, std::uint64_t flags) {
    return KeyCombo{key.carbonKeyCode(), carbonModifiersFrom(flags)};
}

std::string text(HotKeyGrabStatus status) {
    static constexpr EnumTable<HotKeyGrabStatus, 5> kStatuses{{
        {HotKeyGrabStatus::grabbed, "grabbed"},
        {HotKeyGrabStatus::inUse, "in use"},
        {HotKeyGrabStatus::unmappable, "no key on this keyboard"},
        {HotKeyGrabStatus::noConnection, "no display"},
        {HotKeyGrabStatus::failed, "refused"},
    }};
    return std::string(toText(kStatuses, status, "refused"));
}

std::shared_ptr<KeyboardHold> HotKeySystem::takeKeyboardHold() {
    auto hold = std::exchange(X11HotKeySystem::pendingHold(), nullptr);
    if (hold)
        static_cast<X11KeyboardHold*>(hold.get())->claim();
    return hold;
}

HotKeySystem& HotKeySystem::shared() {
    if (g_testingSystem)
        return *g_testingSystem;
    // Left to the process end: its reader thread may outlive the application object.
    static auto* x11 = new X11HotKeySystem;
    return *x11;
}

void HotKeySystem::setSharedForTesting(HotKeySystem* system) {
    g_testingSystem = system;
}

HotKey::HotKey(const HotKeyKey& key, std::uint64_t eventModifierFlags)
    : m_key(key), m_flags(eventModifierFlags), m_combo(KeyCombo::make(key, eventModifierFlags)),
      m_id(nextRegistrationID()), m_system(&HotKeySystem::shared()) {
    grab();
}

HotKey::~HotKey() {
    release();
}

void HotKey::setIsPaused(bool paused) {
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused)
        release();
    else
        grab();
}

void HotKey::grab() {
    m_status = m_system->grab(m_id, m_combo, [this, alive = m_lifetime.token()] {
        if (!alive || m_paused)
            return;
        if (auto handler = m_keyDownHandler)
            handler();
    });
}

void HotKey::release() {
    m_system->ungrab(m_id);
    if (m_status == HotKeyGrabStatus::grabbed)
        m_status = HotKeyGrabStatus::failed;
}

} // namespace zs
