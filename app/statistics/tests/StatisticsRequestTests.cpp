#include "APIHeaders.h"
#include "ParameterUserActiveMonth.h"
#include "StatisticsEncoding.h"
#include "StatisticsRequest.h"
#include "StatisticsSystemFacts.h"
#include "StatisticsTestSupport.h"
#include "TempHome.h"
#include "WindowsLocaleCodes.h"

#include <gtest/gtest.h>
#include <map>

namespace zs {
namespace {

using statistics_test::fixedCommon;

StatisticsSystemFacts factsWith(std::map<std::string, std::string> info,
                                std::vector<std::string> languages,
                                std::filesystem::path osRelease = "/nonexistent/os-release") {
    StatisticsSystemFacts::Sources s;
    s.bundleInfo = [info](std::string_view key) -> std::optional<std::string> {
        auto it = info.find(std::string(key));
        return it == info.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    s.processName = [] { return std::string("zento-screenshot"); };
    s.preferredLanguages = [languages] { return languages; };
    s.osReleasePath = std::move(osRelease);
    return StatisticsSystemFacts(std::move(s));
}

TEST(StatisticsSystemFacts, OperatingSystemVersionNumber) {
    struct Case {
        const char* name;
        const char* osRelease;
        std::int64_t expected;
    } cases[] = {
        {"threeParts", "NAME=X\nVERSION_ID=14.5.0\n", 140500},
        {"twoDigitMinor", "VERSION_ID=\"10.15.7\"\n", 101507},
        {"twoParts", "VERSION_ID='15.0'\n", 150000},
        {"majorOnly", "PRETTY_NAME=\"Debian\"\nVERSION_ID=\"12\"\nID=debian\n", 120000},
        {"longMinorKeepsTwoDigits", "VERSION_ID=1.123.4\n", 11204},
        {"notNumeric", "VERSION_ID=rolling\n", 0},
        {"missing", "NAME=Arch\n", 0},
        {"crlf", "VERSION_ID=22.04\r\n", 220400},
    };
    testing::TempHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = home.path() / "os-release";
        testing::writeFile(path, c.osRelease);
        EXPECT_EQ(factsWith({}, {}, path).systemVersionNumber(), c.expected);
    }
    EXPECT_EQ(factsWith({}, {}, home.path() / "absent").systemVersionNumber(), 0);
}

TEST(StatisticsSystemFacts, BundleAndLanguageFallbacks) {
    auto full = factsWith({{"CFBundleDisplayName", "Zento Screenshot"},
                           {"CFBundleName", "Zento"},
                           {"CFBundleShortVersionString", "2.4.1"}},
                          {"de-DE", "en-US"});
    EXPECT_EQ(full.appDisplayName(), "Zento Screenshot");
    EXPECT_EQ(full.appShortVersion(), "2.4.1");
    EXPECT_EQ(full.preferredLanguage(), "de-DE");

    EXPECT_EQ(factsWith({{"CFBundleName", "Zento"}}, {}).appDisplayName(), "Zento");
    auto bare = factsWith({}, {});
    EXPECT_EQ(bare.appDisplayName(), "zento-screenshot");
    EXPECT_EQ(bare.appShortVersion(), "1.0.0");
    EXPECT_EQ(bare.preferredLanguage(), "en-us");

    ParameterCommon common("quorbix1", "zento", 10, 2, "other", bare);
    EXPECT_EQ(common.ver, "1.0.0");
    EXPECT_EQ(common.systemLanguage, "en-us");
    EXPECT_EQ(common.systemVersion, 0);
    EXPECT_EQ(common.user, 2);
}

TEST(StatisticsSystemFacts, WindowsLocaleCode) {
    struct Case {
        std::vector<std::string> languages;
        const char* expected;
    } cases[] = {
        {{"en-US"}, "1033"},      {{"de-DE", "en-US"}, "1031"},
        {{"pt_BR"}, "1046"},      {{"zh-Hant"}, "31748"},
        {{"zh-Hans-CN"}, "2052"}, {{"ZH-tw"}, "1028"},
        {{"ja"}, "17"},           {{"de-XX"}, "7"},
        {{"xx-YY"}, "1033"},      {{}, "1033"},
        {{""}, "1033"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages.empty() ? "none" : c.languages.front());
        EXPECT_EQ(factsWith({}, c.languages).windowsLocaleCode(), c.expected);
    }
    // Without a preferred language the current locale decides.
    StatisticsSystemFacts::Sources s;
    s.preferredLanguages = [] { return std::vector<std::string>(); };
    s.currentLocaleIdentifier = [] { return std::string("fr_CA"); };
    EXPECT_EQ(StatisticsSystemFacts(s).windowsLocaleCode(), "3084");
}

TEST(StatisticsAPIHeaders, HeaderLists) {
    using List = HTTPHeaders;
    auto facts = factsWith(
        {{"CFBundleDisplayName", "Zento Screenshot"}, {"CFBundleShortVersionString", "1.0.1"}},
        {"en-US"});
    List fixed = {{"Request-Origin", "mac"},
                  {"Request-App", "zento-screenshot"},
                  {"Bundle-Version", "1.0.1"},
                  {"Request-Language", "en-US"}};
    struct Case {
        const char* name;
        std::optional<std::string> token;
        std::optional<std::string> sent;
    } cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"bare", "abc", "Bearer abc"},
        {"prefixed", "Bearer abc", "Bearer abc"},
        {"lowerCasePrefix", "bearer abc", "Bearer bearer abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List expected = fixed;
        if (c.sent)
            expected.emplace_back("Authorization", *c.sent);
        EXPECT_EQ(APIHeaders::make(facts, c.token).headers(), expected);
    }

