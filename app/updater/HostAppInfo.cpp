#include "HostAppInfo.h"

#include "Bundle.h"
#include "PropertyList.h"

#include <cerrno>

namespace zs::HostAppInfo {

namespace {

std::optional<std::string> infoText(const char* key) {
    const PlistValue info = Bundle::infoDictionary();
    if (const PlistValue* value = info.find(key))
        if (const std::string* text = value->asString())
            return *text;
    return std::nullopt;
}

} // namespace

std::string displayName() {
    if (auto name = infoText("CFBundleDisplayName"))
        return *name;
    if (auto name = infoText("CFBundleName"))
        return *name;
    return program_invocation_short_name;
}

std::string shortVersion() {
    return infoText("CFBundleShortVersionString").value_or("1.0.0");
}

std::string build() {
    return infoText("CFBundleVersion").value_or("1");
}

std::optional<std::string> bundleIdentifier() {
    return infoText("CFBundleIdentifier");
}

} // namespace zs::HostAppInfo
