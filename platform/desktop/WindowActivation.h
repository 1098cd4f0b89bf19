#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zs {

/// Asks the window manager to activate a window of another application (a
/// _NET_ACTIVE_WINDOW request sent as a pager would, since the request speaks for the user's
/// earlier choice). False when no display could be opened or the request was not sent; a
/// window manager may still refuse it, and without one nothing happens.
bool requestWindowActivation(std::uint32_t windowID);

/// True when an EWMH window manager runs: the root's _NET_SUPPORTING_WM_CHECK names a window
/// that names itself. False without a display.
bool windowManagerRunning();

/// The top-level window (a child of the root) that holds the X input focus; none when the focus
/// is nowhere, on the root or follows the pointer, or without a display.
std::optional<std::uint32_t> inputFocusTopLevel();

/// Gives the X input focus to the window, as a window manager would (reverting to the root
/// when it goes away). False without a display or when the server refuses (say, the window
/// is not viewable).
bool giveInputFocus(std::uint32_t windowID);

/// Lets the X input focus follow the pointer again (PointerRoot), as it does on a desktop
/// without a window manager until a window takes it. False without a display.
bool giveInputFocusToPointerRoot();

/// Calls `activated` on the main thread once the root's _NET_ACTIVE_WINDOW names the window
/// (at once, on a later turn, when it does already). The root's property changes are read on a
/// connection of their own, selected only while a watch lives; dropping the returned watch
/// ends it. None without a display. Main thread.
std::shared_ptr<void> watchWindowActivation(std::uint32_t windowID,
                                            std::function<void()> activated);

} // namespace zs
