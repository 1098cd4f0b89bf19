/*
 * Checks how usage statistics are counted, filed and marked as accepted, first as rules on storage
 * held in memory and then through a recorder that works on a real file in a temporary home. The
 * rule tests call static functions with a fixed time, so they need no queue. The fixture tests
 * send calls through the recorder's serial queue, let it drain, and then read the file from disk
 * instead of trusting the recorder's own view. Clock, geo code, log and wait limit are supplied by
 * the fixture, and a changed path or wait limit takes effect only after a new recorder is made.
 */
#include "AtomicFile.h"
#include "FakeClock.h"
#include "StatisticsJson.h"
#include "StatisticsLocalRecorder.h"
#include "StatisticsTestSupport.h"
#include "TempHome.h"

#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace zs {
namespace {

namespace fs = std::filesystem;
using statistics_test::fixedCommon;
using statistics_test::localTime;
using statistics_test::usageTemplate;
using Recorder = StatisticsLocalRecorder;
using Counters = std::vector<std::string>;

// The option callbacks capture the fixture and read its members when called, so a test can move
// m_clock or change m_geo under a live recorder. m_file and m_waitLimit are handed over at
// construction, so changing them needs recreate().
class StatisticsStore : public ::testing::Test {
protected:
    StatisticsStore() { recreate(); }

    void recreate() {
        // Assigning the new recorder directly would construct it before the old one is destroyed,
        // leaving two recorders on one file for a moment. Resetting first rules that out.
        m_recorder.reset();
        Recorder::Options options;
        options.now = [this] { return m_clock.now(); };
        options.windowsLocaleCode = [this] { return m_geo; };
        options.log = [this](std::string_view line) {
            // Lines can arrive from the queue while the test thread reads m_log, so both sides
            // take the mutex.
            std::lock_guard lock(m_logMutex);
            m_log += std::string(line) + "\n";
        };
        options.waitLimit = m_waitLimit;
        m_recorder = std::make_unique<Recorder>(m_file, options);
    }

    // Turns a callback into a blocking call. The callback has to run exactly once: a second
    // set_value would throw, and a callback that never runs would leave the test blocked, because
    // the promise stays alive on this stack. Record cannot be deduced from the arguments, so
    // callers name it.
    template <typename Record, typename Call>
    std::optional<Recorder::Recorded<Record>> wait(Call call) {
        std::promise<std::optional<Recorder::Recorded<Record>>> done;
        call([&](std::optional<Recorder::Recorded<Record>> r) { done.set_value(std::move(r)); });
        return done.get_future().get();
    }
    std::optional<Recorder::Recorded<ParameterInstaller>> install(const std::string& version) {
        return wait<ParameterInstaller>(
            [&](auto done) { m_recorder->recordInstaller(fixedCommon(version), done); });
    }
    std::optional<Recorder::Recorded<ParameterUserActiveDay>> activeDay(const std::string& version,
                                                                        Recorder::TimePoint date) {
        return wait<ParameterUserActiveDay>(
            [&](auto done) { m_recorder->recordActiveDay(fixedCommon(version), date, done); });
    }
    // Decodes what reached the disk, so a record that exists only in the recorder's memory does
    // not satisfy a test.
    LocalStatisticsStorage stored() {
        m_recorder->pendingBuckets(); // lets queued work finish
        return LocalStatisticsStorage::decode(nlohmann::json::parse(testing::readFile(m_file)));
    }
    // Writes past the recorder. Queue work such as pendingBuckets picks up the new content even on
    // a recorder already in use, but hasActiveDay answers from memory and may need recreate() to
    // see it.
    void store(const LocalStatisticsStorage& storage) {
        testing::writeFile(m_file, storage.toJson().dump(2));
    }
    // Finds set-aside copies by the marker in their name. The folder has to exist, since
    // directory_iterator throws otherwise.
    std::vector<fs::path> setAsideFiles() {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(m_file.parent_path())) {
            if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
                found.push_back(entry.path());
        }
        return found;
    }

    /// The log lines so far, and forgets them.
    std::string takeLog() {
        // Drain before locking. Queued work may log and needs m_logMutex for that, so waiting for
        // the queue with the mutex held would block both sides.
        m_recorder->pendingBuckets();
        std::lock_guard lock(m_logMutex);
        return std::exchange(m_log, {});
    }

    // Declared before m_file, whose initializer asks it for the home path; members are initialized
    // in declaration order.
    testing::TempHome m_home;
    std::mutex m_logMutex;
    std::string m_log;
    testing::FakeClock m_clock{localTime(2024, 3, 5, 12)};
    std::string m_geo = "1033";
    fs::path m_file = m_home.path() / "support" / "Statistic" / "statistics_records.json";
    std::optional<std::chrono::milliseconds> m_waitLimit;
    // Declared last so that it is destroyed first, while the clock, geo code, log and mutex used
    // by its callbacks still exist.
    std::unique_ptr<Recorder> m_recorder;
};

