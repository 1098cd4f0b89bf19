/*
 * Keeps statistics records in one JSON file between the moment they are made and the moment their
 * upload is confirmed, and decides which reports are still due. Work on the file runs on a serial
 * queue as load, change, save, so two operations cannot overwrite each other's changes. Recording
 * files an entry in the bucket of its app version. Confirming a task moves it from the bucket to
 * the completed tasks, while accepted usage counts are settled against per-event metadata. Save
 * depends on what the preceding load found out about the file, and a mutex-guarded copy of the
 * daily keys lets one question be answered without the queue.
 */
#include "StatisticsLocalRecorder.h"

#include "AtomicFile.h"
#include "Folders.h"
#include "Hex.h"
#include "LoggerManger.h"
#include "StatisticsJson.h"
#include "StatisticsSystemFacts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <future>
#include <limits>
#include <mutex>
#include <openssl/evp.h>
#include <system_error>
#include <vector>

namespace zs {

namespace fs = std::filesystem;

namespace {

// In seconds, 7 * 24 * 3600: a fixed span, compared with differences of Unix times, not seven
// calendar days.
constexpr double kSevenDays = 604800;
constexpr const char* kFileName = "statistics_records.json";
constexpr const char* kFolderName = "Statistic";
constexpr const char* kApplicationIdentifier = "com.zento.screenshot";

// Unix time with its fraction kept. The expiries, window starts and first launch in the store are
// compared in this unit.
double seconds(StatisticsLocalRecorder::TimePoint date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

struct LocalDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

/// The date's year, month and day in the local calendar; 0 for what cannot be had.
LocalDate localDate(StatisticsLocalRecorder::TimePoint date) {
    // floor rounds towards the past also before 1970: half a second before the epoch becomes -1,
    // where truncation would give 0.
    std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    std::tm local{};
    // localtime_r fills the caller's buffer, so the queue and the calling thread can convert dates
    // at the same time without sharing a result.
    if (!localtime_r(&t, &local))
        return {};
    // tm counts years from 1900 and months from 0: 124, 2, 5 becomes 2024, 3, 5.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

/// The monthly task string of a status; only the monthly one depends on the date.
std::string monthlyTaskString(ActiveUserStatus status, StatisticsLocalRecorder::TimePoint date) {
    switch (status) {
    case ActiveUserStatus::cleanInstallFirstLaunch:
        // A fixed string hashes to the same key in whatever month it is asked for, which is what
        // makes this task and the next one happen once per store.
        return "activeMonth|init_0";
    case ActiveUserStatus::sameMonthAfter7Days:
        return "activeMonth|day7_1";
    case ActiveUserStatus::nextMonthActive:
        break;
    }
    // For a date in March 2024 this gives "activeMonth|2024-03", so a new key comes up with each
    // local month.
    return "activeMonth|" + StatisticsLocalRecorder::monthKey(date);
}

// Gives 1 while the app is still at its first noted version, or none is noted, and 2 after a
// change. With 1.0 noted, 1.0 gives 1 and 1.1 gives 2.
std::int64_t userNumber(const LocalStatisticsStorage& storage, const std::string& version) {
    return !storage.initialInstallVersion || *storage.initialInstallVersion == version ? 1 : 2;
}

// Splits at the dots and drops empty pieces, so "1..2." gives "1" and "2", and an empty text or
// one of dots alone gives no pieces.
std::vector<std::string> versionPieces(std::string_view version) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // start may equal the size, after a trailing dot for instance; that last round finds no dot,
    // adds nothing and moves start past the end.
    while (start <= version.size()) {
        size_t dot = version.find('.', start);
        if (dot == std::string_view::npos)
            dot = version.size();
        if (dot > start)
            pieces.emplace_back(version.substr(start, dot - start));
        start = dot + 1;
    }
    return pieces;
}

// Adds without the undefined behaviour of signed overflow. A sum overflows only when both values
// have the same sign, so the sign of b tells which limit to stop at.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    return sum;
}

/// The count an unsent report's entry stands for: its first text when that is an integer of
/// at least 2, else 1.
std::int64_t unsentCount(const std::vector<std::string>& texts) {
    if (texts.empty())
        return 1;
    const std::string& text = texts.front();
    std::int64_t value = 0;
    // from_chars stops at the first character that does not fit, so the end is compared too: "12"
    // gives 12, while "12x", " 12" and a number too large for 64 bits fall back to 1.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 2)
        return 1;
    return value;
}

} // namespace

// Everything a queued body needs, held by shared pointer apart from the recorder, so a body need
// not touch the recorder itself. Call load() before save() within one queued body: save() acts on
// the undecodable and unreadable marks that load() leaves.
struct StatisticsLocalRecorder::State {
    fs::path fileURL;
    // The constructor fills in whatever callables were left empty before it queues work, so they
    // are called here without a check.
    Options options;
    /// Set by load() when the file was read but cannot be decoded (why), so that the next save
    /// moves it aside instead of writing over what it holds. Touched on the queue only.
    std::optional<std::string> undecodable;
    /// Set by load() when the file is there but cannot be read (why): it may hold good records,
    /// so saves leave it alone. Touched on the queue only.
    std::optional<std::string> unreadable;
    /// The unread file is told once, not at every operation.
    bool toldUnreadable = false;

    /// What hasActiveDay answers from, so that it never waits behind the queue's writes: the
    /// daily task keys of the file as last read or written here (completed ones with their
    /// expiry, pending ones without), and the days recordActiveDay has taken on but not filed
    /// yet. Guarded by dayMutex; the file copy is replaced by the queue only.
    std::mutex dayMutex;
    bool daysRead = false;
    // The value is the expiry in Unix seconds; an empty one marks a pending record, which holds
    // until the copy is next replaced.
    std::map<std::string, std::optional<double>> fileDays;
    // A count and not a flag, as two recordings of the same day may be queued together and the
    // first to finish must not clear the mark of the second.
    std::map<std::string, int> daysBeingFiled;

