#pragma once

#include "DesktopWallpaper.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace zs::testing {

/// A desktop whose picture source and decode results the test chooses; install it with
/// DesktopWallpaper::setSharedForTesting. With hold() loads wait until release(), so a test
/// can ask twice while a decode runs.
class FakeDesktopWallpaper final : public DesktopWallpaper {
public:
    std::optional<WallpaperSource> source(const WallpaperMonitor& monitor) override {
        const std::lock_guard lock(m_mutex);
        asked.push_back(monitor);
        return nextSource;
    }

    std::optional<QImage> load(const WallpaperSource& source) override {
        std::unique_lock lock(m_mutex);
        loaded.push_back(source.cacheKey());
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_held; });
        return picture;
    }

    void hold() {
        const std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release() {
        const std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    std::size_t loads() {
        const std::lock_guard lock(m_mutex);
        return loaded.size();
    }
    /// Waits until `count` loads have started.
    void waitForLoads(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return loaded.size() >= count; });
    }

    // Set before use; read after the loads are done.
    std::optional<WallpaperSource> nextSource;
    std::optional<QImage> picture;
    std::vector<WallpaperMonitor> asked;
    std::vector<std::string> loaded;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
};

} // namespace zs::testing
