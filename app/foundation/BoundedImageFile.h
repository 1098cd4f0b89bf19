#pragma once

#include "Image.h"

#include <QString>
#include <optional>

namespace zs {

/// Pictures read from files the user or another application names (the clipboard's file,
/// the insert dialog's choice): local regular files only, so that a named pipe or a device
/// never blocks the main thread, decoded under a memory limit a crafted header cannot pass.
class BoundedImageFile {
public:
    /// The most a decoded picture may take, in megabytes.
    static constexpr int allocationLimitMB = 256;

    /// The file's picture at one point per pixel, turned upright by its orientation; none
    /// for anything but a readable regular file holding a decodable picture within the limit.
    static std::optional<Image> read(const QString& path);
};

} // namespace zs
