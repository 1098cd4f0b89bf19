/*
 * Exercises the log file store against a real temporary folder and judges it by the file names and
 * contents it leaves behind. A fake clock and a fixed UTC zone make the names predictable, since
 * they carry the day and, for archives, the time of rotation. The first group of tests covers
 * writing, rotation, outside interference and reconfiguration; the second, on a derived fixture,
 * covers pruning. write(), close(), synchronize() and reconfigure() return an optional error, so
 * EXPECT_FALSE on them means success.
 */
#include "FakeClock.h"
#include "LogFileStore.h"
#include "LogTestSupport.h"
#include "TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace zs {
namespace {

namespace fs = std::filesystem;
using testing::entryNames;
using testing::readFile;
using testing::setModified;
using testing::utc;
using testing::writeFile;

// Gives each test its own home folder and a clock standing at noon on 2 March 2025. Stores read
// that clock through a captured this, so they must not outlive the fixture.
class LogFileStoreTest : public ::testing::Test {
protected:
    LogFileStoreTest() : m_zone("UTC0"), m_clock(utc(2025, 3, 2, 12, 0, 0)) {}

    // The defaults are too generous to trigger in these tests: 1,000,000 bytes per file, 100
    // archives, no age or total limit. A test therefore sets only the limit it is about. The
    // prefix "P" starts the file names.
    LogConfiguration config(std::int64_t maxFileSize = 1'000'000, std::int64_t archived = 100,
                            std::optional<std::int64_t> age = {},
                            std::optional<std::int64_t> total = {}) {
        return LogConfiguration::make(LogLevel::debug, false, true, folder(), maxFileSize, archived,
                                      age, total, "P");
    }
    fs::path folder() const { return m_home.path() / "logs"; }
    // Asks m_clock at each call, so set() and advance() also affect a store that already exists.
    LogClock clock() {
        return [this] { return m_clock.now(); };
    }
    // Records the failure and returns null, which is why callers go on with ASSERT_TRUE before
    // using the store.
    std::unique_ptr<LogFileStore> makeStore(const LogConfiguration& c) {
        auto made = LogFileStore::create(c, clock());
        if (auto* error = std::get_if<LogError>(&made)) {
            ADD_FAILURE() << error->text();
            return nullptr;
        }
        return std::move(std::get<std::unique_ptr<LogFileStore>>(made));
    }
    std::string active(const std::string& day = "2025-03-02") const {
        return readFile(folder() / ("P_" + day + "_active.log"));
    }

    testing::TempHome m_home;
    testing::ScopedTimeZone m_zone;
    testing::FakeClock m_clock;
};

TEST_F(LogFileStoreTest, FirstWriteCreatesTheFolderAndTheDaysFile) {
    auto store = makeStore(config());
    ASSERT_TRUE(store);
    // Nothing before the first line: a store replaced unused leaves no empty log.
    EXPECT_FALSE(fs::exists(folder()));
    // The path of the active file is already known, although neither the file nor a handle exists
    // before the first write.
    EXPECT_EQ(store->activeURL(), folder() / "P_2025-03-02_active.log");
    EXPECT_FALSE(store->hasHandle());
    EXPECT_FALSE(store->write("hello", m_clock.now()));
    EXPECT_EQ(entryNames(folder()), std::vector<std::string>{"P_2025-03-02_active.log"});
    EXPECT_FALSE(store->write("wörld", m_clock.now()));
    EXPECT_EQ(active(), "hello\nwörld\n");
    EXPECT_EQ(store->activeDay(), "2025-03-02");
    EXPECT_TRUE(store->hasHandle());
}

TEST_F(LogFileStoreTest, DayChangeArchivesUnderTheOldDay) {
    // 100 ms before midnight; the second line comes 200 ms later and belongs to the next day.
    m_clock.set(utc(2025, 3, 2, 23, 59, 59, 900));
    auto store = makeStore(config());
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->write("late", m_clock.now()));
    m_clock.set(utc(2025, 3, 3, 0, 0, 0, 100));
    EXPECT_FALSE(store->write("early", m_clock.now()));
    // The archive name joins the day of the old file, 2025-03-02, with the time of the rotation,
    // 00:00:00.100 on the following day.
    EXPECT_EQ(entryNames(folder()), (std::vector<std::string>{"P_2025-03-02_000000_100_date.log",
                                                              "P_2025-03-03_active.log"}));
    EXPECT_EQ(readFile(folder() / "P_2025-03-02_000000_100_date.log"), "late\n");
    EXPECT_EQ(active("2025-03-03"), "early\n");
}

