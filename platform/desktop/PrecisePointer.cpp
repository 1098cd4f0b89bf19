/*
 * Keeps the root positions of the last 64 pointer events read from Qt's X connection and finds one
 * again by server time and nearness. `install` puts a native event filter into the application;
 * the filter notes core and XInput 2 button and motion events in a ring and swallows nothing.
 * `rootPositionOf` walks that ring from the newest entry back. Until `install` has succeeded,
 * lookups give none.
 */
#include "PrecisePointer.h"

#include "QtXcbConnection.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QLineF>
#include <algorithm>
#include <array>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace zs {

namespace {

class PointerFilter final : public QAbstractNativeEventFilter {
public:
    explicit PointerFilter(xcb_connection_t* connection) {
        if (const auto* xi = xcb_get_extension_data(connection, &xcb_input_id);
            xi != nullptr && xi->present)
            m_inputOpcode = xi->major_opcode;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // Masks off the bit that marks events made with SendEvent, so that both kinds match.
        switch (event->response_type & ~0x80) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY: {
            // The three core events share their layout up to the root position.
            const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
            remember(e->time, QPointF(e->root_x, e->root_y));
            break;
        }
        case XCB_GE_GENERIC: {
            const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            // Generic events carry their extension's major opcode; without XInput it stays 0 and
            // they are passed over.
            if (m_inputOpcode == 0 || ge->extension != m_inputOpcode)
                break;
            if (ge->event_type == XCB_INPUT_BUTTON_PRESS ||
                ge->event_type == XCB_INPUT_BUTTON_RELEASE || ge->event_type == XCB_INPUT_MOTION) {
                const auto* e = reinterpret_cast<const xcb_input_button_press_event_t*>(event);
                // XInput 2 sends 16.16 fixed-point coordinates: 98304 is 1.5 pixels.
                remember(e->time, QPointF(e->root_x / 65536.0, e->root_y / 65536.0));
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

    struct Reported {
        std::uint32_t time = 0;
        QPointF root;
    };
    /// The latest events read, newest last: enough for what Qt holds queued at once.
    std::array<Reported, 64> m_reported{};
    std::size_t m_count = 0;

private:
    void remember(std::uint32_t time, QPointF root) {
        // `m_count` counts events, not slots: at 70 the next one overwrites slot 6.
        m_reported[m_count % m_reported.size()] = {time, root};
        ++m_count;
    }

    std::uint8_t m_inputOpcode = 0;
};

PointerFilter* g_filter = nullptr;

} // namespace

void PrecisePointer::install() {
    if (g_filter != nullptr || QCoreApplication::instance() == nullptr)
        return;
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr)
        return;
    // Lives as long as the application that holds it.
    g_filter = new PointerFilter(connection);
    QCoreApplication::instance()->installNativeEventFilter(g_filter);
}

std::optional<QPointF> PrecisePointer::rootPositionOf(std::uint64_t timestamp,
                                                      QPointF approximateRoot, double tolerance) {
    if (g_filter == nullptr)
        return std::nullopt;
    const std::size_t kept = std::min(g_filter->m_count, g_filter->m_reported.size());
    // With `m_count` at 70, the walk goes from slot 5 down and round to slot 6. `kept` stops the
    // subtraction from going below zero.
    for (std::size_t back = 1; back <= kept; ++back) {
        const auto& reported =
            g_filter->m_reported[(g_filter->m_count - back) % g_filter->m_reported.size()];
        // X server time has 32 bits, so the timestamp is cut to match. Events can share a
        // millisecond, hence the distance test as well.
        if (reported.time == static_cast<std::uint32_t>(timestamp) &&
            QLineF(reported.root, approximateRoot).length() <= tolerance)
            return reported.root;
    }
    return std::nullopt;
}

} // namespace zs
