/*
 * Checks how OCRService turns observations into lines of text. makeLines gets whole observations,
 * whose characters share the box evenly, so token boxes can be worked out by hand; groupIntoLines
 * and mergeLineFragments get ready-made fragments. Boxes are normalised and y-up, so the line with
 * the higher centre comes out first.
 */
#include "FakeTextEngine.h"
#include "OCRService.h"

#include <gtest/gtest.h>

using zs::OCRService;
using zs::RecognizedTextLine;
using zs::testing::observation;

namespace {

// Leaves the tokens empty, as the tests using it look at text, boxes and grouping.
RecognizedTextLine fragment(const QString& text, QRectF box) {
    return {text, box, {}};
}

std::vector<QString> texts(const std::vector<RecognizedTextLine>& lines) {
    std::vector<QString> result;
    for (const auto& line : lines)
        result.push_back(line.text);
    return result;
}

std::vector<QString> tokenTexts(const RecognizedTextLine& line) {
    std::vector<QString> result;
    for (const auto& token : line.tokens)
        result.push_back(token.text);
    return result;
}

} // namespace

TEST(LineAssembly, TokensAreWordsOrSingleCJKCharacters) {
    struct Row {
        QString string;
        std::vector<QString> tokens;
    };
    // Spaces end a token and so does a change to CJK, as in "abc漢字". The last row mixes a
    // combining accent with a precomposed letter: both must stay inside one word, unnormalised.
    const std::vector<Row> rows{
        {"two words", {"two", "words"}},
        {"  padded  ", {"padded"}},
        {QString::fromUtf8("文字認識"), {"文", "字", "認", "識"}},
        {QString::fromUtf8("abc漢字"), {"abc", "漢", "字"}},
        {QString::fromUtf8("ひらがな カタカナ"), {"ひ", "ら", "が", "な", "カ", "タ", "カ", "ナ"}},
        {QString::fromUtf8("한국 ok"), {"한", "국", "ok"}},
        {QString::fromUtf8("e\u0301t\u00e9 x"), {QString::fromUtf8("e\u0301t\u00e9"), "x"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.string.toStdString());
        auto lines = OCRService::makeLines({observation(row.string, QRectF(0, 0.5, 1, 0.1))});
        // Stops the test here, since the next checks index the first line.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, row.string.trimmed());
        EXPECT_EQ(tokenTexts(lines[0]), row.tokens);
    }
}

TEST(LineAssembly, TokenBoxesComeFromTheCandidateAndMissingBoxesDropTokens) {
    auto obs = observation("ab cd", QRectF(0, 0.5, 0.5, 0.1));
    auto lines = OCRService::makeLines({obs});
    ASSERT_EQ(lines[0].tokens.size(), 2u);
    // Five characters share a width of 0.5, so each is 0.1 wide; "cd" starts at index 3, giving x
    // 0.3 and width 0.2. QRectF compares with a tolerance, which absorbs the rounding.
    EXPECT_EQ(lines[0].tokens[1].boundingBox, QRectF(0.3, 0.5, 0.2, 0.1));

    // Covers both ways a box can be missing: the token at 0 meets an exception, the one at 3 gets
    // none. Each loses only its token; the line survives.
    obs.topCandidate->boundingBox = [](qsizetype start, qsizetype) -> std::optional<QRectF> {
        if (start == 0)
            throw std::runtime_error("no box");
        return std::nullopt;
    };
    lines = OCRService::makeLines({obs});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].tokens.empty());
}

TEST(LineAssembly, ObservationsWithoutTextAreSkipped) {
    zs::TextObservation noCandidate{std::nullopt, QRectF(0, 0, 1, 1)};
    auto lines = OCRService::makeLines({noCandidate, observation("", QRectF(0, 0, 1, 1)),
                                        observation(" \n\t", QRectF(0, 0, 1, 1))});
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(OCRService::makeLines({}).empty());
}

