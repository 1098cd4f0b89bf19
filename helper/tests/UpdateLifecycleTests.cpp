/*
 * Tests the parts an update run relies on: the lock per target, the private work folder, the
 * choice between cancelling and replacing, the clean-up of temporary files and the disk quota.
 * Tests that touch the disk work below a fresh temporary folder, and the lock tests first open a
 * work folder there, because a manager without one gets no lock. Everything happens in one
 * process, so rival runs are played by separate managers, accounts or descriptors.
 */
#include "HelperWorkFolder.h"
#include "ProcessLockManager.h"
#include "UniqueFd.h"
#include "UpdateLifecycleManager.h"
#include "WorkFolderQuota.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;

// Declared first in the tests that use it, so it is destroyed last, after the folders and managers
// that work below it.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // A writable array, because mkdtemp replaces the X's in place.
        char name[] = "/tmp/zs-lifecycle-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
};

// Counts instead of setting a flag, so that a task cancelled twice would be noticed.
struct CountingTask : DownloadTask {
    int cancels = 0;
    void cancel() override { ++cancels; }
};

TEST(ProcessLockManager, LockFileNamesHashTheTargetAsGiven) {
    const struct {
        const char* name;
        std::string target;
        const char* file;
    } rows[] = {
        {"empty", "", "ZentoUpdater_cbf29ce484222325.lock"},
        {"oneLetter", "a", "ZentoUpdater_af63dc4c8601ec8c.lock"},
        {"bundle", "/opt/Zento Screenshot.app", nullptr},
    };
    // A row without a file name has just its length checked. The empty target also gets a full
    // name of the usual length, with no special case.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = ProcessLockManager::lockFileName(row.target);
        if (row.file) {
            EXPECT_EQ(file, row.file);
        }
        EXPECT_EQ(file.size(), std::string("ZentoUpdater_0123456789abcdef.lock").size());
    }
    // The target is not normalised before hashing: a trailing slash gives another lock file.
    // Callers must spell a target the same way for two runs to exclude each other.
    EXPECT_NE(ProcessLockManager::lockFileName("/opt/Zento Screenshot.app"),
              ProcessLockManager::lockFileName("/opt/Zento Screenshot.app/"));
}

TEST(ProcessLockManager, OneRunPerTargetAcrossManagers) {
    TempFolder temp;
    const auto folder = HelperWorkFolder::open(temp.path / "run");
    ASSERT_TRUE(folder);
    ProcessLockManager first(folder);
    ProcessLockManager second(folder);
    EXPECT_FALSE(ProcessLockManager().acquireLock("/opt/A.app")) << "no folder, no lock";

    ASSERT_TRUE(first.acquireLock("/opt/A.app"));
    std::ifstream in(temp.path / "run" / ProcessLockManager::lockFileName("/opt/A.app"));
    std::string pid;
    std::getline(in, pid);
    EXPECT_EQ(pid, std::to_string(::getpid()));

    // The lock goes with the open file and not with the process, so two managers here conflict as
    // two processes would.
    EXPECT_FALSE(second.acquireLock("/opt/A.app")) << "held through another open file";
    EXPECT_TRUE(second.acquireLock("/opt/B.app"));
    // Nobody holds C, so this refusal can come only from the lock that the manager already has on
    // A.
    EXPECT_FALSE(first.acquireLock("/opt/C.app")) << "a manager holds one lock at a time";
    first.releaseLock();
    second.releaseLock();
    EXPECT_TRUE(fs::is_empty(temp.path / "run")) << "the lock files went with their runs";
    // The count is static and covers the managers of the whole process. Both had a lock a moment
    // ago, so zero shows that each release was counted.
    EXPECT_EQ(ProcessLockManager::heldLocks(), 0);
    EXPECT_TRUE(second.acquireLock("/opt/A.app"));
    EXPECT_EQ(ProcessLockManager::heldLocks(), 1);
    EXPECT_TRUE(fs::exists(temp.path / "run" / ProcessLockManager::lockFileName("/opt/A.app")));
}

