#pragma once

// The real program and Debian's flameshot side by side on a private Xvfb, for the benchmarks
// that drive them from outside: the program under a temporary home, the flameshot daemon in a
// session bus of its own, and one outside xcb client that presses keys through XTest and
// watches the windows. Needs ZS_BINARY_DIR, the build tree that holds the program.

#include "PrivateXvfb.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace zs::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline constexpr const char* kExecutable =
    ZS_BINARY_DIR "/Zento Screenshot.app/Contents/MacOS/Zento Screenshot";

// Keysyms of the keys pressed.
inline constexpr xcb_keysym_t kShiftL = 0xffe1;
inline constexpr xcb_keysym_t kControlL = 0xffe3;
inline constexpr xcb_keysym_t kTwo = 0x0032;
inline constexpr xcb_keysym_t kEscape = 0xff1b;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Starts the program with the entries added to (or replacing those of) our environment; its
/// standard output goes to the file, and its complaints nowhere, when one is named. Returns 0
/// on failure.
inline pid_t spawn(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extraEnv, const std::string& output = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    for (const auto& entry : extraEnv) {
        const std::string key = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
        environment.push_back(entry);
    }
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

inline void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(25ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

/// Stops a process and the children it started: dbus-run-session left its bus daemon running
/// when only it was stopped.
inline void stopWithChildren(pid_t pid) {
    if (pid <= 0)
        return;
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    for (pid_t child = 0; list >> child;)
        kill(child, SIGTERM);
    stop(pid);
}

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

/// The outside observer and the XTest keyboard, on a connection of their own.
class Observer {
public:
    explicit Observer(const std::string& display) {
        m_connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root->root, XCB_CW_EVENT_MASK, &mask);
        m_symbols = xcb_key_symbols_alloc(m_connection);
        // Damage on the root reports every drawing on the screen, into any window: what a
        // user sees change, and when.
        const xcb_query_extension_reply_t* damage =
            xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (damage && damage->present) {
            free(xcb_damage_query_version_reply(
                m_connection, xcb_damage_query_version(m_connection, 1, 1), nullptr));
            m_damageEvent = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
            m_damage = xcb_generate_id(m_connection);
            xcb_damage_create(m_connection, m_damage, m_root->root,
                              XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        }
        xcb_flush(m_connection);
    }
    ~Observer() {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    bool isValid() const { return m_root != nullptr && m_symbols != nullptr; }
    bool watchesDamage() const { return m_damage != 0; }

    void press(std::initializer_list<xcb_keysym_t> keys) {
        std::vector<xcb_keycode_t> codes;
        for (xcb_keysym_t key : keys) {
            xcb_keycode_t* found = xcb_key_symbols_get_keycode(m_symbols, key);
            if (!found)
                continue;
            codes.push_back(found[0]);
            free(found);
        }
        for (xcb_keycode_t code : codes)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                                0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
        xcb_flush(m_connection);
    }

    /// A left click at the point of the root window.
    void click(int x, int y) {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root->root,
                            static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        xcb_flush(m_connection);
    }

    int rootWidth() const { return m_root->width_in_pixels; }
    int rootHeight() const { return m_root->height_in_pixels; }

    /// Shows the picture (0xAARRGGBB rows, the root's size) as the root window's background, so
    /// that a capture has real content to encode. False when the server refused it.
    bool paintRoot(const std::uint32_t* pixels, int stride) {
        if (m_root->root_depth != 24)
            return false;
        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        xcb_create_pixmap(m_connection, 24, pixmap, m_root->root, m_root->width_in_pixels,
                          m_root->height_in_pixels);
        const xcb_gcontext_t gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, gc, pixmap, 0, nullptr);
        // Bands small enough for a request without BIG-REQUESTS.
        const int width = m_root->width_in_pixels;
        const int band = std::max(1, 200000 / width);
        for (int y = 0; y < m_root->height_in_pixels; y += band) {
            const int rows = std::min(band, m_root->height_in_pixels - y);
            std::vector<std::uint32_t> strip;
            strip.reserve(static_cast<std::size_t>(width) * rows);
            for (int r = 0; r < rows; ++r) {
                const std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y + r) * stride;
                strip.insert(strip.end(), row, row + width);
            }
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows), 0,
                          static_cast<std::int16_t>(y), 0, 24,
                          static_cast<std::uint32_t>(strip.size() * 4),
                          reinterpret_cast<const std::uint8_t*>(strip.data()));
        }
        xcb_change_window_attributes(m_connection, m_root->root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_clear_area(m_connection, 0, m_root->root, 0, 0, 0, 0);
        xcb_free_gc(m_connection, gc);
        xcb_free_pixmap(m_connection, pixmap);
        // A round trip, so the picture is up before anyone captures it.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        return !xcb_connection_has_error(m_connection);
    }

    /// Drops the events seen so far.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            free(event);
    }

    /// The window mapped over the whole root, and when its MapNotify was read; none when none
    /// came before the timeout.
    std::optional<std::pair<xcb_window_t, Clock::time_point>>
    waitForCoveringMap(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (xcb_generic_event_t* event = nextEvent(deadline, 200us)) {
            const auto seen = Clock::now();
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const xcb_window_t window =
                    reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                free(event);
                if (covers(window))
                    return std::make_pair(window, seen);
                continue;
            }
            free(event);
        }
        return std::nullopt;
    }

    /// A window mapped over the whole root and the first time the screen was drawn over all of
    /// it afterwards (or with the map itself, as a window background is): when a user first
    /// sees the window's picture.
    struct CoveringPaint {
        xcb_window_t window = 0;
        Clock::time_point mapped;
        Clock::time_point painted;
    };

    /// Waits for a window to cover the root and for the screen to be drawn over whole; drawing
    /// seen since the last drain() counts, as a map paints its background before the observer
    /// reads its MapNotify. None when either did not come before the timeout.
    std::optional<CoveringPaint> waitForCoveringPaint(std::chrono::milliseconds timeout) {
        if (m_damage == 0)
            return std::nullopt;
        constexpr int kCells = 32;
        std::vector<bool> painted(kCells * kCells, false);
        int left = kCells * kCells;
        const int width = m_root->width_in_pixels;
        const int height = m_root->height_in_pixels;
        // A cell counts once a drawing holds its centre.
        const auto paint = [&](const xcb_rectangle_t& r) {
            for (int cy = 0; cy < kCells; ++cy) {
                const int y = (2 * cy + 1) * height / (2 * kCells);
                if (y < r.y || y >= r.y + r.height)
                    continue;
                for (int cx = 0; cx < kCells; ++cx) {
                    const int x = (2 * cx + 1) * width / (2 * kCells);
                    if (x < r.x || x >= r.x + r.width || painted[cy * kCells + cx])
                        continue;
                    painted[cy * kCells + cx] = true;
                    --left;
                }
            }
        };
        std::optional<CoveringPaint> found;
        const auto deadline = Clock::now() + timeout;
        while (xcb_generic_event_t* event = nextEvent(deadline, 200us)) {
            const auto seen = Clock::now();
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY && !found) {
                const xcb_window_t window =
                    reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                if (covers(window))
                    found = CoveringPaint{window, seen, seen};
            } else if (type == m_damageEvent) {
                paint(reinterpret_cast<xcb_damage_notify_event_t*>(event)->area);
            }
            free(event);
            if (found && left == 0) {
                found->painted = seen;
                return found;
            }
        }
        return std::nullopt;
    }

    /// The process that says it owns the window (_NET_WM_PID), or 0.
    pid_t windowPid(xcb_window_t window) {
        static const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 1, sizeof name - 1, name), nullptr);
        if (!atom)
            return 0;
        const xcb_atom_t property = atom->atom;
        free(atom);
        if (property == XCB_NONE)
            return 0;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = 0;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            pid = static_cast<pid_t>(
                *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)));
        free(reply);
        return pid;
    }

    bool waitForUnmap(xcb_window_t window, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (xcb_generic_event_t* event = nextEvent(deadline, 1ms)) {
            const std::uint8_t type = event->response_type & 0x7f;
            bool gone = false;
            if (type == XCB_UNMAP_NOTIFY)
                gone = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == window;
            if (type == XCB_DESTROY_NOTIFY)
                gone = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window;
            free(event);
            if (gone)
                return true;
        }
        return false;
    }

