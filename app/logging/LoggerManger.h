#pragma once

#include "LogConfiguration.h"
#include "Logger.h"

#include <functional>
#include <string_view>

namespace zs {

/// The application's bridge to the logger: builds the application's log configuration (level
/// info, no console, files "ZentoScreenshot_*" in the "Log" folder of the application's
/// support folder, else in "Logs/LoggerKit" of the Library folder) and hands it to the logger.
class LoggerManger {
public:
    /// Every application record carries this one source position; the message tells the origin.
    static constexpr std::string_view kFile = "Zento_Mac_Screenshot/LoggerManger";
    static constexpr std::string_view kFunction = "logPrint(message:file:function:line:)";
    static constexpr std::int64_t kLine = 47;

    /// The shared bridge, made once (also under concurrent first use) over Logger::shared();
    /// making it configures the logger.
    static LoggerManger& shared();

    /// Builds the configuration and hands it to the given logger at once.
    explicit LoggerManger(Logger& logger);

    /// The first configuration: debug, console on, Library/Logs/LoggerKit, 5 MiB, 10 archives,
    /// 7 days, 50 MiB, prefix "ZentoScreenshot".
    static LogConfiguration makeConfiguration();
    /// Moves the folder to the application's log root when it can be made, sets level info and
    /// console off, and updates the logger; a refusal is reported to stderr.
    void configure();

    /// Calls completion(true) for a location and completion(false) for an error, later on the
    /// main queue.
    static void deliverExportResult(const ExportResult& result,
                                    std::function<void(bool)> completion);

    const LogConfiguration& config() const { return m_config; }
    Logger& logger() const { return m_logger; }

private:
    Logger& m_logger;
    LogConfiguration m_config;
};

/// The application's one log call: writes the message at level info through the shared logger
/// with the bridge's fixed source position. Any thread; returns at once; never throws.
void logPrint(std::string_view message);

} // namespace zs
