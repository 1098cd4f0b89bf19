/*
 * Finds the bundle folder around the running executable and answers questions from its information
 * list. Path and list are worked out on first use and cached in one shared record under a mutex,
 * and setting another bundle path clears both. The text getters work on a copy of the list, so
 * they hold no lock while searching it.
 */
#include "Bundle.h"

#include "AtomicFile.h"

#include <mutex>
#include <optional>
#include <system_error>

namespace zs {

namespace {

struct MainBundle {
    std::mutex mutex;
    // An unset path means "not looked up yet"; a set but empty one means "looked up, no bundle",
    // and is not tried again.
    std::optional<std::filesystem::path> overridePath;
    std::optional<std::filesystem::path> path;
    std::optional<PlistValue> info;
};

MainBundle& mainBundle() {
    static MainBundle bundle;
    return bundle;
}

// The caller must hold the record's mutex, as this may fill in the cached path.
std::filesystem::path resolvedPath(MainBundle& b) {
    if (!b.path) {
        if (b.overridePath) {
            b.path = *b.overridePath;
        } else {
            std::error_code ec;
            auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
            b.path = ec ? std::filesystem::path() : Bundle::bundleOfExecutable(exe);
        }
    }
    return *b.path;
}

PlistValue loadInfo(const std::filesystem::path& bundle) {
    std::string bytes;
    if (bundle.empty() || !AtomicFile::read(bundle / "Contents" / "Info.plist", bytes))
        return PlistValue();
    PlistParseResult parsed = parsePropertyList(bytes);
    // Only a dictionary is an information list; anything else reads as an empty one.
    if (!parsed || !parsed.value->asDictionary())
        return PlistValue();
    return *parsed.value;
}

} // namespace

std::filesystem::path Bundle::bundleOfExecutable(const std::filesystem::path& executable) {
    auto macos = executable.parent_path();
    // For /opt/X.app/Contents/MacOS/tool the parents are MacOS, then Contents, and the result is
    // /opt/X.app. The check is on names alone; the disk is not consulted.
    auto contents = macos.parent_path();
    if (macos.filename() != "MacOS" || contents.filename() != "Contents")
        return {};
    return contents.parent_path();
}

PlistValue Bundle::infoDictionary() {
    MainBundle& b = mainBundle();
    std::lock_guard lock(b.mutex);
    if (!b.info)
        b.info = loadInfo(resolvedPath(b));
    return *b.info;
}

std::string Bundle::infoString(std::string_view key) {
    // The copy has to stay alive in a local, because the pointers taken below refer into it.
    PlistValue info = infoDictionary();
    const PlistValue* value = info.find(key);
    const std::string* text = value ? value->asString() : nullptr;
    return text ? *text : std::string();
}

std::string Bundle::displayName() {
    PlistValue info = infoDictionary();
    // The first key that holds text wins, even if that text is empty; a value of another type is
    // passed over.
    for (std::string_view key : {"CFBundleDisplayName", "CFBundleName"}) {
        const PlistValue* value = info.find(key);
        if (const std::string* text = value ? value->asString() : nullptr)
            return *text;
    }
    return {};
}

std::string Bundle::shortVersion() {
    return infoString("CFBundleShortVersionString");
}

std::string Bundle::buildVersion() {
    return infoString("CFBundleVersion");
}

std::filesystem::path Bundle::bundlePath() {
    MainBundle& b = mainBundle();
    std::lock_guard lock(b.mutex);
    return resolvedPath(b);
}

std::filesystem::path Bundle::resourcesPath() {
    auto bundle = bundlePath();
    return bundle.empty() ? bundle : bundle / "Contents" / "Resources";
}

void Bundle::setMainBundlePath(const std::filesystem::path& bundle) {
    MainBundle& b = mainBundle();
    std::lock_guard lock(b.mutex);
    b.overridePath = bundle.empty() ? std::nullopt : std::optional(bundle);
    // Both caches go together, or the list of the former bundle would be served for the new path.
    b.path.reset();
    b.info.reset();
}

} // namespace zs
