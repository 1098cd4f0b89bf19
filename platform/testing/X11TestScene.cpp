/*
 * Builds windows and RandR monitors for tests with raw xcb requests on one connection. The window
 * methods follow one course: create, describe through properties, map, record the top-level id and
 * call sync(), so that other clients find the finished window when the method returns. Impl keeps
 * the lists of what was made, and the destructor works through them. The other methods use the
 * connection or the screen without a check, so they may be called only while isValid() is true.
 */
#include "X11TestScene.h"

#include "XcbReply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace zs::testing {

struct X11TestScene::Impl {
    xcb_connection_t* connection = nullptr;
    // Points into the setup data of the connection and is usable only until the disconnect.
    xcb_screen_t* screen = nullptr;
    // Name atoms of the monitors that were set; the same values serve as the display ids given to
    // the caller.
    std::vector<xcb_atom_t> monitors;
    // Top-level windows only, since destroying one also destroys its children.
    std::vector<xcb_window_t> windows;

    xcb_atom_t atom(const std::string& name) {
        const auto reply = ownReply(xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // What window lists read of a client: its title and class, and for a window a manager
    // would have mapped, the normal WM_STATE.
    void describeClient(xcb_window_t window, const std::string& title, bool managed) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()),
                            title.data());
        // WM_CLASS holds two strings, instance and class, each with its closing null. sizeof
        // counts them all, 7 + 1 + 11 + 1 = 20 bytes, where strlen would stop after 7.
        const char wmClass[] = "zs-test\0ZsTestScene";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        if (!managed)
            return;
        const xcb_atom_t wmState = atom("WM_STATE");
        // The first value, 1, is NormalState; the second is the icon window, of which there is
        // none.
        const std::uint32_t normalState[] = {1, XCB_WINDOW_NONE};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2,
                            normalState);
    }

    // libxcb 1.15 sizes the SetMonitor request wrongly and breaks the connection, so the
    // request is put together here.
    bool setMonitor(const xcb_randr_monitor_info_t& monitor, xcb_randr_output_t output) {
        // The fixed start of the request. xcb_send_request fills in the two opcodes and the
        // length, so they begin as 0.
        struct {
            std::uint8_t major, minor;
            std::uint16_t length;
            std::uint32_t window;
        } header{0, 0, 0, screen->root};
        // xcb_send_request may use the two entries in front of the vector it is given, so the data
        // starts at index 2 and the first two stay reserved.
        iovec parts[5];
        parts[2].iov_base = &header;
        parts[2].iov_len = sizeof header;
        parts[3].iov_base = const_cast<xcb_randr_monitor_info_t*>(&monitor);
        parts[3].iov_len = sizeof monitor;
        parts[4].iov_base = &output;
        // The output follows the monitor only if nOutput announces it: 8 + 24 + 4 = 36 bytes with
        // an output, 32 without.
        parts[4].iov_len = monitor.nOutput > 0 ? sizeof output : 0;
        // 3 counts the parts that are sent. The closing 1 marks a request without a reply, so
        // success can be learnt only from the check below.
        xcb_protocol_request_t request{3, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        const unsigned sequence =
            xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &request);
        return !ownReply(xcb_request_check(connection, xcb_void_cookie_t{sequence}));
    }
};

X11TestScene::X11TestScene() : m_impl(std::make_unique<Impl>()) {
    m_impl->connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_impl->connection)) {
        xcb_disconnect(m_impl->connection);
        // Null is what isValid() tests, and it makes the destructor return at once.
        m_impl->connection = nullptr;
        return;
    }
    m_impl->screen = xcb_setup_roots_iterator(xcb_get_setup(m_impl->connection)).data;
}

