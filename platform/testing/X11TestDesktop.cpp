/*
 * Brings up a desktop in a fixed order, first the resources, then the window manager, then the
 * compositor, and stops the programs in reverse. Each step runs only if the one before it
 * succeeded, and the outcome is kept in valid. A program counts as ready when its mark appears on
 * the X server, which short-lived connections poll for, not when its process has started. Where
 * the scale changed the resources, the earlier text is loaded again at the end.
 */
#include "X11TestDesktop.h"

#include "XcbReply.h"

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace zs::testing {

namespace {

using namespace std::chrono_literals;

// Tests the condition about every 20 ms. The last test after the deadline catches a change during
// the final sleep, and gives one test even for a timeout of 0.
bool waitUntil(const auto& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

/// A short-lived connection for one question about the root window.
struct Connection {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ~Connection() { xcb_disconnect(c); }
    bool ok() const { return xcb_connection_has_error(c) == 0; }
    // Needs ok() first, because a failed connection has no setup to read the root from.
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    // The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE comes back only
    // when the request itself fails.
    xcb_atom_t atom(const char* name) const {
        const auto reply = ownReply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
};

/// The window manager runs while the check window named by the root exists and names itself
/// (the root's property outlives a manager that has quit).
bool windowManagerRunning() {
    Connection x;
    if (!x.ok())
        return false;
    const xcb_atom_t check = x.atom("_NET_SUPPORTING_WM_CHECK");
    const auto checkWindow = [&](xcb_window_t window) -> xcb_window_t {
        const auto reply = ownReply(xcb_get_property_reply(
            x.c, xcb_get_property(x.c, 0, window, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
        // One window id is 4 bytes. A missing property, or one of another type, has length 0 and
        // counts as no window.
        if (!reply || xcb_get_property_value_length(reply.get()) != 4)
            return XCB_WINDOW_NONE;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    };
    const xcb_window_t named = checkWindow(x.root());
    // If the root names 0x400001, that window's own property must hold 0x400001 as well. Once the
    // window is gone the second lookup gets no reply and yields XCB_WINDOW_NONE.
    return named != XCB_WINDOW_NONE && checkWindow(named) == named;
}

bool compositingManagerRunning() {
    Connection x;
    if (!x.ok())
        return false;
    // The server drops the owner when its window is destroyed, so a compositor that crashed is
    // seen as gone too.
    const auto owner = ownReply(xcb_get_selection_owner_reply(
        x.c, xcb_get_selection_owner(x.c, x.atom("_NET_WM_CM_S0")), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool setResources(const QByteArray& text) {
    QProcess xrdb;
    // -load replaces all resources instead of merging them, which lets the same call put the
    // earlier text back. The lone dash reads from standard input.
    xrdb.start("xrdb", {"-nocpp", "-load", "-"});
    if (!xrdb.waitForStarted(5000))
        return false;
    xrdb.write(text);
    // xrdb reads up to the end of its input and would not finish while the channel is open.
    xrdb.closeWriteChannel();
    return xrdb.waitForFinished(5000) && xrdb.exitCode() == 0;
}

QByteArray currentResources() {
    QProcess xrdb;
    xrdb.start("xrdb", {"-query"});
    return xrdb.waitForFinished(5000) ? xrdb.readAllStandardOutput() : QByteArray();
}

} // namespace

std::string desktopKindName(DesktopKind kind) {
    switch (kind) {
    case DesktopKind::bare:
        return "Bare";
    case DesktopKind::openbox:
        return "Openbox";
    case DesktopKind::compositing:
        return "OpenboxPicom";
    }
    return "Unknown";
}

struct X11TestDesktop::Impl {
    DesktopKind kind = DesktopKind::bare;
    int scale = 1;
    bool valid = false;
    QProcess windowManager;
    QProcess compositor;
    QByteArray resourcesBefore;
    // Set only after the new text was loaded, so the destructor does not write over resources this
    // desktop left alone.
    bool resourcesChanged = false;

    static bool start(QProcess& process, const QString& program, const QStringList& arguments) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        auto environment = QProcessEnvironment::systemEnvironment();
        // A user's configuration never reaches the test: both read their files below HOME.
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // Says only that the process runs; whether it has taken the screen is for the caller to
        // wait for.
        return process.waitForStarted(10000);
    }

    // Asks the program to quit and kills it if it still runs after 5 seconds. A process that was
    // never started returns at once, so the destructor calls this for every kind.
    static void stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

X11TestDesktop::X11TestDesktop(DesktopKind kind, int scale) : m_impl(std::make_unique<Impl>()) {
    m_impl->kind = kind;
    m_impl->scale = scale;
    bool ok = true;
    if (scale != 1) {
        // Has to be read before the load below replaces it.
        m_impl->resourcesBefore = currentResources();
        ok = setResources("Xft.dpi: " + QByteArray::number(96 * scale) + "\n");
        m_impl->resourcesChanged = ok;
    }
    if (ok && kind != DesktopKind::bare) {
        // A manager that is already running fails the desktop. Its check window would otherwise
        // satisfy the wait, and the test would run under the wrong manager.
        ok = !windowManagerRunning() &&
             Impl::start(m_impl->windowManager, "openbox", {"--sm-disable"}) &&
             waitUntil([] { return windowManagerRunning(); }, 10s);
    }
    if (ok && kind == DesktopKind::compositing) {
        // No fades and no shadows: what a test compares must not change while it looks.
        ok = Impl::start(m_impl->compositor, "picom",
                         {"--config", "/dev/null", "--backend", "xrender", "--no-fading-openclose",
                          "--shadow-opacity", "0", "--no-vsync"}) &&
             waitUntil([] { return compositingManagerRunning(); }, 10s);
    }
    m_impl->valid = ok;
}

X11TestDesktop::~X11TestDesktop() {
    Impl::stop(m_impl->compositor);
    Impl::stop(m_impl->windowManager);
    // The server may still be removing the windows of programs that have exited. Without the wait,
    // a desktop started right after this one could still find the old manager and turn invalid.
    waitUntil([] { return !windowManagerRunning() && !compositingManagerRunning(); }, 5s);
    if (m_impl->resourcesChanged)
        setResources(m_impl->resourcesBefore);
}

bool X11TestDesktop::isValid() const {
    return m_impl->valid;
}

DesktopKind X11TestDesktop::kind() const {
    return m_impl->kind;
}

int X11TestDesktop::scale() const {
    return m_impl->scale;
}

} // namespace zs::testing
