#pragma once

// The editor's host as the capture overlay makes it: a frameless override-redirect view over the
// primary screen that holds the keyboard and pointer grab; it counts the keys it receives.

#include "EventLoop.h"
#include "OverlayInputGrab.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

namespace zs::testing {

class StandInHost : public QWidget {
public:
    StandInHost() {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                       Qt::WindowStaysOnTopHint);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(40, 44, 52));
        setPalette(p);
        setAutoFillBackground(true);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }
    ~StandInHost() override { OverlayInputGrab::shared().release(); }

    /// Shows the host and takes the grab; false when the server refused it.
    bool showAndGrab() {
        show();
        raise();
        if (!runEventsUntil([&] { return windowHandle() && windowHandle()->isExposed(); }))
            return false;
        // With the input focus on nothing, a key reaches us only through a grab.
        focusNothing();
        OverlayInputGrab::shared().acquire(windowHandle(), true);
        return runEventsUntil([] { return OverlayInputGrab::shared().holdsKeyboard(); });
    }
    /// Whether the keys still come here: the owner says so and a typed key arrives.
    bool stillHoldsTheKeys() {
        if (OverlayInputGrab::shared().keyWindow() != windowHandle() ||
            !OverlayInputGrab::shared().holdsKeyboard() || !keyboardGrabbedElsewhere())
            return false;
        const int before = keys.count("K");
        QProcess::execute("xdotool", {"key", "k"});
        return runEventsUntil([&] { return keys.count("K") > before; }, std::chrono::seconds(3));
    }

    QStringList keys;

    /// Asks the server from a second client whether some client holds the keyboard.
    static bool keyboardGrabbedElsewhere() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return false;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_grab_keyboard_reply_t* reply =
            xcb_grab_keyboard_reply(c,
                                    xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS)
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        free(reply);
        xcb_flush(c);
        xcb_disconnect(c);
        return grabbed;
    }
    static void focusNothing() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c)) {
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
            syncWith(c);
        }
        xcb_disconnect(c);
    }
    static void syncWith(xcb_connection_t* c) {
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { keys << QKeySequence(event->key()).toString(); }
};

inline bool xdotool(const QStringList& arguments) {
    return QProcess::execute("xdotool", arguments) == 0;
}

inline bool clickAt(QPoint global) {
    return xdotool(
        {"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

} // namespace zs::testing