TEST(LineAssembly, GroupingTable) {
    struct Row {
        const char* name;
        std::vector<RecognizedTextLine> fragments;
        std::vector<QString> lines;
    };
    // Worked numbers: in the space row a character is 0.4 / 4 = 0.1 wide and the gap is 0.1; in
    // the tab row it is 0.05 and the gap 0.4, eight widths. "a" and "b" overlap by 0.041, under
    // half of 0.1. "s" lies wholly within the height of "big", yet their centres are 0.15 apart
    // against a limit of 0.03. In the last row "c" overlaps "b" by 0.05 but "a" by only 0.01, so
    // it starts a line.
    const std::vector<Row> rows{
        {"one character width apart: a space",
         {fragment("abcd", QRectF(0.1, 0.5, 0.4, 0.1)),
          fragment("efgh", QRectF(0.6, 0.5, 0.4, 0.1))},
         {"abcd efgh"}},
        {"more than three character widths: a tab",
         {fragment("ab", QRectF(0.0, 0.5, 0.1, 0.1)), fragment("cd", QRectF(0.5, 0.5, 0.1, 0.1))},
         {"ab\tcd"}},
        {"right to left input comes out left to right",
         {fragment("second", QRectF(0.5, 0.5, 0.3, 0.1)),
          fragment("first", QRectF(0.1, 0.52, 0.3, 0.1))},
         {"first second"}},
        {"top to bottom by vertical centre",
         {fragment("low", QRectF(0.1, 0.1, 0.3, 0.1)), fragment("high", QRectF(0.1, 0.8, 0.3, 0.1)),
          fragment("mid", QRectF(0.1, 0.4, 0.3, 0.1))},
         {"high", "mid", "low"}},
        {"overlap below half the smaller height: a new line",
         {fragment("a", QRectF(0.1, 0.5, 0.1, 0.1)), fragment("b", QRectF(0.3, 0.441, 0.1, 0.1))},
         {"a", "b"}},
        {"centres farther apart than half the smaller height: a new line",
         {fragment("big", QRectF(0.1, 0.4, 0.3, 0.4)), fragment("s", QRectF(0.5, 0.72, 0.1, 0.06))},
         {"s", "big"}},
        {"zero height never joins and is never joined",
         {fragment("flat", QRectF(0.1, 0.5, 0.3, 0)), fragment("x", QRectF(0.5, 0.45, 0.1, 0.1)),
          fragment("y", QRectF(0.7, 0.5, 0.1, 0))},
         {"flat", "x", "y"}},
        {"membership is tested against the first fragment only",
         {fragment("a", QRectF(0.0, 0.50, 0.1, 0.10)), fragment("b", QRectF(0.2, 0.46, 0.1, 0.10)),
          fragment("c", QRectF(0.4, 0.41, 0.1, 0.10))},
         {"a b", "c"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(texts(OCRService::groupIntoLines(row.fragments)), row.lines);
    }
}

// A fragment that fits two open groups goes to the one whose first fragment's centre is nearer.
TEST(LineAssembly, NearestGroupWins) {
    const auto g1 = fragment("g1", QRectF(0.0, 0.3, 0.1, 0.6)); // centre 0.60
    const auto g2 = fragment("g2", QRectF(0.5, 0.4, 0.1, 0.1)); // centre 0.45, opens a line
    // Against g1 it overlaps by 0.4 and the centres are 0.15 apart, both within half its height of
    // 0.5; against g2 the centres coincide, so g2 wins.
    const auto n = fragment("n", QRectF(0.8, 0.2, 0.1, 0.5));   // centre 0.45, fits both
    EXPECT_EQ(texts(OCRService::groupIntoLines({g1, g2, n})), (std::vector<QString>{"g1", "g2 n"}));
}

TEST(LineAssembly, MergedLineHasTheUnionBoxAndAllTokens) {
    auto lines = OCRService::makeLines({observation("abcd", QRectF(0.1, 0.5, 0.4, 0.1)),
                                        observation("efgh", QRectF(0.6, 0.52, 0.4, 0.1))});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "abcd efgh");
    EXPECT_NEAR(lines[0].boundingBox.x(), 0.1, 1e-12);
    EXPECT_NEAR(lines[0].boundingBox.y(), 0.5, 1e-12);
    EXPECT_NEAR(lines[0].boundingBox.width(), 0.9, 1e-12);
    // The union runs from y 0.5 to 0.62, the top of the second box.
    EXPECT_NEAR(lines[0].boundingBox.height(), 0.12, 1e-12);
    EXPECT_EQ(tokenTexts(lines[0]), (std::vector<QString>{"abcd", "efgh"}));
    // One fragment comes back unchanged.
    const auto single = fragment("solo", QRectF(0.1, 0.1, 0.2, 0.1));
    EXPECT_EQ(OCRService::mergeLineFragments({single}), single);
}

TEST(LineAssembly, GraphemesAndCJK) {
    // Seven UTF-16 units make three graphemes: the accent joins its letter and the skin tone joins
    // the thumb.
    EXPECT_EQ(OCRService::graphemeCount(QString::fromUtf8("e\u0301👍🏽a")), 3);
    EXPECT_TRUE(OCRService::isCJK(QString::fromUtf8("漢")));
    EXPECT_TRUE(OCRService::isCJK(QString::fromUtf8("ア")));
    EXPECT_TRUE(OCRService::isCJK(QString::fromUtf8("한")));
    EXPECT_FALSE(OCRService::isCJK(QString::fromUtf8("a")));
    // The ideographic full stop does not count as CJK, though it is used in Chinese and Japanese
    // text.
    EXPECT_FALSE(OCRService::isCJK(QString::fromUtf8("。")));
}
