/*
 * Runs file name patterns through FilenameTemplate and compares the resulting text. The fixture
 * keeps a preference store under a temporary home, and its counter source forwards to Preferences
 * while counting the calls, so a test can check the text, the stored numbers and how often a
 * number was asked for. A name takes shape in three steps: the pattern is expanded, an image
 * extension is taken off, and the rest is sanitised. The last test chains the three, starting from
 * a stored template.
 */
#include "FilenameTemplate.h"
#include "Preferences.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QRegularExpression>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

using zs::FilenameTemplate;

namespace {

// 2024-03-07 13:45:01.123 in the device's time zone.
std::chrono::system_clock::time_point sampleDate() {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so the 2 below is March.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 7;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 1;
    // A negative value lets mktime work out whether summer time applies. A fixed 0 could shift the
    // hour in zones that already have it on this date.
    tm.tm_isdst = -1;
    // time_t holds whole seconds here, so the milliseconds are added afterwards; they become the
    // "_123" at the end of {time}.
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
           std::chrono::milliseconds(123);
}

struct FilenameTemplateCounters : ::testing::Test {
    // Declared before defaults, because members are built in this order and defaults takes its
    // path from home.
    zs::testing::TempHome home;
    zs::UserDefaults defaults{home.path() / "prefs"};
    int calls = 0;
    // The returned function keeps a pointer to the fixture, so it must not outlive the test that
    // asked for it.
    FilenameTemplate::CounterSource counters() {
        return [this](const std::string& kind, const std::optional<std::string>& day, bool store) {
            ++calls;
            return zs::Preferences::nextFilenameCounter(kind, day, store, defaults);
        };
    }
    // Expands as a screenshot (the leading false) at the fixed date. With store left at false,
    // repeated calls see the same counter values.
    QString expand(const QString& pattern, bool store = false,
                   std::optional<FilenameTemplate::Size> size = std::nullopt) {
        return FilenameTemplate::expand(false, pattern, {sampleDate(), size}, store, counters());
    }
};

} // namespace

