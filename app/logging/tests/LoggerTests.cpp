/*
 * Exercises a whole Logger against real files: formatting, level filtering, rotation,
 * reconfiguration, failure reports and zip export. Calls hand their records to one serial queue,
 * where they are filtered, stamped, formatted and written, so a test calls flush() before it reads
 * a file. The LoggerTest fixture supplies a temporary home, UTC and a fake clock standing at noon
 * on 2 March 2025, which makes names and timestamps predictable. LoggerExportTest adds a blocking
 * wrapper around the asynchronous export. Several tests hold the queue shut with a promise to
 * force a certain order, and must release it before they make a waiting call.
 */
#include "FakeClock.h"
#include "Folders.h"
#include "LogTestSupport.h"
#include "Logger.h"
#include "TempHome.h"
#include "UniqueFd.h"

#include <atomic>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using testing::entryNames;
using testing::readFile;
using testing::utc;
using testing::writeFile;

// getline drops the line ending, so text that ends in a newline yields no extra empty element, and
// empty text yields an empty list.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The message part of a default-format line.
std::string messageOf(const std::string& line) {
    // The marker "] [fn] " is 7 characters long and holds the function name, so tests that use
    // this helper must log with "fn". Text without the marker comes back unchanged. Given a whole
    // file, it cuts at the first marker, so a one-line file yields its message plus the newline.
    auto at = line.find("] [fn] ");
    return at == std::string::npos ? line : line.substr(at + 7);
}

class LoggerTest : public ::testing::Test {
protected:
    LoggerTest() : m_zone("UTC0"), m_clock(utc(2025, 3, 2, 12, 0, 0)) {}

    fs::path folder() const { return m_home.path() / "logs"; }
    LogConfiguration config(LogLevel level = LogLevel::debug, bool console = false,
                            bool file = true, std::int64_t maxFileSize = 1'000'000) {
        // 1000 archives with no age or total limit leaves room for the rotation test, whose
        // roughly 160 archives must not be pruned while it counts lines.
        return LogConfiguration::make(level, console, file, folder(), maxFileSize, 1000, {}, {},
                                      "T");
    }
    std::shared_ptr<Logger> make(const LogConfiguration& c) {
        // The clock callback captures the fixture, so a logger must not use it after the fixture
        // is gone.
        return Logger::create(c, std::make_shared<DefaultLogFormatter>(), "test.logger.io",
                              [this] { return m_clock.now(); });
    }
    // The date in the name comes from the fake clock, so this finds the file only while the clock
    // stays on 2 March 2025.
    std::vector<std::string> activeLines() const {
        return splitLines(readFile(folder() / "T_2025-03-02_active.log"));
    }

    testing::TempHome m_home;
    testing::ScopedTimeZone m_zone;
    testing::FakeClock m_clock;
};

// Counts how often it is turned into text.
struct Described {
    // Points to a counter owned by the test. It is atomic because the text is made on the queue
    // while the test holds the same counter.
    std::atomic<int>* descriptions;
    friend std::ostream& operator<<(std::ostream& out, const Described& d) {
        ++*d.descriptions;
        return out << "described";
    }
};

TEST_F(LoggerTest, WritesFormattedLinesOnItsUtilityQueue) {
    auto logger = make(config());
    EXPECT_EQ(logger->ioQueue().label(), "test.logger.io");
    EXPECT_EQ(logger->ioQueue().qos(), QoS::utility);
    EXPECT_EQ(logger->ioQueue().kind(), DispatchQueue::Kind::serial);
    logger->info("hello", "src/Main.cpp", "fn", 12);
    // Values that are not strings are accepted too: 42 is logged as the text "42".
    logger->fault(42, "Main.cpp", "fn", 13);
    logger->log(
        LogLevel::warning, [] { return std::string("produced"); }, "a/", "fn", 14);
    logger->flush();
    EXPECT_EQ(activeLines(), (std::vector<std::string>{
                                 "[2025-03-02 12:00:00.000] [INFO] [Main.cpp:12] [fn] hello",
                                 "[2025-03-02 12:00:00.000] [FAULT] [Main.cpp:13] [fn] 42",
                                 "[2025-03-02 12:00:00.000] [WARNING] [a:14] [fn] produced"}));
}