X11TestScene::~X11TestScene() {
    if (m_impl->connection == nullptr)
        return;
    for (xcb_window_t w : m_impl->windows)
        xcb_destroy_window(m_impl->connection, w);
    // Monitors belong to the server and would outlive the connection, unlike the windows.
    for (xcb_atom_t name : m_impl->monitors)
        xcb_randr_delete_monitor(m_impl->connection, m_impl->screen->root, name);
    // Sends what is still buffered and waits for it; the removals could otherwise be lost with the
    // disconnect.
    sync();
    xcb_disconnect(m_impl->connection);
}

bool X11TestScene::isValid() const {
    return m_impl->connection != nullptr;
}

QRect X11TestScene::rootRect() const {
    return QRect(0, 0, m_impl->screen->width_in_pixels, m_impl->screen->height_in_pixels);
}

std::vector<std::uint32_t> X11TestScene::setMonitors(const std::vector<QRect>& rects) {
    auto* c = m_impl->connection;
    const auto version =
        ownReply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    // Monitor requests came with RandR 1.5.
    if (!version || version->minor_version < 5)
        return {};
    const auto resources = ownReply(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, m_impl->screen->root), nullptr));
    // Stays 0 when the server lists no output; the first monitor is then set without one, like the
    // others.
    xcb_randr_output_t output = 0;
    if (resources && xcb_randr_get_screen_resources_current_outputs_length(resources.get()) > 0)
        output = xcb_randr_get_screen_resources_current_outputs(resources.get())[0];

    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const xcb_atom_t name = m_impl->atom("ZS-TEST-" + std::to_string(i));
        xcb_randr_monitor_info_t monitor{};
        monitor.name = name;
        monitor.primary = i == 0 ? 1 : 0;
        monitor.nOutput = i == 0 && output != 0 ? 1 : 0;
        monitor.x = static_cast<std::int16_t>(rects[i].x());
        monitor.y = static_cast<std::int16_t>(rects[i].y());
        monitor.width = static_cast<std::uint16_t>(rects[i].width());
        monitor.height = static_cast<std::uint16_t>(rects[i].height());
        // Four pixels to the millimetre are about 102 dpi: a width of 1920 becomes 480 mm.
        monitor.width_in_millimeters = static_cast<std::uint32_t>(rects[i].width() / 4);
        monitor.height_in_millimeters = static_cast<std::uint32_t>(rects[i].height() / 4);
        // Names repeat from call to call (ZS-TEST-0, ZS-TEST-1 and so on), so a monitor left under
        // this name goes first. If there is none, the error of this unchecked request lands in the
        // event queue, which this class does not read.
        xcb_randr_delete_monitor(c, m_impl->screen->root, name);
        // Monitors set before the failure are already recorded, so the destructor still deletes
        // them although the caller gets an empty list.
        if (!m_impl->setMonitor(monitor, output))
            return {};
        m_impl->monitors.push_back(name);
        ids.push_back(name);
    }
    sync();
    return ids;
}

std::uint32_t X11TestScene::addWindow(const QRect& rect, QColor colour, const std::string& title,
                                      const std::vector<std::pair<QRect, QColor>>& patches,
                                      std::int32_t pid) {
    auto* c = m_impl->connection;
    auto makeWindow = [&](xcb_window_t parent, const QRect& r, QColor fill, bool topLevel) {
        const xcb_window_t w = xcb_generate_id(c);
        // The values must follow the order of the mask bits, background pixel before
        // override-redirect. The mask drops the alpha of rgb(): opaque red, 0xffff0000, becomes
        // 0xff0000.
        const std::uint32_t values[] = {fill.rgb() & 0xffffffu, topLevel ? 1u : 0u};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, parent, static_cast<std::int16_t>(r.x()),
                          static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
                          static_cast<std::uint16_t>(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_impl->screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        return w;
    };
    // Override-redirect keeps the position exact even if a window manager runs.
    const xcb_window_t window = makeWindow(m_impl->screen->root, rect, colour, true);
    m_impl->describeClient(window, title, false);
    if (pid > 0) {
        const std::uint32_t value = static_cast<std::uint32_t>(pid);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_impl->atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &value);
    }
    // Children mapped under an unmapped parent stay hidden, so the patches come into view together
    // with the window.
    for (const auto& [r, fill] : patches)
        xcb_map_window(c, makeWindow(window, r, fill, false));
    xcb_map_window(c, window);
    m_impl->windows.push_back(window);
    sync();
    return window;
}

