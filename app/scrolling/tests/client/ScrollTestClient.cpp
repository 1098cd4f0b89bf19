// Shows rows of a known synthetic page in a window of its own, scrolled by the wheel: button 5
// moves the content up by the step, button 4 down, within the page. After every redraw it
// prints "offset N" once the server has the new pixels.
//   zs_scroll_test_client x y width height step pageHeight seed
#include "SyntheticPage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

struct Free {
    void operator()(void* p) const { std::free(p); }
};

void roundTrip(xcb_connection_t* c) {
    std::unique_ptr<xcb_get_input_focus_reply_t, Free> reply(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: x y width height step pageHeight seed\n");
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const int step = std::atoi(argv[5]);
    const int pageHeight = std::atoi(argv[6]);
    const auto seed = static_cast<unsigned>(std::atoi(argv[7]));
    const QImage page = zs::testing::SyntheticPage(width, pageHeight, {}, seed).render();

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const xcb_pixmap_t buffer = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, buffer, window, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);

    // Rows per request within the server's request size.
    const std::uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
    const int band = std::max(1, static_cast<int>(maxBytes / (static_cast<unsigned>(width) * 4)));
    int offset = 0;
    const auto draw = [&] {
        for (int row = 0; row < height; row += band) {
            const int rows = std::min(band, height - row);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, buffer, gc,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), 0,
                          static_cast<std::int16_t>(row), 0, screen->root_depth,
                          static_cast<std::uint32_t>(rows * width * 4),
                          page.constScanLine(offset + row));
        }
        // One request puts the whole viewport on screen, so no grab sees half a frame.
        xcb_copy_area(c, buffer, window, gc, 0, 0, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
        roundTrip(c);
        std::printf("offset %d\n", offset);
        std::fflush(stdout);
    };
    while (auto* event = xcb_wait_for_event(c)) {
        std::unique_ptr<xcb_generic_event_t, Free> owned(event);
        switch (event->response_type & 0x7f) {
        case XCB_EXPOSE:
            if (reinterpret_cast<xcb_expose_event_t*>(event)->count == 0)
                draw();
            break;
        case XCB_BUTTON_PRESS: {
            const int button = reinterpret_cast<xcb_button_press_event_t*>(event)->detail;
            if (button == 5)
                offset = std::min(offset + step, pageHeight - height);
            else if (button == 4)
                offset = std::max(offset - step, 0);
            else
                break;
            draw();
            break;
        }
        default:
            break;
        }
    }
    xcb_disconnect(c);
    return 0;
}
