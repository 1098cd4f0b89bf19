/*
 * Pins down the texts, JSON forms and notification names that the updater's model types exchange.
 * Most tests encode a value, look at the JSON or decode it again, and compare; others feed
 * hand-written JSON to check what a decoder accepts or refuses. Expected strings are spelled out
 * here rather than taken from the code under test, so a change of wording or key shows up as a
 * failure.
 */
#include "UpdateIPC.h"
#include "UpdateMode.h"
#include "UpdatePayload.h"
#include "UpdaterConfiguration.h"
#include "UpdaterHelperConstants.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace zs {
namespace {

using nlohmann::json;

// The path holds a blank and the URL a query, so each round trip covers both. Digests are absent
// unless a test passes them.
UpdatePayload samplePayload(std::optional<std::string> md5 = std::nullopt,
                            std::optional<std::string> sha = std::nullopt) {
    return UpdatePayload(4242, "/opt/Zento Screenshot.app", "https://example.com/u/z.zip?x=1",
                         std::move(md5), std::move(sha), "1.2.0", "com.zento.updater", "512");
}

TEST(UpdaterModel, EnumerationTextsAreExactAndRoundTrip) {
    EXPECT_EQ(updateModeFromText("silent"), UpdateMode::silent);
    EXPECT_EQ(updateModeFromText("mandatory"), UpdateMode::mandatory);
    // Matching is exact: other letter case, a blank at either end and the empty text must all give
    // no value.
    for (const char* bad : {"Normal", "SILENT", " normal", "", "normal "})
        EXPECT_FALSE(updateModeFromText(bad)) << bad;

    // Each text goes to a state and back, so a state that parses but prints differently is caught.
    // A new state has to be added here by hand.
    const char* states[] = {"downloading", "verifying", "readyToInstall", "installing",
                            "installed",   "failed",    "cancelled"};
    for (const char* s : states) {
        const auto state = UpdateIPC::stateFromText(s);
        ASSERT_TRUE(state) << s;
        EXPECT_EQ(UpdateIPC::text(*state), s);
    }
    EXPECT_FALSE(UpdateIPC::stateFromText("paused"));
    EXPECT_FALSE(UpdateIPC::stateFromText("ReadyToInstall"));
}

TEST(UpdaterModel, FailureReasonsCarryTheirTextsAndMessages) {
    // Each row pairs the text used in messages with the sentence shown to the user. Both are
    // compared in full, so rewording a message means changing its row too.
    const struct {
        const char* text;
        const char* message;
    } rows[] = {
        {"networkInterrupted",
         "The download was interrupted. Check your internet connection and try again."},
        {"serverUnavailable", "The update server is unavailable. Please try again later."},
        {"insufficientDiskSpace", "Free up space on your Mac, then try again."},
        {"fileDamagedOrIncomplete",
         "The downloaded update is incomplete or damaged. Please try again."},
        {"permissionDenied", "The app doesn't have permission to install the update. Check your "
                             "permissions and try again."},
        {"installationFailed", "The update could not be installed. Please try again."},
        {"helperNotInstalled", "The update helper could not be installed, so the update cannot "
                               "start. The log holds the reason."},
        {"unknown", "The update couldn't be completed. Please try again later."},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message. The ASSERT below ends the whole test, so later rows
        // are not checked once a text is unknown.
        SCOPED_TRACE(row.text);
        const auto reason = UpdateIPC::failureReasonFromText(row.text);
        ASSERT_TRUE(reason);
        EXPECT_EQ(UpdateIPC::text(*reason), row.text);
        EXPECT_EQ(UpdateIPC::localizedMessage(*reason), row.message);
    }
    EXPECT_FALSE(UpdateIPC::failureReasonFromText("Unknown"));
}

TEST(UpdaterModel, ConfigurationNotificationNamesAndJson) {
    UpdaterConfiguration configuration{std::nullopt, "com.zento.updater", "512",
                                       "com.zento.screenshot.helpertool"};
    EXPECT_EQ(configuration.progressNotificationName(), "com.zento.updater.512.updater.progress");
    EXPECT_EQ(configuration.installCommandNotificationName(),
              "com.zento.updater.512.updater.install");
    EXPECT_EQ(configuration.cancelCommandNotificationName(),
              "com.zento.updater.512.updater.cancel");

    const auto encoded = configuration.encode();
    ASSERT_TRUE(encoded);
    // The encoded text is parsed again to look for the key itself; comparing decoded values could
    // not tell a missing key from a null one.
    EXPECT_FALSE(json::parse(*encoded).contains("updateURL"));
    configuration.updateURL = "https://example.com/feed.xml";
    const auto withURL = configuration.encode();
    ASSERT_TRUE(withURL);
    const auto decoded = UpdaterConfiguration::decode(*withURL);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, configuration);
    // The other three keys are well-formed, so the URL alone causes the refusal: "ht tp" stands
    // before the first slash and counts as a scheme, where a blank is not allowed.
    EXPECT_FALSE(UpdaterConfiguration::decode(
        R"({"updateURL":"ht tp://x","notificationPrefix":"a","sessionID":"b",)"
        R"("helperExecutableName":"c"})"));
    EXPECT_EQ(UpdaterHelperConstants::helperMachServiceName, "com.zento.screenshot.helpertool");
}