TEST(StatisticsRules, TaskKeysAndStrings) {
    // The expected value is the start of the well-known SHA-256 digest of "abc": a key is the
    // first 16 hex digits, or 8 bytes, of the digest. Stored entries are found by these keys, so a
    // change to the hash or to the task strings would make recorded tasks look new.
    EXPECT_EQ(Recorder::hashedTaskKey("abc"), "ba7816bf8f01cfea");
    EXPECT_EQ(Recorder::installerTaskString("1.2.0"), "installer|1.2.0");
    EXPECT_EQ(Recorder::hashedTaskKey(Recorder::installerTaskString("1.2.0")), "3b74a442594ff724");
    // The first and the last second of 5 March give the same string, so the task is tied to the
    // local calendar day and not to a 24-hour span.
    EXPECT_EQ(Recorder::activeDayTaskString(localTime(2024, 3, 5, 0, 0, 1)),
              "activeDay|2024-03-05");
    EXPECT_EQ(Recorder::activeDayTaskString(localTime(2024, 3, 5, 23, 59, 59)),
              "activeDay|2024-03-05");
    EXPECT_EQ(Recorder::hashedTaskKey("activeDay|2024-03-05"), "87f099cead3705b8");
    for (const char* s : {"", "installer|", "activeMonth|init_0", "\xe4\xb8\xad"}) {
        std::string key = Recorder::hashedTaskKey(s);
        EXPECT_EQ(key.size(), 16u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(StatisticsRules, VersionKeys) {
    struct Case {
        const char* version;
        const char* major;
        const char* minor;
    } cases[] = {{"1.2.3", "1", "2.3"}, {"1.2.3.4", "1", "2.3"}, {"1.2", "1", "2"},
                 {"7", "7", "7"},       {"1..2", "1", "2"},      {"", "", ""},
                 {"...", "...", "..."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(Recorder::majorVersion(c.version), c.major);
        EXPECT_EQ(Recorder::minorVersionKey(c.version), c.minor);
    }
}

TEST(StatisticsRules, CountingAUsageEvent) {
    const double now = 1'710'000'000;
    UsageEventMeta reported;
    reported.active7DayWindowStart = now - 100;
    reported.reported7DayWindowStart = now - 100;
    reported.reportedMajorVersion = "1";
    reported.reportedMinorVersions = {"2.3"};
    UsageEventMeta staleWindow = reported;
    // 604800 seconds are seven days. A reported window of exactly that age is over, while one of
    // 604799 seconds still counts, which fixes the boundary as inclusive.
    staleWindow.active7DayWindowStart = now - 604800;
    staleWindow.reported7DayWindowStart = now - 604800;
    UsageEventMeta almostStale = reported;
    almostStale.reported7DayWindowStart = now - 604799;
    UsageEventMeta counted = reported;
    counted.pendingTotalCount = 2;

    // Slot 0 of data is the pending count. Slot 1 is "1" when no window was reported yet or the
    // reported one is over, slot 2 when the major version is new, slot 3 when the major is known
    // but the minor key is new. Slot 4 stays "0" in these cases. For 1.3.0 the major "1" is known
    // and "3.0" is not in {"2.3"}, giving 1,0,0,1,0. For 2.0.0 only the major slot is set,
    // although its minor key is new too.
    struct Case {
        const char* name;
        std::optional<UsageEventMeta> before;
        const char* version;
        std::int64_t count;
        Counters data;
    } cases[] = {
        {"firstEver", std::nullopt, "1.2.3", 1, {"1", "1", "1", "0", "0"}},
        {"reportedThisWindow", reported, "1.2.3", 1, {"1", "0", "0", "0", "0"}},
        {"newMinorVersion", reported, "1.3.0", 1, {"1", "0", "0", "1", "0"}},
        {"newMajorVersion", reported, "2.0.0", 1, {"1", "0", "1", "0", "0"}},
        {"windowSevenDaysOld", staleWindow, "1.2.3", 1, {"1", "1", "0", "0", "0"}},
        {"windowOneSecondShort", almostStale, "1.2.3", 1, {"1", "0", "0", "0", "0"}},
        {"addsToPending", counted, "1.2.3", 5, {"7", "0", "0", "0", "0"}},
        {"neverBelowZero", counted, "1.2.3", -5, {"0", "0", "0", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalStatisticsStorage storage = LocalStatisticsStorage::fresh();
        if (c.before)
            storage.usageMetas["1026"] = *c.before;
        // The count is added to what is pending and clamped at zero: 2 + 5 gives 7, and 2 - 5
        // gives 0 instead of -3.
        Recorder::applyUsageEvent(storage, "1026", c.count, usageTemplate(c.version), now);
        ASSERT_TRUE(storage.buckets[c.version].usageActive);
        EXPECT_EQ(storage.buckets[c.version].usageActive->data.at("1026"), c.data);
        // The count is kept twice, as a number in the meta and as text in the pending record. The
        // two must agree, because the record is what gets sent and the meta is what acceptance
        // subtracts from.
        EXPECT_EQ(std::to_string(storage.usageMetas["1026"].pendingTotalCount), c.data[0]);
    }

    // One event that both finds the window over and brings a new major version. The active window
    // restarts at now and the reported versions are cleared, but the reported start keeps its old
    // value: counting an event does not make it reported, only acceptance moves that start.
    LocalStatisticsStorage storage = LocalStatisticsStorage::fresh();
    storage.usageMetas["1026"] = staleWindow;
    Recorder::applyUsageEvent(storage, "1026", 1, usageTemplate("2.0.0"), now);
    const UsageEventMeta& after = storage.usageMetas["1026"];
    EXPECT_EQ(after.active7DayWindowStart, now);
    EXPECT_EQ(after.reported7DayWindowStart, now - 604800);
    EXPECT_FALSE(after.reportedMajorVersion);
    EXPECT_TRUE(after.reportedMinorVersions.empty());

    // A first event opens a window at now; a later one inside it keeps that start.
    LocalStatisticsStorage fresh = LocalStatisticsStorage::fresh();
    Recorder::applyUsageEvent(fresh, "1", 1, usageTemplate(), now);
    Recorder::applyUsageEvent(fresh, "1", 1, usageTemplate(), now + 50);
    EXPECT_EQ(fresh.usageMetas["1"].active7DayWindowStart, now);
}

TEST_F(StatisticsStore, FirstStartWritesNothingUntilARecord) {
    EXPECT_EQ(m_recorder->ioQueue().label(), "com.zento.statistics.localRecorder");
    EXPECT_EQ(m_recorder->ioQueue().qos(), QoS::utility);
    EXPECT_EQ(m_recorder->ioQueue().kind(), DispatchQueue::Kind::serial);
    // With no file to read, the recorder answers as for a fresh installation, so whatever version
    // is asked about counts as the first one. Asking must not create the file, which is checked
    // below.
    EXPECT_TRUE(m_recorder->isInitialInstallVersion("9.9"));
    EXPECT_TRUE(m_recorder->pendingBuckets().empty());
    EXPECT_FALSE(m_recorder->hasActiveDay(m_clock.now()));
    EXPECT_FALSE(fs::exists(m_file));

    ASSERT_TRUE(install("2.0"));
    std::string uuid = stored().uuidIndentifer;
    EXPECT_EQ(uuid.size(), 32u);
    EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The identifier must outlive the recorder that created it. If it were generated anew at each
    // start, one installation would report as several, since the daily record carries it as uid.
    recreate();
    ASSERT_TRUE(activeDay("2.0", m_clock.now()));
    EXPECT_EQ(stored().uuidIndentifer, uuid);
    EXPECT_EQ(stored().buckets["2.0"].userActiveDay.begin()->second.uid, uuid);
}

TEST_F(StatisticsStore, FileFormat) {
    ASSERT_TRUE(install("1.2.3"));
    std::string text = testing::readFile(m_file);
    EXPECT_NE(text.find('\n'), std::string::npos);
    // Optional values that are not set are left out instead of being written as null. That is also
    // why firstLaunchTimestamp does not appear among the top-level keys below.
    EXPECT_EQ(text.find("null"), std::string::npos);
    // ordered_json keeps the order found in the text. Plain nlohmann::json sorts its keys, so the
    // comparison would pass whatever order was written.
    auto document = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"buckets", "completedTasks", "initialInstallVersion",
                                              "usageMetas", "uuidIndentifer"}));
    for (const auto& [key, entry] : document["buckets"]["1.2.3"]["installer"].items()) {
        std::vector<std::string> recordKeys;
        for (const auto& [k, v] : entry.items())
            recordKeys.push_back(k);
        EXPECT_EQ(recordKeys, (std::vector<std::string>{"app", "geo", "insur", "lang", "operate",
                                                        "pr", "system", "type", "user", "ver"}));
    }
    // The file is private: it holds the installation's identifier.
    EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StatisticsStore, StorageRoundTrip) {
    LocalStatisticsStorage storage = LocalStatisticsStorage::fresh();
    storage.initialInstallVersion = "1.0";
    // The fractions .25 and .5 are exact in binary, so the final equality tests the storage format
    // and not rounding. The entries cover both an expiring and a non-expiring task, and all four
    // kinds of record in a bucket.
    storage.firstLaunchTimestamp = 1'709'000'000.25;
    storage.completedTasks["a"] = {};
    storage.completedTasks["b"] = {1'709'500'000.5};
    VersionStatisticsBucket& bucket = storage.buckets["1.0"];
    bucket.installer["k1"] =
        ParameterInstaller(fixedCommon("1.0"), InstallOperateType::install, "1033");
    bucket.userActiveDay["k2"] = ParameterUserActiveDay(fixedCommon("1.0"), "U");
    bucket.userActiveMonth["k3"] = ParameterUserActiveMonth(fixedCommon("1.0"), 2, "U");
    bucket.usageActive = usageTemplate("1.0");
    bucket.usageActive->data["1026"] = {"1", "1", "1", "0", "0"};
    UsageEventMeta meta;
    meta.pendingTotalCount = 4;
    meta.active7DayWindowStart = 1.5;
    meta.reportedMajorVersion = "1";
    meta.reportedMinorVersions = {"0", "2.3"};
    storage.usageMetas["1026"] = meta;
    store(storage);
    EXPECT_EQ(m_recorder->pendingBuckets(), storage.buckets);
    EXPECT_EQ(stored(), storage);
}

// The first install report fixes initialInstallVersion, and later ones are measured against it:
// version 2.0 gets operate 1 and user 1, while 2.1 gets operate 3 and user 2 and leaves the first
// version unchanged.
TEST_F(StatisticsStore, InstallReports) {
    auto first = install("2.0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->taskKey, Recorder::hashedTaskKey("installer|2.0"));
    EXPECT_EQ(first->record.operate, 1);
    EXPECT_EQ(first->record.common.user, 1);
    EXPECT_EQ(first->record.geo, "1033");
    EXPECT_EQ(stored().initialInstallVersion, "2.0");
    EXPECT_EQ(stored().buckets["2.0"].installer.at(first->taskKey), first->record);

    EXPECT_FALSE(install("2.0")) << "already pending";

    m_geo = "1031";
    auto update = install("2.1");
    ASSERT_TRUE(update);
    EXPECT_EQ(update->record.operate, 3);
    EXPECT_EQ(update->record.common.user, 2);
    EXPECT_EQ(update->record.geo, "1031");
    EXPECT_EQ(stored().initialInstallVersion, "2.0");
    EXPECT_FALSE(m_recorder->isInitialInstallVersion("2.1"));
    EXPECT_TRUE(m_recorder->isInitialInstallVersion("2.0"));
    // The stored record keeps the geo it was built with.
    EXPECT_EQ(m_recorder->pendingBuckets()["2.0"].installer.at(first->taskKey).geo, "1033");

    // Back on the first version after its report was accepted: nothing new.
    LocalStatisticsStorage s = stored();
    // With the pending record removed, the completed task alone can refuse the next install of
    // 2.0. Leaving the bucket in place would hide whether completedTasks is consulted at all.
    s.buckets.erase("2.0");
    s.completedTasks[first->taskKey] = {};
    store(s);
    EXPECT_FALSE(install("2.0"));
}

TEST_F(StatisticsStore, CompletedTasksAndExpiry) {
    const double now = std::chrono::duration<double>(m_clock.now().time_since_epoch()).count();
    const std::string today = Recorder::hashedTaskKey(Recorder::activeDayTaskString(m_clock.now()));
    LocalStatisticsStorage s = LocalStatisticsStorage::fresh();
    s.completedTasks[today] = {now + 1};
    s.completedTasks["expiresNow"] = {now};
    s.completedTasks["expiresLater"] = {now + 1};
    s.completedTasks["never"] = {};
    store(s);

    // The first question has the file read; it never waits for that.
    EXPECT_FALSE(m_recorder->hasActiveDay(m_clock.now()));
    // The queue is serial, so an empty synchronous block returns only after the file read
    // triggered by the question above has run.
    m_recorder->ioQueue().sync([] {});
    EXPECT_TRUE(m_recorder->hasActiveDay(m_clock.now()));
    EXPECT_FALSE(activeDay("1.0", m_clock.now())) << "completed and not expired";

    // A save at `now` drops what expires at `now`, keeps the rest.
    m_recorder->countUsageEvent("1026", 1, usageTemplate("1.0"));
    auto after = stored().completedTasks;
    EXPECT_FALSE(after.count("expiresNow"));
    EXPECT_TRUE(after.count("expiresLater"));
    EXPECT_TRUE(after.count("never"));

    // Once expired, the task is recorded anew and the old entry leaves the file.
    m_clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(m_recorder->hasActiveDay(m_clock.now()));
    ASSERT_TRUE(activeDay("1.0", m_clock.now()));
    EXPECT_FALSE(stored().completedTasks.count(today));

    // Completed without expiry: not "done" for the daily test, yet never recorded again. The
    // file is changed behind the store's back, so a new store reads it.
    LocalStatisticsStorage t = LocalStatisticsStorage::fresh();
    t.completedTasks[today] = {};
    store(t);
    recreate();
    EXPECT_FALSE(m_recorder->hasActiveDay(m_clock.now()));
    EXPECT_FALSE(activeDay("1.0", m_clock.now()));
}

TEST_F(StatisticsStore, DailyActiveReports) {
    auto noon = localTime(2024, 3, 5, 12);
    auto first = activeDay("1.0", noon);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->taskKey, "87f099cead3705b8");
    EXPECT_EQ(first->record.actv, 1);
    EXPECT_EQ(first->record.common.user, 1);
    // A refused duplicate must not touch the file. The two refusals also show that the day alone
    // identifies the task: neither a later hour nor another version makes a second record.
    std::string before = testing::readFile(m_file);
    EXPECT_FALSE(activeDay("1.0", noon)) << "same day, same version";
    EXPECT_FALSE(activeDay("1.1", localTime(2024, 3, 5, 18))) << "same day, another version";
    EXPECT_EQ(testing::readFile(m_file), before);
    EXPECT_TRUE(m_recorder->hasActiveDay(localTime(2024, 3, 5, 0, 0, 0)));

    // Two minutes apart, but on either side of midnight, so two records are due. Together with 5
    // March that makes the three entries counted below.
    auto lateNight = activeDay("1.0", localTime(2024, 3, 6, 23, 59));
    auto nextDay = activeDay("1.0", localTime(2024, 3, 7, 0, 1));
    ASSERT_TRUE(lateNight);
    ASSERT_TRUE(nextDay);
    EXPECT_NE(lateNight->taskKey, nextDay->taskKey);
    EXPECT_EQ(stored().buckets["1.0"].userActiveDay.size(), 3u);

    // The user number follows the first installed version.
    ASSERT_TRUE(install("1.0"));
    auto other = activeDay("1.1", localTime(2024, 3, 8));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->record.common.user, 2);
}

TEST_F(StatisticsStore, UsageCounting) {
    for (int i = 0; i < 3; ++i)
        m_recorder->countUsageEvent("1026", 1, usageTemplate("1.2.3"));
    LocalStatisticsStorage s = stored();
    ASSERT_TRUE(s.buckets["1.2.3"].usageActive);
    const ParameterUsageActive& pending = *s.buckets["1.2.3"].usageActive;
    // The flags set by the first event stay set while more events are added. Nothing has been
    // accepted yet, so the window and major version are still unreported, and the record must keep
    // saying so until it is sent.
    EXPECT_EQ(pending.data.at("1026"), (Counters{"3", "1", "1", "0", "0"}));
    EXPECT_EQ(pending.lcp, "1");
    EXPECT_EQ(pending.pd, "quorbix");
    EXPECT_EQ(s.usageMetas["1026"].pendingTotalCount, 3);

    // The pending record keeps its user number and takes the template's latest other fields.
    ParameterUsageActive later = usageTemplate("1.2.3");
    later.actv = 2;
    later.common.user = 2;
    later.common.systemLanguage = "de-DE";
    m_recorder->countUsageEvent("1027", 1, later);
    s = stored();
    const ParameterUsageActive& merged = *s.buckets["1.2.3"].usageActive;
    EXPECT_EQ(merged.common.user, 1);
    EXPECT_EQ(merged.actv, 2);
    EXPECT_EQ(merged.common.systemLanguage, "de-DE");
    EXPECT_EQ(merged.data.size(), 2u);
}

// A report that could not be sent is added back to the pending count. Only a plain positive number
// is taken as it stands; zero, text, an empty list, a value beyond 64 bits and a leading plus sign
// each add 1, so a failed report is not lost entirely. The running total goes 1, 2, 3, 8, 9, 10,
// 11.
TEST_F(StatisticsStore, UnsentUsageReports) {
    struct Case {
        const char* name;
        Counters entry;
        std::int64_t adds;
    } cases[] = {
        {"realTime", {"1", "0", "0", "0", "0"}, 1},
        {"zero", {"0"}, 1},
        {"notANumber", {"x"}, 1},
        {"five", {"5"}, 5},
        {"empty", {}, 1},
        {"overflowing", {"99999999999999999999"}, 1},
        {"signed", {"+5"}, 1},
    };
    std::int64_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterUsageActive report = usageTemplate();
        report.lcp = "0";
        report.data["1026"] = c.entry;
        m_recorder->storeUnsentUsage(report);
        total += c.adds;
        EXPECT_EQ(stored().usageMetas["1026"].pendingTotalCount, total);
    }
    EXPECT_EQ(stored().buckets["1.2.3"].usageActive->data.at("1026")[0], std::to_string(total));

    // A report without counters becomes the pending record only where there is none.
    ParameterUsageActive empty = usageTemplate("3.0");
    empty.pd = "first";
    m_recorder->storeUnsentUsage(empty);
    empty.pd = "second";
    m_recorder->storeUnsentUsage(empty);
    EXPECT_EQ(stored().buckets["3.0"].usageActive->pd, "first");
    // A record with counters is already pending for 1.2.3. A report without counters must neither
    // replace it nor add an entry, so the one key stays.
    ParameterUsageActive onExisting = usageTemplate("1.2.3");
    m_recorder->storeUnsentUsage(onExisting);
    EXPECT_EQ(stored().buckets["1.2.3"].usageActive->data.size(), 1u);
}

// Acceptance subtracts the accepted count and marks as reported what the flags announced. In
// firstReport 3 - 3 leaves 0, the reported window takes the active start, and the minor key is
// stored along with the major although its own flag is "0"; otherwise the next 1.2.3 event would
// look like a new minor version.
TEST(StatisticsRules, AcceptingAUsageRecord) {
    const double now = 1'710'000'000;
    UsageEventMeta windowOpen;
    windowOpen.pendingTotalCount = 3;
    windowOpen.active7DayWindowStart = now - 10;
    UsageEventMeta reported;
    reported.pendingTotalCount = 2;
    reported.active7DayWindowStart = now - 10;
    reported.reported7DayWindowStart = now - 10;
    reported.reportedMajorVersion = "1";
    reported.reportedMinorVersions = {"2.3"};
    // In laterEventsKept 3 - 1 leaves 2, and with no flags set nothing becomes reported. In
    // countOnly 2 - 5 is clamped to 0, and a list of one element is accepted. An unreadable count
    // clears the pending one. Where no meta exists one is created, and with no active start to
    // copy, the reported window falls back to now.
    struct Case {
        const char* name;
        std::optional<UsageEventMeta> before;
        const char* version;
        Counters entry;
        std::int64_t count;
        std::optional<double> reportedWindow;
        std::optional<std::string> major;
        std::set<std::string> minors;
    } cases[] = {
        {"firstReport", windowOpen, "1.2.3", {"3", "1", "1", "0", "0"}, 0, now - 10, "1", {"2.3"}},
        {"newMinor",
         reported,
         "1.3.0",
         {"2", "0", "0", "1", "0"},
         0,
         now - 10,
         "1",
         {"2.3", "3.0"}},
        {"countOnly", reported, "1.2.3", {"5"}, 0, now - 10, "1", {"2.3"}},
        {"laterEventsKept",
         windowOpen,
         "1.2.3",
         {"1", "0", "0", "0", "0"},
         2,
         std::nullopt,
         std::nullopt,
         {}},
        {"unreadableCountClears", windowOpen, "1.2.3", {"x"}, 0, std::nullopt, std::nullopt, {}},
        {"noMetaYet", std::nullopt, "1.2.3", {"1", "1", "0", "0", "0"}, 0, now, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalStatisticsStorage storage = LocalStatisticsStorage::fresh();
        if (c.before)
            storage.usageMetas["1026"] = *c.before;
        ParameterUsageActive accepted = usageTemplate(c.version);
        accepted.data["1026"] = c.entry;
        Recorder::applyAcceptedUsage(storage, accepted, now);
        const UsageEventMeta& after = storage.usageMetas.at("1026");
        EXPECT_EQ(after.pendingTotalCount, c.count);
        EXPECT_EQ(after.reported7DayWindowStart, c.reportedWindow);
        EXPECT_EQ(after.reportedMajorVersion, c.major);
        EXPECT_EQ(after.reportedMinorVersions, c.minors);
        // Acceptance must leave the active window alone. It belongs to counting, and moving it
        // here would shift the seven-day rhythm with every upload.
        EXPECT_EQ(after.active7DayWindowStart,
                  c.before ? c.before->active7DayWindowStart : std::nullopt);
    }
}

TEST_F(StatisticsStore, AcceptedUsageKeepsWhatWasCountedDuringTheUpload) {
    for (int i = 0; i < 3; ++i)
        m_recorder->countUsageEvent("1026", 1, usageTemplate("1.2.3"));
    // A copy taken before the upload. It has to be handed back on completion, because by then the
    // stored record holds more than was sent.
    ParameterUsageActive sent = *m_recorder->pendingBuckets().at("1.2.3").usageActive;
    EXPECT_EQ(sent.data.at("1026"), (Counters{"3", "1", "1", "0", "0"}));
    // Two more while the upload is on its way.
    m_recorder->countUsageEvent("1026", 1, usageTemplate("1.2.3"));
    m_recorder->countUsageEvent("1026", 1, usageTemplate("1.2.3"));

    std::promise<void> done;
    m_recorder->completeCategory("1.2.3", Recorder::RecordCategory::usageActive, sent,
                                 [&] { done.set_value(); });
    done.get_future().get();
    // Five events were counted and three accepted, so two remain. The record left behind is
    // rebuilt with its flags at "0", because the window, major and minor version are now reported
    // and must not be announced twice.
    LocalStatisticsStorage s = stored();
    EXPECT_EQ(s.usageMetas["1026"].pendingTotalCount, 2);
    EXPECT_EQ(s.usageMetas["1026"].reportedMajorVersion, "1");
    ASSERT_TRUE(s.buckets["1.2.3"].usageActive);
    EXPECT_EQ(s.buckets["1.2.3"].usageActive->data.at("1026"), (Counters{"2", "0", "0", "0", "0"}));

    // Accepting the rest empties the bucket, and the version leaves the file.
    sent = *s.buckets["1.2.3"].usageActive;
    m_recorder->completeCategory("1.2.3", Recorder::RecordCategory::usageActive, sent);
    s = stored();
    EXPECT_EQ(s.usageMetas["1026"].pendingTotalCount, 0);
    EXPECT_FALSE(s.buckets.count("1.2.3"));

    // Without the sent record the stored one counts as sent; an unknown version changes nothing.
    m_recorder->countUsageEvent("1026", 1, usageTemplate("1.2.3"));
    m_recorder->completeCategory("1.2.3", Recorder::RecordCategory::usageActive);
    EXPECT_EQ(stored().usageMetas["1026"].pendingTotalCount, 0);
    const std::string before = testing::readFile(m_file);
    m_recorder->completeCategory("9.9", Recorder::RecordCategory::usageActive);
    EXPECT_EQ(stored(), LocalStatisticsStorage::decode(nlohmann::json::parse(before)));
}

// Two threads share a key and a third uses its own, so a lost update would show as less than 200
// or 100. The joins come before stored(), since draining the queue covers only calls that were
// already made.
TEST_F(StatisticsStore, ConcurrentCountingLosesNothing) {
    constexpr int kPerThread = 100;
    auto count = [this](const char* key) {
        for (int i = 0; i < kPerThread; ++i)
            m_recorder->countUsageEvent(key, 1, usageTemplate());
    };
    std::thread a(count, "1026");
    std::thread b(count, "1026");
    std::thread c(count, "1030");
    a.join();
    b.join();
    c.join();
    LocalStatisticsStorage s = stored();
    EXPECT_EQ(s.usageMetas["1026"].pendingTotalCount, 2 * kPerThread);
    EXPECT_EQ(s.usageMetas["1030"].pendingTotalCount, kPerThread);
    EXPECT_EQ(s.buckets["1.2.3"].usageActive->data.at("1026")[0], std::to_string(2 * kPerThread));
}

TEST_F(StatisticsStore, UndecodableFilesAreSetAsideNotLost) {
    ASSERT_TRUE(install("1.0"));
    const std::string good = testing::readFile(m_file);
    auto valid = nlohmann::json::parse(good);
    // Edits a copy of the valid document, so each case has one defect and does not inherit that of
    // another case.
    auto without = [&](auto edit) {
        nlohmann::json j = valid;
        edit(j);
        return j.dump(2);
    };
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"topLevelArray", "[]"},
        {"missingUsageMetas", without([](auto& j) { j.erase("usageMetas"); })},
        {"mistypedIdentifier", without([](auto& j) { j["uuidIndentifer"] = 7; })},
        {"nestedRecordWithoutGeo", without([](auto& j) {
             for (auto& [key, record] : j["buckets"]["1.0"]["installer"].items())
                 record.erase("geo");
         })},
        {"metaCountAsText", without([](auto& j) {
             j["usageMetas"]["1026"] = {{"pendingTotalCount", "3"}, {"reportedMinorVersions", {}}};
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the set-aside file of the previous case, as the check below expects exactly one.
        fs::remove_all(m_file.parent_path());
        testing::writeFile(m_file, c.content);

        // Reading alone changes nothing on disk.
        EXPECT_TRUE(m_recorder->isInitialInstallVersion("anything"));
        EXPECT_TRUE(m_recorder->pendingBuckets().empty());
        EXPECT_EQ(testing::readFile(m_file), c.content);

        takeLog();
        ASSERT_TRUE(install("1.1")) << "a fresh storage is written";
        std::string log = takeLog();
        auto aside = setAsideFiles();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(testing::readFile(aside[0]), c.content);
        // One line naming the file, the reason and the new name.
        EXPECT_NE(
            log.find("[Statistics] the record file " + m_file.string() + " cannot be decoded ("),
            std::string::npos)
            << log;
        EXPECT_NE(log.find("); set aside as " + aside[0].string() + "\n"), std::string::npos)
            << log;
        LocalStatisticsStorage fresh = stored();
        // The fresh storage starts as a new installation with its own identifier. The old one
        // survives only in the set-aside copy.
        EXPECT_NE(fresh.uuidIndentifer, valid["uuidIndentifer"].get<std::string>());
        EXPECT_EQ(fresh.initialInstallVersion, "1.1");
    }
}

// Unlike content that cannot be decoded, a path that cannot be read may hold something valuable,
// so it is neither renamed nor overwritten and saving is refused. The named pipe also guards
// against a hang: a plain blocking open for reading would wait for a writer that never comes.
TEST_F(StatisticsStore, UnreadableFilesAreLeftInPlaceAndNotWrittenOver) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"named_pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "it is a named pipe"},
        {"folder", [](const fs::path& p) { testing::writeFile(p / "inside", "precious"); },
         "it is a folder"},
        {"dangling_link", [](const fs::path& p) { fs::create_symlink("gone.json", p); },
         "it is a link to a missing file"},
        {"no_permission",
         [](const fs::path& p) {
             testing::writeFile(p, "{}");
             chmod(p.c_str(), 0);
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.name) == "no_permission" && geteuid() == 0)
            continue; // root reads it anyway
        fs::remove_all(m_file.parent_path());
        fs::create_directories(m_file.parent_path());
        c.make(m_file);
        // symlink_status looks at the link itself. Following it would report the dangling link as
        // not found, and the later comparison could not show that the link was left alone.
        const auto type = fs::symlink_status(m_file).type();
        takeLog();
        recreate();

        EXPECT_TRUE(m_recorder->isInitialInstallVersion("1.0"));
        EXPECT_FALSE(install("1.0"));
        m_recorder->countUsageEvent("1026", 1, usageTemplate("1.0"));
        const std::string log = takeLog();
        const std::string told = "[Statistics] the record file " + m_file.string() +
                                 " cannot be read (" + c.reason +
                                 "); left in place and no records saved\n";
        EXPECT_NE(log.find(told), std::string::npos) << log;
        // The first and last match coincide, so the line appears once although a question, an
        // install and a usage event all ran into the same problem.
        EXPECT_EQ(log.find(told), log.rfind(told)) << "told once: " << log;
        EXPECT_NE(log.find("保存统计记录失败: "), std::string::npos) << log;
        EXPECT_EQ(fs::symlink_status(m_file).type(), type);
        EXPECT_TRUE(setAsideFiles().empty());
        if (type == fs::file_type::directory) {
            EXPECT_EQ(testing::readFile(m_file / "inside"), "precious");
        }
    }
}

TEST_F(StatisticsStore, OpeningRemovesStaleTemporariesOfInterruptedSaves) {
    ASSERT_TRUE(install("1.0"));
    const std::string before = testing::readFile(m_file);
    const fs::path stale = m_file.parent_path() / ".statistics_records.json.Ab12Cd";
    const fs::path young = m_file.parent_path() / ".statistics_records.json.Ef34Gh";
    for (const auto& path : {stale, young})
        testing::writeFile(path, "{\"half");
    // File times follow the system clock and not m_clock, so the age is set with real time.
    // utimensat takes the access time first and the modification time second; both are moved back
    // 120 seconds.
    struct timespec old[2];
    clock_gettime(CLOCK_REALTIME, &old[0]);
    old[0].tv_sec -= 120;
    old[1] = old[0];
    ASSERT_EQ(utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);

    recreate();
    m_recorder->pendingBuckets();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(young)) << "a save of another process may still be running";
    EXPECT_EQ(testing::readFile(m_file), before);
}

TEST_F(StatisticsStore, TheLaunchQuestionsDoNotWaitForAStuckQueue) {
    m_waitLimit = std::chrono::milliseconds(100);
    recreate();
    ASSERT_TRUE(install("1.0"));
    ASSERT_TRUE(activeDay("1.0", m_clock.now()));
    takeLog();

    // Occupies the serial queue until released, so whatever is queued behind it cannot run. A
    // shared_future can be copied into the block, which a plain future cannot.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_recorder->ioQueue().async([released] { released.wait(); });
    const auto start = std::chrono::steady_clock::now();
    // The answer of a fresh store; the stored one would be false.
    EXPECT_TRUE(m_recorder->isInitialInstallVersion("2.0"));
    EXPECT_TRUE(m_recorder->hasActiveDay(m_clock.now())) << "answered from memory";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // takeLog goes through the queue, so the block has to be released first.
    release.set_value();
    const std::string log = takeLog();
    EXPECT_NE(log.find("[Statistics] the record store did not answer whether this is the first "
                       "version within 100 ms"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("whether the day is recorded"), std::string::npos) << log;
    EXPECT_FALSE(m_recorder->isInitialInstallVersion("2.0"));

    // A store that has not read its file yet does not wait for it either: the day counts as
    // not recorded until the queue has read the file.
    recreate();
    std::promise<void> releaseNew;
    std::shared_future<void> releasedNew = releaseNew.get_future().share();
    m_recorder->ioQueue().async([releasedNew] { releasedNew.wait(); });
    EXPECT_FALSE(m_recorder->hasActiveDay(m_clock.now()));
    releaseNew.set_value();
    m_recorder->ioQueue().sync([] {});
    EXPECT_EQ(takeLog().find("whether the day is recorded"), std::string::npos);
    EXPECT_TRUE(m_recorder->hasActiveDay(m_clock.now()));
}

TEST_F(StatisticsStore, TheDailyQuestionNeverWaitsForTheQueuesWrites) {
    // The limit is far above the five seconds allowed below, so an answer that waited for the
    // blocked queue would fail the timing check instead of slipping through on a short time-out.
    m_waitLimit = std::chrono::seconds(30);
    recreate();
    EXPECT_FALSE(m_recorder->hasActiveDay(m_clock.now())) << "the first answer reads the file";

    // A write stuck on slow storage: every answer below comes from memory.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    m_recorder->ioQueue().async([released] { released.wait(); });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_recorder->hasActiveDay(m_clock.now()));
    std::vector<std::optional<Recorder::Recorded<ParameterUserActiveDay>>> sent;
    std::mutex sentMutex;
    // Two reports of one day, as two captures make them: the second is not sent.
    for (int capture = 0; capture < 2; ++capture) {
        if (m_recorder->hasActiveDay(m_clock.now()))
            continue;
        m_recorder->recordActiveDay(fixedCommon("1.0"), m_clock.now(), [&](auto recorded) {
            std::lock_guard lock(sentMutex);
            sent.push_back(std::move(recorded));
        });
    }
    EXPECT_TRUE(m_recorder->hasActiveDay(m_clock.now()));
    EXPECT_FALSE(m_recorder->hasActiveDay(m_clock.now() + std::chrono::hours(48)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    release.set_value();

    m_recorder->pendingBuckets();
    {
        std::lock_guard lock(sentMutex);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].has_value());
    }
    EXPECT_TRUE(m_recorder->hasActiveDay(m_clock.now())) << "now from the file's copy";
    EXPECT_EQ(stored().buckets["1.0"].userActiveDay.size(), 1u);
}

TEST_F(StatisticsStore, AFailedDailySaveIsTriedAgain) {
    m_file.clear(); // no folder: every save fails
    recreate();
    // The day is marked in memory before it is saved, so a failed save has to take the mark back.
    // Otherwise the day would count as reported with nothing filed, and no further attempt would
    // be made.
    EXPECT_FALSE(activeDay("1.0", m_clock.now()));
    EXPECT_FALSE(m_recorder->hasActiveDay(m_clock.now()))
        << "a day that was not filed is not remembered as reported";
}

TEST_F(StatisticsStore, FailedSavesKeepTheFileAndHandBackNothing) {
    ASSERT_TRUE(install("1.0"));
    const std::string before = testing::readFile(m_file);

    // A key that cannot be written as JSON fails the save; the file stays as it was.
    m_recorder->countUsageEvent("\xff", 1, usageTemplate("1.0"));
    EXPECT_NE(takeLog().find("保存统计记录失败: "), std::string::npos);
    EXPECT_EQ(testing::readFile(m_file), before);

    // A regular file where the folder must be: nothing can be written, nothing is sent.
    m_file = m_home.path() / "blocked" / "statistics_records.json";
    testing::writeFile(m_home.path() / "blocked", "not a folder");
    recreate();
    EXPECT_FALSE(install("1.0"));
    EXPECT_FALSE(activeDay("1.0", m_clock.now()));
    m_recorder->countUsageEvent("1026", 1, usageTemplate("1.0"));
    // Records whose save failed are not kept as pending either, which matches the empty results
    // handed to the callers.
    EXPECT_TRUE(m_recorder->pendingBuckets().empty());
    std::string log = takeLog();
    EXPECT_NE(log.find("保存统计记录失败: "), std::string::npos) << log;
    EXPECT_EQ(testing::readFile(m_home.path() / "blocked"), "not a folder");

    // No folder at all.
    m_file.clear();
    recreate();
    EXPECT_FALSE(install("1.0"));
    EXPECT_NE(takeLog().find("保存统计记录失败: "), std::string::npos);
}

TEST_F(StatisticsStore, QueuedWorkAfterTheRecorderIsGone) {
    // The test keeps its own handle to the queue, because it still needs the queue after the
    // recorder is gone.
    DispatchQueue queue = m_recorder->ioQueue();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    queue.async([released] { released.wait(); });
    std::promise<bool> handedBack;
    m_recorder->recordInstaller(fixedCommon(),
                                [&](auto result) { handedBack.set_value(result.has_value()); });
    m_recorder->countUsageEvent("1026", 1, usageTemplate());
    // Destroyed while its work is still held up. The destructor must not wait for the queue, since
    // the release comes only afterwards. The queued install then finds no recorder but still calls
    // back, with an empty result, so a caller is not left waiting.
    m_recorder.reset();
    release.set_value();
    EXPECT_FALSE(handedBack.get_future().get());
    // Lets the queued usage event run as well, so the check covers both calls.
    queue.sync([] {});
    EXPECT_FALSE(fs::exists(m_file));
}

TEST(StatisticsStoreLocation, FileUnderApplicationSupportOrTemporaryFolder) {
    testing::TempHome home;
    const fs::path support = home.path() / ".local/share";
    const fs::path temporary = home.path() / "runtime" / "Statistic" / "statistics_records.json";

    EXPECT_EQ(Recorder::defaultFileURL("com.zento.screenshot"),
              support / "com.zento.screenshot" / "Statistic" / "statistics_records.json");
    EXPECT_TRUE(fs::is_directory(support / "com.zento.screenshot" / "Statistic"));

    EXPECT_EQ(Recorder::defaultFileURL(std::nullopt), temporary);
    EXPECT_TRUE(fs::is_directory(temporary.parent_path()));

    std::string log;
    auto capture = [&](std::string_view line) { log += std::string(line) + "\n"; };
    // A regular file stands where the path needs a folder, so "com.other.app/inner" cannot be
    // created. The failure is logged and the temporary location is used instead.
    testing::writeFile(support / "com.other.app", "a file where a folder must be");
    EXPECT_EQ(Recorder::defaultFileURL("com.other.app/inner", capture), temporary);
    EXPECT_NE(log.find("创建配置根目录失败: "), std::string::npos) << log;

    testing::writeFile(support / "com.third.app" / "Statistic", "a file where a folder must be");
    auto blocked = Recorder::defaultFileURL("com.third.app", capture);
    // "Statistic" exists (as a file), so it is taken as it is and the save will fail loudly.
    EXPECT_EQ(blocked, support / "com.third.app" / "Statistic" / "statistics_records.json");
}

} // namespace
} // namespace zs
