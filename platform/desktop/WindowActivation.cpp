/*
 * Talks to the X server through xcb to request window activation, read or set the input focus and
 * watch which window is active. One-off questions borrow the connection of queryConnection() and
 * wait for their replies. Watches share one ActivationWatcher with a connection of its own, so its
 * event selection and queue stay apart from those questions. A new watch is selected for and
 * checked once on a later turn; after that, property changes arrive through the socket notifier,
 * pass drain() and lead to check(), which takes a matching watch out before it calls back.
 */
#include "WindowActivation.h"

#include "Dispatch.h"
#include "XcbReply.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace zs {

namespace {

/// A connection of its own to $DISPLAY with the root of its default screen.
class RootConnection {
public:
    RootConnection() {
        int screenNumber = 0;
        m_conn = xcb_connect(nullptr, &screenNumber);
        // xcb_connect returns an object even when it fails, so the error has to be asked for.
        // Returning here leaves m_root at 0, which keeps ok() false.
        if (xcb_connection_has_error(m_conn))
            return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
        // Screens come as a list, so screen 1 is one step from the start; `rem` stops the walk if
        // the number lies past the end.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (it.rem)
            m_root = it.data->root;
    }
    // A failed connection has to be released this way too, so there is no test before it.
    ~RootConnection() { xcb_disconnect(m_conn); }
    RootConnection(const RootConnection&) = delete;
    RootConnection& operator=(const RootConnection&) = delete;

    // Can turn false later as well, once the server closes the connection.
    bool ok() const { return m_root != 0 && !xcb_connection_has_error(m_conn); }
    xcb_connection_t* conn() const { return m_conn; }
    xcb_window_t root() const { return m_root; }