TEST_F(LoggerTest, LevelFilterRunsOnTheQueueAndNeverDescribesDroppedValues) {
    // The minimum level is info, so the debug call below is dropped. Its producer still runs, but
    // the value it returns must never be turned into text.
    auto logger = make(config(LogLevel::info));
    std::atomic<int> descriptions{0};
    std::thread::id producerThread;
    logger->debug(
        [&] {
            producerThread = std::this_thread::get_id();
            return Described{&descriptions};
        },
        "f", "fn", 1);
    // The producer runs before debug() returns, on the calling thread, so no flush is needed here.
    // A default thread id matches no running thread, so this also proves that the producer ran.
    EXPECT_EQ(producerThread, std::this_thread::get_id());
    logger->info([&] { return Described{&descriptions}; }, "f", "fn", 2);
    logger->flush();
    // One description, from the info call; a count of 2 would mean that the dropped value was
    // formatted before the level check.
    EXPECT_EQ(descriptions.load(), 1);
    auto lines = activeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(messageOf(lines[0]), "described");
}

TEST_F(LoggerTest, ConcurrentWritersAcrossRotationsLoseAndDoubleNothing) {
    // 4096 bytes is small enough to force many rotations: 12,000 lines of at most 55 bytes fill
    // about 160 files.
    auto logger = make(config(LogLevel::debug, false, true, 4096));
    constexpr int kThreads = 4;
    constexpr int kLines = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                logger->info("w" + std::to_string(t) + " " + std::to_string(i), "f", "fn", i);
                // Each writer does this 6 times, at 0, 500 and so on up to 2500. With 4 writers
                // that makes 24 steps of 300 microseconds, or 7.2 ms in all. Many rotations
                // therefore happen at the same clock reading, and their archives must still not
                // overwrite one another.
                if (i % 500 == 0)
                    m_clock.advance(std::chrono::microseconds(300));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    logger->flush();

    std::map<std::string, int> seen;
    std::size_t archives = 0;
    for (const auto& name : entryNames(folder())) {
        // Archives made because of the size limit carry "_size" in their names; the comparison
        // adds 0 or 1.
        archives += name.find("_size") != std::string::npos;
        // Starts afresh for each file, because entryNames sorts by name, which need not be the
        // order in which the files were written.
        std::map<int, int> lastInFile;
        for (const auto& line : splitLines(readFile(folder() / name))) {
            std::string message = messageOf(line);
            ++seen[message];
            // Within one file each writer's lines keep their order.
            int writer = message[1] - '0';
            // In "w2 150" the character at index 1 is the writer and the number starts at index 3.
            // This holds for single-digit writers, so kThreads must not go above 10.
            int number = std::stoi(message.substr(3));
            auto last = lastInFile.find(writer);
            if (last != lastInFile.end()) {
                EXPECT_LT(last->second, number) << name;
            }
            lastInFile[writer] = number;
        }
    }
    // A low bound that merely proves that rotation took place; the exact count depends on line
    // lengths.
    EXPECT_GT(archives, 10u);
    // 12,000 distinct messages show that none was lost, and the loop below shows that none was
    // written twice.
    EXPECT_EQ(seen.size(), std::size_t(kThreads * kLines));
    for (const auto& [message, count] : seen)
        ASSERT_EQ(count, 1) << message;
}