    // Completed tasks are not told apart by category here, so monthly keys with an expiry come in
    // too. They are hashes of other task strings than the daily ones asked for.
    void noteDays(const LocalStatisticsStorage& storage) {
        std::map<std::string, std::optional<double>> days;
        for (const auto& [key, task] : storage.completedTasks) {
            if (task.expireAt)
                days.emplace(key, task.expireAt);
        }
        for (const auto& [version, bucket] : storage.buckets) {
            // Overwrites a completed entry with the same key: a record still waiting counts for
            // its day even if an older completion has expired.
            for (const auto& [key, record] : bucket.userActiveDay)
                days.insert_or_assign(key, std::nullopt);
        }
        // The map is built before the lock is taken, so a caller of knownActiveDay waits for no
        // more than the swap.
        std::lock_guard lock(dayMutex);
        fileDays = std::move(days);
        daysRead = true;
    }

    /// The answer from memory; none before the file has been read.
    std::optional<bool> knownActiveDay(const std::string& key, double date) {
        std::lock_guard lock(dayMutex);
        // Looked at before daysRead, so a recording that is queued but not yet written counts even
        // when the file has not been read.
        if (daysBeingFiled.count(key))
            return true;
        if (!daysRead)
            return std::nullopt;
        const auto found = fileDays.find(key);
        // A date equal to the expiry counts as expired, the same boundary as in recordTask. With
        // an expiry of 1000, 999 is still known and 1000 is not.
        return found != fileDays.end() && (!found->second || *found->second > date);
    }

    double now() const { return seconds(options.now()); }
    void log(const std::string& line) const { options.log(line); }

    // Reading also refreshes the copy that hasActiveDay answers from, which is why hasActiveDay
    // queues a load and drops the result.
    LocalStatisticsStorage load() {
        LocalStatisticsStorage storage = read();
        noteDays(storage);
        return storage;
    }

    // Callers get a usable store in every case. What went wrong is left in undecodable or
    // unreadable, and those marks decide whether save() may replace the file.
    LocalStatisticsStorage read() {
        undecodable.reset();
        unreadable.reset();
        std::error_code ec;
        // An empty path means that no folder was found. symlink_status looks at the link itself,
        // so a link whose target is gone still counts as an existing file.
        if (fileURL.empty() || (!fs::exists(fs::symlink_status(fileURL, ec)) && !ec))
            return LocalStatisticsStorage::fresh();
        std::string bytes;
        std::string problem;
        if (!AtomicFile::read(fileURL, bytes, &problem)) {
            // No records of ours grow that large: set aside at the next save, as undecodable.
            if (AtomicFile::tooLarge(problem)) {
                toldUnreadable = false;
                undecodable = problem;
                return LocalStatisticsStorage::fresh();
            }
            // Looks again to tell a missing file from one that cannot be read; marking a missing
            // file unreadable would make save() refuse to create it.
            if (fs::symlink_status(fileURL, ec).type() == fs::file_type::not_found)
                return LocalStatisticsStorage::fresh(); // gone in the meantime
            unreadable = problem;
            // exchange returns the previous value, so the first failure is logged and repeats are
            // silent. A later successful read clears the flag, and a new spell of failures is then
            // told again.
            if (!std::exchange(toldUnreadable, true))
                log("[Statistics] the record file " + fileURL.string() + " cannot be read (" +
                    problem + "); left in place and no records saved");
            return LocalStatisticsStorage::fresh();
        }
        toldUnreadable = false;
        // The false makes parse return a discarded value on bad input instead of throwing.
        nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
        if (document.is_discarded()) {
            undecodable = "it is not JSON";
            return LocalStatisticsStorage::fresh();
        }
        try {
            return LocalStatisticsStorage::decode(document);
        } catch (const StatisticsDecodingError& e) {
            undecodable = e.what();
            return LocalStatisticsStorage::fresh();
        }
    }

    // Writes the whole store and returns false, after logging why, when the file was not replaced.
    // The store is taken by value because expired entries are removed from it first.
    bool save(LocalStatisticsStorage storage, double date) {
        // Without this the file would gain one completed entry per day for good. Entries with no
        // expiry stay, since they are what stops a one-time task from being recorded again.
        std::erase_if(storage.completedTasks, [date](const auto& entry) {
            return entry.second.expireAt && *entry.second.expireAt <= date;
        });
        if (fileURL.empty()) {
            log("保存统计记录失败: there is no folder for the statistics records");
            return false;
        }
        if (unreadable) {
            log("保存统计记录失败: the record file " + fileURL.string() + " cannot be read (" +
                *unreadable + ") and is left as it is");
            return false;
        }
        std::string text;
        // dump throws on a string that is not valid UTF-8. Serialising before the old file is
        // touched means such a failure leaves that file where it was.
        try {
            text = storage.toJson().dump(2);
        } catch (const nlohmann::json::exception& e) {
            log(std::string("保存统计记录失败: ") + e.what());
            return false;
        }
        std::error_code ec;
        // Moves the undecodable file away before writing; if the move fails the save is given up,
        // so its content is not overwritten.
        if (undecodable && fs::exists(fs::symlink_status(fileURL, ec))) {
            fs::path aside = AtomicFile::setAside(fileURL);
            if (aside.empty()) {
                log("保存统计记录失败: the undecodable record file " + fileURL.string() +
                    " cannot be set aside, so it is left as it is");
                return false;
            }
            log("[Statistics] the record file " + fileURL.string() + " cannot be decoded (" +
                *undecodable + "); set aside as " + aside.string());
        }
        undecodable.reset();
        std::string error;
        // 0600 is octal: read and write for the owner, nothing for others.
        if (!AtomicFile::write(fileURL, text, &error, 0600)) {
            log("保存统计记录失败: " + error);
            return false;
        }
        // Done after a successful write, so a record that did not reach the file is not reported
        // as filed.
        noteDays(storage);
        return true;
    }

