/*
 * Reads monitors, windows and pixels from an X server over a connection of its own.
 * `X11ScreenCapture` probes the server's extensions once, in its constructor, and later calls
 * choose their path by those flags: shared memory or plain image requests, RandR monitors or the
 * whole screen, composite pixmaps or the root window. Where many windows are asked about, the
 * requests go out in batches before the first reply is awaited. Pictures taken through shared
 * memory point straight into segments of `SegmentPool`, which gets a segment back when the last
 * copy of its picture dies. The free functions at the end answer from the one shared capture
 * object.
 */
#include "ScreenCapture.h"

#include "Dispatch.h"
#include "OpaquePixels.h"
#include "OwnWindowRegistry.h"
#include "SharedMemorySegment.h"
#include "XcbReply.h"

#include <QScreen>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <sys/shm.h>
#include <vector>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace zs {

// The type decides alone, except for dialogs, normal windows and those of unknown type. A dock
// with `above` set therefore stays at the dock level, a dialog looks at `modal` but not at
// `above`, and a normal window with `above` floats.
std::int64_t windowLevelFor(const WindowLevelTraits& t) {
    switch (t.type) {
    case WindowType::desktop:
        return WindowLevel::desktop;
    case WindowType::dock:
        return WindowLevel::dock;
    case WindowType::toolbar:
    case WindowType::menu:
    case WindowType::splash:
        return WindowLevel::floating;
    case WindowType::utility:
        return WindowLevel::utility;
    case WindowType::dialog:
        return t.modal ? WindowLevel::modalPanel : WindowLevel::normal;
    case WindowType::dropdownMenu:
    case WindowType::popupMenu:
    case WindowType::combo:
        return WindowLevel::popUpMenu;
    case WindowType::tooltip:
        return WindowLevel::help;
    case WindowType::notification:
        return WindowLevel::status;
    case WindowType::dnd:
        return WindowLevel::dragging;
    case WindowType::normal:
    case WindowType::unknown:
        break;
    }
    // Menus and similar transient surfaces are override-redirect without naming a type.
    if (t.type == WindowType::unknown && t.overrideRedirect)
        return WindowLevel::popUpMenu;
    // Modal is tested before above, so a window with both states is reported as a modal panel.
    if (t.modal)
        return WindowLevel::modalPanel;
    return t.above ? WindowLevel::floating : WindowLevel::normal;
}

namespace {

// Atom numbers are handed out by the server at run time, so `internAtoms` looks them up once per
// connection. An atom that could not be had is 0. `types` pairs the atom of a window type with its
// enum value, for the lookup in `describe`.
struct Atoms {
    xcb_atom_t wmState = 0, netWmPid = 0, wmClass = 0, netWmName = 0, utf8String = 0, wmName = 0,
               opacity = 0, windowType = 0, netWmState = 0, stateModal = 0, stateAbove = 0,
               stateFullscreen = 0, stateSkipTaskbar = 0, activeWindow = 0, compositeManager = 0,
               gtkFrameExtents = 0;
    std::vector<std::pair<xcb_atom_t, WindowType>> types;
};

/// A whole display's pixels in bands side by side: fresh pages fault in on several cores.
void setPixelsOpaqueInParallel(std::uint32_t* pixels, std::size_t count) {
    constexpr std::size_t kBand = 1 << 18; // 1 MB of pixels
    // Rounded up: a 3840 x 2160 picture has 8,294,400 pixels and makes 32 bands, the last with
    // 167,936 pixels. A picture of one band or less is done on the calling thread.
    const std::size_t bands = (count + kBand - 1) / kBand;
    if (bands <= 1) {
        setPixelsOpaque(pixels, count);
        return;
    }
    DispatchQueue::concurrentPerform(bands, [=](std::size_t i) {
        const std::size_t first = i * kBand;
        setPixelsOpaque(pixels + first, std::min(kBand, count - first));
    });
}

// Lets a method write `return failure(...)` where it returns a `ScreenCaptureResult`; callers tell
// the two sides apart with `std::get_if` or `std::holds_alternative`.
ScreenCaptureFailure failure(ScreenCaptureError code, std::string message) {
    return ScreenCaptureFailure{code, std::move(message)};
}

// Read at the moment a segment is given back, so a change leaves timers that already run as they
// are. It is atomic because that moment comes on whichever thread drops a picture.
std::atomic<std::int64_t> g_idleSegmentLifetimeMs{300'000};

/// Shared-memory segments the server writes pictures into. A picture keeps its segment until
/// its last QImage copy is gone, then the segment goes back to the pool: reusing mapped pages
/// spares both a copy and the page faults of fresh memory on every grab (30-50 ms at 4K, the
/// server's faults writing into new pages the most of it, which nothing on our side can
/// spare). As many idle segments are kept as one snapshot of every monitor takes at once (up
/// to kMostIdle, the largest), each for five minutes: a full-screen segment is as large as the
/// screen, memory nobody uses between captures, but captures minutes apart come up as fast as
/// the second of a burst.
class SegmentPool : public std::enable_shared_from_this<SegmentPool> {
public:
    // A plain handle without a destructor: copying it copies no ownership, and dropping it frees
    // nothing. Whoever takes one has to see that it comes back through `give`. The size can exceed
    // what was asked for, since a larger idle segment may be reused.
    struct Segment {
        xcb_shm_seg_t id = 0;
        std::uint8_t* address = nullptr;
        std::size_t size = 0;
    };

    static constexpr std::size_t kMostIdle = 4;

    // The connection is borrowed. Its owner must call `close` before disconnecting, because
    // pictures can keep the pool alive for longer than the connection.
    explicit SegmentPool(xcb_connection_t* connection) : m_connection(connection) {}

    /// The smallest idle segment large enough, else a new one; none when the server cannot
    /// share memory with us (a remote display).
    std::optional<Segment> take(std::size_t bytes) {
        {
            // The lock ends with this block, before `create` is called: `create` takes the same
            // mutex, which is not recursive, and would otherwise deadlock.
            std::lock_guard lock(m_mutex);
            if (!m_usable || m_connection == nullptr)
                return std::nullopt;
            // Best fit: with idle segments of 8 MB and 33 MB, a request for 5 MB gets the 8 MB
            // one, and the large one stays free for a full screen.
            auto best = m_idle.end();
            for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
                if (it->segment.size >= bytes &&
                    (best == m_idle.end() || it->segment.size < best->segment.size))
                    best = it;
            }
            if (best != m_idle.end()) {
                const Segment segment = best->segment;
                m_idle.erase(best);
                // `m_out` must list what is in use: its length tells `give` how many segments to
                // keep, and `holding` searches it.
                m_out.push_back(segment);
                return segment;
            }
        }
        auto created = create(bytes);
        if (created) {
            std::lock_guard lock(m_mutex);
            m_out.push_back(*created);
        }
        return created;
    }

    // Takes a segment back, from a dropped picture or from a grab the server refused. After
    // `close` there is no server side left, so the memory is just unmapped. Otherwise the segment
    // becomes idle, the surplus is trimmed, and a timer is set to end this stay.
    void give(Segment segment) {
        std::lock_guard lock(m_mutex);
        // Counted before the segment leaves the list, so it includes this one. With three pictures
        // out, the first to be dropped gives 3, `m_keep` rises to 3, and the other two find room
        // when they follow.
        const std::size_t wasOut = m_out.size();
        std::erase_if(m_out, [&](const Segment& out) { return out.id == segment.id; });
        if (m_connection == nullptr) {
            release(segment);
            return;
        }
        // Room for every segment that was out at once, so a snapshot of several monitors
        // finds one each next time; the smallest go first.
        m_keep = std::min(kMostIdle, std::max({m_keep, wasOut, std::size_t(1)}));
        const std::uint64_t ticket = ++m_tickets;
        m_idle.push_back({segment, ticket});
        // Trimming comes after the push, so the segment just given back can be the one that goes.
        // With `m_keep` at 1 and a 33 MB segment idle, a returning 8 MB one is released at once;
        // its timer later finds no such ticket and does nothing.
        while (m_idle.size() > m_keep) {
            auto smallest = std::min_element(m_idle.begin(), m_idle.end(), [](auto& a, auto& b) {
                return a.segment.size < b.segment.size;
            });
            release(smallest->segment);
            m_idle.erase(smallest);
        }
        // The timer holds a weak reference, so a pending one does not keep the pool alive for
        // minutes after its last user is gone.
        DispatchQueue::global(QoS::utility)
            .asyncAfter(std::chrono::milliseconds(g_idleSegmentLifetimeMs.load()),
                        [weak = weak_from_this(), ticket] {
                            if (auto pool = weak.lock())
                                pool->releaseIdle(ticket);
                        });
    }

    /// The segment out in a picture whose bytes start at the address and take that many, if
    /// one is.
    std::optional<Segment> holding(const std::uint8_t* address, std::size_t bytes) {
        std::lock_guard lock(m_mutex);
        for (const Segment& out : m_out) {
            // Comparing `bytes` with the size first keeps `out.size - bytes` from wrapping. In a
            // segment of 1000 bytes, 400 bytes at offset 600 still fit; at offset 601 they do not.
            if (address >= out.address && bytes <= out.size &&
                std::size_t(address - out.address) <= out.size - bytes)
                return out;
        }
        return std::nullopt;
    }

    /// Before the connection closes: the idle segment goes; pictures still out only unmap theirs.
    void close() {
        // The order matters: `release` needs the connection to detach the server's side, so the
        // pointer is cleared after the loop. Clearing it under the lock makes sure that a `give`
        // or a timer on another thread either finishes before the disconnect or finds null and
        // sends nothing.
        std::lock_guard lock(m_mutex);
        for (const Idle& idle : m_idle)
            release(idle.segment);
        m_idle.clear();
        m_connection = nullptr;
    }

private:
    struct Idle {
        Segment segment;
        /// Which give() put it here, so that an older timer leaves a later stay be.
        std::uint64_t ticket = 0;
    };

    // Ends one idle stay. If a segment came back with ticket 5, was taken again and returned with
    // ticket 9, the timer for 5 finds nothing and the stay under 9 lasts its full time.
    void releaseIdle(std::uint64_t ticket) {
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_idle.begin(), m_idle.end(), [ticket](const Idle& idle) {
            return idle.ticket == ticket;
        });
        if (found == m_idle.end())
            return;
        release(found->segment);
        m_idle.erase(found);
        // Nothing was taken for a while: the next snapshot starts from one segment again.
        if (m_idle.empty() && m_out.empty())
            m_keep = 1;
    }