TEST_F(LogFileStoreTest, SizeRotation) {
    auto store = makeStore(config(100));
    ASSERT_TRUE(store);
    // 59 + 1 and 39 + 1 bytes make exactly 100: no rotation yet.
    EXPECT_FALSE(store->write(std::string(59, 'a'), m_clock.now()));
    EXPECT_FALSE(store->write(std::string(39, 'b'), m_clock.now()));
    EXPECT_EQ(fs::file_size(folder() / "P_2025-03-02_active.log"), 100u);
    m_clock.advance(std::chrono::milliseconds(5));
    // Two more bytes would make 102, above the limit of 100, so the full file is archived first,
    // under the time 12:00:00.005.
    EXPECT_FALSE(store->write("c", m_clock.now()));
    EXPECT_EQ(entryNames(folder()), (std::vector<std::string>{"P_2025-03-02_120000_005_size.log",
                                                              "P_2025-03-02_active.log"}));
    EXPECT_EQ(fs::file_size(folder() / "P_2025-03-02_120000_005_size.log"), 100u);
    EXPECT_EQ(active(), "c\n");

    // A line longer than the limit: the current file is archived and the line written whole.
    m_clock.advance(std::chrono::milliseconds(5));
    // 151 bytes with the newline can't fit in any file of 100. The line is neither split nor
    // refused.
    EXPECT_FALSE(store->write(std::string(150, 'd'), m_clock.now()));
    EXPECT_EQ(active(), std::string(150, 'd') + "\n");
    EXPECT_EQ(readFile(folder() / "P_2025-03-02_120000_010_size.log"), "c\n");
}

TEST_F(LogFileStoreTest, OverlongLinesAreWrittenWholeEachIntoItsOwnFile) {
    auto store = makeStore(config(10));
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->write(std::string(20, 'x'), m_clock.now()));
    // The first line has 21 bytes against a limit of 10, yet no archive appears: there is nothing
    // to move away before it. Only the second line finds a file to archive.
    EXPECT_EQ(entryNames(folder()), std::vector<std::string>{"P_2025-03-02_active.log"});
    EXPECT_EQ(active(), std::string(20, 'x') + "\n");
    EXPECT_FALSE(store->write(std::string(20, 'y'), m_clock.now()));
    EXPECT_EQ(readFile(folder() / "P_2025-03-02_120000_000_size.log"), std::string(20, 'x') + "\n");
    EXPECT_EQ(active(), std::string(20, 'y') + "\n");
}

TEST_F(LogFileStoreTest, RotationsInTheSameMillisecondKeepEveryLine) {
    // Each line has 7 bytes with its newline, so two don't fit into 8 and five lines cause four
    // rotations.
    auto store = makeStore(config(8));
    ASSERT_TRUE(store);
    // The clock never moves: every rotation after the first line picks the same archive name.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(store->write("line-" + std::to_string(i), m_clock.now())) << i;
    std::vector<std::string> names = entryNames(folder());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "P_2025-03-02_120000_000_size.log", "P_2025-03-02_120000_000_size_1.log",
                         "P_2025-03-02_120000_000_size_2.log", "P_2025-03-02_120000_000_size_3.log",
                         "P_2025-03-02_active.log"}));
    // A multiset over the contents of the files shows lost lines as well as doubled ones,
    // whichever file they ended up in.
    std::multiset<std::string> lines;
    for (const auto& name : names) {
        std::istringstream in(readFile(folder() / name));
        for (std::string line; std::getline(in, line);)
            lines.insert(line);
    }
    EXPECT_EQ(lines,
              (std::multiset<std::string>{"line-0", "line-1", "line-2", "line-3", "line-4"}));
}