TEST(ProcessLockManager, AFileRemovedUnderALateOpenerIsNotTakenForTheLock) {
    TempFolder temp;
    const auto folder = HelperWorkFolder::open(temp.path / "run");
    ASSERT_TRUE(folder);
    const fs::path file = temp.path / "run" / ProcessLockManager::lockFileName("/opt/A.app");
    ProcessLockManager holder(folder);
    ASSERT_TRUE(holder.acquireLock("/opt/A.app"));
    // Opened while the holder had it, as another process would, and locked once it is gone.
    UniqueFd stale(::open(file.c_str(), O_RDWR));
    ASSERT_TRUE(stale);
    holder.releaseLock();
    // This succeeds because the release removed the name as well as the lock, leaving the
    // descriptor on a file that no path leads to. If that counted as holding the target, the next
    // manager would be shut out by a lock nobody can find.
    ASSERT_EQ(::flock(stale.get(), LOCK_EX | LOCK_NB), 0);
    ProcessLockManager next(folder);
    EXPECT_TRUE(next.acquireLock("/opt/A.app")) << "the stale lock holds no name";
    // The refusal shows that the manager above locked the file that now bears the name, where
    // later openers will look.
    EXPECT_FALSE(ProcessLockManager(folder).acquireLock("/opt/A.app"));
}

