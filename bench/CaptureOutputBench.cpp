// A whole display copied to the clipboard as PNG, at 1920x1080 and 3840x2160, each on a private
// Xvfb whose root shows the screenshot fixture. The real program gets the area hot key, a click
// on its overlay selects the whole display and Ctrl+C confirms: its own time is the hot key to
// the frozen picture on screen (XDamage) plus Ctrl+C to a whole PNG on the clipboard, the
// user's click left out. The references, timed from their start to their PNG on the clipboard:
// `flameshot full --clipboard` (its daemon up in a session bus of its own), `maim | xclip` and
// `scrot - | xclip`. Each round runs ours and every reference once, in turn; the summary gives
// medians. An outside xcb client polls the clipboard until a whole PNG comes back (a poll by
// spawning xclip costs 15-40 ms on a loaded machine). Also prints the resident memory after 100
// captures at 4K, ours and the flameshot daemon's (which serves `flameshot full`). Run by
// scripts/bench.sh (which installs flameshot, maim and scrot).

#include "ProgramDesktop.h"
#include "ScreenshotFixture.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace zs::bench;

constexpr int kRounds = 7;
constexpr int kMemoryCaptures = 100;
constexpr xcb_keysym_t kC = 0x0063;

/// An outside client of the clipboard on a connection of its own: asks the owner for one type
/// and reads the answer whole, in pieces (INCR) when the owner sends it so.
class ClipboardReader {
public:
    explicit ClipboardReader(const std::string& display) {
        m_connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        m_clipboard = atom("CLIPBOARD");
        m_png = atom("image/png");
        m_incr = atom("INCR");
        m_property = atom("ZS_BENCH_CLIPBOARD");
    }
    ~ClipboardReader() { xcb_disconnect(m_connection); }

    /// The clipboard's PNG; none when it offers none or the owner did not finish in time.
    std::optional<std::string> png(std::chrono::milliseconds timeout) {
        if (m_window == 0 || xcb_connection_has_error(m_connection))
            return std::nullopt;
        const auto deadline = Clock::now() + timeout;
        xcb_convert_selection(m_connection, m_window, m_clipboard, m_png, m_property,
                              XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        xcb_generic_event_t* event = nextEvent(XCB_SELECTION_NOTIFY, deadline);
        if (!event)
            return std::nullopt;
        const bool refused =
            reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_NONE;
        free(event);
        if (refused)
            return std::nullopt;
        std::string data;
        xcb_atom_t type = XCB_NONE;
        const auto answered = Clock::now();
        m_pieces = 0;
        const auto finished = [&] {
            m_transferMs =
                std::chrono::duration<double, std::milli>(Clock::now() - answered).count();
        };
        if (!take(data, type))
            return std::nullopt;
        if (type != m_incr) {
            finished();
            return data;
        }
        // The notice is gone with the read; each piece follows as a new value, an empty one
        // ends them.
        data.clear();
        for (;;) {
            event = nextEvent(XCB_PROPERTY_NOTIFY, deadline);
            if (!event)
                return std::nullopt;
            const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
            const bool piece =
                change->atom == m_property && change->state == XCB_PROPERTY_NEW_VALUE;
            free(event);
            if (!piece)
                continue;
            std::string part;
            if (!take(part, type))
                return std::nullopt;
            if (part.empty()) {
                finished();
                return data;
            }
            ++m_pieces;
            data += part;
        }
    }

    /// Of the last answer read: the pieces it came in (0 for one whole property) and the time
    /// from the owner's answer to its last byte.
    int pieces() const { return m_pieces; }
    double transferMs() const { return m_transferMs; }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
        free(reply);
        return found;
    }

    xcb_generic_event_t* nextEvent(std::uint8_t type, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                if (xcb_connection_has_error(m_connection))
                    return nullptr;
                std::this_thread::sleep_for(100us);
                continue;
            }
            if ((event->response_type & 0x7f) == type)
                return event;
            free(event);
        }
        return nullptr;
    }

    /// Reads and deletes the property.
    bool take(std::string& data, xcb_atom_t& type) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 1, m_window, m_property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 0x7fffffff),
                                   nullptr);
        if (!reply)
            return false;
        type = reply->type;
        const int length = xcb_get_property_value_length(reply);
        data.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(std::max(length, 0)));
        free(reply);
        return true;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_png = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    int m_pieces = 0;
    double m_transferMs = 0;
};

