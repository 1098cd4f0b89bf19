/*
 * Reads and writes settings in a key-value store and cleans the values on the way. Numeric getters
 * first ask whether the key exists, which tells an absent setting from a stored zero, and then
 * clamp what they read. Lists and texts share one trimming helper, and the save folder goes
 * through a resolver that also handles the fallback. The store passed in is the only state, so
 * calls affect each other only through its keys. Two reading calls can also write: the beautify
 * shadow size when its key is absent, and the filename counter when asked to.
 */
#include "Preferences.h"

#include "Folders.h"

#include <QSet>
#include <QString>
#include <cmath>
#include <limits>

namespace zs {
namespace fs = std::filesystem;
namespace keys = PreferenceKeys;

namespace {

// Written as comparisons so that NaN falls to the lower bound.
double clamped(double value, double low, double high) {
    // NaN fails the first comparison and becomes low, so the second one always sees a number. For
    // 6 to 60, NaN gives 6, 75 gives 60 and 22 stays 22.
    double result = value > low ? value : low;
    return result > high ? high : result;
}

QString trimmedText(const std::string& text) {
    // QString's white space is Unicode's: separators, tabs and every kind of line break.
    return QString::fromStdString(text).trimmed();
}

std::string joined(std::string_view prefix, std::string_view kind) {
    std::string key(prefix);
    key += kind;
    return key;
}

// Adding 1 to the largest value would be signed overflow, which is undefined in C++, so that value
// is caught before the addition.
std::int64_t successor(std::int64_t value) {
    return value == std::numeric_limits<std::int64_t>::max() ? 1 : value + 1;
}

// Works on the text of the path alone: the folder need not exist and symbolic links are not
// followed, so "/a/link/.." becomes "/a" wherever the link points. The root "/" has no relative
// part and is kept, since it has no shorter name.
fs::path standardised(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    // "/a/b/" normalises to "/a/b/" (an empty last part); a folder is named without it.
    if (normal.has_relative_path() && normal.filename().empty())
        normal = normal.parent_path();
    return normal;
}

void storeList(std::string_view key, const std::vector<std::string>& list, int limit,
               UserDefaults& store) {
    // The list is normalised before the emptiness test, so a list holding only blank entries also
    // removes the key.
    std::vector<std::string> normalized = Preferences::normalizedStringList(list, limit);
    if (normalized.empty())
        store.remove(key);
    else
        store.set(key, normalized);
}

} // namespace

double Preferences::lastMarkerLineWidth(UserDefaults& store) {
    if (!store.object(keys::lastMarkerLineWidth))
        return kDefaultMarkerLineWidth;
    return clamped(store.doubleValue(keys::lastMarkerLineWidth), 1, 10);
}

void Preferences::setLastMarkerLineWidth(double width, UserDefaults& store) {
    store.setDouble(keys::lastMarkerLineWidth, clamped(width, 1, 10));
}

bool Preferences::windowShadowEnabled(UserDefaults& store) {
    if (!store.object(keys::windowShadowEnabled))
        return false;
    return store.boolean(keys::windowShadowEnabled);
}

double Preferences::windowShadowSize(UserDefaults& store) {
    if (!store.object(keys::windowShadowSize))
        return kDefaultWindowShadowSize;
    return clamped(store.doubleValue(keys::windowShadowSize), 6, 60);
}

double Preferences::lastBeautifyShadowSize(UserDefaults& store) {
    if (!store.object(keys::lastBeautifyShadowSize)) {
        double migrated = kDefaultBeautifyShadowSize;
        // The legacy value may be a number or a Boolean. Anything else leaves the default of 24 in
        // place.
        if (auto legacy = store.object(keys::lastBeautifyPadding)) {
            if (auto number = legacy->numberAsDouble())
                migrated = *number;
            else if (const bool* flag = legacy->asBoolean())
                migrated = *flag ? 1 : 0;
        }
        // Finiteness is tested before clamping, because clamping alone would turn infinity into 60
        // and NaN into 6 instead of the default. A legacy padding of 80 is stored as 60, and a
        // legacy true counts as 1 and is stored as 6.
        migrated = std::isfinite(migrated) ? clamped(migrated, 6, 60) : kDefaultBeautifyShadowSize;
        store.setDouble(keys::lastBeautifyShadowSize, migrated);
    }
    // Reads back from the store even after a migration, so migrated and existing values pass the
    // same checks. A bad value found here is replaced in the result only, not in the store.
    double value = store.doubleValue(keys::lastBeautifyShadowSize);
    if (!std::isfinite(value))
        return kDefaultBeautifyShadowSize;
    return clamped(value, 6, 60);
}

std::vector<std::string> Preferences::normalizedRecentEmojis(const std::vector<std::string>& list) {
    return normalizedStringList(list, kRecentEmojiLimit);
}

std::vector<std::string> Preferences::normalizedStringList(const std::vector<std::string>& list,
                                                           int limit) {
    std::vector<std::string> result;
    // Must come before the cast to size_t below, where a negative limit would turn into a huge
    // one.
    if (limit <= 0)
        return result;
    QSet<QString> seen;
    for (const std::string& entry : list) {
        QString trimmed = trimmedText(entry);
        if (trimmed.isEmpty())
            continue;
        // Canonically equivalent spellings (é as one code point or as e + accent) are equal.
        QString canonical = trimmed.normalized(QString::NormalizationForm_C);
        if (seen.contains(canonical))
            continue;
        // The composed form serves only for comparison. The result keeps the trimmed spelling of
        // the first occurrence, so with limit 2 the list " a", "a", "", "b", "c" gives "a", "b".
        seen.insert(canonical);
        result.push_back(trimmed.toStdString());
        if (result.size() >= static_cast<std::size_t>(limit))
            break;
    }
    return result;
}

void Preferences::setRecentEmojis(const std::vector<std::string>& list, UserDefaults& store) {
    storeList(keys::recentEmojis, list, kRecentEmojiLimit, store);
}

void Preferences::setBeautifyToolbarPresetIDs(const std::vector<std::string>& list,
                                              UserDefaults& store) {
    storeList(keys::beautifyToolbarPresetIDs, list, kBeautifyToolbarPresetLimit, store);
}

void Preferences::setLastBeautifyEnabled(bool enabled, UserDefaults& store) {
    // The new key is written before the legacy one goes, so at no moment are both absent.
    store.setBoolean(keys::lastBeautifyEnabled, enabled);
    store.remove(keys::beautifyAutoEnabled);
}

fs::path Preferences::userDirectory(UserFolderKind kind, std::string_view fallbackName) {
    std::optional<fs::path> folder;
    switch (kind) {
    case UserFolderKind::desktop:
        folder = Folders::userDir("DESKTOP");
        break;
    case UserFolderKind::documents:
        folder = Folders::userDir("DOCUMENTS");
        break;
    }
    // The fallback name is joined to the home folder only when no user folder was found. It should
    // be relative, because joining an absolute path would replace the home folder altogether.
    return folder ? *folder : Folders::home() / fs::path(fallbackName);
}

fs::path Preferences::documentsDirectory() {
    return userDirectory(UserFolderKind::documents, "Documents");
}

fs::path Preferences::screenshotSaveDirectory(UserDefaults& store) {
    // The Desktop folder is looked up on each call, even when a stored path ends up being used.
    return resolveDirectoryPath(store.string(keys::screenshotSaveDirectory),
                                userDirectory(UserFolderKind::desktop, "Desktop"));
}

fs::path Preferences::resolveDirectoryPath(const std::optional<std::string>& text,
                                           const fs::path& fallback) {
    std::string path = text ? trimmedText(*text).toStdString() : std::string();
    if (path.empty())
        return standardised(fallback);
    // Only "~" itself and "~/" are expanded: "~/Shots" becomes the home folder plus "/Shots",
    // while "~name" is treated as an ordinary relative path.
    if (path == "~" || path.rfind("~/", 0) == 0)
        path = Folders::home().string() + path.substr(1);
    fs::path folder(path);
    if (folder.is_relative()) {
        std::error_code ec;
        // The error_code overload does not throw for a failed lookup, for example when the working
        // folder has been deleted. The home folder then serves as the base.
        fs::path current = fs::current_path(ec);
        folder = (ec ? Folders::home() : current) / folder;
    }
    return standardised(folder);
}

std::string Preferences::trimmedOrDefault(const std::optional<std::string>& text,
                                          std::string_view defaultValue) {
    QString trimmed = text ? trimmedText(*text) : QString();
    if (trimmed.isEmpty())
        return std::string(defaultValue);
    return trimmed.toStdString();
}

std::string Preferences::imageFilenameTemplate(UserDefaults& store) {
    return trimmedOrDefault(store.string(keys::imageFilenameTemplate),
                            kDefaultImageFilenameTemplate);
}

std::int64_t Preferences::nextFilenameCounter(std::string_view kind,
                                              const std::optional<std::string>& day, bool store,
                                              UserDefaults& defaults) {
    if (!day) {
        const std::string key = joined(keys::filenameCounterPrefix, kind);
        // With store false this is a preview: repeated calls return the same number until a call
        // with store true advances it.
        std::int64_t value = successor(defaults.integer(key));
        if (store)
            defaults.setInteger(key, value);
        return value;
    }
    const std::string dayKey = joined(keys::filenameDailyCounterDayPrefix, kind);
    const std::string countKey = joined(keys::filenameDailyCounterPrefix, kind);
    // An absent day compares unequal to any day, so the first use starts at 1. With a stored count
    // of 7, the same day gives 8 and a different day gives 1.
    std::int64_t value =
        defaults.string(dayKey) == *day ? successor(defaults.integer(countKey)) : 1;
    if (store) {
        // Day and count belong together. If only the day were written, the next call would
        // continue from the old count and skip numbers; with only the count written, the next call
        // would start at 1 again and repeat one.
        defaults.set(dayKey, *day);
        defaults.setInteger(countKey, value);
    }
    return value;
}

} // namespace zs
