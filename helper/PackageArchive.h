#pragma once

// Unpacks a zip archive below a directory descriptor and nowhere else. Refused, and the whole
// unpack failed: absolute names, empty, "." or ".." components, links with an absolute target
// or a ".." in it (such a link could lead out of the folder), device files, FIFOs and sockets,
// setuid or setgid bits, and entries that would be written through a link or over another entry.
// Modes keep their permission bits only.

#include <string>

namespace zs::PackageArchive {

struct ExtractResult {
    bool ok = false;
    /// The system error that stopped it (0 for a refused or damaged archive).
    int errorNumber = 0;
    /// Why, for tests and diagnostics.
    std::string reason;
};

/// Takes ownership of archiveFd. The destination must be an empty folder.
ExtractResult extract(int archiveFd, int destinationFd);

} // namespace zs::PackageArchive
