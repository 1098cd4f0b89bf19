/*
 * Checks how folders and preferred languages are derived from the environment, and how AtomicFile
 * writes, sets aside and fails. Tests change environment variables, permissions and files and then
 * ask again, so the answers must follow the current state and not an earlier call.
 */
#include "AtomicFile.h"
#include "Folders.h"
#include "TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using zs::testing::TempHome;

TEST(Folders, FollowTheXdgVariablesAndUserDirs) {
    TempHome home;
    EXPECT_EQ(zs::Folders::home(), home.path());
    EXPECT_EQ(zs::Folders::applicationSupport(), home.path() / ".local/share");
    EXPECT_EQ(zs::Folders::library(), home.path() / ".local/state");
    EXPECT_EQ(zs::Folders::desktop(), home.path() / "Desktop");
    // Written after desktop() has already answered once, so the file must be looked at again on
    // the next call. "$HOME" is expanded, and an absolute path is taken as it stands.
    zs::testing::writeFile(home.path() / ".config/user-dirs.dirs",
                           "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                           "XDG_PICTURES_DIR=\"/srv/pics\"\n");
    EXPECT_EQ(zs::Folders::desktop(), home.path() / "Schreibtisch");
    EXPECT_EQ(zs::Folders::pictures(), fs::path("/srv/pics"));
    // The XDG rules accept absolute paths only, so a relative value counts as unset and the
    // default returns.
    setenv("XDG_STATE_HOME", "relative/ignored", 1);
    EXPECT_EQ(zs::Folders::library(), home.path() / ".local/state");
}

TEST(Folders, TemporaryFolderMustBePrivate) {
    TempHome home;
    EXPECT_EQ(zs::Folders::temporary(), home.path() / "runtime");
    // Mode 0755 lets other users list the folder, which is enough to rule it out as a private one.
    chmod((home.path() / "runtime").c_str(), 0755);
    auto fallback = zs::Folders::temporary();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_NE(*fallback, home.path() / "runtime");
    struct stat st {};
    // lstat does not follow links, so the mode checked belongs to the returned path itself.
    ASSERT_EQ(lstat(fallback->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AtomicFile, WritesReplacesAndSetsAside) {
    TempHome home;
    // Nothing here creates a/b, so the first write has to make the missing folders.
    fs::path file = home.path() / "a/b/settings.plist";
    ASSERT_TRUE(zs::AtomicFile::write(file, "one"));
    ASSERT_TRUE(zs::AtomicFile::write(file, "two"));
    std::string bytes;
    ASSERT_TRUE(zs::AtomicFile::read(file, bytes));
    EXPECT_EQ(bytes, "two");
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(file.parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";

    fs::path first = zs::AtomicFile::setAside(file);
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(zs::AtomicFile::write(file, "three"));
    fs::path second = zs::AtomicFile::setAside(file);
    ASSERT_FALSE(second.empty());
    // Setting aside twice in quick succession must give two names, or the second file would
    // replace the first.
    EXPECT_NE(first, second);
    EXPECT_EQ(zs::testing::readFile(first), "two");
    EXPECT_EQ(zs::testing::readFile(second), "three");
    EXPECT_FALSE(fs::exists(file));
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
    TempHome home;
    fs::path file = home.path() / "dir/f";
    ASSERT_TRUE(zs::AtomicFile::write(file, "kept"));
    std::string error;
    // A regular file where the folder must be fails for root too.
    zs::testing::writeFile(home.path() / "blocker", "x");
    EXPECT_FALSE(zs::AtomicFile::write(home.path() / "blocker/f", "lost", &error));
    EXPECT_FALSE(error.empty());
    // Root is not held back by permission bits, so this part would not fail for it. Mode 0500
    // forbids new entries in the folder; the mode is put back so that the folder can be changed
    // again.
    if (geteuid() != 0) {
        chmod(file.parent_path().c_str(), 0500);
        EXPECT_FALSE(zs::AtomicFile::write(file, "lost", &error));
        chmod(file.parent_path().c_str(), 0700);
    }
    EXPECT_EQ(zs::testing::readFile(file), "kept");
}

#include "Locale.h"

TEST(Locale, TagsComeFromTheEnvironmentInGettextOrder) {
    struct Case {
        const char* name;
        const char* language;
        const char* lcAll;
        const char* lang;
        std::vector<std::string> expected;
    };
    // "fr_FR.UTF-8@euro" loses its encoding and modifier and becomes "fr-FR". The LANGUAGE list
    // comes before the locale's own tag, and under "C" it is ignored.
    const Case cases[] = {
        {"nothing_set", nullptr, nullptr, nullptr, {}},
        {"lang_only", nullptr, nullptr, "de_DE.UTF-8", {"de-DE"}},
        {"lc_all_wins_over_lang", nullptr, "fr_FR.UTF-8@euro", "de_DE.UTF-8", {"fr-FR"}},
        {"language_list_first", "pt_BR:ja", nullptr, "en_US.UTF-8", {"pt-BR", "ja", "en-US"}},
        {"language_ignored_under_c", "de", nullptr, "C", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = [](const char* n, const char* v) { v ? setenv(n, v, 1) : unsetenv(n); };
        set("LANGUAGE", c.language);
        set("LC_ALL", c.lcAll);
        // LC_MESSAGES ranks above LANG, so a value inherited from the caller's environment would
        // spoil the rows that set only LANG.
        unsetenv("LC_MESSAGES");
        set("LANG", c.lang);
        EXPECT_EQ(zs::preferredLanguages(), c.expected);
    }
}
