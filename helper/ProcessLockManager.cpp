/*
 * Guards one file lock per manager: the descriptor, the file name and the folder it was opened in
 * change together under the mutex, and a process-wide counter follows each successful take and
 * release. A folder must be set before a lock can be taken. Taking opens and locks the file, then
 * proves that the name still leads to it; releasing works in the opposite order and does nothing
 * when no lock is held.
 */
#include "ProcessLockManager.h"

#include "Hex.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

namespace {

std::atomic<int> g_heldLocks{0};

// A holder removes its file before it unlocks, so a lock taken on a file that no longer has the
// name (or whose name now stands for another file) is a lock on nothing.
constexpr int kLockAttempts = 8;

} // namespace

int ProcessLockManager::heldLocks() {
    return g_heldLocks.load();
}

std::string ProcessLockManager::lockFileName(std::string_view target) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : target) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    unsigned char bytes[8];
    // Filled from the last byte backwards, so the digits read like the number itself: an empty
    // target leaves the start value and gives "ZentoUpdater_cbf29ce484222325.lock".
    for (int i = 7; i >= 0; --i, hash >>= 8)
        bytes[i] = static_cast<unsigned char>(hash);
    return "ZentoUpdater_" + hexEncode(bytes, sizeof bytes) + ".lock";
}

void ProcessLockManager::setFolder(std::shared_ptr<const HelperWorkFolder> folder) {
    std::lock_guard lock(m_lock);
    m_folder = std::move(folder);
}

bool ProcessLockManager::acquireLock(std::string_view target) {
    std::lock_guard lock(m_lock);
    if (m_lockFD || !m_folder)
        return false;
    const std::string name = lockFileName(target);
    UniqueFd fd;
    for (int attempt = 0; !fd; ++attempt) {
        if (attempt == kLockAttempts)
            return false;
        UniqueFd opened = m_folder->openFile(name, O_RDWR | O_CREAT, 0644);
        if (!opened)
            return false;
        // The lock belongs to this one opening of the file, so a second manager in the same
        // process is refused just like another process, and at once instead of waiting.
        if (::flock(opened.get(), LOCK_EX | LOCK_NB) != 0)
            return false;
        struct stat held {};
        struct stat named {};
        if (::fstat(opened.get(), &held) == 0 &&
            ::fstatat(m_folder->fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            fd = std::move(opened);
    }
    // Emptied first, so that a longer number from a leftover file leaves no digits behind. The
    // lock does not depend on this text, hence the ignored write result.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd.get(), pid.data(), pid.size(), 0);
    }
    m_lockFD = std::move(fd);
    m_lockName = name;
    // Kept apart from m_folder, so a later setFolder cannot make the release remove a name in the
    // wrong folder.
    m_lockFolder = m_folder;
    g_heldLocks.fetch_add(1);
    return true;
}

void ProcessLockManager::releaseLock() {
    std::lock_guard lock(m_lock);
    if (!m_lockFD)
        return;
    ::unlinkat(m_lockFolder->fd(), m_lockName.c_str(), 0);
    ::flock(m_lockFD.get(), LOCK_UN);
    m_lockFD.reset();
    m_lockName.clear();
    m_lockFolder.reset();
    g_heldLocks.fetch_sub(1);
}

bool ProcessLockManager::isHoldingLock() const {
    std::lock_guard lock(m_lock);
    return m_lockFD.valid();
}

} // namespace zs
