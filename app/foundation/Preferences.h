#pragma once

#include "PreferenceKeys.h"
#include "UserDefaults.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

/// The user-domain folders that Preferences resolves.
enum class UserFolderKind { desktop, documents };

/// Named accessors of the editor's settings, the save folder, the file-name template and the
/// counters. Nothing is cached: every read goes to the store and every write straight into it.
/// Each accessor works on the standard store unless another is given. None throws; unusable
/// stored objects read as the defaults and are left untouched.
class Preferences {
public:
    Preferences() = delete;

    /// Absent: 5; otherwise the stored double held to 1...10 (NaN reads as 1).
    static double lastMarkerLineWidth(UserDefaults& store = UserDefaults::standard());
    /// Stores the width held to 1...10 (NaN as 1), as the getter reads it.
    static void setLastMarkerLineWidth(double width,
                                       UserDefaults& store = UserDefaults::standard());
    /// Absent: false; otherwise the stored Boolean.
    static bool windowShadowEnabled(UserDefaults& store = UserDefaults::standard());
    /// Absent: 22; otherwise the stored double held to 6...60 (NaN reads as 6).
    static double windowShadowSize(UserDefaults& store = UserDefaults::standard());
    /// Held to 6...60; a non-finite stored value reads as 24. When the key is absent it is first
    /// written, migrated from the legacy "lastBeautifyPadding" number (else 24), which stays.
    static double lastBeautifyShadowSize(UserDefaults& store = UserDefaults::standard());

    /// normalizedStringList with limit 10.
    static std::vector<std::string> normalizedRecentEmojis(const std::vector<std::string>& list);
    /// Entries trimmed of white space and line breaks, empty and repeated ones (canonically
    /// equivalent Unicode counts as equal; case counts) dropped, order kept, at most `limit`
    /// entries (none when limit <= 0).
    static std::vector<std::string> normalizedStringList(const std::vector<std::string>& list,
                                                         int limit);
    /// Stores the normalised list (10 entries at most), or removes the key when it is empty.
    static void setRecentEmojis(const std::vector<std::string>& list,
                                UserDefaults& store = UserDefaults::standard());
    /// Stores the normalised list (8 entries at most), or removes the key when it is empty.
    static void setBeautifyToolbarPresetIDs(const std::vector<std::string>& list,
                                            UserDefaults& store = UserDefaults::standard());
    /// Stores the Boolean, then removes the legacy "beautifyAutoEnabled".
    static void setLastBeautifyEnabled(bool enabled,
                                       UserDefaults& store = UserDefaults::standard());

    /// The XDG user folder of that kind, else the fallback name under the home folder.
    static std::filesystem::path userDirectory(UserFolderKind kind, std::string_view fallbackName);
    static std::filesystem::path documentsDirectory();
    /// The stored folder (resolveDirectoryPath), else the Desktop folder.
    static std::filesystem::path
    screenshotSaveDirectory(UserDefaults& store = UserDefaults::standard());
    /// The text trimmed, a leading "~" expanded to the home folder, made absolute (against the
    /// current folder) and standardised ("." and ".." removed, no trailing separator). Empty or
    /// absent text gives the fallback, standardised.
    static std::filesystem::path resolveDirectoryPath(const std::optional<std::string>& text,
                                                      const std::filesystem::path& fallback);
    /// The text trimmed of white space and line breaks, or the default (unchanged) when that
    /// leaves nothing.
    static std::string trimmedOrDefault(const std::optional<std::string>& text,
                                        std::string_view defaultValue);
    /// The stored template trimmed, else "ScreenShot_{date}_{time}".
    static std::string imageFilenameTemplate(UserDefaults& store = UserDefaults::standard());

    /// The next file-name counter of a kind ("image", "recording"). Without a day: the stored
    /// "filenameCounter.<kind>" plus 1. With a day ("yyyyMMdd"): the stored
    /// "filenameDailyCounter.<kind>" plus 1 when "filenameDailyCounterDay.<kind>" holds that
    /// day, else 1. When `store` is true the day (first) and the value are written back;
    /// otherwise nothing is written. After the largest 64-bit value the counter wraps to 1.
    /// The read and write are not atomic: call from the main thread only.
    static std::int64_t nextFilenameCounter(std::string_view kind,
                                            const std::optional<std::string>& day, bool store,
                                            UserDefaults& defaults = UserDefaults::standard());

    static constexpr double kDefaultMarkerLineWidth = 5;
    static constexpr double kDefaultWindowShadowSize = 22;
    static constexpr double kDefaultBeautifyShadowSize = 24;
    static constexpr int kRecentEmojiLimit = 10;
    static constexpr int kBeautifyToolbarPresetLimit = 8;
    static constexpr std::string_view kDefaultImageFilenameTemplate = "ScreenShot_{date}_{time}";
};

} // namespace zs