std::unique_ptr<ClipboardReader> g_reader;
std::unique_ptr<Desktop> g_desktop;
double g_rssBeforeMb = 0;

/// The resident memory (VmRSS) of the process and its parts, in MB.
struct Resident {
    double total = 0;
    double anonymous = 0;
    double file = 0;
    double shared = 0;
};

Resident resident(pid_t pid) {
    Resident r;
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    const std::pair<const char*, double Resident::*> fields[] = {{"VmRSS:", &Resident::total},
                                                                 {"RssAnon:", &Resident::anonymous},
                                                                 {"RssFile:", &Resident::file},
                                                                 {"RssShmem:", &Resident::shared}};
    while (std::getline(status, line)) {
        for (const auto& [name, field] : fields) {
            if (line.rfind(name, 0) == 0)
                r.*field = std::stod(line.substr(std::strlen(name))) / 1024.0;
        }
    }
    return r;
}

Resident g_afterCaptures;
Resident g_afterIdleMinute;
Resident g_flameshotAfterCaptures;

/// The flameshot daemon: the child of the session's dbus-run-session that runs flameshot.
pid_t flameshotDaemon(const Desktop& d) {
    const std::string self = std::to_string(d.flameshotSession);
    std::istringstream children(readFile("/proc/" + self + "/task/" + self + "/children"));
    pid_t child = 0;
    while (children >> child) {
        if (readFile("/proc/" + std::to_string(child) + "/comm").rfind("flameshot", 0) == 0)
            return child;
    }
    return 0;
}

