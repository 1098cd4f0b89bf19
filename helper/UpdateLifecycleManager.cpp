/*
 * Decides under one lock whether a run is cancelled or replacing: each request tests the other's
 * flag before it sets its own, so the first one wins and neither flag is ever cleared. The same
 * lock guards the active transfer and the tracked paths.
 */
#include "UpdateLifecycleManager.h"

namespace zs {

bool UpdateLifecycleManager::isCancelled() const {
    std::lock_guard lock(m_lock);
    return m_isCancelled;
}

bool UpdateLifecycleManager::isReplacingFiles() const {
    std::lock_guard lock(m_lock);
    return m_isReplacingFiles;
}

bool UpdateLifecycleManager::requestCancel() {
    std::lock_guard lock(m_lock);
    if (m_isReplacingFiles)
        return false;
    m_isCancelled = true;
    // Runs with m_lock held, and the mutex is not recursive: a task whose cancel() called back
    // into this object would deadlock.
    if (m_activeDownloadTask)
        m_activeDownloadTask->cancel();
    m_cancelled.notify_all();
    return true;
}

bool UpdateLifecycleManager::beginReplacingFiles() {
    std::lock_guard lock(m_lock);
    if (m_isCancelled)
        return false;
    m_isReplacingFiles = true;
    return true;
}

void UpdateLifecycleManager::registerDownloadTask(std::shared_ptr<DownloadTask> task) {
    std::lock_guard lock(m_lock);
    if (m_isCancelled) {
        if (task)
            task->cancel();
        return;
    }
    m_activeDownloadTask = std::move(task);
}

void UpdateLifecycleManager::clearDownloadTask() {
    std::lock_guard lock(m_lock);
    m_activeDownloadTask.reset();
}

void UpdateLifecycleManager::trackTempFile(std::filesystem::path location) {
    std::lock_guard lock(m_lock);
    m_trackedTempFiles.push_back(std::move(location));
}

void UpdateLifecycleManager::cleanupTempFiles() {
    std::vector<std::filesystem::path> files;
    {
        std::lock_guard lock(m_lock);
        // The swap empties the list, so a path tracked during the removal waits for the next call.
        files.swap(m_trackedTempFiles);
    }
    for (const auto& file : files) {
        std::error_code ignored;
        std::filesystem::remove_all(file, ignored);
    }
}

bool UpdateLifecycleManager::waitForCancellation(std::chrono::milliseconds duration) const {
    std::unique_lock lock(m_lock);
    // The flag is tested before sleeping, so an earlier cancel returns at once.
    return m_cancelled.wait_for(lock, duration, [&] { return m_isCancelled; });
}

} // namespace zs