private:
    /// The next event read, polled every `pause` until the deadline; none by then. The caller
    /// frees it.
    xcb_generic_event_t* nextEvent(Clock::time_point deadline, std::chrono::microseconds pause) {
        while (Clock::now() < deadline) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
                return event;
            std::this_thread::sleep_for(pause);
        }
        return nullptr;
    }

    bool covers(xcb_window_t window) {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!geometry)
            return false;
        const bool whole = geometry->x == 0 && geometry->y == 0 &&
                           geometry->width == m_root->width_in_pixels &&
                           geometry->height == m_root->height_in_pixels;
        free(geometry);
        return whole;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_root = nullptr;
    xcb_key_symbols_t* m_symbols = nullptr;
    xcb_damage_damage_t m_damage = 0;
    std::uint8_t m_damageEvent = 0;
};

/// One Xvfb of a size with both programs running on it.
struct Desktop {
    int height = 0;
    pid_t xvfb = 0;
    std::string display;
    fs::path home;
    pid_t ours = 0;
    pid_t flameshotSession = 0;
    std::string flameshotBus;
    std::unique_ptr<Observer> observer;
    std::string error;

    explicit Desktop(int h) : height(h) {
        const int width = h * 16 / 9;
        xvfb =
            zs::bench::startXvfb(std::to_string(width) + "x" + std::to_string(h) + "x24", display);
        if (xvfb == 0) {
            error = "could not start Xvfb";
            return;
        }
        char folder[] = "/tmp/zs-bench-desktop-XXXXXX";
        if (!mkdtemp(folder)) {
            error = "no temporary home";
            return;
        }
        home = folder;
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        std::ofstream(home / "test-settings.json") << R"({"statisticsOrigin": ""})";
        observer = std::make_unique<Observer>(display);
        if (!observer->isValid()) {
            error = "no observer connection";
            return;
        }
        const std::vector<std::string> common = {
            "DISPLAY=" + display,
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "XDG_STATE_HOME=" + (home / ".local/state").string(),
            "XDG_RUNTIME_DIR=" + (home / "run").string(),
            "QT_QPA_PLATFORM=xcb",
        };
        auto ourEnv = common;
        ourEnv.push_back("ZS_TEST_SETTINGS=" + (home / "test-settings.json").string());
        ourEnv.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
        ourEnv.push_back("XDG_SESSION_TYPE=x11");
        ours = spawn({kExecutable, "--silent-relaunch"}, ourEnv);
        const fs::path log = home / ".local/share/com.zento.screenshot/Log";
        const bool launched =
            ours > 0 &&
            waitUntil(
                [&] {
                    std::error_code e;
                    for (const auto& f : fs::directory_iterator(log, e)) {
                        if (readFile(f.path()).find("APPVersion: ") != std::string::npos)
                            return true;
                    }
                    return false;
                },
                30s);
        if (!launched) {
            error = "our program did not start";
            return;
        }
        const fs::path bus = home / "flameshot-bus";
        flameshotSession = spawn(
            {"dbus-run-session", "--", "sh", "-c",
             "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0\"; exec flameshot", bus.string()},
            common);
        if (flameshotSession <= 0 ||
            !waitUntil([&] { return readFile(bus).find('\n') != std::string::npos; }, 10s)) {
            error = "flameshot's daemon did not start";
            return;
        }
        flameshotBus = readFile(bus);
        flameshotBus.erase(flameshotBus.find('\n'));
        // Both settle: our panel pool warms, the daemon takes its bus name.
        std::this_thread::sleep_for(2s);
    }

