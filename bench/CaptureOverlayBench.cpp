// From the area hot key to the frozen overlay on screen, at 1920x1080 and 3840x2160, each on
// a private Xvfb: the real program under a temporary home gets Shift+Ctrl+2 through XTest;
// the reference is Debian's flameshot, its daemon up in a session bus of its own, asked with
// `flameshot gui`. One outside xcb client times both: from the request to the MapNotify of a
// window covering the monitor; Escape then closes the overlay. Also prints our resident
// memory with the 4K overlay up. Run by scripts/bench.sh (which installs flameshot).

#include "PrivateXvfb.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kExecutable =
    ZS_BINARY_DIR "/Zento Screenshot.app/Contents/MacOS/Zento Screenshot";
constexpr int kIterations = 8;

// Keysyms of the keys pressed.
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kTwo = 0x0032;
constexpr xcb_keysym_t kEscape = 0xff1b;

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv) {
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
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return 0;
    return pid;
}

void stop(pid_t pid) {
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

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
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
        xcb_flush(m_connection);
    }
    ~Observer() {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
        xcb_disconnect(m_connection);
    }

    bool isValid() const { return m_root != nullptr && m_symbols != nullptr; }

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
        while (Clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                std::this_thread::sleep_for(200us);
                continue;
            }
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

    bool waitForUnmap(xcb_window_t window, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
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
        char folder[] = "/tmp/zs-bench-overlay-XXXXXX";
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
        stop(flameshotSession);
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

std::unique_ptr<Desktop> g_desktop;
std::map<std::string, double> g_meanMs;
double g_rssMb = 0;
double g_idleRssMb = 0;

Desktop* desktop(benchmark::State& state, int height) {
    if (!g_desktop || g_desktop->height != height) {
        g_desktop.reset();
        g_desktop = std::make_unique<Desktop>(height);
    }
    if (!g_desktop->error.empty()) {
        state.SkipWithError(g_desktop->error.c_str());
        return nullptr;
    }
    return g_desktop.get();
}

double residentMegabytes(pid_t pid) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void record(benchmark::State& state, const std::string& name, double totalMs, int samples) {
    const double mean = samples > 0 ? totalMs / samples : 0;
    g_meanMs[name] = mean;
    state.counters["ms"] = mean;
}

void BM_OursHotKeyToFrozenOverlay(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    Desktop* d = desktop(state, height);
    if (!d)
        return;
    if (height == 2160 && g_idleRssMb == 0)
        g_idleRssMb = residentMegabytes(d->ours);
    double totalMs = 0;
    int samples = 0;
    for (auto _ : state) {
        d->observer->drain();
        const auto start = Clock::now();
        d->observer->press({kShiftL, kControlL, kTwo});
        const auto mapped = d->observer->waitForCoveringMap(10s);
        if (!mapped) {
            state.SkipWithError("the overlay never covered the screen");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(mapped->second - start).count();
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        ++samples;
        std::this_thread::sleep_for(300ms);
        if (height == 2160)
            g_rssMb = std::max(g_rssMb, residentMegabytes(d->ours));
        d->observer->press({kEscape});
        d->observer->waitForUnmap(mapped->first, 5s);
        // The cancel ends on a later turn and the pool warms the panel again.
        std::this_thread::sleep_for(700ms);
    }
    record(state, "ours" + std::to_string(height), totalMs, samples);
}

void BM_FlameshotGuiToOverlay(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    Desktop* d = desktop(state, height);
    if (!d)
        return;
    double totalMs = 0;
    int samples = 0;
    for (auto _ : state) {
        d->observer->drain();
        const auto start = Clock::now();
        const pid_t client = spawn({"flameshot", "gui"}, d->flameshotEnv());
        const auto mapped = d->observer->waitForCoveringMap(10s);
        if (!mapped) {
            stop(client);
            state.SkipWithError("flameshot never covered the screen");
            return;
        }
        const double ms = std::chrono::duration<double, std::milli>(mapped->second - start).count();
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        ++samples;
        std::this_thread::sleep_for(300ms);
        d->observer->press({kEscape});
        d->observer->waitForUnmap(mapped->first, 5s);
        if (!waitUntil([&] { return waitpid(client, nullptr, WNOHANG) == client; }, 5s))
            stop(client);
        std::this_thread::sleep_for(700ms);
    }
    record(state, "flameshot" + std::to_string(height), totalMs, samples);
}

BENCHMARK(BM_OursHotKeyToFrozenOverlay)
    ->Arg(1080)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);
BENCHMARK(BM_FlameshotGuiToOverlay)
    ->Arg(1080)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);
BENCHMARK(BM_OursHotKeyToFrozenOverlay)
    ->Arg(2160)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);
BENCHMARK(BM_FlameshotGuiToOverlay)
    ->Arg(2160)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kIterations);

void printSummary() {
    for (int height : {1080, 2160}) {
        const double ours = g_meanMs["ours" + std::to_string(height)];
        const double reference = g_meanMs["flameshot" + std::to_string(height)];
        if (ours <= 0 || reference <= 0)
            continue;
        std::printf("%dx%d: hot key to frozen overlay %.1f ms, flameshot gui %.1f ms, "
                    "ratio ours / reference %.3f (goal at most 0.3)\n",
                    height * 16 / 9, height, ours, reference, ours / reference);
    }
    if (g_rssMb > 0)
        std::printf("our resident memory with the 3840x2160 overlay up: %.1f MB (goal at most "
                    "80 MB), %.1f MB before the first capture\n",
                    g_rssMb, g_idleRssMb);
}

} // namespace

int main(int argc, char** argv) {
    if (access(kExecutable, X_OK) != 0) {
        std::fprintf(stderr, "the program is not built: %s\n", kExecutable);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_desktop.reset();
    printSummary();
    return 0;
}
