/*
 * Connects the application to the shared logger. The first logPrint() creates the bridge, whose
 * constructor builds a configuration, adjusts it in configure() and applies it before that first
 * message is logged. Export results go the other way, reduced to a bool and passed to the main
 * queue.
 */
#include "LoggerManger.h"

#include "Dispatch.h"
#include "Folders.h"
#include "FullDiskAccessHelper.h"

#include <cstdio>
#include <utility>

namespace zs {

LoggerManger& LoggerManger::shared() {
    static auto* bridge = new LoggerManger(Logger::shared());
    return *bridge;
}

LoggerManger::LoggerManger(Logger& logger) : m_logger(logger), m_config(makeConfiguration()) {
    configure();
}

LogConfiguration LoggerManger::makeConfiguration() {
    return LogConfiguration::make(LogLevel::debug, true, true,
                                  Folders::library() / "Logs" / "LoggerKit", 5'242'880, 10, 7,
                                  52'428'800, "ZentoScreenshot");
}

void LoggerManger::configure() {
    // Without a log root the Library folder set by makeConfiguration() stays in force.
    if (auto logRoot = FullDiskAccessHelper::createLogRoot())
        m_config.directory = *logRoot;
    m_config.minimumLevel = LogLevel::info;
    m_config.consoleEnabled = false;
    if (auto failure = m_logger.updateConfiguration(m_config))
        std::fprintf(stderr, "LoggerKit 配置失败: %s\n", failure->text().c_str());
}

void LoggerManger::deliverExportResult(const ExportResult& result,
                                       std::function<void(bool)> completion) {
    bool success = std::holds_alternative<std::filesystem::path>(result);
    // Captures just the bool, so result need not outlive this call.
    DispatchQueue::main().async([success, completion = std::move(completion)] {
        if (completion)
            completion(success);
    });
}

void logPrint(std::string_view message) {
    LoggerManger& bridge = LoggerManger::shared();
    bridge.logger().info(message, LoggerManger::kFile, LoggerManger::kFunction,
                         LoggerManger::kLine);
}

} // namespace zs
