/*
 * Checks that zs::hexEncode turns bytes into two digits each, in either letter case, and that
 * zs::appendHex adds to a string without replacing its contents.
 */
#include "Hex.h"

#include <gtest/gtest.h>

namespace {

using zs::HexCase;

TEST(Hex, EncodesEachByteAsTwoDigits) {
    const struct {
        const char* name;
        // The explicit length of 4 in the rows matters: a string_view made from the bare literal
        // would stop at its leading zero byte and be empty.
        std::string_view bytes;
        HexCase letters;
        const char* expected;
    } rows[] = {
        {"empty", "", HexCase::lower, ""},
        {"zeroAndHighBytes", std::string_view("\x00\xff\x10\x0a", 4), HexCase::lower, "00ff100a"},
        {"upperCase", std::string_view("\x00\xff\x10\x0a", 4), HexCase::upper, "00FF100A"},
        {"text", "Az", HexCase::lower, "417a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zs::hexEncode(row.bytes, row.letters), row.expected);
    }
}

TEST(Hex, AppendsAfterWhatIsThere) {
    std::string text = "id-";
    const unsigned char byte = 0xc3;
    zs::appendHex(text, &byte, 1, HexCase::upper);
    EXPECT_EQ(text, "id-C3");
}

} // namespace
