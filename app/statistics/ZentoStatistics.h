#pragma once

#include "Dispatch.h"
#include "ParameterCommon.h"
#include "StatisticsLocalRecorder.h"
#include "StatisticsRequest.h"
#include "StatisticsSystemFacts.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

class ParameterConvertible;

/// What the application hands the statistics client at launch.
struct ZentoStatisticsConfig {
    /// The shortest retry period accepted; smaller values, NaN and infinity are raised to it.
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

/// The process's statistics client: it has the record store file every report before it is
/// sent, sends it to the statistics server, tells the store when the server accepted it, and
/// sends what is still pending again on a retry timer. Never throws to its callers.
///
/// Completions receive true when the server accepted the report or there was nothing to send,
/// false when the client is unconfigured or the request failed. Answers of the server arrive on
/// the main queue; early answers on the calling thread or the store's queue. A request fails
/// when the server cannot be reached within 15 s or sends nothing for 60 s; 2xx is success and
/// at most kResponseBodyCap bytes of an answer are read.
///
/// Without a statistics origin (a build without ZS_STATISTICS_ORIGIN) nothing is sent: sends
/// complete with false, reports stay pending, and configure() logs that once.
class ZentoStatistics {
public:
    using Completion = std::function<void(bool)>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    /// Calls `fire` once, on any thread, after `delay` has passed on the client's clock.
    using Timer = std::function<void(std::chrono::nanoseconds delay, std::function<void()> fire)>;

    static constexpr const char* kPollingQueueLabel = "com.zento.statistics.pollingQueue";
    /// The first retry tick comes this long after configure().
    static constexpr std::chrono::seconds kFirstRetryDelay{5};
    static constexpr std::size_t kResponseBodyCap = 4096;
    /// What the "Authorization" value shows in the debug lines.
    static constexpr const char* kAuthorizationMask = "********";

    struct Options {
        /// Default: the system clock.
        Clock now;
        /// Default: asyncAfter on the polling queue.
        Timer timer;
        /// "https://host[:port]"; empty: nothing is sent. Default: in builds with test hooks the
        /// test settings' statisticsOrigin when they name one, else ZS_STATISTICS_ORIGIN.
        std::optional<std::string> origin;
        /// PEM file of the authorities to trust. Default: the test settings' statisticsCaFile,
        /// else the system's.
        std::optional<std::string> caFile;
        std::chrono::milliseconds connectTimeout{15000};
        std::chrono::milliseconds idleTimeout{60000};
        /// Where the debug lines go, one call per line. Default: standard output.
        std::function<void(std::string_view)> print;
        /// Where the line about a missing origin goes. Default: zs::logPrint.
        std::function<void(std::string_view)> log;
        /// The facts of the request headers. Default: ZentoStatisticsConfig::applicationFacts().
        std::optional<StatisticsSystemFacts> facts;
    };

    /// Created on first use over the shared record store; kept for the process.
    static ZentoStatistics& shared();

    explicit ZentoStatistics(StatisticsLocalRecorder& recorder);
    ZentoStatistics(StatisticsLocalRecorder& recorder, Options options);
    /// Stops the retry timer and ends the requests under way; their completions receive false.
    ~ZentoStatistics();
    ZentoStatistics(const ZentoStatistics&) = delete;
    ZentoStatistics& operator=(const ZentoStatistics&) = delete;

    /// Replaces the configuration; may be called again. Starts the retry timer anew (first tick
    /// kFirstRetryDelay later) when the configuration asks for it, else stops it.
    void configure(ZentoStatisticsConfig config);
    /// A copy of the configuration in force, or none before configure().
    std::optional<ZentoStatisticsConfig> configuration() const;
    /// Whether the retry timer runs.
    bool isRetryPollingActive() const;
    /// Whether an upload pass has requests without an answer.
    bool isRetrying() const;
    /// The origin requests go to; empty when nothing is sent.
    const std::string& origin() const;
    const DispatchQueue& pollingQueue() const;

    /// Unconfigured: completion(false). Otherwise files the install report when it is due and
    /// sends it.
    void reportInstall(Completion completion = {});
    /// Today's report already filed or completed: completion(true), also unconfigured.
    /// Unconfigured otherwise: completion(false). Otherwise files today's report and sends it.
    void reportActiveDay(Completion completion = {});
    /// Unconfigured: completion(false). Otherwise files the monthly report when it is due and
    /// sends it.
    void reportActiveMonth(Completion completion = {});
    /// Unconfigured: nothing happens. Otherwise counts the event (key such as "1026") for the
    /// current application version; the retry pass sends the count. No request is made here.
    void reportUsageEvent(const std::string& eventKey);
    /// Unconfigured: completion(false). Otherwise sends the one event at once; when that fails
    /// the event is counted into the store for the retry pass.
    void reportUsageEventRealTime(const std::string& eventKey, Completion completion = {});
    /// Sends one report: origin + path, the method, the model encoded by the mode and the
    /// headers; the debug lines when the configuration asks for them. Completion(false) without
    /// a request when unconfigured, without an origin or when the model cannot be encoded.
    void sendReport(const std::string& path, const ParameterConvertible& model,
                    const std::string& method, RequestEncodingMode mode, Completion completion);

    /// (Re)starts the retry timer when the configuration asks for polling: first tick
    /// kFirstRetryDelay from now, then one every interval (3600 when not finite or not
    /// positive).
    void startRetryPolling(double interval);
    void stopRetryPolling();
    /// One tick: an upload pass unless unconfigured or polling is off.
    void handleRetryTick();
    /// Sends every pending record of every version unless a pass still waits for answers;
    /// accepted records are completed in the store, failed ones stay pending.
    void uploadPendingRecords();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace zs
