/*
 * Checks UserDefaults, a store of property list values kept in memory and saved to one file per
 * folder. Each test points a store at a folder under a TempHome, changes it, and often opens a
 * second store on the same folder to see what really reached the disk. The load cases separate
 * files that are unusable, which are moved aside, from files that cannot be read, which stay put
 * and block writing. Failed saves keep the change in memory, while refused values change nothing.
 * The diagnostics and failure handlers are shared by all stores, so tests that set them clear them
 * again.
 */
#include "TempHome.h"
#include "UserDefaults.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using zs::PlistArray;
using zs::PlistData;
using zs::PlistDictionary;
using zs::PlistValue;
using zs::UserDefaults;
using zs::testing::TempHome;

namespace {

// Recognises set-aside files by the mark in their name. The folder must exist, because
// directory_iterator throws otherwise.
std::vector<fs::path> setAsideFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
            found.push_back(entry.path());
    }
    return found;
}

} // namespace

TEST(UserDefaults, ReadConversionsFollowTheStoreContract) {
    TempHome home;
    UserDefaults store(home.path() / "prefs");
    using Text = std::optional<std::string>;
    struct Case {
        const char* name;
        std::optional<PlistValue> stored; // nullopt: the key is absent
        Text text;
        std::int64_t integer;
        double real;
        bool boolean;
    };
    // Each row gives one stored value and what every typed getter makes of it. Fractions are cut
    // towards zero, so -2.75 reads as -2, not -3. Reals beyond the integer range stop at its ends:
    // 1e30 gives INT64_MAX and -inf gives INT64_MIN. Text is trimmed for numbers but returned
    // unchanged as text, and YES and true count as true although their number is 0. Data, dates
    // and containers give no text and zero, even when the bytes spell 42.
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, 0, 0, false},
        {"text", "abc", "abc", 0, 0, false},
        {"text_integer", " 42 ", " 42 ", 42, 42, true},
        {"text_real", "2.75", "2.75", 2, 2.75, true},
        {"text_zero", "0", "0", 0, 0, false},
        {"text_yes", "YES", "YES", 0, 0, true},
        {"text_true", "true", "true", 0, 0, true},
        {"text_infinite", "-inf", "-inf", INT64_MIN, -HUGE_VAL, true},
        {"integer", 7, "7", 7, 7, true},
        {"negative_integer", -3, "-3", -3, -3, true},
        {"integer_zero", 0, "0", 0, 0, false},
        {"real", 2.5, "2.5", 2, 2.5, true},
        {"negative_real", -2.75, "-2.75", -2, -2.75, true},
        {"whole_real", 5.0, "5", 5, 5, true},
        {"huge_real", 1e30, "1e+30", INT64_MAX, 1e30, true},
        {"boolean_true", true, "1", 1, 1, true},
        {"boolean_false", false, "0", 0, 0, false},
        {"data", PlistData{'4', '2'}, std::nullopt, 0, 0, false},
        {"date", zs::PlistDate{}, std::nullopt, 0, 0, false},
        {"array", PlistArray{"1"}, std::nullopt, 0, 0, false},
        {"dictionary", PlistDictionary{{"a", 1}}, std::nullopt, 0, 0, false},
    };
    // All rows share one store and one key, so each also checks that a new value fully replaces
    // one of another type. The absent row comes first, when there is nothing to remove, and
    // remove() must succeed even so.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            ASSERT_TRUE(store.set("k", *c.stored)) << store.lastError();
        else
            ASSERT_TRUE(store.remove("k"));
        EXPECT_EQ(store.object("k"), c.stored);
        EXPECT_EQ(store.string("k"), c.text);
        EXPECT_EQ(store.integer("k"), c.integer);
        EXPECT_EQ(store.doubleValue("k"), c.real);
        EXPECT_EQ(store.boolean("k"), c.boolean);
        bool isData = c.stored && c.stored->asData();
        EXPECT_EQ(store.data("k").has_value(), isData);
    }

    // NaN stands outside the table because EXPECT_EQ would fail on it even when the store is
    // right. It reads as 0 and false, although it is not equal to zero.
    ASSERT_TRUE(store.set("nan", std::nan("")));
    EXPECT_EQ(store.string("nan"), "nan");
    EXPECT_EQ(store.integer("nan"), 0);
    EXPECT_TRUE(std::isnan(store.doubleValue("nan")));
    EXPECT_FALSE(store.boolean("nan"));

    struct ListCase {
        const char* name;
        PlistValue stored;
        std::optional<std::vector<std::string>> texts;
    };
    // An empty array gives an empty list, which differs from no list at all. A single element that
    // is not text makes the whole list unavailable; it is neither converted nor left out.
    const ListCase lists[] = {
        {"texts", std::vector<std::string>{"a", "b"}, std::vector<std::string>{"a", "b"}},
        {"empty", PlistArray{}, std::vector<std::string>{}},
        {"mixed", PlistArray{"a", 1}, std::nullopt},
        {"not_an_array", "a", std::nullopt},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store.set("list", c.stored));
        EXPECT_EQ(store.stringArray("list"), c.texts);
    }
}

