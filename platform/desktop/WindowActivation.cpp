#include "WindowActivation.h"

#include "XcbReply.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace zs {

bool requestWindowActivation(std::uint32_t windowID) {
    if (windowID == 0)
        return false;
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn)) {
        xcb_disconnect(conn);
        return false;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    bool sent = false;
    static constexpr char kName[] = "_NET_ACTIVE_WINDOW";
    auto cookie = xcb_intern_atom(conn, 0, sizeof kName - 1, kName);
    if (const auto atom = ownReply(xcb_intern_atom_reply(conn, cookie, nullptr))) {
        if (it.rem) {
            xcb_client_message_event_t event;
            std::memset(&event, 0, sizeof event);
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = windowID;
            event.type = atom->atom;
            event.data.data32[0] = 2; // source indication: pager
            event.data.data32[1] = XCB_CURRENT_TIME;
            auto send = xcb_send_event_checked(conn, 0, it.data->root,
                                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                               reinterpret_cast<const char*>(&event));
            sent = !ownReply(xcb_request_check(conn, send));
        }
    }
    xcb_disconnect(conn);
    return sent;
}

} // namespace zs
