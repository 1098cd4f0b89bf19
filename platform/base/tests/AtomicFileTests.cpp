/*
 * Runs AtomicFile's read, write, setAside and removeStaleTemporaries against real files below a
 * TempHome that each test creates for itself. Two helpers carry many of the checks: one back-dates
 * an entry so that it counts as stale without waiting, the other returns a folder's names sorted
 * so that its whole contents can be compared. A leftover temporary is judged by its name, its age
 * and its kind, so the cleanup tests vary one of these at a time. The killed-writer test produces
 * a real leftover in a forked child and then cleans it up.
 */
#include "AtomicFile.h"
#include "TempHome.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zs::testing::TempHome;

namespace {

// Sets both the access and the modification time to now minus the given span. AT_SYMLINK_NOFOLLOW
// ages a link itself and leaves its target's times alone. A failed ASSERT returns from this helper
// only: the failure is recorded, but the calling test goes on.
void age(const fs::path& path, std::chrono::seconds by) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= by.count();
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    // Directory iteration has no defined order. Sorting also puts hidden names first, because '.'
    // comes before letters, and the killed-writer test relies on that when it takes left[0].
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(AtomicFile, ReadRefusesWhatIsNotARegularFileWithoutBlocking) {
    TempHome home;
    const fs::path pipe = home.path() / "pipe";
    // Nothing ever opens this pipe for writing, so an ordinary blocking open for reading would
    // wait forever.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path folder = home.path() / "folder";
    fs::create_directories(folder);
    const fs::path dangling = home.path() / "dangling";
    fs::create_symlink("missing", dangling);
    const fs::path target = home.path() / "target";
    zs::testing::writeFile(target, "through the link");
    const fs::path link = home.path() / "link";
    fs::create_symlink("target", link);

    struct Case {
        fs::path path;
        const char* reason;
    };
    for (const Case& c : {Case{pipe, "it is a named pipe"}, Case{folder, "it is a folder"},
                          Case{dangling, "it is a link to a missing file"},
                          Case{home.path() / "absent", "No such file or directory"}}) {
        SCOPED_TRACE(c.path.string());
        // The read runs on its own thread so that the wait can be bounded. The future from
        // std::async joins in its destructor, so a reader still blocked on the pipe would also
        // hang the exit from a failed test; it has to be released first.
        auto reading = std::async(std::launch::async, [&] {
            std::string bytes = "old";
            std::string error;
            const bool ok = zs::AtomicFile::read(c.path, bytes, &error);
            return std::make_pair(ok, error);
        });
        if (reading.wait_for(5s) != std::future_status::ready) {
            // Opening the other end lets a blocked reader finish, so the test can fail cleanly.
            close(open(c.path.c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << "read blocked";
        }
        const auto [ok, error] = reading.get();
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.reason);
    }

    // A settings file that is a link to a real file, as dotfile managers make, is read.
    std::string bytes;
    EXPECT_TRUE(zs::AtomicFile::read(link, bytes));
    EXPECT_EQ(bytes, "through the link");
}

TEST(AtomicFile, StaleTemporariesOfTheFileAloneAreRemoved) {
    TempHome home;
    const fs::path folder = home.path() / "store";
    const fs::path file = folder / "records.json";
    zs::testing::writeFile(file, "kept");
    // Ageing comes after writing, because a write would set the modification time back to now.
    const auto make = [&](const std::string& name, std::chrono::seconds old) {
        zs::testing::writeFile(folder / name, "partial");
        age(folder / name, old);
    };
    make(".records.json.a1B2c3", 120s);                      // ours, stale
    make(".records.json.Zz9Yy8", 5s);                        // ours, a write may be running
    make(".records.json.tmp", 120s);                         // not the pattern
    make(".records.json.a1B2c", 120s);                       // too short
    make(".records.json.a1-2c3", 120s);                      // not mkstemp's letters
    make("records.json.a1B2c3", 120s);                       // not hidden
    make(".other.json.a1B2c3", 120s);                        // another file's
    // The suffix has the right six letters and the age is over the limit, so only being a folder
    // keeps this entry.
    fs::create_directories(folder / ".records.json.dirDIR"); // a folder
    age(folder / ".records.json.dirDIR", 120s);
    zs::testing::writeFile(home.path() / "elsewhere", "not ours");
    // Here too name and age both fit; being a link is what spares the entry, and the file it leads
    // to must keep its text.
    fs::create_symlink(home.path() / "elsewhere", folder / ".records.json.lnkLNK");
    age(folder / ".records.json.lnkLNK", 120s);

    const auto removed = zs::AtomicFile::removeStaleTemporaries(file);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], folder / ".records.json.a1B2c3");
    EXPECT_EQ(names(folder),
              (std::vector<std::string>{
                  ".other.json.a1B2c3", ".records.json.Zz9Yy8", ".records.json.a1-2c3",
                  ".records.json.a1B2c", ".records.json.dirDIR", ".records.json.lnkLNK",
                  ".records.json.tmp", "records.json", "records.json.a1B2c3"}));
    EXPECT_EQ(zs::testing::readFile(home.path() / "elsewhere"), "not ours");
    // A folder that does not exist yields an empty list, not an exception.
    EXPECT_TRUE(zs::AtomicFile::removeStaleTemporaries(home.path() / "missing" / "x").empty());
}

