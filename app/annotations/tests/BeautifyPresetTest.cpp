/*
 * Pins down the preset catalogue and the rules that choose which presets the toolbar row and the
 * picker show. The table of expected rows drives the catalogue and language tests, and its order
 * carries meaning: two special presets, eight gradients of the default row, then fourteen further
 * gradients. The row tests feed stored ids through the selection functions and compare plain id
 * lists. The last test goes through a preference store in a temporary home, so it leaves the
 * user's own settings alone.
 */
#include "BeautifyPreset.h"

#include "LocalizedBundle.h"
#include "PreferenceKeys.h"
#include "TempHome.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

// Reduces presets to their ids, in order, so that a failed comparison prints readable names and
// shows a wrong order as well as a wrong member.
std::vector<std::string> ids(const std::vector<BeautifyPreset>& presets) {
    std::vector<std::string> out;
    for (const auto& p : presets) {
        out.push_back(p.id);
    }
    return out;
}

// Colours are written as 0xRRGGBB without alpha. The two special presets carry 0 here, and the
// test checks only that their colours are fully clear.
struct CatalogueRow {
    const char* id;
    const char* nameKey;
    QRgb start;
    QRgb end;
};

// The position matters as much as the content: the test takes the first two rows as the specials
// and splits the list after the tenth.
const std::vector<CatalogueRow> kRows = {
    {"transparent", "beautifyPresetTransparent", 0, 0},
    {"wallpaper", "beautifyPresetWallpaper", 0, 0},
    {"peach-blue", "beautifyPresetPeachBlue", 0xFDE8EF, 0xC7D7F2},
    {"mint-teal", "beautifyPresetMintTeal", 0xD4F1E5, 0xA7D8C6},
    {"peach-pink", "beautifyPresetPeachPink", 0xFDE1D3, 0xF9A8A8},
    {"blue-purple", "beautifyPresetBluePurple", 0xC9D6FF, 0xE2B0FF},
    {"warm-orange", "beautifyPresetWarmOrange", 0xFEF3C7, 0xFBBF85},
    {"teal-pink", "beautifyPresetTealPink", 0xA8EDEA, 0xFED6E3},
    {"deep-purple", "beautifyPresetDeepPurple", 0x667EEA, 0x764BA2},
    {"neutral-gray", "beautifyPresetNeutralGray", 0xE9ECEF, 0xCED4DA},
    {"aurora", "beautifyPresetAurora", 0xA8E6CF, 0x8B80F9},
    {"sunset-glow", "beautifyPresetSunsetGlow", 0xFFB36B, 0xF26CA7},
    {"ocean-blue", "beautifyPresetOceanBlue", 0x7FDBFF, 0x5B7CFA},
    {"lavender-mist", "beautifyPresetLavenderMist", 0xD8C7FF, 0xF6C1E7},
    {"forest-mint", "beautifyPresetForestMint", 0x6BCB9A, 0xD7F5C8},
    {"rose-gold", "beautifyPresetRoseGold", 0xF6C1C7, 0xD9A66F},
    {"morning-sky", "beautifyPresetMorningSky", 0xBEE9FF, 0xC8C4FF},
    {"candy-pop", "beautifyPresetCandyPop", 0xFF9ECD, 0x9B8CFF},
    {"citrus-glow", "beautifyPresetCitrusGlow", 0xFFE27A, 0xFF9F5A},
    {"midnight", "beautifyPresetMidnight", 0x243B6B, 0x6B4FB3},
    {"coral-bloom", "beautifyPresetCoralBloom", 0xFF8A7A, 0xFFC3A0},
    {"arctic-ice", "beautifyPresetArcticIce", 0x9CECFB, 0x65C7F7},
    {"sage-cream", "beautifyPresetSageCream", 0xB8D8BA, 0xF3E9C9},
    {"graphite", "beautifyPresetGraphite", 0x53565F, 0x1F2430},
};

