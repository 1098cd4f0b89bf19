#pragma once

// Reads named sections of an ELF executable, the home of the information lists that a program
// carries inside itself (".zento_info_plist", ".zento_launchd_plist").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zs::ElfSectionReader {

inline constexpr std::string_view infoPlistSection = ".zento_info_plist";
inline constexpr std::string_view launchdPlistSection = ".zento_launchd_plist";
/// Larger sections are refused rather than read.
inline constexpr std::size_t maxSectionSize = 1u << 20;

/// The bytes of the section, trailing NUL bytes removed. No value (and a reason) when the file
/// is not a well-formed 32- or 64-bit little-endian ELF file, has no such section, or the
/// section is larger than maxSectionSize. Every offset is checked against the file's size.
std::optional<std::string> read(int fd, std::string_view sectionName, std::string* error = nullptr);
std::optional<std::string> read(const std::filesystem::path& file, std::string_view sectionName,
                                std::string* error = nullptr);
/// The same over bytes in memory (for tests and the fuzz run).
std::optional<std::string> readFromBytes(std::string_view image, std::string_view sectionName,
                                         std::string* error = nullptr);

} // namespace zs::ElfSectionReader