    /// The shared record routine of install and daily-active records.
    template <typename Record>
    std::optional<Recorded<Record>>
    recordTask(const std::string& taskKey, double date,
               const std::function<bool(const LocalStatisticsStorage&)>& preCheck,
               const std::string& version,
               const std::function<bool(const VersionStatisticsBucket&)>& pendingTest,
               const std::function<Record(LocalStatisticsStorage&)>& builder,
               const std::function<void(VersionStatisticsBucket&, Record)>& filing) {
        // The checks run in order: completed, the caller's own check, pending in this version's
        // bucket. A refusal returns nothing and saves nothing. The record is handed back after the
        // file holds it, so one whose save failed is not passed on.
        LocalStatisticsStorage storage = load();
        if (auto done = storage.completedTasks.find(taskKey);
            done != storage.completedTasks.end()) {
            // A completion without expiry blocks the task for good; one with an expiry blocks it
            // up to but not including that second.
            if (!done->second.expireAt || date < *done->second.expireAt)
                return std::nullopt;
            storage.completedTasks.erase(done);
        }
        if (preCheck && preCheck(storage))
            return std::nullopt;
        // A copy, empty when the version has no bucket yet, so a refusal does not leave an empty
        // bucket in the store.
        VersionStatisticsBucket bucket;
        if (auto it = storage.buckets.find(version); it != storage.buckets.end())
            bucket = it->second;
        if (pendingTest(bucket))
            return std::nullopt;
        // The builder may change the store as well as read it: an install record notes the first
        // version here, and the save below writes both together.
        Record record = builder(storage);
        // Filing receives a copy, as the record itself is returned to the caller.
        filing(bucket, record);
        storage.buckets.insert_or_assign(version, std::move(bucket));
        if (!save(std::move(storage), date))
            return std::nullopt;
        return Recorded<Record>{taskKey, std::move(record)};
    }
};

// Empty options get defaults, and the state is complete before work is queued. The clean-up goes
// first into the serial queue, so it cannot run while this recorder is writing a temporary file.
StatisticsLocalRecorder::StatisticsLocalRecorder(fs::path fileURL, Options options)
    : m_fileURL(std::move(fileURL)), m_state(std::make_shared<State>()),
      m_ioQueue(DispatchQueue::serial("com.zento.statistics.localRecorder", QoS::utility)) {
    if (!options.now)
        options.now = [] { return std::chrono::system_clock::now(); };
    if (!options.windowsLocaleCode)
        options.windowsLocaleCode = [] { return StatisticsSystemFacts().windowsLocaleCode(); };
    if (!options.log)
        options.log = [](std::string_view line) { logPrint(line); };
    if (!options.waitLimit)
        options.waitLimit = std::chrono::seconds(2);
    m_state->fileURL = m_fileURL;
    m_state->options = std::move(options);
    if (!m_fileURL.empty()) {
        // What writes cut short by a crash or a kill left behind.
        m_ioQueue.async([state = m_state] { AtomicFile::removeStaleTemporaries(state->fileURL); });
    }
}

StatisticsLocalRecorder::~StatisticsLocalRecorder() = default;

StatisticsLocalRecorder& StatisticsLocalRecorder::shared() {
    // Never released: queued bodies and other statics may still reach it at exit.
    static StatisticsLocalRecorder* instance =
        new StatisticsLocalRecorder(defaultFileURL(std::string(kApplicationIdentifier)));
    return *instance;
}

// Tries application support, then the temporary folder, creating directories on the way. The first
// choice ends in com.zento.screenshot/Statistic/statistics_records.json for the shared recorder.
// If neither place is to be had the result is an empty path, with which the recorder reads a fresh
// store and refuses to save.
fs::path StatisticsLocalRecorder::defaultFileURL(const std::optional<std::string>& bundleIdentifier,
                                                 const std::function<void(std::string_view)>& log) {
    auto print = [&](const std::string& line) {
        if (log)
            log(line);
        else
            logPrint(line);
    };
    std::optional<fs::path> folder;
    fs::path support = Folders::applicationSupport();
    if (!support.empty() && bundleIdentifier && !bundleIdentifier->empty()) {
        fs::path configuration = support / *bundleIdentifier;
        std::error_code ec;
        bool ready = fs::exists(configuration, ec);
        if (!ready && !fs::create_directories(configuration, ec)) {
            print("创建配置根目录失败: " + ec.message());
        } else {
            fs::path statistic = configuration / kFolderName;
            ready = fs::exists(statistic, ec);
            if (!ready && !fs::create_directories(statistic, ec))
                print("创建 Statistic 目录失败: " + ec.message());
            else
                folder = statistic;
        }
    }
    // Reached with no folder when there is no support folder, no bundle identifier, or a directory
    // could not be created.
    if (!folder) {
        std::optional<fs::path> temporary = Folders::temporary();
        if (!temporary)
            return {};
        std::error_code ignored;
        // An error here does not change the outcome: the path below the temporary folder is
        // returned all the same.
        fs::create_directories(*temporary / kFolderName, ignored);
        folder = *temporary / kFolderName;
    }
    return *folder / kFileName;
}

// -- Waiting and queued operations -------------------------------------------------------------

namespace {

template <typename F>
auto onQueue(const DispatchQueue& queue, F&& body) {
    // Waiting on a serial queue from one of its own bodies would deadlock, so a caller already on
    // the queue runs the body directly. Other callers wait without a time limit.
    if (queue.isCurrent())
        return body();
    return queue.sync(std::forward<F>(body));
}

// The answers the launch waits for: a store stuck on its file must not hold the main thread,
// so after the limit the caller goes on with the answer of a fresh store. The body owns what
// it uses, as it may still run after the caller has gone.
template <typename R, typename F>
R onQueueWithin(const DispatchQueue& queue, std::chrono::milliseconds limit, F body, R fallback,
                const std::function<void(std::string_view)>& log, const char* what) {
    // On the queue itself the body could not start until this call returned, so waiting would use
    // up the limit for nothing.
    if (queue.isCurrent())
        return body();
    // Shared between caller and body, so that an answer arriving after the limit is still set on a
    // living promise and simply dropped.
    auto answer = std::make_shared<std::promise<R>>();
    auto future = answer->get_future();
    queue.async([answer, body = std::move(body)] { answer->set_value(body()); });
    // Giving up does not cancel the body. The future comes from a promise, not from std::async, so
    // its destructor does not wait either.
    if (future.wait_for(limit) == std::future_status::ready)
        return future.get();
    log(std::string("[Statistics] the record store did not answer ") + what + " within " +
        std::to_string(limit.count()) + " ms; going on without it");
    return fallback;
}

} // namespace

// Asks without noting a version; recordInstaller is what notes one. The fallback of true equals
// the answer of a store that has no first version.
bool StatisticsLocalRecorder::isInitialInstallVersion(const std::string& version) const {
    return onQueueWithin(
        m_ioQueue, *m_state->options.waitLimit,
        [state = m_state, version] {
            LocalStatisticsStorage storage = state->load();
            return !storage.initialInstallVersion || *storage.initialInstallVersion == version;
        },
        true, m_state->options.log, "whether this is the first version");
}

void StatisticsLocalRecorder::recordInstaller(ParameterCommon common,
                                              RecordCompletion<ParameterInstaller> completion) {
    // Weak, so a waiting body does not keep the state alive. If the state has gone, the store is
    // left out and the completion still runs, with no result.
    std::weak_ptr<State> weak = m_state;
    // Taken at the call and not on the queue, so a long wait does not shift the time that expiries
    // are compared with.
    double date = m_state->now();
    m_ioQueue.async([weak, date, common = std::move(common), completion = std::move(completion)] {
        std::optional<Recorded<ParameterInstaller>> result;
        if (auto state = weak.lock()) {
            const std::string version = common.ver;
            // No extra check is passed: the task string holds the version, so a record waiting
            // under another version has another key and does not count.
            result = state->recordTask<ParameterInstaller>(
                hashedTaskKey(installerTaskString(version)), date, nullptr, version,
                [&](const VersionStatisticsBucket& bucket) {
                    return bucket.installer.count(hashedTaskKey(installerTaskString(version))) > 0;
                },
                [&](LocalStatisticsStorage& storage) {
                    InstallOperateType operate = InstallOperateType::install;
                    std::int64_t user = 1;
                    // On the first install the version is noted and the record says install, user
                    // 1. With 1.0 noted, a record for 1.1 says overwrite and user 2, and the noted
                    // version stays 1.0.
                    if (!storage.initialInstallVersion) {
                        storage.initialInstallVersion = version;
                    } else if (*storage.initialInstallVersion != version) {
                        operate = InstallOperateType::overwrite;
                        user = 2;
                    }
                    ParameterCommon withUser = common;
                    withUser.user = user;
                    return ParameterInstaller(std::move(withUser), operate,
                                              state->options.windowsLocaleCode());
                },
                [&](VersionStatisticsBucket& bucket, ParameterInstaller record) {
                    bucket.installer.insert_or_assign(hashedTaskKey(installerTaskString(version)),
                                                      std::move(record));
                });
        }
        // Runs on the queue, so a slow completion holds up the operations behind it. A call from
        // here to pendingBuckets is answered directly instead of waiting for itself.
        if (completion)
            completion(std::move(result));
    });
}

bool StatisticsLocalRecorder::hasActiveDay(TimePoint date) const {
    // Asked on the main thread at every capture: a file whose opens stall must not hold it.
    // Until the file has been read once the day counts as not yet recorded: recordActiveDay
    // checks the file again on the queue.
    if (auto known =
            m_state->knownActiveDay(hashedTaskKey(activeDayTaskString(date)), seconds(date)))
        return *known;
    // Read on the queue, so that a later question is answered from the file.
    m_ioQueue.async([weak = std::weak_ptr<State>(m_state)] {
        // The store is not used here; loading refills the day copy as a side effect.
        if (auto state = weak.lock())
            state->load();
    });
    return false;
}

void StatisticsLocalRecorder::recordActiveDay(ParameterCommon common, TimePoint date,
                                              RecordCompletion<ParameterUserActiveDay> completion) {
    std::weak_ptr<State> weak = m_state;
    // Marked before the write is queued, so that a second report of the day, asked while this
    // one waits on the queue, is not sent again.
    const std::string key = hashedTaskKey(activeDayTaskString(date));
    {
        std::lock_guard lock(m_state->dayMutex);
        // A key that is not there yet starts at 0. The queued body takes this count back when it
        // ends, whether or not a record was filed.
        ++m_state->daysBeingFiled[key];
    }
    m_ioQueue.async(
        [weak, date, key, common = std::move(common), completion = std::move(completion)] {
            std::optional<Recorded<ParameterUserActiveDay>> result;
            if (auto state = weak.lock()) {
                result = state->recordTask<ParameterUserActiveDay>(
                    key, seconds(date),
                    [&](const LocalStatisticsStorage& storage) {
                        // Looks through the buckets of every version: after an update in the
                        // middle of a day, the record waiting under the old version still counts
                        // for that day.
                        for (const auto& [version, bucket] : storage.buckets) {
                            if (bucket.userActiveDay.count(key))
                                return true;
                        }
                        return false;
                    },
                    common.ver,
                    [&](const VersionStatisticsBucket& bucket) {
                        return bucket.userActiveDay.count(key) > 0;
                    },
                    [&](LocalStatisticsStorage& storage) {
                        ParameterCommon withUser = common;
                        withUser.user = userNumber(storage, common.ver);
                        return ParameterUserActiveDay(std::move(withUser), storage.uuidIndentifer);
                    },
                    [&](VersionStatisticsBucket& bucket, ParameterUserActiveDay record) {
                        bucket.userActiveDay.insert_or_assign(key, std::move(record));
                    });
                // From here the file's copy answers: filed, filed before, or (a failed save) not
                // filed, so that a later report tries again.
                std::lock_guard lock(state->dayMutex);
                // With two recordings of one day queued, the count goes from 2 to 1 to 0, and the
                // mark disappears when the second has run.
                if (auto filing = state->daysBeingFiled.find(key);
                    filing != state->daysBeingFiled.end() && --filing->second == 0)
                    state->daysBeingFiled.erase(filing);
            }
            // The lock went out of scope with the block above, so the completion may call
            // hasActiveDay, which takes the same mutex.
            if (completion)
                completion(std::move(result));
        });
}

// Returns at once and adds to the count on the queue. The activity value in the template is filed
// as the caller set it.
void StatisticsLocalRecorder::countUsageEvent(std::string eventKey, std::int64_t count,
                                              ParameterUsageActive templ) {
    std::weak_ptr<State> weak = m_state;
    m_ioQueue.async([weak, eventKey = std::move(eventKey), count, templ = std::move(templ)] {
        auto state = weak.lock();
        if (!state)
            return;
        LocalStatisticsStorage storage = state->load();
        double now = state->now();
        applyUsageEvent(storage, eventKey, count, templ, now);
        state->save(std::move(storage), now);
    });
}

// For callers that have no activity value: the body works it out from the store it has just
// loaded, so nobody waits for the queue. The lambda is mutable because it changes its own copy of
// the template.
void StatisticsLocalRecorder::countUsageEventAtCurrentStatus(std::string eventKey,
                                                             std::int64_t count,
                                                             ParameterUsageActive templ) {
    std::weak_ptr<State> weak = m_state;
    m_ioQueue.async(
        [weak, eventKey = std::move(eventKey), count, templ = std::move(templ)]() mutable {
            auto state = weak.lock();
            if (!state)
                return;
            LocalStatisticsStorage storage = state->load();
            // One clock reading serves the status, the seven-day windows and the save, so they
            // cannot fall on different sides of a boundary.
            const TimePoint at = state->options.now();
            const double now = seconds(at);
            templ.actv = static_cast<std::int64_t>(monthlyStatus(storage.firstLaunchTimestamp, at));
            applyUsageEvent(storage, eventKey, count, templ, now);
            state->save(std::move(storage), now);
        });
}

// Puts the counts of a report that was not sent back into the store, where they join whatever has
// been counted since.
void StatisticsLocalRecorder::storeUnsentUsage(ParameterUsageActive report) {
    std::weak_ptr<State> weak = m_state;
    m_ioQueue.async([weak, report = std::move(report)] {
        auto state = weak.lock();
        if (!state)
            return;
        LocalStatisticsStorage storage = state->load();
        double now = state->now();
        if (!report.data.empty()) {
            // Goes through the normal counting, so the flags are worked out anew and those in the
            // report are ignored. An entry "5" added to a pending 2 makes 7.
            for (const auto& [key, texts] : report.data)
                applyUsageEvent(storage, key, unsentCount(texts), report, now);
        } else {
            // A report without entries has nothing to add up. It is kept as it is, unless usage
            // already waits for that version.
            VersionStatisticsBucket& bucket = storage.buckets[report.common.ver];
            if (!bucket.usageActive)
                bucket.usageActive = report;
        }
        state->save(std::move(storage), now);
    });
}

void StatisticsLocalRecorder::recordActiveMonth(
    ParameterCommon common, TimePoint date, RecordCompletion<ParameterUserActiveMonth> completion) {
    std::weak_ptr<State> weak = m_state;
    m_ioQueue.async([weak, date, common = std::move(common), completion = std::move(completion)] {
        std::optional<Recorded<ParameterUserActiveMonth>> result;
        if (auto state = weak.lock()) {
            // Follows the same steps as recordTask but cannot use it, as the key depends on the
            // first launch time, which is known after loading.
            LocalStatisticsStorage storage = state->load();
            const double when = seconds(date);
            ActiveUserStatus status = monthlyStatus(storage.firstLaunchTimestamp, date);
            // The first date seen becomes the launch. It goes to the file in the same save as the
            // record below.
            if (!storage.firstLaunchTimestamp)
                storage.firstLaunchTimestamp = when;
            const std::string key = hashedTaskKey(monthlyTaskString(status, date));
            bool due = true;
            if (auto done = storage.completedTasks.find(key);
                done != storage.completedTasks.end()) {
                if (!done->second.expireAt || when < *done->second.expireAt)
                    due = false;
                else
                    storage.completedTasks.erase(done);
            }
            // A record waiting under another version blocks this one too, so an update does not
            // repeat the month's report.
            for (const auto& [version, bucket] : storage.buckets) {
                if (bucket.userActiveMonth.count(key))
                    due = false;
            }
            if (due) {
                ParameterCommon withUser = common;
                withUser.user = userNumber(storage, common.ver);
                ParameterUserActiveMonth record(
                    std::move(withUser), static_cast<std::int64_t>(status), storage.uuidIndentifer);
                // Files a copy, because the original goes to the completion once the save has
                // succeeded.
                storage.buckets[common.ver].userActiveMonth.insert_or_assign(key, record);
                if (state->save(std::move(storage), when))
                    result = Recorded<ParameterUserActiveMonth>{key, std::move(record)};
            }
        }
        if (completion)
            completion(std::move(result));
    });
}

std::int64_t StatisticsLocalRecorder::usageActiveStatus(TimePoint date) const {
    // Asked on the main thread for every usage event; without an answer the event is labelled
    // as a fresh store would label it.
    return onQueueWithin(
        m_ioQueue, *m_state->options.waitLimit,
        [state = m_state, date] {
            return static_cast<std::int64_t>(
                monthlyStatus(state->load().firstLaunchTimestamp, date));
        },
        std::int64_t{0}, m_state->options.log, "the usage activity value");
}

// Takes a confirmed record out of its bucket and notes the task as completed, with the expiry that
// decides when it may be recorded again. The completion follows the save and does not tell whether
// it succeeded.
void StatisticsLocalRecorder::markCompleted(const std::string& taskKey, RecordCategory category,
                                            const std::string& version,
                                            std::function<void()> completion) {
    std::weak_ptr<State> weak = m_state;
    m_ioQueue.async([weak, taskKey, category, version, completion = std::move(completion)] {
        auto state = weak.lock();
        if (!state)
            return;
        LocalStatisticsStorage storage = state->load();
        // Empty means that no monthly record was found to tell whether the task is a one-time one;
        // the task key is then compared instead.
        std::optional<bool> oneOff;
        if (auto it = storage.buckets.find(version); it != storage.buckets.end()) {
            VersionStatisticsBucket& bucket = it->second;
            switch (category) {
            case RecordCategory::installer:
                bucket.installer.erase(taskKey);
                break;
            case RecordCategory::userActiveDay:
                bucket.userActiveDay.erase(taskKey);
                break;
            case RecordCategory::userActiveMonth:
                if (auto record = bucket.userActiveMonth.find(taskKey);
                    record != bucket.userActiveMonth.end()) {
                    // The filed record carries its own status, so this does not depend on what the
                    // status would be now.
                    oneOff =
                        record->second.actv ==
                            static_cast<std::int64_t>(ActiveUserStatus::cleanInstallFirstLaunch) ||
                        record->second.actv ==
                            static_cast<std::int64_t>(ActiveUserStatus::sameMonthAfter7Days);
                    bucket.userActiveMonth.erase(record);
                }
                break;
            // Usage stays in the bucket here: completeCategory settles it, since further events
            // may have been counted during the upload.
            case RecordCategory::usageActive:
                break;
            }
            if (bucket.isEmpty())
                storage.buckets.erase(it);
        }
        // The record may be gone already. The two one-time task strings do not depend on the date,
        // so an empty TimePoint is enough to rebuild their keys.
        if (category == RecordCategory::userActiveMonth && !oneOff) {
            oneOff = taskKey == hashedTaskKey(monthlyTaskString(
                                    ActiveUserStatus::cleanInstallFirstLaunch, TimePoint{})) ||
                     taskKey == hashedTaskKey(monthlyTaskString(
                                    ActiveUserStatus::sameMonthAfter7Days, TimePoint{}));
        }
        // The expiry is counted from this moment, not from the date of the record, which the task
        // key does not give back.
        const TimePoint now = state->options.now();
        storage.completedTasks.insert_or_assign(
            taskKey, CompletedTaskInfo{taskExpiry(category, oneOff.value_or(false), now)});
        state->save(std::move(storage), seconds(now));
        if (completion)
            completion();
    });
}

// Returns a copy of the waiting records, read from the file on the queue. The caller waits as long
// as the queue needs.
std::map<std::string, VersionStatisticsBucket> StatisticsLocalRecorder::pendingBuckets() const {
    return onQueue(m_ioQueue, [state = m_state] { return state->load().buckets; });
}

void StatisticsLocalRecorder::completeCategory(const std::string& version, RecordCategory category,
                                               std::optional<ParameterUsageActive> sent,
                                               std::function<void()> completion) {
    std::weak_ptr<State> weak = m_state;
    m_ioQueue.async(
        [weak, version, category, sent = std::move(sent), completion = std::move(completion)] {
            auto state = weak.lock();
            if (!state)
                return;
            LocalStatisticsStorage storage = state->load();
            auto it = storage.buckets.find(version);
            // For the other categories, and for a version without a bucket, there is nothing to
            // settle: the completion runs and the store is not written.
            if (category != RecordCategory::usageActive || it == storage.buckets.end()) {
                if (completion)
                    completion();
                return;
            }
            double now = state->now();
            std::optional<ParameterUsageActive> stored = std::move(it->second.usageActive);
            // Moving out of an optional leaves it engaged, hence the reset. If the old report
            // stayed, refiling below would start from its entries and bring back those already
            // accepted.
            it->second.usageActive.reset();
            if (stored) {
                // What was sent can be less than what is stored now. With 3 sent and 5 stored, 2
                // stay pending and are refiled as "2". Without a sent report the stored one counts
                // as accepted in full.
                applyAcceptedUsage(storage, sent ? *sent : *stored, now);
                // What was counted while the upload ran is still owed to the server: file it again
                // with flags worked out against what has now been reported.
                for (const auto& [key, texts] : stored->data) {
                    auto meta = storage.usageMetas.find(key);
                    // A count of 0 adds nothing; the call just files the remaining total again
                    // with new flags.
                    if (meta != storage.usageMetas.end() && meta->second.pendingTotalCount > 0)
                        applyUsageEvent(storage, key, 0, *stored, now);
                }
            }
            // Checked after the refiling, which may have put usage back into the bucket.
            if (auto after = storage.buckets.find(version);
                after != storage.buckets.end() && after->second.isEmpty())
                storage.buckets.erase(after);
            state->save(std::move(storage), now);
            if (completion)
                completion();
        });
}

// -- Rules ------------------------------------------------------------------------------------

std::string StatisticsLocalRecorder::hashedTaskKey(std::string_view taskString) {
    // The key is the hex form of the first 8 bytes of the SHA-256 of the task string. Keys are
    // kept in the file, so a change to the strings or to this length makes earlier records and
    // completions no longer match.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(taskString.data(), taskString.size(), digest, &length, EVP_sha256(), nullptr) !=
        1)
        length = 0;
    // After a failed digest the length is 0, so nothing is read from the unfilled buffer.
    return hexEncode(digest, std::min(length, 8u));
}