// The catalogue as it must stand: ids, name keys, colours and order are persisted or shown.
TEST(BeautifyPreset, CatalogueHoldsTheTwentyFourPresetsInOrder) {
    const auto& all = BeautifyPreset::allPresets();
    // These three size checks stop the test on failure, because the loop below indexes all three
    // lists by the row number.
    ASSERT_EQ(all.size(), kRows.size());
    ASSERT_EQ(BeautifyPreset::toolbarDefaults().size(), 10u);
    ASSERT_EQ(BeautifyPreset::extendedGradients().size(), 14u);
    const LocalizedBundle english;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const auto& row = kRows[i];
        const auto& preset = all[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(preset.id, row.id);
        // Row 10, aurora, must be the first extended gradient. Presets compare by id alone, so
        // this proves the order; the fields are checked on the full list.
        EXPECT_EQ(preset, i < 10 ? BeautifyPreset::toolbarDefaults()[i]
                                 : BeautifyPreset::extendedGradients()[i - 10]);
        // Every key has a text of its own in the development language.
        EXPECT_EQ(preset.displayName, english.localizedString(row.nameKey));
        // A lookup that handed back the key itself would satisfy the line above on both sides, so
        // a real text is demanded here.
        EXPECT_NE(preset.displayName, QString::fromLatin1(row.nameKey));
        const bool special = i < 2;
        EXPECT_EQ(preset.isTransparent, i == 0);
        EXPECT_EQ(preset.isWallpaper, i == 1);
        EXPECT_EQ(preset.angleDegrees, special ? 0 : 135);
        if (special) {
            EXPECT_EQ(preset.startColor.alpha(), 0);
            EXPECT_EQ(preset.endColor.alpha(), 0);
        } else {
            // The row has no alpha, so it is filled in as opaque: 0xA8E6CF becomes 0xFFA8E6CF.
            EXPECT_EQ(preset.startColor, QColor(0xFF000000 | row.start));
            EXPECT_EQ(preset.endColor, QColor(0xFF000000 | row.end));
        }
    }
    EXPECT_EQ(BeautifyPreset::transparent(), all[0]);
    EXPECT_EQ(BeautifyPreset::wallpaper(), all[1]);
}

TEST(BeautifyPreset, EveryLanguageNamesEveryPreset) {
    const LocalizedBundle bundle;
    for (const char* code : {"en", "de", "fr", "it", "es", "ja", "pt-BR", "zh-Hant", "ar"}) {
        SCOPED_TRACE(code);
        QString error;
        const auto table = bundle.loadTable(QString::fromLatin1(code), &error);
        // An empty table ends the test at that language with the loader's message, instead of
        // reporting every key as absent.
        ASSERT_FALSE(table.isEmpty()) << error.toStdString();
        for (const auto& row : kRows) {
            EXPECT_TRUE(table.contains(QString::fromLatin1(row.nameKey))) << row.nameKey;
        }
    }
}

TEST(BeautifyPreset, EqualityIsByIdAlone) {
    // Works on a copy, so the catalogue's own aurora keeps its colours for the comparison below.
    BeautifyPreset recoloured = *BeautifyPreset::preset("aurora");
    recoloured.startColor = Qt::red;
    recoloured.displayName = QStringLiteral("other");
    EXPECT_EQ(recoloured, *BeautifyPreset::preset("aurora"));
    EXPECT_FALSE(recoloured == *BeautifyPreset::preset("graphite"));
    EXPECT_FALSE(BeautifyPreset::preset(std::nullopt));
    EXPECT_FALSE(BeautifyPreset::preset("no-such-preset"));
}

// What is stored goes in as ids; what comes out is the whole row, specials included.
struct RowCase {
    const char* name;
    std::vector<std::string> stored;
    std::vector<std::string> expected;
};

