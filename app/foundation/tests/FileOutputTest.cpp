/*
 * Checks that FileOutput saves data without ever replacing what already has the name, and that
 * DisplayFormatting shortens paths under the home folder. writeWithoutOverwriting tries the wanted
 * name, then numbered ones, and returns the path it really used, so callers must go by the result
 * and not by their target. Failures other than a taken name are thrown as std::system_error.
 * Saving passes through a hidden temporary, and removeStaleTemporaries clears away those an
 * interrupted save left. All files lie in a temporary home made for each test.
 */
#include "FileOutput.h"

#include "DisplayFormatting.h"
#include "TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zs {
namespace {

namespace fs = std::filesystem;

TEST(FileOutput, NumbersTheNameUntilItIsFree) {
    testing::TempHome home;
    const fs::path folder = home.path() / "shots";
    fs::create_directories(folder);
    struct Case {
        std::string target;
        std::vector<std::string> existing;
        std::string expected;
    };
    // The number goes before the last extension only, so a.b.png becomes a.b_1.png; a name without
    // extension gets it at the end. Counting starts at 1 and stops at the first free name.
    const std::vector<Case> cases = {
        {"Shot.png", {}, "Shot.png"},
        {"Shot.png", {"Shot.png"}, "Shot_1.png"},
        {"Shot.png", {"Shot.png", "Shot_1.png"}, "Shot_2.png"},
        {"a.b.png", {"a.b.png"}, "a.b_1.png"},
        {"notes", {"notes"}, "notes_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " -> " + c.expected);
        // Emptied for each case, since a Shot.png left by the previous one would shift the
        // expected number.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& name : c.existing) {
            testing::writeFile(folder / name, "old " + name);
        }
        const fs::path written = FileOutput::writeWithoutOverwriting("new", folder / c.target);
        EXPECT_EQ(written, folder / c.expected);
        EXPECT_EQ(testing::readFile(written), "new");
        for (const auto& name : c.existing) {
            EXPECT_EQ(testing::readFile(folder / name), "old " + name);
        }
    }
}

TEST(FileOutput, SavingTwiceKeepsBoth) {
    testing::TempHome home;
    const fs::path target = home.path() / "Shot.png";
    EXPECT_EQ(FileOutput::writeWithoutOverwriting("first", target), target);
    EXPECT_EQ(FileOutput::writeWithoutOverwriting("second", target), home.path() / "Shot_1.png");
    EXPECT_EQ(testing::readFile(target), "first");
    EXPECT_EQ(testing::readFile(home.path() / "Shot_1.png"), "second");
}

// A link counts as a taken name even when its target is missing. Shot_1.png dangles, so a check
// that follows links would call it free, and writing through it would create "missing".
TEST(FileOutput, NeverFollowsOrReplacesALinkAtTheName) {
    testing::TempHome home;
    const fs::path elsewhere = home.path() / "precious.txt";
    testing::writeFile(elsewhere, "keep me");
    fs::create_symlink(elsewhere, home.path() / "Shot.png");
    fs::create_symlink(home.path() / "missing", home.path() / "Shot_1.png");
    const fs::path written = FileOutput::writeWithoutOverwriting("image", home.path() / "Shot.png");
    EXPECT_EQ(written, home.path() / "Shot_2.png");
    EXPECT_EQ(testing::readFile(elsewhere), "keep me");
    EXPECT_FALSE(fs::exists(home.path() / "missing"));
}

TEST(FileOutput, RacingWritersEachGetTheirOwnFile) {
    testing::TempHome home;
    const fs::path target = home.path() / "Shot.png";
    constexpr int kWriters = 8;
    // Sized before the threads start, so each writes only its own element and no lock is needed.
    std::vector<fs::path> written(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
        threads.emplace_back([&, i] {
            // Each writer fills its data with one letter of its own, so mixed or cut content would
            // show in the comparison below.
            const QByteArray data = QByteArray(4096, char('a' + i));
            written[std::size_t(i)] = FileOutput::writeWithoutOverwriting(data, target);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<fs::path> distinct(written.begin(), written.end());
    EXPECT_EQ(distinct.size(), std::size_t(kWriters));
    for (int i = 0; i < kWriters; ++i) {
        EXPECT_EQ(testing::readFile(written[std::size_t(i)]), std::string(4096, char('a' + i)));
    }
}

TEST(FileOutput, OtherFailuresAreThrown) {
    testing::TempHome home;
    EXPECT_THROW(FileOutput::writeWithoutOverwriting("x", home.path() / "no-such-folder" / "a.png"),
                 std::system_error);
    if (::geteuid() != 0) { // root ignores the folder's permissions
        const fs::path locked = home.path() / "locked";
        fs::create_directories(locked);
        ::chmod(locked.c_str(), 0500);
        try {
            // Mode 0500 lets the folder be read and entered but no entry be created. This must
            // surface as an error, not as a taken name to be numbered further.
            FileOutput::writeWithoutOverwriting("x", locked / "a.png");
            ADD_FAILURE() << "expected a permission error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::permission_denied);
        }
        ::chmod(locked.c_str(), 0700);
    }
}

TEST(DisplayFormatting, AbbreviatesTheHomeFolder) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // The home folder is matched by whole path components: /Users/u12 begins with the same text as
    // /Users/u1 but stays as it is. "." and doubled slashes are removed.
    const std::vector<Case> cases = {
        {"/Users/u1", "~"},
        {"/Users/u1/", "~"},
        {"/Users/u1/Desktop/x.png", "~/Desktop/x.png"},
        {"/Users/u1/./Desktop//x.png", "~/Desktop/x.png"},
        {"/Users/u12/x.png", "/Users/u12/x.png"},
        {"/tmp/x.png", "/tmp/x.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DisplayFormatting::abbreviatedPath(c.path, "/Users/u1"), c.expected);
    }
    // Without a second argument the current home folder is used, which TempHome has redirected.
    testing::TempHome home;
    EXPECT_EQ(DisplayFormatting::abbreviatedPath(home.path() / "Pictures" / "a.png"),
              "~/Pictures/a.png");
}

TEST(FileOutput, WritesThroughAHiddenTemporaryWithTheUsualModeAndSweepsOldLeftovers) {
    testing::TempHome home;
    const fs::path folder = home.path() / "shots";
    fs::create_directories(folder);
    // A fixed umask makes the result predictable: 0666 without 022 is 0644. It applies to the
    // whole process, so it is put back right after the save.
    const mode_t previous = ::umask(022);
    const fs::path written = FileOutput::writeWithoutOverwriting("picture", folder / "a.png");
    ::umask(previous);
    EXPECT_EQ(testing::readFile(written), "picture");
    EXPECT_EQ(fs::status(written).permissions(), fs::perms(0644));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"a.png"}) << "no temporary is left";

    // What a killed save left: ours when old enough; anything else never.
    const fs::path old = folder / ".zento-screenshot-save.Ab12Cd";
    const fs::path young = folder / ".zento-screenshot-save.Ef34Gh";
    // Gets the same age as the old file, so only its different prefix can save it from removal.
    const fs::path other = folder / ".other.Ab12Cd";
    for (const fs::path& file : {old, young, other})
        testing::writeFile(file, "cut");
    struct timespec times[2];
    // Sets access and modification time 120 seconds back. The young file keeps its fresh time and
    // must survive, as it could belong to a save still running.
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 120;
    times[1] = times[0];
    for (const fs::path& file : {old, other})
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(FileOutput::removeStaleTemporaries(folder), std::vector<fs::path>{old});
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(other));
}

} // namespace
} // namespace zs