TEST_F(LoggerTest, UpdateConfigurationSwitchesFileOutput) {
    auto logger = make(config());
    logger->info("first", "f", "fn", 1);
    // The result is an optional error, so false means that the configuration was applied.
    EXPECT_FALSE(logger->updateConfiguration(config(LogLevel::debug, false, false)));
    EXPECT_FALSE(logger->hasStore());
    logger->info("not written", "f", "fn", 2);
    logger->flush();
    // Still the one line from before: the record logged while file output was off is discarded,
    // not held for later.
    EXPECT_EQ(activeLines().size(), 1u);

    // Off to on in a new folder; then a new folder while on: the old file is closed, not
    // archived, and the new folder gets today's file.
    auto other = config();
    other.directory = m_home.path() / "second";
    EXPECT_FALSE(logger->updateConfiguration(other));
    EXPECT_TRUE(logger->hasStore());
    logger->info("second", "f", "fn", 3);
    auto third = config();
    third.directory = m_home.path() / "third";
    EXPECT_FALSE(logger->updateConfiguration(third));
    logger->info("third", "f", "fn", 4);
    logger->flush();
    // Exactly one entry, so moving to the third folder left no archive behind in this one.
    EXPECT_EQ(entryNames(other.directory), std::vector<std::string>{"T_2025-03-02_active.log"});
    EXPECT_EQ(messageOf(readFile(other.directory / "T_2025-03-02_active.log")), "second\n");
    EXPECT_EQ(messageOf(readFile(third.directory / "T_2025-03-02_active.log")), "third\n");
}

TEST_F(LoggerTest, RecordsFollowTheConfigurationInCallOrder) {
    auto logger = make(config());
    // Queued behind a slow item, the records on both sides of an asynchronous flush keep
    // their order with the level changes around them.
    std::promise<void> release;
    // share() gives a copyable future, so the lambda that captures it by value can be copied as
    // well.
    auto gate = release.get_future().share();
    logger->ioQueue().async([gate] { gate.wait(); });
    logger->debug("before", "f", "fn", 1);
    // The form with a callback returns at once. A waiting flush() here would never return, since
    // the queue is still held by the gate.
    logger->flush([] {});
    logger->debug("after flush", "f", "fn", 2);
    // Has to come before updateConfiguration, which waits for its turn on the queue and would
    // otherwise block for ever.
    release.set_value();
    EXPECT_FALSE(logger->updateConfiguration(config(LogLevel::error)));
    logger->debug("dropped", "f", "fn", 3);
    logger->error("kept", "f", "fn", 4);
    logger->flush();
    std::vector<std::string> messages;
    for (const auto& line : activeLines())
        messages.push_back(messageOf(line));
    // "dropped" was logged at debug after the level had risen to error, while the two earlier
    // debug records were judged by the level in force at their place in the queue.
    EXPECT_EQ(messages, (std::vector<std::string>{"before", "after flush", "kept"}));
}

TEST_F(LoggerTest, FailedUpdateKeepsTheNewConfigurationAndTriesAgainLater) {
    auto logger = make(config());
    // A regular file where a parent folder is needed makes creating the folder fail whatever the
    // user's permissions.
    writeFile(m_home.path() / "blocker", "x");
    auto broken = config();
    broken.directory = m_home.path() / "blocker/logs";
    const auto failure = logger->updateConfiguration(broken);
    ASSERT_TRUE(failure) << "reported where it is applied, not at the next line";
    EXPECT_EQ(failure->kind, LogError::Kind::fileSystem);
    EXPECT_FALSE(fs::exists(broken.directory));
    // The failed update is not rolled back: the new directory stays configured and a store
    // remains, which is what lets a later record try again.
    EXPECT_EQ(logger->configuration().directory, broken.directory);
    EXPECT_TRUE(logger->hasStore());
    ::testing::internal::CaptureStderr();
    logger->info("lost", "f", "fn", 1);
    logger->flush();
    // The write failure appears on stderr, and the record is not kept for a retry: the file
    // checked at the end holds "later" alone.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("LoggerKit file write failed: "),
              std::string::npos);
    // The blocker goes away: the next record opens the file.
    fs::remove(m_home.path() / "blocker");
    fs::create_directories(broken.directory);
    logger->info("later", "f", "fn", 1);
    logger->flush();
    EXPECT_EQ(messageOf(readFile(broken.directory / "T_2025-03-02_active.log")), "later\n");
}

