/*
 * Checks typed access to a preferences store: numbers are clamped, lists trimmed and deduplicated,
 * folders and file name templates resolved, counters advanced, and values wrapped as plain objects
 * or JSON data. Fixture tests work on a store inside a temporary home. Several tables put a raw
 * value under a key, read it through Preferences or a wrapper, then look at the raw value again,
 * so unwanted writes show up as well as wrong results. Some tests open a second store on the same
 * folder to see what was saved.
 */
#include "Preferences.h"
#include "TempHome.h"
#include "UserDefaultWrapper.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace fs = std::filesystem;
namespace keys = zs::PreferenceKeys;
using zs::PlistArray;
using zs::PlistData;
using zs::PlistValue;
using zs::Preferences;
using zs::UserDefaults;
using zs::UserDefaultWrapper;
using zs::testing::TempHome;
using Texts = std::vector<std::string>;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    // Must stay declared before m_store: members are initialised in this order, and the store's
    // folder comes from m_home.path().
    TempHome m_home;
    UserDefaults m_store{m_home.path() / "prefs"};

    // Puts a key into a given state; nullopt removes it, so a table row can ask for absence.
    // ASSERT_TRUE returns only from put, so the calling test runs on after a failed write.
    void put(std::string_view key, const std::optional<PlistValue>& value) {
        if (value)
            ASSERT_TRUE(m_store.set(key, *value)) << m_store.lastError();
        else
            ASSERT_TRUE(m_store.remove(key));
    }
};

// Equality that also holds for NaN: the written form of both.
std::optional<std::string> written(const std::optional<PlistValue>& value) {
    // NaN never equals itself, so two stored NaNs can only be matched through their serialized
    // text.
    return value ? zs::serializePropertyList(*value) : std::nullopt;
}

struct Shortcut {
    int keyCode = 0;
    int modifiers = 0;
    std::string display;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
// Generates to_json and from_json with the member names as JSON keys. The from_json throws when a
// key is missing, which is the situation of the missing_field row.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Shortcut, keyCode, modifiers, display)

enum class Mode { normal, silent };

} // namespace

// Ties Mode to its stored text. It stands outside the unnamed namespace because a specialization
// must be declared in a scope that encloses the primary template.
template <>
struct zs::RawValueTraits<Mode> {
    using Raw = std::string;
    static Raw toRaw(Mode mode) { return mode == Mode::normal ? "normal" : "silent"; }
    static std::optional<Mode> fromRaw(const Raw& raw) {
        if (raw == "normal")
            return Mode::normal;
        if (raw == "silent")
            return Mode::silent;
        return std::nullopt;
    }
};

// A key's text is the name its stored values are found under, so changing it would orphan them.
// The literals are repeated in full, odd spellings such as OpenLoingState included, so that an
// edited constant fails here.
TEST(PreferenceKeys, KeepTheirPersistedSpelling) {
    const std::pair<std::string_view, const char*> table[] = {
        {keys::lastMarkerLineWidth, "lastMarkerLineWidth"},
        {keys::windowShadowEnabled, "windowShadowEnabled"},
        {keys::windowShadowSize, "windowShadowSize"},
        {keys::recentEmojis, "recentEmojis"},
        {keys::lastBeautifyShadowSize, "lastBeautifyShadowSize"},
        {keys::lastBeautifyPadding, "lastBeautifyPadding"},
        {keys::lastBeautifyEnabled, "lastBeautifyEnabled"},
        {keys::beautifyAutoEnabled, "beautifyAutoEnabled"},
        {keys::beautifyToolbarPresetIDs, "beautifyToolbarPresetIDs"},
        {keys::lastBeautifyPresetID, "lastBeautifyPresetID"},
        {keys::editorShortcutConfiguration, "editor.shortcutConfiguration.v1"},
        {keys::screenshotSaveDirectory, "screenshotSaveDirectory"},
        {keys::imageFilenameTemplate, "imageFilenameTemplate"},
        {keys::filenameCounterPrefix, "filenameCounter."},
        {keys::filenameDailyCounterPrefix, "filenameDailyCounter."},
        {keys::filenameDailyCounterDayPrefix, "filenameDailyCounterDay."},
        {keys::pkgInsur, "pkg_insur_key"},
        {keys::openLoginState, "OpenLoingState"},
        {keys::autoUpdateState, "AutomUpdateState"},
        {keys::isFirstStartup, "isFirstStartup"},
        {keys::crashOnExceptions, "NSApplicationCrashOnExceptions"},
        {keys::appSelectedLanguage, "AppSelectedLanguage"},
        {keys::appleLanguages, "AppleLanguages"},
        {keys::captureAreaShortcutKey, "captureArea_shortcutKey"},
        {keys::captureWindowShortcutKey, "captureWindow_shortcutKey"},
        {keys::captureEntireScreenShortcutKey, "captureEntireScreen_shortcutKey"},
        {keys::scrollingCaptureShortcutKey, "scrollingCapture_shortcutKey"},
        {keys::updateIntervalNum, "update_interval_num"},
        {keys::autoUpdateIntervalNum, "autoUpdate_interval_num"},
        {keys::hasPendingMandatoryUpdate, "has_pending_mandatory_update"},
    };
    for (const auto& [constant, spelling] : table)
        EXPECT_EQ(constant, spelling);
    EXPECT_EQ(UserDefaults::kStandardDomain, "com.zento.screenshot");
}

