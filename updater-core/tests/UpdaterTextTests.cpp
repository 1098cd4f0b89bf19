#include "UpdaterText.h"

#include <gtest/gtest.h>

namespace zs::updater_text {
namespace {

TEST(UpdaterText, TrimsUnicodeWhiteSpaceOnly) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } rows[] = {
        {"asciiBlanks", " \t\n\r\v\f x y \n", "x y"},
        {"noBreakAndIdeographic",
         "\xC2\xA0\xE3\x80\x80"
         "ab"
         "\xE2\x80\xA8",
         "ab"},
        {"nextLine",
         "\xC2\x85"
         "a",
         "a"},
        {"zeroWidthSpaceIsKept",
         "\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a"},
        {"invalidUtf8Kept", "\xFF a \xC2", "\xFF a \xC2"},
        {"onlyBlanks", " \xE2\x80\x83 ", ""},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(trimmed(row.in), row.out);
    }
}

TEST(UpdaterText, DecimalIntegers) {
    const struct {
        const char* in;
        std::optional<std::int64_t> out;
    } rows[] = {
        {"130", 130},
        {"+7", 7},
        {"-42", -42},
        {"0130", 130},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"1.2", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"--1", std::nullopt},
        {"\xD9\xA1", std::nullopt}, // an Arabic-Indic digit is not ASCII
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(decimalInteger(row.in), row.out);
    }
}

TEST(UpdaterText, UrlSyntax) {
    const struct {
        const char* in;
        bool valid;
    } rows[] = {
        {"https://dl.example.com/a/b.zip?x=1&y=%20#frag", true},
        {"http://user:pw@[::1]:8080/p", true},
        {"file:///tmp/x.zip", true},
        {"relative/path.zip", true},
        {"mailto:a@b", true},
        {"", false},
        {"https://h/a b", false},
        {"https://h/%zz", false},
        {"https://h/%2", false},
        {"https://h:port/", false},
        {"1http://h/", false},
        {"https://h/\xC3\xA9", false},
        {"https://h/[x]", false},
        {"https://[zz::1]/", false},
        {"a#b#c", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(isValidURL(row.in), row.valid);
    }
}

TEST(UpdaterText, SplitKeepsEmptyPieces) {
    const auto pieces = split("a,,b，c", {",", "\xEF\xBC\x8C"});
    EXPECT_EQ(pieces, (std::vector<std::string_view>{"a", "", "b", "c"}));
    EXPECT_EQ(normalizedDigest(" AbC\n"), "abc");
}

} // namespace
} // namespace zs::updater_text
