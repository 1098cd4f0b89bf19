#pragma once

#include "FakeClock.h"
#include "FrameSource.h"
#include "ScrollCapturer.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zs::testing {

/// Scripted grabs over a fake clock: each grab costs `grabCost` of fake time and takes the next
/// scripted result; with the script used up it repeats the last frame (a page at rest).
class ScriptedFrameSource : public FrameSource {
public:
    std::optional<Image> grab(double timeoutSeconds) override {
        std::lock_guard guard(lock);
        ++grabs;
        timeouts.push_back(timeoutSeconds);
        clock.advance(grabCost);
        if (script.empty())
            return last;
        auto next = script.front();
        script.pop_front();
        if (next)
            last = next;
        return next;
    }

    /// A frame that settles at once: the same pixels twice.
    void settle(const QImage& frame) {
        std::lock_guard guard(lock);
        script.push_back(Image::fromQImage(frame));
        script.push_back(Image::fromQImage(frame));
    }
    void fail(int times = 1) {
        std::lock_guard guard(lock);
        for (int i = 0; i < times; ++i)
            script.push_back(std::nullopt);
    }

    std::mutex lock;
    FakeClock clock;
    std::chrono::nanoseconds grabCost = std::chrono::milliseconds(1);
    std::deque<std::optional<Image>> script;
    std::optional<Image> last;
    int grabs = 0;
    std::vector<double> timeouts;
};

/// Dependencies over the scripted source: sleeping moves its clock, log lines are collected,
/// and allocations above `allocationLimit` bytes fail.
struct CapturerRig {
    std::shared_ptr<ScriptedFrameSource> source = std::make_shared<ScriptedFrameSource>();
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::chrono::nanoseconds>> sleeps =
        std::make_shared<std::vector<std::chrono::nanoseconds>>();
    std::shared_ptr<std::size_t> allocationLimit =
        std::make_shared<std::size_t>(static_cast<std::size_t>(-1));

    ScrollCapturer::Dependencies dependencies() const {
        ScrollCapturer::Dependencies deps;
        deps.source = source;
        auto src = source;
        deps.now = [src] { return src->clock.now().time_since_epoch(); };
        auto naps = sleeps;
        deps.sleep = [src, naps](std::chrono::nanoseconds d) {
            naps->push_back(d);
            src->clock.advance(d);
        };
        auto out = lines;
        deps.log = [out](const std::string& line) { out->push_back(line); };
        auto limit = allocationLimit;
        deps.mayAllocate = [limit](std::size_t bytes) { return bytes <= *limit; };
        return deps;
    }
};

} // namespace zs::testing
