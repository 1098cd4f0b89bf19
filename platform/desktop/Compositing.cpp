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
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const auto atom = ownReply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.c_str()), nullptr));
    if (!atom) {
        return false;
    }
    const xcb_atom_t selection = atom->atom;
    if (selection == XCB_ATOM_NONE) {
        return false; // only_if_exists: nobody ever claimed it
    }
    const auto owner = ownReply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace zs
