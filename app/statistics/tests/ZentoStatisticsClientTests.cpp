#include "FakeClock.h"
#include "LoopbackHttpsServer.h"
#include "StatisticsLocalRecorder.h"
#include "StatisticsSystemFacts.h"
#include "StatisticsTestSupport.h"
#include "TempHome.h"
#include "ZentoStatistics.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = testing::LoopbackHttpsServer;
using Category = StatisticsLocalRecorder::RecordCategory;
using TimePoint = std::chrono::system_clock::time_point;

/// Runs main-queue work until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        DispatchQueue::drainMainQueue();
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    DispatchQueue::drainMainQueue();
    return condition();
}

/// The retry timer on the fake clock: what is scheduled fires when the clock is moved past it.
class FakeTimer {
public:
    explicit FakeTimer(testing::FakeClock& clock) : m_clock(clock) {}

    ZentoStatistics::Timer timer() {
        return [this](std::chrono::nanoseconds delay, std::function<void()> fire) {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(
                {m_clock.now() + std::chrono::duration_cast<TimePoint::duration>(delay),
                 std::move(fire)});
        };
    }
    /// Moves the clock forward, firing every timer due on the way at its time and letting its
    /// tick finish on the queue before going on.
    void advance(std::chrono::nanoseconds by, const DispatchQueue& queue) {
        const TimePoint target =
            m_clock.now() + std::chrono::duration_cast<TimePoint::duration>(by);
        for (;;) {
            std::function<void()> fire;
            {
                std::lock_guard lock(m_mutex);
                auto next = std::min_element(m_pending.begin(), m_pending.end(),
                                             [](auto& a, auto& b) { return a.first < b.first; });
                if (next == m_pending.end() || next->first > target)
                    break;
                m_clock.set(next->first);
                fire = std::move(next->second);
                m_pending.erase(next);
            }
            fire();
            queue.sync([] {});
        }
        m_clock.set(target);
    }
    std::vector<TimePoint> dueTimes() const {
        std::lock_guard lock(m_mutex);
        std::vector<TimePoint> times;
        for (const auto& entry : m_pending)
            times.push_back(entry.first);
        return times;
    }

private:
    testing::FakeClock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<std::pair<TimePoint, std::function<void()>>> m_pending;
};

class StatisticsClient : public ::testing::Test {
protected:
    StatisticsClient() {
        testing::writeFile(m_osRelease, "VERSION_ID=\"14.5\"\n");
        m_server.set("/install.php", Server::file(""));
        m_server.set("/active_day.php", Server::file("{\"ok\":1}"));
        m_server.set("/active_month.php", Server::file(""));
        m_server.set("/usage_v2.php", Server::file(std::string(100000, 'x')));
    }
    ~StatisticsClient() override {
        m_client.reset();
        // Answers cut short by the client's end arrive on the main queue.
        waitFor([] { return false; }, 100ms);
    }

    StatisticsSystemFacts facts() const {
        StatisticsSystemFacts::Sources sources;
        sources.bundleInfo = [](std::string_view key) -> std::optional<std::string> {
            if (key == "CFBundleShortVersionString")
                return "2.1.0";
            if (key == "CFBundleDisplayName")
                return "Zento Screenshot";
            return std::nullopt;
        };
        sources.preferredLanguages = [] { return std::vector<std::string>{"de-DE"}; };
        sources.osReleasePath = m_osRelease;
        return StatisticsSystemFacts(sources);
    }

    ZentoStatistics& client(std::optional<std::string> origin = std::nullopt,
                            std::chrono::milliseconds idle = 5s) {
        ZentoStatistics::Options options;
        options.now = [this] { return m_clock.now(); };
        options.timer = m_timer.timer();
        options.origin = origin ? *origin : m_server.url("");
        options.caFile = m_server.caFile().string();
        options.idleTimeout = idle;
        options.print = [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_printed.emplace_back(line);
        };
        options.log = [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_logged.emplace_back(line);
        };
        options.facts = facts();
        m_client = std::make_unique<ZentoStatistics>(m_recorder, options);
        return *m_client;
    }
    ZentoStatisticsConfig config(bool debug = false, bool polling = false,
                                 std::optional<std::string> token = std::nullopt) {
        return ZentoStatisticsConfig("quorbix1", "quorbix", "zento", 14400, debug, "abc", token,
                                     polling, m_recorder, facts());
    }

