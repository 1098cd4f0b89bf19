/*
 * Builds the fixed catalogue of backgrounds from two constant tables and works out which of them
 * the option bar shows. The lists rest on one another: toolbarDefaults starts with the two special
 * presets, allPresets appends extendedGradients to it, and preset searches the result.
 * toolbarPresets turns a stored list of ids into a full row, and updatedToolbarIDs starts from
 * that row to find the ids to store next. Since equality compares ids alone, the duplicate and
 * exclusion checks need every id in the tables to be unique.
 */
#include "BeautifyPreset.h"

#include "LocalizedBundle.h"
#include "PreferenceKeys.h"

#include <algorithm>
#include <cstdint>

namespace zs {
namespace {

struct Row {
    const char* id;
    const char* nameKey;
    std::uint32_t start;
    std::uint32_t end;
};

// Reads the value as 0xRRGGBB at full opacity: 0xFDE8EF gives 253, 232 and 239, each divided by
// 255.
QColor rgb(std::uint32_t value) {
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f,
                            float((value >> 8) & 0xFF) / 255.0f, float(value & 0xFF) / 255.0f,
                            1.0f);
}

// Each table row gets the same angle of 135 degrees, which with y up runs from the lower right to
// the upper left.
BeautifyPreset gradient(const Row& row) {
    return {row.id,
            localized(QString::fromLatin1(row.nameKey)),
            rgb(row.start),
            rgb(row.end),
            135,
            false,
            false};
}

// Sets exactly one of the two flags. The colours are mere fillers, as the gradient painter returns
// early for either flag.
BeautifyPreset special(const char* id, const char* nameKey, bool wallpaper) {
    return {id,
            localized(QString::fromLatin1(nameKey)),
            Qt::transparent,
            Qt::transparent,
            0,
            wallpaper,
            !wallpaper};
}

// The order is that of the default row and of the top-up in toolbarPresets. There must be at least
// kRowGradients distinct rows here, or an empty stored list could no longer fill the row.
constexpr Row kDefaultGradients[] = {
    {"peach-blue", "beautifyPresetPeachBlue", 0xFDE8EF, 0xC7D7F2},
    {"mint-teal", "beautifyPresetMintTeal", 0xD4F1E5, 0xA7D8C6},
    {"peach-pink", "beautifyPresetPeachPink", 0xFDE1D3, 0xF9A8A8},
    {"blue-purple", "beautifyPresetBluePurple", 0xC9D6FF, 0xE2B0FF},
    {"warm-orange", "beautifyPresetWarmOrange", 0xFEF3C7, 0xFBBF85},
    {"teal-pink", "beautifyPresetTealPink", 0xA8EDEA, 0xFED6E3},
    {"deep-purple", "beautifyPresetDeepPurple", 0x667EEA, 0x764BA2},
    {"neutral-gray", "beautifyPresetNeutralGray", 0xE9ECEF, 0xCED4DA},
};

constexpr Row kExtendedGradients[] = {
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

bool isSpecialID(const std::string& id) {
    return id == BeautifyPreset::transparent().id || id == BeautifyPreset::wallpaper().id;
}

} // namespace

// Function-local statics: built once on first use, thread-safely, then only read. The names
// are looked up then, so a later language switch renames nothing until the next launch.
const BeautifyPreset& BeautifyPreset::transparent() {
    static const BeautifyPreset value = special("transparent", "beautifyPresetTransparent", false);
    return value;
}

const BeautifyPreset& BeautifyPreset::wallpaper() {
    static const BeautifyPreset value = special("wallpaper", "beautifyPresetWallpaper", true);
    return value;
}

const std::vector<BeautifyPreset>& BeautifyPreset::toolbarDefaults() {
    static const std::vector<BeautifyPreset> value = [] {
        // The special presets come first, and lastUsed relies on the front one being transparent.
        std::vector<BeautifyPreset> list{transparent(), wallpaper()};
        for (const Row& row : kDefaultGradients) {
            list.push_back(gradient(row));
        }
        return list;
    }();
    return value;
}

const std::vector<BeautifyPreset>& BeautifyPreset::extendedGradients() {
    static const std::vector<BeautifyPreset> value = [] {
        std::vector<BeautifyPreset> list;
        for (const Row& row : kExtendedGradients) {
            list.push_back(gradient(row));
        }
        return list;
    }();
    return value;
}

const std::vector<BeautifyPreset>& BeautifyPreset::allPresets() {
    static const std::vector<BeautifyPreset> value = [] {
        std::vector<BeautifyPreset> list = toolbarDefaults();
        const auto& extended = extendedGradients();
        list.insert(list.end(), extended.begin(), extended.end());
        return list;
    }();
    return value;
}

std::optional<BeautifyPreset> BeautifyPreset::preset(const std::optional<std::string>& id) {
    if (!id) {
        return std::nullopt;
    }
    for (const BeautifyPreset& candidate : allPresets()) {
        if (candidate.id == *id) {
            return candidate;
        }
    }
    return std::nullopt;
}

BeautifyPreset BeautifyPreset::lastUsed(const UserDefaults& store) {
    // An id that is no longer in the catalogue is treated like a missing one.
    if (auto found = preset(store.string(PreferenceKeys::lastBeautifyPresetID))) {
        return *found;
    }
    return toolbarDefaults().front();
}

std::vector<BeautifyPreset> BeautifyPreset::toolbarPresets(const std::vector<std::string>& ids) {
    std::vector<BeautifyPreset> row{transparent(), wallpaper()};
    std::vector<std::string> candidates = ids;
    // The defaults go behind the stored ids, so they only fill places those leave free. The
    // special ids they bring along are skipped in the loop.
    for (const BeautifyPreset& fallback : toolbarDefaults()) {
        candidates.push_back(fallback.id);
    }
    std::size_t gradients = 0;
    for (const std::string& id : candidates) {
        // Stored ids {"aurora", "aurora", "nope"} give aurora once, skip the repeat and the
        // unknown id, then take the defaults from peach-blue to deep-purple; neutral-gray finds no
        // room.
        if (gradients == kRowGradients) {
            break;
        }
        if (isSpecialID(id)) {
            continue;
        }
        const auto found = preset(id);
        if (!found) {
            continue;
        }
        // The search starts behind the two special presets, which hold the first two places.
        if (std::find(row.begin() + 2, row.end(), *found) != row.end()) {
            continue;
        }
        row.push_back(*found);
        ++gradients;
    }
    return row;
}

std::vector<std::string>
BeautifyPreset::updatedToolbarIDs(const std::string& selected,
                                  const std::vector<std::string>& current) {
    std::vector<std::string> shown;
    // Starting from the row as shown, not from the raw ids, means a short or outdated list is
    // completed to eight gradients before the change is made.
    for (const BeautifyPreset& swatch : toolbarPresets(current)) {
        if (!isSpecialID(swatch.id)) {
            shown.push_back(swatch.id);
        }
    }
    if (isSpecialID(selected) || !preset(selected)) {
        return shown;
    }
    // Picking aurora on the default row puts it in front and drops neutral-gray, the last one.
    // Picking teal-pink, which is already there, moves it to the front and drops nothing, because
    // its old place is skipped.
    std::vector<std::string> updated{selected};
    for (const std::string& id : shown) {
        if (id != selected && updated.size() < kRowGradients) {
            updated.push_back(id);
        }
    }
    return updated;
}

std::vector<BeautifyPreset> BeautifyPreset::presets(const std::vector<BeautifyPreset>& excluding) {
    std::vector<BeautifyPreset> offered;
    for (const BeautifyPreset& candidate : allPresets()) {
        // Compares by id, so an excluded preset matches even if its name or colours differ.
        if (std::find(excluding.begin(), excluding.end(), candidate) == excluding.end()) {
            offered.push_back(candidate);
        }
    }
    return offered;
}

} // namespace zs
