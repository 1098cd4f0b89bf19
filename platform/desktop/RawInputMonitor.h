#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zs {

/// What a raw-input event says, and nothing more: no key but Escape, no position, no window.
enum class RawInputKind : std::uint8_t {
    keyDown = 1 << 0,    ///< some key went down
    buttonDown = 1 << 1, ///< a pointer button went down (its number in RawInputEvent)
    motion = 1 << 2,     ///< the pointer moved
};

struct RawInputEvent {
    RawInputKind kind = RawInputKind::motion;
    /// buttonDown only: the X button number (1 left, 2 middle, 3 right, 4-7 the wheel).
    std::uint32_t button = 0;
    /// keyDown only: the key was Escape. Nothing else of a key is told.
    bool isEscape = false;
};

/// Sees input that goes to any application, as the desktop's global event monitors do: XInput2
/// raw events on the root window, read on a connection of its own. The events are selected
/// only while a subscription wants them, and each handler runs on the main thread. Main thread.
class RawInputMonitor {
public:
    /// A bit set of RawInputKind values.
    using KindMask = std::uint8_t;
    using Handler = std::function<void(const RawInputEvent&)>;
    /// Ends the subscription when dropped (on the main thread).
    using Subscription = std::shared_ptr<void>;

    virtual ~RawInputMonitor() = default;

    /// Calls the handler for every event of the kinds in the mask; none when the events cannot
    /// be had (no display, no XInput 2.2), so the caller simply sees nothing. A handler may end
    /// any subscription, its own included.
    virtual Subscription subscribe(KindMask kinds, Handler handler) = 0;

    /// The X11 monitor on $DISPLAY, or the one installed for tests.
    static RawInputMonitor& shared();
    /// Installs a fake as the shared monitor (null restores the X11 one).
    static void setSharedForTesting(RawInputMonitor* monitor);
};

constexpr RawInputMonitor::KindMask operator|(RawInputKind a, RawInputKind b) {
    return static_cast<RawInputMonitor::KindMask>(static_cast<std::uint8_t>(a) |
                                                  static_cast<std::uint8_t>(b));
}

constexpr RawInputMonitor::KindMask kindBit(RawInputKind kind) {
    return static_cast<RawInputMonitor::KindMask>(kind);
}

} // namespace zs