    std::optional<Segment> create(std::size_t bytes) {
        // Held through the attach, so that `close` cannot take the connection away in the middle
        // of it.
        std::lock_guard lock(m_mutex);
        if (m_connection == nullptr)
            return std::nullopt;
        // Just a refusal by the server turns the pool off. After another failure `m_usable` stays
        // set, and the next grab tries shared memory again.
        const auto made = SharedMemorySegment::attach(m_connection, bytes);
        if (const auto* segment = std::get_if<SharedMemorySegment>(&made))
            return Segment{segment->id, segment->address, segment->size};
        // A remote server: plain image requests from now on.
        if (std::get<SharedMemorySegment::Failure>(made) ==
            SharedMemorySegment::Failure::refusedByServer)
            m_usable = false;
        return std::nullopt;
    }

    // Call with `m_mutex` held. The detach has no reply to wait for, so without the flush it could
    // sit in xcb's output buffer, and the server would keep its mapping until some later request.
    void release(const Segment& segment) {
        if (m_connection != nullptr) {
            xcb_shm_detach(m_connection, segment.id);
            xcb_flush(m_connection);
        }
        shmdt(segment.address);
    }

    // Guards every field below. `give` runs on whichever thread drops the last copy of a picture,
    // `releaseIdle` on a utility queue, and `take` on the thread that grabs.
    std::mutex m_mutex;
    // Null after `close`. Each use tests it under the lock.
    xcb_connection_t* m_connection;
    std::vector<Idle> m_idle;
    /// How many idle segments are kept: the most that were out at once lately.
    std::size_t m_keep = 1;
    /// Segments out in pictures now.
    std::vector<Segment> m_out;
    // Number of the latest idle stay; it grows by one with each `give` that keeps the connection,
    // so no two stays share a ticket.
    std::uint64_t m_tickets = 0;
    // Once cleared it is not set again: `take` then returns none at once, and grabs use plain
    // image requests.
    bool m_usable = true;
};

// Several threads may call in at once; xcb itself allows one connection to be shared between
// threads. The feature flags, the atoms and the screen are written in the constructor and just
// read afterwards, so they need no lock. The two mutexes guard the monitor names and the window
// list being read.
class X11ScreenCapture final : public ScreenCapture {
public:
    X11ScreenCapture(const std::string& displayName, bool sharedMemory) {
        int screenNumber = 0;
        m_connection =
            xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
        // xcb_connect returns an object even when it fails, and that object still has to be
        // disconnected. Resetting the pointer to null is what `isConnected` and the destructor go
        // by.
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // The display string can choose a screen: ":0.1" gives number 1. The iterator starts at
        // screen 0 and is moved on to the chosen one.
        for (int i = 0; i < screenNumber && it.rem > 0; ++i)
            xcb_screen_next(&it);
        m_screen = it.data;
        m_screenNumber = screenNumber;
        // Has to come after `m_screenNumber` is set, since the name of the compositing manager's
        // atom contains it.
        internAtoms();
        m_hasShm = sharedMemory && extensionPresent(&xcb_shm_id);
        if (m_hasShm) {
            auto version = ownReply(xcb_shm_query_version_reply(
                m_connection, xcb_shm_query_version(m_connection), nullptr));
            // The server must allow shared pixmaps and lay them out as Z pixmaps, the format in
            // which `grab` has pictures written. Otherwise `setWindowBackground` turns pictures
            // down.
            m_hasShmPixmaps = version && version->shared_pixmaps &&
                              version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
        }
        m_segments = std::make_shared<SegmentPool>(m_connection);
        m_hasRandr = extensionPresent(&xcb_randr_id);
        if (m_hasRandr) {
            auto version = ownReply(xcb_randr_query_version_reply(
                m_connection, xcb_randr_query_version(m_connection, 1, 5), nullptr));
            // Monitor lists came with RandR 1.5. With an older server `queryMonitors` reports the
            // whole screen as one monitor.
            m_hasMonitors =
                version && (version->major_version > 1 ||
                            (version->major_version == 1 && version->minor_version >= 5));
        }
        if (extensionPresent(&xcb_composite_id)) {
            auto version = ownReply(xcb_composite_query_version_reply(
                m_connection, xcb_composite_query_version(m_connection, 0, 2), nullptr));
            // Naming a window's off-screen pixmap, which `grabCompositePixmap` depends on, came
            // with Composite 0.2.
            m_hasComposite = version && (version->major_version > 0 || version->minor_version >= 2);
        }
        if (extensionPresent(&xcb_res_id)) {
            auto version = ownReply(xcb_res_query_version_reply(
                m_connection, xcb_res_query_version(m_connection, 1, 2), nullptr));
            // Asking which process owns a window, as `fillPidsFromResources` does, came with
            // version 1.2 of the X-Resource extension.
            m_hasRes = version && (version->server_major > 1 ||
                                   (version->server_major == 1 && version->server_minor >= 2));
        }
    }

