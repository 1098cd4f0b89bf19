#pragma once

#include "UserDefaults.h"

#include <QColor>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace zs {

/// One background of the beautify frame: a two-colour linear gradient at an angle, the
/// screen's desktop picture, or nothing (transparent). The catalogue of 24 is fixed; the
/// option bar shows transparent, wallpaper and eight gradients the user can change.
struct BeautifyPreset {
    std::string id;
    QString displayName;
    QColor startColor;
    QColor endColor;
    /// 0 runs left to right, 90 bottom to top (y up).
    double angleDegrees = 0;
    bool isWallpaper = false;
    bool isTransparent = false;

    /// Presets are equal when their ids are: no other field counts.
    friend bool operator==(const BeautifyPreset& a, const BeautifyPreset& b) {
        return a.id == b.id;
    }

    static const BeautifyPreset& transparent();
    static const BeautifyPreset& wallpaper();
    /// The default swatch row: transparent, wallpaper and eight gradients.
    static const std::vector<BeautifyPreset>& toolbarDefaults();
    /// The other fourteen gradients.
    static const std::vector<BeautifyPreset>& extendedGradients();
    /// toolbarDefaults followed by extendedGradients: the order of every lookup.
    static const std::vector<BeautifyPreset>& allPresets();

    /// The preset with that id; none for no id or an unknown one.
    static std::optional<BeautifyPreset> preset(const std::optional<std::string>& id);
    /// The preset named by "lastBeautifyPresetID"; transparent when the key is absent or names
    /// no preset.
    static BeautifyPreset lastUsed(const UserDefaults& store = UserDefaults::standard());
    /// The ten swatches: transparent, wallpaper, then the stored ids that name distinct
    /// gradients, topped up from the default gradients, eight gradients in all.
    static std::vector<BeautifyPreset> toolbarPresets(const std::vector<std::string>& ids);
    /// The gradient ids to store after the user picked `selected` in the picker: it moves to
    /// (or enters at) the front of the row shown for `current`, eight ids kept. The special
    /// presets and unknown ids leave the row as shown.
    static std::vector<std::string> updatedToolbarIDs(const std::string& selected,
                                                      const std::vector<std::string>& current);
    /// Every preset of the catalogue, in its order, whose id is not among the given ones.
    static std::vector<BeautifyPreset> presets(const std::vector<BeautifyPreset>& excluding);

    /// The room of the row for gradients: the defaults less the two special presets.
    static constexpr std::size_t kRowGradients = 8;
};

} // namespace zs