std::string StatisticsLocalRecorder::installerTaskString(std::string_view version) {
    return "installer|" + std::string(version);
}

std::string StatisticsLocalRecorder::activeDayTaskString(TimePoint date) {
    auto [year, month, day] = localDate(date);
    char text[48];
    // The day is the local one: 5 March 2024 gives "activeDay|2024-03-05", and the key changes at
    // local midnight. If the date cannot be converted, all three numbers are 0.
    std::snprintf(text, sizeof text, "activeDay|%04d-%02d-%02d", year, month, day);
    return text;
}

std::string StatisticsLocalRecorder::monthKey(TimePoint date) {
    auto [year, month, day] = localDate(date);
    (void)day;
    char text[32];
    // Zero-padded, so March 2024 is "2024-03". The text serves both as part of the monthly task
    // string and for telling whether two dates share a month.
    std::snprintf(text, sizeof text, "%04d-%02d", year, month);
    return text;
}

// The calendar month is compared before the seven days. Launched on 28 January, 2 February is
// already nextMonthActive after five days. Launched on 3 March at 10:00, 10 March at 10:00 is
// sameMonthAfter7Days, and one minute earlier is still cleanInstallFirstLaunch.
ActiveUserStatus StatisticsLocalRecorder::monthlyStatus(std::optional<double> firstLaunch,
                                                        TimePoint date) {
    if (!firstLaunch)
        return ActiveUserStatus::cleanInstallFirstLaunch;
    // The stored time is a floating-point number of seconds; the cast is needed to get to the
    // clock's integer ticks.
    const auto launch = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(*firstLaunch)));
    if (monthKey(launch) != monthKey(date))
        return ActiveUserStatus::nextMonthActive;
    // A date before the launch but in the same month gives a negative difference and falls through
    // to the first-launch status.
    if (seconds(date) - *firstLaunch >= kSevenDays)
        return ActiveUserStatus::sameMonthAfter7Days;
    return ActiveUserStatus::cleanInstallFirstLaunch;
}

