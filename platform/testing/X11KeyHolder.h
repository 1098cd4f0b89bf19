#pragma once

#include <cstdint>
#include <memory>

namespace zs::testing {

/// A second X client that holds a key combination the way a hot-key program does, with a
/// passive grab on the root window of $DISPLAY, so a grab of the same combination is refused.
/// Its grab is synchronous and replays every press it catches, so the keyboard still reaches
/// the focused window. Serves on a thread of its own until destroyed.
class X11KeyHolder {
public:
    /// keysym and the core modifier mask (ShiftMask 1, ControlMask 4, ...).
    X11KeyHolder(std::uint32_t keysym, std::uint16_t modifiers);
    /// Holds the whole keyboard instead, with an active grab as a program does that has a menu
    /// or a game open: every key goes to it, and another client's grab is refused.
    struct WholeKeyboard {};
    explicit X11KeyHolder(WholeKeyboard);
    ~X11KeyHolder();
    X11KeyHolder(const X11KeyHolder&) = delete;
    X11KeyHolder& operator=(const X11KeyHolder&) = delete;

    /// False without a server, a key for the symbol, or when the grab was refused.
    bool isHolding() const;
    /// How many presses it caught (and, holding a combination, replayed).
    int replayedPresses() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zs::testing