TEST_F(LoggerTest, AFolderThatCannotBeMadeLeavesConsoleOutput) {
    writeFile(m_home.path() / "blocker", "x");
    auto c = config(LogLevel::debug, true, true);
    c.directory = m_home.path() / "blocker/logs";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both captures are already running, because creating the logger can itself report the
    // failure.
    auto logger = make(c);
    logger->info("to the console", "f", "fn", 1);
    logger->flush();
    // Pushes text still in the stdio buffer into the capture before it is read.
    std::fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[2025-03-02 12:00:00.000] [INFO] [f:1] [fn] to the console\n");
    EXPECT_NE(err.find("LoggerKit initialization failed: "), std::string::npos) << err;
    // Unlike a failed update, a failure at creation leaves no store, so only console output
    // remains.
    EXPECT_FALSE(logger->hasStore());
}

TEST_F(LoggerTest, AConfigurationReplacedBeforeItsFirstLineLeavesNoFile) {
    auto first = config();
    first.directory = m_home.path() / "first";
    auto logger = make(first);
    EXPECT_FALSE(logger->updateConfiguration(config()));
    logger->info("here", "f", "fn", 1);
    logger->flush();
    // Folder and file are made by the first record, not by the configuration, so a folder that
    // never received a line does not appear.
    EXPECT_FALSE(fs::exists(first.directory));
    EXPECT_EQ(activeLines().size(), 1u);
}

