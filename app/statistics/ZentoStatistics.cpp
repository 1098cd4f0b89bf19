/*
 * Files usage reports through a local record store, sends them over HTTPS and retries what was not
 * accepted. A report call copies the configuration, lets the recorder file the record, then sends
 * it from a network queue; the answer comes back on the main queue, where success marks the record
 * completed. A timer on the polling queue starts upload passes over the pending records, and one
 * flag keeps a tick from starting a pass while another waits for answers. Callbacks hold the
 * shared state weakly, while requests hold the transport strongly, so a request can finish after
 * the client is gone. Reports need a configuration set first.
 */
#include "ZentoStatistics.h"

#include "Bundle.h"
#include "HttpsClient.h"
#include "LoggerManger.h"
#include "ParameterConvertible.h"
#include "StatisticsEnums.h"
#include "StatisticsSystemFacts.h"
#include "TestSettings.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <utility>

#ifndef ZS_STATISTICS_ORIGIN
#define ZS_STATISTICS_ORIGIN ""
#endif

namespace zs {

namespace {

constexpr std::int64_t kReportType = 10;

// The result is at least 3600: 60 becomes 3600, 7200 stays 7200.
double clampedInterval(double seconds) {
    // NaN fails the comparison and takes the minimum too; infinity has no timer leeway.
    return std::isfinite(seconds) && seconds > ZentoStatisticsConfig::kMinimumRetryPollingInterval
               ? seconds
               : ZentoStatisticsConfig::kMinimumRetryPollingInterval;
}

} // namespace

// Members are initialised in their declared order, so each parameter is moved once into the field
// that keeps it. The recorder and the facts are used during construction and not stored here, so
// they need not outlive the configuration.
ZentoStatisticsConfig::ZentoStatisticsConfig(
    std::string app, std::string pdName_, std::string pr, double retryPollingInterval_,
    bool isDebug_, std::string insur, std::optional<std::string> authorization_,
    bool enableRetryPolling_, StatisticsLocalRecorder& recorder, const StatisticsSystemFacts& facts)
    : authorization(std::move(authorization_)), isDebug(isDebug_),
      enableRetryPolling(enableRetryPolling_),
      retryPollingInterval(clampedInterval(retryPollingInterval_)),
      commonParameter(std::move(app), std::move(pr), kReportType, 2, std::move(insur), facts),
      pdName(std::move(pdName_)) {
    // Runs in the body because the lookup needs ver, which commonParameter has taken from the
    // facts by then.
    commonParameter.user = recorder.isInitialInstallVersion(commonParameter.ver) ? 1 : 2;
}

// The temporary facts live until the delegated constructor returns, which is long enough as that
// constructor keeps no reference to them.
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
        // An empty bundle entry is reported as absent rather than as an empty fact.
        if (value.empty())
            return std::nullopt;
        return value;
    };
    return StatisticsSystemFacts(std::move(sources));
}

namespace {

using Category = StatisticsLocalRecorder::RecordCategory;
using TimePoint = std::chrono::system_clock::time_point;

constexpr const char* kPrefix = "[ZentoStatistics] ";

/// "https://" and an authority of host and port characters only: no path, no user, nothing
/// that could break the URL or a log line.
bool isHttpsOrigin(std::string_view origin) {
    constexpr std::string_view scheme = "https://";
    if (origin.substr(0, scheme.size()) != scheme || origin.size() == scheme.size())
        return false;
    // Only the characters are checked, not the shape of the host or the port. A slash is not among
    // them, so an origin with a trailing "/" is refused; report paths bring their own leading
    // slash.
    for (char c : origin.substr(scheme.size())) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
                             c == '[' || c == ']' || c == '_' || c == '~';
        if (!allowed)
            return false;
    }
    return true;
}

// Uses the JSON serialiser as the validator: with its default strict error handler, dump() throws
// on a malformed UTF-8 sequence. Debug output relies on this to keep binary bodies out of the log.
bool isValidUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

