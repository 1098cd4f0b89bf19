#pragma once

#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <vector>

namespace zs {

/// The one owner of the keyboard (and, where asked, pointer) grab of a running overlay. An
/// override-redirect overlay never becomes the focused window, so it takes the keys with an
/// X grab; the X input focus stays where it was. A window of ours that needs keys while the
/// overlay runs (a dialog, a menu, a popup) is shown through handOver(): the grab moves to
/// it while it is up and comes back when its token is dropped. Main thread only.
class OverlayInputGrab {
public:
    /// How the grabs are taken and dropped; standardBackend() uses Qt's window grabs.
    struct Backend {
        std::function<bool(QWindow*, bool)> keyboard;
        std::function<bool(QWindow*, bool)> pointer;
        /// Puts a handed-over window (the second) above the overlay (the first) once it is
        /// shown; true when done. None: nothing to do.
        std::function<bool(QWindow*, QWindow*)> stackAbove;
    };
    static Backend standardBackend();

    /// How long a refused grab is retried: the hot key's own grab lasts until its key is up.
    static constexpr int retryMilliseconds = 1000;
    static constexpr int retryInterval = 25;
    /// How long a handed-over window is waited for to be shown (a first file dialog can take
    /// more than a second to build).
    static constexpr int handoverWaitMilliseconds = 5000;

    explicit OverlayInputGrab(Backend backend = standardBackend());
    ~OverlayInputGrab();
    OverlayInputGrab(const OverlayInputGrab&) = delete;
    OverlayInputGrab& operator=(const OverlayInputGrab&) = delete;

    static OverlayInputGrab& shared();

    /// Grabs the keyboard (and the pointer when asked) for the window, retrying a refused grab
    /// for at most a second; onGiveUp runs once when it is still refused then. A previous
    /// grab is released first.
    void acquire(QWindow* window, bool pointer, std::function<void()> onGiveUp = {});
    /// Drops the grabs and any retry; the hand-overs still alive give nothing back.
    void release();

    /// A window of ours shown over the overlay: made transient for it, raised and, once shown,
    /// stacked above it (a window manager keeps the windows it manages below
    /// override-redirect ones), with the grab moved to it until the token is dropped (main
    /// thread). Without an overlay grab the token does nothing.
    using Handover = std::shared_ptr<void>;
    [[nodiscard]] Handover handOver(QWindow* window);

    /// While a suspension lives no grab is held: the keys and the pointer go where the desktop
    /// sends them (a scrolling capture lets the user work in another application). Dropping the
    /// last one takes the grabs again for the window that has the keys, retrying as acquire
    /// does. Acquire, release and hand-overs during a suspension only take effect at its end.
    using Suspension = std::shared_ptr<void>;
    [[nodiscard]] Suspension suspend();
    bool isSuspended() const { return m_suspensions > 0; }

    QWindow* window() const { return m_window; }
    bool holdsKeyboard() const { return m_keyboardHeld; }
    bool holdsPointer() const { return m_pointerHeld; }
    /// The window that has the keys now: the last live hand-over, else the overlay.
    QWindow* keyWindow() const;

private:
    struct Lease {
        QPointer<QWindow> window;
        bool alive = true;
    };
    void attempt();
    void grabFor(QWindow* window);
    void ungrabFrom(QWindow* window);
    void endHandover(const std::shared_ptr<Lease>& lease);
    void resume();

    Backend m_backend;
    QPointer<QWindow> m_window;
    bool m_wantsPointer = false;
    bool m_keyboardHeld = false;
    bool m_pointerHeld = false;
    std::function<void()> m_onGiveUp;
    QTimer m_retry;
    int m_elapsed = 0;
    std::vector<std::shared_ptr<Lease>> m_handovers;
    int m_suspensions = 0;
    /// Lets a suspension outlive this object.
    std::shared_ptr<OverlayInputGrab*> m_self = std::make_shared<OverlayInputGrab*>(this);
};

} // namespace zs
