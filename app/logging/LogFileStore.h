#pragma once

#include "LogConfiguration.h"
#include "LogError.h"
#include "LogRecord.h"
#include "UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct iovec;

namespace zs {

/// One line for LogFileStore::writeLines: its bytes with the line feed, and its record's time.
struct LogLine {
    std::string_view terminated;
    LogTimePoint date;
};

/// The log files of one folder: one active file per day ("<prefix>_<day>_active.log") opened for
/// appending, archived as "<prefix>_<day>_<HHmmss_SSS>_<reason>.log" on a day change ("date")
/// or before a line would make it larger than maxFileSize ("size"), and archives pruned by age,
/// count and total size. Not thread-safe: its logger calls it from one serial queue.
///
/// An archive name that is taken (two rotations in one millisecond) gets a counter before
/// ".log" ("..._size_1.log"); an archive never replaces a file. An active file removed or
/// replaced by someone else, or a removed folder, is made again at the next write rather than
/// losing the lines into a file without a name.
///
/// Operations that can fail return the first failure (empty on success) and skip their later
/// steps. Pruning never follows a symbolic link and never removes a folder.
class LogFileStore {
public:
    /// A store over the configuration's folder, located at the active file of now but not
    /// open; prunes what is there. Makes neither the folder nor a file: the first line written
    /// does (making the folder when it is missing). A folder that could not be made (a file on
    /// its way, no right to add to its nearest existing parent) is returned instead of a store.
    static std::variant<std::unique_ptr<LogFileStore>, LogError>
    create(LogConfiguration configuration, LogClock clock = {});

    ~LogFileStore();
    LogFileStore(const LogFileStore&) = delete;
    LogFileStore& operator=(const LogFileStore&) = delete;

    /// close, replace the configuration, locate the active file of now, pruneArchives; the
    /// next line opens it. A failed close stops the sequence and keeps the old configuration;
    /// a folder that could not be made is reported with the new configuration kept (the next
    /// line tries again).
    std::optional<LogError> reconfigure(LogConfiguration configuration);
    /// Appends the line and a line feed with one write, rotating first when the record's day
    /// differs from the active file's or when the file would grow past maxFileSize. The line
    /// is lost when a failure is returned. Does nothing while fileEnabled is false.
    std::optional<LogError> write(std::string_view line, LogTimePoint date);
    /// The same for a run of lines, each ending with its line feed, in order: each line gets
    /// the checks of write(), and the lines between two rotations go to the file together in
    /// one append. Returns the failures met (each loses the lines it concerns); later lines
    /// are still tried, from the state the failure left.
    std::vector<LogError> writeLines(std::span<const LogLine> lines);
    /// Forces written data to storage; nothing without an open file.
    std::optional<LogError> synchronize();
    /// Synchronizes and closes the active file, then forgets it. On failure nothing changes.
    std::optional<LogError> close();
    /// Applies the age, count and total-size rules; every failure inside is ignored.
    void pruneArchives();

    std::optional<LogError> ensureDirectory();
    std::optional<LogError> openActiveFile(LogTimePoint time);
    std::optional<LogError> archiveActiveFile(std::string_view reason);
    /// Entries named "<prefix>_...log" that are not folders, oldest first (by modification date).
    std::vector<std::filesystem::path> archiveCandidates() const;
    /// Size without following a link; 0 when it cannot be read.
    static std::int64_t fileSize(const std::filesystem::path& path);
    /// Modification date without following a link; the earliest point when it cannot be read.
    static LogTimePoint modificationDate(const std::filesystem::path& path);

    const LogConfiguration& configuration() const { return m_configuration; }
    bool hasHandle() const { return m_handle.valid(); }
    const std::optional<std::filesystem::path>& activeURL() const { return m_activeURL; }
    const std::optional<std::string>& activeDay() const { return m_activeDay; }

private:
    LogFileStore(LogConfiguration configuration, LogClock clock);
    LogTimePoint now() const;
    // Located but not open: the day's file is where the next line goes, and pruning spares it.
    void locateActiveFile(LogTimePoint time);
    // The folder exists or could be made (nothing is made); file output off needs none.
    std::optional<LogError> checkDirectory() const;
    std::optional<LogError> closeHandle();
    std::vector<std::filesystem::path> listCandidates() const;
    std::int64_t measureActiveFile();
    std::optional<LogError> appendPending(std::vector<struct iovec>& pending);

    LogConfiguration m_configuration;
    UniqueFd m_handle;
    std::optional<std::filesystem::path> m_activeURL;
    std::optional<std::string> m_activeDay;
    LogClock m_clock;
};

} // namespace zs