TEST(UserDefaults, ChangesReachTheFileAtOnce) {
    TempHome home;
    const fs::path folder = home.path() / "prefs";
    {
        UserDefaults store(folder);
        EXPECT_EQ(store.filePath(), folder / "com.zento.screenshot.plist");
        EXPECT_FALSE(fs::exists(store.filePath())) << "reading creates nothing";
        // Looking up an absent key must not create the file either; the first successful set()
        // does.
        EXPECT_EQ(store.object("missing"), std::nullopt);
        EXPECT_FALSE(fs::exists(store.filePath()));
        ASSERT_TRUE(store.set("text", "hello"));
        ASSERT_TRUE(store.setInteger("count", 3));
        ASSERT_TRUE(store.setDouble("width", 2.5));
        ASSERT_TRUE(store.setBoolean("on", true));
        ASSERT_TRUE(store.set("gone", "soon"));
        ASSERT_TRUE(store.remove("gone"));
        // Removing a key that was never stored counts as success and leaves no error.
        EXPECT_TRUE(store.remove("never there"));
        EXPECT_TRUE(store.lastError().empty());
    }
    struct stat st {};
    ASSERT_EQ(stat((folder / "com.zento.screenshot.plist").c_str(), &st), 0);
    // The mask keeps the nine permission bits, and 0600 lets the owner alone read and write the
    // preferences.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second store on the same folder has nothing in memory from the first, so what it returns
    // must have come from the file. The removed key is absent from the expected dictionary.
    UserDefaults reread(folder);
    EXPECT_EQ(reread.persistentValues(),
              (PlistDictionary{{"text", "hello"}, {"count", 3}, {"width", 2.5}, {"on", true}}));
    auto parsed = zs::parsePropertyList(zs::testing::readFile(reread.filePath()));
    ASSERT_TRUE(parsed) << parsed.error;
    // The count must be written as an integer element, so that other readers of the file see the
    // same type.
    EXPECT_EQ(parsed.value->find("count")->type(), zs::PlistType::integer);
}

TEST(UserDefaults, RegisteredDefaultsAreVolatileFallbacks) {
    TempHome home;
    UserDefaults store(home.path() / "prefs");
    store.registerDefaults({{"crash", true}, {"size", 5}});
    // A second registration adds to the first: size changes from 5 to 6 while crash stays
    // registered.
    store.registerDefaults({{"size", 6}});
    EXPECT_TRUE(store.boolean("crash"));
    EXPECT_EQ(store.integer("size"), 6);
    ASSERT_TRUE(store.setInteger("size", 9));
    EXPECT_EQ(store.integer("size"), 9);
    // The combined view lays stored values over the registered ones, so size shows 9 and crash
    // still shows its default.
    EXPECT_EQ(store.dictionaryRepresentation(), (PlistDictionary{{"crash", true}, {"size", 9}}));
    // Removing the stored 9 uncovers the registered 6 again.
    ASSERT_TRUE(store.remove("size"));
    EXPECT_EQ(store.integer("size"), 6);
    // The file exists because size was set and removed, and it now holds an empty dictionary.
    EXPECT_EQ(zs::parsePropertyList(zs::testing::readFile(store.filePath())).value,
              PlistValue(PlistDictionary{}))
        << "registered defaults never reach the file";
    EXPECT_EQ(store.persistentValues(), PlistDictionary{});

    // Registered defaults belong to one store object, so another store on the same folder does not
    // see them.
    UserDefaults other(home.path() / "prefs");
    EXPECT_EQ(other.object("crash"), std::nullopt);
}