// Digests are trimmed and lower-cased when a payload is built from values, but kept as received
// when it is decoded, so "ABCDEF" stays in upper case below.
TEST(UpdaterModel, PayloadBuildingNormalisesDigestsButDecodingKeepsThem) {
    // E2 80 83 is U+2003, a space outside ASCII, so this needs trimming by code point. The literal
    // is split because a hex escape takes every hex digit that follows and would swallow the
    // "FF00".
    const UpdatePayload built = samplePayload(" ABCdef12\n", "\t\xE2\x80\x83"
                                                             "FF00\r\n");
    EXPECT_EQ(built.expectedMD5(), "abcdef12");
    EXPECT_EQ(built.expectedSHA256(), "ff00");
    EXPECT_EQ(built.parentPID(), 4242);
    EXPECT_EQ(built.currentAppPath(), "/opt/Zento Screenshot.app");

    // Also covers escaped slashes, which decode to plain ones, a null digest, which counts as
    // absent, and an unknown key, which is ignored.
    const auto decoded = UpdatePayload::decode(
        R"({"parentPID":7,"currentAppPath":"/a","downloadURL":"https:\/\/h\/z.zip",)"
        R"("version":"2","notificationPrefix":"p","sessionID":"s","expectedMD5":"ABCDEF",)"
        R"("expectedSHA256":null,"unknownKey":[1,2]})");
    ASSERT_TRUE(decoded) << decoded.error().localizedDescription;
    EXPECT_EQ(decoded->expectedMD5(), "ABCDEF");
    EXPECT_FALSE(decoded->expectedSHA256());
    EXPECT_EQ(decoded->downloadURL(), "https://h/z.zip");
}

TEST(UpdaterModel, PayloadRoundTripsAndLeavesOutAbsentDigests) {
    const UpdatePayload plain = samplePayload();
    const auto encoded = plain.encode();
    ASSERT_TRUE(encoded);
    const json object = json::parse(*encoded);
    EXPECT_FALSE(object.contains("expectedMD5"));
    EXPECT_FALSE(object.contains("expectedSHA256"));
    // Eight values minus the two absent digests leave six keys; a field added to the payload
    // changes this count.
    EXPECT_EQ(object.size(), 6u);
    const auto back = UpdatePayload::decode(*encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);

    const UpdatePayload full = samplePayload("aa", "bb");
    // The temporary result lives until the end of the full expression, so decode() can still read
    // the string inside it. Keeping a reference to that string for a later statement would leave
    // it dangling.
    const auto again = UpdatePayload::decode(*full.encode());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, full);
}