std::pair<std::uint32_t, std::uint32_t>
X11TestScene::addFramedWindow(const QRect& frameRect, QColor frameColour, const QRect& clientRect,
                              QColor clientColour, const std::string& title) {
    auto* c = m_impl->connection;
    auto makeWindow = [&](xcb_window_t parent, const QRect& r, QColor fill) {
        const xcb_window_t w = xcb_generate_id(c);
        const std::uint32_t values[] = {fill.rgb() & 0xffffffu};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, parent, static_cast<std::int16_t>(r.x()),
                          static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
                          static_cast<std::uint16_t>(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_impl->screen->root_visual, XCB_CW_BACK_PIXEL, values);
        return w;
    };
    // Neither window is override-redirect, so a running window manager would be asked to map the
    // frame and could move it.
    const xcb_window_t frame = makeWindow(m_impl->screen->root, frameRect, frameColour);
    const xcb_window_t client = makeWindow(frame, clientRect, clientColour);
    // WM_STATE goes on the client alone: a search downwards from the top-level frame recognises
    // the real window by it.
    m_impl->describeClient(client, title, true);
    xcb_map_window(c, client);
    xcb_map_window(c, frame);
    // The client is left out because it is destroyed along with its frame.
    m_impl->windows.push_back(frame);
    sync();
    return {frame, client};
}

std::uint32_t X11TestScene::addArgbWindow(const QRect& rect, QColor colour, int transparentCorner,
                                          const std::string& title) {
    auto* c = m_impl->connection;
    xcb_visualid_t visual = 0;
    // Looks for a TrueColor visual at depth 32. The break leaves only the inner loop; the outer
    // one ends because visual is no longer 0.
    for (auto depths = xcb_screen_allowed_depths_iterator(m_impl->screen);
         depths.rem > 0 && visual == 0; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32)
            continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                visual = visuals.data->visual_id;
                break;
            }
        }
    }
    if (visual == 0)
        return 0;
    // A window whose visual differs from its parent's needs a colormap made for that visual.
    const xcb_colormap_t colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, m_impl->screen->root, visual);
    auto makeWindow = [&](xcb_window_t parent, const QRect& r, std::uint32_t pixel) {
        const xcb_window_t w = xcb_generate_id(c);
        // Again in mask order. The border pixel has to be given although the border is 0 wide: by
        // default the border is copied from the parent, which the server refuses with a match
        // error when the depths differ.
        const std::uint32_t values[] = {pixel, 0, colormap};
        xcb_create_window(c, 32, w, parent, static_cast<std::int16_t>(r.x()),
                          static_cast<std::int16_t>(r.y()), static_cast<std::uint16_t>(r.width()),
                          static_cast<std::uint16_t>(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP,
                          values);
        return w;
    };
    // The top byte is the alpha that a compositor reads, so 0xff makes the colour opaque; red
    // becomes 0xffff0000.
    const xcb_window_t window =
        makeWindow(m_impl->screen->root, rect, 0xff000000u | (colour.rgb() & 0xffffffu));
    const int k = transparentCorner;
    if (k > 0) {
        // Each corner is a child window with pixel 0, hence alpha 0. In a window of 100 by 80 with
        // k = 10 they sit at (0, 0), (90, 0), (0, 70) and (90, 70).
        for (QPoint at : {QPoint(0, 0), QPoint(rect.width() - k, 0), QPoint(0, rect.height() - k),
                          QPoint(rect.width() - k, rect.height() - k)})
            xcb_map_window(c, makeWindow(window, QRect(at, QSize(k, k)), 0));
    }
    m_impl->describeClient(window, title, true);
    xcb_map_window(c, window);
    xcb_free_colormap(c, colormap);
    m_impl->windows.push_back(window);
    sync();
    return window;
}

