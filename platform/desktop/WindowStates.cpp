/*
 * Reads and changes how the window manager and the server treat a window: its _NET_WM_STATE, its
 * place in the stacking order and whether it is viewable. The functions keep no state between
 * calls; each takes Qt's connection and waits for the replies it needs. Keeping a window above
 * both writes the property and sends the manager a request, which covers a window not yet managed
 * as well as one that is.
 */
#include "WindowStates.h"

#include "QtXcbConnection.h"
#include "XcbReply.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace zs {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto reply = ownReply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    // The server is told to create missing atoms, so XCB_ATOM_NONE stands for a failed request.
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<xcb_atom_t> stateAtoms(xcb_connection_t* connection, std::uint32_t window,
                                   xcb_atom_t state) {
    auto reply = ownReply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024),
        nullptr));
    // A window without the property answers with type None, so absent and unreadable both give an
    // empty list.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 12 bytes are 3 atoms.
    return std::vector<xcb_atom_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_window_t rootOf(xcb_connection_t* connection, std::uint32_t window) {
    auto tree =
        ownReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    return tree ? tree->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

bool keepAboveOnAllDesktops(std::uint32_t window) {
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr || window == 0)
        return false;
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const std::array<xcb_atom_t, 2> wanted{internAtom(connection, "_NET_WM_STATE_ABOVE"),
                                           internAtom(connection, "_NET_WM_STATE_STICKY")};
    if (state == XCB_ATOM_NONE || wanted[0] == XCB_ATOM_NONE || wanted[1] == XCB_ATOM_NONE)
        return false;
    // The write below replaces the whole property, so the present states are read first and kept.
    // A window that already has ABOVE gets just STICKY added.
    std::vector<xcb_atom_t> atoms = stateAtoms(connection, window, state);
    for (xcb_atom_t atom : wanted)
        if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end())
            atoms.push_back(atom);
    // A window manager reads this property when the window is mapped, so it counts for one not
    // shown yet.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    // A managed window's state belongs to the window manager, which honours only requests.
    const xcb_window_t root = rootOf(connection, window);
    if (root != XCB_WINDOW_NONE) {
        // One message can change two states at once, which is why both atoms travel in it.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = state;
        event.data.data32[0] = 1; // _NET_WM_STATE_ADD
        event.data.data32[1] = wanted[0];
        event.data.data32[2] = wanted[1];
        event.data.data32[3] = 1; // from a normal application
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(connection);
    // The requests were sent unchecked, so true does not tell whether the manager followed them.
    return true;
}

QStringList netWmStateNames(std::uint32_t window) {
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr || window == 0)
        return {};
    QStringList names;
    // If the atom could not be had, the property request fails and the loop has nothing to visit.
    // Otherwise each name costs a round trip.
    for (xcb_atom_t atom :
         stateAtoms(connection, window, internAtom(connection, "_NET_WM_STATE"))) {
        auto reply = ownReply(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
        if (reply)
            names << QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                         xcb_get_atom_name_name_length(reply.get()));
    }
    return names;
}

bool stackBelowTopLevelOf(std::uint32_t overlay, std::uint32_t window) {
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr || overlay == XCB_WINDOW_NONE || window == XCB_WINDOW_NONE)
        return false;
    auto attributes = ownReply(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    // The ancestor whose parent is the root: a reparenting manager's frame.
    xcb_window_t topLevel = window;
    // Climbs at most 8 levels. For a client directly inside a frame, the first pass moves to the
    // frame and the second stops there, as its parent is the root.
    for (int depth = 0; depth < 8; ++depth) {
        auto tree = ownReply(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, topLevel), nullptr));
        if (!tree)
            return false;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            break;
        topLevel = tree->parent;
    }
    // A window cannot be stacked relative to itself; the server would answer with an error. This
    // happens when `window` lies inside the overlay.
    if (topLevel == overlay)
        return true;
    const std::uint32_t values[] = {topLevel, XCB_STACK_MODE_BELOW};
    // The two must be siblings for the server to accept this. The checked request waits for its
    // verdict, so a refusal gives false.
    const auto error = ownReply(xcb_request_check(
        connection, xcb_configure_window_checked(
                        connection, overlay,
                        XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values)));
    return !error;
}

bool isWindowViewable(std::uint32_t window) {
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr || window == 0)
        return false;
    const auto attributes = ownReply(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped, so a mapped window inside
    // an unmapped frame gives false.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace zs
