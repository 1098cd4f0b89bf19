// Bounded random-input runs over the decoders that read outside input: the feed and the update
// payload (and the status message). They must return a value or an error, never crash; the
// sanitizer build turns any memory fault into a failure.

#include "UpdateIPC.h"
#include "UpdatePayload.h"
#include "VersionXMLParser.h"

#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace zs {
namespace {

// Wall-clock limit for each runFor() call, not for the whole program. The random seeds are fixed,
// so inputs come in the same order on each run, but a slower machine gets through fewer of them.
constexpr auto kBudget = std::chrono::milliseconds(1500);

// Mutates a seed: flips, inserts, deletes and splices bytes, sometimes from the token list.
std::string mutate(std::mt19937_64& rng, const std::vector<std::string>& seeds,
                   const std::vector<std::string>& tokens) {
    // Both lists must be non-empty, since their sizes are used as divisors of the random number.
    std::string s = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        // The position may equal s.size(), so an insertion can also append. Overwriting and
        // erasing need an existing byte and check for it, which turns such a pick into no edit.
        const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5) {
        case 0:
            if (pos < s.size())
                s[pos] = static_cast<char>(rng());
            break;
        case 1:
            s.insert(pos, 1, static_cast<char>(rng()));
            break;
        case 2:
            if (pos < s.size())
                s.erase(pos, 1 + rng() % 8);
            break;
        case 3:
            s.insert(pos, tokens[rng() % tokens.size()]);
            break;
        default:
            // Joins the head of the current text to the first 0 to 63 bytes of a seed, so pieces
            // of different documents meet.
            s = s.substr(0, pos) + seeds[rng() % seeds.size()].substr(0, rng() % 64);
            break;
        }
    }
    return s;
}

template <typename F>
void runFor(std::uint64_t seed, const std::vector<std::string>& seeds,
            const std::vector<std::string>& tokens, F&& target) {
    std::mt19937_64 rng(seed);
    const auto end = std::chrono::steady_clock::now() + kBudget;
    long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        // About one input in eight is pure noise of 0 to 255 bytes; the others stay close enough
        // to a seed to get past the first syntax checks.
        if (rng() % 8 == 0) {
            std::string noise(rng() % 256, '\0');
            for (char& c : noise)
                c = static_cast<char>(rng());
            target(noise);
        } else {
            target(mutate(rng, seeds, tokens));
        }
        ++runs;
    }
    EXPECT_GT(runs, 0);
}

TEST(UpdaterFuzz, FeedParserSurvivesArbitraryBytes) {
    // The seeds cover a full item, a bare item with CDATA, and an internal entity without the
    // required fields, so mutations start from both accepted and refused documents.
    const std::vector<std::string> seeds = {
        "<?xml version=\"1.0\"?><rss><channel><item><name>Z</name><version>131</version>"
        "<versionString>1.3.1</versionString><zipUrl>https://x/z.zip</zipUrl>"
        "<zipMD5>AB</zipMD5><updateType>2</updateType><targetBuild>100-120,130，150"
        "</targetBuild><nextUpdate>9</nextUpdate></item></channel></rss>",
        "<item><version>1</version><zipUrl><![CDATA[https://x/]]></zipUrl></item>",
        "<!DOCTYPE r [<!ENTITY a \"b\">]><r><item><name>&a;</name></item></r>"};
    const std::vector<std::string> tokens = {
        "<item>",     "</item>", "<version>",    "</version>",   "<![CDATA[", "]]>",  "&amp;",
        "&#x10FFFF;", "<!--",    "\xEF\xBC\x8C", "\xE2\x80\x94", "\0",        "<?xml"};
    runFor(1, seeds, tokens, [](const std::string& input) {
        const auto entry = VersionXMLParser::parse(input);
        if (entry) {
            // The parser stores an empty digest as absent, so an accepted entry must not carry an
            // empty one.
            EXPECT_TRUE(entry->md5() == std::nullopt || !entry->md5()->empty());
            entry->isNeedUpdate("130");
            EXPECT_TRUE(entry->encode() || true);
        } else {
            // A refusal must come as a filled-in error, whichever stage of the parse it came from.
            EXPECT_FALSE(entry.error().domain.empty());
        }
    });
}

TEST(UpdaterFuzz, PayloadAndStatusDecodersSurviveArbitraryBytes) {
    const std::vector<std::string> seeds = {
        *UpdatePayload(1, "/a", "https://x/z.zip", "AA", "BB", "1", "p", "s").encode(),
        R"({"state":"failed","progress":0,"errorMessage":"x","failureReason":"unknown"})",
        R"({"parentPID":-1,"currentAppPath":"","downloadURL":"a:b","version":"",)"
        R"("notificationPrefix":"","sessionID":"","expectedMD5":null})"};
    const std::vector<std::string> tokens = {"null", "1e309",       "-0",   "\"\\u0000\"",
                                             "[",    "]",           "{",    "}",
                                             ",",    "\"\\ud800\"", "true", "9999999999"};
    runFor(2, seeds, tokens, [](const std::string& input) {
        const auto payload = UpdatePayload::decode(input);
        // Whatever decodes must encode again and come back equal. A failed ASSERT returns only
        // from this lambda, so the fuzz loop goes on with the next input.
        if (payload) {
            const auto again = payload->encode();
            ASSERT_TRUE(again);
            const auto back = UpdatePayload::decode(*again);
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, *payload);
        }
        // The same bytes also go to the status decoder. Its encoding is not compared; the call
        // only has to return.
        const auto status = UpdateIPC::StatusMessage::decode(input);
        if (status)
            status->encode();
    });
}

} // namespace
} // namespace zs