    ~X11ScreenCapture() override {
        if (m_connection == nullptr)
            return;
        // Before the disconnect: pictures that are still alive hold the pool, and their later
        // `give` must find it closed instead of using a dead connection.
        m_segments->close();
        xcb_disconnect(m_connection);
    }

    bool isConnected() const { return m_connection != nullptr; }

    ScreenCaptureResult<std::vector<MonitorInfo>> monitors() override {
        if (!isConnected())
            return failure(ScreenCaptureError::noConnection, "no X display");
        return queryMonitors();
    }

    // Gets the monitor list in one round trip and the names not met before in about one more. The
    // result is not empty even when RandR gives nothing, and the primary monitor comes first.
    std::vector<MonitorInfo> queryMonitors() {
        std::vector<MonitorInfo> result;
        if (m_hasMonitors) {
            auto reply = ownReply(xcb_randr_get_monitors_reply(
                m_connection, xcb_randr_get_monitors(m_connection, m_screen->root, 1), nullptr));
            if (reply) {
                // Pairs an index into `result` with a pending name request. Names are asked for
                // while the list is walked and collected afterwards, so three new monitors cost
                // about one wait, not three. The lock stays held until the names are stored.
                std::vector<std::pair<std::size_t, xcb_get_atom_name_cookie_t>> asked;
                std::lock_guard lock(m_monitorNamesMutex);
                for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
                     xcb_randr_monitor_info_next(&it)) {
                    const auto* m = it.data;
                    MonitorInfo info;
                    info.displayID = m->name;
                    info.pixelBounds = QRect(m->x, m->y, m->width, m->height);
                    info.bounds = QRectF(info.pixelBounds);
                    info.primary = m->primary != 0;
                    // An atom names the same monitor for the server's life: one round trip less.
                    if (auto known = m_monitorNames.find(m->name); known != m_monitorNames.end())
                        info.name = known->second;
                    else
                        asked.emplace_back(result.size(), xcb_get_atom_name(m_connection, m->name));
                    result.push_back(info);
                }
                for (const auto& [index, cookie] : asked) {
                    // A monitor whose name cannot be read stays in the list unnamed. As nothing is
                    // stored for it, the next call asks again.
                    auto name = ownReply(xcb_get_atom_name_reply(m_connection, cookie, nullptr));
                    if (!name)
                        continue;
                    result[index].name.assign(xcb_get_atom_name_name(name.get()),
                                              xcb_get_atom_name_name_length(name.get()));
                    m_monitorNames[result[index].displayID] = result[index].name;
                }
            }
        }
        // Reached as well when RandR is there but its request fails or lists no monitor.
        if (result.empty()) {
            // Without RandR monitors the screen is one display; its number stands in as ID.
            MonitorInfo info;
            // Screen 0 becomes ID 1, so 0 is not used as an ID here.
            info.displayID = static_cast<std::uint32_t>(m_screenNumber) + 1;
            info.name = "screen" + std::to_string(m_screenNumber);
            info.pixelBounds = QRect(0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels);
            info.bounds = QRectF(info.pixelBounds);
            info.primary = true;
            result.push_back(info);
        }
        // Moves the primary monitor to the front; the stable version keeps the server's order
        // among the others.
        std::stable_partition(result.begin(), result.end(),
                              [](const MonitorInfo& m) { return m.primary; });
        return result;
    }

    /// Callers that ask while a list is being read share it: a capture session asks for the
    /// windows from several threads within a millisecond of its hot key, and each list costs
    /// the server round trips the others would wait behind.
    ScreenCaptureResult<std::vector<WindowInfo>> windows() override {
        using Result = ScreenCaptureResult<std::vector<WindowInfo>>;
        std::shared_future<Result> shared;
        std::promise<Result> reading;
        {
            std::lock_guard lock(m_windowsMutex);
            // Copied before a new future is published, so the thread that does the reading sees an
            // invalid copy and goes on. A thread that comes later gets a valid one and waits in
            // `get`, outside the lock.
            shared = m_windowsInFlight;
            if (!shared.valid())
                m_windowsInFlight = reading.get_future().share();
        }
        if (shared.valid())
            return shared.get();
        const auto finish = [this] {
            std::lock_guard lock(m_windowsMutex);
            m_windowsInFlight = {};
        };
        try {
            Result result = readWindows();
            // The slot is emptied before the result is published. A caller that arrives from here
            // on starts a read of its own and does not receive a list that was finished before it
            // asked.
            finish();
            reading.set_value(result);
            return result;
        } catch (...) {
            // A failed read has to empty the slot and wake the waiters too. Otherwise later
            // callers would keep getting this one failed future, and no list would be read again.
            finish();
            reading.set_exception(std::current_exception());
            throw;
        }
    }

    // Works in stages: the children of the root window, their attributes and geometry, the clients
    // inside the frames, and last the properties. Within the stages the requests for all windows
    // are sent before the replies are read, so the time depends little on the number of windows.
    ScreenCaptureResult<std::vector<WindowInfo>> readWindows() {
        if (!isConnected())
            return failure(ScreenCaptureError::noConnection, "no X display");
        auto tree = ownReply(xcb_query_tree_reply(
            m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr));
        if (!tree)
            return failure(ScreenCaptureError::windowListUnreadable, "the root window tree");
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());

        struct Pending {
            xcb_window_t frame;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            xcb_get_property_cookie_t frameState;
        };
        std::vector<Pending> pending;
        pending.reserve(count);
        for (int i = 0; i < count; ++i) {
            pending.push_back({children[i], xcb_get_window_attributes(m_connection, children[i]),
                               xcb_get_geometry(m_connection, children[i]),
                               propertyRequest(children[i], m_atoms.wmState, XCB_ATOM_ANY, 2)});
        }

        std::vector<WindowInfo> result;
        // Frames without WM_STATE of their own: their clients are searched below, all at once.
        std::vector<std::size_t> searched;
        for (auto& p : pending) {
            // The three replies are collected before the window is judged; one that was skipped
            // would stay stored in the connection. Input-only windows are then dropped, as they
            // have no pixels to show.
            auto attributes =
                ownReply(xcb_get_window_attributes_reply(m_connection, p.attributes, nullptr));
            auto geometry = ownReply(xcb_get_geometry_reply(m_connection, p.geometry, nullptr));
            auto state = ownReply(xcb_get_property_reply(m_connection, p.frameState, nullptr));
            // A window can vanish between the tree and these answers; it is simply left out.
            if (!attributes || !geometry || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                continue;
            WindowInfo info;
            info.windowID = p.frame;
            info.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            info.traits.overrideRedirect = attributes->override_redirect != 0;
            // X gives the position of the outer corner, but a width and height without the border:
            // a 100 x 50 window with a border of 2 covers 104 x 54 pixels.
            const int border = geometry->border_width;
            info.bounds = QRectF(geometry->x, geometry->y, geometry->width + 2 * border,
                                 geometry->height + 2 * border);
            // Window managers set WM_STATE on the client window. A top-level window that carries
            // it is its own client; one that does not is taken for a frame and searched.
            // Override-redirect windows bypass the window manager, so they stand for themselves.
            const bool frameIsClient = state && state->type != XCB_ATOM_NONE;
            info.clientWindow = p.frame;
            if (!frameIsClient && !info.traits.overrideRedirect)
                searched.push_back(result.size());
            result.push_back(std::move(info));
        }
        std::vector<xcb_window_t> frames;
        frames.reserve(searched.size());
        for (std::size_t index : searched)
            frames.push_back(result[index].windowID);
        const auto clients = findClients(frames, 2);
        // `clients` runs parallel to `searched`: entry k belongs to `result[searched[k]]`. Where
        // no client was found, the frame set above stays as the client.
        for (std::size_t k = 0; k < searched.size(); ++k) {
            if (clients[k])
                result[searched[k]].clientWindow = *clients[k];
        }
        describe(result);
        // The server lists children from the bottom of the stack to the top, so after the reversal
        // the topmost window comes first. This must follow `describe` and the loop above, which
        // work with positions in the unreversed list.
        std::reverse(result.begin(), result.end());
        return result;
    }

    ScreenCaptureResult<QImage> captureRootRect(const QRect& pixelRect) override {
        if (!isConnected())
            return failure(ScreenCaptureError::noConnection, "no X display");
        const QRect root(0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels);
        // The server rejects an image request that reaches beyond the screen, so just the part
        // inside it is grabbed.
        const QRect inside = pixelRect.intersected(root);
        if (pixelRect.isEmpty() || inside.isEmpty())
            return failure(ScreenCaptureError::invalidRect, "rectangle outside the screen");
        auto image = grab(m_screen->root, inside.x(), inside.y(), inside.width(), inside.height(),
                          m_screen->root_depth);
        if (std::holds_alternative<ScreenCaptureFailure>(image) || inside == pixelRect)
            return image;
        // What lies beyond the root window is black, as no display shows it.
        QImage whole(pixelRect.size(), QImage::Format_RGB32);
        whole.fill(Qt::black);
        const QImage& part = std::get<QImage>(image);
        // For a rectangle 300 wide that starts at x = -100, the grabbed part begins at root x 0.
        // `at.x()` is then 100, and each row is copied 400 bytes into its line, after 100 black
        // pixels.
        const QPoint at = inside.topLeft() - pixelRect.topLeft();
        for (int y = 0; y < part.height(); ++y)
            std::memcpy(whole.scanLine(y + at.y()) + at.x() * 4, part.constScanLine(y),
                        static_cast<std::size_t>(part.width()) * 4);
        return whole;
    }

    // Prefers the window's own composite pixmap, which shows it whole even where other windows
    // cover it. Without a compositing manager, or when that grab fails, the same area is cut out
    // of the root window, with whatever lies on top.
    ScreenCaptureResult<QImage> captureWindow(std::uint32_t windowID) override {
        if (!isConnected())
            return failure(ScreenCaptureError::noConnection, "no X display");
        auto attributes = ownReply(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, windowID), nullptr));
        auto geometry = ownReply(xcb_get_geometry_reply(
            m_connection, xcb_get_geometry(m_connection, windowID), nullptr));
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            return failure(ScreenCaptureError::windowNotFound,
                           "window " + std::to_string(windowID) + " is not viewable");
        // Geometry is relative to the parent, which for a client can be its frame. The translation
        // gives the window's inner origin in root coordinates, from which the border is subtracted
        // to reach the outer corner.
        auto position = ownReply(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, windowID, m_screen->root, 0, 0),
            nullptr));
        if (!position)
            return failure(ScreenCaptureError::windowNotFound, "window position unknown");
        const int border = geometry->border_width;
        const QRect outer(position->dst_x - border, position->dst_y - border,
                          geometry->width + 2 * border, geometry->height + 2 * border);
        // The window as the user sees it: the frame with its title bar, less the shadow
        // margins a client-side-decorated client declares.
        const QRect rect =
            declaredWindowRect(windowID, outer, attributes->override_redirect != 0).value_or(outer);
        if (isCompositing()) {
            auto image = grabCompositePixmap(windowID, *geometry);
            // The pixmap starts at the outer corner, so the root rectangle is shifted into it:
            // with `outer` at (100, 50) and `rect` at (110, 60), the cut starts at (10, 10). The
            // cut is a deep copy with memory of its own, so `setWindowBackground` cannot use it
            // without copying and declines it.
            if (image)
                return rect == outer ? *image : image->copy(rect.translated(-outer.topLeft()));
        }
        const QRect visible =
            rect.intersected(QRect(0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels));
        if (visible.isEmpty())
            return failure(ScreenCaptureError::invalidRect, "window is off the screen");
        return captureRootRect(visible);
    }

    std::optional<std::uint32_t> activeWindow() override {
        if (!isConnected())
            return std::nullopt;
        auto window =
            cardinal(propertyRequest(m_screen->root, m_atoms.activeWindow, XCB_ATOM_WINDOW, 1));
        // The property may be there and hold 0 while no window is active; that counts as none,
        // like a missing property.
        if (!window || *window == XCB_WINDOW_NONE)
            return std::nullopt;
        return window;
    }