std::uint32_t X11TestScene::addClientWindow(const QRect& rect, const QImage& picture,
                                            const std::string& title, const std::string& text,
                                            std::uint8_t unusedByte, bool managed) {
    auto* c = m_impl->connection;
    xcb_screen_t* screen = m_impl->screen;
    const auto width = static_cast<std::uint16_t>(rect.width());
    const auto height = static_cast<std::uint16_t>(rect.height());
    // The picture becomes the window's background, so the server repaints it after an exposure and
    // no event has to be handled here.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, width, height);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, 5, "fixed");
    // In mask order: black foreground, white background, font. The text request also fills the box
    // behind the letters with the background.
    const std::uint32_t gcValues[] = {0x000000u, 0xffffffu, font};
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, gcValues);

    // scaled() ignores the aspect ratio by default, so the image gets exactly the rectangle's
    // size. RGB32 stores 4 bytes per pixel, and its rows need no padding.
    QImage pixels = picture.scaled(rect.size()).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(pixels.scanLine(y));
        // With unusedByte 0x80, a pixel 0xff102030 becomes 0x80102030.
        for (int x = 0; x < pixels.width(); ++x)
            line[x] = (line[x] & 0xffffffu) | (std::uint32_t(unusedByte) << 24);
    }
    // In bands, well below the server's request size.
    const int band = std::max(1, (1 << 18) / std::max(1, pixels.width()));
    for (int top = 0; top < pixels.height(); top += band) {
        // The last band takes what is left: 1080 rows make seven bands of 136 and one of 128.
        const int rows = std::min(band, pixels.height() - top);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width,
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(top), 0,
                      screen->root_depth, static_cast<std::uint32_t>(rows * pixels.bytesPerLine()),
                      pixels.constScanLine(top));
    }
    // The request stores the text length in one byte, so longer text is cut after 255 characters.
    if (!text.empty())
        xcb_image_text_8(c, static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), 255)),
                         pixmap, gc, 8, 60, text.c_str());
    xcb_free_gc(c, gc);
    xcb_close_font(c, font);

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {pixmap, managed ? 0u : 1u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                      width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    // Only the id is given up; the server keeps the pixmap as long as the window uses it as
    // background.
    xcb_free_pixmap(c, pixmap);
    // False even for a managed window, because a real window manager writes WM_STATE itself when
    // it takes the window over.
    m_impl->describeClient(window, title, false);
    if (managed) {
        // WM_NORMAL_HINTS: USPosition | USSize | PPosition | PSize, then x, y, width, height.
        std::uint32_t hints[18] = {1 | 2 | 4 | 8, std::uint32_t(rect.x()), std::uint32_t(rect.y()),
                                   width, height};
        // The property is always 18 values long; those after the height stay 0, and no flag
        // announces them. It must be in place before the window is mapped, when a manager reads
        // it.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    }
    xcb_map_window(c, window);
    m_impl->windows.push_back(window);
    sync();
    return window;
}

void X11TestScene::setCardinals(std::uint32_t window, const std::string& property,
                                const std::vector<std::uint32_t>& values) {
    // At format 32 the length counts values, not bytes. The old content is replaced as a whole, so
    // an empty vector leaves an empty property.
    xcb_change_property(m_impl->connection, XCB_PROP_MODE_REPLACE, window, m_impl->atom(property),
                        XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(values.size()),
                        values.data());
    sync();
}

// Asks for the input focus just to get a reply. The server handles the requests of one connection
// in order, so the answer proves that all earlier ones are done, and waiting for it also flushes
// the buffer. It says nothing about how far a window manager has come with a newly mapped window.
void X11TestScene::sync() {
    auto* c = m_impl->connection;
    ownReply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace zs::testing
