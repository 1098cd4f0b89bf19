/*
 * Takes the window manager's place on an X server through a connection of its own. The constructor
 * claims the root, publishes the check window and then starts a thread, which records each
 * activation request and names its window on the root. That thread and the caller share one xcb
 * connection, which xcb allows; the request list is guarded by the mutex.
 */
#include "EwmhStandIn.h"

#include "XcbReply.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <thread>
#include <xcb/xcb.h>

namespace zs::testing {

struct EwmhStandIn::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_window_t check = 0;
    xcb_atom_t supportingCheck = 0;
    xcb_atom_t active = 0;
    bool valid = false;
    std::atomic<bool> stop{false};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::uint32_t> requests;

    xcb_atom_t atom(const char* name) {
        const auto reply = ownReply(xcb_intern_atom_reply(
            conn, xcb_intern_atom(conn, 0, std::uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : 0;
    }

    void setWindowProperty(xcb_window_t window, xcb_atom_t property, xcb_window_t value) {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_WINDOW, 32, 1,
                            &value);
        xcb_flush(conn);
    }

    void serve() {
        // A reply awaited on another thread can move an event into xcb's queue without waking this
        // poll, so the 50 ms timeout bounds how long such an event, or the stop flag, goes unseen.
        pollfd fd{xcb_get_file_descriptor(conn), POLLIN, 0};
        while (!stop) {
            ::poll(&fd, 1, 50);
            while (const auto event = ownReply(xcb_poll_for_event(conn))) {
                // The top bit marks events sent by a client, so 161 (33 + 128) still counts as a
                // client message.
                if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                    auto* message = reinterpret_cast<xcb_client_message_event_t*>(event.get());
                    if (message->type == active) {
                        {
                            // Recorded before the property changes, so whoever sees the new active
                            // window also finds its request in the list.
                            std::lock_guard lock(mutex);
                            requests.push_back(message->window);
                        }
                        setWindowProperty(root, active, message->window);
                    }
                }
            }
            if (xcb_connection_has_error(conn))
                return;
        }
    }
};

EwmhStandIn::EwmhStandIn() : m_impl(std::make_unique<Impl>()) {
    auto& d = *m_impl;
    int screenNumber = 0;
    d.conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(d.conn))
        return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(d.conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    d.root = it.data->root;
    // Requests to activate reach the client that redirects the root's children: one at a time.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    // The checked request yields an error when another client already redirects the root; null
    // means the claim succeeded.
    if (ownReply(xcb_request_check(d.conn, xcb_change_window_attributes_checked(
                                               d.conn, d.root, XCB_CW_EVENT_MASK, &mask))))
        return;
    d.supportingCheck = d.atom("_NET_SUPPORTING_WM_CHECK");
    d.active = d.atom("_NET_ACTIVE_WINDOW");
    d.check = xcb_generate_id(d.conn);
    xcb_create_window(d.conn, XCB_COPY_FROM_PARENT, d.check, d.root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The check window names itself too, so a client following the root's property can tell a live
    // window from a stale id.
    d.setWindowProperty(d.check, d.supportingCheck, d.check);
    d.setWindowProperty(d.root, d.supportingCheck, d.check);
    // The round trip makes the server handle the requests above before the constructor returns.
    ownReply(xcb_get_input_focus_reply(d.conn, xcb_get_input_focus(d.conn), nullptr));
    d.valid = true;
    // Started last, because serve() reads root and active without a lock.
    d.thread = std::thread([&d] { d.serve(); });
}

EwmhStandIn::~EwmhStandIn() {
    auto& d = *m_impl;
    // The thread ends first, or serve() could write the active window back after its deletion.
    d.stop = true;
    if (d.thread.joinable())
        d.thread.join();
    if (d.valid) {
        xcb_delete_property(d.conn, d.root, d.supportingCheck);
        xcb_delete_property(d.conn, d.root, d.active);
        xcb_destroy_window(d.conn, d.check);
        ownReply(xcb_get_input_focus_reply(d.conn, xcb_get_input_focus(d.conn), nullptr));
    }
    xcb_disconnect(d.conn);
}

bool EwmhStandIn::isValid() const {
    return m_impl->valid;
}

void EwmhStandIn::setActiveWindow(std::uint32_t window) {
    m_impl->setWindowProperty(m_impl->root, m_impl->active, window);
    ownReply(xcb_get_input_focus_reply(m_impl->conn, xcb_get_input_focus(m_impl->conn), nullptr));
}

std::vector<std::uint32_t> EwmhStandIn::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

} // namespace zs::testing