/// The desktop of that height, showing the screenshot fixture.
Desktop* desktop(benchmark::State& state, int height) {
    if (!g_desktop || g_desktop->height != height)
        g_reader.reset();
    return heldDesktop(state, g_desktop, height, [height](Desktop& d) {
        const QImage picture =
            loadOrMakeScreenshot()
                .scaled(height * 16 / 9, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        if (!d.observer->paintRoot(reinterpret_cast<const std::uint32_t*>(picture.constBits()),
                                   static_cast<int>(picture.bytesPerLine() / 4)))
            d.error = "the root window took no picture";
    });
}

/// Gives the clipboard to a text-only xclip, so no PNG is there before the run.
bool clearClipboard(const Desktop& d) {
    const pid_t shell =
        spawn({"sh", "-c", "printf x | xclip -selection clipboard"}, {"DISPLAY=" + d.display});
    if (shell <= 0)
        return false;
    waitpid(shell, nullptr, 0);
    return true;
}

/// True when an outside client read a whole PNG from the clipboard.
bool clipboardHoldsPng(const Desktop& d) {
    if (!g_reader)
        g_reader = std::make_unique<ClipboardReader>(d.display);
    const std::optional<std::string> bytes = g_reader->png(5s);
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    static const std::string end("IEND\xae\x42\x60\x82", 8);
    return bytes && bytes->size() > 1000 && bytes->compare(0, 8, signature) == 0 &&
           bytes->compare(bytes->size() - 8, 8, end) == 0;
}

/// Polls the clipboard until it holds a PNG; when it did, the time it was first read whole.
std::optional<Clock::time_point> waitForPng(const Desktop& d, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (clipboardHoldsPng(d))
            return Clock::now();
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

/// One capture of ours: the hot key at `pressed`, the frozen picture on screen at `shown`, the
/// display selected, Ctrl+C at `confirmed`, the PNG on the clipboard at `copied`.
struct OurCapture {
    xcb_window_t overlay = 0;
    Clock::time_point pressed;
    Clock::time_point shown;
    Clock::time_point confirmed;
    Clock::time_point copied;

    double overlayMs() const {
        return std::chrono::duration<double, std::milli>(shown - pressed).count();
    }
    double copyMs() const {
        return std::chrono::duration<double, std::milli>(copied - confirmed).count();
    }
};

/// Clears the clipboard and captures the display; none when a step failed, the state saying
/// which.
std::optional<OurCapture> captureOurs(benchmark::State& state, Desktop& d) {
    if (!clearClipboard(d)) {
        state.SkipWithError("xclip did not run");
        return std::nullopt;
    }
    OurCapture capture;
    d.observer->drain();
    capture.pressed = Clock::now();
    d.observer->press({kShiftL, kControlL, kTwo});
    const auto shown = d.observer->waitForCoveringPaint(10s);
    if (!shown) {
        state.SkipWithError("the overlay never showed its picture over the screen");
        return std::nullopt;
    }
    capture.overlay = shown->window;
    capture.shown = shown->painted;
    // The keyboard grab follows the mapping within a few retries of the grab owner; the user's
    // click is not the program's time.
    std::this_thread::sleep_for(300ms);
    d.observer->click(d.observer->rootWidth() / 2, d.observer->rootHeight() / 2);
    std::this_thread::sleep_for(200ms);
    capture.confirmed = Clock::now();
    d.observer->press({kControlL, kC});
    const auto copied = waitForPng(d, 10s);
    if (!copied) {
        state.SkipWithError("no PNG reached the clipboard");
        return std::nullopt;
    }
    capture.copied = *copied;
    return capture;
}

/// Clears the clipboard and runs a reference command until its PNG is there, reaping it
/// after; its start and the PNG's time, or none when a step failed, the state saying which.
std::optional<std::pair<Clock::time_point, Clock::time_point>>
runReference(benchmark::State& state, const Desktop& d, const std::vector<std::string>& command,
             const std::vector<std::string>& environment) {
    if (!clearClipboard(d)) {
        state.SkipWithError("xclip did not run");
        return std::nullopt;
    }
    const auto start = Clock::now();
    const pid_t client = spawn(command, environment);
    const auto copied = waitForPng(d, 10s);
    if (!copied) {
        stop(client);
        state.SkipWithError("no PNG reached the clipboard");
        return std::nullopt;
    }
    if (!waitUntil([&] { return waitpid(client, nullptr, WNOHANG) == client; }, 5s))
        stop(client);
    return std::pair{start, *copied};
}

/// The samples of one size, in milliseconds, by name.
std::map<int, std::map<std::string, std::vector<double>>> g_samples;

struct Reference {
    const char* name;
    std::vector<std::string> command;
    bool flameshotBus;
};

const std::vector<Reference>& references() {
    static const std::vector<Reference> all = {
        {"flameshot full --clipboard", {"flameshot", "full", "--clipboard"}, true},
        {"maim | xclip", {"sh", "-c", "maim | xclip -selection clipboard -t image/png"}, false},
        {"scrot | xclip", {"sh", "-c", "scrot - | xclip -selection clipboard -t image/png"}, false},
    };
    return all;
}

void BM_WholeDisplayToClipboardRounds(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    Desktop* d = desktop(state, height);
    if (!d)
        return;
    if (!d->observer->watchesDamage()) {
        state.SkipWithError("the X server has no DAMAGE extension");
        return;
    }
    auto& samples = g_samples[height];
    for (auto _ : state) {
        const auto capture = captureOurs(state, *d);
        if (!capture)
            return;
        samples["overlay"].push_back(capture->overlayMs());
        samples["copy"].push_back(capture->copyMs());
        samples["transfer"].push_back(g_reader->transferMs());
        samples["pieces"].push_back(g_reader->pieces());
        samples["ours"].push_back(capture->overlayMs() + capture->copyMs());
        state.SetIterationTime((capture->overlayMs() + capture->copyMs()) / 1000.0);
        d->observer->waitForUnmap(capture->overlay, 5s);
        // The session ends on a later turn and the pool warms the panel again.
        std::this_thread::sleep_for(700ms);
        for (const Reference& reference : references()) {
            const auto run = runReference(state, *d, reference.command,
                                          reference.flameshotBus
                                              ? d->flameshotEnv()
                                              : std::vector<std::string>{"DISPLAY=" + d->display});
            if (!run)
                return;
            samples[reference.name].push_back(
                std::chrono::duration<double, std::milli>(run->second - run->first).count());
            std::this_thread::sleep_for(500ms);
        }
    }
    state.counters["ours ms"] = median(samples["ours"]);
    state.counters["copy ms"] = median(samples["copy"]);
}

void BM_OursMemoryAfter100Captures(benchmark::State& state) {
    Desktop* d = desktop(state, 2160);
    if (!d)
        return;
    for (auto _ : state) {
        g_rssBeforeMb = residentMegabytes(d->ours);
        for (int i = 0; i < kMemoryCaptures; ++i) {
            const auto capture = captureOurs(state, *d);
            if (!capture)
                return;
            d->observer->waitForUnmap(capture->overlay, 5s);
            std::this_thread::sleep_for(300ms);
        }
        // The clipboard stays ours, as after a real capture; the trims run once it is done.
        std::this_thread::sleep_for(5s);
        g_afterCaptures = resident(d->ours);
        // The pooled snapshot segment is let go after a minute idle.
        std::this_thread::sleep_for(65s);
        g_afterIdleMinute = resident(d->ours);
        state.SetIterationTime(1);
    }
    state.counters["MB"] = g_afterCaptures.total;
    state.counters["idle MB"] = g_afterIdleMinute.total;
}

void BM_FlameshotMemoryAfter100Captures(benchmark::State& state) {
    Desktop* d = desktop(state, 2160);
    if (!d)
        return;
    const pid_t daemon = flameshotDaemon(*d);
    if (daemon <= 0) {
        state.SkipWithError("no flameshot daemon");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kMemoryCaptures; ++i) {
            if (!runReference(state, *d, {"flameshot", "full", "--clipboard"}, d->flameshotEnv()))
                return;
        }
        std::this_thread::sleep_for(5s);
        g_flameshotAfterCaptures = resident(daemon);
        state.SetIterationTime(1);
    }
    state.counters["MB"] = g_flameshotAfterCaptures.total;
}

BENCHMARK(BM_WholeDisplayToClipboardRounds)
    ->Arg(1080)
    ->Arg(2160)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kRounds);
