#include "ScreenshotStatistics.h"

namespace zs {

ScreenshotStatistics& ScreenshotStatistics::shared() {
    // Never destroyed: publishers may still send while static objects are torn down.
    static auto* instance = new ScreenshotStatistics;
    return *instance;
}

} // namespace zs
