#pragma once

#include "DefaultLogFormatter.h"
#include "Dispatch.h"
#include "LogConfiguration.h"
#include "LogError.h"
#include "LogFormatting.h"
#include "LogRecord.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zs {

class LogFileStore;

/// The archive's location, or why there is none.
using ExportResult = std::variant<std::filesystem::path, LogError>;

/// The front of the logging module. Any thread hands it a level, a message and a source
/// position and returns at once; filtering, formatting, console output and file writes happen
/// in call order on its serial I/O queue (QoS utility), each record with the configuration in
/// force when it is processed and stamped with the time it is processed.
class Logger : public std::enable_shared_from_this<Logger> {
public:
    /// A logger with its own serial queue named label. With file output on it sets up its
    /// store at once; a failed set-up is reported to stderr and leaves the logger without one.
    static std::shared_ptr<Logger> create(LogConfiguration configuration,
                                          std::shared_ptr<const LogFormatting> formatter,
                                          std::string label, LogClock clock = {});
    /// The process's one logger ("com.loggerkit.io", the module defaults); never destroyed.
    static Logger& shared();

    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    /// The message is text, or a callable producing any value. A callable runs once here, on
    /// the caller's thread, whatever the level; its value becomes text only when the record
    /// passes the level filter.
    template <typename M>
    void log(LogLevel level, M&& message, std::string_view file, std::string_view function,
             std::int64_t line) {
        dispatch(level, std::forward<M>(message), file, function, line);
    }
    template <typename M>
    void debug(M&& m, std::string_view file, std::string_view function, std::int64_t line) {
        log(LogLevel::debug, std::forward<M>(m), file, function, line);
    }
    template <typename M>
    void info(M&& m, std::string_view file, std::string_view function, std::int64_t line) {
        log(LogLevel::info, std::forward<M>(m), file, function, line);
    }
    template <typename M>
    void warning(M&& m, std::string_view file, std::string_view function, std::int64_t line) {
        log(LogLevel::warning, std::forward<M>(m), file, function, line);
    }
    template <typename M>
    void error(M&& m, std::string_view file, std::string_view function, std::int64_t line) {
        log(LogLevel::error, std::forward<M>(m), file, function, line);
    }
    template <typename M>
    void fault(M&& m, std::string_view file, std::string_view function, std::int64_t line) {
        log(LogLevel::fault, std::forward<M>(m), file, function, line);
    }

    /// Replaces the configuration (which stays in force whatever fails) and sets up,
    /// reconfigures or closes the store; waits, or runs inline when called on the I/O queue.
    std::optional<LogError> updateConfiguration(const LogConfiguration& configuration);
    /// Forces the active file to storage and waits (inline on the I/O queue); failures ignored.
    void flush();
    /// The same without waiting; the completion runs afterwards on the I/O queue.
    void flush(std::function<void()> completion);
    /// Prunes the archives without waiting; the completion (always without error) runs on the
    /// I/O queue.
    void prune(std::function<void(std::optional<LogError>)> completion = {});
    /// Writes every "*.log" file of the configured folder into a zip archive at destination,
    /// inside one top-level folder "LoggerKitExport-<UUID>". An existing destination is
    /// replaced only when it is a regular file. Returns at once; the completion runs on the
    /// I/O queue, which does nothing else meanwhile.
    void exportLogs(std::filesystem::path destination,
                    std::function<void(ExportResult)> completion);

    const DispatchQueue& ioQueue() const { return m_ioQueue; }
    /// A copy of the configuration, read on the I/O queue.
    LogConfiguration configuration();
    /// Whether a store is set up, read on the I/O queue (for tests and diagnostics).
    bool hasStore();

private:
    // One logged call waiting for the queue. Its message, file and function are copied into
    // its batch's text storage; a value that is not text keeps how to describe it, called only
    // if the record passes the level filter.
    struct Pending {
        LogLevel level;
        std::int64_t line;
        std::size_t offset;
        std::size_t messageLength;
        std::size_t fileLength;
        std::size_t functionLength;
        std::function<std::string()> describe;
    };
    struct Batch;

    Logger(LogConfiguration configuration, std::shared_ptr<const LogFormatting> formatter,
           std::string label, LogClock clock);

    template <typename M>
    void dispatch(LogLevel level, M&& message, std::string_view file, std::string_view function,
                  std::int64_t line) {
        using T = std::remove_cvref_t<M>;
        if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            enqueue(level, std::string_view(message), {}, file, function, line);
        } else if constexpr (std::is_invocable_v<T&>) {
            dispatchValue(level, message(), file, function, line);
        } else {
            dispatchValue(level, std::forward<M>(message), file, function, line);
        }
    }
    template <typename V>
    void dispatchValue(LogLevel level, V&& value, std::string_view file, std::string_view function,
                       std::int64_t line) {
        using T = std::remove_cvref_t<V>;
        if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            enqueue(level, std::string_view(value), {}, file, function, line);
        } else {
            enqueue(
                level, {}, [v = T(std::forward<V>(value))] { return describeValue(v); }, file,
                function, line);
        }
    }
    template <typename T>
    static std::string describeValue(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            return value ? "true" : "false";
        } else if constexpr (std::is_arithmetic_v<T>) {
            std::ostringstream s;
            s << +value;
            return s.str();
        } else {
            std::ostringstream s;
            s << value;
            return s.str();
        }
    }

    void enqueue(LogLevel level, std::string_view text, std::function<std::string()> describe,
                 std::string_view file, std::string_view function, std::int64_t line);
    // Puts a non-record operation on the queue after every record logged before it.
    void submit(std::function<void()> work);
    void drain(const std::shared_ptr<Batch>& batch);
    void writeRecord(Pending& pending, std::string_view texts);
    void writePendingLines();
    std::optional<LogError> applyConfiguration(const LogConfiguration& configuration);
    ExportResult writeLogArchive(const std::filesystem::path& destination);
    template <typename F>
    auto onQueue(F&& work);

    DispatchQueue m_ioQueue;
    LogConfiguration m_configuration;
    std::unique_ptr<LogFileStore> m_store;
    std::shared_ptr<const LogFormatting> m_formatter;
    LogClock m_clock;

    std::mutex m_pendingMutex;
    std::shared_ptr<Batch> m_openBatch;
    std::vector<Pending> m_spareRecords;
    std::string m_spareTexts;
    std::string m_lineBuffer;
    LogRecord m_record; // reused so its texts keep their storage from record to record
    // Formatted lines of the current queue visit that still wait for their append.
    struct FileLine {
        std::size_t offset;
        std::size_t length;
        LogTimePoint date;
    };
    std::string m_fileBuffer;
    std::vector<FileLine> m_fileLines;
};

} // namespace zs
