/*
 * Runs a ZentoStatistics client against a real recorder whose file lies in a temporary home, with
 * system facts, locale, log and timer replaced by fixed lambdas. A test builds a configuration
 * through config(), may hand it to the client, calls report methods and then reads the result back
 * from the recorder's pending buckets. Reports filed before configure() must leave no trace, while
 * those filed after it gather under the version string that facts() supplied.
 */
#include "StatisticsSystemFacts.h"
#include "TempHome.h"
#include "ZentoStatistics.h"

#include <atomic>
#include <cmath>
#include <future>
#include <gtest/gtest.h>

namespace zs {
namespace {

StatisticsSystemFacts facts(std::string version) {
    StatisticsSystemFacts::Sources sources;
    // The closure captures version by value, since it outlives this function's parameter. Keys
    // other than the short version string yield nullopt, as a missing bundle entry would.
    sources.bundleInfo = [version](std::string_view key) -> std::optional<std::string> {
        if (key == "CFBundleShortVersionString")
            return version;
        return std::nullopt;
    };
    sources.preferredLanguages = [] { return std::vector<std::string>{"de-DE"}; };
    return StatisticsSystemFacts(sources);
}

// Member order matters: members are built top to bottom, so the recorder can use home's path and
// the client can use the recorder. Destruction runs in reverse, so the client goes before the
// recorder it refers to.
struct ClientFixture : ::testing::Test {
    testing::TempHome home;
    StatisticsLocalRecorder recorder{home.path() / "records.json",
                                     {.now = {},
                                      .windowsLocaleCode = [] { return "1031"; },
                                      .log = [](std::string_view) {},
                                      .waitLimit = {}}};
    // No origin: this suite sends nothing.
    ZentoStatistics client{recorder, [] {
                               ZentoStatistics::Options options;
                               // Ignores whatever it is asked to schedule, so no timed work runs
                               // during a test.
                               options.timer = [](auto, auto) {};
                               options.origin = "";
                               options.caFile = "";
                               options.log = [](std::string_view) {};
                               return options;
                           }()};

    ZentoStatisticsConfig config(double interval = 14400, std::string version = "2.1.0") {
        return ZentoStatisticsConfig("quorbix1", "quorbix", "zento", interval, true, "abc",
                                     std::nullopt, true, recorder, facts(version));
    }

    // Turns a callback-style report into a plain return value: get() blocks until the completion
    // has set the promise. The report must call its completion exactly once; with no call the test
    // hangs, and a second set_value would throw.
    bool completes(void (ZentoStatistics::*report)(ZentoStatistics::Completion)) {
        std::promise<bool> done;
        (client.*report)([&](bool ok) { done.set_value(ok); });
        return done.get_future().get();
    }
};

TEST_F(ClientFixture, ConfigurationFillsTheCommonFieldsAndClampsTheInterval) {
    struct Row {
        const char* name;
        double given;
        double held;
    };
    for (const auto& row : std::vector<Row>{{"below", 600, 3600},
                                            {"at the minimum", 3600, 3600},
                                            {"above", 14400, 14400},
                                            {"not a number", std::nan(""), 3600},
                                            {"infinite", INFINITY, 3600}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(config(row.given).retryPollingInterval, row.held);
    }
    const auto c = config();
    EXPECT_EQ(c.commonParameter.app, "quorbix1");
    EXPECT_EQ(c.commonParameter.pr, "zento");
    EXPECT_EQ(c.commonParameter.ver, "2.1.0");
    EXPECT_EQ(c.commonParameter.systemLanguage, "de-DE");
    EXPECT_EQ(c.commonParameter.type, 10);
    EXPECT_EQ(c.commonParameter.user, 1);
    EXPECT_EQ(c.commonParameter.insur, "abc");
    EXPECT_EQ(c.pdName, "quorbix");
    EXPECT_TRUE(c.isDebug);
    EXPECT_FALSE(c.authorization.has_value());
}

TEST_F(ClientFixture, UnconfiguredClientRecordsNothing) {
    EXPECT_FALSE(completes(&ZentoStatistics::reportInstall));
    EXPECT_FALSE(completes(&ZentoStatistics::reportActiveDay));
    EXPECT_FALSE(completes(&ZentoStatistics::reportActiveMonth));
    client.reportUsageEvent("1026");
    EXPECT_TRUE(recorder.pendingBuckets().empty());
    EXPECT_FALSE(client.configuration().has_value());
}

TEST_F(ClientFixture, ConfiguredClientFilesReportsOnceAndCountsUsage) {
    client.configure(config());
    EXPECT_TRUE(client.isRetryPollingActive());

    // Filed but not sent: still pending, so the completion says false.
    EXPECT_FALSE(completes(&ZentoStatistics::reportInstall));
    EXPECT_FALSE(completes(&ZentoStatistics::reportActiveDay));
    // Already pending: nothing more to file.
    EXPECT_TRUE(completes(&ZentoStatistics::reportInstall));
    EXPECT_TRUE(completes(&ZentoStatistics::reportActiveDay));

    client.reportUsageEvent("1007");
    client.reportUsageEvent("1007");
    client.reportUsageEvent("1002");
    const auto buckets = recorder.pendingBuckets();
    // The assertion stops the test here if the version is absent, because at() below would throw.
    ASSERT_EQ(buckets.count("2.1.0"), 1u);
    const auto& bucket = buckets.at("2.1.0");
    EXPECT_EQ(bucket.installer.size(), 1u);
    EXPECT_EQ(bucket.userActiveDay.size(), 1u);
    ASSERT_TRUE(bucket.usageActive.has_value());
    EXPECT_EQ(bucket.usageActive->pd, "quorbix");
    ASSERT_EQ(bucket.usageActive->data.count("1007"), 1u);
    ASSERT_EQ(bucket.usageActive->data.count("1002"), 1u);
    // Counts are held as text in the first element: two reports of 1007 give "2", the single 1002
    // gives "1".
    EXPECT_EQ(bucket.usageActive->data.at("1007").front(), "2");
    EXPECT_EQ(bucket.usageActive->data.at("1002").front(), "1");
}

} // namespace
} // namespace zs
