/*
 * Finds a section of an ELF image by name and returns its bytes. The public functions wrap their
 * source, a descriptor or bytes in memory, in a ReadAt callback that refuses ranges beyond the
 * source's size, and hand it to readWith. That checks the identification bytes and picks the
 * 64-bit or 32-bit instance of readSection, which goes from the header to the section table, then
 * to the name table and the matching section. No state is kept between calls.
 */
#include "ElfSectionReader.h"

#include "UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace zs::ElfSectionReader {

namespace {

// Reads `size` bytes at `offset`, or fails; the source knows its own size.
using ReadAt = std::function<bool(std::uint64_t offset, void* out, std::size_t size)>;

std::optional<std::string> fail(std::string* error, std::string why) {
    if (error)
        *error = std::move(why);
    return std::nullopt;
}

template <typename Ehdr, typename Shdr>
std::optional<std::string> readSection(const ReadAt& readAt, std::uint64_t fileSize,
                                       std::string_view name, std::string* error) {
    Ehdr header{};
    if (!readAt(0, &header, sizeof header))
        return fail(error, "truncated ELF header");
    // The table is walked in steps of sizeof(Shdr), so another entry size would misplace every
    // entry after the first. Refusing a count of 0 also excludes files with extended numbering,
    // which keep the real count in section 0.
    if (header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0 ||
        header.e_shstrndx == SHN_UNDEF || header.e_shstrndx >= header.e_shnum)
        return fail(error, "no usable section table");
    // At most 65535 * 64 = 4194240, so the product cannot overflow. The check below subtracts
    // because adding a huge e_shoff could wrap. With fileSize 1000, e_shoff 900 and two 64-byte
    // entries, 128 > 100 is refused.
    const std::uint64_t tableSize = std::uint64_t(header.e_shnum) * sizeof(Shdr);
    if (header.e_shoff > fileSize || tableSize > fileSize - header.e_shoff)
        return fail(error, "section table outside the file");

    auto sectionAt = [&](std::uint64_t index, Shdr& out) {
        return readAt(header.e_shoff + index * sizeof(Shdr), &out, sizeof out);
    };
    // A SHT_NOBITS section takes no space in the file, so its range is not judged here. Code that
    // goes on to read contents must rule that type out itself, as both uses below do.
    auto inFile = [&](const Shdr& s) {
        return s.sh_type == SHT_NOBITS ||
               (s.sh_offset <= fileSize && s.sh_size <= fileSize - s.sh_offset);
    };
    Shdr names{};
    if (!sectionAt(header.e_shstrndx, names) || !inFile(names) || names.sh_type == SHT_NOBITS ||
        names.sh_size > maxSectionSize)
        return fail(error, "bad section name table");
    std::string nameTable(names.sh_size, '\0');
    if (!readAt(names.sh_offset, nameTable.data(), nameTable.size()))
        return fail(error, "cannot read the section name table");

    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
        Shdr section{};
        if (!sectionAt(i, section))
            return fail(error, "cannot read the section table");
        if (section.sh_name >= nameTable.size())
            continue;
        const char* start = nameTable.data() + section.sh_name;
        const std::size_t room = nameTable.size() - section.sh_name;
        // A name without its NUL runs to the table's end, gives length == room and is skipped. For
        // a 20-byte table and sh_name 12, room is 8, so a usable name has at most 7 characters.
        const std::size_t length = strnlen(start, room);
        if (length == room || std::string_view(start, length) != name)
            continue;
        if (section.sh_type == SHT_NOBITS || !inFile(section))
            return fail(error, "section outside the file");
        if (section.sh_size > maxSectionSize)
            return fail(error, "section too large");
        std::string bytes(section.sh_size, '\0');
        if (!readAt(section.sh_offset, bytes.data(), bytes.size()))
            return fail(error, "cannot read the section");
        // A section of nothing but NULs becomes an empty string, which is still a value and
        // differs from the result of a failure.
        while (!bytes.empty() && bytes.back() == '\0')
            bytes.pop_back();
        return bytes;
    }
    return fail(error, "no section " + std::string(name));
}

std::optional<std::string> readWith(const ReadAt& readAt, std::uint64_t fileSize,
                                    std::string_view name, std::string* error) {
    unsigned char ident[EI_NIDENT];
    if (!readAt(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return fail(error, "not an ELF file");
    // Header fields are used as they lie in the file, without byte swapping.
    if (ident[EI_DATA] != ELFDATA2LSB)
        return fail(error, "not a little-endian ELF file");
    if (ident[EI_CLASS] == ELFCLASS64)
        return readSection<Elf64_Ehdr, Elf64_Shdr>(readAt, fileSize, name, error);
    if (ident[EI_CLASS] == ELFCLASS32)
        return readSection<Elf32_Ehdr, Elf32_Shdr>(readAt, fileSize, name, error);
    return fail(error, "unknown ELF class");
}

} // namespace

std::optional<std::string> read(int fd, std::string_view sectionName, std::string* error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return fail(error, "not a regular file");
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    // pread takes its own offset, so the descriptor's position is neither used nor moved. A return
    // of 0 inside the checked range means the file has shrunk since fstat, and counts as a
    // failure.
    const ReadAt readAt = [&](std::uint64_t offset, void* out, std::size_t size) {
        if (offset > fileSize || size > fileSize - offset)
            return false;
        auto* p = static_cast<char*>(out);
        while (size > 0) {
            const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            offset += static_cast<std::uint64_t>(n);
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    return readWith(readAt, fileSize, sectionName, error);
}

std::optional<std::string> read(const std::filesystem::path& file, std::string_view sectionName,
                                std::string* error) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(error, "cannot open " + file.string() + ": " + std::strerror(errno));
    return read(fd.get(), sectionName, error);
}

std::optional<std::string> readFromBytes(std::string_view image, std::string_view sectionName,
                                         std::string* error) {
    const ReadAt readAt = [&](std::uint64_t offset, void* out, std::size_t size) {
        if (offset > image.size() || size > image.size() - offset)
            return false;
        std::memcpy(out, image.data() + offset, size);
        return true;
    };
    return readWith(readAt, image.size(), sectionName, error);
}

} // namespace zs::ElfSectionReader
