/*
 * Exercises the property list parser and serializer in both directions. Values are written to XML
 * and read back, hand-written XML is parsed and compared with the expected value, and bad input on
 * either side must give an empty result together with an error text. The tables name each row
 * through SCOPED_TRACE, so a failure tells which input caused it. The helpers parsed() and
 * inPlist() keep the rows down to the element under test.
 */
#include "PropertyList.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using zs::PlistArray;
using zs::PlistData;
using zs::PlistDate;
using zs::PlistDictionary;
using zs::PlistValue;

namespace {

// Uses EXPECT because ASSERT would need a function returning void. After a failed parse the caller
// gets a default PlistValue, so the remaining rows of a table still run.
PlistValue parsed(const std::string& xml) {
    auto result = zs::parsePropertyList(xml);
    EXPECT_TRUE(result) << result.error;
    return result.value.value_or(PlistValue());
}

std::string inPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
           "</plist>";
}

} // namespace

TEST(PropertyList, EveryKindSurvivesARoundTrip) {
    using std::chrono::milliseconds;
    // This many milliseconds after 1970 is 2026-12-31T09:59:05Z: 2026 starts at second
    // 1,767,225,600, and the remaining 31,485,545 seconds are 364 days, 9 hours, 59 minutes and 5
    // seconds. The two searches for date text below rely on it.
    PlistDate date{milliseconds(1'798'711'145'000)};
    PlistDictionary nested{{"empty array", PlistArray{}}, {"empty dict", PlistDictionary{}}};
    // The entries sit where a round trip easily loses something: markup characters, outer blanks,
    // carriage returns (which XML parsers turn into newlines unless written as references), the
    // limits of 64-bit integers, the smallest positive double, and data of 0, 1, 2 and 4 bytes to
    // cover each base64 padding.
    PlistDictionary dict{
        {"text", "a & b < c > d"},
        {"blanks", "  leading and trailing\t\n"},
        {"carriage", "one\r\ntwo\rthree"},
        {"unicode", "截图 ✂️ e\xcc\x81"},
        {"", "empty key"},
        {"empty text", ""},
        {"zero", 0},
        {"max", std::numeric_limits<std::int64_t>::max()},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"real", 0.1},
        {"whole real", 5.0},
        {"tiny", 5e-324},
        {"infinite", -HUGE_VAL},
        {"yes", true},
        {"no", false},
        {"data0", PlistData{}},
        {"data1", PlistData{0xff}},
        {"data2", PlistData{0x00, 0x10}},
        {"data4", PlistData{1, 2, 3, 4}},
        {"date", date},
        {"date with millis", date + milliseconds(7)},
        {"list", PlistArray{1, "two", PlistArray{3.5}, nested}},
        {"nested", nested},
    };
    std::string error;
    auto xml = zs::serializePropertyList(dict, &error);
    ASSERT_TRUE(xml) << error;
    auto back = zs::parsePropertyList(*xml);
    ASSERT_TRUE(back) << back.error << "\n" << *xml;
    EXPECT_EQ(*back.value, PlistValue(dict)) << *xml;
    EXPECT_EQ(back.value->type(), zs::PlistType::dictionary);
    // 5.0 has no fraction, so its type is checked as well: it must not come back as an integer.
    EXPECT_EQ(back.value->find("whole real")->type(), zs::PlistType::real);
    EXPECT_NE(xml->find("<date>2026-12-31T09:59:05Z</date>"), std::string::npos) << *xml;
    // Milliseconds appear in the text when they are not zero, padded to three digits: 7 becomes
    // .007.
    EXPECT_NE(xml->find("<date>2026-12-31T09:59:05.007Z</date>"), std::string::npos) << *xml;

    // NaN is not equal to itself, so it cannot be part of the dictionary that is compared as a
    // whole above.
    auto nan = zs::parsePropertyList(*zs::serializePropertyList(std::nan("")));
    ASSERT_TRUE(nan) << nan.error;
    EXPECT_TRUE(std::isnan(*nan.value->asReal()));
}