TEST(AtomicFile, AWriteKilledHalfwayLeavesTheOldFileAndATemporaryThatIsCleanedUp) {
    TempHome home;
    const fs::path folder = home.path() / "store";
    const fs::path file = folder / "records.json";
    zs::testing::writeFile(file, "before");
    // 64 << 20 is 67,108,864 bytes, enough to keep the child writing while the parent looks for
    // the temporary file.
    const std::string big(64 << 20, 'x');

    std::vector<std::string> left;
    // Two names in the folder mean that the old file and a temporary exist side by side. An
    // attempt in which the child finishes first leaves one name, and the loop tries again, at most
    // five times.
    for (int attempt = 0; attempt < 5 && left.size() < 2; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            zs::AtomicFile::write(file, big);
            // _exit ends the child without running exit handlers or flushing buffers copied from
            // the parent, so the test program's own shutdown does not happen twice.
            _exit(0);
        }
        // Killed as soon as its temporary file shows up, long before 64 MiB are on storage.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while ((left = names(folder)).size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        kill(child, SIGKILL);
        int status = 0;
        // Only once the child is reaped is it certain that it changes nothing more, which makes
        // the next listing final.
        waitpid(child, &status, 0);
        // Listed again because the rename may have happened between the sighting and the kill; the
        // earlier list would then name a temporary that is gone.
        left = names(folder);
        if (left.size() < 2)
            zs::testing::writeFile(file, "before"); // the write won the race; try again
    }
    ASSERT_EQ(left.size(), 2u) << "no temporary file was caught";
    EXPECT_EQ(zs::testing::readFile(file), "before");
    const fs::path temporary = folder / left[0];
    EXPECT_EQ(left[0].rfind(".records.json.", 0), 0u) << left[0];

    // Young, it may still be someone's write in progress; after a minute it is debris.
    EXPECT_TRUE(zs::AtomicFile::removeStaleTemporaries(file).empty());
    // One second past the minute, so the very file that was spared just above is now removed.
    age(temporary, 61s);
    EXPECT_EQ(zs::AtomicFile::removeStaleTemporaries(file).size(), 1u);
    EXPECT_EQ(names(folder), std::vector<std::string>{"records.json"});
}

TEST(AtomicFile, ReadStopsAtTheLimitAndTellsAnOversizedFileApart) {
    TempHome home;
    const fs::path sparse = home.path() / "sparse";
    zs::testing::writeFile(sparse, "x");
    // Growing the file leaves a hole, so 1 GiB of apparent size takes hardly any storage. That is
    // 256 times the 4 MiB limit.
    fs::resize_file(sparse, std::uintmax_t(1) << 30);
    std::string bytes;
    std::string error;
    EXPECT_FALSE(zs::AtomicFile::read(sparse, bytes, &error));
    EXPECT_TRUE(zs::AtomicFile::tooLarge(error)) << error;
    EXPECT_EQ(error, "it is larger than the limit of 4 MiB");
    EXPECT_TRUE(bytes.empty());

    // Files that tell no size (as in /proc) are cut off by the read itself.
    EXPECT_FALSE(zs::AtomicFile::read("/proc/self/maps", bytes, &error, 16));
    EXPECT_TRUE(zs::AtomicFile::tooLarge(error)) << error;
    // Under the default limit the same file is read, so the 16-byte limit alone caused the refusal
    // above.
    EXPECT_TRUE(zs::AtomicFile::read("/proc/self/maps", bytes, &error));
    EXPECT_FALSE(bytes.empty());

    // An ordinary failure has to leave a text that tooLarge() does not match, as callers tell the
    // two apart by the message.
    EXPECT_FALSE(zs::AtomicFile::read(home.path() / "absent", bytes, &error));
    EXPECT_FALSE(zs::AtomicFile::tooLarge(error));
}

TEST(AtomicFile, ALinkStaysALinkAndItsTargetIsWrittenSetAsideAndCleaned) {
    TempHome home;
    const fs::path dotfiles = home.path() / "dotfiles";
    const fs::path target = dotfiles / "settings.plist";
    zs::testing::writeFile(target, "old");
    const fs::path link = home.path() / "config/settings.plist";
    fs::create_directories(link.parent_path());
    // A relative target is resolved from the link's own folder, so "../dotfiles" is reached from
    // config, not from the working directory.
    fs::create_symlink("../dotfiles/settings.plist", link);

    std::string error;
    ASSERT_TRUE(zs::AtomicFile::write(link, "new", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(zs::testing::readFile(target), "new");
    // The link's folder holds nothing but the link, so no temporary file stayed behind on this
    // side.
    EXPECT_EQ(names(link.parent_path()), std::vector<std::string>{"settings.plist"});

    // Set aside beside the target; the link then leads to a file not made yet, which the
    // next write makes.
    const fs::path aside = zs::AtomicFile::setAside(link);
    EXPECT_EQ(aside.parent_path(), dotfiles);
    EXPECT_EQ(zs::testing::readFile(aside), "new");
    EXPECT_TRUE(fs::is_symlink(link));
    ASSERT_TRUE(zs::AtomicFile::write(link, "fresh", &error)) << error;
    EXPECT_EQ(zs::testing::readFile(target), "fresh");
    EXPECT_TRUE(fs::is_symlink(link));

    // Six letters and two minutes of age make this a stale temporary of the target. It lies in the
    // target's folder, so cleaning through the link must follow the link first.
    zs::testing::writeFile(dotfiles / ".settings.plist.AbC123", "left by a kill");
    age(dotfiles / ".settings.plist.AbC123", 2min);
    EXPECT_EQ(zs::AtomicFile::removeStaleTemporaries(link).size(), 1u);

    // A link into a folder that is not there is refused; nothing is made in its place.
    const fs::path nowhere = home.path() / "config/nowhere.plist";
    fs::create_symlink("../missing/folder/file", nowhere);
    EXPECT_FALSE(zs::AtomicFile::write(nowhere, "x", &error));
    EXPECT_TRUE(fs::is_symlink(nowhere));
}
