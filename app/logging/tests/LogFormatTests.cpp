/*
 * Checks the value side of logging: level numbers and labels, the clamping of configuration
 * values, and the text made from a record or an instant. Table-driven tests loop over local rows
 * and name the current row with SCOPED_TRACE, so a failure tells which case broke. Expected times
 * are literal local-time text, so the tests that compare them pin TZ first and build their
 * instants from UTC calendar fields. The record() helper fixes instant, level and function, which
 * leaves file, line and message as the parts that vary between expected lines.
 */
#include "DefaultLogFormatter.h"
#include "LogConfiguration.h"
#include "LogLevel.h"
#include "LogTestSupport.h"
#include "LogTime.h"
#include "TempHome.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace zs {
namespace {

using testing::ScopedTimeZone;
using testing::utc;

TEST(LogLevel, RawValuesLabelsAndOrder) {
    struct Row {
        int raw;
        LogLevel level;
        const char* label;
    } rows[] = {{0, LogLevel::debug, "DEBUG"},
                {1, LogLevel::info, "INFO"},
                {2, LogLevel::warning, "WARNING"},
                {3, LogLevel::error, "ERROR"},
                {4, LogLevel::fault, "FAULT"}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].label);
        EXPECT_EQ(logLevelFromRaw(rows[i].raw), rows[i].level);
        EXPECT_EQ(rawValue(rows[i].level), rows[i].raw);
        EXPECT_EQ(label(rows[i].level), rows[i].label);
        // The rows are sorted by raw value, so this also pins kAllLogLevels to ascending order:
        // index 3 must hold the level whose raw value is 3.
        EXPECT_EQ(kAllLogLevels[i], rows[i].level);
    }
    // 5 and -1 lie just outside the range 0 to 4: they must give an empty result, not the nearest
    // level.
    EXPECT_FALSE(logLevelFromRaw(5));
    EXPECT_FALSE(logLevelFromRaw(-1));
    EXPECT_GT(LogLevel::warning, LogLevel::info);
    EXPECT_LT(LogLevel::warning, LogLevel::error);
    EXPECT_LE(LogLevel::info, LogLevel::info);
    for (LogLevel level : kAllLogLevels)
        EXPECT_GE(LogLevel::fault, level);
    // A set drops duplicates, so a size of 5 shows that the levels are distinct as well as usable
    // as hash keys.
    std::unordered_set<LogLevel> asKeys(kAllLogLevels.begin(), kAllLogLevels.end());
    EXPECT_EQ(asKeys.size(), 5u);
}

