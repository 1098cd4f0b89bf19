/*
 * Tests the bridge that configures a logger for the application: the folder it picks, its fallback
 * when that folder cannot be made, the fixed source position on its lines, and the delivery of
 * export results. Each test that depends on folders creates a TempHome before the first call that
 * resolves a path. One test uses the process-wide logger; the fallback test hands the bridge a
 * logger of its own, so the two do not share configuration.
 */
#include "FullDiskAccessHelper.h"
#include "LogTestSupport.h"
#include "LogTime.h"
#include "LoggerManger.h"
#include "TempHome.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

namespace zs {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// Console and file output are both off, so this logger writes nothing until a bridge gives it a
// new configuration.
std::shared_ptr<Logger> quietLogger() {
    auto off =
        LogConfiguration::make(LogLevel::debug, false, false, "/nonexistent", 1, 0, {}, {}, "X");
    return Logger::create(off, std::make_shared<DefaultLogFormatter>(), "test.bridge.io");
}

// The only test that touches the process's shared logger: its first use is concurrent.
TEST(LoggerManger, EveryLineCarriesTheBridgePositionInTheApplicationLogFolder) {
    // When tests are repeated in one process, exchange returns true on the first run and false
    // afterwards, so later runs are skipped: the shared logger would still point at the first
    // run's home.
    static bool firstRun = true;
    if (!std::exchange(firstRun, false))
        GTEST_SKIP() << "the shared logger is configured once per process";
    testing::TempHome home;
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([i] { logPrint("[Test] hello " + std::to_string(i)); });
    for (auto& thread : threads)
        thread.join();
    // Waits for the queued lines to reach the file before it is read below.
    Logger::shared().flush();

    const LogConfiguration& c = LoggerManger::shared().config();
    const fs::path logRoot = home.path() / ".local/share/com.zento.screenshot/Log";
    EXPECT_EQ(c.directory, logRoot);
    EXPECT_EQ(c.minimumLevel, LogLevel::info);
    EXPECT_FALSE(c.consoleEnabled);
    EXPECT_TRUE(c.fileEnabled);
    EXPECT_EQ(c.maxFileSize, 5'242'880);
    EXPECT_EQ(c.maxArchivedFiles, 10);
    EXPECT_EQ(c.maxAgeDays, 7);
    EXPECT_EQ(c.maxTotalArchivedSize, 52'428'800);
    EXPECT_EQ(c.fileNamePrefix, "ZentoScreenshot");

    std::string day = LogTime::dayText(std::chrono::system_clock::now());
    std::istringstream in(readFile(logRoot / ("ZentoScreenshot_" + day + "_active.log")));
    // File, line and function are the same for every caller, because logPrint reports the bridge's
    // own position. The final group takes one digit, which fits the thread numbers 0 to 7.
    const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] )"
                          R"(\[LoggerManger:47\] \[logPrint\(message:file:function:line:\)\] )"
                          R"(\[Test\] hello (\d))");
    std::set<std::string> seen;
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        seen.insert(match[1]);
    }
    EXPECT_EQ(seen.size(), std::size_t(kThreads));
}

TEST(LoggerManger, FallsBackToTheLibraryFolderWhenTheSupportFolderCannotBeMade) {
    testing::TempHome home;
    // A regular file where Application Support should be: no folder can be made below it.
    writeFile(home.path() / ".local/share", "not a folder");
    // Created before the capture starts, so the captured text begins with what the bridge's
    // constructor prints.
    auto logger = quietLogger();
    ::testing::internal::CaptureStdout();
    LoggerManger bridge(*logger);
    std::string out = ::testing::internal::GetCapturedStdout();
    // rfind with position 0 tests for a prefix; the newline count below then shows that the
    // failure was printed once.
    EXPECT_EQ(out.rfind("创建配置根目录失败: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    const fs::path fallback = home.path() / ".local/state/Logs/LoggerKit";
    EXPECT_EQ(bridge.config().directory, fallback);
    EXPECT_EQ(logger->configuration().directory, fallback);
    EXPECT_EQ(logger->configuration().minimumLevel, LogLevel::info);
    // The logger began without file output, so having a store shows that the bridge applied its
    // configuration to it.
    EXPECT_TRUE(logger->hasStore());
    logger->info("x", LoggerManger::kFile, LoggerManger::kFunction, LoggerManger::kLine);
    logger->flush();
    EXPECT_EQ(testing::entryNames(fallback).size(), 1u);
}

TEST(LoggerManger, FirstConfigurationBeforeTheHandOver) {
    testing::TempHome home;
    // Before the hand-over the configuration still has debug level, console output and the library
    // folder; of the application's own settings checked here, the prefix is already in place.
    LogConfiguration c = LoggerManger::makeConfiguration();
    EXPECT_EQ(c.minimumLevel, LogLevel::debug);
    EXPECT_TRUE(c.consoleEnabled);
    EXPECT_EQ(c.directory, home.path() / ".local/state/Logs/LoggerKit");
    EXPECT_EQ(c.fileNamePrefix, "ZentoScreenshot");
}

TEST(FullDiskAccessHelper, MakesTheFoldersOnceAndFindsThemLater) {
    testing::TempHome home;
    ::testing::internal::CaptureStdout();
    // The second call meets existing folders and must return the same path, again without printing
    // anything.
    auto first = FullDiskAccessHelper::createLogRoot();
    auto second = FullDiskAccessHelper::createLogRoot();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (home.path() / ".local/share/com.zento.screenshot/Log").string());
    EXPECT_EQ(first, second);
    EXPECT_EQ(FullDiskAccessHelper::createConfigRoot(),
              (home.path() / ".local/share/com.zento.screenshot").string());
}

TEST(LoggerManger, ExportResultReachesTheMainQueueAsABool) {
    std::vector<bool> delivered;
    LoggerManger::deliverExportResult(LogError::archiveFailed(1, "x"),
                                      [&](bool ok) { delivered.push_back(ok); });
    LoggerManger::deliverExportResult(fs::path("/tmp/a.zip"),
                                      [&](bool ok) { delivered.push_back(ok); });
    // Delivery is queued, not immediate. Both callbacks refer to the local vector, so the main
    // queue is drained before the test ends.
    EXPECT_TRUE(delivered.empty());
    while (DispatchQueue::drainMainQueue() > 0) {
    }
    // An error becomes false and a path becomes true, in the order in which they were delivered.
    EXPECT_EQ(delivered, (std::vector<bool>{false, true}));
}

} // namespace
} // namespace zs
