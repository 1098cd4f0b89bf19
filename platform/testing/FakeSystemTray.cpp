/*
 * Plays a system tray over its own X connection and offers helpers that inspect the screen from
 * outside. The constructor creates the window, takes the selection, announces it and starts a
 * thread; from then on that thread docks icons and drops those destroyed or moved away. The icon
 * list is shared with callers under a mutex, while the other fields are set before the thread
 * starts. A pipe wakes the thread for shutdown, and the connection is closed only after the join.
 * The screen helpers work through short-lived connections, so they see the windows of other
 * clients too.
 */
#include "FakeSystemTray.h"

#include "OpaquePixels.h"
#include "UniqueFd.h"
#include "XcbReply.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace zs::testing {

namespace {

// Creates the atom if the server lacks it, and gives XCB_ATOM_NONE when no reply comes.
xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
    const auto reply = ownReply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

constexpr std::uint32_t kRequestDock = 0;
constexpr std::uint32_t kEmbeddedNotify = 0;

} // namespace

struct FakeSystemTray::Impl {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t tray = XCB_WINDOW_NONE;
    xcb_atom_t opcode = XCB_ATOM_NONE;
    xcb_atom_t xembed = XCB_ATOM_NONE;
    QRect trayRect;
    QPoint iconOffset;
    QSize iconSize;
    bool valid = false;
    UniqueFd stopRead;
    UniqueFd stopWrite;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::uint32_t> icons;

    void dock(xcb_window_t icon) {
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, icon, XCB_CW_EVENT_MASK, &events);
        xcb_change_save_set(connection, XCB_SET_MODE_INSERT, icon);
        xcb_reparent_window(connection, icon, tray, std::int16_t(iconOffset.x()),
                            std::int16_t(iconOffset.y()));
        const std::uint32_t geometry[] = {
            std::uint32_t(iconOffset.x()), std::uint32_t(iconOffset.y()),
            std::uint32_t(iconSize.width()), std::uint32_t(iconSize.height())};
        xcb_configure_window(connection, icon,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             geometry);
        xcb_map_window(connection, icon);
        // Tells the icon that it is embedded and, in data32[3], by which window. Format 32 makes
        // the payload five 32-bit words; those not set here stay zero.
        xcb_client_message_event_t notify{};
        notify.response_type = XCB_CLIENT_MESSAGE;
        notify.format = 32;
        notify.window = icon;
        notify.type = xembed;
        notify.data.data32[0] = XCB_CURRENT_TIME;
        notify.data.data32[1] = kEmbeddedNotify;
        notify.data.data32[3] = tray;
        xcb_send_event(connection, 0, icon, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection);
        // Listed after the flush, so a caller who sees the icon knows that its docking requests
        // have been sent.
        std::lock_guard lock(mutex);
        icons.push_back(icon);
    }

    // A destruction can be reported twice, through the icon's own mask and the tray's substructure
    // mask; the second call finds nothing to erase.
    void forget(xcb_window_t window) {
        std::lock_guard lock(mutex);
        std::erase(icons, window);
    }

    void serve() {
        const int fd = xcb_get_file_descriptor(connection);
        for (;;) {
            // Drained before polling, because the constructor's round trips may already have read
            // events into xcb's queue, where poll() on the socket cannot see them.
            while (const auto event = ownReply(xcb_poll_for_event(connection))) {
                // Docking requests arrive through SendEvent, which sets the top bit: 161 & 0x7F
                // gives 33, a client message.
                const std::uint8_t type = event->response_type & 0x7F;
                if (type == XCB_CLIENT_MESSAGE) {
                    auto* message = reinterpret_cast<xcb_client_message_event_t*>(event.get());
                    if (message->type == opcode && message->format == 32 &&
                        message->data.data32[1] == kRequestDock)
                        dock(message->data.data32[2]);
                } else if (type == XCB_DESTROY_NOTIFY) {
                    forget(reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window);
                } else if (type == XCB_REPARENT_NOTIFY) {
                    auto* reparent = reinterpret_cast<xcb_reparent_notify_event_t*>(event.get());
                    // dock() causes such an event itself, with the tray as parent; any other
                    // parent means that the icon has left.
                    if (reparent->parent != tray)
                        forget(reparent->window);
                }
            }
            if (xcb_connection_has_error(connection))
                return;
            // The timeout only brings the loop back to its checks; shutdown comes through the pipe
            // and does not wait for it.
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
            if (::poll(fds, 2, 1000) < 0)
                continue;
            if (fds[1].revents)
                return;
        }
    }
};

