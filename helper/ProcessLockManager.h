#pragma once

// One update run per application at a time, across the helper's connections and across
// processes: an exclusive advisory lock on a lock file in the helper's private working folder,
// named after the FNV-1a hash of the target text. The file lives only as long as its run: the
// holder removes it before it lets go, and whoever locks a file checks that it still has that
// name, so a file removed under a waiting opener is never taken for the lock. The system drops
// the lock with the descriptor, so a file left by an ended process never blocks a later run.

#include "HelperWorkFolder.h"
#include "UniqueFd.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zs {

class ProcessLockManager {
public:
    explicit ProcessLockManager(std::shared_ptr<const HelperWorkFolder> folder = nullptr)
        : m_folder(std::move(folder)) {}
    ~ProcessLockManager() { releaseLock(); }
    ProcessLockManager(const ProcessLockManager&) = delete;
    ProcessLockManager& operator=(const ProcessLockManager&) = delete;

    /// The folder that holds the lock files; set before acquiring.
    void setFolder(std::shared_ptr<const HelperWorkFolder> folder);

    /// True when this manager now holds the target's lock. False when it already holds one
    /// (for any target), has no folder, the file cannot be opened, or the lock is held elsewhere.
    bool acquireLock(std::string_view target);
    /// Removes the lock file, then lets go of it.
    void releaseLock();
    bool isHoldingLock() const;

    /// Locks held by all managers of this process.
    static int heldLocks();

    /// "ZentoUpdater_" + 16 lower-case hexadecimal digits of the 64-bit FNV-1a hash of the
    /// target's bytes exactly as given + ".lock".
    static std::string lockFileName(std::string_view target);

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const HelperWorkFolder> m_folder;
    UniqueFd m_lockFD;
    std::string m_lockName;
    std::shared_ptr<const HelperWorkFolder> m_lockFolder;
};

} // namespace zs
