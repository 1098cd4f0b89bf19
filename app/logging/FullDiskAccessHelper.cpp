/*
 * Creates the application's configuration folder and the log folder inside it, returning their
 * paths as text. The log root is built on the configuration root, so a failure there ends both.
 */
#include "FullDiskAccessHelper.h"

#include "Folders.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zs {

namespace fs = std::filesystem;

namespace {

// Makes the folder when nothing at all exists at its path; reports a failure on stdout.
bool makeFolder(const fs::path& folder, const char* failureText) {
    std::error_code ec;
    // Inspects the path itself without following links, so a dangling link also counts as present
    // and is left alone.
    if (fs::exists(fs::symlink_status(folder, ec)))
        return true;
    fs::create_directories(folder, ec);
    if (ec) {
        std::printf("%s%s\n", failureText, ec.message().c_str());
        std::fflush(stdout);
        return false;
    }
    return true;
}

} // namespace

std::optional<std::string> FullDiskAccessHelper::createConfigRoot() {
    fs::path support = Folders::applicationSupport();
    // Joining onto an empty base would give a path relative to the working directory.
    if (support.empty())
        return std::nullopt;
    fs::path folder = support / kBundleIdentifier;
    if (!makeFolder(folder, "创建配置根目录失败: "))
        return std::nullopt;
    return folder.string();
}

std::optional<std::string> FullDiskAccessHelper::createLogRoot() {
    auto root = createConfigRoot();
    if (!root)
        return std::nullopt;
    fs::path folder = fs::path(*root) / "Log";
    if (!makeFolder(folder, "创建Log根目录失败: "))
        return std::nullopt;
    return folder.string();
}

} // namespace zs
