/*
 * Checks the style values that marks carry. The first tests cover the enums: each stored name must
 * convert to its case and back, near misses must give nothing, and the case lists must keep their
 * order. The rest cover RoughShapeStyle, whose roughness is worked out from the shape's size and
 * line width, while the seed and pass count are taken from the caller and corrected when out of
 * range.
 */
#include "MarkStyles.h"

#include "RoughShapeStyle.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace zs {
namespace {

TEST(MarkStyles, StoredNamesRoundTrip) {
    // The rows mix four enum types, so each hides its own type behind two callables with a common
    // signature.
    struct Row {
        std::string_view raw;
        std::function<std::string_view()> stored;
        std::function<bool()> parsesBack;
    };
    // The names are written out as literals, so a changed spelling fails here even if both
    // conversions change together. A new enum case needs its own row, since nothing derives this
    // table from the enums.
    const Row rows[] = {
        {"none", [] { return rawValue(ShapeFillMode::none); },
         [] { return fromRawValue<ShapeFillMode>("none") == ShapeFillMode::none; }},
        {"opaque", [] { return rawValue(ShapeFillMode::opaque); },
         [] { return fromRawValue<ShapeFillMode>("opaque") == ShapeFillMode::opaque; }},
        {"translucent", [] { return rawValue(ShapeFillMode::translucent); },
         [] { return fromRawValue<ShapeFillMode>("translucent") == ShapeFillMode::translucent; }},
        {"standard", [] { return rawValue(ShapeStrokeStyle::standard); },
         [] { return fromRawValue<ShapeStrokeStyle>("standard") == ShapeStrokeStyle::standard; }},
        {"rounded", [] { return rawValue(ShapeStrokeStyle::rounded); },
         [] { return fromRawValue<ShapeStrokeStyle>("rounded") == ShapeStrokeStyle::rounded; }},
        {"handDrawn", [] { return rawValue(ShapeStrokeStyle::handDrawn); },
         [] { return fromRawValue<ShapeStrokeStyle>("handDrawn") == ShapeStrokeStyle::handDrawn; }},
        {"tapered", [] { return rawValue(ArrowStyle::tapered); },
         [] { return fromRawValue<ArrowStyle>("tapered") == ArrowStyle::tapered; }},
        {"doubleEnded", [] { return rawValue(ArrowStyle::doubleEnded); },
         [] { return fromRawValue<ArrowStyle>("doubleEnded") == ArrowStyle::doubleEnded; }},
        {"line", [] { return rawValue(ArrowStyle::line); },
         [] { return fromRawValue<ArrowStyle>("line") == ArrowStyle::line; }},
        {"dotTail", [] { return rawValue(ArrowStyle::dotTail); },
         [] { return fromRawValue<ArrowStyle>("dotTail") == ArrowStyle::dotTail; }},
        {"pixelate", [] { return rawValue(MosaicStyle::pixelate); },
         [] { return fromRawValue<MosaicStyle>("pixelate") == MosaicStyle::pixelate; }},
        {"blur", [] { return rawValue(MosaicStyle::blur); },
         [] { return fromRawValue<MosaicStyle>("blur") == MosaicStyle::blur; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.raw));
        EXPECT_EQ(row.stored(), row.raw);
        EXPECT_TRUE(row.parsesBack());
    }
}

TEST(MarkStyles, UnknownNamesGiveNoValue) {
    // Matching is exact: case counts, spaces are not trimmed, and "blurred" is not accepted for
    // starting with "blur".
    for (std::string_view raw : {"Line", "LINE", "", " line", "line ", "blurred", "None"}) {
        SCOPED_TRACE(std::string(raw));
        EXPECT_FALSE(fromRawValue<ArrowStyle>(raw));
        EXPECT_FALSE(fromRawValue<ShapeFillMode>(raw));
        EXPECT_FALSE(fromRawValue<ShapeStrokeStyle>(raw));
        EXPECT_FALSE(fromRawValue<MosaicStyle>(raw));
    }
}

// True when the call allCases<E>() is well formed. The type has to be rejected in the declaration
// of allCases for this to turn false; an error inside its body would not do that.
template <typename E>
concept HasAllCases = requires {
    allCases<E>();
};

TEST(MarkStyles, AllCasesInDeclarationOrder) {
    // The length is part of a std::array's type, so adding a case to the list stops this from
    // compiling until the expected array is extended.
    EXPECT_EQ(allCases<ShapeFillMode>(),
              (std::array{ShapeFillMode::none, ShapeFillMode::opaque, ShapeFillMode::translucent}));
    EXPECT_EQ(allCases<ShapeStrokeStyle>(),
              (std::array{ShapeStrokeStyle::standard, ShapeStrokeStyle::rounded,
                          ShapeStrokeStyle::handDrawn}));
    EXPECT_EQ(allCases<ArrowStyle>(), (std::array{ArrowStyle::tapered, ArrowStyle::doubleEnded,
                                                  ArrowStyle::line, ArrowStyle::dotTail}));
    // MosaicStyle offers no list of cases.
    static_assert(!HasAllCases<MosaicStyle>);
    // Guards the assertion above, which would also hold if the concept were false for every type.
    static_assert(HasAllCases<ArrowStyle>);
}

TEST(RoughShapeStyle, RoughnessFromSizeAndLineWidth) {
    struct Row {
        const char* name;
        QRectF rect;
        double lineWidth;
        double roughness;
    };
    // The expected values fit the larger of shorter side / 1000 and line width / 25, held between
    // 0.15 and 0.55. For 300 x 400, width 5 gives max(0.3, 0.2) = 0.3, while width 20 gives
    // max(0.3, 0.8) = 0.8, capped to 0.55.
    const Row rows[] = {
        {"thin line on a narrow shape gets the floor", {0, 0, 10, 1000}, 2, 0.15},
        {"shape side dominates", {0, 0, 300, 400}, 5, 0.3},
        {"line width dominates and is capped", {0, 0, 300, 400}, 20, 0.55},
        {"line width dominates below 40 line widths", {0, 0, 200, 200}, 10, 0.4},
        {"empty rect", {5, 5, 0, 0}, 1, 0.15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(makeRoughShapeStyle(7, row.rect, row.lineWidth).roughness, row.roughness);
        // This call takes no roughness, so it has to reach the same value from the size and width
        // alone.
        EXPECT_DOUBLE_EQ(normalizedRoughShapeStyle(7, 1, row.rect, row.lineWidth).roughness,
                         row.roughness);
    }
}

TEST(RoughShapeStyle, SeedAndPassesRules) {
    const QRectF rect(0, 0, 300, 400);
    const RoughShapeStyle made = makeRoughShapeStyle(0, rect, 5);
    // Seed 0 is replaced by a fixed default. Spelling out the number makes a changed default fail
    // here.
    EXPECT_EQ(made.seed, 0x9E3779B97F4A7C15ULL);
    EXPECT_EQ(made.passes, 1);
    EXPECT_EQ(makeRoughShapeStyle(42, rect, 5).seed, 42u);

    struct Row {
        int passes;
        int expected;
    };
    // Pass counts are clamped to 1 to 3: -3 and 0 become 1, and 7 becomes 3.
    for (const Row row : {Row{-3, 1}, Row{0, 1}, Row{1, 1}, Row{2, 2}, Row{3, 3}, Row{7, 3}}) {
        SCOPED_TRACE(row.passes);
        EXPECT_EQ(normalizedRoughShapeStyle(5, row.passes, rect, 5).passes, row.expected);
    }
    // Needs all 64 bits, so a detour through a double or a 32-bit integer would change it.
    const std::uint64_t seed = 0xFFFF'0000'1234'5679ULL;
    EXPECT_EQ(normalizedRoughShapeStyle(seed, 2, rect, 5).seed, seed);
    EXPECT_EQ(normalizedRoughShapeStyle(0, 2, rect, 5).seed, kRoughShapeDefaultSeed);
}

TEST(RoughShapeStyle, ResizingChangesRoughnessButNotSeed) {
    const RoughShapeStyle before = makeRoughShapeStyle(99, QRectF(0, 0, 300, 400), 5);
    // The shorter side grows from 300 to 450, which moves the roughness, while the old seed is
    // handed back in and must survive.
    const RoughShapeStyle after =
        normalizedRoughShapeStyle(before.seed, before.passes, QRectF(0, 0, 500, 450), 5);
    EXPECT_EQ(after.seed, before.seed);
    EXPECT_NE(after.roughness, before.roughness);
}

TEST(RoughShapeStyle, EqualityComparesEveryFieldAndNaNIsNeverEqual) {
    const RoughShapeStyle a{3, 0.2, 2};
    EXPECT_EQ(a, (RoughShapeStyle{3, 0.2, 2}));
    EXPECT_NE(a, (RoughShapeStyle{4, 0.2, 2}));
    EXPECT_NE(a, (RoughShapeStyle{3, 0.3, 2}));
    EXPECT_NE(a, (RoughShapeStyle{3, 0.2, 1}));
    // NaN differs from itself, so a style holding one is unequal even to the same object. A
    // bytewise comparison or a same-address shortcut would break this.
    const RoughShapeStyle nan{3, std::numeric_limits<double>::quiet_NaN(), 2};
    EXPECT_NE(nan, nan);
}

} // namespace
} // namespace zs
