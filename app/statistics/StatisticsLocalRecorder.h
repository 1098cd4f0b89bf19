#pragma once

#include "Dispatch.h"
#include "LocalStatisticsStorage.h"
#include "ParameterCommon.h"
#include "StatisticsEnums.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

/// The local record store of the statistics client: every report is filed in the record file
/// before it is sent and stays there until the server has accepted it. Every operation runs on
/// the serial queue "com.zento.statistics.localRecorder" and reads and writes the whole file;
/// nothing is kept in memory between operations. Never throws to its callers.
///
/// Waiting operations block the caller until the queue has answered (called from the queue
/// itself they run inline); the one the launch asks and usageActiveStatus give up after
/// Options::waitLimit. Queued
/// operations return at once and hold the recorder weakly: when it is gone by the time the body
/// runs, a record completion receives nothing and nothing else happens. Completions run on the
/// queue.
class StatisticsLocalRecorder {
public:
    enum class RecordCategory { installer, userActiveDay, userActiveMonth, usageActive };

    using TimePoint = std::chrono::system_clock::time_point;

    /// A newly filed record and its task key, to be sent by the client.
    template <typename Record>
    struct Recorded {
        std::string taskKey;
        Record record;
    };
    /// Receives the record to send, or nothing: the task is completed or pending already, or
    /// saving failed.
    template <typename Record>
    using RecordCompletion = std::function<void(std::optional<Recorded<Record>>)>;

    struct Options {
        /// The current time. Default: the system clock.
        std::function<TimePoint()> now;
        /// The install report's geo value when a record is built. Default: the system facts'
        /// windowsLocaleCode().
        std::function<std::string()> windowsLocaleCode;
        /// Where the store's diagnostic lines go. Default: zs::logPrint.
        std::function<void(std::string_view)> log;
        /// How long isInitialInstallVersion and usageActiveStatus wait for the
        /// queue before they answer as a fresh store would (logged). Default: 2 s.
        std::optional<std::chrono::milliseconds> waitLimit;
    };

    /// A store over the given file; an empty path means there is no usable folder, so every
    /// save fails with a log line. Its first queued work removes stale temporary files that
    /// interrupted saves of the file left (AtomicFile::removeStaleTemporaries).
    ///
    /// A file that was read but cannot be decoded is set aside at the next save; one that
    /// cannot be read at all (no permission, not a regular file) is left as it is and saves
    /// fail while it is there. Each is logged in one line naming the file and the reason.
    explicit StatisticsLocalRecorder(std::filesystem::path fileURL, Options options = {});
    ~StatisticsLocalRecorder();
    StatisticsLocalRecorder(const StatisticsLocalRecorder&) = delete;
    StatisticsLocalRecorder& operator=(const StatisticsLocalRecorder&) = delete;

    /// The process's one store, over defaultFileURL() of the application's identifier; made on
    /// first use, never released.
    static StatisticsLocalRecorder& shared();

    /// "<Application Support>/<bundle identifier>/Statistic/statistics_records.json", creating
    /// the folders; when they cannot be made (logged) or there is no identifier, the same name
    /// in "Statistic" under the private temporary folder; empty when that is refused too.
    static std::filesystem::path
    defaultFileURL(const std::optional<std::string>& bundleIdentifier,
                   const std::function<void(std::string_view)>& log = nullptr);

    const std::filesystem::path& fileURL() const { return m_fileURL; }
    const DispatchQueue& ioQueue() const { return m_ioQueue; }

    // -- Install, daily-active and usage bookkeeping ------------------------------------------

    /// Waits (bounded). True when no initial install version is stored or it equals the
    /// version; true also when the queue did not answer in time.
    bool isInitialInstallVersion(const std::string& version) const;
    /// Queued. Files the install report of common.ver unless its task is completed or pending:
    /// operate 1 and user 1 for the version first installed (which it stores on the first
    /// call), operate 3 and user 2 for any other.
    void recordInstaller(ParameterCommon common,
                         RecordCompletion<ParameterInstaller> completion = {});
    /// Never waits: answers from the file as last read or written, and from the days being
    /// filed. True when the date's daily task is completed and not expired, or pending in any
    /// version's bucket; false before the file has been read (recordActiveDay checks again),
    /// and the file is then read on the queue.
    bool hasActiveDay(TimePoint date) const;
    /// Queued. Files the daily-active report of the date unless that day's task is completed
    /// or pending under any version.
    void recordActiveDay(ParameterCommon common, TimePoint date,
                         RecordCompletion<ParameterUserActiveDay> completion = {});
    /// Queued. Counts the event into the pending usage record of template.common.ver. When the
    /// save fails the event is not counted (logged).
    void countUsageEvent(std::string eventKey, std::int64_t count, ParameterUsageActive templ);
    /// Queued. As countUsageEvent, with templ.actv set on the queue to what usageActiveStatus
    /// answers then: the caller never waits for the file.
    void countUsageEventAtCurrentStatus(std::string eventKey, std::int64_t count,
                                        ParameterUsageActive templ);
    /// Queued. Merges a usage report whose sending failed: each data entry counts its first
    /// text (anything not an integer of at least 2 counts as 1).
    void storeUnsentUsage(ParameterUsageActive report);
    // -- Monthly-active rule --------------------------------------------------------------------