TEST_F(LoggerTest, ConsoleOnlyTouchesNoFile) {
    ::testing::internal::CaptureStdout();
    auto logger = make(config(LogLevel::info, true, false));
    logger->info("a", "f", "fn", 1);
    logger->debug("b", "f", "fn", 2);
    logger->warning("c", "f", "fn", 3);
    logger->flush();
    std::fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    // "b" is missing because debug lies below the configured info level; the filter applies to the
    // console as well.
    EXPECT_EQ(out, "[2025-03-02 12:00:00.000] [INFO] [f:1] [fn] a\n"
                   "[2025-03-02 12:00:00.000] [WARNING] [f:3] [fn] c\n");
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(LoggerTest, WaitingCallsFromTheQueueRunInline) {
    auto logger = make(config());
    std::promise<bool> done;
    // The completion runs on the logger's serial queue. If flush() or updateConfiguration() queued
    // work and waited for it there, they would wait for themselves, so they must notice this and
    // run inline.
    logger->prune([&](std::optional<LogError> error) {
        logger->flush();
        auto failure = logger->updateConfiguration(config(LogLevel::info));
        done.set_value(!error && !failure &&
                       logger->configuration().minimumLevel == LogLevel::info);
    });
    auto result = done.get_future();
    // The limited wait lets a deadlock show up as a failed assertion here.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

// A formatter runs on the queue and may call the waiting operations: they run inline, and the
// lines processed before it are already in the file when they do.
TEST_F(LoggerTest, FormatterCallingTheLoggerSeesEarlierLinesWritten) {
    // Calls back into the logger while formatting the message "probe", then records what the file
    // holds at that moment. The logger keeps its formatter, so the link back is weak; a shared
    // pointer would form a cycle and neither would be destroyed. format() is const, hence the
    // mutable field.
    struct Probe final : LogFormatting {
        std::weak_ptr<Logger> logger;
        fs::path file;
        mutable std::string seen;
        DefaultLogFormatter plain;
        std::string format(const LogRecord& record) const override {
            if (record.message == "probe") {
                if (auto strong = logger.lock()) {
                    strong->flush();
                    strong->updateConfiguration(strong->configuration());
                }
                seen = readFile(file);
            }
            return plain.format(record);
        }
    };
    auto probe = std::make_shared<Probe>();
    probe->file = folder() / "T_2025-03-02_active.log";
    auto logger =
        Logger::create(config(), probe, "test.logger.io", [this] { return m_clock.now(); });
    // The logger needs its formatter at creation, so the link back can only be set afterwards. No
    // record has been logged yet, so format() has not used it.
    probe->logger = logger;
    // Held back so that all three records are processed in one visit of the queue.
    std::promise<void> release;
    auto gate = release.get_future().share();
    logger->ioQueue().async([gate] { gate.wait(); });
    logger->info("one", "f", "fn", 1);
    logger->info("two", "f", "fn", 2);
    logger->info("probe", "f", "fn", 3);
    release.set_value();
    logger->flush();
    // "one" and "two" are in the file while the third record is still being formatted; that record
    // is added after format() returns, which makes 3 lines below.
    EXPECT_EQ(splitLines(probe->seen).size(), 2u) << probe->seen;
    EXPECT_EQ(activeLines().size(), 3u);
}

TEST_F(LoggerTest, DestroyedOnItsOwnQueueClosesWithoutDeadlock) {
    auto logger = make(config());
    logger->info("before the end", "f", "fn", 1);
    std::promise<void> done;
    auto finished = done.get_future();
    // The callback holds a second reference and drops the test's own. The last of the two then
    // goes when the callback is destroyed on the queue, so the destructor runs there and must not
    // wait for that same queue.
    logger->flush([&, held = std::shared_ptr<Logger>(logger)]() mutable {
        logger.reset();
        done.set_value();
    });
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(activeLines().size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Export

struct ZipContents {
    // Names of the entries, folders included, in sorted order.
    std::vector<std::string> names;
    // Contents by entry name; folder entries are left out.
    std::map<std::string, std::string> files;
};

// If the archive cannot be opened, the test is marked as failed and an empty result returned, so
// callers should check the number of names before they index into them.
ZipContents readZip(const fs::path& path) {
    ZipContents contents;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        ADD_FAILURE() << "cannot open " << path << ": " << error;
        return contents;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        std::string name = st.name;
        contents.names.push_back(name);
        // A trailing slash marks a folder entry, which has no data to read.
        if (name.back() == '/')
            continue;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        contents.files[name] = data;
    }
    zip_close(archive);
    // Sorting puts the top folder first, because its name is a prefix of the names below it. Tests
    // rely on this when they read names[0].
    std::sort(contents.names.begin(), contents.names.end());
    return contents;
}

class LoggerExportTest : public LoggerTest {
protected:
    // Runs an export and waits for its result, so it must not be called from the logger's queue.
    // The callback also checks that it is invoked on that queue.
    ExportResult exportTo(Logger& logger, const fs::path& destination) {
        std::promise<ExportResult> promise;
        logger.exportLogs(destination, [&](ExportResult result) {
            EXPECT_TRUE(logger.ioQueue().isCurrent());
            promise.set_value(std::move(result));
        });
        auto future = promise.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        // get() goes on waiting even if the 20 seconds ran out, so the promise captured by
        // reference lives until the callback has used it.
        return future.get();
    }
    fs::path destination() const { return m_home.path() / "Desktop/ZentoScreenshot_Logs.zip"; }
    // Lists export folders still in the temporary directory; tests expect none after an export,
    // whether it succeeded or failed.
    std::vector<std::string> exportFoldersLeft() const {
        std::vector<std::string> left;
        for (const auto& name : entryNames(*Folders::temporary()))
            if (name.rfind("LoggerKitExport-", 0) == 0)
                left.push_back(name);
        return left;
    }
};

TEST_F(LoggerExportTest, ArchiveHoldsOneFolderWithTheLogFiles) {
    auto logger = make(config());
    logger->info("in the active file", "f", "fn", 1);
    fs::path outside = m_home.path() / "outside.log";
    writeFile(outside, "secret");
    // The prefix does not matter for export: a regular file ending in ".log" is taken, even a
    // hidden one. The ".txt" file, the upper-case ".LOG", the symbolic link and the folder named
    // "sub.log" are left out.
    writeFile(folder() / "other_prefix.log", "archived\n");
    writeFile(folder() / "notes.txt", "no");
    writeFile(folder() / "UPPER.LOG", "no");
    writeFile(folder() / ".hidden.log", "hidden\n");
    fs::create_symlink(outside, folder() / "link.log");
    fs::create_directories(folder() / "sub.log");
    fs::create_directories(destination().parent_path());

    auto result = exportTo(*logger, destination());
    ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<LogError>(result).text();
    EXPECT_EQ(std::get<fs::path>(result), destination());

    ZipContents zip = readZip(destination());
    // The top folder and three files. Byte order sorts "." before "T" and "T" before "o", which
    // fixes the indexes used below.
    ASSERT_EQ(zip.names.size(), 4u);
    const std::string top = zip.names[0];
    // The folder name ends in a version 4 UUID in capitals: the third group starts with 4 and the
    // fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(top, std::regex("LoggerKitExport-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]"
                                                 "{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}/")))
        << top;
    EXPECT_EQ(zip.names[1], top + ".hidden.log");
    EXPECT_EQ(zip.names[2], top + "T_2025-03-02_active.log");
    EXPECT_EQ(zip.names[3], top + "other_prefix.log");
    EXPECT_EQ(zip.files[top + "other_prefix.log"], "archived\n");
    EXPECT_EQ(messageOf(zip.files[top + "T_2025-03-02_active.log"]), "in the active file\n");
    EXPECT_TRUE(exportFoldersLeft().empty());
    EXPECT_EQ(readFile(outside), "secret");
}

