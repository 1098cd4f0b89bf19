// The desktop-picture part of BeautifyRenderer: one decode per source for the life of the
// process, off the main thread, with the requests that arrive meanwhile sharing it.
#include "BeautifyRenderer.h"
#include "DesktopWallpaper.h"
#include "Dispatch.h"

#include <QGuiApplication>
#include <QScreen>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zs::BeautifyRenderer {
namespace {

using Completion = std::function<void(std::optional<QImage>)>;

// A key moves through three states: in neither map, in pending while its decode is queued or
// running, then in cache after a success or back in neither after a failure.
struct WallpaperState {
    std::mutex lock; // guards both maps; never held across a decode or a completion
    std::map<std::string, QImage> cache;
    std::map<std::string, std::vector<Completion>> pending;
};

// Built on first use, which the language makes thread-safe, and shared by the callers and the
// decode queue.
WallpaperState& wallpaperState() {
    static WallpaperState state;
    return state;
}

// Serial, so decodes of different sources run one after another.
const DispatchQueue& wallpaperDecodeQueue() {
    static const DispatchQueue queue =
        DispatchQueue::serial("vantle.beautify.wallpaper.decode", QoS::userInitiated);
    return queue;
}

// Posts to the main queue even when the answer is already known, so a caller sees the same
// asynchronous behaviour for a cache hit, a missing screen and a missing source. It only queues
// the call, which is why it may be used while the state lock is held.
void deliver(Completion completion, std::optional<QImage> image) {
    DispatchQueue::main().async(
        [completion = std::move(completion), image = std::move(image)] { completion(image); });
}

} // namespace

void loadWallpaper(QScreen* screen, std::function<void(std::optional<QImage>)> completion) {
    if (screen == nullptr) {
        deliver(std::move(completion), std::nullopt);
        return;
    }
    const double ratio = screen->devicePixelRatio();
    const QRect geometry = screen->geometry();
    const QRect pixels(QPoint(int(geometry.x() * ratio), int(geometry.y() * ratio)),
                       QSize(int(geometry.width() * ratio), int(geometry.height() * ratio)));
    const int index = int(QGuiApplication::screens().indexOf(screen));
    // indexOf gives -1 for a screen that is not in the list; that becomes place 0.
    loadWallpaper(WallpaperMonitor{screen->name(), pixels, std::max(index, 0)},
                  std::move(completion));
}

void loadWallpaper(const WallpaperMonitor& monitor,
                   std::function<void(std::optional<QImage>)> completion) {
    const std::shared_ptr<DesktopWallpaper> desktop = DesktopWallpaper::shared();
    // The source is looked up on every call, before the cache, so a cache hit saves the decode but
    // not this lookup.
    const std::optional<WallpaperSource> source = desktop->source(monitor);
    if (!source) {
        deliver(std::move(completion), std::nullopt);
        return;
    }
    const std::string key = source->cacheKey();
    WallpaperState& state = wallpaperState();
    {
        const std::lock_guard lock(state.lock);
        if (const auto hit = state.cache.find(key); hit != state.cache.end()) {
            deliver(std::move(completion), hit->second);
            return;
        }
        // An existing entry means a decode is already on its way, so joining its list is enough.
        // Both lookups and the insertion below happen under one lock; otherwise two requests could
        // each find nothing and start a decode.
        if (const auto running = state.pending.find(key); running != state.pending.end()) {
            running->second.push_back(std::move(completion));
            return;
        }
        state.pending[key].push_back(std::move(completion));
    }
    // The task owns copies of the source and key and shares ownership of desktop, so it does not
    // depend on the caller's objects staying alive.
    wallpaperDecodeQueue().async([desktop, source = *source, key] {
        std::optional<QImage> image = desktop->load(source);
        std::vector<Completion> waiting;
        WallpaperState& shared = wallpaperState();
        {
            // Storing the picture and removing the pending entry are one step under the lock. A
            // request arriving between them would otherwise join a list or start a decode
            // needlessly.
            const std::lock_guard lock(shared.lock);
            // A failure is not kept: the next request tries again.
            if (image) {
                shared.cache[key] = *image;
            }
            if (const auto entry = shared.pending.find(key); entry != shared.pending.end()) {
                waiting = std::move(entry->second);
                shared.pending.erase(entry);
            }
        }
        // Waiters run in order of arrival within one main-queue task, outside the lock, so a
        // completion may call loadWallpaper again. After a failure each gets nothing.
        DispatchQueue::main().async([waiting = std::move(waiting), image = std::move(image)] {
            for (const Completion& waiter : waiting) {
                waiter(image);
            }
        });
    });
}

std::optional<QImage> decodeWallpaper(const std::filesystem::path& file) {
    return DesktopWallpaper::decodeFile(file);
}

void resetWallpaperCacheForTesting() {
    WallpaperState& state = wallpaperState();
    const std::lock_guard lock(state.lock);
    state.cache.clear();
    state.pending.clear();
}

} // namespace zs::BeautifyRenderer
