#include "Compositing.h"

#include "QtXcbConnection.h"
#include "XcbReply.h"

#include <cstdlib>
#include <string>
#include <xcb/xcb.h>

namespace zs {

bool compositingManagerRunning() {
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr) {
        return false;
    }
    // Qt opens the display's default screen; the selection names that screen's number.
    const char* display = std::getenv("DISPLAY");
    int screen = 0;
    if (display != nullptr) {
        const std::string text(display);
        const auto dot = text.rfind('.');
        const auto colon = text.rfind(':');
        if (dot != std::string::npos && colon != std::string::npos && dot > colon) {
            screen = std::atoi(text.c_str() + dot + 1);
        }
    }
    // The atom, once it exists, is the same for the server's life: it is asked for once.
    // (Main thread only, as the function is.)
    static xcb_connection_t* knownConnection = nullptr;
    static int knownScreen = -1;
    static xcb_atom_t known = XCB_ATOM_NONE;
    if (known == XCB_ATOM_NONE || knownConnection != connection || knownScreen != screen) {
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        const auto atom = ownReply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.c_str()),
            nullptr));
        if (!atom || atom->atom == XCB_ATOM_NONE) {
            return false; // only_if_exists: nobody ever claimed it
        }
        known = atom->atom;
        knownConnection = connection;
        knownScreen = screen;
    }
    const xcb_atom_t selection = known;
    const auto owner = ownReply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace zs
