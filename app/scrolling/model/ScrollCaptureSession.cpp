/*
 * Polls a capturer through a timer and keeps its late callbacks from reaching a session that has
 * moved on. Ticks hold the capturer weakly, so polling does not prolong its life. The static
 * callbacks take a handle and check that the session still lives and is in the matching state
 * before they call the handler.
 */
#include "ScrollCaptureSession.h"

namespace zs {

ScrollCaptureSession::ScrollCaptureSession() = default;
ScrollCaptureSession::~ScrollCaptureSession() = default;

void ScrollCaptureSession::startManualPolling(const std::shared_ptr<ScrollCapturer>& capturer,
                                              FrameStepTimer::Clock clock) {
    // Not the capturer's own queue: captureNextFrame() waits for that one and would block itself
    // there.
    auto queue =
        DispatchQueue::serial("zento.Screenshot.manual-scroll-capture", QoS::userInitiated);
    std::weak_ptr<ScrollCapturer> weak = capturer;
    m_timer = std::make_unique<FrameStepTimer>(
        queue, kFramePeriod, [weak] { pollManualFrame(weak); }, std::move(clock));
    m_timer->start();
}

void ScrollCaptureSession::pollManualFrame(const std::weak_ptr<ScrollCapturer>& capturer) {
    if (auto strong = capturer.lock())
        strong->captureNextFrame();
}

void ScrollCaptureSession::stop() {
    if (m_timer) {
        // Emptied before the cancel, so a tick that takes the lock between the two calls finds
        // nothing to do.
        m_timer->setHandler([] {});
        m_timer->cancel();
        m_timer.reset();
    }
    m_keyMonitor.reset();
    if (m_capturer) {
        // Cleared before the release, since a running finish() holds the capturer too and could
        // still deliver.
        m_capturer->onPreviewUpdated = nullptr;
        m_capturer->onJoinLost = nullptr;
        m_capturer.reset();
    }
}

void ScrollCaptureSession::forwardPreviewIfCurrent(
    const Image& image, const Handle& session, const std::weak_ptr<ScrollCapturer>& capturer,
    const std::function<void(const Image&)>& handler) {
    ScrollCaptureSession* self = session.get();
    const auto strong = capturer.lock();
    if (self == nullptr || !strong || self->m_capturer != strong)
        return;
    if (handler)
        handler(image);
}

void ScrollCaptureSession::finishIfCurrent(const Handle& session,
                                           const std::weak_ptr<ScrollCapturer>& capturer,
                                           const std::function<void()>& handler) {
    ScrollCaptureSession* self = session.get();
    const auto strong = capturer.lock();
    if (self == nullptr || !strong || self->m_capturer != strong || !self->isCapturing())
        return;
    if (handler)
        handler();
}

void ScrollCaptureSession::completeFinishing(
    std::optional<Image> image, const Handle& session, Phase finishing,
    const std::function<void(std::optional<Image>)>& handler) {
    ScrollCaptureSession* self = session.get();
    if (self == nullptr || !(self->m_phase == finishing))
        return;
    // Set before the handler runs, so the handler sees an idle session and a phase it sets itself
    // is not overwritten.
    self->m_phase = Phase::idle();
    if (handler)
        handler(std::move(image));
}

} // namespace zs