TEST_F(LoggerExportTest, EmptyFolderGivesOnlyTheTopFolder) {
    auto logger = make(config(LogLevel::debug, false, false));
    // With file output off the logger does not make its folder, so the test does.
    fs::create_directories(folder());
    auto result = exportTo(*logger, destination());
    ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<LogError>(result).text();
    ZipContents zip = readZip(destination());
    ASSERT_EQ(zip.names.size(), 1u);
    EXPECT_EQ(zip.names[0].rfind("LoggerKitExport-", 0), 0u);
}

TEST_F(LoggerExportTest, FileOutputOffStillExportsTheFolder) {
    // Written by the test before the logger exists: export takes what is in the configured folder,
    // not what this logger wrote.
    writeFile(folder() / "kept.log", "k\n");
    auto logger = make(config(LogLevel::debug, false, false));
    auto result = exportTo(*logger, destination());
    ASSERT_TRUE(std::holds_alternative<fs::path>(result));
    ZipContents zip = readZip(destination());
    ASSERT_EQ(zip.names.size(), 2u);
    EXPECT_EQ(zip.files[zip.names[0] + "kept.log"], "k\n");
}

TEST_F(LoggerExportTest, DestinationIsReplacedOnlyWhenItIsARegularFile) {
    auto logger = make(config());
    logger->info("one line", "f", "fn", 1);
    writeFile(destination(), "old contents, not a zip");
    auto result = exportTo(*logger, destination());
    ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<LogError>(result).text();
    // Two entries, the top folder and the active file, so the old contents were replaced by a real
    // archive.
    EXPECT_EQ(readZip(destination()).names.size(), 2u);

    fs::path folderDestination = m_home.path() / "folder.zip";
    // Writing a file below "folder.zip" makes that destination a folder, which must be refused
    // with its contents left alone.
    writeFile(folderDestination / "inside.txt", "keep");
    result = exportTo(*logger, folderDestination);
    EXPECT_TRUE(std::holds_alternative<LogError>(result));
    EXPECT_EQ(readFile(folderDestination / "inside.txt"), "keep");

    fs::path target = m_home.path() / "target.txt";
    writeFile(target, "target");
    fs::path linkDestination = m_home.path() / "link.zip";
    fs::create_symlink(target, linkDestination);
    // The link is refused, not followed: it must still be a link afterwards, and its target must
    // keep its text.
    result = exportTo(*logger, linkDestination);
    EXPECT_TRUE(std::holds_alternative<LogError>(result));
    EXPECT_TRUE(fs::is_symlink(linkDestination));
    EXPECT_EQ(readFile(target), "target");
    EXPECT_TRUE(exportFoldersLeft().empty());
}