// Gives the Unix time from which the task may be recorded again, or nothing for a task that does
// not expire.
std::optional<double> StatisticsLocalRecorder::taskExpiry(RecordCategory category, bool oneOff,
                                                          TimePoint date) {
    std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    std::tm local{};
    const bool known = localtime_r(&t, &local) != nullptr;
    // mktime normalises the overflowing day or month, which is the calendar arithmetic wanted;
    // a tm_isdst of -1 lets it find whether the new date is in summer time.
    auto midnight = [](std::tm tm) {
        tm.tm_hour = 0;
        tm.tm_min = 0;
        tm.tm_sec = 0;
        tm.tm_isdst = -1;
        return tm;
    };
    switch (category) {
    case RecordCategory::installer:
    case RecordCategory::usageActive:
        return std::nullopt;
    case RecordCategory::userActiveDay: {
        if (!known)
            return std::nullopt;
        std::tm next = midnight(local);
        // On 31 March this makes 32, which mktime turns into 1 April. A daily task completed on 5
        // March at 14:00 thus expires on 6 March at 00:00 local time.
        next.tm_mday += 1;
        const std::time_t expiry = std::mktime(&next);
        // mktime reports failure as -1, which must not be stored as an expiry: lying in the past,
        // it would be dropped at the next save.
        if (expiry == static_cast<std::time_t>(-1))
            return std::nullopt;
        return static_cast<double>(expiry);
    }
    case RecordCategory::userActiveMonth: {
        if (oneOff)
            return std::nullopt;
        std::tm first = midnight(local);
        // Set before the month is advanced: 31 January plus one month would be 31 February, which
        // mktime would carry over into March.
        first.tm_mday = 1;
        // mktime rewrites its argument, so a copy is tried and first stays as it was set.
        std::tm probe = first;
        // Without a usable calendar date the expiry is 32 days ahead, 32 * 86400 seconds, which is
        // longer than the longest month.
        if (!known || std::mktime(&probe) == static_cast<std::time_t>(-1))
            return seconds(date) + 2764800;
        std::tm next = first;
        // In December this makes month 12, which mktime turns into January of the next year.
        next.tm_mon += 1;
        const std::time_t expiry = std::mktime(&next);
        if (expiry == static_cast<std::time_t>(-1))
            return std::nullopt;
        return static_cast<double>(expiry);
    }
    }
    return std::nullopt;
}

