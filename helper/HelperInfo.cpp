/*
 * Reads the helper's build out of the running executable and puts together the requirement for
 * clients, each once on first use and then kept for the life of the process.
 */
#include "HelperInfo.h"

#include "ElfSectionReader.h"
#include "EmbeddedInfoList.h"

namespace zs::HelperInfo {

std::string versionFromInfoList(const std::optional<std::string>& infoPlistXml) {
    if (!infoPlistXml)
        return "1";
    return EmbeddedInfoList::bundleVersionFromXML(*infoPlistXml).value_or("1");
}

const std::string& helperVersion() {
    static const std::string version = versionFromInfoList(
        ElfSectionReader::read("/proc/self/exe", ElfSectionReader::infoPlistSection));
    return version;
}

const CodeRequirement& clientRequirement() {
    static const CodeRequirement requirement = [] {
        CodeRequirement r{std::string(clientIdentifier), std::string(teamIdentifier), {}};
        // A parse failure is not reported: the list stays empty, and validatedClientBundle() then
        // refuses before it looks at the peer.
        if (auto anchors = CodeSignature::parsePublicKeys(trustAnchorsPem()))
            r.anchors = std::move(*anchors);
        return r;
    }();
    return requirement;
}

} // namespace zs::HelperInfo
