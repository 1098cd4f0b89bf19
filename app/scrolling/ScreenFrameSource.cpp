/*
 * Grabs one frame by first taking a hiding token on the main thread, then capturing on the calling
 * thread. The token and a grab counter live in a shared Hiding, which the delayed release block
 * holds too, so that block can still run after this object is gone. Grabs close together share one
 * token.
 */
#include "ScreenFrameSource.h"

#include "Dispatch.h"
#include "OwnWindowRegistry.h"

#include <thread>

namespace zs {

/// The hiding of our windows across the grabs of one step; touched on the main thread only.
struct ScreenFrameSource::Hiding {
    OwnWindowRegistry::GrabToken token;
    std::uint64_t lastGrab = 0;
};

ScreenFrameSource::ScreenFrameSource(QRectF rect, CaptureScreen screen,
                                     std::vector<std::uint32_t> excludedWindowNumbers)
    : m_rect(rect), m_screen(screen), m_excluded(std::move(excludedWindowNumbers)),
      m_hiding(std::make_shared<Hiding>()) {}

std::optional<Image> ScreenFrameSource::grab(double timeoutSeconds) {
    const bool uncovered = DispatchQueue::onMainThread([hiding = m_hiding] {
        auto& registry = OwnWindowRegistry::shared();
        bool hidNow = false;
        if (!hiding->token) {
            hidNow = !registry.visibleWindowNumbers().empty();
            hiding->token = registry.hideForGrab();
        }
        const std::uint64_t grab = ++hiding->lastGrab;
        DispatchQueue::main().asyncAfter(hiddenAfterGrab, [hiding, grab] {
            // After grabs 1 and 2, the block of grab 1 finds lastGrab at 2 and leaves the token to
            // the block of grab 2.
            if (hiding->lastGrab == grab)
                hiding->token.reset();
        });
        return hidNow;
    });
    if (uncovered) {
        const double wait = std::chrono::duration<double>(uncoveredRepaintTime).count();
        std::this_thread::sleep_for(uncoveredRepaintTime);
        // A timeout of 1 s leaves 0.85 s for the capture.
        timeoutSeconds -= wait;
    }
    return ScreenCapturer::captureSynchronously(m_rect, m_screen, m_excluded, timeoutSeconds);
}

} // namespace zs