TEST(BeautifyPreset, ToolbarRowTakesKnownDistinctGradientsThenDefaults) {
    // The row has ten places: the two specials, then the stored gradients, then defaults until it
    // is full. In the second case only graphite and aurora survive the filter, so six defaults
    // follow and the last two, deep-purple and neutral-gray, find no place.
    const std::vector<RowCase> cases = {
        {"empty_gives_the_defaults",
         {},
         {"transparent", "wallpaper", "peach-blue", "mint-teal", "peach-pink", "blue-purple",
          "warm-orange", "teal-pink", "deep-purple", "neutral-gray"}},
        {"repeats_specials_and_unknown_skipped",
         {"graphite", "aurora", "graphite", "wallpaper", "no-such-preset"},
         {"transparent", "wallpaper", "graphite", "aurora", "peach-blue", "mint-teal", "peach-pink",
          "blue-purple", "warm-orange", "teal-pink"}},
        {"only_eight_gradients_fit",
         {"aurora", "sunset-glow", "ocean-blue", "lavender-mist", "forest-mint", "rose-gold",
          "morning-sky", "candy-pop", "citrus-glow", "midnight"},
         {"transparent", "wallpaper", "aurora", "sunset-glow", "ocean-blue", "lavender-mist",
          "forest-mint", "rose-gold", "morning-sky", "candy-pop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(BeautifyPreset::toolbarPresets(c.stored)), c.expected);
    }
    EXPECT_EQ(BeautifyPreset::toolbarPresets({}), BeautifyPreset::toolbarDefaults());
}

// Unlike the row above, these lists hold the eight gradients only; the two specials have no place
// in them.
struct UpdateCase {
    const char* name;
    std::string selected;
    std::vector<std::string> current;
    std::vector<std::string> expected;
};

TEST(BeautifyPreset, PickingAPresetMovesItToTheFrontOfTheRow) {
    const std::vector<std::string> defaults = {"peach-blue",  "mint-teal",   "peach-pink",
                                               "blue-purple", "warm-orange", "teal-pink",
                                               "deep-purple", "neutral-gray"};
    // An empty current row stands for the defaults. Picking aurora puts it in front and pushes out
    // the eighth, neutral-gray; picking peach-pink, already third, only moves it. A short stored
    // row is filled up with defaults even when the pick itself is unknown.
    const std::vector<UpdateCase> cases = {
        {"new_enters_last_drops",
         "aurora",
         {},
         {"aurora", "peach-blue", "mint-teal", "peach-pink", "blue-purple", "warm-orange",
          "teal-pink", "deep-purple"}},
        {"shown_moves_nothing_drops",
         "peach-pink",
         {},
         {"peach-pink", "peach-blue", "mint-teal", "blue-purple", "warm-orange", "teal-pink",
          "deep-purple", "neutral-gray"}},
        {"transparent_keeps_the_row", "transparent", {}, defaults},
        {"wallpaper_keeps_the_row", "wallpaper", {}, defaults},
        {"unknown_keeps_the_row", "no-such-preset", {}, defaults},
        {"unknown_keeps_a_stored_row",
         "no-such-preset",
         {"graphite"},
         {"graphite", "peach-blue", "mint-teal", "peach-pink", "blue-purple", "warm-orange",
          "teal-pink", "deep-purple"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BeautifyPreset::updatedToolbarIDs(c.selected, c.current), c.expected);
    }
}

TEST(BeautifyPreset, PickerOffersThePresetsNotInTheRow) {
    // The argument names the presets to leave out, so an empty list gives the full catalogue,
    // specials included.
    EXPECT_EQ(BeautifyPreset::presets(BeautifyPreset::toolbarPresets({})),
              BeautifyPreset::extendedGradients());
    EXPECT_EQ(BeautifyPreset::presets({}), BeautifyPreset::allPresets());
    // The row now holds the specials, graphite, aurora and the first six default gradients. That
    // frees deep-purple and neutral-gray and takes two from the fourteen extended ones: 2 + 12 =
    // 14, in catalogue order.
    const auto offered =
        BeautifyPreset::presets(BeautifyPreset::toolbarPresets({"graphite", "aurora"}));
    EXPECT_EQ(offered.size(), 14u);
    EXPECT_EQ(offered.front().id, "deep-purple");
    EXPECT_EQ(offered.back().id, "sage-cream");
}

TEST(BeautifyPreset, LastUsedFallsBackToTransparent) {
    testing::TempHome home;
    UserDefaults store(home.path() / "prefs");
    const auto key = PreferenceKeys::lastBeautifyPresetID;
    // Nothing has been stored yet, so this is the case of an absent key.
    EXPECT_EQ(BeautifyPreset::lastUsed(store).id, "transparent");
    for (const char* stored : {"", "no-such-preset"}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(store.set(key, PlistValue(std::string(stored))));
        EXPECT_EQ(BeautifyPreset::lastUsed(store).id, "transparent");
    }
    // A known id must come back, which shows that the stored value is read and the results above
    // were true fallbacks.
    ASSERT_TRUE(store.set(key, PlistValue(std::string("midnight"))));
    EXPECT_EQ(BeautifyPreset::lastUsed(store).id, "midnight");
}

} // namespace
} // namespace zs