    ~Desktop() {
        observer.reset();
        stop(ours);
        stopWithChildren(flameshotSession);
        zs::bench::stopXvfb(xvfb);
        std::error_code e;
        if (!home.empty())
            fs::remove_all(home, e);
    }

    std::vector<std::string> flameshotEnv() const {
        return {"DISPLAY=" + display,
                "HOME=" + home.string(),
                "XDG_CONFIG_HOME=" + (home / ".config").string(),
                "XDG_RUNTIME_DIR=" + (home / "run").string(),
                "DBUS_SESSION_BUS_ADDRESS=" + flameshotBus,
                "QT_QPA_PLATFORM=xcb"};
    }
};

/// The benchmark's desktop of that height: the one `held`, or a new one in its place (the old
/// one gone first), which `prepare` is given and may set the error of. None, the run skipped,
/// when it failed.
inline Desktop* heldDesktop(benchmark::State& state, std::unique_ptr<Desktop>& held, int height,
                            const std::function<void(Desktop&)>& prepare = {}) {
    if (!held || held->height != height) {
        held.reset();
        held = std::make_unique<Desktop>(height);
        if (held->error.empty() && prepare)
            prepare(*held);
    }
    if (!held->error.empty()) {
        state.SkipWithError(held->error.c_str());
        return nullptr;
    }
    return held.get();
}

/// Keeps the mean of the samples under the name, for the summary, and shows it as "ms".
inline void recordMean(benchmark::State& state, std::map<std::string, double>& means,
                       const std::string& name, double totalMs, int samples) {
    const double mean = samples > 0 ? totalMs / samples : 0;
    means[name] = mean;
    state.counters["ms"] = mean;
}

/// The middle sample (the mean of the middle two for an even count), 0 for none.
inline double median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t half = samples.size() / 2;
    return samples.size() % 2 ? samples[half] : (samples[half - 1] + samples[half]) / 2;
}

/// Takes `--name=value` (whole seconds) out of the arguments, before the benchmark library
/// sees them; the fallback when it is absent or unreadable.
inline std::chrono::seconds takeSecondsFlag(int& argc, char** argv, const std::string& name,
                                            std::chrono::seconds fallback) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(prefix, 0) != 0)
            continue;
        char* end = nullptr;
        const long value = std::strtol(argument.c_str() + prefix.size(), &end, 10);
        if (end && *end == '\0' && value >= 0)
            fallback = std::chrono::seconds(value);
        for (int k = i; k + 1 < argc; ++k)
            argv[k] = argv[k + 1];
        --argc;
        break;
    }
    return fallback;
}

inline double residentMegabytes(pid_t pid) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

} // namespace zs::bench