TEST(PropertyList, AcceptsTheFormsOtherWritersUse) {
    struct Case {
        const char* name;
        std::string xml;
        PlistValue expected;
    };
    // Some expected values need working out. The wrapped base64 gives 0, 1, 2 from AAEC and 3 from
    // Aw==, with the line breaks and tabs skipped. The Latin-1 byte e9 becomes the two UTF-8 bytes
    // c3 a9. 1e999 is beyond the range of a double and becomes infinity, while 1e-999 is too small
    // and becomes zero; neither is an error.
    const Case cases[] = {
        {"doctype_is_not_loaded",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//X//DTD PLIST 1.0//EN\" "
         "\"http://127.0.0.1:9/never.dtd\">\n<plist version=\"1.0\"><dict><key>a</key>"
         "<integer>1</integer></dict></plist>",
         PlistDictionary{{"a", 1}}},
        {"bare_root_value", "<array><string>x</string></array>", PlistArray{"x"}},
        {"self_closing_containers", inPlist("<array><dict/><array/><string/></array>"),
         PlistArray{PlistDictionary{}, PlistArray{}, ""}},
        {"wrapped_base64", inPlist("<data>\n\tAAEC\n\tAw==\n</data>"), PlistData{0, 1, 2, 3}},
        {"padded_numbers",
         inPlist("<array><integer> +42 </integer><real>\n-1.5e3</real>"
                 "<real>-infinity</real></array>"),
         PlistArray{42, -1500.0, -HUGE_VAL}},
        {"huge_real_is_infinite", inPlist("<real>1e999</real>"), HUGE_VAL},
        {"tiny_real_is_zero", inPlist("<real>1e-999</real>"), 0.0},
        {"entities_and_references", inPlist("<string>&lt;&amp;&#x263A;&#65;</string>"),
         "<&\xe2\x98\xba"
         "A"},
        {"repeated_key_keeps_last", inPlist("<dict><key>k</key><true/><key>k</key><false/></dict>"),
         PlistDictionary{{"k", false}}},
        {"latin1_declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><string>\xe9</string>",
         "\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed(c.xml), c.expected);
    }
}

TEST(PropertyList, BadInputIsAnErrorNeverACrash) {
    std::string deep;
    for (int i = 0; i < 600; ++i)
        deep += "<array>";
    struct Case {
        const char* name;
        std::string xml;
    };
    // In the truncated row, 60 characters are exactly the declaration (38), its line break (1) and
    // the opening plist tag (21). The overflowing integer is one more than the largest signed
    // 64-bit value, and the bad date is well formed but names February 30.
    const Case cases[] = {
        {"empty", ""},
        {"truncated", inPlist("<dict><key>a</key><string>abc").substr(0, 60)},
        {"no_value", inPlist("")},
        {"unknown_element", inPlist("<set/>")},
        {"element_inside_string", inPlist("<string><true/></string>")},
        {"text_in_array", inPlist("<array>loose</array>")},
        {"key_outside_dict", inPlist("<key>a</key>")},
        {"key_without_value", inPlist("<dict><key>a</key></dict>")},
        {"value_without_key", inPlist("<dict><string>a</string></dict>")},
        {"two_keys", inPlist("<dict><key>a</key><key>b</key><true/></dict>")},
        {"two_top_level_values", inPlist("<true/><false/>")},
        {"nested_plist", inPlist("<array><plist/></array>")},
        {"not_an_integer", inPlist("<integer>12a</integer>")},
        {"integer_overflow", inPlist("<integer>9223372036854775808</integer>")},
        {"not_a_real", inPlist("<real>1,5</real>")},
        {"text_in_boolean", inPlist("<true>no</true>")},
        {"bad_base64", inPlist("<data>AA*A</data>")},
        {"base64_cut_short", inPlist("<data>A</data>")},
        {"bad_date", inPlist("<date>2026-02-30T00:00:00Z</date>")},
        {"date_without_zone", inPlist("<date>2026-01-01T00:00:00</date>")},
        {"invalid_utf8", inPlist("<string>\xff\xfe</string>")},
        {"illegal_character_reference", inPlist("<string>&#1;</string>")},
        {"undeclared_entity", inPlist("<string>&nope;</string>")},
        {"internal_entity",
         "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
         "<string>&b;</string>"},
        {"external_entity",
         "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<string>&x;</string>"},
        {"external_doctype_entity",
         "<?xml version=\"1.0\"?><!DOCTYPE p SYSTEM \"file:///etc/passwd\"><string>&x;</string>"},
        {"nested_too_deeply", inPlist(deep)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = zs::parsePropertyList(c.xml);
        EXPECT_FALSE(result);
        EXPECT_FALSE(result.error.empty());
    }
    auto located = zs::parsePropertyList("<array>\n<integer>x</integer></array>");
    EXPECT_NE(located.error.find("line 2"), std::string::npos) << located.error;
}

TEST(PropertyList, RefusesToWriteWhatCouldNotBeReadBack) {
    using std::chrono::days;
    struct Case {
        const char* name;
        PlistValue value;
    };
    // The byte sequences fail for different reasons: c3 starts a two-byte character that does not
    // follow, ed a0 80 encodes the surrogate U+D800, and ef bf bf is U+FFFF, which XML does not
    // allow. Three million days are about 8,213 years, so the date falls after the year 10,000 and
    // no longer fits four digits.
    const Case cases[] = {
        {"control_character", "bell\x07"},
        {"invalid_utf8", "\xc3"},
        {"surrogate", "\xed\xa0\x80"},
        {"non_character", "\xef\xbf\xbf"},
        {"bad_key", PlistDictionary{{"nul\x01", 1}}},
        {"deep_bad_text", PlistArray{PlistArray{"ok", "\x1b[0m"}}},
        {"date_beyond_9999", PlistDate(days(3'000'000))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(zs::serializePropertyList(c.value, &error));
        EXPECT_FALSE(error.empty());
    }
    // Tab, newline and carriage return are the control characters XML 1.0 allows, and the last
    // character needs four bytes in UTF-8.
    EXPECT_TRUE(zs::isPlistSafeText("tab\tnewline\ncr\r 𝄞"));
}

TEST(PropertyList, EqualsIgnoringAsciiCaseFoldsBothSides) {
    EXPECT_TRUE(zs::equalsIgnoringAsciiCase("TRUE", "true"));
    EXPECT_TRUE(zs::equalsIgnoringAsciiCase("true", "TrUe"));
    EXPECT_FALSE(zs::equalsIgnoringAsciiCase("true", "tru"));
    // These bytes differ by 0x20, just like an ASCII letter pair, so a fold that set that bit on
    // every byte would wrongly match them.
    EXPECT_FALSE(zs::equalsIgnoringAsciiCase("\xC4", "\xE4")) << "only ASCII letters fold";
}