// The marker width is held to 1..10 with 5 for a missing key, the shadow size to 6..60 with 22. A
// present but unusable marker width does not give the default: non-numeric text and NaN read as
// the lower bound 1, and infinity as 10.
TEST_F(PreferencesTest, NumbersAreClampedOnReading) {
    using Reader = std::function<double(UserDefaults&)>;
    const Reader marker = [](UserDefaults& s) { return Preferences::lastMarkerLineWidth(s); };
    const Reader shadow = [](UserDefaults& s) { return Preferences::windowShadowSize(s); };
    struct Case {
        const char* name;
        std::string_view key;
        std::optional<PlistValue> stored;
        Reader read;
        double expected;
    };
    const Case cases[] = {
        {"marker_absent", keys::lastMarkerLineWidth, std::nullopt, marker, 5},
        {"marker_below", keys::lastMarkerLineWidth, 0.5, marker, 1},
        {"marker_above", keys::lastMarkerLineWidth, 12.0, marker, 10},
        {"marker_inside", keys::lastMarkerLineWidth, 7.5, marker, 7.5},
        {"marker_integer", keys::lastMarkerLineWidth, 3, marker, 3},
        {"marker_numeric_text", keys::lastMarkerLineWidth, "8", marker, 8},
        {"marker_other_text", keys::lastMarkerLineWidth, "wide", marker, 1},
        {"marker_nan", keys::lastMarkerLineWidth, std::nan(""), marker, 1},
        {"marker_infinite", keys::lastMarkerLineWidth, HUGE_VAL, marker, 10},
        {"shadow_absent", keys::windowShadowSize, std::nullopt, shadow, 22},
        {"shadow_below", keys::windowShadowSize, 3.0, shadow, 6},
        {"shadow_above", keys::windowShadowSize, 100.0, shadow, 60},
        {"shadow_inside", keys::windowShadowSize, 30.0, shadow, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.key, c.stored);
        EXPECT_EQ(c.read(m_store), c.expected);
        // Clamping affects the returned value alone: 12 reads as 10 but stays stored as 12.
        EXPECT_EQ(written(m_store.object(c.key)), written(c.stored)) << "reading writes nothing";
    }

    EXPECT_FALSE(Preferences::windowShadowEnabled(m_store));
    put(keys::windowShadowEnabled, true);
    EXPECT_TRUE(Preferences::windowShadowEnabled(m_store));
    put(keys::windowShadowEnabled, "no");
    EXPECT_FALSE(Preferences::windowShadowEnabled(m_store));
}

// The setter clamps before it stores, so 12 is stored as 10 and NaN as 1, and the value read back
// equals the stored one.
TEST_F(PreferencesTest, MarkerWidthIsStoredAsADoubleWithTheReadersClamp) {
    const std::pair<double, double> cases[] = {{8, 8}, {0.5, 1}, {12, 10}, {std::nan(""), 1}};
    for (const auto& [given, stored] : cases) {
        Preferences::setLastMarkerLineWidth(given, m_store);
        EXPECT_EQ(written(m_store.object(keys::lastMarkerLineWidth)), written(PlistValue(stored)));
        EXPECT_EQ(Preferences::lastMarkerLineWidth(m_store), stored);
    }
}