    /// Asked of the server once per name: atoms never change while it runs.
    xcb_atom_t atom(const char* name) const {
        {
            // The lock covers the map but not the round trip. Two threads may therefore both ask
            // for a new name, and both store the same atom.
            std::lock_guard lock(m_atomsMutex);
            if (const auto found = m_atoms.find(name); found != m_atoms.end())
                return found->second;
        }
        // The 0 (only_if_exists) makes the server create a missing atom, so XCB_ATOM_NONE means
        // the request failed.
        const auto reply = ownReply(xcb_intern_atom_reply(
            m_conn, xcb_intern_atom(m_conn, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        // A failure is not cached, so the next call asks again.
        if (!reply)
            return XCB_ATOM_NONE;
        std::lock_guard lock(m_atomsMutex);
        m_atoms[name] = reply->atom;
        return reply->atom;
    }

    /// The first WINDOW value of a property, or none.
    std::optional<xcb_window_t> windowProperty(xcb_window_t window, xcb_atom_t property) const {
        const auto reply = ownReply(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
        // A missing property answers with format 0, and one of another type with an empty value;
        // both end here, before the value is read.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    mutable std::mutex m_atomsMutex;
    mutable std::map<std::string, xcb_atom_t> m_atoms;
};

/// The connection the one-off questions below share (they select no events): opening one is
/// about a third of a millisecond, and a capture asks several of them at its hot key. Opened
/// again when it broke or $DISPLAY names another server.
std::shared_ptr<RootConnection> queryConnection() {
    // Held while a connection is opened too, so callers arriving together do not each open one. A
    // caller still using a replaced connection keeps it alive through its shared_ptr.
    static std::mutex mutex;
    static std::shared_ptr<RootConnection> connection;
    static std::string display;
    const char* current = std::getenv("DISPLAY");
    const std::string wanted = current ? current : "";
    std::lock_guard lock(mutex);
    // A connection that failed to open also fails ok(), so the next call tries again.
    if (!connection || !connection->ok() || display != wanted) {
        connection = std::make_shared<RootConnection>();
        display = wanted;
    }
    return connection;
}

/// The watches of _NET_ACTIVE_WINDOW, on one connection whose root selection exists only
/// while a watch does.
class ActivationWatcher {
public:
    static ActivationWatcher& shared() {
        // Never deleted: the deleters of the watches hold a plain pointer to it and may run late
        // in the program's end.
        static auto* watcher = new ActivationWatcher;
        return *watcher;
    }

    std::shared_ptr<void> add(std::uint32_t windowID, std::function<void()> activated) {
        if (!connect())
            return nullptr;
        // Ids are not reused, so dropping a watch that has already fired erases nothing and cannot
        // hit a newer one.
        const std::uint64_t id = m_nextID++;
        m_watches[id] = Watch{windowID, std::move(activated)};
        select();
        // It may be active already: the answer then comes from the property as it stands.
        DispatchQueue::main().async([this] { check(); });
        // The pointer is just a non-null token; the deleter ends this one watch and leaves the
        // watcher alone.
        return std::shared_ptr<void>(this, [this, id](void*) {
            auto end = [this, id] {
                m_watches.erase(id);
                select();
            };
            // The map is changed on the main thread, so a drop elsewhere is posted there. Until
            // that turn comes, the callback can still run.
            if (DispatchQueue::isMainThread())
                end();
            else
                DispatchQueue::main().async(end);
        });
    }

private:
    struct Watch {
        std::uint32_t windowID = 0;
        std::function<void()> activated;
    };

    bool connect() {
        if (m_x)
            return m_x->ok();
        m_x = std::make_unique<RootConnection>();
        if (!m_x->ok())
            return false;
        m_active = m_x->atom("_NET_ACTIVE_WINDOW");
        if (auto* app = QCoreApplication::instance()) {
            m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_x->conn()),
                                             QSocketNotifier::Read, app);
            // With the application as context, drain() runs from its event loop and the connection
            // ends with it.
            QObject::connect(m_notifier, &QSocketNotifier::activated, app, [this] { drain(); });
        }
        return true;
    }

    void select() {
        if (!m_x || !m_x->ok())
            return;
        const bool wanted = !m_watches.empty();
        // A request goes out just when the first watch comes or the last one goes: adding a second
        // finds both flags true and returns.
        if (wanted == m_selected)
            return;
        // Event masks are kept per client, so 0 ends this connection's selection and touches no
        // other client's.
        const std::uint32_t mask = wanted ? XCB_EVENT_MASK_PROPERTY_CHANGE : 0;
        xcb_change_window_attributes(m_x->conn(), m_x->root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_x->conn());
        m_selected = wanted;
    }

    void drain() {
        if (!m_x)
            return;
        bool changed = false;
        // Polls until nothing is left, because events already in xcb's queue no longer make the
        // socket readable and would not wake the notifier again.
        while (const auto event = ownReply(xcb_poll_for_event(m_x->conn()))) {
            // The top bit marks an event sent by another client; it is masked off to compare the
            // bare type.
            if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window == m_x->root() && notify->atom == m_active)
                changed = true;
        }
        // The socket of a broken connection stays readable, so the notifier would fire without
        // end.
        if (xcb_connection_has_error(m_x->conn()) && m_notifier)
            m_notifier->setEnabled(false);
        // Several changes in one batch lead to one check, which reads the value as it is now.
        if (changed)
            check();
    }

    void check() {
        if (!m_x || !m_x->ok() || m_watches.empty())
            return;
        const auto active = m_x->windowProperty(m_x->root(), m_active);
        // Reading the property may have pulled events into xcb's queue.
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [this] { drain(); }, Qt::QueuedConnection);
        if (!active)
            return;
        // Due callbacks are moved out first, since one may add or drop watches and so change the
        // map during the loop.
        std::vector<std::function<void()>> due;
        for (auto it = m_watches.begin(); it != m_watches.end();) {
            if (it->second.windowID == *active) {
                due.push_back(std::move(it->second.activated));
                it = m_watches.erase(it);
            } else {
                ++it;
            }
        }
        // Comes before the callbacks: if the last watch fired, the selection ends here, and a
        // callback that adds a watch selects anew.
        select();
        for (auto& activated : due) {
            if (activated)
                activated();
        }
    }

    std::unique_ptr<RootConnection> m_x;
    xcb_atom_t m_active = 0;
    // The notifier is a child of the application and dies with it; QPointer then reads as null.
    QPointer<QSocketNotifier> m_notifier;
    std::map<std::uint64_t, Watch> m_watches;
    std::uint64_t m_nextID = 1;
    bool m_selected = false;
};

} // namespace

bool requestWindowActivation(std::uint32_t windowID) {
    if (windowID == 0)
        return false;
    const auto connection = queryConnection();
    if (!connection->ok())
        return false;
    const RootConnection& x = *connection;
    const xcb_atom_t activeWindow = x.atom("_NET_ACTIVE_WINDOW");
    if (activeWindow == XCB_ATOM_NONE)
        return false;
    xcb_client_message_event_t event;
    // Also leaves data32[2] at 0, which tells the manager that the requester has no active window
    // of its own.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windowID;
    event.type = activeWindow;
    event.data.data32[0] = 2; // source indication: pager
    event.data.data32[1] = XCB_CURRENT_TIME;
    // The target is named inside the event, but the event goes to the root with the substructure
    // masks, because that is where a window manager listens.
    const auto send = xcb_send_event_checked(x.conn(), 0, x.root(),
                                             XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                             reinterpret_cast<const char*>(&event));
    // Waits for the server's verdict; a null error means the event was accepted.
    return !ownReply(xcb_request_check(x.conn(), send));
}

bool windowManagerRunning() {
    const auto connection = queryConnection();
    if (!connection->ok())
        return false;
    const RootConnection& x = *connection;
    const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
    const auto window = x.windowProperty(x.root(), check);
    // A property left behind by a manager that has ended fails the second read: its window is
    // gone, or no longer names itself.
    return window && *window != XCB_WINDOW_NONE && x.windowProperty(*window, check) == window;
}

std::optional<std::uint32_t> inputFocusTopLevel() {
    const auto connection = queryConnection();
    if (!connection->ok())
        return std::nullopt;
    const RootConnection& x = *connection;
    const auto focus =
        ownReply(xcb_get_input_focus_reply(x.conn(), xcb_get_input_focus(x.conn()), nullptr));
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        focus->focus == x.root())
        return std::nullopt;
    xcb_window_t window = focus->focus;
    // Climbs one parent per round trip. If window 30 has the focus inside frame 20, a child of the
    // root, the first pass moves to 20 and the second returns it. A window destroyed on the way
    // gives none.
    for (;;) {
        const auto tree =
            ownReply(xcb_query_tree_reply(x.conn(), xcb_query_tree(x.conn(), window), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == x.root() || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
}

bool giveInputFocus(std::uint32_t windowID) {
    if (windowID == 0)
        return false;
    const auto connection = queryConnection();
    if (!connection->ok())
        return false;
    const RootConnection& x = *connection;
    const auto cookie =
        xcb_set_input_focus_checked(x.conn(), XCB_INPUT_FOCUS_PARENT, windowID, XCB_CURRENT_TIME);
    return !ownReply(xcb_request_check(x.conn(), cookie));
}

bool giveInputFocusToPointerRoot() {
    // PointerRoot is the value 1, so it passes the zero test in giveInputFocus() and travels as if
    // it were a window id.
    return giveInputFocus(XCB_INPUT_FOCUS_POINTER_ROOT);
}

std::shared_ptr<void> watchWindowActivation(std::uint32_t windowID,
                                            std::function<void()> activated) {
    if (windowID == 0)
        return nullptr;
    return ActivationWatcher::shared().add(windowID, std::move(activated));
}

} // namespace zs
