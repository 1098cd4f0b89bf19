#pragma once

namespace zs {

/// Routes the main dispatch queue onto the running QCoreApplication's event loop, as queued
/// invocations on the GUI thread (they also run inside nested event loops). Call once, on the
/// main thread, after the application object exists.
void installQtMainQueue();

} // namespace zs
