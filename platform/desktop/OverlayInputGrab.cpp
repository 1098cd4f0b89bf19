/*
 * Keeps the keyboard grab, and on request the pointer grab, for one overlay window and moves it
 * between windows. acquire() retries through attempt(); handOver() pushes a lease on a stack and
 * retries on a timer of its own; suspend() counts its tokens and keeps the grabs dropped until the
 * last is gone. keyWindow() decides who should have the keys, while the two held flags record what
 * was granted. Tokens may outlive this object, so leases are marked dead and suspensions go
 * through a weak pointer.
 */
#include "OverlayInputGrab.h"

#include "WindowStates.h"

#include <algorithm>
#include <utility>

namespace zs {

OverlayInputGrab::Backend OverlayInputGrab::standardBackend() {
    // Qt's window grabs, not its widget grabs: a widget grab misroutes the keys and holds the
    // default-mode queue back as if a popup were open.
    return {[](QWindow* window, bool grab) { return window->setKeyboardGrabEnabled(grab); },
            [](QWindow* window, bool grab) { return window->setMouseGrabEnabled(grab); },
            [](QWindow* overlay, QWindow* window) {
                return stackBelowTopLevelOf(static_cast<std::uint32_t>(overlay->winId()),
                                            static_cast<std::uint32_t>(window->winId()));
            }};
}

OverlayInputGrab::OverlayInputGrab(Backend backend) : m_backend(std::move(backend)) {
    m_retry.setInterval(retryInterval);
    // The time is counted in ticks: 40 of 25 ms reach the limit of 1000. The timer is a member, so
    // the captured this cannot outlive its object.
    QObject::connect(&m_retry, &QTimer::timeout, [this] {
        m_elapsed += retryInterval;
        attempt();
    });
}

OverlayInputGrab::~OverlayInputGrab() {
    release();
}

OverlayInputGrab& OverlayInputGrab::shared() {
    // Never deleted, so no static destructor reaches for windows or timers after the application
    // object is gone.
    static auto* grab = new OverlayInputGrab();
    return *grab;
}

void OverlayInputGrab::acquire(QWindow* window, bool pointer, std::function<void()> onGiveUp) {
    // Has to come first, since it clears the fields set below. With a null window the call amounts
    // to a release.
    release();
    if (!window)
        return;
    m_window = window;
    m_wantsPointer = pointer;
    m_onGiveUp = std::move(onGiveUp);
    m_elapsed = 0;
    attempt();
}

void OverlayInputGrab::attempt() {
    // The window pointer turns null by itself when the window is destroyed. A suspension stops the
    // retries; resume() starts them again.
    if (!m_window || isSuspended()) {
        m_retry.stop();
        return;
    }
    // While a hand-over is up the grab belongs to that window; it comes back at its end.
    if (keyWindow() == m_window)
        grabFor(m_window);
    const bool done = m_keyboardHeld && (m_pointerHeld || !m_wantsPointer);
    if (done || keyWindow() != m_window) {
        m_retry.stop();
        return;
    }
    if (m_elapsed >= retryMilliseconds) {
        m_retry.stop();
        // Emptied before the call, so it runs at most once and may itself call acquire() or
        // release().
        if (auto giveUp = std::exchange(m_onGiveUp, {}))
            giveUp();
        return;
    }
    if (!m_retry.isActive())
        m_retry.start();
}

void OverlayInputGrab::grabFor(QWindow* window) {
    if (isSuspended())
        return;
    // A grab already held is not asked for again, so a retry concerns only the refused one.
    if (!m_keyboardHeld)
        m_keyboardHeld = m_backend.keyboard(window, true);
    if (m_wantsPointer && !m_pointerHeld)
        m_pointerHeld = m_backend.pointer(window, true);
}

void OverlayInputGrab::ungrabFrom(QWindow* window) {
    if (m_keyboardHeld && window)
        m_backend.keyboard(window, false);
    if (m_pointerHeld && window)
        m_backend.pointer(window, false);
    // Cleared even when the window is already gone, or the next grabFor() would believe the grab
    // is still held.
    m_keyboardHeld = false;
    m_pointerHeld = false;
}

void OverlayInputGrab::release() {
    m_retry.stop();
    m_onGiveUp = {};
    // Looked up before the leases are cleared; afterwards the overlay would be named instead of
    // the window that holds the grab.
    QWindow* holder = keyWindow();
    ungrabFrom(holder ? holder : m_window.data());
    for (auto& lease : m_handovers)
        lease->alive = false;
    m_handovers.clear();
    m_window = nullptr;
    m_wantsPointer = false;
}

QWindow* OverlayInputGrab::keyWindow() const {
    // Newest first, passing over windows destroyed while their token still lives.
    for (auto it = m_handovers.rbegin(); it != m_handovers.rend(); ++it) {
        if ((*it)->window)
            return (*it)->window;
    }
    return m_window;
}

OverlayInputGrab::Handover OverlayInputGrab::handOver(QWindow* window) {
    if (!m_window || !window || window == m_window)
        return {};
    window->setTransientParent(m_window);
    QWindow* from = keyWindow();
    ungrabFrom(from);
    auto lease = std::make_shared<Lease>();
    lease->window = window;
    m_handovers.push_back(lease);
    window->raise();
    // The window is mapped on a later turn: the grab retries until it is viewable.
    m_elapsed = 0;
    // From here on the overlay's own retry and its give-up callback are dropped; a hand-over that
    // gets no grab reports nothing.
    m_onGiveUp = {};
    m_retry.stop();
    auto retryOnWindow = std::make_shared<QTimer>();
    retryOnWindow->setInterval(retryInterval);
    auto tries = std::make_shared<int>(0);
    auto stacked = std::make_shared<bool>(!m_backend.stackAbove);
    // The timer's own slot must not own it: it holds the timer by its plain pointer.
    QTimer* timer = retryOnWindow.get();
    // Only the keyboard moves to the new window. The pointer grab was dropped above and returns
    // through attempt() once the overlay has the keys again.
    const auto step = [this, lease, stacked] {
        if (!*stacked && m_window)
            *stacked = m_backend.stackAbove(m_window, lease->window);
        if (!m_keyboardHeld && !isSuspended())
            m_keyboardHeld = m_backend.keyboard(lease->window, true);
        return *stacked && (m_keyboardHeld || isSuspended());
    };
    QObject::connect(timer, &QTimer::timeout, [this, lease, timer, tries, step] {
        // Ends when the lease is over, the window is gone, a newer hand-over is on top, or 200
        // retries (5000 / 25) have passed.
        if (!lease->alive || !lease->window || keyWindow() != lease->window ||
            ++*tries * retryInterval > handoverWaitMilliseconds) {
            timer->stop();
            return;
        }
        if (step())
            timer->stop();
    });
    if (!step())
        retryOnWindow->start();
    // The token wraps a null pointer, so testing it as a bool says nothing; the deleter still runs
    // when the last copy goes. It also keeps the timer alive until then.
    return std::shared_ptr<void>(nullptr, [this, lease, retryOnWindow](void*) mutable {
        retryOnWindow->stop();
        // A released or destroyed owner has marked its leases dead.
        if (lease->alive)
            endHandover(lease);
    });
}

void OverlayInputGrab::endHandover(const std::shared_ptr<Lease>& lease) {
    if (!lease->alive)
        return;
    lease->alive = false;
    // Only the newest lease gives the keys back. With A below B, dropping A first leaves them with
    // B, and dropping B then returns them to the overlay.
    const bool wasHolder = !m_handovers.empty() && m_handovers.back() == lease;
    if (wasHolder)
        ungrabFrom(lease->window);
    m_handovers.erase(std::remove(m_handovers.begin(), m_handovers.end(), lease),
                      m_handovers.end());
    if (!wasHolder || !m_window || isSuspended())
        return;
    // The keys go back to the window below: an earlier hand-over, else the overlay.
    if (QWindow* next = keyWindow(); next != m_window) {
        m_keyboardHeld = m_backend.keyboard(next, true);
        return;
    }
    m_elapsed = 0;
    attempt();
}

OverlayInputGrab::Suspension OverlayInputGrab::suspend() {
    // Only the first suspension drops the grabs; later ones just raise the count.
    if (m_suspensions++ == 0) {
        m_retry.stop();
        QWindow* holder = keyWindow();
        ungrabFrom(holder ? holder : m_window.data());
    }
    std::weak_ptr<OverlayInputGrab*> self = m_self;
    return std::shared_ptr<void>(nullptr, [self](void*) {
        if (const auto grab = self.lock())
            (*grab)->resume();
    });
}

void OverlayInputGrab::resume() {
    // The count falls before the window is looked at, so it stays right without an overlay. With
    // two tokens the first drop goes from 2 to 1 and returns, the second reaches 0 and grabs
    // again.
    if (m_suspensions == 0 || --m_suspensions > 0 || !m_window)
        return;
    m_elapsed = 0;
    if (QWindow* holder = keyWindow(); holder != m_window) {
        m_keyboardHeld = m_backend.keyboard(holder, true);
        return;
    }
    attempt();
}

} // namespace zs