    /// The completion of one report.
    std::optional<bool> report(void (ZentoStatistics::*operation)(ZentoStatistics::Completion)) {
        auto result = std::make_shared<std::optional<bool>>();
        (m_client.get()->*operation)([result](bool ok) { *result = ok; });
        waitFor([&] { return result->has_value(); });
        return *result;
    }
    std::vector<std::string> printed() {
        std::lock_guard lock(m_mutex);
        return m_printed;
    }
    std::vector<std::string> takePrinted() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_printed, {});
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(m_mutex);
        return m_logged;
    }
    int ticks() {
        int count = 0;
        for (const auto& line : printed())
            count += line.find("触发后台定时轮询检查本地未上报统计（当前周期: 14400秒）...") !=
                     std::string::npos;
        return count;
    }
    void fileDailyRecord(TimePoint day) {
        std::promise<void> done;
        m_recorder.recordActiveDay(config().commonParameter, day, [&](auto) { done.set_value(); });
        done.get_future().get();
    }

    testing::TempHome m_home;
    fs::path m_osRelease = m_home.path() / "os-release";
    Server m_server{m_home.path()};
    testing::FakeClock m_clock{statistics_test::localTime(2024, 3, 5, 12)};
    FakeTimer m_timer{m_clock};
    StatisticsLocalRecorder m_recorder{m_home.path() / "statistics_records.json",
                                       {.now = [this] { return m_clock.now(); },
                                        .windowsLocaleCode = [] { return "1031"; },
                                        .log = [](std::string_view) {},
                                        .waitLimit = {}}};
    std::mutex m_mutex;
    std::vector<std::string> m_printed;
    std::vector<std::string> m_logged;
    std::unique_ptr<ZentoStatistics> m_client;
};

TEST_F(StatisticsClient, GetReportsCarryTheirQueryAndHeadersAndCompleteTheirTasks) {
    client().configure(config());
    EXPECT_EQ(report(&ZentoStatistics::reportInstall), true);
    EXPECT_EQ(report(&ZentoStatistics::reportActiveDay), true);
    EXPECT_EQ(report(&ZentoStatistics::reportActiveMonth), true);

    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string uid = LocalStatisticsStorage::decode(
                                nlohmann::json::parse(testing::readFile(m_recorder.fileURL())))
                                .uuidIndentifer;
    const std::vector<std::string> paths = {
        "/install.php?app=quorbix1&geo=1031&insur=abc&lang=de-DE&operate=1&pr=zento&"
        "system=140500&type=10&user=1&ver=2.1.0",
        "/active_day.php?actv=1&app=quorbix1&insur=abc&ln=de-DE&os=140500&pr=zento&type=10&"
        "uid=" +
            uid + "&user=1&ver=2.1.0",
        "/active_month.php?actv=0&app=quorbix1&insur=abc&ln=de-DE&os=140500&pr=zento&type=10&"
        "uid=" +
            uid + "&user=1&ver=2.1.0"};
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].path, paths[i]);
        EXPECT_EQ(requests[i].headers.at("request-origin"), "mac");
        EXPECT_EQ(requests[i].headers.at("request-app"), "zento-screenshot");
        EXPECT_EQ(requests[i].headers.at("bundle-version"), "2.1.0");
        EXPECT_EQ(requests[i].headers.at("request-language"), "de-DE");
        EXPECT_EQ(requests[i].headers.count("authorization"), 0u);
        EXPECT_EQ(requests[i].body, "");
    }

    // Accepted (the empty bodies too): nothing pending, the three tasks completed.
    EXPECT_TRUE(waitFor([&] { return m_recorder.pendingBuckets().empty(); }));
    const auto stored = LocalStatisticsStorage::decode(
        nlohmann::json::parse(testing::readFile(m_recorder.fileURL())));
    EXPECT_EQ(stored.completedTasks.size(), 3u);
    EXPECT_TRUE(
        stored.completedTasks.count(StatisticsLocalRecorder::hashedTaskKey("installer|2.1.0")));

    // Nothing due any more: no request, success.
    EXPECT_EQ(report(&ZentoStatistics::reportInstall), true);
    EXPECT_EQ(report(&ZentoStatistics::reportActiveDay), true);
    EXPECT_EQ(report(&ZentoStatistics::reportActiveMonth), true);
    EXPECT_EQ(m_server.requests().size(), 3u);
}