TEST(UserDefaults, AFileThatCannotBeParsedIsSetAsideAndTheStoreStartsEmpty) {
    const std::string good = *zs::serializePropertyList(PlistDictionary{{"a", "b"}});
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The explicit lengths 10 and 11 keep the zero byte at the start of the garbage row and the
    // bytes after the bplist00 text. The array row parses correctly but has the wrong type at the
    // top, so it gives the other of the two messages accepted below.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"garbage", std::string("\x00\x01\x02not xml", 10)},
        {"binary_form", std::string("bplist00\xd1\x01\x02", 11)},
        {"not_a_dictionary", *zs::serializePropertyList(PlistArray{"a"})},
        {"hostile_entities", "<!DOCTYPE d [<!ENTITY x SYSTEM \"/etc/passwd\">]><dict/>"},
    };
    std::vector<std::string> told;
    // The callback refers to the local vector, so it has to be cleared at the end of the test,
    // before the vector is destroyed.
    UserDefaults::setDiagnostics([&](std::string_view line) { told.emplace_back(line); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that the count of one line below belongs to this row's store.
        told.clear();
        TempHome home;
        const fs::path folder = home.path() / "prefs";
        const fs::path file = folder / "com.zento.screenshot.plist";
        zs::testing::writeFile(file, c.bytes);
        UserDefaults store(folder);
        EXPECT_EQ(store.persistentValues(), PlistDictionary{});
        // Moving the bad file away frees its path, so nothing is left that a save could destroy
        // and writing stays allowed.
        EXPECT_FALSE(store.writesBlocked());
        auto aside = setAsideFiles(folder);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(zs::testing::readFile(aside[0]), c.bytes) << "nothing is lost";
        // One line with the file, the reason and the new name.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(file.string() + " "), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("set aside as " + aside[0].string()), std::string::npos);
        EXPECT_TRUE(told[0].find("cannot be parsed") != std::string::npos ||
                    told[0].find("does not hold a dictionary") != std::string::npos);
        // The same text is offered in two ways: pushed to the diagnostics callback and kept for
        // lastError().
        EXPECT_EQ(store.lastError(), told[0]);
        EXPECT_TRUE(store.setAsideAtLoad());

        // The first save creates a new file at the old path. The second store then loads it
        // without an error, which shows that the set-aside state does not outlast the store that
        // met the bad file.
        ASSERT_TRUE(store.set("fresh", 1)) << store.lastError();
        UserDefaults reread(folder);
        EXPECT_EQ(reread.persistentValues(), (PlistDictionary{{"fresh", 1}}));
        EXPECT_TRUE(reread.lastError().empty());
        EXPECT_FALSE(reread.setAsideAtLoad());
    }
    UserDefaults::setDiagnostics({});
}

TEST(UserDefaults, AnOversizedFileIsSetAsideUnread) {
    TempHome home;
    const fs::path folder = home.path() / "prefs";
    const fs::path file = folder / "com.zento.screenshot.plist";
    zs::testing::writeFile(file, "<");
    // Enlarging the file gives it a size of 1 GiB, 256 times the limit of 4 MiB, without writing
    // that much data.
    fs::resize_file(file, std::uintmax_t(1) << 30);
    UserDefaults store(folder);
    EXPECT_EQ(store.persistentValues(), PlistDictionary{});
    EXPECT_TRUE(store.setAsideAtLoad());
    EXPECT_FALSE(store.writesBlocked());
    const auto aside = setAsideFiles(folder);
    ASSERT_EQ(aside.size(), 1u);
    // The size is unchanged after the move, so the file was renamed whole and not cut down to the
    // limit.
    EXPECT_EQ(fs::file_size(aside[0]), std::uintmax_t(1) << 30);
    EXPECT_NE(store.lastError().find("cannot be used (it is larger than the limit of 4 MiB)"),
              std::string::npos)
        << store.lastError();
}

