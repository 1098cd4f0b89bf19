#include "FakeClock.h"
#include "StatisticsLocalRecorder.h"
#include "StatisticsTestSupport.h"
#include "TempHome.h"

#include <cstdlib>
#include <ctime>
#include <future>
#include <gtest/gtest.h>

namespace zs {
namespace {

using statistics_test::fixedCommon;
using statistics_test::localTime;
using Recorder = StatisticsLocalRecorder;
using Category = Recorder::RecordCategory;
using Monthly = std::optional<Recorder::Recorded<ParameterUserActiveMonth>>;

double seconds(Recorder::TimePoint date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

std::string key(const std::string& taskString) {
    return Recorder::hashedTaskKey(taskString);
}

/// Central European time with its summer time, written out so no zone database is needed.
class FixedTimeZone {
public:
    FixedTimeZone() {
        if (const char* tz = std::getenv("TZ"))
            m_previous = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    ~FixedTimeZone() {
        if (m_previous)
            ::setenv("TZ", m_previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_previous;
};

class MonthlyAndCompletion : public ::testing::Test {
protected:
    MonthlyAndCompletion() {
        Recorder::Options options;
        options.now = [this] { return m_clock.now(); };
        options.windowsLocaleCode = [] { return "1031"; };
        options.log = [](std::string_view) {};
        m_recorder = std::make_unique<Recorder>(m_home.path() / "statistics_records.json", options);
    }

    Monthly month(Recorder::TimePoint date, const std::string& version = "1.0") {
        std::promise<Monthly> done;
        m_recorder->recordActiveMonth(fixedCommon(version), date,
                                      [&](Monthly result) { done.set_value(std::move(result)); });
        return done.get_future().get();
    }
    /// The server accepts at once: completed at the date of the request.
    void accept(const std::string& taskKey, Category category, const std::string& version,
                Recorder::TimePoint at) {
        m_clock.set(at);
        std::promise<void> done;
        m_recorder->markCompleted(taskKey, category, version, [&] { done.set_value(); });
        done.get_future().get();
    }
    LocalStatisticsStorage stored() {
        m_recorder->pendingBuckets();
        return LocalStatisticsStorage::decode(
            nlohmann::json::parse(testing::readFile(m_recorder->fileURL())));
    }

    FixedTimeZone m_zone;
    testing::TempHome m_home;
    testing::FakeClock m_clock{localTime(2024, 3, 1)};
    std::unique_ptr<Recorder> m_recorder;
};

TEST_F(MonthlyAndCompletion, FirstLaunchMonthGivesAtMostTwoReports) {
    const auto first = localTime(2024, 3, 10, 12);
    auto report = month(first);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->taskKey, key("activeMonth|init_0"));
    EXPECT_EQ(report->record.actv, 0);
    EXPECT_EQ(report->record.uid, stored().uuidIndentifer);
    EXPECT_EQ(stored().firstLaunchTimestamp, seconds(first));
    EXPECT_EQ(stored().buckets.at("1.0").userActiveMonth.count(report->taskKey), 1u);

    // Pending, then completed: a later request before seven days sends nothing.
    EXPECT_FALSE(month(localTime(2024, 3, 12)));
    accept(report->taskKey, Category::userActiveMonth, "1.0", first);
    EXPECT_FALSE(month(localTime(2024, 3, 17, 11, 59, 59)));
    EXPECT_EQ(m_recorder->usageActiveStatus(localTime(2024, 3, 17, 11, 59, 59)), 0);

    const auto sevenDays = localTime(2024, 3, 17, 12, 0, 0);
    ASSERT_EQ(seconds(sevenDays) - seconds(first), 604800);
    auto day7 = month(sevenDays);
    ASSERT_TRUE(day7);
    EXPECT_EQ(day7->taskKey, key("activeMonth|day7_1"));
    EXPECT_EQ(day7->record.actv, 1);
    accept(day7->taskKey, Category::userActiveMonth, "1.0", sevenDays);
    EXPECT_FALSE(month(localTime(2024, 3, 30)));
    EXPECT_EQ(stored().firstLaunchTimestamp, seconds(first)) << "never changed once stored";

    // One-off tasks never expire.
    const auto completed = stored().completedTasks;
    EXPECT_FALSE(completed.at(key("activeMonth|init_0")).expireAt);
    EXPECT_FALSE(completed.at(key("activeMonth|day7_1")).expireAt);
}

TEST_F(MonthlyAndCompletion, EveryLaterMonthGetsItsOwnReport) {
    auto first = month(localTime(2024, 3, 28));
    ASSERT_TRUE(first);
    accept(first->taskKey, Category::userActiveMonth, "1.0", localTime(2024, 3, 28));

    // The month changed less than seven days after the first launch: no day-7 report ever.
    auto april = month(localTime(2024, 4, 2));
    ASSERT_TRUE(april);
    EXPECT_EQ(april->taskKey, key("activeMonth|2024-04"));
    EXPECT_EQ(april->record.actv, 2);
    EXPECT_FALSE(month(localTime(2024, 4, 5))) << "pending";
    EXPECT_FALSE(month(localTime(2024, 4, 9), "1.1")) << "pending under another version";
    accept(april->taskKey, Category::userActiveMonth, "1.0", localTime(2024, 4, 2));
    EXPECT_FALSE(month(localTime(2024, 4, 30, 12))) << "completed this month";
    EXPECT_EQ(stored().completedTasks.at(april->taskKey).expireAt,
              seconds(localTime(2024, 5, 1, 0, 0, 0)));

    auto may = month(localTime(2024, 5, 1, 0, 0, 1));
    ASSERT_TRUE(may);
    EXPECT_EQ(may->taskKey, key("activeMonth|2024-05"));
    const auto completed = stored().completedTasks;
    EXPECT_EQ(completed.count(april->taskKey), 0u) << "expired, dropped by the save";
    EXPECT_EQ(completed.count(key("activeMonth|day7_1")), 0u);
}

TEST_F(MonthlyAndCompletion, AprilAndMayRequestsAcceptedAtOnceMakeTwoReports) {
    m_recorder->recordActiveMonth(fixedCommon(), localTime(2024, 3, 2), nullptr);
    std::vector<std::string> sent;
    for (auto at : {localTime(2024, 4, 30, 12), localTime(2024, 5, 1, 0, 0, 1)}) {
        if (auto report = month(at)) {
            sent.push_back(report->taskKey);
            accept(report->taskKey, Category::userActiveMonth, "1.0", at);
        }
    }
    EXPECT_EQ(sent,
              (std::vector<std::string>{key("activeMonth|2024-04"), key("activeMonth|2024-05")}));
}

TEST_F(MonthlyAndCompletion, UpdatedAppFilesUnderItsVersionWithUserTwo) {
    auto first = month(localTime(2024, 3, 10), "1.0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->record.common.user, 1);
    // The install record is what fixes the first installed version.
    std::promise<void> installed;
    m_recorder->recordInstaller(fixedCommon("1.0"), [&](auto) { installed.set_value(); });
    installed.get_future().get();
    accept(first->taskKey, Category::userActiveMonth, "1.0", localTime(2024, 3, 10));

    EXPECT_FALSE(month(localTime(2024, 3, 12), "1.1")) << "no second first-launch report";
    auto april = month(localTime(2024, 4, 3), "1.1");
    ASSERT_TRUE(april);
    EXPECT_EQ(april->record.common.user, 2);
    EXPECT_EQ(stored().buckets.at("1.1").userActiveMonth.count(april->taskKey), 1u);
}

TEST_F(MonthlyAndCompletion, FailedSaveStoresNoFirstLaunch) {
    // A version that cannot be written as JSON fails the save.
    EXPECT_FALSE(month(localTime(2024, 3, 10), "\xff"));
    EXPECT_EQ(m_recorder->usageActiveStatus(localTime(2024, 3, 25)), 0);
    auto next = month(localTime(2024, 3, 20));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->record.actv, 0);
    EXPECT_EQ(stored().firstLaunchTimestamp, seconds(localTime(2024, 3, 20)));
}

TEST_F(MonthlyAndCompletion, UsageActivityValueReadsOnly) {
    const auto now = localTime(2024, 3, 20);
    EXPECT_EQ(m_recorder->usageActiveStatus(now), 0);
    EXPECT_FALSE(std::filesystem::exists(m_recorder->fileURL()));
    struct Row {
        const char* name;
        Recorder::TimePoint firstLaunch;
        std::int64_t status;
    };
    for (const Row& row : {Row{"3 days ago", localTime(2024, 3, 17), 0},
                           Row{"8 days ago", localTime(2024, 3, 12), 1},
                           Row{"earlier month", localTime(2024, 2, 28), 2},
                           Row{"later month (clock set back)", localTime(2024, 4, 2), 2}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Recorder::monthlyStatus(seconds(row.firstLaunch), now),
                  static_cast<ActiveUserStatus>(row.status));
    }
    ASSERT_TRUE(month(localTime(2024, 3, 12)));
    EXPECT_EQ(m_recorder->usageActiveStatus(now), 1);
}

TEST(StatisticsExpiry, TaskExpiryByCategory) {
    FixedTimeZone zone;
    struct Row {
        const char* name;
        Category category;
        bool oneOff;
        Recorder::TimePoint completedAt;
        std::optional<Recorder::TimePoint> expiry;
    };
    const std::vector<Row> rows = {
        {"daily at 23:59:59", Category::userActiveDay, false, localTime(2024, 3, 5, 23, 59, 59),
         localTime(2024, 3, 6, 0, 0, 0)},
        {"daily across summer time", Category::userActiveDay, false, localTime(2024, 3, 30, 22),
         localTime(2024, 3, 31, 0, 0, 0)},
        {"daily on new year's eve", Category::userActiveDay, false, localTime(2024, 12, 31, 8),
         localTime(2025, 1, 1, 0, 0, 0)},
        {"monthly on 31 March", Category::userActiveMonth, false, localTime(2024, 3, 31, 18),
         localTime(2024, 4, 1, 0, 0, 0)},
        {"monthly sent late on 15 April", Category::userActiveMonth, false, localTime(2024, 4, 15),
         localTime(2024, 5, 1, 0, 0, 0)},
        {"monthly in December", Category::userActiveMonth, false, localTime(2024, 12, 2),
         localTime(2025, 1, 1, 0, 0, 0)},
        {"one-off monthly", Category::userActiveMonth, true, localTime(2024, 3, 31), {}},
        {"install", Category::installer, false, localTime(2024, 3, 31), {}},
        {"usage", Category::usageActive, false, localTime(2024, 3, 31), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<double> expected;
        if (row.expiry)
            expected = seconds(*row.expiry);
        EXPECT_EQ(Recorder::taskExpiry(row.category, row.oneOff, row.completedAt), expected);
    }
}

TEST_F(MonthlyAndCompletion, MarkCompletedRemovesThePendingRecordAndEntersTheTask) {
    std::promise<std::string> filed;
    m_recorder->recordActiveDay(fixedCommon("1.0"), localTime(2024, 3, 5, 23),
                                [&](auto r) { filed.set_value(r ? r->taskKey : ""); });
    const std::string daily = filed.get_future().get();
    ASSERT_FALSE(daily.empty());
    std::promise<void> installed;
    m_recorder->recordInstaller(fixedCommon("1.0"), [&](auto) { installed.set_value(); });
    installed.get_future().get();

    accept(daily, Category::userActiveDay, "1.0", localTime(2024, 3, 5, 23, 59, 59));
    auto after = stored();
    EXPECT_EQ(after.completedTasks.at(daily).expireAt, seconds(localTime(2024, 3, 6, 0, 0, 0)));
    ASSERT_EQ(after.buckets.count("1.0"), 1u) << "the install record is still pending";
    EXPECT_TRUE(after.buckets.at("1.0").userActiveDay.empty());

    // The last pending record of a version takes the version with it.
    const std::string install = key("installer|1.0");
    accept(install, Category::installer, "1.0", localTime(2024, 3, 5, 23, 59, 59));
    after = stored();
    EXPECT_EQ(after.buckets.count("1.0"), 0u);
    EXPECT_FALSE(after.completedTasks.at(install).expireAt);

    // At midnight the new day's task is recorded, and the expired entry leaves the file.
    std::promise<bool> nextDay;
    m_recorder->recordActiveDay(fixedCommon("1.0"), localTime(2024, 3, 6, 0, 0, 0),
                                [&](auto r) { nextDay.set_value(r.has_value()); });
    EXPECT_TRUE(nextDay.get_future().get());
    EXPECT_EQ(stored().completedTasks.count(daily), 0u);

    // Nothing pending: the monthly expiry is decided by the key; the entry is renewed.
    struct Row {
        const char* taskString;
        bool expires;
    };
    for (const Row& row : {Row{"activeMonth|init_0", false}, Row{"activeMonth|day7_1", false},
                           Row{"activeMonth|2024-03", true}}) {
        SCOPED_TRACE(row.taskString);
        accept(key(row.taskString), Category::userActiveMonth, "9.9", localTime(2024, 3, 31));
        const auto entry = stored().completedTasks.at(key(row.taskString));
        EXPECT_EQ(entry.expireAt.has_value(), row.expires);
    }
    EXPECT_EQ(stored().buckets.count("9.9"), 0u);
}

} // namespace
} // namespace zs