BENCHMARK(BM_OursMemoryAfter100Captures)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_FlameshotMemoryAfter100Captures)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void printSummary() {
    for (auto& [height, samples] : g_samples) {
        const double ours = median(samples["ours"]);
        if (ours <= 0)
            continue;
        std::printf("%dx%d, medians of %zu rounds: our own time %.1f ms (hot key to the frozen "
                    "picture %.1f ms + Ctrl+C to a whole PNG on the clipboard %.1f ms, goal at "
                    "most %d ms)\n",
                    height * 16 / 9, height, samples["ours"].size(), ours,
                    median(samples["overlay"]), median(samples["copy"]), height == 2160 ? 45 : 15);
        std::printf("    of the copy: the clipboard's answer to its last byte %.1f ms, in %.0f "
                    "pieces\n",
                    median(samples["transfer"]), median(samples["pieces"]));
        for (const Reference& reference : references()) {
            const double theirs = median(samples[reference.name]);
            if (theirs > 0)
                std::printf("    %s %.1f ms, ratio ours / reference %.3f%s\n", reference.name,
                            theirs, ours / theirs,
                            std::string(reference.name) == "scrot | xclip" ? " (goal at most 0.15)"
                                                                           : "");
        }
    }
    const auto print = [](const char* when, const Resident& m) {
        std::printf("    %s: %.1f MB (anonymous %.1f, files %.1f, shared with the X server "
                    "%.1f)\n",
                    when, m.total, m.anonymous, m.file, m.shared);
    };
    if (g_afterCaptures.total > 0) {
        std::printf("our resident memory after %d captures at 3840x2160, %.1f MB before them:\n",
                    kMemoryCaptures, g_rssBeforeMb);
        print("5 s after the last (goal at most 80 MB)", g_afterCaptures);
        print("after a minute idle", g_afterIdleMinute);
    }
    if (g_flameshotAfterCaptures.total > 0) {
        std::printf("flameshot's daemon after %d `flameshot full --clipboard` at 3840x2160:\n",
                    kMemoryCaptures);
        print("5 s after the last", g_flameshotAfterCaptures);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (access(kExecutable, X_OK) != 0) {
        std::fprintf(stderr, "the program is not built: %s\n", kExecutable);
        return 1;
    }
    // The fixture is painted by Qt; no display of ours is needed for that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_reader.reset();
    g_desktop.reset();
    printSummary();
    return 0;
}
