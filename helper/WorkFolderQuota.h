#pragma once

// What the runs may fill of the working folder, which lies in /run (memory): all runs together
// a fraction of its file system, one user's runs a fraction of that, so no peer can fill /run
// and none can keep another user's update out. Each run charges what it writes to an account
// of its user before it writes it; a run refused more stops, and its clean-up gives all back.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <sys/types.h>

namespace zs {

class HelperWorkFolder;

class WorkFolderQuota {
public:
    /// `folderShare` of the folder's file system for all runs, `userShare` of that for one user.
    WorkFolderQuota(double folderShare, double userShare);

    class Account;
    /// An account of the user for one run, with the limits of the folder's file system as it is
    /// now; no value when its size cannot be read.
    std::shared_ptr<Account> open(uid_t uid, const HelperWorkFolder& folder);
    /// The same with limits given in bytes (tests).
    std::shared_ptr<Account> open(uid_t uid, std::uint64_t totalLimit, std::uint64_t userLimit);

    /// What all runs, and one user's runs, hold now.
    std::uint64_t charged() const;
    std::uint64_t chargedTo(uid_t uid) const;

private:
    struct State {
        mutable std::mutex mutex;
        std::uint64_t total = 0;
        std::map<uid_t, std::uint64_t> users;
    };

    const double m_folderShare;
    const double m_userShare;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class WorkFolderQuota::Account {
public:
    /// The package being downloaded and the bundle unpacked from it.
    enum class Part { package, unpacked };

    ~Account() { releaseAll(); }
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    /// Sets what the part holds. Less is always granted; more only while the run's user and all
    /// runs stay within their limits, else false and nothing changes.
    bool charge(Part part, std::uint64_t bytes);
    std::uint64_t charged(Part part) const;
    /// Gives everything back (the run's files are gone).
    void releaseAll();

    std::uint64_t totalLimit() const { return m_totalLimit; }
    std::uint64_t userLimit() const { return m_userLimit; }

    /// Bytes a file of this size takes in the folder: whole pages.
    static std::uint64_t pages(std::uint64_t bytes) { return (bytes + 4095) / 4096 * 4096; }

private:
    friend class WorkFolderQuota;
    Account(std::shared_ptr<State> state, uid_t uid, std::uint64_t totalLimit,
            std::uint64_t userLimit)
        : m_state(std::move(state)), m_uid(uid), m_totalLimit(totalLimit), m_userLimit(userLimit) {}

    const std::shared_ptr<State> m_state;
    const uid_t m_uid;
    const std::uint64_t m_totalLimit;
    const std::uint64_t m_userLimit;
    // Guarded by the state's mutex.
    std::uint64_t m_parts[2] = {0, 0};
};

} // namespace zs