    EXPECT_EQ(APIHeaders::make(factsWith({{"CFBundleName", "Zento"}}, {}), {}).requestApp, "zento");
    APIHeaders empty;
    empty.taskVersion = "7";
    empty.fromPage = "dashboard";
    EXPECT_EQ(empty.headers(), (List{{"Request-Origin", ""},
                                     {"Request-App", ""},
                                     {"Bundle-Version", ""},
                                     {"Request-Language", ""},
                                     {"X-TASK-VERSION", "7"},
                                     {"X-From-Page", "dashboard"}}));
}

TEST(StatisticsEncoding, Base64AndPercentEncoding) {
    using namespace StatisticsEncoding;
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (auto [in, out] : vectors)
        EXPECT_EQ(base64(in), out) << in;
    EXPECT_EQ(base64("\xfb\xff"), "+/8=");
    EXPECT_EQ(percentEncode("+/8=", kBase64BodyLiteral), "%2B%2F8%3D");
    EXPECT_EQ(percentEncode("aZ09-_.~", kBase64BodyLiteral), "aZ09-_.~");
    EXPECT_EQ(percentEncode("a b/c?d&e=f+\xc3\xbc~", kFormLiteral), "a%20b/c?d%26e%3Df%2B%C3%BC~");
}

// A model that writes its keys out of order and holds a nested value on request.
struct OutOfOrderModel : ParameterConvertible {
    bool nested = false;
    nlohmann::ordered_json toJson() const override {
        nlohmann::ordered_json o;
        o["zeta"] = "last";
        o["alpha"] = 1;
        o["mid"] = true;
        if (nested)
            o["list"] = nlohmann::ordered_json::array({1});
        return o;
    }
};

TEST(StatisticsRequest, FormEncodedReports) {
    auto facts = factsWith(
        {{"CFBundleDisplayName", "Zento Screenshot"}, {"CFBundleShortVersionString", "1.2.3"}},
        {"en-US"});
    APIHeaders headers = APIHeaders::make(facts, std::nullopt);
    const std::string origin = "https://stats.example.test";
    ParameterInstaller installer(fixedCommon(), InstallOperateType::install, "1033");
    ParameterUserActiveDay day(fixedCommon(), "0123ABCD");
    ParameterUserActiveMonth month(fixedCommon(), 2, "0123ABCD");
    struct Case {
        const char* name;
        const char* path;
        const ParameterConvertible* model;
        const char* url;
    } cases[] = {
        {"install", "/install.php", &installer,
         "https://stats.example.test/install.php?app=quorbix1&geo=1033&insur=other&lang=en-US&"
         "operate=1&pr=zento&system=140500&type=10&user=1&ver=1.2.3"},
        {"activeDay", "/active_day.php", &day,
         "https://stats.example.test/active_day.php?actv=1&app=quorbix1&insur=other&ln=en-US&"
         "os=140500&pr=zento&type=10&uid=0123ABCD&user=1&ver=1.2.3"},
        {"activeMonth", "/active_month.php", &month,
         "https://stats.example.test/active_month.php?actv=2&app=quorbix1&insur=other&ln=en-US&"
         "os=140500&pr=zento&type=10&uid=0123ABCD&user=1&ver=1.2.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = makeStatisticsRequest(
            origin, c.path, "GET", RequestEncodingMode::formURLEncoded, *c.model, headers);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, "GET");
        EXPECT_EQ(request->url, c.url);
        EXPECT_FALSE(request->body);
        EXPECT_FALSE(request->header("Content-Type"));
        EXPECT_EQ(request->headers, headers.headers());
    }