private:
    bool extensionPresent(xcb_extension_t* extension) {
        // This data belongs to xcb's cache and must not be freed, unlike the replies that go
        // through `ownReply`. The first call for an extension waits for the server.
        const auto* data = xcb_get_extension_data(m_connection, extension);
        return data != nullptr && data->present != 0;
    }

    void internAtoms() {
        static const char* const typeNames[] = {
            "_NET_WM_WINDOW_TYPE_DESKTOP",      "_NET_WM_WINDOW_TYPE_DOCK",
            "_NET_WM_WINDOW_TYPE_TOOLBAR",      "_NET_WM_WINDOW_TYPE_MENU",
            "_NET_WM_WINDOW_TYPE_UTILITY",      "_NET_WM_WINDOW_TYPE_SPLASH",
            "_NET_WM_WINDOW_TYPE_DIALOG",       "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
            "_NET_WM_WINDOW_TYPE_POPUP_MENU",   "_NET_WM_WINDOW_TYPE_TOOLTIP",
            "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO",
            "_NET_WM_WINDOW_TYPE_DND",          "_NET_WM_WINDOW_TYPE_NORMAL"};
        // Runs parallel to `typeNames`: entry i here is the meaning of name i there. A new type
        // has to be added at the same place in both.
        static const WindowType types[] = {
            WindowType::desktop, WindowType::dock,         WindowType::toolbar,
            WindowType::menu,    WindowType::utility,      WindowType::splash,
            WindowType::dialog,  WindowType::dropdownMenu, WindowType::popupMenu,
            WindowType::tooltip, WindowType::notification, WindowType::combo,
            WindowType::dnd,     WindowType::normal};
        const std::string cm = "_NET_WM_CM_S" + std::to_string(m_screenNumber);
        // The order is fixed, as the atoms are read back by index below. These 13 names take 0 to
        // 12, the 14 types follow at 13 to 26, and _GTK_FRAME_EXTENTS is 27. A name inserted here
        // shifts the indices after it, including the 13 used for the types.
        std::vector<std::string> names = {"WM_STATE",
                                          "_NET_WM_PID",
                                          "_NET_WM_NAME",
                                          "UTF8_STRING",
                                          "_NET_WM_WINDOW_OPACITY",
                                          "_NET_WM_WINDOW_TYPE",
                                          "_NET_WM_STATE",
                                          "_NET_WM_STATE_MODAL",
                                          "_NET_WM_STATE_ABOVE",
                                          "_NET_WM_STATE_FULLSCREEN",
                                          cm,
                                          "_NET_WM_STATE_SKIP_TASKBAR",
                                          "_NET_ACTIVE_WINDOW"};
        for (const char* name : typeNames)
            names.emplace_back(name);
        names.emplace_back("_GTK_FRAME_EXTENTS");
        std::vector<xcb_intern_atom_cookie_t> cookies;
        // The 0 asks the server to create an atom that does not exist yet, so a name gets its
        // number even before some program first uses it. All the requests are sent before the
        // first reply is read.
        for (const auto& name : names)
            cookies.push_back(xcb_intern_atom(
                m_connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()));
        std::vector<xcb_atom_t> atoms;
        for (auto cookie : cookies) {
            auto reply = ownReply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
            // A failed request still takes its place in the list, so the indices of the atoms
            // after it stay right.
            atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
        }
        m_atoms.wmState = atoms[0];
        m_atoms.netWmPid = atoms[1];
        m_atoms.netWmName = atoms[2];
        m_atoms.utf8String = atoms[3];
        m_atoms.opacity = atoms[4];
        m_atoms.windowType = atoms[5];
        m_atoms.netWmState = atoms[6];
        m_atoms.stateModal = atoms[7];
        m_atoms.stateAbove = atoms[8];
        m_atoms.stateFullscreen = atoms[9];
        m_atoms.compositeManager = atoms[10];
        m_atoms.stateSkipTaskbar = atoms[11];
        m_atoms.activeWindow = atoms[12];
        // WM_CLASS and WM_NAME have fixed numbers in the X protocol and need no request.
        m_atoms.wmClass = XCB_ATOM_WM_CLASS;
        m_atoms.wmName = XCB_ATOM_WM_NAME;
        for (std::size_t i = 0; i < std::size(types); ++i)
            m_atoms.types.emplace_back(atoms[13 + i], types[i]);
        m_atoms.gtkFrameExtents = atoms[13 + std::size(types)];
    }

    xcb_get_property_cookie_t propertyRequest(xcb_window_t window, xcb_atom_t property,
                                              xcb_atom_t type, std::uint32_t longLength) {
        // Sends the request without waiting; `cardinal`, `text`, `atomList` or `cardinals` reads
        // the answer. The length counts units of four bytes, so 1024 asks for at most 4096 bytes
        // and a longer title is cut there.
        return xcb_get_property(m_connection, 0, window, property, type, 0, longLength);
    }

    /// The descendant carrying WM_STATE, searched breadth-first a few levels down.
    std::optional<xcb_window_t> findClient(xcb_window_t window, int depth) {
        return findClients({window}, depth).front();
    }

    /// findClient for many windows at once: each level's requests for all of them go out
    /// together, so a desktop of managed windows costs a few round trips, not a few per window.
    std::vector<std::optional<xcb_window_t>> findClients(const std::vector<xcb_window_t>& windows,
                                                         int depth) {
        // `found[i]` answers for `windows[i]` at each level of the recursion. With a depth of 2
        // the children are tried first and then the grandchildren, in two round trips per level.
        std::vector<std::optional<xcb_window_t>> found(windows.size());
        std::vector<xcb_query_tree_cookie_t> trees;
        trees.reserve(windows.size());
        for (xcb_window_t window : windows)
            trees.push_back(xcb_query_tree(m_connection, window));
        std::vector<std::vector<xcb_window_t>> children(windows.size());
        for (std::size_t i = 0; i < windows.size(); ++i) {
            // A window that vanished meanwhile keeps an empty list of children and ends up without
            // a client.
            auto tree = ownReply(xcb_query_tree_reply(m_connection, trees[i], nullptr));
            if (!tree)
                continue;
            const xcb_window_t* list = xcb_query_tree_children(tree.get());
            children[i].assign(list, list + xcb_query_tree_children_length(tree.get()));
        }
        std::vector<std::vector<xcb_get_property_cookie_t>> states(windows.size());
        for (std::size_t i = 0; i < windows.size(); ++i) {
            for (xcb_window_t child : children[i])
                states[i].push_back(propertyRequest(child, m_atoms.wmState, XCB_ATOM_ANY, 2));
        }
        for (std::size_t i = 0; i < windows.size(); ++i) {
            for (std::size_t k = 0; k < states[i].size(); ++k) {
                // The reply is collected even when the client is already known, so that none stays
                // behind in the connection. The first child with the property wins.
                auto reply = ownReply(xcb_get_property_reply(m_connection, states[i][k], nullptr));
                if (!found[i] && reply && reply->type != XCB_ATOM_NONE)
                    found[i] = children[i][k];
            }
        }
        if (depth <= 1)
            return found;
        // Not found among its children: the first child, in order, that has one further down.
        std::vector<xcb_window_t> next;
        // `parentOf[k]` is the index of the window that `next[k]` is a child of. If windows 0 and
        // 2 are still open, with two children and one child, it holds 0, 0, 2.
        std::vector<std::size_t> parentOf;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (found[i])
                continue;
            for (xcb_window_t child : children[i]) {
                next.push_back(child);
                parentOf.push_back(i);
            }
        }
        if (next.empty())
            return found;
        // Looks one level further down for these children. A hit there is credited to the window
        // the search started from, not to the child in between.
        const auto deeper = findClients(next, depth - 1);
        for (std::size_t k = 0; k < next.size(); ++k) {
            std::optional<xcb_window_t>& parent = found[parentOf[k]];
            if (!parent && deeper[k])
                parent = deeper[k];
        }
        return found;
    }

    /// Fills in owner, title, opacity, type and level with pipelined property requests.
    void describe(std::vector<WindowInfo>& list) {
        // Nine property requests per window go out for the whole list before the first answer is
        // read, so these properties cost about one wait in total.
        struct Cookies {
            xcb_get_property_cookie_t pid, wmClass, netName, name, opacity, frameOpacity, type,
                state, frameExtents;
        };
        std::vector<Cookies> cookies;
        cookies.reserve(list.size());
        for (const auto& w : list) {
            // Title, class, process and states are asked of the client, where applications set
            // them. Opacity is asked of the frame as well, and that value counts when the client
            // has none.
            const xcb_window_t c = w.clientWindow;
            cookies.push_back({propertyRequest(c, m_atoms.netWmPid, XCB_ATOM_CARDINAL, 1),
                               propertyRequest(c, m_atoms.wmClass, XCB_ATOM_STRING, 256),
                               propertyRequest(c, m_atoms.netWmName, m_atoms.utf8String, 1024),
                               propertyRequest(c, m_atoms.wmName, XCB_ATOM_ANY, 1024),
                               propertyRequest(c, m_atoms.opacity, XCB_ATOM_CARDINAL, 1),
                               propertyRequest(w.windowID, m_atoms.opacity, XCB_ATOM_CARDINAL, 1),
                               propertyRequest(c, m_atoms.windowType, XCB_ATOM_ATOM, 32),
                               propertyRequest(c, m_atoms.netWmState, XCB_ATOM_ATOM, 64),
                               propertyRequest(c, m_atoms.gtkFrameExtents, XCB_ATOM_CARDINAL, 4)});
        }
        // Positions in the list whose windows name no process; `fillPidsFromResources` asks the
        // server about just these.
        std::vector<std::size_t> withoutPid;
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto& w = list[i];
            const auto& k = cookies[i];
            if (auto pid = cardinal(k.pid))
                w.ownerPID = static_cast<std::int32_t>(*pid);
            else
                withoutPid.push_back(i);
            if (auto cls = text(k.wmClass)) {
                // WM_CLASS is "instance\0class\0": the class names the application.
                const std::string& raw = *cls;
                // For "main", a zero byte, "Editor" and a zero byte, the instance is "main" and
                // the class "Editor". Reading the second part through `c_str()` ends it at the
                // next zero, so the closing one does not get into the name.
                const auto split = raw.find('\0');
                std::string instance = raw.substr(0, split);
                std::string klass;
                if (split != std::string::npos)
                    klass = std::string(raw.c_str() + split + 1);
                // Falls back to the instance when there is no class part. If both are empty, the
                // name is reset to none, so callers need not test for an empty string.
                w.ownerName = !klass.empty() ? klass : instance;
                if (w.ownerName->empty())
                    w.ownerName.reset();
            }
            auto netName = text(k.netName);
            auto name = text(k.name);
            // _NET_WM_NAME is defined as UTF-8 and is preferred. WM_NAME is taken byte for byte,
            // and without either the title is empty.
            w.title = netName ? *netName : name.value_or(std::string());
            auto opacity = cardinal(k.opacity);
            if (!opacity)
                opacity = cardinal(k.frameOpacity);
            // The property runs from 0 for invisible to 4294967295 for opaque: 2147483648 gives
            // about 0.5. Without it `alpha` keeps its default.
            if (opacity)
                w.alpha = static_cast<double>(*opacity) / 4294967295.0;
            // Windows list their types in order of preference, so the first one known here is used
            // and unknown ones before it are skipped.
            for (xcb_atom_t atom : atomList(k.type)) {
                auto found = std::find_if(m_atoms.types.begin(), m_atoms.types.end(),
                                          [atom](const auto& t) { return t.first == atom; });
                if (found != m_atoms.types.end()) {
                    w.traits.type = found->second;
                    break;
                }
            }
            // States come in no particular order and several can hold at once, so the whole list
            // is walked and a flag once set stays set.
            for (xcb_atom_t atom : atomList(k.state)) {
                w.traits.modal = w.traits.modal || atom == m_atoms.stateModal;
                w.traits.above = w.traits.above || atom == m_atoms.stateAbove;
                w.traits.fullscreen = w.traits.fullscreen || atom == m_atoms.stateFullscreen;
                w.traits.skipTaskbar = w.traits.skipTaskbar || atom == m_atoms.stateSkipTaskbar;
            }
            // A level registered for one of our own windows overrides the one its traits would
            // give. The client's number is looked up before the frame's, since either may have
            // been registered.
            const auto ownLevel = OwnWindowRegistry::shared().level(w.clientWindow);
            const auto ownFrame = OwnWindowRegistry::shared().level(w.windowID);
            w.level = ownLevel ? *ownLevel : ownFrame ? *ownFrame : windowLevelFor(w.traits);
            // Until here the bounds are the outer rectangle from `readWindows`, which this call
            // needs as its limit. For a client that declares shadow margins they become the part
            // the user sees; those clients cost further round trips, the others none.
            if (w.bounds) {
                if (auto declared = declaredWindowRect(w.clientWindow, w.bounds->toRect(),
                                                       cardinals(k.frameExtents)))
                    w.bounds = QRectF(*declared);
            }
        }
        if (m_hasRes)
            fillPidsFromResources(list, withoutPid);
    }

    // The server knows the process behind a local connection even when the application did not set
    // _NET_WM_PID. Where it has no answer, `ownerPID` stays as it was.
    void fillPidsFromResources(std::vector<WindowInfo>& list,
                               const std::vector<std::size_t>& indices) {
        std::vector<xcb_res_query_client_ids_cookie_t> cookies;
        for (std::size_t i : indices) {
            xcb_res_client_id_spec_t spec{list[i].clientWindow,
                                          XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            // xcb has taken over the request's bytes when this call returns, so `spec` may go out
            // of scope before the answer arrives.
            cookies.push_back(xcb_res_query_client_ids(m_connection, 1, &spec));
        }
        for (std::size_t n = 0; n < indices.size(); ++n) {
            auto reply =
                ownReply(xcb_res_query_client_ids_reply(m_connection, cookies[n], nullptr));
            if (!reply)
                continue;
            for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
                 xcb_res_client_id_value_next(&it)) {
                // An answer can hold several entries; the first that is marked as a process number
                // and has a value is used.
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
                    xcb_res_client_id_value_value_length(it.data) >= 1) {
                    list[indices[n]].ownerPID =
                        static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
                    break;
                }
            }
        }
    }

    std::optional<std::uint32_t> cardinal(xcb_get_property_cookie_t cookie) {
        auto reply = ownReply(xcb_get_property_reply(m_connection, cookie, nullptr));
        // Format 32 means 32-bit items, while xcb reports the length in bytes: 4 for one value. A
        // missing property has format 0 and gives none.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    }

    std::optional<std::string> text(xcb_get_property_cookie_t cookie) {
        auto reply = ownReply(xcb_get_property_reply(m_connection, cookie, nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
            return std::nullopt;
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        // Built with an explicit length so that zero bytes inside survive; the split of WM_CLASS
        // in `describe` relies on them.
        return std::string(data, xcb_get_property_value_length(reply.get()));
    }

    std::vector<xcb_atom_t> atomList(xcb_get_property_cookie_t cookie) {
        auto reply = ownReply(xcb_get_property_reply(m_connection, cookie, nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes: 12 bytes are three atoms.
        return std::vector<xcb_atom_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }

    std::vector<std::uint32_t> cardinals(xcb_get_property_cookie_t cookie) {
        auto reply = ownReply(xcb_get_property_reply(m_connection, cookie, nullptr));
        // A missing property gives an empty list, which `declaredWindowRect` takes as no margins
        // declared.
        if (!reply || reply->format != 32)
            return {};
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        return std::vector<std::uint32_t>(data,
                                          data + xcb_get_property_value_length(reply.get()) / 4);
    }

    /// The top-level window's client, found as the window list finds it.
    xcb_window_t clientOf(xcb_window_t window, bool overrideRedirect) {
        auto state = ownReply(xcb_get_property_reply(
            m_connection, propertyRequest(window, m_atoms.wmState, XCB_ATOM_ANY, 2), nullptr));
        // These are the rules of `readWindows`, down to the depth of 2 below. If one place
        // changes, so must the other, or a captured picture could have other bounds than the
        // window list reports.
        if (overrideRedirect || (state && state->type != XCB_ATOM_NONE))
            return window;
        return findClient(window, 2).value_or(window);
    }

    // For callers that do not know the client yet: finds it, reads its margins and passes both to
    // the overload below.
    std::optional<QRect> declaredWindowRect(xcb_window_t window, const QRect& outer,
                                            bool overrideRedirect) {
        const xcb_window_t client = clientOf(window, overrideRedirect);
        return declaredWindowRect(
            client, outer,
            cardinals(propertyRequest(client, m_atoms.gtkFrameExtents, XCB_ATOM_CARDINAL, 4)));
    }

    /// The client's own rectangle in root coordinates less its _GTK_FRAME_EXTENTS (left,
    /// right, top, bottom), within the top-level window's outer rectangle; none without four
    /// extents, or when they leave nothing.
    std::optional<QRect> declaredWindowRect(xcb_window_t client, const QRect& outer,
                                            const std::vector<std::uint32_t>& extents) {
        // Four zeros mean that the client draws no shadow. The caller then keeps the outer
        // rectangle, with the frame and title bar around the client.
        if (extents.size() < 4 || (extents[0] | extents[1] | extents[2] | extents[3]) == 0)
            return std::nullopt;
        auto geometry = ownReply(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, client), nullptr));
        auto position = ownReply(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, client, m_screen->root, 0, 0),
            nullptr));
        if (!geometry || !position)
            return std::nullopt;
        // Extents beyond the window's size are nonsense; they are not applied.
        const std::int64_t width =
            std::int64_t(geometry->width) - std::int64_t(extents[0]) - std::int64_t(extents[1]);
        const std::int64_t height =
            std::int64_t(geometry->height) - std::int64_t(extents[2]) - std::int64_t(extents[3]);
        // The subtraction is done in 64 bits because the extents are unsigned 32-bit values. A
        // width of 800 with margins of 26 on both sides leaves 748; a margin of 4,000,000,000
        // gives a negative width and is turned down here instead of wrapping.
        if (width <= 0 || height <= 0)
            return std::nullopt;
        // For a client at (100, 80) with a left margin of 26 and a top margin of 23, the visible
        // part starts at (126, 103).
        const QRect declared(position->dst_x + int(extents[0]), position->dst_y + int(extents[2]),
                             int(width), int(height));
        const QRect inside = declared.intersected(outer);
        if (inside.isEmpty())
            return std::nullopt;
        return inside;
    }

    bool isCompositing() {
        if (!m_hasComposite || m_atoms.compositeManager == XCB_ATOM_NONE)
            return false;
        // A compositing manager owns the selection named after its screen for as long as it runs.
        // It can start or stop at any time, so the owner is asked for at each capture and not
        // remembered.
        auto owner = ownReply(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_atoms.compositeManager),
            nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    std::optional<QImage> grabCompositePixmap(xcb_window_t window,
                                              const xcb_get_geometry_reply_t& geometry) {
        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        // xcb_request_check returns the error, so a non-null result means failure, for instance
        // because the window is not redirected or has just closed. No pixmap exists then, and
        // there is nothing to free.
        if (ownReply(xcb_request_check(m_connection, xcb_composite_name_window_pixmap_checked(
                                                         m_connection, window, pixmap))))
            return std::nullopt;
        const int border = geometry.border_width;
        // The pixmap covers the border too, hence the larger size. The depth is the window's own,
        // so a window of depth 32 keeps its transparency.
        auto image = grab(pixmap, 0, 0, geometry.width + 2 * border, geometry.height + 2 * border,
                          geometry.depth);
        // Gives up our name for the pixmap whether or not the grab succeeded; the picture has its
        // pixels elsewhere by now.
        xcb_free_pixmap(m_connection, pixmap);
        if (auto* picture = std::get_if<QImage>(&image))
            return *picture;
        return std::nullopt;
    }

    bool setWindowBackground(std::uint32_t window, const QImage& picture) override {
        if (!isConnected() || window == 0)
            return false;
        // A null picture skips the next block and clears the background with this value.
        const std::uint32_t background = XCB_BACK_PIXMAP_NONE;
        if (!picture.isNull()) {
            // Only a picture of ours in shared memory, as the server wrote it: the pixmap is
            // that memory, nothing is copied.
            const std::size_t bytes =
                static_cast<std::size_t>(picture.bytesPerLine()) * picture.height();
            // The pixmap is laid over the picture's bytes as they are, so rows must be packed and
            // the format must be that of a depth of 24. A picture that was cut or detached has its
            // bytes outside the pool's segments; `holding` finds nothing, and the caller gets
            // false.
            const auto segment = m_hasShmPixmaps && picture.format() == QImage::Format_RGB32 &&
                                         m_screen->root_depth == 24 &&
                                         picture.bytesPerLine() == picture.width() * 4
                                     ? m_segments->holding(picture.constBits(), bytes)
                                     : std::nullopt;
            if (!segment)
                return false;
            const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
            // Zero for a picture as `grab` returns it, since its pixels begin at the start of the
            // segment.
            const auto offset = static_cast<std::uint32_t>(picture.constBits() - segment->address);
            // Both requests go out before either is checked: one round trip, on the way to the
            // overlay's first picture. A pixmap that could not be made fails the second too.
            const xcb_void_cookie_t created = xcb_shm_create_pixmap_checked(
                m_connection, pixmap, m_screen->root, static_cast<std::uint16_t>(picture.width()),
                static_cast<std::uint16_t>(picture.height()), 24, segment->id, offset);
            // The window holds the pixmap as long as it is its background.
            const xcb_void_cookie_t set = xcb_change_window_attributes_checked(
                m_connection, window, XCB_CW_BACK_PIXMAP, &pixmap);
            const bool failed = ownReply(xcb_request_check(m_connection, created)) != nullptr;
            const bool refused = ownReply(xcb_request_check(m_connection, set)) != nullptr;
            // Freed just when it was made: freeing an id without a pixmap would raise an error of
            // its own.
            if (!failed)
                xcb_free_pixmap(m_connection, pixmap);
            xcb_flush(m_connection);
            return !failed && !refused;
        }
        // Clearing is not waited for: nothing could be done about a window that is gone, and
        // the requests that follow on this connection (the next grab into the segment) come
        // after it anyway.
        xcb_change_window_attributes(m_connection, window, XCB_CW_BACK_PIXMAP, &background);
        xcb_flush(m_connection);
        return true;
    }

    /// Z-pixmap pixels of a drawable, through the shared segment when the server takes it.
    ScreenCaptureResult<QImage> grab(xcb_drawable_t drawable, int x, int y, int width, int height,
                                     int depth) {
        // Depths 24 and 32 both come as four bytes per pixel here, which the row arithmetic below
        // relies on. A screen of depth 16 fails at this point.
        if (depth != 24 && depth != 32)
            return failure(ScreenCaptureError::grabFailed,
                           "unsupported depth " + std::to_string(depth));
        const QImage::Format format =
            depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        // An idle segment may be larger than asked for; the picture uses its beginning. Without
        // shared memory, or with no segment to be had, control passes to the plain requests below.
        if (auto segment = m_hasShm ? m_segments->take(rowBytes * height) : std::nullopt) {
            auto reply = ownReply(xcb_shm_get_image_reply(
                m_connection,
                xcb_shm_get_image(m_connection, drawable, static_cast<std::int16_t>(x),
                                  static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                                  static_cast<std::uint16_t>(height), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
                nullptr));
            // The server has finished writing when its reply arrives, so the pixels are read after
            // that. At a depth of 24 the fourth byte of a pixel has no defined value, and it is
            // set to opaque to keep it from being taken for transparency.
            if (reply) {
                if (depth == 24)
                    setPixelsOpaqueInParallel(reinterpret_cast<std::uint32_t*>(segment->address),
                                              static_cast<std::size_t>(width) * height);
                // From here on the picture owns the segment and gives it back itself, so there
                // must be no `give` on this path.
                return wrapSegment(*segment, width, height, rowBytes, format);
            }
            // The server refused, and no picture will return the segment, so it goes back here
            // before the plain requests are tried.
            m_segments->give(*segment);
        }
        QImage image(width, height, format);
        if (image.isNull())
            return failure(ScreenCaptureError::grabFailed, "out of memory");
        // Plain image requests in bands keep each reply well below the server's limits.
        const int band =
            std::max(1, static_cast<int>((1u << 20) / std::max<std::size_t>(1, rowBytes)));
        // A row of 3840 pixels has 15,360 bytes, so a band holds 68 rows, and a picture 2160 rows
        // high takes 32 requests, the last for 52 rows. All are sent before the first reply is
        // read.
        std::vector<std::pair<int, xcb_get_image_cookie_t>> cookies;
        for (int top = 0; top < height; top += band) {
            const int rows = std::min(band, height - top);
            cookies.emplace_back(top, xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                    drawable, static_cast<std::int16_t>(x),
                                                    static_cast<std::int16_t>(y + top),
                                                    static_cast<std::uint16_t>(width),
                                                    static_cast<std::uint16_t>(rows), ~0u));
        }
        bool ok = true;
        for (auto& [top, cookie] : cookies) {
            auto reply = ownReply(xcb_get_image_reply(m_connection, cookie, nullptr));
            const int rows = std::min(band, height - top);
            if (!ok || !reply ||
                static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) <
                    rowBytes * rows) {
                // After a failure the loop runs on just to collect the remaining replies. A reply
                // shorter than its band counts as a failure too, since the copy below would read
                // past its end.
                ok = false;
                continue;
            }
            const std::uint8_t* data = xcb_get_image_data(reply.get());
            for (int row = 0; row < rows; ++row)
                std::memcpy(image.scanLine(top + row), data + row * rowBytes, rowBytes);
        }
        if (!ok)
            return failure(ScreenCaptureError::grabFailed, "the X server refused the image");
        if (depth == 24)
            setPixelsOpaqueInParallel(reinterpret_cast<std::uint32_t*>(image.bits()),
                                      static_cast<std::size_t>(width) * height);
        return image;
    }

    QImage wrapSegment(const SegmentPool::Segment& segment, int width, int height,
                       std::size_t rowBytes, QImage::Format format) {
        struct Holder {
            std::shared_ptr<SegmentPool> pool;
            SegmentPool::Segment segment;
        };
        // The holder's shared pointer keeps the pool alive, so a picture may outlive the capture
        // object it came from.
        auto* holder = new Holder{m_segments, segment};
        QImage image(
            segment.address, width, height, static_cast<qsizetype>(rowBytes), format,
            [](void* info) {
                // Qt calls this when the last image that shares these pixels goes, on the thread
                // that drops it. `give` runs before the delete, which may drop the last reference
                // to the pool.
                auto* h = static_cast<Holder*>(info);
                h->pool->give(h->segment);
                delete h;
            },
            holder);
        return image;
    }

    xcb_connection_t* m_connection = nullptr;
    // Points into the connection's setup data, so it is valid until the disconnect.
    xcb_screen_t* m_screen = nullptr;
    int m_screenNumber = 0;
    Atoms m_atoms;
    bool m_hasShm = false;
    bool m_hasShmPixmaps = false;
    bool m_hasRandr = false;
    bool m_hasMonitors = false;
    // Guards `m_monitorNames`.
    std::mutex m_monitorNamesMutex;
    std::mutex m_windowsMutex;
    // Valid just while a list is being read, and guarded by `m_windowsMutex`. Waiting callers hold
    // copies of it, so it can be emptied before they have their result.
    std::shared_future<ScreenCaptureResult<std::vector<WindowInfo>>> m_windowsInFlight;
    /// Monitors' names by their atoms, which never change while the server runs.
    std::map<xcb_atom_t, std::string> m_monitorNames;
    bool m_hasComposite = false;
    bool m_hasRes = false;

    // Shared with the pictures that lie in its segments. The destructor closes it, but it is
    // destroyed when the last of them is gone.
    std::shared_ptr<SegmentPool> m_segments;
};

} // namespace

