/*
 * Looks up a small constexpr table in both directions, at compile time through static_assert and
 * at run time through rows of cases.
 */
#include "EnumTable.h"

#include <gtest/gtest.h>

namespace {

enum class Fruit { apple, pear, plum };

// plum has no row, which makes it the value for the fallback cases.
constexpr zs::EnumTable<Fruit, 2> kFruits{{{Fruit::apple, "apple"}, {Fruit::pear, "Pear"}}};

// These two fail the build, not the test run, if the lookups stop being usable in constant
// expressions.
static_assert(zs::toText(kFruits, Fruit::pear) == "Pear");
static_assert(zs::fromText(kFruits, "apple") == Fruit::apple);

TEST(EnumTable, LooksUpBothWaysAndFallsBackForMissingRows) {
    const struct {
        const char* name;
        Fruit value;
        std::string_view fallback;
        std::string_view expected;
    } toRows[] = {
        {"firstRow", Fruit::apple, {}, "apple"},
        {"textKeepsItsCase", Fruit::pear, {}, "Pear"},
        {"missingRowIsEmpty", Fruit::plum, {}, ""},
        {"missingRowGivesFallback", Fruit::plum, "other", "other"},
    };
    for (const auto& row : toRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zs::toText(kFruits, row.value, row.fallback), row.expected);
    }

    // Text must match a row exactly: a different case, a prefix or a trailing space gives nullopt.
    const struct {
        const char* name;
        std::string_view text;
        std::optional<Fruit> expected;
    } fromRows[] = {
        {"exact", "Pear", Fruit::pear},  {"otherCase", "pear", std::nullopt},
        {"prefix", "app", std::nullopt}, {"trailingSpace", "apple ", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& row : fromRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(zs::fromText(kFruits, row.text), row.expected);
    }
}

} // namespace
