/*
 * Builds logging configurations. The defaults pass through the same make() as custom values, so
 * the limits are clamped in one place.
 */
#include "LogConfiguration.h"

#include "Folders.h"

#include <algorithm>
#include <utility>

namespace zs {

LogConfiguration LogConfiguration::make(LogLevel minimumLevel, bool consoleEnabled,
                                        bool fileEnabled, std::filesystem::path directory,
                                        std::int64_t maxFileSize, std::int64_t maxArchivedFiles,
                                        std::optional<std::int64_t> maxAgeDays,
                                        std::optional<std::int64_t> maxTotalArchivedSize,
                                        std::string fileNamePrefix) {
    LogConfiguration c;
    c.minimumLevel = minimumLevel;
    c.consoleEnabled = consoleEnabled;
    c.fileEnabled = fileEnabled;
    c.directory = std::move(directory);
    c.maxFileSize = std::max<std::int64_t>(maxFileSize, 1);
    c.maxArchivedFiles = std::max<std::int64_t>(maxArchivedFiles, 0);
    // Zero and absent stay distinct: -5 is stored as 0, while a missing value leaves the field
    // empty.
    if (maxAgeDays)
        c.maxAgeDays = std::max<std::int64_t>(*maxAgeDays, 0);
    if (maxTotalArchivedSize)
        c.maxTotalArchivedSize = std::max<std::int64_t>(*maxTotalArchivedSize, 0);
    // The emptiness test is evaluated before the move, so the prefix is still intact when it is
    // examined.
    c.fileNamePrefix =
        fileNamePrefix.empty() ? std::string("LoggerKit") : std::move(fileNamePrefix);
    return c;
}

LogConfiguration LogConfiguration::defaultConfiguration() {
    // 10'485'760 is 10 × 1024 × 1024, and the total of 209'715'200 equals 20 archived files of
    // that size. The 30 is the age limit in days.
    return make(LogLevel::debug, true, true, Folders::library() / "Logs" / "LoggerKit", 10'485'760,
                20, 30, 209'715'200, "LoggerKit");
}

} // namespace zs