// The logger hands over the lines of one queue visit together; the files must come out exactly
// as if each line had been written on its own.
TEST_F(LogFileStoreTest, RunOfLinesMatchesLineByLineWrites) {
    // An empty date stands for the clock's current time. With newlines, fitsExactly makes 10 + 10
    // = 20 bytes and must not rotate. In sizeRotationsMidRun two lines make 22 of 25 bytes, the
    // third would make 33 and rotates, and the last adds 2 to 22, which still fits. The overlong
    // rows rotate before each line but the first.
    struct Row {
        const char* name;
        std::int64_t maxFileSize;
        std::vector<std::pair<std::string, LogTimePoint>> lines;
    } rows[] = {
        {"fitsExactly", 20, {{"123456789", {}}, {"123456789", {}}}},
        {"sizeRotationsMidRun",
         25,
         {{"aaaaaaaaaa", {}},
          {"bbbbbbbbbb", {}},
          {"cccccccccc", {}},
          {"dddddddddd", {}},
          {"e", {}}}},
        {"overlongLines", 5, {{"xxxxxxxxxx", {}}, {"yyyyyyyyyy", {}}, {"z", {}}}},
        {"dayChangeMidRun",
         1000,
         {{"late", utc(2025, 3, 2, 23, 59, 59, 900)},
          {"early", utc(2025, 3, 3, 0, 0, 0, 100)},
          {"later", utc(2025, 3, 3, 0, 0, 1)}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both ways start from an empty folder at the same clock time; otherwise the archive names
        // would differ and the maps could not be compared.
        auto contentsAfter = [&](bool together) {
            fs::remove_all(folder());
            m_clock.set(utc(2025, 3, 2, 12, 0, 0));
            auto store = makeStore(config(row.maxFileSize));
            std::vector<std::string> bytes;
            std::vector<LogLine> lines;
            // The strings are complete before the loop below takes views of them. Adding to bytes
            // afterwards could move the strings and leave the views in lines dangling.
            for (const auto& [text, date] : row.lines)
                bytes.push_back(text + "\n");
            for (std::size_t i = 0; i < row.lines.size(); ++i) {
                LogTimePoint date =
                    row.lines[i].second == LogTimePoint() ? m_clock.now() : row.lines[i].second;
                lines.push_back({bytes[i], date});
            }
            if (together) {
                EXPECT_TRUE(store->writeLines(lines).empty());
            } else {
                for (const auto& line : lines) {
                    std::string_view text = line.terminated;
                    // write() adds the newline itself, while writeLines() expects it to be there.
                    text.remove_suffix(1);
                    EXPECT_FALSE(store->write(text, line.date));
                }
            }
            std::map<std::string, std::string> files;
            for (const auto& name : entryNames(folder()))
                files[name] = readFile(folder() / name);
            return files;
        };
        auto oneByOne = contentsAfter(false);
        // Keeps the comparison from passing on two empty results.
        EXPECT_GT(oneByOne.size(), 0u);
        EXPECT_EQ(contentsAfter(true), oneByOne);
    }
}

TEST_F(LogFileStoreTest, ActiveFileRemovedBySomeoneElseIsCreatedAgain) {
    auto store = makeStore(config(1000));
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->write("one", m_clock.now()));
    fs::remove(folder() / "P_2025-03-02_active.log");
    // The open handle still refers to the deleted file, where a write would succeed and the line
    // be lost. The store has to notice that the name is gone.
    EXPECT_FALSE(store->write("two", m_clock.now()));
    EXPECT_EQ(active(), "two\n");

    // Removed again, then a day change: no archive move, a new active file.
    fs::remove(folder() / "P_2025-03-02_active.log");
    m_clock.set(utc(2025, 3, 3, 1, 0, 0));
    EXPECT_FALSE(store->write("three", m_clock.now()));
    EXPECT_EQ(entryNames(folder()), std::vector<std::string>{"P_2025-03-03_active.log"});
    EXPECT_EQ(active("2025-03-03"), "three\n");
}

TEST_F(LogFileStoreTest, ActiveFileReplacedBySomeoneElseIsWrittenAtItsName) {
    auto store = makeStore(config(1000));
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->write("one", m_clock.now()));
    // Replaced the way editors and tools do it: a new file renamed over the old one.
    writeFile(m_home.path() / "new.log", "new\n");
    fs::rename(m_home.path() / "new.log", folder() / "P_2025-03-02_active.log");
    // The name exists again but belongs to a different file than the open handle, so checking for
    // existence alone would not be enough. The line must follow the new content.
    EXPECT_FALSE(store->write("two", m_clock.now()));
    EXPECT_EQ(active(), "new\ntwo\n");
}

TEST_F(LogFileStoreTest, FolderThatDisappearsIsMadeAgain) {
    auto store = makeStore(config(1000));
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->write("before", m_clock.now()));
    fs::remove_all(folder());
    // Recreating the file is not enough here, because its folder is gone too.
    EXPECT_FALSE(store->write("after", m_clock.now()));
    EXPECT_EQ(active(), "after\n");
}

