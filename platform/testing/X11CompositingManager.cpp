/*
 * Redirects the root's subwindows and claims the compositing selection over one private
 * connection, which the constructor sets up step by step. A step that fails ends construction
 * early and leaves the later fields at their defaults, so the fields of Impl record how far it
 * came. isValid() and the destructor read nothing but those fields.
 */
#include "X11CompositingManager.h"

#include "XcbReply.h"

#include <string>
#include <xcb/composite.h>
#include <xcb/xcb.h>

namespace zs::testing {

struct X11CompositingManager::Impl {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t owner = XCB_WINDOW_NONE;
    // Doubles as the ownership flag: it is set back to XCB_ATOM_NONE when the claim is not
    // confirmed.
    xcb_atom_t selection = XCB_ATOM_NONE;
    bool redirected = false;
};

X11CompositingManager::X11CompositingManager() : m_impl(std::make_unique<Impl>()) {
    int screenNumber = 0;
    auto* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        // xcb_connect returns an object even on failure, and it has to be released. The member
        // stays null, so the destructor does nothing.
        xcb_disconnect(c);
        return;
    }
    m_impl->connection = c;
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    // With screen number 1, for example, the loop steps once and stops at the second root.
    for (int i = 0; i < screenNumber && roots.rem > 0; ++i)
        xcb_screen_next(&roots);
    m_impl->screen = roots.data;
    const auto version = ownReply(
        xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
    if (!version)
        return;
    // Automatic redirection may be shared; a manual one held by another client refuses it.
    if (ownReply(
            xcb_request_check(c, xcb_composite_redirect_subwindows_checked(
                                     c, m_impl->screen->root, XCB_COMPOSITE_REDIRECT_AUTOMATIC))))
        return;
    m_impl->redirected = true;

    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    const auto atom = ownReply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    if (!atom)
        return;
    m_impl->selection = atom->atom;
    // A selection needs a window as its owner. This one is input-only and lies outside the screen,
    // so it never shows.
    m_impl->owner = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_impl->owner, m_impl->screen->root, -10, -10, 1, 1,
                      0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_set_selection_owner(c, m_impl->owner, m_impl->selection, XCB_CURRENT_TIME);
    // Setting the owner has no reply, so the claim is read back.
    const auto owner = ownReply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_impl->selection), nullptr));
    // Clearing the atom also keeps the destructor from taking the selection away from another
    // owner.
    if (!owner || owner->owner != m_impl->owner)
        m_impl->selection = XCB_ATOM_NONE;
}

X11CompositingManager::~X11CompositingManager() {
    auto* c = m_impl->connection;
    if (c == nullptr)
        return;
    if (m_impl->selection != XCB_ATOM_NONE)
        xcb_set_selection_owner(c, XCB_WINDOW_NONE, m_impl->selection, XCB_CURRENT_TIME);
    if (m_impl->owner != XCB_WINDOW_NONE)
        xcb_destroy_window(c, m_impl->owner);
    if (m_impl->redirected)
        xcb_composite_unredirect_subwindows(c, m_impl->screen->root,
                                            XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    // The reply arrives after the server has handled the requests before it, so the selection and
    // the redirection are gone when the destructor returns.
    ownReply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

bool X11CompositingManager::isValid() const {
    return m_impl->redirected && m_impl->selection != XCB_ATOM_NONE;
}

} // namespace zs::testing
