#pragma once

#include "ParameterCommon.h"
#include "StatisticsLocalRecorder.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace zs {

class StatisticsSystemFacts;

/// What the application hands the statistics client at launch.
struct ZentoStatisticsConfig {
    /// The shortest retry period accepted; smaller values (and NaN) are raised to it.
    static constexpr double kMinimumRetryPollingInterval = 3600;

    std::optional<std::string> authorization;
    bool isDebug = false;
    bool enableRetryPolling = false;
    double retryPollingInterval = kMinimumRetryPollingInterval;
    ParameterCommon commonParameter;
    std::string pdName;

    /// Fills the common fields itself: ver, systemLanguage and systemVersion from the facts,
    /// type 10, user 1 when the recorder holds this version as the first installed one (else
    /// 2), and the given app, pr and insur.
    ZentoStatisticsConfig(std::string app, std::string pdName, std::string pr,
                          double retryPollingInterval, bool isDebug, std::string insur,
                          std::optional<std::string> authorization, bool enableRetryPolling,
                          StatisticsLocalRecorder& recorder, const StatisticsSystemFacts& facts);
    /// The same over the shared recorder and the running application's facts.
    ZentoStatisticsConfig(std::string app, std::string pdName, std::string pr,
                          double retryPollingInterval, bool isDebug, std::string insur,
                          std::optional<std::string> authorization, bool enableRetryPolling);

    /// The running application's facts: its bundle information, the process and the system.
    static StatisticsSystemFacts applicationFacts();
};

/// The process's statistics client.
///
/// It records every report in the local record store and sends nothing yet, so
/// every record stays pending and report completions receive false (true when the store had
/// nothing to file). The monthly rule and the usage activity value are not built yet: monthly
/// reports file nothing and usage events are counted with the first-launch activity value.
/// The client's own work adds the requests and the retry polling behind this interface.
class ZentoStatistics {
public:
    using Completion = std::function<void(bool)>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    /// Created on first use over the shared record store; kept for the process.
    static ZentoStatistics& shared();

    explicit ZentoStatistics(StatisticsLocalRecorder& recorder, Clock now = {});
    ZentoStatistics(const ZentoStatistics&) = delete;
    ZentoStatistics& operator=(const ZentoStatistics&) = delete;

    /// Replaces the configuration; may be called again.
    void configure(ZentoStatisticsConfig config);
    /// A copy of the configuration in force, or none before configure().
    std::optional<ZentoStatisticsConfig> configuration() const;
    /// Whether the last configuration asked for retry polling.
    bool isRetryPollingActive() const;

    /// Unconfigured: completion(false). Otherwise files the install report when it is due.
    void reportInstall(Completion completion = {});
    /// Today's report already filed or completed: completion(true), also unconfigured.
    /// Unconfigured otherwise: completion(false). Otherwise files today's report.
    void reportActiveDay(Completion completion = {});
    /// Unconfigured: completion(false). Otherwise nothing is filed yet: completion(false).
    void reportActiveMonth(Completion completion = {});
    /// Unconfigured: nothing happens. Otherwise counts the event (key such as "1026") for the
    /// current application version. Never reports a failure to the caller.
    void reportUsageEvent(const std::string& eventKey);

private:
    StatisticsLocalRecorder& m_recorder;
    Clock m_now;
    mutable std::mutex m_lock;
    std::optional<ZentoStatisticsConfig> m_config;
    bool m_retryPolling = false;
};

} // namespace zs