TEST_F(LogFileStoreTest, FailuresAreReported) {
    // The active file cannot be created: a dangling link into a missing folder is at its name.
    std::unique_ptr<LogFileStore> store;
    std::optional<LogError> failure;
    fs::create_directories(folder());
    fs::create_symlink(m_home.path() / "missing/target.log", folder() / "P_2025-03-02_active.log");
    // Creating the store succeeds in spite of the link, since the active file is not opened before
    // the first write.
    store = makeStore(config());
    failure = store->write("lost", m_clock.now());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, LogError::Kind::cannotCreateFile);
    EXPECT_NE(failure->text().find("cannotCreateFile"), std::string::npos);
    fs::remove(folder() / "P_2025-03-02_active.log");

    // A named pipe at its name fails the write at once, with or without a reader.
    ASSERT_EQ(::mkfifo((folder() / "P_2025-03-02_active.log").c_str(), 0600), 0);
    // Without a reader, a non-blocking open for writing fails by itself, while a blocking one
    // would hang the test. With a reader the open can succeed, so the store has to refuse the pipe
    // in some other way.
    for (bool withReader : {false, true}) {
        const int reader = withReader ? ::open((folder() / "P_2025-03-02_active.log").c_str(),
                                               O_RDONLY | O_NONBLOCK)
                                      : -1;
        store = makeStore(config());
        failure = store->write("lost", m_clock.now());
        ASSERT_TRUE(failure) << withReader;
        EXPECT_EQ(failure->kind, LogError::Kind::fileSystem);
        if (reader >= 0)
            ::close(reader);
    }
    fs::remove(folder() / "P_2025-03-02_active.log");

    // The active file cannot be opened for writing: a folder is at its name.
    fs::create_directories(folder() / "P_2025-03-02_active.log");
    store = makeStore(config());
    failure = store->write("lost", m_clock.now());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, LogError::Kind::fileSystem);
    // The folder in the way is neither removed nor written into.
    EXPECT_TRUE(fs::is_empty(folder() / "P_2025-03-02_active.log"));
}

TEST_F(LogFileStoreTest, AFolderThatCannotBeMadeIsReportedWithoutMakingAnything) {
    writeFile(m_home.path() / "blocker", "x");
    fs::create_directories(m_home.path() / "locked");
    fs::permissions(m_home.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_symlink(m_home.path() / "nowhere", m_home.path() / "dangling");
    fs::create_directories(m_home.path() / "open");
    // create() must tell whether the folder could be made without making it. A regular file in the
    // path, or as the folder itself, and a dangling link are refused; an existing folder passes,
    // and so do missing ones, even several levels deep, under a writable parent.
    struct Row {
        const char* folder;
        bool fails;
    } rows[] = {
        {"blocker/logs", true}, {"blocker", true},     {"dangling/logs", true},
        {"open", false},        {"open/a/b/c", false}, {"missing/logs", false},
    };
    // Root may write into the read-only folder.
    const bool locked = ::geteuid() != 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        auto c = config();
        c.directory = m_home.path() / row.folder;
        auto made = LogFileStore::create(c, [this] { return m_clock.now(); });
        EXPECT_EQ(std::holds_alternative<LogError>(made), row.fails);
        // Only these two exist beforehand, so the check shows that create() added no folder,
        // whether it succeeded or failed.
        EXPECT_EQ(fs::exists(c.directory),
                  std::string(row.folder) == "open" || std::string(row.folder) == "blocker");
    }
    if (locked) {
        auto c = config();
        c.directory = m_home.path() / "locked/logs";
        auto made = LogFileStore::create(c, [this] { return m_clock.now(); });
        ASSERT_TRUE(std::holds_alternative<LogError>(made));
        EXPECT_EQ(std::get<LogError>(made).kind, LogError::Kind::fileSystem);
    }
    fs::permissions(m_home.path() / "locked", fs::perms::owner_all);
}

TEST_F(LogFileStoreTest, DisabledStoreIgnoresWrites) {
    auto c = config();
    auto store = makeStore(c);
    ASSERT_TRUE(store);
    c.fileEnabled = false;
    EXPECT_FALSE(store->reconfigure(c));
    // A line dropped because file output is off is no error.
    EXPECT_FALSE(store->write("ignored", m_clock.now()));
    EXPECT_EQ(active(), "");
}

