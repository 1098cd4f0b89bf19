/*
 * Holds one feed entry, decides whether it applies to a given build and writes it back as JSON.
 * The decision looks only at the target list, not at the entry's own version or build number. It
 * tries the targets in order and stops at the first that matches.
 */
#include "RemoteVersionInfo.h"

#include "JsonFields.h"
#include "UpdaterText.h"

#include <algorithm>

namespace zs {

namespace t = updater_text;

RemoteVersionInfo::RemoteVersionInfo(std::optional<std::string> name, std::string version,
                                     std::int64_t build, std::int64_t nextUpdate,
                                     std::optional<std::vector<std::string>> targetBuild,
                                     std::string downloadURL, std::optional<std::string> md5,
                                     std::optional<std::string> pubDate, UpdateMode updateMode)
    : m_name(std::move(name)), m_version(std::move(version)), m_build(build),
      m_nextUpdate(nextUpdate), m_targetBuild(std::move(targetBuild)),
      m_downloadURL(std::move(downloadURL)),
      m_md5(md5 ? std::optional<std::string>(t::normalizedDigest(*md5)) : std::nullopt),
      m_pubDate(std::move(pubDate)), m_updateMode(updateMode) {}

bool RemoteVersionInfo::isNeedUpdate(std::string_view appBuildStr) const {
    if (!m_targetBuild || m_targetBuild->empty())
        return false;
    const std::string_view appBuild = t::trimmed(appBuildStr);
    // Without a numeric build only the exact text comparison below can succeed.
    const std::optional<std::int64_t> build = t::decimalInteger(appBuild);
    // Besides the ASCII hyphen these are the UTF-8 bytes of U+FF0D, U+2013 and U+2014.
    static const std::vector<std::string_view> kRangeSeparators = {"-", "\xEF\xBC\x8D",
                                                                   "\xE2\x80\x93", "\xE2\x80\x94"};
    for (const std::string& element : *m_targetBuild) {
        const std::string_view target = t::trimmed(element);
        if (target.empty())
            continue;
        // Compared before splitting, so a target that contains a dash can still match as a whole.
        if (target == appBuild)
            return true;
        std::vector<std::string_view> pieces;
        for (std::string_view piece : t::split(target, kRangeSeparators)) {
            piece = t::trimmed(piece);
            // Empty pieces are dropped, so "-100" leaves the single piece "100" and is handled as
            // a bound, not as a range.
            if (!piece.empty())
                pieces.push_back(piece);
        }
        if (pieces.empty())
            continue;
        if (pieces.size() == 2 && build) {
            const auto first = t::decimalInteger(pieces[0]);
            const auto second = t::decimalInteger(pieces[1]);
            if (first && second) {
                // Taking min and max accepts either order: "200-100" holds build 150.
                if (std::min(*first, *second) <= *build && *build <= std::max(*first, *second))
                    return true;
                // A numeric range that misses is finished. Falling through would read its first
                // number as a bound, and "100-200" would then match build 50.
                continue;
            }
        }
        // Only the first piece counts here. Target "120" applies to build 119 through this test
        // and to 120 through the text match above, but not to 121.
        const auto bound = t::decimalInteger(pieces[0]);
        if (bound && build && *build < *bound)
            return true;
    }
    return false;
}

UpdaterResult<std::string> RemoteVersionInfo::encode() const {
    // The mode is written as its text, not as the enum's number, so reordering the enum does not
    // change the JSON.
    nlohmann::json object = {{"version", m_version},
                             {"build", m_build},
                             {"nextUpdate", m_nextUpdate},
                             {"downloadURL", m_downloadURL},
                             {"updateMode", text(m_updateMode)}};
    if (m_name)
        object["name"] = *m_name;
    if (m_targetBuild)
        object["targetBuild"] = *m_targetBuild;
    if (m_md5)
        object["md5"] = *m_md5;
    if (m_pubDate)
        object["pubDate"] = *m_pubDate;
    return json_fields::dump(object);
}

} // namespace zs