// Without a shadow size, the first read derives one from lastBeautifyPadding and stores it. A
// finite number is clamped to 6..60, so a padding of 80 gives 60; text, infinity or no padding
// gives 24. A shadow size that is already present is not rewritten: 70 reads as 60 and NaN as 24,
// yet both stay as they were.
TEST_F(PreferencesTest, BeautifyShadowSizeMigratesFromThePadding) {
    struct Case {
        const char* name;
        std::optional<PlistValue> padding;
        std::optional<PlistValue> shadow;
        double expected;
        std::optional<PlistValue> shadowAfter;
    };
    const Case cases[] = {
        {"padding_clamped", 80.0, std::nullopt, 60, 60.0},
        {"padding_in_range", 12, std::nullopt, 12, 12.0},
        {"padding_below", 3.0, std::nullopt, 6, 6.0},
        {"nothing_to_migrate", std::nullopt, std::nullopt, 24, 24.0},
        {"padding_not_a_number", "30", std::nullopt, 24, 24.0},
        {"padding_infinite", HUGE_VAL, std::nullopt, 24, 24.0},
        {"shadow_wins", 80.0, 10.0, 10, 10.0},
        {"shadow_clamped", std::nullopt, 70.0, 60, 70.0},
        {"shadow_not_finite", std::nullopt, std::nan(""), 24, std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are set for each row, since an earlier row's read may have stored a shadow
        // size that would win over the padding.
        put(keys::lastBeautifyPadding, c.padding);
        put(keys::lastBeautifyShadowSize, c.shadow);
        EXPECT_EQ(Preferences::lastBeautifyShadowSize(m_store), c.expected);
        EXPECT_EQ(written(m_store.object(keys::lastBeautifyShadowSize)), written(c.shadowAfter));
        EXPECT_EQ(m_store.object(keys::lastBeautifyPadding), c.padding) << "the legacy key stays";
    }
    // The migrated value reached the file, not just memory.
    put(keys::lastBeautifyShadowSize, std::nullopt);
    put(keys::lastBeautifyPadding, 40.0);
    Preferences::lastBeautifyShadowSize(m_store);
    // A second store on the same folder shares no memory with m_store, so it has to find the 40 on
    // disk.
    EXPECT_EQ(UserDefaults(m_home.path() / "prefs").doubleValue(keys::lastBeautifyShadowSize), 40);
}

// Entries are trimmed, blanks and repeats dropped, and the first spelling seen is kept. The limit
// counts what is kept: x, x, blank, y, z with a limit of 2 gives x and y, not x alone.
TEST_F(PreferencesTest, ListsAreTrimmedDedupedAndLimited) {
    const std::string e = "e\xcc\x81";     // e + combining acute
    const std::string eAcute = "\xc3\xa9"; // the same letter as one code point
    Texts twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back("item" + std::to_string(i));
    struct Case {
        const char* name;
        Texts input;
        int limit;
        Texts expected;
    };
    // The literal with the Unicode blanks is split before B because a hex escape takes in all hex
    // digits that follow, and B is one. The two forms of the accented letter count as one entry,
    // while A and a stay two.
    const Case cases[] = {
        {"trim_and_dedupe", {" 😀", "😀", "", "🎉 "}, 10, {"😀", "🎉"}},
        {"line_breaks_and_unicode_blanks",
         {"\n\tA\r\n", "\xe3\x80\x80"
                       "B\xc2\xa0"},
         10,
         {"A", "B"}},
        {"canonical_equivalents_are_equal", {e, eAcute}, 10, {e}},
        {"case_counts", {"A", "a"}, 10, {"A", "a"}},
        {"first_ten_kept", twelve, 10, Texts(twelve.begin(), twelve.begin() + 10)},
        {"limit_counts_kept_entries", {"x", "x", " ", "y", "z"}, 2, {"x", "y"}},
        {"limit_zero", {"x"}, 0, {}},
        {"blanks_only", {" ", "\n", ""}, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Preferences::normalizedStringList(c.input, c.limit), c.expected);
    }
    EXPECT_EQ(Preferences::normalizedRecentEmojis(twelve).size(), 10u);

    Preferences::setRecentEmojis({" 😀", "😀", "", "🎉 "}, m_store);
    EXPECT_EQ(m_store.stringArray(keys::recentEmojis), (Texts{"😀", "🎉"}));
    Preferences::setRecentEmojis({" ", ""}, m_store);
    EXPECT_EQ(m_store.object(keys::recentEmojis), std::nullopt) << "an empty list removes the key";

    // Nine entries are one more than the toolbar list keeps, so item8 is dropped.
    Texts nine(twelve.begin(), twelve.begin() + 9);
    Preferences::setBeautifyToolbarPresetIDs(nine, m_store);
    EXPECT_EQ(m_store.stringArray(keys::beautifyToolbarPresetIDs),
              Texts(nine.begin(), nine.begin() + 8));
    Preferences::setBeautifyToolbarPresetIDs({}, m_store);
    EXPECT_EQ(m_store.object(keys::beautifyToolbarPresetIDs), std::nullopt);
}

// Setting the newer key also removes beautifyAutoEnabled, in memory and on disk. The old flag is
// true and the new value false, so a leftover flag would contradict the setting.
TEST_F(PreferencesTest, BeautifyEnabledRemovesTheLegacyFlag) {
    put(keys::beautifyAutoEnabled, true);
    Preferences::setLastBeautifyEnabled(false, m_store);
    EXPECT_EQ(m_store.object(keys::lastBeautifyEnabled), PlistValue(false));
    EXPECT_EQ(m_store.object(keys::beautifyAutoEnabled), std::nullopt);
    EXPECT_EQ(UserDefaults(m_home.path() / "prefs").object(keys::beautifyAutoEnabled),
              std::nullopt);
}

// The stored text is trimmed, a leading ~ becomes the home folder, and dot segments and doubled
// slashes are folded. Blank, absent or non-text values give the desktop folder. Expected paths
// lack a trailing slash, which matters because fs::path treats /a and /a/ as different.
TEST_F(PreferencesTest, FoldersResolveAgainstHomeAndTheUserDirs) {
    const fs::path home = m_home.path();
    struct Case {
        const char* name;
        std::optional<PlistValue> stored;
        fs::path expected;
    };
    const Case cases[] = {
        {"absent", std::nullopt, home / "Desktop"},
        {"blanks_only", " \t\n", home / "Desktop"},
        {"tilde_with_blanks", "  ~/Pictures/Shots/  ", home / "Pictures/Shots"},
        {"tilde_alone", "~", home},
        {"dot_dot", "/tmp/../var", "/var"},
        {"dots_and_slashes", "/srv/./shots//2026/", "/srv/shots/2026"},
        {"tilde_inside_is_literal", "/srv/~/x", "/srv/~/x"},
        {"not_text", PlistArray{"/srv"}, home / "Desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(keys::screenshotSaveDirectory, c.stored);
        EXPECT_EQ(Preferences::screenshotSaveDirectory(m_store), c.expected);
    }
    // A relative path is resolved against the working directory, and the fallback is ignored once
    // a path is given.
    EXPECT_EQ(Preferences::resolveDirectoryPath("shots", "/unused"), fs::current_path() / "shots");
    EXPECT_EQ(Preferences::resolveDirectoryPath(std::nullopt, "/a/b/../c/"), fs::path("/a/c"));

    // These two checks must precede the writing of user-dirs.dirs: without an entry there, the
    // folder is home plus a plain name, which the caller supplies in the case of Bureau.
    EXPECT_EQ(Preferences::documentsDirectory(), home / "Documents");
    EXPECT_EQ(Preferences::userDirectory(zs::UserFolderKind::desktop, "Bureau"), home / "Bureau");
    // From here on the same calls must follow the file, with $HOME expanded. A result cached by
    // the calls above would fail.
    zs::testing::writeFile(home / ".config/user-dirs.dirs",
                           "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(Preferences::documentsDirectory(), home / "Dokumente");
    put(keys::screenshotSaveDirectory, std::nullopt);
    EXPECT_EQ(Preferences::screenshotSaveDirectory(m_store), home / "Schreibtisch");
}

// A blank or missing template gives the default. Numbers and Booleans are read as text, so 42
// becomes "42" and true becomes "1", while data gives the default.
TEST_F(PreferencesTest, FilenameTemplateIsTrimmedOrTheDefault) {
    struct Case {
        const char* name;
        std::optional<PlistValue> stored;
        std::string expected;
    };
    const Case cases[] = {
        {"absent", std::nullopt, "ScreenShot_{date}_{time}"},
        {"blanks_only", "  \n\t", "ScreenShot_{date}_{time}"},
        {"trimmed", "  Shot {counter}\n", "Shot {counter}"},
        {"number_as_text", 42, "42"},
        {"not_text", true, "1"},
        {"data", PlistData{'x'}, "ScreenShot_{date}_{time}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(keys::imageFilenameTemplate, c.stored);
        EXPECT_EQ(Preferences::imageFilenameTemplate(m_store), c.expected);
    }
    // Only the given text is trimmed; the default comes back with its blanks.
    EXPECT_EQ(Preferences::trimmedOrDefault(std::nullopt, " default "), " default ");
}

// Each kind has its own count, and with a day given the count restarts at 1 when the stored day
// differs. The third argument decides whether the result is stored, so a number can be previewed
// without using it up.
TEST_F(PreferencesTest, CountersCountPerKindAndDay) {
    using zs::Preferences;
    // Plain counter: asking without storing gives the same value every time.
    EXPECT_EQ(Preferences::nextFilenameCounter("image", std::nullopt, false, m_store), 1);
    EXPECT_EQ(Preferences::nextFilenameCounter("image", std::nullopt, false, m_store), 1);
    EXPECT_EQ(m_store.persistentValues().size(), 0u);
    EXPECT_EQ(Preferences::nextFilenameCounter("image", std::nullopt, true, m_store), 1);
    EXPECT_EQ(Preferences::nextFilenameCounter("image", std::nullopt, true, m_store), 2);
    EXPECT_EQ(m_store.integer("filenameCounter.image"), 2);
    EXPECT_EQ(Preferences::nextFilenameCounter("recording", std::nullopt, true, m_store), 1);

    struct Case {
        const char* name;
        std::optional<PlistValue> storedDay;
        std::optional<PlistValue> storedCount;
        std::int64_t expected;
    };
    // Stored types are read leniently: the number 20261231 matches the day given as text, and a
    // count of "9" is followed by 10. The largest 64-bit count cannot be increased without
    // overflow, so it is followed by 1.
    const Case cases[] = {
        {"same_day", "20261231", 4, 5},
        {"earlier_day", "20261230", 4, 1},
        {"no_day_stored", std::nullopt, 4, 1},
        {"same_day_no_count", "20261231", std::nullopt, 1},
        {"day_stored_as_number", 20261231, 4, 5},
        {"count_stored_as_text", "20261231", "9", 10},
        {"count_at_the_limit", "20261231", std::numeric_limits<std::int64_t>::max(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("filenameDailyCounterDay.image", c.storedDay);
        put("filenameDailyCounter.image", c.storedCount);
        // The call that stores nothing comes first, because the storing call below changes the day
        // and count that both depend on.
        EXPECT_EQ(Preferences::nextFilenameCounter("image", "20261231", false, m_store),
                  c.expected);
        EXPECT_EQ(m_store.object("filenameDailyCounterDay.image"), c.storedDay) << "not stored";
        EXPECT_EQ(Preferences::nextFilenameCounter("image", "20261231", true, m_store), c.expected);
        // The day is stored as text whatever was there before, so the day_stored_as_number row
        // also ends with a string.
        EXPECT_EQ(m_store.object("filenameDailyCounterDay.image"), PlistValue("20261231"));
        EXPECT_EQ(m_store.object("filenameDailyCounter.image"), PlistValue(c.expected));
    }

    // The plain counter has the same limit; the 2 that follows shows that the restart at 1 was
    // stored.
    put("filenameCounter.image", std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Preferences::nextFilenameCounter("image", std::nullopt, true, m_store), 1);
    EXPECT_EQ(Preferences::nextFilenameCounter("image", std::nullopt, true, m_store), 2);
}

// For bool, int and string the wrapper stores an ordinary property list value instead of JSON. A
// stored value it cannot use reads as the wrapper's default and is left in place.
TEST_F(PreferencesTest, WrapperStoresPlainValuesAsObjects) {
    UserDefaultWrapper<std::string> source("pkg_insur_key", "other", &m_store);
    UserDefaultWrapper<bool> login("OpenLoingState", true, &m_store);
    EXPECT_FALSE(fs::exists(m_store.filePath())) << "creation touches nothing";
    EXPECT_EQ(source.value(), "other");
    EXPECT_TRUE(login.value());
    EXPECT_FALSE(fs::exists(m_store.filePath()));

    source.setValue("insur-value");
    EXPECT_EQ(m_store.object("pkg_insur_key"), PlistValue("insur-value")) << "text, not JSON";
    EXPECT_EQ(source.value(), "insur-value");
    login.setValue(false);
    EXPECT_EQ(m_store.object("OpenLoingState"), PlistValue(false));
    EXPECT_FALSE(login.value());

    struct Case {
        const char* name;
        PlistValue stored;
        bool expected;
    };
    // The default of login is true, so an expected true means that the stored value was rejected.
    // The text "false" and the integer 0 are not taken as Booleans, while data holding the JSON
    // word false is decoded.
    const Case cases[] = {
        {"text", "false", true},
        {"integer", 0, true},
        {"json_data", PlistData{'f', 'a', 'l', 's', 'e'}, false},
        {"stored_false", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("OpenLoingState", c.stored);
        EXPECT_EQ(login.value(), c.expected);
        EXPECT_EQ(m_store.object("OpenLoingState"), c.stored) << "reading leaves it alone";
    }

    UserDefaultWrapper<int> interval("update_interval_num", 1, &m_store);
    interval.setValue(30);
    EXPECT_EQ(m_store.object("update_interval_num"), PlistValue(30)) << "an integer, not JSON";
    EXPECT_EQ(interval.value(), 30);
    // 2 to the power of 40 does not fit a 32-bit int, so the default 1 comes back, not a truncated
    // number.
    put("update_interval_num", std::int64_t{1} << 40);
    EXPECT_EQ(interval.value(), 1) << "too large for an int";

    // Without a store argument the wrapper uses the standard store; only the addresses are
    // compared here.
    UserDefaultWrapper<std::string> onStandard("k", "d");
    EXPECT_EQ(&onStandard.storage(), &UserDefaults::standard());
}

// A type with JSON conversions is stored as data holding compact JSON. Data that cannot be decoded
// into the whole type reads as the fallback and stays stored.
TEST_F(PreferencesTest, WrapperStoresCodableValuesAsJsonData) {
    const Shortcut fallback{19, 0x120000, "⇧⌘2"};
    UserDefaultWrapper<Shortcut> area("captureArea_shortcutKey", fallback, &m_store);
    EXPECT_EQ(area.value(), fallback);

    const Shortcut chosen{20, 0x180000, "⌥⌘3"};
    area.setValue(chosen);
    auto stored = m_store.data("captureArea_shortcutKey");
    ASSERT_TRUE(stored.has_value());
    const std::string json(stored->begin(), stored->end());
    EXPECT_EQ(nlohmann::json::parse(json),
              nlohmann::json({{"keyCode", 20}, {"modifiers", 0x180000}, {"display", "⌥⌘3"}}));
    // Neither the keys nor the values hold a space, so one could only come from formatting.
    EXPECT_EQ(json.find(' '), std::string::npos) << "compact output";
    EXPECT_EQ(area.value(), chosen);
    EXPECT_EQ(UserDefaultWrapper<Shortcut>("captureArea_shortcutKey", fallback, &m_store).value(),
              chosen);

    auto bytes = [](std::string_view text) { return PlistData(text.begin(), text.end()); };
    struct Case {
        const char* name;
        PlistValue stored;
    };
    // The json_as_text row holds complete JSON and is unusable only because it is a string instead
    // of data. The missing_field row shows that absent members are not filled in: the whole value
    // is refused.
    const Case unusable[] = {
        {"not_json", bytes("{keyCode")},
        {"wrong_shape", bytes("[1,2,3]")},
        {"missing_field", bytes("{\"keyCode\":1,\"modifiers\":2}")},
        {"wrong_field_type", bytes("{\"keyCode\":\"x\",\"modifiers\":2,\"display\":\"\"}")},
        {"json_as_text", "{\"keyCode\":1,\"modifiers\":2,\"display\":\"\"}"},
        {"empty_data", PlistData{}},
    };
    for (const Case& c : unusable) {
        SCOPED_TRACE(c.name);
        put("captureArea_shortcutKey", c.stored);
        EXPECT_EQ(area.value(), fallback);
        EXPECT_EQ(m_store.object("captureArea_shortcutKey"), c.stored);
    }

    // An encoding failure leaves the stored value in place.
    area.setValue(chosen);
    // The byte 0xff cannot occur in UTF-8, and nlohmann by default throws when writing such a
    // string, so the value set just before must survive.
    area.setValue(Shortcut{1, 2, "\xff not utf-8"});
    EXPECT_EQ(area.value(), chosen);
}

// The enumeration goes through RawValueTraits, so the store holds the text "silent". Text without
// a case, such as "mandatory", makes fromRaw return nullopt, and the wrapper then gives its
// default, normal.
TEST_F(PreferencesTest, WrapperStoresRawValueEnumerationsByTheirRawValue) {
    UserDefaultWrapper<Mode> mode("mode", Mode::normal, &m_store);
    mode.setValue(Mode::silent);
    EXPECT_EQ(m_store.object("mode"), PlistValue("silent"));
    EXPECT_EQ(mode.value(), Mode::silent);
    put("mode", "mandatory");
    EXPECT_EQ(mode.value(), Mode::normal) << "a raw value without a case";
    put("mode", 1);
    EXPECT_EQ(mode.value(), Mode::normal) << "not of the raw type";
}
