#pragma once

// The shared state of one update run: cancelled or replacing (both final), the transfer that a
// cancel must stop, and the temporary files the run must remove at its end. The coordinator,
// the pipeline, the downloader and the installer hold the same instance; every operation is
// atomic under the instance's own lock, which never takes another lock itself.

#include "WorkFolderQuota.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace zs {

/// A running transfer that can be asked to stop; cancel() may come from any thread.
class DownloadTask {
public:
    virtual ~DownloadTask() = default;
    virtual void cancel() = 0;
};

class UpdateLifecycleManager {
public:
    /// `space` is what the run may fill of the working folder; none: no limit but the caps.
    explicit UpdateLifecycleManager(std::shared_ptr<WorkFolderQuota::Account> space = nullptr)
        : m_space(std::move(space)) {}

    /// The run's account of the working folder, or null. Fixed for the run.
    WorkFolderQuota::Account* space() const { return m_space.get(); }

    bool isCancelled() const;
    bool isReplacingFiles() const;

    /// Refused (false, nothing changed) once the replacement has begun; otherwise marks the run
    /// cancelled, stops the active transfer and answers true.
    bool requestCancel();
    /// False when the run is cancelled; otherwise marks it replacing, after which no cancel is
    /// accepted.
    bool beginReplacingFiles();

    /// A task registered after a cancel is cancelled at once.
    void registerDownloadTask(std::shared_ptr<DownloadTask> task);
    void clearDownloadTask();

    void trackTempFile(std::filesystem::path location);
    /// Takes the list, then removes every entry (files and whole folders, links never followed)
    /// outside the lock; entries that cannot be removed are skipped. Never fails.
    void cleanupTempFiles();

    /// Waits up to the duration; true as soon as the run is cancelled.
    bool waitForCancellation(std::chrono::milliseconds duration) const;

private:
    const std::shared_ptr<WorkFolderQuota::Account> m_space;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_cancelled;
    bool m_isCancelled = false;
    bool m_isReplacingFiles = false;
    std::shared_ptr<DownloadTask> m_activeDownloadTask;
    std::vector<std::filesystem::path> m_trackedTempFiles;
};

} // namespace zs