void printToStandardOutput(std::string_view line) {
    static std::mutex mutex;
    // Held over the text, the newline and the flush, so lines printed from different threads do
    // not mix.
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

/// What a dispatch group does here: entered before each request, left when its answer has been
/// dealt with; the pass itself holds one entry until all its requests are started.
class PassGroup {
public:
    // The callback runs once, asynchronously on a global queue, so whoever leaves last does not
    // run it on its own stack.
    explicit PassGroup(std::function<void()> whenEmpty) : m_whenEmpty(std::move(whenEmpty)) {}
    void enter() { m_count.fetch_add(1); }
    void leave() {
        // fetch_sub returns the count before the decrement, so 1 means this was the last entry.
        // With two requests the count goes 1, 2, 3; the pass leaving makes it 2 and the two
        // answers bring it to 0. Each enter() needs exactly one leave(): a missing one would keep
        // the group from emptying, an extra one would empty it too early.
        if (m_count.fetch_sub(1) == 1)
            DispatchQueue::global(QoS::utility).async(std::move(m_whenEmpty));
    }

private:
    std::atomic<int> m_count{1};
    std::function<void()> m_whenEmpty;
};

/// One run of the retry timer; a new start or a stop cancels it.
struct RetryTimer {
    // A tick already handed to a timer or a queue is not withdrawn, so it checks this flag when it
    // runs and does nothing if set.
    std::atomic<bool> cancelled{false};
    std::chrono::nanoseconds interval{};
    // Absolute time of the coming tick, from which each delay is worked out.
    TimePoint next;
};

/// The request side, kept apart from the client so that requests under way can finish after
/// it is gone.
struct Transport {
    HttpsClient http;
    // Concurrent, because a task occupies its thread for the whole of http.send; a slow answer
    // does not hold up the other requests.
    DispatchQueue queue;
    // One source for all requests of this client: a single request_stop() reaches those under way
    // and those still queued.
    std::stop_source stop;

    explicit Transport(HttpsClient::Settings settings)
        : http(std::move(settings)),
          queue(DispatchQueue::concurrent("com.zento.statistics.network", QoS::utility, 16)) {}
};

/// What the response handler needs of the request it answers.
struct SentRequest {
    // Kept apart from HttpsRequest because the debug output needs the body as an optional, to tell
    // a request without a body from the empty string handed to the HTTP client.
    std::string method;
    std::string url;
    std::optional<std::string> body;
};

} // namespace

// Timers and completions hold this through weak pointers, so they turn into no-ops once the client
// is destroyed. The options, origin and transport are set in the constructor and not replaced
// later, which is why they are read without the lock.
struct ZentoStatistics::State {
    // Not owned: the recorder must outlive the client and any of its work that still holds this
    // state.
    StatisticsLocalRecorder* recorder = nullptr;
    Options options;
    std::string origin;
    std::shared_ptr<Transport> transport;

    mutable std::mutex lock; // guards config and retryTimer
    std::optional<ZentoStatisticsConfig> config;
    std::shared_ptr<RetryTimer> retryTimer;
    DispatchQueue pollingQueue = DispatchQueue::serial(kPollingQueueLabel, QoS::utility);
    // True from the start of an upload pass until its last request is dealt with, including the
    // store's update for accepted records.
    std::atomic<bool> isRetrying{false};

    // Hands out a copy so that callers do their recording and sending without holding the lock.
    std::optional<ZentoStatisticsConfig> configCopy() const {
        std::lock_guard guard(lock);
        return config;
    }
    void debug(const std::string& line) const { options.print(kPrefix + line); }
};

