#pragma once

#include "ScreenshotStatisticsType.h"
#include "Subject.h"

namespace zs {

/// The one channel on which every part of the application publishes its usage events; the
/// application delegate forwards them to the statistics client. No history is kept: an event
/// sent while nobody listens is lost. Main thread only; delivery is synchronous, inside send().
class ScreenshotStatistics {
public:
    /// Created on first use (by the first sender or the subscriber) and kept for the run.
    static ScreenshotStatistics& shared();

    Subject<ScreenshotStatisticsType> sendValue;
};

} // namespace zs