// The first piece: "2.5.1" gives "2". A text without pieces is returned unchanged.
std::string StatisticsLocalRecorder::majorVersion(std::string_view version) {
    std::vector<std::string> pieces = versionPieces(version);
    return pieces.empty() ? std::string(version) : pieces.front();
}

std::string StatisticsLocalRecorder::minorVersionKey(std::string_view version) {
    std::vector<std::string> pieces = versionPieces(version);
    if (pieces.size() >= 3)
        return pieces[1] + "." + pieces[2];
    if (pieces.size() == 2)
        return pieces[1];
    return std::string(version);
}

// Adds the count to the event's pending total and rewrites its entry in the version's usage
// report. The entry holds five texts: total, seven-day flag, major version flag, minor version
// flag and "0"; applyAcceptedUsage reads the first four by position. It changes the store in
// memory, and the caller saves it.
void StatisticsLocalRecorder::applyUsageEvent(LocalStatisticsStorage& storage,
                                              const std::string& eventKey, std::int64_t count,
                                              const ParameterUsageActive& templ, double now) {
    const std::string& version = templ.common.ver;
    const std::string major = majorVersion(version);
    const std::string minor = minorVersionKey(version);

    UsageEventMeta meta;
    if (auto it = storage.usageMetas.find(eventKey); it != storage.usageMetas.end())
        meta = it->second;
    // Stops at the 64-bit limits, and the check below keeps a negative count from pulling the
    // total under 0.
    std::int64_t newCount = saturatingAdd(meta.pendingTotalCount, count);
    if (newCount < 0)
        newCount = 0;

    std::string sevenDayFlag = "1";
    // "0" while the last reported window is under seven days old. Reported on day 0, day 3 gives
    // "0"; day 8 gives "1" and opens a window there. On day 9, still unreported, the flag stays
    // "1" and the window start stays at day 8.
    if (meta.reported7DayWindowStart && now - *meta.reported7DayWindowStart < kSevenDays) {
        sevenDayFlag = "0";
    } else if (now - meta.active7DayWindowStart.value_or(0) >= kSevenDays) {
        meta.active7DayWindowStart = now;
    }

    std::string majorVersionFlag = "1";
    std::string minorVersionFlag = "0";
    // An empty optional equals no text, so an event not yet reported keeps "1" and "0". With major
    // 2 and minor 5.1 reported, 2.5.1 gives "0" and "0", 2.6.0 gives "0" and "1", and 3.0.0 gives
    // "1" and "0".
    if (meta.reportedMajorVersion == major) {
        majorVersionFlag = "0";
        minorVersionFlag = meta.reportedMinorVersions.count(minor) ? "0" : "1";
    } else if (meta.reportedMajorVersion) {
        // The noted minor versions belong to the old major version and would wrongly match the
        // same numbers under the new one.
        meta.reportedMajorVersion.reset();
        meta.reportedMinorVersions.clear();
    }
    meta.pendingTotalCount = newCount;
    storage.usageMetas.insert_or_assign(eventKey, meta);

    VersionStatisticsBucket bucket;
    if (auto it = storage.buckets.find(version); it != storage.buckets.end())
        bucket = it->second;
    std::map<std::string, std::vector<std::string>> data;
    std::int64_t user = userNumber(storage, version);
    if (bucket.usageActive) {
        data = bucket.usageActive->data;
        // The user number set with the first event of a waiting report is kept, while the other
        // common fields come from the latest template.
        user = bucket.usageActive->common.user;
    }
    // Replaces the event's entry with the new total, not the increment: 3 pending plus 2 files
    // "5".
    data.insert_or_assign(eventKey,
                          std::vector<std::string>{std::to_string(newCount), sevenDayFlag,
                                                   majorVersionFlag, minorVersionFlag, "0"});
    ParameterUsageActive record = templ;
    record.common.user = user;
    record.data = std::move(data);
    bucket.usageActive = std::move(record);
    storage.buckets.insert_or_assign(version, std::move(bucket));
}

