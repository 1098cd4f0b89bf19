#include "RawInputMonitor.h"

#include "Dispatch.h"
#include "XcbReply.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

namespace zs {
namespace {

/// The X11 monitor: one connection, opened at the first subscription, whose root-window raw
/// event selection always matches the union of the live subscriptions.
class X11RawInputMonitor final : public RawInputMonitor {
public:
    ~X11RawInputMonitor() override {
        delete m_notifier.data();
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    Subscription subscribe(KindMask kinds, Handler handler) override {
        if (kinds == 0 || !handler || !connect())
            return nullptr;
        const std::uint64_t id = m_nextID++;
        auto alive = std::make_shared<bool>(true);
        m_entries[id] = Entry{kinds, std::move(handler), alive};
        updateSelection();
        return Subscription(alive.get(), [this, id, alive](void*) {
            *alive = false;
            auto end = [this, id] {
                m_entries.erase(id);
                updateSelection();
            };
            if (DispatchQueue::isMainThread())
                end();
            else
                DispatchQueue::main().async(end);
        });
    }

private:
    struct Entry {
        KindMask kinds = 0;
        Handler handler;
        std::shared_ptr<bool> alive;
    };

    bool connect() {
        if (m_conn)
            return m_opcode != 0 && !xcb_connection_has_error(m_conn);
        int screenNumber = 0;
        m_conn = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_conn))
            return false;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            return false;
        m_root = it.data->root;
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(m_conn, &xcb_input_id);
        if (extension == nullptr || !extension->present)
            return false;
        // Raw events reach root-window clients whatever grab is active from XInput 2.1 on
        // (a master device's raw events only from 2.2 on, hence all devices below);
        // a client that does not announce its version is served as XInput 1.
        const auto version = ownReply(xcb_input_xi_query_version_reply(
            m_conn, xcb_input_xi_query_version(m_conn, 2, 2), nullptr));
        const bool usable =
            version && (version->major_version > 2 ||
                        (version->major_version == 2 && version->minor_version >= 2));
        if (!usable)
            return false;
        m_opcode = extension->major_opcode;
        m_symbols = xcb_key_symbols_alloc(m_conn);
        readEscapeKeys();
        if (auto* app = QCoreApplication::instance()) {
            m_notifier =
                new QSocketNotifier(xcb_get_file_descriptor(m_conn), QSocketNotifier::Read, app);
            QObject::connect(m_notifier, &QSocketNotifier::activated, app, [this] { drain(); });
        }
        return true;
    }

    // The key codes that give Escape in the current keyboard map.
    void readEscapeKeys() {
        m_escapeKeys.clear();
        if (!m_symbols)
            return;
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_symbols, XK_Escape)) {
            for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
                m_escapeKeys.push_back(*code);
            std::free(codes);
        }
    }

    bool isEscape(std::uint32_t keycode) const {
        return std::find(m_escapeKeys.begin(), m_escapeKeys.end(), keycode) != m_escapeKeys.end();
    }

    void updateSelection() {
        if (!m_conn || m_opcode == 0 || xcb_connection_has_error(m_conn))
            return;
        KindMask wanted = 0;
        for (const auto& [id, entry] : m_entries)
            wanted |= entry.kinds;
        if (wanted == m_selected)
            return;
        std::uint32_t bits = 0;
        if (wanted & kindBit(RawInputKind::keyDown))
            bits |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS;
        if (wanted & kindBit(RawInputKind::buttonDown))
            bits |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
        if (wanted & kindBit(RawInputKind::motion))
            bits |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } selection{{XCB_INPUT_DEVICE_ALL, 1}, bits};
        xcb_input_xi_select_events(m_conn, m_root, 1, &selection.head);
        xcb_flush(m_conn);
        m_selected = wanted;
    }

    void drain() {
        if (!m_conn)
            return;
        std::vector<RawInputEvent> events;
        while (const auto owned = ownReply(xcb_poll_for_event(m_conn))) {
            xcb_generic_event_t* event = owned.get();
            if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY && m_symbols) {
                xcb_refresh_keyboard_mapping(m_symbols,
                                             reinterpret_cast<xcb_mapping_notify_event_t*>(event));
                readEscapeKeys();
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_GE_GENERIC) {
                auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
                // Every raw event layout starts as the key press's does.
                auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
                // Selected for all devices, an event comes from its physical device and again
                // from the master that device drives; only the first is kept.
                if (generic->extension == m_opcode && raw->deviceid == raw->sourceid) {
                    switch (generic->event_type) {
                    case XCB_INPUT_RAW_KEY_PRESS:
                        // Only whether it was Escape leaves here: the key itself is not kept.
                        events.push_back({RawInputKind::keyDown, 0, isEscape(raw->detail)});
                        break;
                    case XCB_INPUT_RAW_BUTTON_PRESS:
                        events.push_back({RawInputKind::buttonDown, raw->detail});
                        break;
                    case XCB_INPUT_RAW_MOTION:
                        // Consecutive moves say no more than one.
                        if (events.empty() || events.back().kind != RawInputKind::motion)
                            events.push_back({RawInputKind::motion, 0});
                        break;
                    default:
                        break;
                    }
                }
            }
        }
        if (xcb_connection_has_error(m_conn) && m_notifier)
            m_notifier->setEnabled(false);
        for (const auto& event : events) {
            // Handlers may subscribe or unsubscribe: walk a copy, skipping the ones ended.
            std::vector<Entry> receivers;
            for (const auto& [id, entry] : m_entries) {
                if (entry.kinds & kindBit(event.kind))
                    receivers.push_back(entry);
            }
            for (const auto& receiver : receivers) {
                if (*receiver.alive)
                    receiver.handler(event);
            }
        }
    }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    std::uint8_t m_opcode = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    std::vector<std::uint32_t> m_escapeKeys;
    KindMask m_selected = 0;
    QPointer<QSocketNotifier> m_notifier;
    std::map<std::uint64_t, Entry> m_entries;
    std::uint64_t m_nextID = 1;
};

RawInputMonitor* g_testingMonitor = nullptr;

} // namespace

RawInputMonitor& RawInputMonitor::shared() {
    if (g_testingMonitor)
        return *g_testingMonitor;
    // Kept to the end of the process: subscriptions may be dropped during static destruction.
    static auto* monitor = new X11RawInputMonitor;
    return *monitor;
}

void RawInputMonitor::setSharedForTesting(RawInputMonitor* monitor) {
    g_testingMonitor = monitor;
}

} // namespace zs
