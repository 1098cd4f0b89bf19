/*
 * Runs the real program without a statistics server, or against one on the loopback interface, and
 * checks that usage records stay in its JSON file until they have been delivered. The tests decode
 * that file, count the pending records and poll until the count is as expected. A settings file in
 * the temporary home directs the program to the server, which works only in builds with
 * ZS_TEST_HOOKS; in others SetUp skips each test.
 */
#include "LocalStatisticsStorage.h"
#include "LoopbackHttpsServer.h"
#include "ProgramUnderTest.h"
#include "TempHome.h"

#include <QProcess>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = testing::LoopbackHttpsServer;

constexpr const char* kReportPaths[] = {"/install.php", "/active_day.php", "/active_month.php",
                                        "/usage_v2.php"};

struct X11StatisticsProgram : ::testing::Test {
    testing::TempHome home;
    fs::path records =
        home.path() / ".local/share/com.zento.screenshot/Statistic" / "statistics_records.json";
    fs::path logFolder = testing::programLogFolder(home);

    void SetUp() override {
        ASSERT_TRUE(fs::exists(testing::kExecutable.toStdString()));
#ifndef ZS_TEST_HOOKS
        GTEST_SKIP() << "built without ZS_TEST_HOOKS: the program reads no test settings";
#endif
    }

    std::unique_ptr<QProcess> start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(testing::programEnvironment(home));
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Appending keeps the output of an earlier run when a test starts the program twice in the
        // same home.
        process->setStandardOutputFile(QString::fromStdString((home.path() / "out.txt").string()),
                                       QIODevice::Append);
        process->start(testing::kExecutable, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }
    void stop(QProcess& process) {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        EXPECT_TRUE(process.waitForFinished(20000));
    }
    /// The record file as the program left it; fresh when it cannot be read.
    LocalStatisticsStorage stored() const {
        // The file may be absent or unreadable while the program is at work, and parsing then
        // throws. Returning an empty record lets the polling callers simply try again, but it also
        // means that a count of zero does not by itself prove delivery.
        try {
            return LocalStatisticsStorage::decode(
                nlohmann::json::parse(testing::readFile(records)));
        } catch (const std::exception&) {
            return {};
        }
    }
    // Adds up the buckets of all versions; usage counts once for each bucket, as a flag. One
    // version with an install, a day, a month and usage waiting gives 4.
    static size_t pendingCount(const LocalStatisticsStorage& storage) {
        size_t count = 0;
        for (const auto& [version, bucket] : storage.buckets)
            count += bucket.installer.size() + bucket.userActiveDay.size() +
                     bucket.userActiveMonth.size() + (bucket.usageActive ? 1 : 0);
        return count;
    }
};

TEST_F(X11StatisticsProgram, WithoutAnOriginReportsStayPendingAndTheLogSaysSo) {
    // Started without arguments the program shows its dashboard, which files the reports this test
    // needs.
    auto program = start({});
    ASSERT_TRUE(testing::waitFor([&] { return pendingCount(stored()) >= 3; }, 30s))
        << testing::logText(logFolder);
    EXPECT_TRUE(testing::waitFor(
        [&] {
            return testing::logText(logFolder).find("[ZentoStatistics] no statistics server") !=
                   std::string::npos;
        },
        10s))
        << testing::logText(logFolder);
    // Past the first retry pass: still nothing completed.
    std::this_thread::sleep_for(6s);
    EXPECT_TRUE(stored().completedTasks.empty());
    EXPECT_GE(pendingCount(stored()), 3u);
    stop(*program);
}

TEST_F(X11StatisticsProgram, AKillDuringAPassLosesNoPendingRecord) {
    Server server(home.path());
    for (const char* path : kReportPaths)
        server.set(path, Server::stalling());
    // Written before the launch, so that the first reports already go to the stalling server.
    testing::writeFile(home.path() / "test-settings.json",
                       R"({"statisticsOrigin": ")" + server.url("") +
                           R"(", "statisticsCaFile": ")" + server.caFile().string() + R"("})");

    // The dashboard's reports go out at once and hang; the first pass sends them again.
    auto first = start({});
    // At least three reports go out twice, 3 + 3 = 6, so the kill below falls while requests are
    // unanswered and their records must still be in the file.
    ASSERT_TRUE(testing::waitFor([&] { return server.requests().size() >= 6; }, 40s))
        << server.requests().size() << " requests\n"
        << testing::logText(logFolder);
    const size_t pending = pendingCount(stored());
    EXPECT_GE(pending, 3u);
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_EQ(pendingCount(stored()), pending) << "the file survives the kill whole";

    // After a restart that files nothing new, the next pass delivers every pending record.
    for (const char* path : kReportPaths)
        server.set(path, Server::file(""));
    // The stalled requests stay in the server's list, so the new deliveries are counted from here:
    // each pending record needs at least one more request.
    const size_t before = server.requests().size();
    auto second = start({"--silent-relaunch"});
    EXPECT_TRUE(testing::waitFor([&] { return pendingCount(stored()) == 0; }, 40s))
        << pendingCount(stored()) << " still pending";
    EXPECT_GE(server.requests().size() - before, pending);
    // Completed tasks can only come from a file that was decoded, so this rules out that the count
    // of zero above came from an unreadable one.
    EXPECT_FALSE(stored().completedTasks.empty());
    stop(*second);
}

} // namespace
} // namespace zs
