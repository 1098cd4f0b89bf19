#pragma once

#include <functional>

namespace zs {

/// Runs the block once on the main thread, the next time the main loop runs in its default
/// mode: not while a pop-up menu, a modal window or a mouse grab (a drag) is active, so work
/// that shows windows waits until the user's interaction has ended. Returns at once; callable
/// from any thread. Blocks run in the order they were scheduled.
void performOnMainRunLoop(std::function<void()> block);

/// Runs the block once on the main thread at the next turn of the main loop, also inside
/// nested loops (menus, modal dialogs, drags). Returns at once; callable from any thread.
void performOnMainRunLoopCommonModes(std::function<void()> block);

} // namespace zs
