/*
 * Keeps one shared tally of bytes, in total and per user, which every account changes through
 * charge() under the state's mutex. An account sets the absolute size of a part, and only the
 * difference to its former size reaches the tally.
 */
#include "WorkFolderQuota.h"

#include "HelperWorkFolder.h"

#include <algorithm>
#include <sys/statvfs.h>

namespace zs {

WorkFolderQuota::WorkFolderQuota(double folderShare, double userShare)
    : m_folderShare(std::clamp(folderShare, 0.0, 1.0)),
      m_userShare(std::clamp(userShare, 0.0, 1.0)) {}

std::shared_ptr<WorkFolderQuota::Account> WorkFolderQuota::open(uid_t uid,
                                                                const HelperWorkFolder& folder) {
    struct statvfs space {};
    if (::fstatvfs(folder.fd(), &space) != 0)
        return nullptr;
    const double size = static_cast<double>(space.f_blocks) * static_cast<double>(space.f_frsize);
    const auto total = static_cast<std::uint64_t>(size * m_folderShare);
    // On a file system of 1000 MiB, shares of 0.5 and 0.5 give 500 MiB for all and 250 MiB for one
    // user.
    return open(uid, total, static_cast<std::uint64_t>(static_cast<double>(total) * m_userShare));
}

std::shared_ptr<WorkFolderQuota::Account> WorkFolderQuota::open(uid_t uid, std::uint64_t totalLimit,
                                                                std::uint64_t userLimit) {
    // The constructor is private, which rules out make_shared. The account shares the state, so it
    // may outlive the quota.
    return std::shared_ptr<Account>(
        new Account(m_state, uid, totalLimit, std::min(userLimit, totalLimit)));
}

std::uint64_t WorkFolderQuota::charged() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->total;
}

std::uint64_t WorkFolderQuota::chargedTo(uid_t uid) const {
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->users.find(uid);
    return it == m_state->users.end() ? 0 : it->second;
}

bool WorkFolderQuota::Account::charge(Part part, std::uint64_t bytes) {
    std::lock_guard lock(m_state->mutex);
    std::uint64_t& held = m_parts[static_cast<int>(part)];
    std::uint64_t& user = m_state->users[m_uid];
    if (bytes > held) {
        const std::uint64_t more = bytes - held;
        // Limits can differ between accounts, so a user may already hold more than this one's
        // limit. The min turns that into no room instead of a wrapped subtraction: limit 100 with
        // 120 held leaves 0.
        if (more > m_userLimit - std::min(user, m_userLimit) ||
            more > m_totalLimit - std::min(m_state->total, m_totalLimit)) {
            // The lookup above inserted an entry for a new user; a refusal must leave none behind.
            if (user == 0)
                m_state->users.erase(m_uid);
            return false;
        }
        user += more;
        m_state->total += more;
    } else {
        user -= held - bytes;
        m_state->total -= held - bytes;
    }
    held = bytes;
    if (user == 0)
        m_state->users.erase(m_uid);
    return true;
}

std::uint64_t WorkFolderQuota::Account::charged(Part part) const {
    std::lock_guard lock(m_state->mutex);
    return m_parts[static_cast<int>(part)];
}

void WorkFolderQuota::Account::releaseAll() {
    charge(Part::package, 0);
    charge(Part::unpacked, 0);
}

} // namespace zs