TEST_F(LoggerExportTest, FailedCopyLeavesNoTemporaryFolder) {
    auto logger = make(config());
    logger->info("line", "f", "fn", 1);
    logger->flush(); // the line makes the folder
    // A socket opens for nobody, root included: its copy fails after the folder is made.
    const fs::path socketPath = folder() / "socket.log";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. Strictly less leaves room for the terminating zero that
    // strcpy writes, so a long temporary path fails here instead of overrunning it.
    ASSERT_LT(socketPath.native().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(fd);
    // Binding creates the socket's entry in the log folder, where its ".log" ending makes it a
    // candidate for export.
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    auto result = exportTo(*logger, destination());
    fd.reset();
    EXPECT_TRUE(std::holds_alternative<LogError>(result));
    // A failed copy must give no partial archive at the destination.
    EXPECT_FALSE(fs::exists(destination()));
    EXPECT_TRUE(exportFoldersLeft().empty());
}

TEST_F(LoggerExportTest, ExportsRunInTurnAndBlockRecordsUntilDone) {
    auto logger = make(config());
    std::promise<void> firstDone, secondDone;
    std::string firstTop, secondTop;
    fs::path second = m_home.path() / "second.zip";
    // Export returns before it is done, so the record and the second export below queue up behind
    // it in call order.
    logger->exportLogs(destination(), [&](ExportResult result) {
        if (std::holds_alternative<fs::path>(result))
            firstTop = readZip(destination()).names.at(0);
        // The record below waits behind this export: it is stamped after it.
        m_clock.advance(std::chrono::hours(1));
        firstDone.set_value();
    });
    logger->info("after export", "f", "fn", 1);
    logger->exportLogs(second, [&](ExportResult result) {
        if (std::holds_alternative<fs::path>(result))
            secondTop = readZip(second).names.at(0);
        secondDone.set_value();
    });
    // Both callbacks use locals by reference, so both must have finished before those are read or
    // go out of scope.
    firstDone.get_future().wait();
    secondDone.get_future().wait();
    EXPECT_FALSE(firstTop.empty());
    EXPECT_FALSE(secondTop.empty());
    // Each export makes its own uniquely named folder, so two archives of the same logs differ in
    // their top entry.
    EXPECT_NE(firstTop, secondTop);
    logger->flush();
    auto lines = activeLines();
    ASSERT_EQ(lines.size(), 1u);
    // 13:00 rather than 12:00 shows that a record gets its time when the queue reaches it, not
    // when info() is called.
    EXPECT_EQ(lines[0], "[2025-03-02 13:00:00.000] [INFO] [f:1] [fn] after export");
    // The second export ran after the record: its archive holds it.
    EXPECT_EQ(messageOf(readZip(second).files.at(secondTop + "T_2025-03-02_active.log")),
              "after export\n");
}

TEST_F(LoggerExportTest, UpdateFromTheExportCompletionRunsInline) {
    auto logger = make(config());
    std::promise<bool> done;
    // The completion runs on the queue, so this update has to be applied inline; waiting for a
    // later turn would deadlock.
    logger->exportLogs(destination(), [&](ExportResult) {
        done.set_value(!logger->updateConfiguration(config(LogLevel::warning)));
    });
    auto future = done.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(future.get());
    // Read from the test's thread, which shows that the update made inside the completion is
    // visible outside the queue.
    EXPECT_EQ(logger->configuration().minimumLevel, LogLevel::warning);
}

} // namespace
} // namespace zs