TEST_F(StatisticsClient, ARealTimeUsageEventPostsItsBase64Body) {
    client().configure(config(false, false, "secret"));
    auto done = std::make_shared<std::optional<bool>>();
    m_client->reportUsageEventRealTime("1026", [done](bool ok) { *done = ok; });
    ASSERT_TRUE(waitFor([&] { return done->has_value(); }));
    EXPECT_TRUE(**done) << "a long answer is cut, not refused";

    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/usage_v2.php?action=insert");
    EXPECT_EQ(requests[0].headers.at("content-type"),
              "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer secret");
    const ParameterUsageActive expected(config().commonParameter, "quorbix", 0, "0",
                                        {{"1026", {"1", "0", "0", "0", "0"}}});
    EXPECT_EQ(requests[0].body, expected.rawURLEncodedBase64String());
    EXPECT_TRUE(m_recorder.pendingBuckets().empty()) << "sent at once, nothing stored";
}

TEST_F(StatisticsClient, FailedRequestsCompleteFalseAndLeaveTheRecordPending) {
    m_server.set("/install.php", Server::errorStatus(500));
    m_server.set("/usage_v2.php", Server::errorStatus(503));
    client().configure(config());
    EXPECT_EQ(report(&ZentoStatistics::reportInstall), false);
    auto done = std::make_shared<std::optional<bool>>();
    m_client->reportUsageEventRealTime("1026", [done](bool ok) { *done = ok; });
    ASSERT_TRUE(waitFor([&] { return done->has_value(); }));
    EXPECT_FALSE(**done);
    ASSERT_TRUE(waitFor([&] {
        const auto buckets = m_recorder.pendingBuckets();
        return buckets.count("2.1.0") && buckets.at("2.1.0").usageActive;
    }));
    auto bucket = m_recorder.pendingBuckets().at("2.1.0");
    EXPECT_EQ(bucket.installer.size(), 1u);
    EXPECT_EQ(bucket.usageActive->data.at("1026").front(), "1") << "counted for the retry pass";
    EXPECT_EQ(report(&ZentoStatistics::reportInstall), true) << "pending: not filed again";

    // No server at all.
    {
        testing::TempHome other;
        Server closed(other.path());
        client(closed.url("")).configure(config());
    }
    EXPECT_EQ(report(&ZentoStatistics::reportActiveDay), false);
    EXPECT_EQ(m_recorder.pendingBuckets().at("2.1.0").userActiveDay.size(), 1u);
}

TEST_F(StatisticsClient, WithoutAnOriginNothingIsSentAndConfigureSaysSo) {
    for (const char* origin : {"", "http://127.0.0.1:1", "https://127.0.0.1:1/path"}) {
        SCOPED_TRACE(origin);
        client(std::string(origin)).configure(config());
        EXPECT_EQ(m_client->origin(), "");
        ASSERT_EQ(logged().size(), 1u);
        EXPECT_NE(logged().front().find("nothing is sent"), std::string::npos);
        std::lock_guard lock(m_mutex);
        m_logged.clear();
    }
    EXPECT_EQ(report(&ZentoStatistics::reportInstall), false);
    EXPECT_EQ(m_recorder.pendingBuckets().at("2.1.0").installer.size(), 1u);
    EXPECT_TRUE(m_server.requests().empty());

    client().configure(config());
    EXPECT_TRUE(logged().empty()) << "a usable origin logs nothing";
}