    /// Queued. Files the monthly report the date is due for: status 0 ("activeMonth|init_0") at
    /// the first request, which also stores the first launch; 1 ("activeMonth|day7_1") from
    /// seven days after it while the month is the same; 2 ("activeMonth|yyyy-MM") in any other
    /// month. Nothing when that task is completed and not expired, pending under any version,
    /// or the save failed (then no first launch is stored either).
    void recordActiveMonth(ParameterCommon common, TimePoint date,
                           RecordCompletion<ParameterUserActiveMonth> completion = {});
    /// Waits, at most Options::waitLimit (then 0, logged). The raw monthly status of the date
    /// against the stored first launch (0 when none is stored); reads only.
    std::int64_t usageActiveStatus(TimePoint date) const;

    // -- Completion of accepted reports -------------------------------------------------------

    /// Queued; for installer, userActiveDay and userActiveMonth. Removes the task's pending
    /// record from the version's bucket (dropping a bucket left empty) and enters the task as
    /// completed with its expiry at the current time, also when no record was pending. The
    /// completion runs at the end, also when the save failed; not at all when the recorder is
    /// gone.
    void markCompleted(const std::string& taskKey, RecordCategory category,
                       const std::string& version, std::function<void()> completion = {});

    /// Waits. The pending records of every version (a copy of the file's buckets).
    std::map<std::string, VersionStatisticsBucket> pendingBuckets() const;
    /// Queued; only usageActive is handled. After the server accepted the pending usage record
    /// of the version: its flags mark what was reported, the counts it carried (those of
    /// `sent`, the record as it was sent, else the stored one) are subtracted, and events
    /// counted after the upload began stay pending. The completion runs at the end, also when
    /// the save failed; not at all when the recorder is gone.
    void completeCategory(const std::string& version, RecordCategory category,
                          std::optional<ParameterUsageActive> sent = std::nullopt,
                          std::function<void()> completion = {});

    // -- Rules, usable without a file -----------------------------------------------------------

    /// The first 16 lower-case hexadecimal characters of the SHA-256 digest of the UTF-8 text.
    static std::string hashedTaskKey(std::string_view taskString);
    /// "installer|" followed by the version.
    static std::string installerTaskString(std::string_view version);
    /// "activeDay|yyyy-MM-dd" of the date in the local calendar and time zone.
    static std::string activeDayTaskString(TimePoint date);
    /// The first "."-separated piece (empty pieces dropped); the whole text when there is none.
    static std::string majorVersion(std::string_view version);
    /// Pieces two and three joined by "." (three or more pieces), the second (two pieces),
    /// else the whole text.
    static std::string minorVersionKey(std::string_view version);
    /// "yyyy-MM" of the date in the local calendar and time zone.
    static std::string monthKey(TimePoint date);
    /// The monthly status of the date given the first launch (seconds since 1970), if any.
    static ActiveUserStatus monthlyStatus(std::optional<double> firstLaunch, TimePoint date);
    /// When a task completed at the date stops counting as completed (seconds since 1970):
    /// never for installer and one-off monthly tasks, the next local midnight for daily ones,
    /// the first instant of the next local month for other monthly ones; never for usage.
    static std::optional<double> taskExpiry(RecordCategory category, bool oneOff, TimePoint date);
    /// Counts one event into a loaded storage at the time now (seconds since 1970).
    static void applyUsageEvent(LocalStatisticsStorage& storage, const std::string& eventKey,
                                std::int64_t count, const ParameterUsageActive& templ, double now);
    /// Updates the metas for an accepted usage record at the time now: the seven-day window and
    /// versions it flagged become reported, and each event's pending count drops by the count
    /// the record carried (to 0 when that text is not a number).
    static void applyAcceptedUsage(LocalStatisticsStorage& storage,
                                   const ParameterUsageActive& accepted, double now);

    struct State;

private:
    std::filesystem::path m_fileURL;
    std::shared_ptr<State> m_state;
    DispatchQueue m_ioQueue;
};

} // namespace zs
