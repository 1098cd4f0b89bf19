#include "VersionXMLParser.h"

#include <gtest/gtest.h>
#include <string>

namespace zs {
namespace {

std::string feed(const std::string& itemBody, const std::string& around = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss><channel>" + around + "<item>" +
           itemBody + "</item></channel></rss>";
}

const std::string kMinimal = "<version>130</version><zipUrl>https://dl.example.com/z.zip</zipUrl>";

TEST(VersionXMLParser, ReadsAFullEntry) {
    const auto entry = VersionXMLParser::parse(
        feed("<name> Zento </name><version>131</version><versionString>1.3.1</versionString>"
             "<nextUpdate>86400</nextUpdate><zipUrl>https://dl.example.com/z.zip</zipUrl>"
             "<zipMD5>  ABCDEF0123  </zipMD5><updateType>1</updateType>"
             "<pubDate>Mon, 01 Dec 2026</pubDate><targetBuild>100-120, 130，150</targetBuild>"));
    ASSERT_TRUE(entry) << entry.error().localizedDescription;
    EXPECT_EQ(entry->name(), "Zento");
    EXPECT_EQ(entry->version(), "1.3.1");
    EXPECT_EQ(entry->build(), 131);
    EXPECT_EQ(entry->nextUpdate(), 86400);
    EXPECT_EQ(entry->downloadURL(), "https://dl.example.com/z.zip");
    EXPECT_EQ(entry->md5(), "abcdef0123");
    EXPECT_EQ(entry->pubDate(), "");
    EXPECT_EQ(entry->updateMode(), UpdateMode::mandatory);
    EXPECT_EQ(entry->targetBuild(), (std::vector<std::string>{"100-120", "130", "150"}));
}

TEST(VersionXMLParser, DefaultsAndFieldRules) {
    const struct {
        const char* name;
        std::string extra;
        std::string version;
        std::int64_t nextUpdate;
        UpdateMode mode;
        std::optional<std::string> md5;
    } rows[] = {
        {"noOptionalElements", "", "130", 1, UpdateMode::normal, std::nullopt},
        {"nextUpdateWord", "<nextUpdate>soon</nextUpdate>", "130", 1, UpdateMode::normal, {}},
        {"nextUpdateSigned", "<nextUpdate>+7</nextUpdate>", "130", 7, UpdateMode::normal, {}},
        {"updateTypeSilent", "<updateType> 2 </updateType>", "130", 1, UpdateMode::silent, {}},
        {"updateTypeThree", "<updateType>3</updateType>", "130", 1, UpdateMode::normal, {}},
        {"updateTypeLetter", "<updateType>x</updateType>", "130", 1, UpdateMode::normal, {}},
        {"emptyVersionString",
         "<versionString> </versionString>",
         "130",
         1,
         UpdateMode::normal,
         {}},
        {"emptyMD5", "<zipMD5>\n</zipMD5>", "130", 1, UpdateMode::normal, std::nullopt},
        {"cdataMD5", "<zipMD5><![CDATA[ AB]]>CD </zipMD5>", "130", 1, UpdateMode::normal, "abcd"},
        {"lastOccurrenceWins",
         "<updateType>1</updateType><updateType>2</updateType>",
         "130",
         1,
         UpdateMode::silent,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto entry = VersionXMLParser::parse(feed(kMinimal + row.extra));
        ASSERT_TRUE(entry) << entry.error().localizedDescription;
        EXPECT_EQ(entry->version(), row.version);
        EXPECT_EQ(entry->nextUpdate(), row.nextUpdate);
        EXPECT_EQ(entry->updateMode(), row.mode);
        EXPECT_EQ(entry->md5(), row.md5);
        EXPECT_FALSE(entry->targetBuild());
        EXPECT_FALSE(entry->name());
    }
}

TEST(VersionXMLParser, OnlyTheFirstItemCounts) {
    const std::string second = "<item><version>999</version><zipUrl>https://x/2.zip</zipUrl>"
                               "<updateType>2</updateType></item>";
    const std::string doc =
        "<rss><version>5</version><item>" + kMinimal + "</item>" + second + "</rss>";
    const auto entry = VersionXMLParser::parse(doc);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->build(), 130);
    EXPECT_EQ(entry->updateMode(), UpdateMode::normal);

    // Elements nested deeper inside the item count too, and text is collected afresh per element.
    const auto nested =
        VersionXMLParser::parse("<feed><entry><item><meta><version>140</version></meta>"
                                "<zipUrl>https://x/z.zip</zipUrl></item></entry></feed>");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->build(), 140);
}

TEST(VersionXMLParser, Failures) {
    const struct {
        const char* name;
        std::string document;
        const char* domain;
        int code;
    } rows[] = {
        {"versionOutsideItem",
         "<rss><version>130</version><zipUrl>https://x/z.zip</zipUrl><item></item></rss>",
         "VersionXMLParser", -2},
        {"noItem", "<rss><channel/></rss>", "VersionXMLParser", -2},
        {"fractionVersion", feed("<version>1.2</version><zipUrl>https://x/z.zip</zipUrl>"),
         "VersionXMLParser", -2},
        {"emptyZipUrl", feed("<version>130</version><zipUrl></zipUrl>"), "VersionXMLParser", -2},
        {"invalidZipUrl", feed("<version>130</version><zipUrl>http://a b/</zipUrl>"),
         "VersionXMLParser", -2},
        {"noZipUrl", feed("<version>130</version>"), "VersionXMLParser", -2},
        {"malformed", "<rss><item><version>130</version></rss>", "XMLParserErrorDomain", 0},
        {"empty", "", "XMLParserErrorDomain", 0},
        {"notXml", "version=130", "XMLParserErrorDomain", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = VersionXMLParser::parse(row.document);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, row.domain);
        if (row.code != 0) {
            EXPECT_EQ(result.error().code, row.code);
        }
        if (row.code == -2) {
            EXPECT_EQ(result.error().localizedDescription, "XML 缺少必要字段 (version / zipUrl)");
        } else {
            EXPECT_FALSE(result.error().localizedDescription.empty());
        }
    }
}

TEST(VersionXMLParser, NeverResolvesExternalEntities) {
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM "
                                 "\"file:///etc/hostname\">]><rss><item><version>130</version>"
                                 "<zipUrl>https://x/z.zip</zipUrl><name>&x;</name></item></rss>";
    const auto result = VersionXMLParser::parse(external);
    // Either refused or read without the file's text: never the contents of a local file.
    if (result) {
        EXPECT_FALSE(result->name());
    }
    const std::string parameter = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY % p SYSTEM "
                                  "\"file:///etc/passwd\"> %p;]><rss/>";
    EXPECT_FALSE(VersionXMLParser::parse(parameter));

    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += std::string("&") + static_cast<char>(c - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><r><item><name>&k;</name></item></r>";
    EXPECT_FALSE(VersionXMLParser::parse(laughs));
}

TEST(RemoteVersionInfo, UpdateRuleTable) {
    auto entry = [](std::vector<std::string> targets) {
        return RemoteVersionInfo(std::nullopt, "1", 500, 1, std::move(targets), "https://x/z.zip",
                                 std::nullopt, std::string(), UpdateMode::normal);
    };
    const auto listed = entry({"100-120", "130", "150"});
    const struct {
        const char* build;
        bool expected;
    } listRows[] = {{"99", true},   {"100", true},    {"120", true},  {"129", true},
                    {"130", true},  {"149", true},    {"150", true},  {"151", false},
                    {"200", false}, {" 130\n", true}, {"0130", true}, {"abc", false}};
    for (const auto& row : listRows) {
        SCOPED_TRACE(row.build);
        EXPECT_EQ(listed.isNeedUpdate(row.build), row.expected);
    }

    const struct {
        const char* name;
        std::vector<std::string> targets;
        const char* build;
        bool expected;
    } rows[] = {
        {"reversedRangeInside", {"120-100"}, "110", true},
        {"reversedRangeBound", {"120-100"}, "100", true},
        {"reversedRangeAbove", {"120-100"}, "121", false},
        {"enDashRange",
         {"100\xE2\x80\x93"
          "120"},
         "120",
         true},
        {"emDashRange",
         {"100\xE2\x80\x94"
          "120"},
         "101",
         true},
        {"fullWidthHyphenRange",
         {"100\xEF\xBC\x8D"
          "120"},
         "115",
         true},
        {"rangeBelowLower", {"100-120"}, "99", false},
        {"threePiecesBelowFirst", {"100-120-130"}, "99", true},
        {"threePiecesInside", {"100-120-130"}, "110", false},
        {"threePiecesAtFirst", {"100-120-130"}, "100", false},
        {"letters", {"abc"}, "1", false},
        {"lettersOwnText", {"abc"}, "abc", true},
        {"loneHyphenThenNumber", {"-", "200"}, "150", true},
        {"enDashBetweenBlanks", {" \xE2\x80\x93 "}, "1", false},
        {"leadingZeroBuildVsTarget", {"130"}, "0130", false},
        {"dottedBuildExact", {"1.3"}, "1.3", true},
        {"dottedBuildOther", {"1.4"}, "1.3", false},
        {"dottedBuildNumber", {"200"}, "1.3", false},
        {"emptyList", {}, "1", false},
        {"blankElement", {"   "}, "1", false},
        {"signedTarget", {"+10"}, "9", true},
        {"halfRangeNumber", {"100-"}, "99", true},
        {"halfRangeNumberAbove", {"100-"}, "100", false},
        {"rangeWithLetters", {"100-abc"}, "99", true},
        {"overflowTarget", {"99999999999999999999"}, "1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(entry(row.targets).isNeedUpdate(row.build), row.expected);
    }

    const RemoteVersionInfo none(std::nullopt, "1", 500, 1, std::nullopt, "https://x/z.zip",
                                 std::nullopt, std::nullopt, UpdateMode::normal);
    EXPECT_FALSE(none.isNeedUpdate("1"));
}

TEST(RemoteVersionInfo, BuildingNormalisesTheDigestAndEncodes) {
    const RemoteVersionInfo entry("n", "1.0", 2, 3, std::vector<std::string>{"1"}, "https://x/",
                                  " AB\n", std::nullopt, UpdateMode::silent);
    EXPECT_EQ(entry.md5(), "ab");
    const auto encoded = entry.encode();
    ASSERT_TRUE(encoded);
    EXPECT_NE(encoded->find("\"updateMode\":\"silent\""), std::string::npos);
    EXPECT_EQ(encoded->find("pubDate"), std::string::npos);
}

} // namespace
} // namespace zs