TEST(UserDefaults, AFileThatCannotBeReadIsLeftInPlaceAndNeverOverwritten) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    // Each function puts something at the preferences path that cannot be read as a file. The
    // named pipe has no writer, so a plain blocking open for reading would hang the test. In the
    // folder row, writing the inner file makes the path itself a folder with content that must
    // survive. The reason is the text the diagnostic has to contain.
    const std::vector<Case> cases = {
        {"named_pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "named pipe"},
        {"folder", [](const fs::path& p) { zs::testing::writeFile(p / "inside", "precious"); },
         "folder"},
        {"dangling_link", [](const fs::path& p) { fs::create_symlink("nowhere.plist", p); },
         "link to a missing file"},
        {"no_permission",
         [](const fs::path& p) {
             zs::testing::writeFile(p, "<plist><dict/></plist>");
             chmod(p.c_str(), 0);
         },
         "Permission denied"},
    };
    std::vector<std::string> told;
    UserDefaults::setDiagnostics([&](std::string_view line) { told.emplace_back(line); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root reads any file whatever its mode.
        if (std::string_view(c.name) == "no_permission" && geteuid() == 0)
            continue;
        told.clear();
        TempHome home;
        const fs::path folder = home.path() / "prefs";
        const fs::path file = folder / "com.zento.screenshot.plist";
        fs::create_directories(folder);
        c.make(file);
        // symlink_status() looks at the link itself, so the dangling link is seen as a link and
        // not as a missing file.
        const auto before = fs::symlink_status(file).type();

        UserDefaults store(folder);
        EXPECT_EQ(store.object("OpenLoingState"), std::nullopt);
        EXPECT_TRUE(store.writesBlocked());
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(file.string()), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(c.reason), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("left in place"), std::string::npos) << told[0];

        // set() reports failure because nothing was saved, yet the value can be read back for as
        // long as this store keeps it in memory.
        EXPECT_FALSE(store.set("a", 1));
        EXPECT_EQ(store.integer("a"), 1) << "the value stays in memory";
        EXPECT_TRUE(setAsideFiles(folder).empty());
        // The path must still hold the same kind of object: a save that renamed a new file over it
        // would turn the link or the pipe into a regular file.
        EXPECT_EQ(fs::symlink_status(file).type(), before);
        if (fs::is_directory(file)) {
            EXPECT_EQ(zs::testing::readFile(file / "inside"), "precious");
        }

        // Once the file can be read, a reset store uses it again.
        store.reset();
        // The obstacle goes away after the reset, so the next set() succeeds only if the store did
        // not settle on being blocked within reset() itself. For the link row this removes the
        // link, as remove_all() does not follow it.
        fs::remove_all(file);
        EXPECT_TRUE(store.set("b", 2)) << store.lastError();
        EXPECT_FALSE(store.writesBlocked());
    }
    UserDefaults::setDiagnostics({});
}

TEST(UserDefaults, AFolderThatCannotBeWrittenGivesAClearError) {
    TempHome home;
    const fs::path folder = home.path() / "prefs";
    // A regular file where the folder must be stops root too.
    zs::testing::writeFile(folder, "blocker");
    UserDefaults store(folder);
    std::vector<std::string> failures;
    // The handler is set for this one failed save and cleared straight after, so the later
    // failures in this test do not add to the list.
    UserDefaults::setSaveFailureHandler([&](std::string_view why) { failures.emplace_back(why); });
    EXPECT_FALSE(store.set("kept", "in memory"));
    UserDefaults::setSaveFailureHandler({});
    EXPECT_NE(store.lastError().find(folder.string()), std::string::npos) << store.lastError();
    // Comparing whole vectors checks two things at once: there was exactly one call, and it
    // carried the same text as lastError().
    EXPECT_EQ(failures, std::vector<std::string>{store.lastError()}) << "told once, with why";
    EXPECT_EQ(store.string("kept"), "in memory");
    // The removal cannot be saved, so it returns false, but it does take effect in memory, as the
    // next line shows.
    EXPECT_FALSE(store.remove("kept"));
    EXPECT_EQ(store.string("kept"), std::nullopt);
    EXPECT_FALSE(store.set("kept", "again"));

    fs::remove(folder);
    // With the blocker gone, one successful save writes everything held in memory. That is why the
    // file also contains the value of kept, whose own save failed.
    ASSERT_TRUE(store.setInteger("later", 2)) << store.lastError();
    EXPECT_TRUE(store.lastError().empty());
    UserDefaults reread(folder);
    EXPECT_EQ(reread.persistentValues(), (PlistDictionary{{"kept", "again"}, {"later", 2}}));

    if (geteuid() != 0) {
        // Mode 0500 stops changes to the folder's entries, while the file in it stays writable for
        // its owner. The save must still fail, which shows that it works through the folder and
        // does not write over the file in place. Root is not bound by the mode and skips this
        // part.
        chmod(folder.c_str(), 0500);
        EXPECT_FALSE(store.setInteger("later", 3));
        chmod(folder.c_str(), 0700);
        // Permissions are back, and a new store still reads 2: the failed save left the old file
        // whole.
        EXPECT_EQ(UserDefaults(folder).integer("later"), 2);
    }
}