    ParameterInstaller odd = installer;
    odd.common.insur = "a b/c?d&e=f+\xc3\xbc";
    EXPECT_EQ(URLEncodedFormEncoder::query(odd).value_or(""),
              "app=quorbix1&geo=1033&insur=a%20b/c?d%26e%3Df%2B%C3%BC&lang=en-US&operate=1&"
              "pr=zento&system=140500&type=10&user=1&ver=1.2.3");

    OutOfOrderModel unordered;
    EXPECT_EQ(URLEncodedFormEncoder::query(unordered).value_or(""), "alpha=1&mid=1&zeta=last");
    StatisticsRequest withQuery{"GET", "https://h/x.php?a=1", {}, std::nullopt};
    EXPECT_EQ(URLEncodedFormEncoder::encode(unordered, withQuery)->url,
              "https://h/x.php?a=1&alpha=1&mid=1&zeta=last");

    unordered.nested = true;
    std::string error;
    EXPECT_FALSE(URLEncodedFormEncoder::encode(unordered, withQuery, &error));
    EXPECT_NE(error.find("list"), std::string::npos);
    odd.common.insur = "\xff";
    EXPECT_FALSE(URLEncodedFormEncoder::query(odd));
}

TEST(StatisticsRequest, RawBase64UsageBody) {
    ParameterUsageActive usage(fixedCommon(), "quorbix", 0, "1",
                               {{"1026", {"3", "1", "1", "0", "0"}}});
    APIHeaders headers = APIHeaders::make(
        factsWith({{"CFBundleDisplayName", "Zento Screenshot"}}, {"en-US"}), std::nullopt);
    auto request =
        makeStatisticsRequest("https://stats.example.test", "/usage_v2.php?action=insert", "POST",
                              RequestEncodingMode::rawBase64URLEncoded, usage, headers);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, "https://stats.example.test/usage_v2.php?action=insert");
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->body.value_or(""),
              "eyJhcHAiOiJxdW9yYml4MSIsInZlciI6IjEuMi4zIiwicHIiOiJ6ZW50byIsInR5cGUiOjEwLCJ1c2VyIj"
              "oxLCJpbnN1ciI6Im90aGVyIiwibGFuZyI6ImVuLVVTIiwic3lzdGVtIjoxNDA1MDAsInVzciI6MSwicGQi"
              "OiJxdW9yYml4IiwiYWN0diI6MCwibGNwIjoiMSIsImRhdGEiOnsiMTAyNiI6WyIzIiwiMSIsIjEiLCIwIi"
              "wiMCJdfX0%3D");
    HTTPHeaders expected = headers.headers();
    expected.emplace_back("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(request->headers, expected);
    EXPECT_EQ(*request->body, usage.rawURLEncodedBase64String());

    StatisticsRequest typed{"POST", "https://h/u", {{"content-type", "text/plain"}}, std::nullopt};
    auto kept = RawURLEncodedBase64Encoder::encode(&usage, typed);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->headers, typed.headers);
    EXPECT_TRUE(kept->body);

    auto untouched = RawURLEncodedBase64Encoder::encode(nullptr, typed);
    ASSERT_TRUE(untouched);
    EXPECT_FALSE(untouched->body);
    EXPECT_EQ(untouched->headers, typed.headers);
}

TEST(StatisticsRequest, UnencodableBodyIsAFailureNotAnEmptyBody) {
    ParameterUsageActive usage(fixedCommon(), "quorbix", 0, "1", {{"\xff\xfe", {"1"}}});
    EXPECT_EQ(usage.base64String(), "");
    EXPECT_EQ(usage.rawURLEncodedBase64String(), "");
    std::string error;
    auto request = makeStatisticsRequest("https://h", "/usage_v2.php?action=insert", "POST",
                                         RequestEncodingMode::rawBase64URLEncoded, usage,
                                         APIHeaders{}, &error);
    EXPECT_FALSE(request);
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace zs
