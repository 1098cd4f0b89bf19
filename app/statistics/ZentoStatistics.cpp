#include "ZentoStatistics.h"

#include "Bundle.h"
#include "StatisticsEnums.h"
#include "StatisticsSystemFacts.h"

#include <cmath>
#include <utility>

namespace zs {

namespace {

constexpr std::int64_t kReportType = 10;

double clampedInterval(double seconds) {
    // NaN fails the comparison and takes the minimum too.
    return seconds > ZentoStatisticsConfig::kMinimumRetryPollingInterval
               ? seconds
               : ZentoStatisticsConfig::kMinimumRetryPollingInterval;
}

// Record completions run on the store's queue; a report that was filed stays pending because
// nothing sends it yet.
template <typename Record>
StatisticsLocalRecorder::RecordCompletion<Record>
pendingCompletion(ZentoStatistics::Completion completion) {
    return [completion = std::move(completion)](
               std::optional<StatisticsLocalRecorder::Recorded<Record>> recorded) {
        if (completion)
            completion(!recorded.has_value());
    };
}

} // namespace

ZentoStatisticsConfig::ZentoStatisticsConfig(
    std::string app, std::string pdName_, std::string pr, double retryPollingInterval_,
    bool isDebug_, std::string insur, std::optional<std::string> authorization_,
    bool enableRetryPolling_, StatisticsLocalRecorder& recorder, const StatisticsSystemFacts& facts)
    : authorization(std::move(authorization_)), isDebug(isDebug_),
      enableRetryPolling(enableRetryPolling_),
      retryPollingInterval(clampedInterval(retryPollingInterval_)),
      commonParameter(std::move(app), std::move(pr), kReportType, 2, std::move(insur), facts),
      pdName(std::move(pdName_)) {
    commonParameter.user = recorder.isInitialInstallVersion(commonParameter.ver) ? 1 : 2;
}

ZentoStatisticsConfig::ZentoStatisticsConfig(std::string app, std::string pdName_, std::string pr,
                                             double retryPollingInterval_, bool isDebug_,
                                             std::string insur,
                                             std::optional<std::string> authorization_,
                                             bool enableRetryPolling_)
    : ZentoStatisticsConfig(std::move(app), std::move(pdName_), std::move(pr),
                            retryPollingInterval_, isDebug_, std::move(insur),
                            std::move(authorization_), enableRetryPolling_,
                            StatisticsLocalRecorder::shared(), applicationFacts()) {}

StatisticsSystemFacts ZentoStatisticsConfig::applicationFacts() {
    StatisticsSystemFacts::Sources sources;
    sources.bundleInfo = [](std::string_view key) -> std::optional<std::string> {
        auto value = Bundle::infoString(key);
        if (value.empty())
            return std::nullopt;
        return value;
    };
    return StatisticsSystemFacts(std::move(sources));
}

ZentoStatistics& ZentoStatistics::shared() {
    // Never destroyed: the store's queue may still call back while the process ends.
    static auto* instance = new ZentoStatistics(StatisticsLocalRecorder::shared());
    return *instance;
}

ZentoStatistics::ZentoStatistics(StatisticsLocalRecorder& recorder, Clock now)
    : m_recorder(recorder),
      m_now(now ? std::move(now) : [] { return std::chrono::system_clock::now(); }) {}

void ZentoStatistics::configure(ZentoStatisticsConfig config) {
    const bool polling = config.enableRetryPolling;
    std::lock_guard lock(m_lock);
    m_config = std::move(config);
    m_retryPolling = polling;
}

std::optional<ZentoStatisticsConfig> ZentoStatistics::configuration() const {
    std::lock_guard lock(m_lock);
    return m_config;
}

bool ZentoStatistics::isRetryPollingActive() const {
    std::lock_guard lock(m_lock);
    return m_retryPolling;
}

void ZentoStatistics::reportInstall(Completion completion) {
    auto config = configuration();
    if (!config) {
        if (completion)
            completion(false);
        return;
    }
    m_recorder.recordInstaller(config->commonParameter,
                               pendingCompletion<ParameterInstaller>(std::move(completion)));
}

void ZentoStatistics::reportActiveDay(Completion completion) {
    const auto today = m_now();
    if (m_recorder.hasActiveDay(today)) {
        if (completion)
            completion(true);
        return;
    }
    auto config = configuration();
    if (!config) {
        if (completion)
            completion(false);
        return;
    }
    m_recorder.recordActiveDay(config->commonParameter, today,
                               pendingCompletion<ParameterUserActiveDay>(std::move(completion)));
}

void ZentoStatistics::reportActiveMonth(Completion completion) {
    if (completion)
        completion(false);
}

void ZentoStatistics::reportUsageEvent(const std::string& eventKey) {
    auto config = configuration();
    if (!config)
        return;
    ParameterUsageActive templ(config->commonParameter, config->pdName,
                               static_cast<std::int64_t>(ActiveUserStatus::cleanInstallFirstLaunch),
                               "1", {});
    m_recorder.countUsageEvent(eventKey, 1, std::move(templ));
}

} // namespace zs