TEST_F(LogFileStoreTest, CloseAndReconfigure) {
    auto store = makeStore(config());
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->close());
    EXPECT_FALSE(store->hasHandle());
    // Closing forgets the path and the day as well as the handle, and synchronize() with no open
    // file succeeds.
    EXPECT_FALSE(store->activeURL());
    EXPECT_FALSE(store->activeDay());
    EXPECT_FALSE(store->synchronize());
    // Closed: the next write takes the day-check path and opens the file again.
    EXPECT_FALSE(store->write("x", m_clock.now()));
    EXPECT_EQ(active(), "x\n");

    auto other = config();
    other.directory = m_home.path() / "other";
    EXPECT_FALSE(store->reconfigure(other));
    EXPECT_FALSE(store->hasHandle());
    EXPECT_FALSE(fs::exists(other.directory)) << "made by the first line, not before";
    EXPECT_FALSE(store->write("y", m_clock.now()));
    // Changing the folder leaves the old active file where it is, under its name, and does not
    // archive it.
    EXPECT_EQ(entryNames(folder()), std::vector<std::string>{"P_2025-03-02_active.log"});
    EXPECT_EQ(entryNames(other.directory), std::vector<std::string>{"P_2025-03-02_active.log"});
    EXPECT_EQ(active(), "x\n");

    // A folder that cannot be made keeps the new configuration without an open file; every
    // write reports it and tries again.
    writeFile(m_home.path() / "blocker", "x");
    auto broken = config();
    broken.directory = m_home.path() / "blocker/logs";
    // An error is expected here, yet the new configuration has to be in force afterwards.
    ASSERT_TRUE(store->reconfigure(broken));
    EXPECT_EQ(store->configuration().directory, broken.directory);
    EXPECT_FALSE(store->hasHandle());
    EXPECT_TRUE(store->write("lost", m_clock.now()));
    // Once the obstacle is gone, the next write succeeds without another reconfigure().
    fs::remove(m_home.path() / "blocker");
    EXPECT_FALSE(store->write("kept", m_clock.now()));
    EXPECT_EQ(readFile(broken.directory / "P_2025-03-02_active.log"), "kept\n");
}

// Adds ready-made archives to the fixture, so pruning can be checked without producing them by
// rotation.
class LogPruneTest : public LogFileStoreTest {
protected:
    // Archives named a, b, c... with modification times one hour apart, oldest first.
    void makeArchives(const std::vector<std::size_t>& sizes) {
        fs::create_directories(folder());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            fs::path path = folder() / ("P_" + std::string(1, char('a' + i)) + ".log");
            writeFile(path, std::string(sizes[i], 'x'));
            // The first file is 10 hours old, the second 9, and so on. The subtraction is
            // unsigned, so sizes may have at most eleven entries.
            setModified(path, m_clock.now() - std::chrono::hours(10 - i));
        }
    }
};

TEST_F(LogPruneTest, CountKeepsTheNewestAndNeverTheActiveFile) {
    makeArchives({1, 1, 1, 1});
    auto store = makeStore(config(1000, 2));
    ASSERT_TRUE(store);
    // Creating the store already prunes, before anything is written: with a limit of 2 the two
    // oldest of four archives go.
    EXPECT_EQ(entryNames(folder()), (std::vector<std::string>{"P_c.log", "P_d.log"}));
    EXPECT_FALSE(store->write("x", m_clock.now()));
    // A limit of 0 removes the archives but leaves the active file.
    auto none = config(1000, 0);
    EXPECT_FALSE(store->reconfigure(none));
    EXPECT_EQ(entryNames(folder()), std::vector<std::string>{"P_2025-03-02_active.log"});
}

TEST_F(LogPruneTest, TotalSizeRemovesOldestWhileAboveTheLimit) {
    // In the first row 40 + 50 + 60 = 150 is above 100. Removing the oldest leaves 110, still
    // above, and removing the next leaves 60, where pruning stops. A total equal to the limit is
    // not above it, so 40 + 60 keeps both files.
    struct Row {
        const char* name;
        std::vector<std::size_t> sizes; // oldest first
        std::int64_t limit;
        std::vector<std::string> kept;
    } rows[] = {
        {"removesOldestTwo", {40, 50, 60}, 100, {"P_c.log"}},
        {"equalToLimitKeepsAll", {40, 60}, 100, {"P_a.log", "P_b.log"}},
        {"zeroRemovesAll", {1, 2}, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder());
        makeArchives(row.sizes);
        auto store = makeStore(config(1000, 100, std::nullopt, row.limit));
        ASSERT_TRUE(store);
        auto names = entryNames(folder());
        // Leaves just the archives to compare, so the check does not depend on whether an active
        // file exists.
        names.erase(std::remove(names.begin(), names.end(), "P_2025-03-02_active.log"),
                    names.end());
        EXPECT_EQ(names, row.kept);
    }
}