TEST_F(FilenameTemplateCounters, ExpandsTheTokenTable) {
    struct Row {
        const char* name;
        const char* pattern;
        const char* expected;
    };
    // The first closing brace ends a token, so "{a{date}" is one token named "a{date", which is
    // unknown and yields its own name. For unknown names the argument is dropped: "{foo:3}" gives
    // "foo". An absent size leaves both tokens empty and keeps only the literal "x".
    const Row rows[] = {
        {"default_template", "ScreenShot_{date}_{time}", "ScreenShot_2024-03-07_134501_123"},
        {"date_parts", "{yyyy}|{yy}|{MM}|{dd}|{HH}|{mm}|{ss}", "2024|24|03|07|13|45|01"},
        {"type_of_image", "{type}", "screenshot"},
        {"unknown_name_yields_itself", "{foo:3}", "foo"},
        {"names_are_case_sensitive", "{DATE}", "DATE"},
        {"empty_token", "{}", ""},
        {"unmatched_brace_stays", "a{b", "a{b"},
        {"braces_do_not_nest", "{a{date}", "a{date"},
        {"closing_brace_alone_stays", "a}b", "a}b"},
        {"name_is_trimmed", "{ date }", "2024-03-07"},
        {"unparsable_argument_ignored", "{date: 3}", "2024-03-07"},
        {"empty_argument", "{date:}", "2024-03-07"},
        {"leading_colon_names_the_rest", "{:date}", "2024-03-07"},
        {"only_first_colon_splits", "{date::x}", "2024-03-07"},
        {"size_absent", "{width}x{height}", "x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(expand(row.pattern).toStdString(), row.expected);
    }
    EXPECT_EQ(FilenameTemplate::expand(true, "{type}", {sampleDate(), {}}, false, counters()),
              "recording");
    EXPECT_EQ(calls, 0) << "no counter token, no counter asked";
}

TEST_F(FilenameTemplateCounters, CountersArePaddedAskedOncePerExpansionAndStoredOnlyWhenAsked) {
    // The stored value is the last number used, so 6 makes the next one 7.
    defaults.setInteger("filenameCounter.image", 6);
    EXPECT_EQ(expand("{counter:3}"), "007");
    EXPECT_EQ(defaults.integer("filenameCounter.image"), 6) << "store false leaves it";
    EXPECT_EQ(expand("{counter}-{counter}"), "7-7");

    // The expansions above have already raised the count, so it starts again for the check below.
    calls = 0;
    // Here a second request would find 7 already stored and return 8. Getting "7-07" shows that
    // both tokens share one number and differ only in padding.
    EXPECT_EQ(expand("{counter}-{counter:2}", true), "7-07");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(defaults.integer("filenameCounter.image"), 7) << "one step per expansion";
    EXPECT_EQ(expand("{counter}", true), "8");

    struct Row {
        const char* pattern;
        const char* expected;
    };
    // With nothing stored the count begins at 1, and as the rows below do not store, each of them
    // sees 1 again.
    defaults.remove("filenameCounter.image");
    // Padding stops at eight digits, so 12 gives "00000001". Zero and negative widths add none,
    // "+2" counts as 2, and text that is no number or is too large for an integer is ignored.
    const Row widths[] = {
        {"{counter:3}", "001"},
        {"{counter:12}", "00000001"},
        {"{counter:0}", "1"},
        {"{counter:-5}", "1"},
        {"{counter:+2}", "01"},
        {"{counter:2x}", "1"},
        {"{counter:99999999999999999999}", "1"},
    };
    for (const Row& row : widths)
        EXPECT_EQ(expand(row.pattern).toStdString(), row.expected) << row.pattern;
}

TEST_F(FilenameTemplateCounters, DailyCounterRestartsOnANewDay) {
    // The stored day is the one before the sample date. Were it the same day, 41 would lead to 42;
    // on a new day the count goes back to 1.
    defaults.set("filenameDailyCounterDay.image", std::string("20240306"));
    defaults.setInteger("filenameDailyCounter.image", 41);
    EXPECT_EQ(expand("{daily:2}"), "01");
    // Still 01, since the expansion before it did not store. This one writes the new day and the
    // number 1, from which the last line reaches 002.
    EXPECT_EQ(expand("{daily:2}_{daily}", true), "01_1");
    EXPECT_EQ(defaults.string("filenameDailyCounterDay.image"), "20240307");
    // The plain counter has its own key, so it is still at 1 while the daily one has moved on.
    EXPECT_EQ(expand("{daily:3}-{counter}"), "002-1");
}

TEST_F(FilenameTemplateCounters, RandomDigitsAndPixelSizes) {
    // Without an argument four hex digits are expected; 20 is cut down to eight and 0 is raised to
    // one.
    const QRegularExpression hex4("^[0-9a-f]{4}$");
    const QRegularExpression hex8("^[0-9a-f]{8}$");
    EXPECT_TRUE(hex4.match(expand("{rand}")).hasMatch());
    EXPECT_TRUE(hex8.match(expand("{rand:20}")).hasMatch());
    EXPECT_EQ(expand("{rand:0}").size(), 1);
    EXPECT_NE(expand("{rand:8}"), expand("{rand:8}"));

    struct Row {
        const char* name;
        FilenameTemplate::Size size;
        const char* expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Each side is judged by itself: 1e300 fits no 64-bit integer and gives nothing, while the 2
    // beside it is still written, hence "x2". 1919.5 rounds up to 1920 and 1080.49 down to 1080.
    const Row rows[] = {
        {"halves_away_from_zero", {1919.5, 1080.49}, "1920x1080"},
        {"whole", {800, 600}, "800x600"},
        {"not_finite_is_empty", {inf, std::nan("")}, "x"},
        {"beyond_64_bits_is_empty", {1e300, 2}, "x2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(expand("{width}x{height}", false, row.size).toStdString(), row.expected);
    }
}

TEST(FilenameTemplate, RemovesATrailingImageExtension) {
    struct Row {
        const char* name;
        const char* extension;
        const char* expected;
    };
    // Case does not matter, and other image extensions go too: "a.jpeg" loses its ending although
    // "compressed.png" was given. Only the end of the name counts, and a dot is required, so "png"
    // stays whole while ".png" becomes empty.
    const Row rows[] = {
        {"Shot.PNG", "png", "Shot"},
        {"a.compressed.png", "compressed.png", "a"},
        {"a.jpeg", "compressed.png", "a"},
        {"a.JPG", "Compressed.PNG", "a"},
        {"a.png.txt", "png", "a.png.txt"},
        {"png", "png", "png"},
        {".png", "png", ""},
        {"Shot", "png", "Shot"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FilenameTemplate::removingExtension(row.name, row.extension).toStdString(),
                  row.expected)
            << row.name << " / " << row.extension;
}

TEST(FilenameTemplate, SanitisesIntoAUsableName) {
    struct Row {
        const char* name;
        QString input;
        QString expected;
    };
    // A run of unwanted characters becomes a single dash, and dots, dashes, underscores and blanks
    // are trimmed from both ends. If nothing is left, the fallback name is used.
    const Row rows[] = {
        {"blanks_and_slash_become_one_dash", "a / b", "a-b"},
        {"trims_dots", "..report..", "report"},
        {"only_question_marks", "???", "Zento Screenshot"},
        {"every_special_character", "a/\\:?%*|\"<>#&{}[]b", "a-b"},
        {"unmatched_brace", "a{b", "a-b"},
        {"tabs_and_newlines", "a\t\nb", "a-b"},
        {"control_and_format", QString("a") + QChar(0x01) + QChar(0x200B) + "b", "a-b"},
        {"no_break_space", QString("a") + QChar(0x00A0) + "b", "a-b"},
        {"trim_dashes_and_underscores", "_-. x .-_", "x"},
        {"unicode_kept", "Bildschirmfoto_äöü_日本", "Bildschirmfoto_äöü_日本"},
        {"empty", "", "Zento Screenshot"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FilenameTemplate::sanitizedFileName(row.input, "Zento Screenshot"), row.expected);
    }
    EXPECT_EQ(FilenameTemplate::sanitizedFileName(QString(130, u'a'), "f"), QString(120, u'a'));
    // A cut counts user-perceived characters: a flag is two scalars, never split.
    QString flags;
    // One flag more than the limit of 120. Each takes two surrogate pairs, four UTF-16 units, so
    // the cut text has 480 units.
    for (int i = 0; i < 121; ++i)
        flags += QString::fromUtf8("🇯🇵");
    const QString cut = FilenameTemplate::sanitizedFileName(flags, "f");
    EXPECT_EQ(cut.size(), 120 * 4);
    // 119 letters and "..b" make 122 characters. The cut to 120 leaves a dot at the end, and
    // trimming after the cut would give 119.
    EXPECT_EQ(FilenameTemplate::sanitizedFileName(QString(119, u'a') + "..b", "f").size(), 120)
        << "the cut is not trimmed again";
}

// The editor's save: expand with store false, strip "png", sanitise with the display name.
TEST_F(FilenameTemplateCounters, SaveNameFromTheStoredTemplate) {
    // The blanks at both ends must not reach the name, and the inner ones turn into dashes. No
    // counter is stored yet, so {counter:2} gives 01.
    defaults.set("imageFilenameTemplate", std::string("  Shot {counter:2} {width}x{height}.png "));
    const QString pattern =
        QString::fromStdString(zs::Preferences::imageFilenameTemplate(defaults));
    const QString expanded = expand(pattern, false, FilenameTemplate::Size{640, 480});
    const QString name = FilenameTemplate::sanitizedFileName(
        FilenameTemplate::removingExtension(expanded, "png"), "Zento Screenshot");
    EXPECT_EQ(name, "Shot-01-640x480");
}