TEST(UpdaterModel, PayloadDecodingFailsAsAWhole) {
    const json good = json::parse(*samplePayload().encode());
    // Each row spoils one field of a good payload. With remove set the key is erased and value is
    // ignored; otherwise value replaces the field, so a missing key and a null one are separate
    // cases.
    const struct {
        const char* name;
        const char* key;
        json value;
        bool remove;
    } rows[] = {
        {"missingPID", "parentPID", nullptr, true},
        {"nullPID", "parentPID", nullptr, false},
        {"pidAsText", "parentPID", "7", false},
        {"pidFraction", "parentPID", 7.5, false},
        {"pidTooLarge", "parentPID", 2147483648LL, false},
        {"pathNumber", "currentAppPath", 3, false},
        {"missingVersion", "version", nullptr, true},
        {"urlEmpty", "downloadURL", "", false},
        {"urlWithBlank", "downloadURL", "https://h/a b.zip", false},
        {"urlBadEscape", "downloadURL", "https://h/%zz", false},
        {"md5Number", "expectedMD5", 5, false},
        {"sessionArray", "sessionID", json::array(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row keeps one row's damage out of the next.
        json document = good;
        if (row.remove)
            document.erase(row.key);
        else
            document[row.key] = row.value;
        const auto decoded = UpdatePayload::decode(document.dump());
        EXPECT_FALSE(decoded);
        // error() may be called only when there is no value, and the EXPECT above does not stop
        // the test.
        if (!decoded) {
            EXPECT_EQ(decoded.error().domain, "DecodingError");
        }
    }
    // Here the document as a whole is wrong: empty, not an object, cut off, or with all but one
    // key missing.
    for (const char* text : {"", "[]", "null", "{", "\"x\"", "{\"parentPID\":1}"})
        EXPECT_FALSE(UpdatePayload::decode(text)) << text;
    // The smallest signed 32-bit number is accepted, so the process ID is checked for its range
    // and not for its sign.
    json negative = good;
    negative["parentPID"] = -2147483648LL;
    EXPECT_TRUE(UpdatePayload::decode(negative.dump()));
}

// A progress of -1 must survive encoding as it is, not be clamped to zero, and absent fields must
// leave no key behind.
TEST(UpdaterModel, StatusMessageJsonForms) {
    UpdateIPC::StatusMessage unknownSize{UpdateIPC::State::downloading, -1, std::nullopt,
                                         std::nullopt};
    const auto encoded = unknownSize.encode();
    ASSERT_TRUE(encoded);
    const json object = json::parse(*encoded);
    EXPECT_EQ(object["progress"], -1);
    EXPECT_EQ(object["state"], "downloading");
    EXPECT_FALSE(object.contains("failureReason"));
    EXPECT_FALSE(object.contains("errorMessage"));

    // The message is not ASCII, so the round trip also shows that UTF-8 text comes back unchanged.
    UpdateIPC::StatusMessage failed{UpdateIPC::State::failed, 0.0, "安装包 MD5 校验失败",
                                    UpdateIPC::FailureReason::fileDamagedOrIncomplete};
    const auto back = UpdateIPC::StatusMessage::decode(*failed.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, failed);

    // One defect for each case: an unknown state, a missing progress, a progress given as text
    // and, last, an unknown failure reason.
    EXPECT_FALSE(UpdateIPC::StatusMessage::decode(R"({"state":"paused","progress":0})"));
    EXPECT_FALSE(UpdateIPC::StatusMessage::decode(R"({"state":"failed"})"));
    EXPECT_FALSE(UpdateIPC::StatusMessage::decode(R"({"state":"failed","progress":"1"})"));
    EXPECT_FALSE(UpdateIPC::StatusMessage::decode(
        R"({"state":"failed","progress":0,"failureReason":"disk"})"));
    // Null in an optional field is read as absent, not as a wrong type.
    const auto nulls = UpdateIPC::StatusMessage::decode(
        R"({"state":"installed","progress":1,"errorMessage":null,"failureReason":null})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->errorMessage);
    EXPECT_FALSE(nulls->failureReason);

    // JSON has no notation for NaN or infinity, so encoding has to fail; the JSON library by
    // itself would write null in their place.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        UpdateIPC::StatusMessage message{UpdateIPC::State::downloading, bad, {}, {}};
        EXPECT_FALSE(message.encode());
    }
}

} // namespace
} // namespace zs
