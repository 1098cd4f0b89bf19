/*
 * Takes a passive grab on one key combination or an active grab of the whole keyboard, and counts
 * the presses that arrive. Both constructors connect, try the grab and start a thread running
 * serve() only once it is granted. The thread then reads the events, and the two atomics carry the
 * stop request in and the count out. The destructor joins the thread before it disconnects, which
 * also ends the grab.
 */
#include "X11KeyHolder.h"

#include <atomic>
#include <cstdlib>
#include <poll.h>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace zs::testing {

struct X11KeyHolder::Impl {
    /// A connection of its own to $DISPLAY and its default screen's root; false without.
    bool connect() {
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection))
            return false;
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && roots.rem; ++i)
            xcb_screen_next(&roots);
        if (!roots.rem)
            return false;
        root = roots.data->root;
        return true;
    }

    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_keycode_t keycode = 0;
    std::uint16_t modifiers = 0;
    // Written before the thread starts, so serve() reads it without a lock.
    bool wholeKeyboard = false;
    bool holding = false;
    std::atomic<bool> stop{false};
    std::atomic<int> replayed{0};
    std::thread serving;

    void serve() {
        const int fd = xcb_get_file_descriptor(connection);
        while (!stop) {
            // The wait ends after 50 ms at the latest, so a stop request is noticed without any
            // key event.
            pollfd wait{fd, POLLIN, 0};
            ::poll(&wait, 1, 50);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                // The top bit marks events made with SendEvent; masking it off counts those
                // presses too.
                if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                    if (!wholeKeyboard) {
                        // The synchronous grab freezes the keyboard at the press until this
                        // request arrives, so it is flushed at once instead of waiting in the
                        // output buffer.
                        xcb_allow_events(connection, XCB_ALLOW_REPLAY_KEYBOARD, press->time);
                        xcb_flush(connection);
                    }
                    ++replayed;
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection))
                return;
        }
    }
};

X11KeyHolder::X11KeyHolder(std::uint32_t keysym, std::uint16_t modifiers)
    : m_impl(std::make_unique<Impl>()) {
    if (!m_impl->connect())
        return;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_impl->connection);
    xcb_keycode_t* codes = symbols ? xcb_key_symbols_get_keycode(symbols, keysym) : nullptr;
    // The list ends with XCB_NO_SYMBOL, so finding it first means no key gives the symbol.
    if (codes && codes[0] != XCB_NO_SYMBOL)
        m_impl->keycode = codes[0];
    std::free(codes);
    if (symbols)
        xcb_key_symbols_free(symbols);
    if (!m_impl->keycode)
        return;
    m_impl->modifiers = modifiers;
    const auto cookie =
        xcb_grab_key_checked(m_impl->connection, 1, m_impl->root, modifiers, m_impl->keycode,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
    if (xcb_generic_error_t* error = xcb_request_check(m_impl->connection, cookie)) {
        std::free(error);
        return;
    }
    m_impl->holding = true;
    // The raw pointer stays valid because the destructor joins the thread before m_impl is freed.
    m_impl->serving = std::thread([impl = m_impl.get()] { impl->serve(); });
}

X11KeyHolder::X11KeyHolder(WholeKeyboard) : m_impl(std::make_unique<Impl>()) {
    if (!m_impl->connect())
        return;
    m_impl->wholeKeyboard = true;
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
        m_impl->connection,
        xcb_grab_keyboard(m_impl->connection, 0, m_impl->root, XCB_CURRENT_TIME,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    // A refusal comes as a status in a normal reply, not as an error, so both are tested.
    m_impl->holding = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
    if (m_impl->holding)
        m_impl->serving = std::thread([impl = m_impl.get()] { impl->serve(); });
}

X11KeyHolder::~X11KeyHolder() {
    m_impl->stop = true;
    // Not joinable when the constructor gave up before starting the thread.
    if (m_impl->serving.joinable())
        m_impl->serving.join();
    if (m_impl->connection)
        xcb_disconnect(m_impl->connection);
}

bool X11KeyHolder::isHolding() const {
    return m_impl->holding;
}

int X11KeyHolder::replayedPresses() const {
    return m_impl->replayed;
}

} // namespace zs::testing
