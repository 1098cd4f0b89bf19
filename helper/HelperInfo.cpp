#include "HelperInfo.h"

#include "ElfSectionReader.h"
#include "PropertyList.h"

namespace zs::HelperInfo {

std::string versionFromInfoList(const std::optional<std::string>& infoPlistXml) {
    if (!infoPlistXml)
        return "1";
    const PlistParseResult parsed = parsePropertyList(*infoPlistXml);
    if (!parsed)
        return "1";
    const PlistValue* version = parsed.value->find("CFBundleVersion");
    if (!version || !version->asString())
        return "1";
    return *version->asString();
}

const std::string& helperVersion() {
    static const std::string version = versionFromInfoList(
        ElfSectionReader::read("/proc/self/exe", ElfSectionReader::infoPlistSection));
    return version;
}

const CodeRequirement& clientRequirement() {
    static const CodeRequirement requirement = [] {
        CodeRequirement r{std::string(clientIdentifier), std::string(teamIdentifier), {}};
        if (auto anchors = CodeSignature::parsePublicKeys(trustAnchorsPem()))
            r.anchors = std::move(*anchors);
        return r;
    }();
    return requirement;
}

} // namespace zs::HelperInfo
