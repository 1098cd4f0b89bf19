#pragma once

// Unpacks a zip archive below a directory descriptor and nowhere else. Refused, and the whole
// unpack failed: absolute names, empty, "." or ".." components, links with an absolute target
// or a ".." in it (such a link could lead out of the folder), device files, FIFOs and sockets,
// setuid or setgid bits, and entries that would be written through a link or over another entry.
// Modes keep their permission bits only.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace zs::PackageArchive {

struct ExtractResult {
    bool ok = false;
    /// The system error that stopped it (0 for a refused or damaged archive).
    int errorNumber = 0;
    /// Why, for tests and diagnostics.
    std::string reason;
    /// What the unpacked entries take in the folder, as last charged (see ExtractLimits).
    std::uint64_t charged = 0;
};

/// What one archive may cost: entries over the count are refused before anything is written,
/// and the unpacking stops (refused) once the bytes written would pass the size, whatever the
/// archive claims about its entries.
struct ExtractLimits {
    std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t maxEntries = std::numeric_limits<std::uint64_t>::max();
    /// Asked before the unpacking takes more of the folder: first with what the entries claim,
    /// then, as it writes, with what it has really made so far (whole pages of every file and a
    /// little for every entry). False stops the unpacking with ENOSPC.
    std::function<bool(std::uint64_t total)> charge;
};

/// Takes ownership of archiveFd. The destination must be an empty folder.
ExtractResult extract(int archiveFd, int destinationFd, const ExtractLimits& limits = {});

} // namespace zs::PackageArchive