TEST(HelperWorkFolder, OnlyAPrivateFolderOfOursIsUsed) {
    TempFolder temp;
    const auto created = HelperWorkFolder::open(temp.path / "new");
    ASSERT_TRUE(created);
    struct stat info {};
    ASSERT_EQ(::stat((temp.path / "new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    fs::create_directory(temp.path / "open");
    // Set explicitly, because the umask may narrow the mode a new folder gets. The folder has to
    // be open to others for the refusal to mean anything.
    fs::permissions(temp.path / "open", fs::perms(0755));
    // The link leads to the folder accepted above, so it is refused for being a link and not for
    // what it points to.
    fs::create_directory_symlink(temp.path / "new", temp.path / "link");
    std::ofstream(temp.path / "file") << "x";
    for (const char* name : {"open", "link", "file"}) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_FALSE(HelperWorkFolder::open(temp.path / name, &error));
        EXPECT_FALSE(error.empty());
    }
    // Files below it are never reached through a link.
    fs::create_symlink("/etc/passwd", temp.path / "new" / "pkg.zip");
    // Both targets exist, the second being the file written above, so neither refusal is merely a
    // missing file.
    EXPECT_FALSE(created->openFile("pkg.zip", O_RDONLY));
    EXPECT_FALSE(created->openFile("../file", O_RDONLY));
    const std::string uuid = HelperWorkFolder::newUUID();
    EXPECT_EQ(uuid.size(), 36u);
    // Character 14 is the version digit of a UUID: eight digits, a hyphen, four digits and a
    // hyphen come before it. A 4 marks a random one.
    EXPECT_EQ(uuid[14], '4');
    EXPECT_NE(uuid, HelperWorkFolder::newUUID());
}

// Whichever of requestCancel and beginReplacingFiles comes first wins, and the other then returns
// false. The two blocks try both orders, each with a fresh manager.
TEST(UpdateLifecycleManager, CancelAndReplacingExcludeEachOther) {
    {
        UpdateLifecycleManager lifecycle;
        auto early = std::make_shared<CountingTask>();
        lifecycle.registerDownloadTask(early);
        EXPECT_TRUE(lifecycle.requestCancel());
        EXPECT_EQ(early->cancels, 1);
        auto late = std::make_shared<CountingTask>();
        lifecycle.registerDownloadTask(late);
        EXPECT_EQ(late->cancels, 1) << "a task made after the cancel is stopped at once";
        EXPECT_FALSE(lifecycle.beginReplacingFiles());
        EXPECT_TRUE(lifecycle.isCancelled());
        // A zero timeout is enough, since the cancel has already happened. In the other block
        // nothing was cancelled, so the wait runs out and returns false.
        EXPECT_TRUE(lifecycle.waitForCancellation(std::chrono::milliseconds(0)));
    }
    {
        UpdateLifecycleManager lifecycle;
        auto task = std::make_shared<CountingTask>();
        lifecycle.registerDownloadTask(task);
        lifecycle.clearDownloadTask();
        EXPECT_TRUE(lifecycle.beginReplacingFiles());
        EXPECT_FALSE(lifecycle.requestCancel());
        EXPECT_FALSE(lifecycle.isCancelled());
        EXPECT_EQ(task->cancels, 0);
        EXPECT_FALSE(lifecycle.waitForCancellation(std::chrono::milliseconds(1)));
    }
}

TEST(UpdateLifecycleManager, CleanupRemovesWhatIsLeftOnce) {
    TempFolder temp;
    UpdateLifecycleManager lifecycle;
    fs::create_directories(temp.path / "Work_1/a/b");
    std::ofstream(temp.path / "Work_1/a/b/file") << "x";
    std::ofstream(temp.path / "pkg.zip") << "zip";
    std::ofstream(temp.path / "outside") << "kept";
    fs::create_symlink(temp.path / "outside", temp.path / "Work_1/link");
    // A path that does not exist comes first, to show that it does not keep the later entries from
    // being removed.
    lifecycle.trackTempFile(temp.path / "gone");
    lifecycle.trackTempFile(temp.path / "Work_1");
    lifecycle.trackTempFile(temp.path / "pkg.zip");
    lifecycle.cleanupTempFiles();
    EXPECT_FALSE(fs::exists(temp.path / "Work_1"));
    EXPECT_FALSE(fs::exists(temp.path / "pkg.zip"));
    EXPECT_EQ(std::ifstream(temp.path / "outside").get(), 'k') << "links are not followed";
    // The same path is created again: a second clean-up that still remembered it would delete the
    // new file.
    std::ofstream(temp.path / "pkg.zip") << "again";
    lifecycle.cleanupTempFiles();
    EXPECT_TRUE(fs::exists(temp.path / "pkg.zip")) << "the list was emptied";
}

TEST(WorkFolderQuota, UsersAndAllRunsStayWithinTheirLimits) {
    using Part = WorkFolderQuota::Account::Part;
    // These shares play no part here, because the limits are handed to open() directly as byte
    // counts.
    WorkFolderQuota quota(0.25, 0.5);
    // All runs 100 bytes, one user 50.
    const auto first = quota.open(1, 100, 50);
    const auto second = quota.open(1, 100, 50);
    const auto other = quota.open(2, 100, 50);
    const auto third = quota.open(3, 100, 50);
    // A charge sets the amount of one part and does not add to it. Here 30 for the package and 20
    // unpacked bring user 1 to the limit of 50, so even one byte through the user's second account
    // is refused.
    EXPECT_TRUE(first->charge(Part::package, 30));
    EXPECT_TRUE(first->charge(Part::unpacked, 20));
    EXPECT_FALSE(second->charge(Part::package, 1)) << "the user's share is used up";
    EXPECT_TRUE(other->charge(Part::package, 40));
    EXPECT_FALSE(third->charge(Part::package, 11)) << "all runs hold 90 of 100";
    EXPECT_EQ(third->charged(Part::package), 0u) << "a refusal changes nothing";
    // Exactly reaching a limit is allowed: 50 + 40 + 10 = 100.
    EXPECT_TRUE(third->charge(Part::package, 10));
    EXPECT_EQ(quota.charged(), 100u);
    // The package part drops from 30 to 10, which leaves 30 on this account and 80 in total. That
    // makes room for the 20 charged next, bringing user 1 back to 50 and the total to 100.
    EXPECT_TRUE(first->charge(Part::package, 10)) << "less is always granted";
    EXPECT_TRUE(second->charge(Part::package, 20));
    EXPECT_EQ(quota.chargedTo(1), 50u);
    first->releaseAll();
    // Releasing the first account gives back its 10 + 20. User 1 keeps the 20 of the second
    // account, and the total is 40 + 10 + 20 = 70.
    EXPECT_EQ(quota.chargedTo(1), 20u);
    EXPECT_EQ(quota.charged(), 70u);
    // Sizes are rounded up to whole pages of 4096 bytes, and zero stays zero.
    EXPECT_EQ(WorkFolderQuota::Account::pages(1), 4096u);
    EXPECT_EQ(WorkFolderQuota::Account::pages(4096), 4096u);
    EXPECT_EQ(WorkFolderQuota::Account::pages(0), 0u);
}

TEST(WorkFolderQuota, TheLimitsAreSharesOfTheFoldersFileSystem) {
    TempFolder temp;
    const auto folder = HelperWorkFolder::open(temp.path / "run");
    ASSERT_TRUE(folder);
    struct statvfs space {};
    ASSERT_EQ(::fstatvfs(folder->fd(), &space), 0);
    // Block counts are in units of f_frsize, so the product is the size of the whole file system
    // and not its free space.
    const double size = double(space.f_blocks) * double(space.f_frsize);
    WorkFolderQuota quota(0.25, 0.5);
    const auto account = quota.open(1, *folder);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->totalLimit(), std::uint64_t(size * 0.25));
    // The user's share is taken from the total limit, not from the file system: of 1,000,000 bytes
    // all runs would get 250,000 and one user 125,000.
    EXPECT_EQ(account->userLimit(), std::uint64_t(double(account->totalLimit()) * 0.5));
}

} // namespace
} // namespace zs