// Notes what an accepted report has told the server, so that applyUsageEvent sets later flags
// against it, and takes the reported counts off the pending totals.
void StatisticsLocalRecorder::applyAcceptedUsage(LocalStatisticsStorage& storage,
                                                 const ParameterUsageActive& accepted, double now) {
    const std::string major = majorVersion(accepted.common.ver);
    const std::string minor = minorVersionKey(accepted.common.ver);
    for (const auto& [key, texts] : accepted.data) {
        UsageEventMeta meta;
        if (auto it = storage.usageMetas.find(key); it != storage.usageMetas.end())
            meta = it->second;
        // An init-capture: clang 14 cannot capture a structured binding itself.
        auto flag = [&values = texts](size_t index) {
            // A list too short for the index counts as an unset flag instead of being read past
            // its end.
            return values.size() > index && values[index] == "1";
        };
        // Uses the start of the window in which the event was counted, so a slow upload does not
        // move the seven days forward.
        if (flag(1))
            meta.reported7DayWindowStart = meta.active7DayWindowStart.value_or(now);
        if (flag(2)) {
            // A newly reported major version starts its list of minor versions afresh, with the
            // one just sent as its single member.
            meta.reportedMajorVersion = major;
            meta.reportedMinorVersions = {minor};
        } else if (flag(3)) {
            meta.reportedMinorVersions.insert(minor);
        }
        std::int64_t carried = 0;
        bool known = false;
        if (!texts.empty()) {
            const std::string& text = texts.front();
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), carried);
            known = ec == std::errc() && end == text.data() + text.size() && carried >= 0;
        }
        // Leaves what was counted after sending: 5 pending less 3 carried is 2. A first text that
        // is not a whole, non-negative number clears the total, as there is nothing to subtract.
        meta.pendingTotalCount =
            known ? std::max<std::int64_t>(0, meta.pendingTotalCount - carried) : 0;
        storage.usageMetas.insert_or_assign(key, std::move(meta));
    }
}

} // namespace zs
