/*
 * Asks the X server how long keyboard and pointer have been idle, through one process-wide object
 * that tests can replace. InputIdle::shared() builds the real implementation on first use under a
 * mutex and hands out shared ownership, so a caller's object survives a later replacement. Queries
 * work on a connection of their own and do not touch that shared state.
 */
#include "InputIdle.h"

#include "XcbReply.h"

#include <mutex>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace zs {

namespace {

class XcbInputIdle final : public InputIdle {
public:
    std::optional<double> secondsSinceLastInput() override {
        // A short-lived connection: the query is rare (every few seconds at most) and this
        // keeps it off Qt's connection and safe from any thread.
        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
        std::optional<double> seconds;
        if (connection && !xcb_connection_has_error(connection)) {
            xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
            // The roots can run out before the default screen is reached, hence the rem test here
            // and again before data is used.
            for (int i = 0; i < screenNumber && it.rem; ++i)
                xcb_screen_next(&it);
            if (it.rem) {
                auto reply = ownReply(xcb_screensaver_query_info_reply(
                    connection, xcb_screensaver_query_info(connection, it.data->root), nullptr));
                // Without a reply the result stays empty; with one, 1500 ms becomes 1.5.
                if (reply)
                    seconds = reply->ms_since_user_input / 1000.0;
            }
        }
        // xcb_connect returns an object even when connecting failed, so a connection in error is
        // disconnected too.
        if (connection)
            xcb_disconnect(connection);
        return seconds;
    }
};

struct Shared {
    std::mutex mutex;
    std::shared_ptr<InputIdle> idle;
};

Shared& sharedState() {
    static Shared state;
    return state;
}

} // namespace

std::shared_ptr<InputIdle> InputIdle::shared() {
    Shared& state = sharedState();
    const std::lock_guard lock(state.mutex);
    if (!state.idle)
        state.idle = std::make_shared<XcbInputIdle>();
    return state.idle;
}

void InputIdle::setSharedForTesting(std::shared_ptr<InputIdle> idle) {
    Shared& state = sharedState();
    const std::lock_guard lock(state.mutex);
    state.idle = std::move(idle);
}

} // namespace zs