TEST_F(StatisticsClient, DebugLinesFourForAGetFiveForAPostNoneWithoutDebug) {
    client().configure(config(false));
    EXPECT_EQ(report(&ZentoStatistics::reportInstall), true);
    EXPECT_TRUE(printed().empty());

    client().configure(config(true, false, "secret"));
    EXPECT_EQ(report(&ZentoStatistics::reportActiveDay), true);
    auto lines = takePrinted();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("[ZentoStatistics] GET -> " + m_server.url("/active_day.php?"), 0),
              0u);
    EXPECT_EQ(lines[1],
              "[ZentoStatistics] Headers -> Request-Origin: mac\nRequest-App: zento-screenshot\n"
              "Bundle-Version: 2.1.0\nRequest-Language: de-DE\nAuthorization: ********");
    EXPECT_EQ(lines[2].rfind("[ZentoStatistics] Raw Model -> {", 0), 0u);
    EXPECT_EQ(lines[3].rfind("[ZentoStatistics] Response -> GET ", 0), 0u);
    EXPECT_NE(lines[3].find("Status: 200"), std::string::npos);
    EXPECT_NE(lines[3].find("Result: success"), std::string::npos);

    auto done = std::make_shared<std::optional<bool>>();
    m_client->reportUsageEventRealTime("1026", [done](bool ok) { *done = ok; });
    ASSERT_TRUE(waitFor([&] { return done->has_value(); }));
    lines = takePrinted();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "[ZentoStatistics] POST -> " + m_server.url("/usage_v2.php?action=insert"));
    EXPECT_EQ(lines[3], "[ZentoStatistics] 实际发出的 Body -> " + m_server.requests().back().body);
    EXPECT_NE(lines[4].find("(cut at 4096 bytes)"), std::string::npos);
    for (const auto& line : lines)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(StatisticsClient, AStallingServerFailsAtTheIdleDeadline) {
    m_server.set("/install.php", Server::stalling());
    client(std::nullopt, 1s).configure(config());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(report(&ZentoStatistics::reportInstall), false);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(m_recorder.pendingBuckets().at("2.1.0").installer.size(), 1u);
}

TEST_F(StatisticsClient, PollingTicksFiveSecondsAfterConfigureThenEveryInterval) {
    const TimePoint configured = m_clock.now();
    client().configure(config(true, true));
    EXPECT_TRUE(m_client->isRetryPollingActive());
    EXPECT_EQ(m_timer.dueTimes(), std::vector<TimePoint>{configured + 5s});

    const DispatchQueue& queue = m_client->pollingQueue();
    m_timer.advance(4999ms, queue);
    EXPECT_EQ(ticks(), 0);
    m_timer.advance(1ms, queue);
    EXPECT_EQ(ticks(), 1);
    m_timer.advance(14399s, queue);
    EXPECT_EQ(ticks(), 1);
    m_timer.advance(1s, queue);
    EXPECT_EQ(ticks(), 2);
    m_timer.advance(3 * 14400s, queue);
    EXPECT_EQ(ticks(), 5);

    // Nothing pending: no request, and the pass never counts as running.
    EXPECT_FALSE(m_client->isRetrying());
    EXPECT_TRUE(m_server.requests().empty());

    // A new configuration starts the timer anew; turning polling off cancels it.
    m_client->configure(config(true, true));
    m_timer.advance(5s, queue);
    EXPECT_EQ(ticks(), 6);
    m_client->configure(config(true, false));
    EXPECT_FALSE(m_client->isRetryPollingActive());
    m_timer.advance(10 * 14400s, queue);
    EXPECT_EQ(ticks(), 6);
}