FakeSystemTray::FakeSystemTray(QRect trayRect, QPoint iconOffset, QSize iconSize, QRgb background,
                               std::optional<QColor> foreground)
    : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.trayRect = trayRect;
    d.iconOffset = iconOffset;
    d.iconSize = iconSize;
    d.connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, which still has to be disconnected; the null
    // tells the destructor that this is done.
    if (xcb_connection_has_error(d.connection)) {
        xcb_disconnect(d.connection);
        d.connection = nullptr;
        return;
    }
    d.screen = xcb_setup_roots_iterator(xcb_get_setup(d.connection)).data;
    d.opcode = internAtom(d.connection, "_NET_SYSTEM_TRAY_OPCODE");
    d.xembed = internAtom(d.connection, "_XEMBED");
    const xcb_atom_t selection = internAtom(d.connection, "_NET_SYSTEM_TRAY_S0");
    const xcb_atom_t manager = internAtom(d.connection, "MANAGER");

    d.tray = xcb_generate_id(d.connection);
    // The values follow the mask bits in ascending order. The background loses its alpha, so
    // 0xFF303640 becomes the pixel 0x303640, and override-redirect keeps a window manager from
    // placing the window elsewhere.
    const std::uint32_t values[] = {std::uint32_t(background & 0xFFFFFF), 1,
                                    XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                        XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(d.connection, XCB_COPY_FROM_PARENT, d.tray, d.screen->root,
                      std::int16_t(trayRect.x()), std::int16_t(trayRect.y()),
                      std::uint16_t(trayRect.width()), std::uint16_t(trayRect.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, d.screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (foreground) {
        // Normal, error, warning and success, each as 16-bit red, green and blue.
        const QRgba64 c = foreground->rgba64();
        std::uint32_t colors[12] = {};
        for (int i = 0; i < 4; ++i) {
            // Group i starts at 3 * i, so success, the last, fills 9 to 11. An 8-bit channel of
            // 0x80 is 0x8080 in 16 bits.
            colors[3 * i] = c.red();
            colors[3 * i + 1] = c.green();
            colors[3 * i + 2] = c.blue();
        }
        xcb_change_property(d.connection, XCB_PROP_MODE_REPLACE, d.tray,
                            internAtom(d.connection, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL,
                            32, 12, colors);
    }
    xcb_map_window(d.connection, d.tray);
    xcb_set_selection_owner(d.connection, d.tray, selection, XCB_CURRENT_TIME);
    // Taking a selection has no reply, so ownership is read back. The answer also shows that the
    // server has already handled the window's creation and mapping.
    const auto owner = ownReply(xcb_get_selection_owner_reply(
        d.connection, xcb_get_selection_owner(d.connection, selection), nullptr));
    d.valid = owner && owner->owner == d.tray;
    if (!d.valid)
        return;

    // Sent once ownership is confirmed, so an icon that reacts at once finds the tray through the
    // selection.
    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = d.screen->root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = d.tray;
    xcb_send_event(d.connection, 0, d.screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&announce));
    xcb_flush(d.connection);

    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        d.valid = false;
        return;
    }
    d.stopRead.reset(stop[0]);
    d.stopWrite.reset(stop[1]);
    // d refers to the heap-allocated Impl, which outlives the thread because the destructor joins
    // it.
    d.thread = std::thread([&d] { d.serve(); });
}

FakeSystemTray::~FakeSystemTray() {
    Impl& d = *m_impl;
    if (d.thread.joinable()) {
        const char byte = 1;
        writeAll(d.stopWrite.get(), &byte, 1);
        d.thread.join();
    }
    if (d.connection) {
        if (d.tray != XCB_WINDOW_NONE)
            xcb_destroy_window(d.connection, d.tray);
        xcb_flush(d.connection);
        xcb_disconnect(d.connection);
    }
}

bool FakeSystemTray::isValid() const {
    return m_impl->valid;
}

std::vector<std::uint32_t> FakeSystemTray::dockedIcons() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->icons;
}

// Worked out from the constructor's arguments, without asking the server: a tray at (100, 50) with
// the default offset and size gives (104, 52), 22 by 22.
QRect FakeSystemTray::iconRect() const {
    return QRect(m_impl->trayRect.topLeft() + m_impl->iconOffset, m_impl->iconSize);
}

std::vector<QRect> mappedTopLevels() {
    std::vector<QRect> found;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return found;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto tree =
        ownReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            // A window may vanish after the tree was read; its replies are then null and it is
            // skipped.
            const auto attributes = ownReply(xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr));
            const auto geometry = ownReply(xcb_get_geometry_reply(
                connection, xcb_get_geometry(connection, children[i]), nullptr));
            if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                found.emplace_back(geometry->x, geometry->y, geometry->width, geometry->height);
        }
    }
    xcb_disconnect(connection);
    return found;
}

std::vector<QRect> mappedTopLevelsOfSize(QSize size) {
    std::vector<QRect> found;
    for (const QRect& frame : mappedTopLevels()) {
        if (frame.size() == size)
            found.push_back(frame);
    }
    return found;
}

QImage rootPicture(const QRect& rect) {
    QImage picture;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return picture;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The server refuses a rectangle that reaches outside the root, which leaves the reply null
    // and the picture too.
    const auto reply = ownReply(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(rect.x()),
                      std::int16_t(rect.y()), std::uint16_t(rect.width()),
                      std::uint16_t(rect.height()), ~0u),
        nullptr));
    // Only 24-bit depth stored as four bytes per pixel without row padding is accepted: 10 by 5
    // pixels must bring 200 bytes.
    if (reply && reply->depth == 24 &&
        xcb_get_image_data_length(reply.get()) == rect.width() * rect.height() * 4) {
        QImage view(xcb_get_image_data(reply.get()), rect.width(), rect.height(), rect.width() * 4,
                    QImage::Format_RGB32);
        // view only borrows the reply's memory, which is released on return, so the picture needs
        // its own copy.
        picture = view.copy();
        // What the screen shows is opaque whatever the clients left in the unused byte.
        setPixelsOpaque(reinterpret_cast<std::uint32_t*>(picture.bits()),
                        static_cast<std::size_t>(rect.width()) * rect.height());
    }
    xcb_disconnect(connection);
    return picture;
}

} // namespace zs::testing