void ScreenCapture::setIdleSegmentLifetimeForTesting(std::chrono::milliseconds lifetime) {
    g_idleSegmentLifetimeMs = lifetime.count();
}

// Each call makes a new connection with its own segment pool, and gives null when the display
// cannot be reached.
std::shared_ptr<ScreenCapture> ScreenCapture::open(const std::string& displayName,
                                                   bool sharedMemory) {
    auto capture = std::make_shared<X11ScreenCapture>(displayName, sharedMemory);
    if (!capture->isConnected())
        return nullptr;
    return capture;
}

std::shared_ptr<ScreenCapture> ScreenCapture::shared() {
    static std::mutex mutex;
    static std::shared_ptr<ScreenCapture> instance;
    // Held while the connection is opened, so two first callers cannot open two. A failed attempt
    // leaves the instance null, and the next call tries again.
    std::lock_guard lock(mutex);
    if (!instance)
        instance = open(std::string());
    return instance;
}

// Reads the window list, or joins a read in progress, and takes the topmost match. The number may
// be that of the frame or of the client. A match whose process is unknown is passed over, so a
// returned window has an `ownerPID`.
std::optional<WindowInfo> ownedWindow(std::uint32_t id) {
    auto capture = ScreenCapture::shared();
    if (!capture)
        return std::nullopt;
    auto windows = capture->windows();
    const auto* list = std::get_if<std::vector<WindowInfo>>(&windows);
    if (list == nullptr)
        return std::nullopt;
    for (const auto& window : *list) {
        if ((window.windowID == id || window.clientWindow == id) && window.ownerPID)
            return window;
    }
    return std::nullopt;
}