namespace {

using StatePtr = std::shared_ptr<ZentoStatistics::State>;
using WeakState = std::weak_ptr<ZentoStatistics::State>;

// Runs on the main queue with the configuration copied when the request was sent, so a configure()
// in between does not change what is printed for it.
void handleResponse(const HttpsResult& result, const ZentoStatisticsConfig& config,
                    const SentRequest& sent, const std::function<void(std::string_view)>& print,
                    const ZentoStatistics::Completion& completion) {
    // ok() is tested first because the response is dereferenced right after it. Status 204 is a
    // success; 304 and 500 are failures, and the record stays pending.
    const bool success =
        result.ok() && result.response->status >= 200 && result.response->status <= 299;
    if (config.isDebug) {
        if (sent.body && !sent.body->empty() && isValidUtf8(*sent.body))
            print(std::string(kPrefix) + "实际发出的 Body -> " + *sent.body);
        std::string text = std::string(kPrefix) + "Response -> " + sent.method + " " + sent.url;
        if (result.ok()) {
            text += "\nStatus: " + std::to_string(result.response->status);
            for (const std::string& header : result.response->headers)
                text += "\n" + header;
            std::string body = result.response->body;
            // A body cut at the cap may end inside a multi-byte character and then fails this test
            // too, so it is shown by its size, such as "<4096 bytes>".
            if (!isValidUtf8(body))
                body = "<" + std::to_string(body.size()) + " bytes>";
            text += "\nBody: " + body;
            if (result.response->truncated)
                text += " (cut at " + std::to_string(ZentoStatistics::kResponseBodyCap) + " bytes)";
        } else {
            text +=
                "\nError: " + std::to_string(result.error.code) + " " + result.error.description;
        }
        text += std::string("\nResult: ") + (success ? "success" : "failure");
        print(text);
    }
    if (completion)
        completion(success);
}

// Shared by direct reports and the upload pass. Each path calls the completion once: refusals
// before the request call it on the calling thread, answers on the main queue. The upload pass
// depends on this to keep its group balanced.
void sendReport(const StatePtr& state, const std::string& path, const ParameterConvertible& model,
                const std::string& method, RequestEncodingMode mode,
                ZentoStatistics::Completion completion) {
    // Captures the completion by reference, so it may be used only before the completion is moved
    // into the queued task below.
    auto fail = [&] {
        if (completion)
            completion(false);
    };
    // One copy serves the whole request, so its headers and its debug lines agree even if
    // configure() runs meanwhile.
    const std::optional<ZentoStatisticsConfig> config = state->configCopy();
    if (!config || state->origin.empty())
        return fail();
    const StatisticsSystemFacts facts =
        state->options.facts ? *state->options.facts : ZentoStatisticsConfig::applicationFacts();
    const APIHeaders headers = APIHeaders::make(facts, config->authorization);
    std::string error;
    std::optional<StatisticsRequest> request =
        makeStatisticsRequest(state->origin, path, method, mode, model, headers, &error);
    if (!request) {
        if (config->isDebug)
            state->debug(method + " -> " + state->origin + path + " not sent: " + error);
        return fail();
    }
    if (config->isDebug) {
        state->debug(method + " -> " + request->url);
        std::string lines;
        for (const auto& [name, value] : request->headers) {
            if (!lines.empty())
                lines += "\n";
            // The mask goes by the exact header name; the other headers are printed with their
            // values.
            lines += name + ": " +
                     (name == "Authorization" ? std::string(ZentoStatistics::kAuthorizationMask)
                                              : value);
        }
        state->debug("Headers -> " + lines);
        // The replace handler substitutes malformed UTF-8 instead of throwing, so a debug line
        // cannot stop the report from being sent.
        state->debug("Raw Model -> " +
                     model.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    HttpsRequest https;
    https.url = request->url;
    https.method = request->method;
    // The HTTP client takes a plain string, so a missing body is passed as an empty one.
    https.body = request->body.value_or("");
    for (const auto& [name, value] : request->headers)
        https.headers.push_back(name + ": " + value);
    https.deadline = std::chrono::milliseconds(0);
    https.connectTimeout = state->options.connectTimeout;
    https.idleTimeout = state->options.idleTimeout;
    https.maxBodyBytes = ZentoStatistics::kResponseBodyCap;
    // Success is judged by the status alone, so a long body is cut at the cap and flagged as
    // truncated.
    https.truncateAtCap = true;

    SentRequest sent{request->method, request->url, request->body};
    // Captures the transport instead of the state, so a queued request does not keep the client's
    // state alive. The lambda is mutable so that its captures can be moved on to the main queue.
    state->transport->queue.async([transport = state->transport, https = std::move(https),
                                   sent = std::move(sent), config = *config,
                                   print = state->options.print,
                                   completion = std::move(completion)]() mutable {
        HttpsResult result = transport->http.send(https, transport->stop.get_token());
        // Completions of sent requests run on the main queue, so callers need no thread switch of
        // their own.
        DispatchQueue::main().async([result = std::move(result), sent = std::move(sent),
                                     config = std::move(config), print = std::move(print),
                                     completion = std::move(completion)] {
            handleResponse(result, config, sent, print, completion);
        });
    });
}

/// After a report sent at once: an accepted one completes its task in the store.
ZentoStatistics::Completion directSendCompletion(const WeakState& weak, std::string taskKey,
                                                 Category category, std::string version,
                                                 ZentoStatistics::Completion completion) {
    return [weak, taskKey = std::move(taskKey), category, version = std::move(version),
            completion = std::move(completion)](bool success) {
        // On failure the store is left untouched, so the record stays pending and a later upload
        // pass sends it again.
        if (success) {
            if (auto state = weak.lock())
                state->recorder->markCompleted(taskKey, category, version);
        }
        if (completion)
            completion(success);
    };
}

/// The record callback of the install, daily and monthly reports: send what the store filed.
template <typename Record>
StatisticsLocalRecorder::RecordCompletion<Record>
sendFiled(const WeakState& weak, std::string path, Category category,
          ZentoStatistics::Completion completion) {
    return [weak, path = std::move(path), category, completion = std::move(completion)](
               std::optional<StatisticsLocalRecorder::Recorded<Record>> recorded) {
        // No record means that nothing was due, which callers see as success.
        if (!recorded) {
            if (completion)
                completion(true);
            return;
        }
        // The store may call back after the client is gone. Nothing is sent then, and the filed
        // record stays in the store.
        auto state = weak.lock();
        if (!state) {
            if (completion)
                completion(false);
            return;
        }
        // The version comes from the filed record, not from the current configuration, so the
        // completion marks the same version's entry that was filed.
        sendReport(state, path, recorded->record, "GET", RequestEncodingMode::formURLEncoded,
                   directSendCompletion(weak, recorded->taskKey, category,
                                        recorded->record.common.ver, completion));
    };
}

void handleRetryTick(const StatePtr& state);

// Arms one tick. Each tick arms the next, so the chain ends when the timer is cancelled or the
// state is gone.
void scheduleTick(const WeakState& weak, const std::shared_ptr<RetryTimer>& timer) {
    auto state = weak.lock();
    if (!state || timer->cancelled.load())
        return;
    // The delay is recomputed from the absolute deadline at each call; one that has already passed
    // gives 0 instead of a negative delay.
    const auto delay = std::max(
        std::chrono::nanoseconds(0),
        std::chrono::duration_cast<std::chrono::nanoseconds>(timer->next - state->options.now()));
    // The callback keeps a copy of the queue, so it can hop there without touching a state that
    // may be gone when it fires.
    DispatchQueue queue = state->pollingQueue;
    auto tick = [weak, timer] {
        // Checked again because a stop or a restart may have come between arming and firing.
        if (timer->cancelled.load())
            return;
        // The strong pointer keeps the state alive for the rest of the tick.
        auto current = weak.lock();
        if (!current)
            return;
        // The cadence keeps to the first deadline, whatever a pass costs.
        timer->next += std::chrono::duration_cast<TimePoint::duration>(timer->interval);
        // The next tick is armed before the pass starts. Started at time T with an interval of
        // 3600, ticks are due at T+5, T+3605 and T+7205, however long each pass takes.
        scheduleTick(weak, timer);
        handleRetryTick(current);
    };
    // The timer may fire on any thread, while ticks belong on the polling queue. The default timer
    // already fires there, so the tick runs directly without a second hop.
    state->options.timer(delay, [queue, tick] {
        if (queue.isCurrent())
            tick();
        else
            queue.async(tick);
    });
}

// Takes a snapshot of the pending records, starts one request for each and returns without
// waiting. Records filed after the snapshot are left to a later pass.
void uploadPendingRecords(const StatePtr& state) {
    if (state->isRetrying.load())
        return;
    const auto buckets = state->recorder->pendingBuckets();
    // Returns before the flag is set: with no requests there would be no group to clear it.
    if (buckets.empty())
        return;
    state->isRetrying.store(true);
    WeakState weak = state;
    // Clears the flag when the group empties. The group holds the state weakly, so answers still
    // under way do not prolong its life.
    auto group = std::make_shared<PassGroup>([weak] {
        if (auto current = weak.lock())
            current->isRetrying.store(false);
    });
    // Makes the completion for one record. Key and version are captured by value because the
    // snapshot is gone by the time an answer arrives.
    auto completeTask = [weak, group](std::string key, Category category, std::string version) {
        return [weak, group, key = std::move(key), category,
                version = std::move(version)](bool success) {
            // A null pointer stands for a failed request and for a vanished client alike; in both
            // cases the entry is left at once and the store is not touched.
            auto current = success ? weak.lock() : nullptr;
            if (!current)
                return group->leave();
            // The entry is left from the store's callback, not right here. Otherwise the flag
            // could clear before the record is marked, and the next pass would send an accepted
            // record again.
            current->recorder->markCompleted(key, category, version, [group] { group->leave(); });
        };
    };
    for (const auto& [version, bucket] : buckets) {
        for (const auto& [key, model] : bucket.installer) {
            // Entered before the send, because a refused report completes inside sendReport and
            // would otherwise leave before it had entered.
            group->enter();
            sendReport(state, "/install.php", model, "GET", RequestEncodingMode::formURLEncoded,
                       completeTask(key, Category::installer, version));
        }
        for (const auto& [key, model] : bucket.userActiveDay) {
            group->enter();
            sendReport(state, "/active_day.php", model, "GET", RequestEncodingMode::formURLEncoded,
                       completeTask(key, Category::userActiveDay, version));
        }
        for (const auto& [key, model] : bucket.userActiveMonth) {
            group->enter();
            sendReport(state, "/active_month.php", model, "GET",
                       RequestEncodingMode::formURLEncoded,
                       completeTask(key, Category::userActiveMonth, version));
        }
        // Usage counts form at most one record per version, so the whole category is completed
        // rather than a task key. The completion carries a copy of the record, which tells the
        // store what was sent.
        if (bucket.usageActive) {
            group->enter();
            sendReport(state, "/usage_v2.php?action=insert", *bucket.usageActive, "POST",
                       RequestEncodingMode::rawBase64URLEncoded,
                       [weak, group, version = version, sent = *bucket.usageActive](bool success) {
                           auto current = success ? weak.lock() : nullptr;
                           if (!current)
                               return group->leave();
                           // Only what this record carried is taken off the counters.
                           current->recorder->completeCategory(version, Category::usageActive, sent,
                                                               [group] { group->leave(); });
                       });
        }
    }
    // Gives up the pass's own entry. If every request was refused on the spot, this is the call
    // that empties the group and lets the flag clear.
    group->leave();
}

void handleRetryTick(const StatePtr& state) {
    // The configuration is read at each tick, so turning polling off also takes effect on a tick
    // that is already running towards this point.
    const auto config = state->configCopy();
    if (!config || !config->enableRetryPolling)
        return;
    if (config->isDebug)
        state->debug("触发后台定时轮询检查本地未上报统计（当前周期: " +
                     std::to_string(static_cast<long long>(config->retryPollingInterval)) +
                     "秒）...");
    uploadPendingRecords(state);
}

} // namespace

ZentoStatistics& ZentoStatistics::shared() {
    // Never destroyed: the store's queue and answers under way may still call back at exit.
    static auto* instance = new ZentoStatistics(StatisticsLocalRecorder::shared());
    return *instance;
}

ZentoStatistics::ZentoStatistics(StatisticsLocalRecorder& recorder)
    : ZentoStatistics(recorder, Options{}) {}

ZentoStatistics::ZentoStatistics(StatisticsLocalRecorder& recorder, Options options)
    : m_state(std::make_shared<State>()) {
    State& state = *m_state;
    state.recorder = &recorder;
    // Defaults are filled in before the options move into the state, so the rest of the code calls
    // now, timer, print and log without checking them.
    if (!options.now)
        options.now = [] { return std::chrono::system_clock::now(); };
    if (!options.timer) {
        // Captures the queue rather than the state, which holds this function; a strong capture of
        // the state would be a reference cycle.
        options.timer = [queue = state.pollingQueue](std::chrono::nanoseconds delay,
                                                     std::function<void()> fire) {
            queue.asyncAfter(delay, std::move(fire));
        };
    }
    if (!options.print)
        options.print = printToStandardOutput;
    if (!options.log)
        options.log = [](std::string_view line) { logPrint(line); };
    // The test settings are loaded only when at least one of the two values was not given. An
    // explicit empty string counts as given and is kept.
    if (!options.origin || !options.caFile) {
        const TestSettings test = TestSettings::load();
        if (!options.origin)
            options.origin = test.statisticsOrigin.value_or(ZS_STATISTICS_ORIGIN);
        if (!options.caFile)
            options.caFile = test.statisticsCaFile.value_or("");
    }
    // A refused origin leaves state.origin empty, which turns sending off, while the options keep
    // the given text for the message in configure().
    if (isHttpsOrigin(*options.origin))
        state.origin = *options.origin;
    HttpsClient::Settings http;
    http.caFile = *options.caFile;
    state.transport = std::make_shared<Transport>(std::move(http));
    // Comes last because the origin and the CA file are read from the local options above; after
    // this move they are no longer there.
    state.options = std::move(options);
}

// The timer is cancelled first so that no new tick begins, then the requests are told to stop. The
// destructor does not wait for them: their completions may still run afterwards on the main queue.
ZentoStatistics::~ZentoStatistics() {
    stopRetryPolling();
    m_state->transport->stop.request_stop();
}

void ZentoStatistics::configure(ZentoStatisticsConfig config) {
    // Both values are read before the configuration is moved into the state.
    const bool polling = config.enableRetryPolling;
    const double interval = config.retryPollingInterval;
    {
        std::lock_guard lock(m_state->lock);
        m_state->config = std::move(config);
    }
    if (m_state->origin.empty()) {
        // An empty text means that no origin was set, anything else that isHttpsOrigin refused it;
        // the two cases get different messages.
        const std::string& given = *m_state->options.origin;
        m_state->options.log(given.empty()
                                 ? std::string(kPrefix) +
                                       "no statistics server is set in this build: reports stay "
                                       "recorded and nothing is sent"
                                 : std::string(kPrefix) + "the statistics origin \"" + given +
                                       "\" is not an https origin: nothing is sent");
    }
    // Called after the lock is released, because both functions take the same non-recursive mutex.
    if (polling)
        startRetryPolling(interval);
    else
        stopRetryPolling();
}

std::optional<ZentoStatisticsConfig> ZentoStatistics::configuration() const {
    return m_state->configCopy();
}

bool ZentoStatistics::isRetryPollingActive() const {
    std::lock_guard lock(m_state->lock);
    // The pointer doubles as the running flag: starting sets it, stopping resets it.
    return m_state->retryTimer != nullptr;
}

bool ZentoStatistics::isRetrying() const {
    return m_state->isRetrying.load();
}

const std::string& ZentoStatistics::origin() const {
    return m_state->origin;
}

const DispatchQueue& ZentoStatistics::pollingQueue() const {
    return m_state->pollingQueue;
}

void ZentoStatistics::reportInstall(Completion completion) {
    auto config = configuration();
    if (!config) {
        if (completion)
            completion(false);
        return;
    }
    // The recorder decides whether an install report is due and hands the filed record to the
    // callback, which sends it. Filing comes first, so a failed send leaves something to retry.
    m_state->recorder->recordInstaller(config->commonParameter,
                                       sendFiled<ParameterInstaller>(m_state, "/install.php",
                                                                     Category::installer,
                                                                     std::move(completion)));
}

void ZentoStatistics::reportActiveDay(Completion completion) {
    // Read once and used for both the check and the filing, so a call around midnight does not
    // check one day and file another.
    const auto today = m_state->options.now();
    // Comes before the configuration check, so a day already dealt with completes with true even
    // without a configuration.
    if (m_state->recorder->hasActiveDay(today)) {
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
    m_state->recorder->recordActiveDay(config->commonParameter, today,
                                       sendFiled<ParameterUserActiveDay>(m_state, "/active_day.php",
                                                                         Category::userActiveDay,
                                                                         std::move(completion)));
}

void ZentoStatistics::reportActiveMonth(Completion completion) {
    auto config = configuration();
    if (!config) {
        if (completion)
            completion(false);
        return;
    }
    // Unlike the daily report there is no check beforehand: when the month's report is not due,
    // the recorder calls back without a record and the completion receives true.
    m_state->recorder->recordActiveMonth(
        config->commonParameter, m_state->options.now(),
        sendFiled<ParameterUserActiveMonth>(m_state, "/active_month.php", Category::userActiveMonth,
                                            std::move(completion)));
}

void ZentoStatistics::reportUsageEvent(const std::string& eventKey) {
    auto config = configuration();
    if (!config)
        return;
    // Labelled on the recorder's queue: asked here, the label would wait for the file on the
    // main thread at every capture.
    ParameterUsageActive templ(config->commonParameter, config->pdName, 0,
                               std::string(rawValue(UsageActiveLcpType::definiteTime)), {});
    // The template carries 0 as its status and an empty event list; the recorder sets the status
    // and the count when it files the event.
    m_state->recorder->countUsageEventAtCurrentStatus(eventKey, 1, std::move(templ));
}

void ZentoStatistics::reportUsageEventRealTime(const std::string& eventKey, Completion completion) {
    auto config = configuration();
    if (!config) {
        if (completion)
            completion(false);
        return;
    }
    // Asked on the calling thread, because the model is sent at once and must carry the status
    // already.
    const std::int64_t actv = m_state->recorder->usageActiveStatus(m_state->options.now());
    ParameterUsageActive model(config->commonParameter, config->pdName, actv,
                               std::string(rawValue(UsageActiveLcpType::realTime)),
                               {{eventKey, {"1", "0", "0", "0", "0"}}});
    WeakState weak = m_state;
    // The qualifier is needed: inside the class, the member of the same name hides the free
    // function.
    zs::sendReport(m_state, "/usage_v2.php?action=insert", model, "POST",
                   RequestEncodingMode::rawBase64URLEncoded,
                   [weak, model, completion = std::move(completion)](bool success) {
                       // The reverse of the filed reports: the event enters the store only after a
                       // failure. A refusal for want of an origin counts as one, so the event is
                       // kept then too. The early return above, without a configuration, stores
                       // nothing.
                       if (!success) {
                           if (auto state = weak.lock())
                               state->recorder->storeUnsentUsage(model);
                       }
                       if (completion)
                           completion(success);
                   });
}

void ZentoStatistics::sendReport(const std::string& path, const ParameterConvertible& model,
                                 const std::string& method, RequestEncodingMode mode,
                                 Completion completion) {
    zs::sendReport(m_state, path, model, method, mode, std::move(completion));
}

void ZentoStatistics::startRetryPolling(double interval) {
    // Guards the conversion to nanoseconds below. Positive values under 3600 pass unchanged here;
    // the clamp to the minimum sits in the configuration's constructor.
    if (!std::isfinite(interval) || interval <= 0)
        interval = ZentoStatisticsConfig::kMinimumRetryPollingInterval;
    std::shared_ptr<RetryTimer> timer;
    {
        std::lock_guard lock(m_state->lock);
        // The old timer is cancelled before the configuration is checked, so calling this with
        // polling off has the effect of a stop.
        if (m_state->retryTimer)
            m_state->retryTimer->cancelled.store(true);
        m_state->retryTimer.reset();
        if (!m_state->config || !m_state->config->enableRetryPolling)
            return;
        timer = std::make_shared<RetryTimer>();
        timer->interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(interval));
        timer->next = m_state->options.now() + kFirstRetryDelay;
        m_state->retryTimer = timer;
    }
    // Outside the lock, because the timer function is supplied from outside and may fire during
    // the call; a tick reads the configuration under the same mutex.
    scheduleTick(m_state, timer);
}

// Ends further ticks only. An upload pass under way goes on, and its answers are still recorded.
void ZentoStatistics::stopRetryPolling() {
    std::lock_guard lock(m_state->lock);
    if (m_state->retryTimer)
        m_state->retryTimer->cancelled.store(true);
    m_state->retryTimer.reset();
}

void ZentoStatistics::handleRetryTick() {
    zs::handleRetryTick(m_state);
}

// Runs a pass on the calling thread whether or not polling is enabled; the polling check belongs
// to the tick.
void ZentoStatistics::uploadPendingRecords() {
    zs::uploadPendingRecords(m_state);
}

} // namespace zs