TEST_F(LogPruneTest, AgeRemovesOlderThanTheCutoffAndEarlierActiveFiles) {
    fs::create_directories(folder());
    // With a limit of 2 days the cutoff is 48 hours back, at noon on 28 February. The file exactly
    // that old stays and the 49-hour one goes. The active file of 27 February goes too, because
    // only the current day's counts as active.
    struct Entry {
        const char* name;
        std::chrono::hours age;
    } entries[] = {{"P_2025-02-27_active.log", std::chrono::hours(72)},
                   {"P_old.log", std::chrono::hours(49)},
                   {"P_exact.log", std::chrono::hours(48)},
                   {"P_recent.log", std::chrono::hours(1)}};
    for (const auto& e : entries) {
        writeFile(folder() / e.name, "x");
        setModified(folder() / e.name, m_clock.now() - e.age);
    }
    auto store = makeStore(config(1000, 100, 2));
    ASSERT_TRUE(store);
    EXPECT_EQ(entryNames(folder()), (std::vector<std::string>{"P_exact.log", "P_recent.log"}));
    EXPECT_FALSE(store->write("x", m_clock.now()));
    // A limit of 0 days puts the cutoff at the present, so even the archive that is one hour old
    // goes.
    auto zero = config(1000, 100, 0);
    EXPECT_FALSE(store->reconfigure(zero));
    EXPECT_EQ(entryNames(folder()), std::vector<std::string>{"P_2025-03-02_active.log"});
}

TEST_F(LogPruneTest, NeverFollowsLinksNorRemovesFolders) {
    fs::path outside = m_home.path() / "outside";
    writeFile(outside / "P_keep.log", "precious");
    fs::create_directories(folder() / "P_folder.log");
    writeFile(folder() / "P_folder.log/inner.txt", "inner");
    fs::create_symlink(outside / "P_keep.log", folder() / "P_link.log");
    fs::create_directory_symlink(outside, folder() / "P_dirlink.log");
    writeFile(folder() / "Q_other.log", "other prefix");
    writeFile(folder() / "P_not-a-log.txt", "other suffix");

    // With each limit at 0, whatever counts as an archive is removed. Both links go, but their
    // targets outside stay. The folder survives although its name matches, and the last two files
    // survive because prefix or extension does not.
    auto store = makeStore(config(1000, 0, 0, 0));
    ASSERT_TRUE(store);
    EXPECT_EQ(entryNames(folder()),
              (std::vector<std::string>{"P_folder.log", "P_not-a-log.txt", "Q_other.log"}));
    EXPECT_EQ(readFile(folder() / "P_folder.log/inner.txt"), "inner");
    EXPECT_EQ(readFile(outside / "P_keep.log"), "precious");
}

TEST_F(LogPruneTest, CandidatesSortOldestFirstAndUnreadableEntriesCountAsOldestAndEmpty) {
    makeArchives({3, 1, 2});
    auto store = makeStore(config());
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->write("x", m_clock.now()));
    auto candidates = store->archiveCandidates();
    // The three archives plus the active file: the candidate list includes it, so sparing it is up
    // to the pruning.
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0].filename(), "P_a.log");
    EXPECT_EQ(candidates[2].filename(), "P_c.log");
    // The file system stamps this file with the real time, not the fake clock's, which makes it
    // newer than the archives dated 2025.
    EXPECT_EQ(candidates[3].filename(), "P_2025-03-02_active.log");
    EXPECT_EQ(LogFileStore::fileSize(folder() / "P_a.log"), 3);
    EXPECT_EQ(LogFileStore::fileSize(folder() / "missing.log"), 0);
    // The earliest possible time sorts a file that can't be examined before the others.
    EXPECT_EQ(LogFileStore::modificationDate(folder() / "missing.log"), LogTimePoint::min());
}

} // namespace
} // namespace zs
