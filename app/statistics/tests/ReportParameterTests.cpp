#include "ParameterInstaller.h"
#include "ParameterUsageActive.h"
#include "ParameterUserActiveDay.h"
#include "ParameterUserActiveMonth.h"
#include "StatisticsJson.h"
#include "StatisticsTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace zs {
namespace {

using statistics_test::fixedCommon;

TEST(ReportParameters, CompactJsonInWriteOrder) {
    struct Case {
        const char* name;
        std::function<std::string()> json;
        const char* expected;
    } cases[] = {
        {"common", [] { return fixedCommon().toJson().dump(); },
         R"({"app":"quorbix1","ver":"1.2.3","systemLanguage":"en-US","systemVersion":140500,)"
         R"("pr":"zento","type":10,"user":1,"insur":"other"})"},
        {"installer",
         [] {
             return *ParameterInstaller(fixedCommon(), InstallOperateType::overwrite, "1031")
                         .jsonText();
         },
         R"({"app":"quorbix1","ver":"1.2.3","pr":"zento","type":10,"user":1,"insur":"other",)"
         R"("lang":"en-US","system":140500,"operate":3,"geo":"1031"})"},
        {"activeDay", [] { return *ParameterUserActiveDay(fixedCommon(), "AB").jsonText(); },
         R"({"app":"quorbix1","ver":"1.2.3","pr":"zento","type":10,"user":1,"insur":"other",)"
         R"("ln":"en-US","os":140500,"actv":1,"uid":"AB"})"},
        {"activeMonth", [] { return *ParameterUserActiveMonth(fixedCommon(), 2, "AB").jsonText(); },
         R"({"app":"quorbix1","ver":"1.2.3","pr":"zento","type":10,"user":1,"insur":"other",)"
         R"("ln":"en-US","os":140500,"actv":2,"uid":"AB"})"},
        {"usageWithoutCounters",
         [] {
             auto c = fixedCommon();
             c.user = 2;
             return *ParameterUsageActive(c, "quorbix", 1, "0", {}).jsonText();
         },
         R"({"app":"quorbix1","ver":"1.2.3","pr":"zento","type":10,"user":2,"insur":"other",)"
         R"("lang":"en-US","system":140500,"usr":2,"pd":"quorbix","actv":1,"lcp":"0","data":{}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.json(), c.expected);
    }
}

TEST(ReportParameters, RoundTripThroughJson) {
    auto parse = [](const ParameterConvertible& m) { return nlohmann::json::parse(*m.jsonText()); };
    ParameterInstaller installer(fixedCommon(), InstallOperateType::install, "2052");
    EXPECT_EQ(ParameterInstaller::decode(parse(installer)), installer);
    ParameterUserActiveDay day(fixedCommon("2.0"), "0123");
    EXPECT_EQ(ParameterUserActiveDay::decode(parse(day)), day);
    ParameterUserActiveMonth month(fixedCommon(), 1, "0123");
    EXPECT_EQ(ParameterUserActiveMonth::decode(parse(month)), month);
    ParameterUsageActive usage(fixedCommon(), "quorbix", 2, "1",
                               {{"1026", {"3", "1", "1", "0", "0"}}, {"1001", {}}});
    EXPECT_EQ(ParameterUsageActive::decode(parse(usage)), usage);
    EXPECT_EQ(ParameterCommon::decode(nlohmann::json::parse(fixedCommon().toJson().dump())),
              fixedCommon());
}

TEST(ReportParameters, UsageUserComesFromUsr) {
    auto json = nlohmann::json::parse(
        *ParameterUsageActive(fixedCommon(), "quorbix", 0, "1", {}).jsonText());
    json["user"] = 1;
    json["usr"] = 2;
    EXPECT_EQ(ParameterUsageActive::decode(json).common.user, 2);
    json.erase("user");
    EXPECT_EQ(ParameterUsageActive::decode(json).common.user, 2);
}

TEST(ReportParameters, DecodingRejectsMissingOrMistypedKeys) {
    auto installer = nlohmann::json::parse(
        *ParameterInstaller(fixedCommon(), InstallOperateType::install, "1033").jsonText());
    auto day = nlohmann::json::parse(*ParameterUserActiveDay(fixedCommon(), "U").jsonText());
    auto usage = nlohmann::json::parse(
        *ParameterUsageActive(fixedCommon(), "quorbix", 0, "1", {{"1026", {"1"}}}).jsonText());
    using Decode = std::function<void(const nlohmann::json&)>;
    Decode decodeInstaller = [](const nlohmann::json& j) { ParameterInstaller::decode(j); };
    Decode decodeDay = [](const nlohmann::json& j) { ParameterUserActiveDay::decode(j); };
    Decode decodeMonth = [](const nlohmann::json& j) { ParameterUserActiveMonth::decode(j); };
    Decode decodeUsage = [](const nlohmann::json& j) { ParameterUsageActive::decode(j); };
    struct Case {
        const char* name;
        nlohmann::json base;
        std::function<void(nlohmann::json&)> damage;
        Decode decode;
    } cases[] = {
        {"installerWithoutGeo", installer, [](auto& j) { j.erase("geo"); }, decodeInstaller},
        {"installerWithoutBaseKey", installer, [](auto& j) { j.erase("insur"); }, decodeInstaller},
        {"installerUserAsText", installer, [](auto& j) { j["user"] = "1"; }, decodeInstaller},
        {"installerFractionalOperate", installer, [](auto& j) { j["operate"] = 1.5; },
         decodeInstaller},
        {"dayWithoutUid", day, [](auto& j) { j.erase("uid"); }, decodeDay},
        {"monthWithoutUid", day, [](auto& j) { j.erase("uid"); }, decodeMonth},
        {"dayWithoutOs", day, [](auto& j) { j.erase("os"); }, decodeDay},
        {"usageWithoutData", usage, [](auto& j) { j.erase("data"); }, decodeUsage},
        {"usageWithoutUsr", usage, [](auto& j) { j.erase("usr"); }, decodeUsage},
        {"usageCounterNotAList", usage, [](auto& j) { j["data"]["1026"] = "1"; }, decodeUsage},
        {"usageCounterNumber", usage, [](auto& j) { j["data"]["1026"] = {1}; }, decodeUsage},
        {"notAnObject", nlohmann::json::array(), [](auto&) {}, decodeInstaller},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json json = c.base;
        c.damage(json);
        EXPECT_THROW(c.decode(json), StatisticsDecodingError);
    }
}

TEST(ReportParameters, EnumerationRawValues) {
    EXPECT_EQ(installOperateTypeFromRaw(1), InstallOperateType::install);
    EXPECT_EQ(installOperateTypeFromRaw(2), InstallOperateType::uninstall);
    EXPECT_EQ(installOperateTypeFromRaw(3), InstallOperateType::overwrite);
    EXPECT_FALSE(installOperateTypeFromRaw(0));
    EXPECT_FALSE(installOperateTypeFromRaw(4));
    EXPECT_EQ(activeUserStatusFromRaw(0), ActiveUserStatus::cleanInstallFirstLaunch);
    EXPECT_EQ(activeUserStatusFromRaw(1), ActiveUserStatus::sameMonthAfter7Days);
    EXPECT_EQ(activeUserStatusFromRaw(2), ActiveUserStatus::nextMonthActive);
    EXPECT_FALSE(activeUserStatusFromRaw(3));
    EXPECT_FALSE(activeUserStatusFromRaw(-1));
    EXPECT_EQ(usageActiveLcpTypeFromRaw("0"), UsageActiveLcpType::realTime);
    EXPECT_EQ(usageActiveLcpTypeFromRaw("1"), UsageActiveLcpType::definiteTime);
    EXPECT_FALSE(usageActiveLcpTypeFromRaw("2"));
    EXPECT_FALSE(usageActiveLcpTypeFromRaw(""));
    EXPECT_EQ(rawValue(UsageActiveLcpType::realTime), "0");
    EXPECT_EQ(rawValue(UsageActiveLcpType::definiteTime), "1");

    // The models keep whatever raw numbers and texts they are given.
    auto json = nlohmann::json::parse(
        *ParameterInstaller(fixedCommon(), InstallOperateType::install, "1033").jsonText());
    json["operate"] = 9;
    EXPECT_EQ(ParameterInstaller::decode(json).operate, 9);
}

} // namespace
} // namespace zs
