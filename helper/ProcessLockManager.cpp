#include "ProcessLockManager.h"

#include "Hex.h"

#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zs {

std::string ProcessLockManager::lockFileName(std::string_view target) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : target) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    unsigned char bytes[8];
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
    UniqueFd fd = m_folder->openFile(lockFileName(target), O_RDWR | O_CREAT, 0644);
    if (!fd)
        return false;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd.get(), pid.data(), pid.size(), 0);
    }
    m_lockFD = std::move(fd);
    return true;
}

void ProcessLockManager::releaseLock() {
    std::lock_guard lock(m_lock);
    if (!m_lockFD)
        return;
    ::flock(m_lockFD.get(), LOCK_UN);
    m_lockFD.reset();
}

bool ProcessLockManager::isHoldingLock() const {
    std::lock_guard lock(m_lock);
    return m_lockFD.valid();
}

} // namespace zs