TEST(UserDefaults, TextThatCannotBeWrittenIsRefused) {
    TempHome home;
    UserDefaults store(home.path() / "prefs");
    ASSERT_TRUE(store.set("name", "good"));
    const std::string before = zs::testing::readFile(store.filePath());
    // A control character, a byte that is not UTF-8, and an overlong encoding deep in an array are
    // each refused, whether in a value or in a key.
    EXPECT_FALSE(store.set("name", "bad\x01"));
    EXPECT_FALSE(store.set("bad\xff key", 1));
    EXPECT_FALSE(store.set("list", PlistArray{"ok", "\xc0\x80"}));
    EXPECT_FALSE(store.lastError().empty());
    // Unlike a failed save, a refused value does not stay in memory: name keeps its old text and
    // list does not exist.
    EXPECT_EQ(store.string("name"), "good");
    EXPECT_EQ(store.object("list"), std::nullopt);
    EXPECT_EQ(zs::testing::readFile(store.filePath()), before);
    // Every save writes the whole dictionary, so a bad value left in memory would make this one
    // fail as well.
    EXPECT_TRUE(store.set("other", 1)) << "later writes are not poisoned";
}

TEST(UserDefaults, PersistentDomainForNameReadsOtherFilesOnly) {
    TempHome home;
    const fs::path folder = home.path() / "prefs";
    zs::testing::writeFile(folder / "org.example.keys.plist",
                           *zs::serializePropertyList(PlistDictionary{{"enabled", true}}));
    zs::testing::writeFile(folder / "org.example.broken.plist", "<dict><key>");
    // This file is valid and lies one level above the preferences folder, so the lookup of
    // ../outside below would find it if the name were simply joined to the folder.
    zs::testing::writeFile(home.path() / "outside.plist",
                           *zs::serializePropertyList(PlistDictionary{{"secret", 1}}));
    UserDefaults store(folder);
    ASSERT_TRUE(store.set("mine", 1));
    EXPECT_EQ(store.persistentDomainForName("org.example.keys"),
              (PlistDictionary{{"enabled", true}}));
    // The store's own domain can be asked for by name too and includes the value just set.
    EXPECT_EQ(store.persistentDomainForName("com.zento.screenshot"),
              (PlistDictionary{{"mine", 1}}));
    EXPECT_EQ(store.persistentDomainForName("org.example.missing"), std::nullopt);
    // A broken file of another domain reads as absent. Unlike the store's own file, it is left
    // where it is.
    EXPECT_EQ(store.persistentDomainForName("org.example.broken"), std::nullopt);
    EXPECT_TRUE(fs::exists(folder / "org.example.broken.plist")) << "never set aside";
    // Names that are empty, start with a dot or contain a slash give nothing, which keeps lookups
    // inside the folder.
    for (const char* name : {"../outside", "", ".hidden", "a/b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(store.persistentDomainForName(name), std::nullopt);
    }
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    TempHome home;
    UserDefaults store(home.path() / "prefs");
    constexpr int kThreads = 4;
    constexpr int kWrites = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // run. Each thread writes its own keys, so reading back straight after a write must give
        // that thread's value whatever the others do.
        threads.emplace_back([&store, t] {
            for (int i = 0; i < kWrites; ++i) {
                std::string key = "t" + std::to_string(t) + "." + std::to_string(i);
                EXPECT_TRUE(store.setInteger(key, i));
                EXPECT_EQ(store.integer(key), i);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    UserDefaults reread(home.path() / "prefs");
    // All 4 times 25 keys, 100 in total, must be in the file. Fewer would mean that one save had
    // written an older state over a newer one.
    EXPECT_EQ(reread.persistentValues().size(), std::size_t{kThreads * kWrites});
    EXPECT_EQ(reread.integer("t3.24"), 24);
}

TEST(UserDefaults, TheStandardStoreFollowsTheConfigFolderAfterReset) {
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(&standard, &UserDefaults::standard());
    {
        TempHome home;
        // The shared store may already have settled on another folder, so it has to be reset after
        // the home changes before its path is checked.
        standard.reset();
        EXPECT_EQ(standard.filePath(),
                  home.path() / ".config/zento-screenshot/com.zento.screenshot.plist");
        standard.registerDefaults({{"registered", true}});
        ASSERT_TRUE(standard.set("where", "first home"));
        EXPECT_TRUE(fs::exists(standard.filePath()));
    }
    // The first home is gone by now. The store still holds its values until the reset, which must
    // drop both the stored and the registered ones and take up the new folder.
    TempHome second;
    standard.reset();
    EXPECT_EQ(standard.object("where"), std::nullopt);
    EXPECT_FALSE(standard.boolean("registered"));
    EXPECT_EQ(standard.filePath().parent_path(), second.path() / ".config/zento-screenshot");
    // The store lives as long as the process, so values from this test must not carry over into
    // the next one that uses it.
    standard.reset();
}
