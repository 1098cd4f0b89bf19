/*
 * Takes the information list out of an executable's ELF section, parses it and looks up the bundle
 * version; a missing section, a parse failure or an absent key all end as no value, without a
 * reason.
 */
#include "EmbeddedInfoList.h"

#include "ElfSectionReader.h"

namespace zs::EmbeddedInfoList {

namespace {
std::optional<PlistValue> parse(std::string_view xml) {
    PlistParseResult parsed = parsePropertyList(xml);
    if (!parsed)
        return std::nullopt;
    return std::move(parsed.value);
}
} // namespace

std::optional<PlistValue> read(const std::filesystem::path& executable) {
    const auto text = ElfSectionReader::read(executable, ElfSectionReader::infoPlistSection);
    if (!text)
        return std::nullopt;
    return parse(*text);
}

// Takes the optional as it comes from read or parse, so the overloads below can pass a failure
// straight through.
std::optional<std::string> bundleVersion(const std::optional<PlistValue>& infoList) {
    if (!infoList)
        return std::nullopt;
    const PlistValue* version = infoList->find("CFBundleVersion");
    if (!version || !version->asString())
        return std::nullopt;
    return *version->asString();
}

std::optional<std::string> bundleVersion(const std::filesystem::path& executable) {
    return bundleVersion(read(executable));
}

std::optional<std::string> bundleVersionFromXML(std::string_view infoPlistXml) {
    return bundleVersion(parse(infoPlistXml));
}

} // namespace zs::EmbeddedInfoList
