#pragma once

#include "Dispatch.h"
#include "FrameStepTimer.h"
#include "Image.h"
#include "LifetimeGuard.h"
#include "RawInputMonitor.h"
#include "ScrollCapturer.h"

#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace zs {

/// The scrolling-capture state of one editor: the phase, the running capturer, its frame-step
/// timer and the key monitor that ends it. It guards the capture's callbacks: a preview or a
/// finish request counts only from the capturer it holds, a stop's result only while that very
/// stop is finishing. Main thread only, except the timer's ticks on their own queue.
class ScrollCaptureSession {
public:
    struct Phase {
        enum class Kind { finishing, idle, capturing };
        Kind kind = Kind::idle;
        QUuid stopID; ///< of `finishing` only

        static Phase idle() { return {}; }
        static Phase capturing() { return {Kind::capturing, {}}; }
        static Phase finishing(QUuid id) { return {Kind::finishing, id}; }
        bool operator==(const Phase& other) const {
            return kind == other.kind && (kind != Kind::finishing || stopID == other.stopID);
        }
    };

    static constexpr std::chrono::milliseconds kFramePeriod{250};

    ScrollCaptureSession();
    ~ScrollCaptureSession();
    ScrollCaptureSession(const ScrollCaptureSession&) = delete;
    ScrollCaptureSession& operator=(const ScrollCaptureSession&) = delete;

    Phase phase() const { return m_phase; }
    void setPhase(Phase phase) { m_phase = phase; }
    bool isCapturing() const { return m_phase == Phase::capturing(); }
    bool isActive() const { return m_phase.kind != Phase::Kind::idle; }

    const std::shared_ptr<ScrollCapturer>& capturer() const { return m_capturer; }
    /// Replaces any earlier capturer.
    void setCapturer(std::shared_ptr<ScrollCapturer> capturer) { m_capturer = std::move(capturer); }
    /// The key-down subscription of the running capture; ended by stop().
    void setKeyMonitor(RawInputMonitor::Subscription monitor) { m_keyMonitor = std::move(monitor); }
    bool hasKeyMonitor() const { return m_keyMonitor != nullptr; }
    bool hasTimer() const { return m_timer != nullptr; }

    /// Starts the frame-step timer: every kFramePeriod one captureNextFrame() while the
    /// capturer lives, whatever the outcome. `clock` is for tests.
    void startManualPolling(const std::shared_ptr<ScrollCapturer>& capturer,
                            FrameStepTimer::Clock clock = {});
    static void pollManualFrame(const std::weak_ptr<ScrollCapturer>& capturer);

    /// Cancels the timer, removes the key monitor and lets the capturer go, clearing its
    /// preview callback. Leaves the phase and does not finish the capturer.
    void stop();

    /// A weak handle for callbacks: valid only while the session lives.
    struct Handle {
        ScrollCaptureSession* session = nullptr;
        LifetimeGuard::Token token;
        ScrollCaptureSession* get() const { return token.alive() ? session : nullptr; }
    };
    Handle handle() const { return {const_cast<ScrollCaptureSession*>(this), m_guard.token()}; }

    /// The capturer's preview callback: calls `handler` only while the session holds that
    /// very capturer.
    static void forwardPreviewIfCurrent(const Image& image, const Handle& session,
                                        const std::weak_ptr<ScrollCapturer>& capturer,
                                        const std::function<void(const Image&)>& handler);
    /// The finish callback (the key monitor's handler): calls `handler` only while the session
    /// holds that capturer and is capturing.
    static void finishIfCurrent(const Handle& session,
                                const std::weak_ptr<ScrollCapturer>& capturer,
                                const std::function<void()>& handler);
    /// The completion of a stop: back to idle and `handler` with the image, only while the
    /// session is still finishing that stop; a late result is dropped.
    static void completeFinishing(std::optional<Image> image, const Handle& session,
                                  Phase finishing,
                                  const std::function<void(std::optional<Image>)>& handler);

private:
    Phase m_phase;
    std::shared_ptr<ScrollCapturer> m_capturer;
    std::unique_ptr<FrameStepTimer> m_timer;
    RawInputMonitor::Subscription m_keyMonitor;
    LifetimeGuard m_guard;
};

} // namespace zs
