/*
 * Routes the clipboard and select-all shortcuts of a read-only text view through its own handler,
 * so that cut and copy are counted. A key comes by twice: first as a ShortcutOverride, which event
 * accepts so that Qt delivers it as a normal key press, then in keyPressEvent, which runs the
 * action. Both stages apply the same test, and a key that fails it goes on to QPlainTextEdit.
 */
#include "PanelTextView.h"

#include "QtXcbConnection.h"
#include "ScreenshotStatistics.h"

#include <QKeyEvent>
#include <xcb/xcb.h>

namespace zs {

namespace {

std::function<bool()>& capsLockReader() {
    static std::function<bool()> reader;
    return reader;
}

bool isEditShortcut(const QKeyEvent& event) {
    // Exactly Ctrl: Shift, Alt, Super or a keypad key make the event pass.
    if ((event.modifiers() & ~Qt::GroupSwitchModifier) != Qt::ControlModifier)
        return false;
    switch (event.key()) {
    case Qt::Key_X:
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_A:
        // Caps Lock is looked up last, once modifiers and key match, so ordinary typing costs no
        // trip to the X server.
        return !PanelTextView::isCapsLockOn();
    default:
        return false;
    }
}

} // namespace

PanelTextView::PanelTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setViewportMargins(14, 0, 14, 0);
}

bool PanelTextView::isCapsLockOn() {
    if (capsLockReader())
        return capsLockReader()();
    xcb_connection_t* connection = qtXcbConnection();
    if (connection == nullptr)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return false;
    // Blocks for one round trip to the X server. The reply is heap memory that the caller has to
    // free. A missing connection, screen or reply counts as Caps Lock off, which leaves the
    // shortcuts active.
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
    if (!reply)
        return false;
    const bool on = (reply->mask & XCB_MOD_MASK_LOCK) != 0;
    free(reply);
    return on;
}

void PanelTextView::setCapsLockReaderForTesting(std::function<bool()> reader) {
    capsLockReader() = std::move(reader);
}

bool PanelTextView::routeEditKeyEquivalent(const QKeyEvent& event) {
    if (!isEditShortcut(event))
        return false;
    auto& statistics = ScreenshotStatistics::shared().sendValue;
    switch (event.key()) {
    case Qt::Key_X:
        statistics.send(ScreenshotStatisticsType::copyRecognizedText);
        cut();
        return true;
    case Qt::Key_C:
        statistics.send(ScreenshotStatisticsType::copyRecognizedText);
        copy();
        return true;
    case Qt::Key_V:
        paste();
        return true;
    case Qt::Key_A:
        selectAll();
        return true;
    default:
        return false;
    }
}

bool PanelTextView::event(QEvent* e) {
    // Claim the four shortcuts before any application shortcut sees them.
    if (e->type() == QEvent::ShortcutOverride && isEditShortcut(*static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return QPlainTextEdit::event(e);
}

void PanelTextView::keyPressEvent(QKeyEvent* event) {
    if (routeEditKeyEquivalent(*event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

} // namespace zs