std::optional<ActiveWindow> activeOwnedWindow() {
    auto capture = ScreenCapture::shared();
    if (!capture)
        return std::nullopt;
    const auto active = capture->activeWindow();
    if (!active)
        return std::nullopt;
    auto window = ownedWindow(*active);
    if (!window)
        return std::nullopt;
    // Keeps the number as the window manager reported it beside the window found, whose `windowID`
    // can be that of the frame around it.
    return ActiveWindow{*active, std::move(*window)};
}

std::optional<MonitorInfo> monitorForScreen(const QScreen* screen) {
    auto capture = ScreenCapture::shared();
    if (screen == nullptr || !capture)
        return std::nullopt;
    auto monitors = capture->monitors();
    const auto* list = std::get_if<std::vector<MonitorInfo>>(&monitors);
    if (list == nullptr)
        return std::nullopt;
    const std::string name = screen->name().toStdString();
    // The name is tried on the whole list before any geometry is compared, so a match by name wins
    // even over an earlier monitor of the same size and place.
    for (const auto& m : *list) {
        if (!name.empty() && m.name == name)
            return m;
    }
    // Qt gives the size in device-independent points: 1920 x 1080 at a ratio of 2 is 3840 x 2160
    // pixels. The corner is taken as it stands, and the match must be exact in all four values.
    const QRect native(screen->geometry().topLeft(),
                       screen->geometry().size() * screen->devicePixelRatio());
    for (const auto& m : *list) {
        if (m.pixelBounds == native)
            return m;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> displayIDForScreen(const QScreen* screen) {
    if (auto monitor = monitorForScreen(screen))
        return monitor->displayID;
    return std::nullopt;
}

} // namespace zs