TEST_F(StatisticsClient, AnUnansweredPassKeepsTheNextTickFromStartingAnother) {
    m_server.set("/active_day.php", Server::stalling());
    fileDailyRecord(m_clock.now());
    client(std::nullopt, 30s).configure(config(true, true));
    const DispatchQueue& queue = m_client->pollingQueue();
    m_timer.advance(5s, queue);
    ASSERT_TRUE(waitFor([&] { return m_server.requests().size() == 1; }));
    EXPECT_TRUE(m_client->isRetrying());

    m_timer.advance(14400s, queue);
    EXPECT_EQ(ticks(), 2);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_server.requests().size(), 1u);
    EXPECT_TRUE(m_client->isRetrying());
}

TEST_F(StatisticsClient, AFailedSendIsSentAgainOnTheNextTick) {
    m_server.set("/active_day.php", Server::errorStatus(500));
    fileDailyRecord(m_clock.now());
    client().configure(config(false, true));
    const DispatchQueue& queue = m_client->pollingQueue();
    m_timer.advance(5s, queue);
    ASSERT_TRUE(waitFor([&] { return m_server.requests().size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return !m_client->isRetrying(); }));
    EXPECT_EQ(m_recorder.pendingBuckets().at("2.1.0").userActiveDay.size(), 1u);

    m_server.set("/active_day.php", Server::file(""));
    m_timer.advance(14400s, queue);
    ASSERT_TRUE(waitFor([&] { return m_server.requests().size() == 2; }));
    EXPECT_TRUE(waitFor([&] { return m_recorder.pendingBuckets().empty(); }));
    EXPECT_TRUE(waitFor([&] { return !m_client->isRetrying(); }));
}

TEST_F(StatisticsClient, APassSendsEveryPendingRecordAndCompletesWhatWasAccepted) {
    fileDailyRecord(statistics_test::localTime(2024, 3, 3));
    fileDailyRecord(statistics_test::localTime(2024, 3, 4));
    m_recorder.countUsageEvent("1026", 2, statistics_test::usageTemplate("2.1.0"));
    client().configure(config(false, true));
    m_timer.advance(5s, m_client->pollingQueue());
    ASSERT_TRUE(waitFor([&] { return m_server.requests().size() == 3; }));
    int days = 0, usage = 0;
    for (const auto& request : m_server.requests()) {
        days += request.path.rfind("/active_day.php?", 0) == 0;
        usage += request.method == "POST" && request.path == "/usage_v2.php?action=insert";
    }
    EXPECT_EQ(days, 2);
    EXPECT_EQ(usage, 1);
    EXPECT_TRUE(waitFor([&] { return m_recorder.pendingBuckets().empty(); }));
    EXPECT_TRUE(waitFor([&] { return !m_client->isRetrying(); }));
    const auto stored = LocalStatisticsStorage::decode(
        nlohmann::json::parse(testing::readFile(m_recorder.fileURL())));
    EXPECT_EQ(stored.usageMetas.at("1026").pendingTotalCount, 0);
    EXPECT_EQ(stored.completedTasks.size(), 2u);
}

TEST_F(StatisticsClient, UsageEventsCarryTheMonthlyStatusAndAreOnlyCounted) {
    m_clock.set(statistics_test::localTime(2024, 3, 20));
    client().configure(config());
    // First launch eight days ago, in the same month: status 1.
    std::promise<void> filed;
    m_recorder.recordActiveMonth(config().commonParameter, m_clock.now() - 8 * 24h,
                                 [&](auto) { filed.set_value(); });
    filed.get_future().get();
    m_client->reportUsageEvent("1026");
    const auto usage = m_recorder.pendingBuckets().at("2.1.0").usageActive;
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->actv, 1);
    EXPECT_EQ(usage->lcp, "1");
    EXPECT_TRUE(m_server.requests().empty());
}

} // namespace
} // namespace zs
