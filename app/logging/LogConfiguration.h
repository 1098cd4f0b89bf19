#pragma once

#include "LogLevel.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zs {

/// Where and how log records are written. Plain value; the clamps apply only in make(), so a
/// field assigned afterwards keeps exactly the value given.
struct LogConfiguration {
    LogLevel minimumLevel = LogLevel::debug;
    bool consoleEnabled = true;
    bool fileEnabled = true;
    std::filesystem::path directory;
    std::int64_t maxFileSize = 1;
    std::int64_t maxArchivedFiles = 0;
    std::optional<std::int64_t> maxAgeDays;
    std::optional<std::int64_t> maxTotalArchivedSize;
    std::string fileNamePrefix = "LoggerKit";

    /// Builds a configuration: maxFileSize below 1 becomes 1; maxArchivedFiles, maxAgeDays and
    /// maxTotalArchivedSize below 0 become 0 (absent limits stay absent); an empty prefix
    /// becomes "LoggerKit". Never fails.
    static LogConfiguration make(LogLevel minimumLevel, bool consoleEnabled, bool fileEnabled,
                                 std::filesystem::path directory, std::int64_t maxFileSize,
                                 std::int64_t maxArchivedFiles,
                                 std::optional<std::int64_t> maxAgeDays,
                                 std::optional<std::int64_t> maxTotalArchivedSize,
                                 std::string fileNamePrefix);

    /// The module's defaults, made afresh on each call; the folder is "Logs/LoggerKit" in the
    /// user's Library folder (the XDG state home).
    static LogConfiguration defaultConfiguration();
};

} // namespace zs