// The lower bounds are 1 for the file size and 0 for the archive count, age and total size: -5
// becomes 1, -3 days become 0. An unset age or total stays unset and is not turned into 0.
TEST(LogConfiguration, MakeClampsOnlyAtConstruction) {
    struct Row {
        const char* name;
        std::int64_t maxFileSize, expectedFileSize;
        std::int64_t archived, expectedArchived;
        std::optional<std::int64_t> age, expectedAge;
        std::optional<std::int64_t> total, expectedTotal;
    } rows[] = {
        {"zeroSize", 0, 1, 3, 3, 5, 5, 100, 100},
        {"oneSize", 1, 1, 0, 0, 0, 0, 0, 0},
        {"twoSize", 2, 2, -1, 0, -3, 0, -1, 0},
        {"negativeSize", -5, 1, 20, 20, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto c = LogConfiguration::make(LogLevel::warning, false, true, "/x", row.maxFileSize,
                                        row.archived, row.age, row.total, "P");
        EXPECT_EQ(c.maxFileSize, row.expectedFileSize);
        EXPECT_EQ(c.maxArchivedFiles, row.expectedArchived);
        EXPECT_EQ(c.maxAgeDays, row.expectedAge);
        EXPECT_EQ(c.maxTotalArchivedSize, row.expectedTotal);
        EXPECT_EQ(c.minimumLevel, LogLevel::warning);
        EXPECT_FALSE(c.consoleEnabled);
        EXPECT_TRUE(c.fileEnabled);
        EXPECT_EQ(c.directory, "/x");
    }
    // Only a truly empty prefix is replaced by the default name; a single space counts as a prefix
    // and is kept, so nothing is trimmed.
    auto empty = LogConfiguration::make(LogLevel::debug, true, true, "/x", 1, 1, {}, {}, "");
    EXPECT_EQ(empty.fileNamePrefix, "LoggerKit");
    auto blank = LogConfiguration::make(LogLevel::debug, true, true, "/x", 1, 1, {}, {}, " ");
    EXPECT_EQ(blank.fileNamePrefix, " ");

    // Fields assigned after construction keep out-of-range values, so code that reads them cannot
    // rely on the bounds set by make().
    blank.maxFileSize = 0;
    blank.maxArchivedFiles = -4;
    EXPECT_EQ(blank.maxFileSize, 0);
    EXPECT_EQ(blank.maxArchivedFiles, -4);
}

TEST(LogConfiguration, DefaultsLiveInTheLibraryFolder) {
    // Must exist before the defaults are computed, because the expected directory lies below this
    // temporary home.
    testing::TempHome home;
    auto c = LogConfiguration::defaultConfiguration();
    EXPECT_EQ(c.minimumLevel, LogLevel::debug);
    EXPECT_TRUE(c.consoleEnabled);
    EXPECT_TRUE(c.fileEnabled);
    EXPECT_EQ(c.directory, home.path() / ".local/state/Logs/LoggerKit");
    EXPECT_EQ(c.maxFileSize, 10'485'760);
    EXPECT_EQ(c.maxArchivedFiles, 20);
    EXPECT_EQ(c.maxAgeDays, 30);
    EXPECT_EQ(c.maxTotalArchivedSize, 209'715'200);
    EXPECT_EQ(c.fileNamePrefix, "LoggerKit");
}

LogRecord record(std::string file, std::int64_t line, std::string message = "Hello") {
    return {utc(2025, 3, 2, 14, 3, 7, 250),
            LogLevel::info,
            std::move(message),
            std::move(file),
            "draw",
            line};
}

// The file part is the last path component, with a trailing slash ignored: "src/Widget/" gives
// "Widget". Negative line numbers are printed as they are, and line breaks, percent signs and
// brackets in the message pass through unescaped.
TEST(DefaultLogFormatter, LineFormat) {
    ScopedTimeZone zone("UTC0");
    DefaultLogFormatter formatter;
    struct Row {
        const char* name;
        LogRecord record;
        const char* expected;
    } rows[] = {
        {"pathWithFolder", record("src/Widget", 47),
         "[2025-03-02 14:03:07.250] [INFO] [Widget:47] [draw] Hello"},
        {"noSlash", record("Widget", 1),
         "[2025-03-02 14:03:07.250] [INFO] [Widget:1] [draw] Hello"},
        {"trailingSlash", record("src/Widget/", 2),
         "[2025-03-02 14:03:07.250] [INFO] [Widget:2] [draw] Hello"},
        {"negativeLine", record("a/b.cpp", -3),
         "[2025-03-02 14:03:07.250] [INFO] [b.cpp:-3] [draw] Hello"},
        {"multiLineMessageUnchanged", record("f", 0, "one\ntwo %@ [x]"),
         "[2025-03-02 14:03:07.250] [INFO] [f:0] [draw] one\ntwo %@ [x]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(formatter.format(row.record), row.expected);
    }
    LogRecord fault = record("f", 9);
    fault.level = LogLevel::fault;
    // 5 milliseconds must be padded to three digits, giving ".005".
    fault.date = utc(1999, 12, 31, 23, 59, 59, 5);
    EXPECT_EQ(formatter.format(fault), "[1999-12-31 23:59:59.005] [FAULT] [f:9] [draw] Hello");
}

TEST(DefaultLogFormatter, TimeZoneIsReadForEveryLine) {
    DefaultLogFormatter formatter;
    LogRecord r = record("f", 1);
    {
        ScopedTimeZone zone("UTC0");
        // The first 25 characters are the bracketed timestamp, from "[" to "]".
        EXPECT_EQ(formatter.format(r).substr(0, 25), "[2025-03-02 14:03:07.250]");
        // The same second again after the zone changed: the cached text must not be reused.
        setenv("TZ", "XYZ-9", 1);
        // POSIX TZ offsets count westward, so "XYZ-9" is nine hours ahead of UTC: 14:03 becomes
        // 23:03. "ABC+5" below is five hours behind and gives 09:03.
        EXPECT_EQ(formatter.format(r).substr(0, 25), "[2025-03-02 23:03:07.250]");
        setenv("TZ", "ABC+5", 1);
        EXPECT_EQ(formatter.format(r).substr(0, 25), "[2025-03-02 09:03:07.250]");
        EXPECT_EQ(LogTime::dayText(r.date), "2025-03-02");
        EXPECT_EQ(LogTime::archiveTimeText(r.date), "090307_250");
    }
}

TEST(LogTime, DayAndArchiveTexts) {
    ScopedTimeZone zone("UTC0");
    EXPECT_EQ(LogTime::dayText(utc(2025, 3, 2, 23, 59, 59, 900)), "2025-03-02");
    EXPECT_EQ(LogTime::archiveTimeText(utc(2025, 3, 2, 23, 59, 59, 125)), "235959_125");
    EXPECT_EQ(LogTime::archiveTimeText(utc(2025, 3, 3, 0, 0, 0, 7)), "000000_007");
    // Steps back over a month end: 2025 is no leap year, so two days before 2 March is 28
    // February. The time of day and the milliseconds are kept.
    EXPECT_EQ(LogTime::subtractingDays(utc(2025, 3, 2, 10, 0, 0, 5), 2),
              utc(2025, 2, 28, 10, 0, 0, 5));
}

} // namespace
} // namespace zs
