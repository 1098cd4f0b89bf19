/*
 * Builds a minimal 64-bit ELF image in memory, laid out as header, content, section names, padding
 * and section table; the offsets are computed first and the bytes then appended in that order.
 */
#include "TinyElf.h"

#include <cstring>
#include <elf.h>

namespace zs::testing {

TinyElf tinyElf(std::string_view sectionName, std::string_view content) {
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 3;
    header.e_shstrndx = 2;
    // Index 0 must be the empty name, so the first real name starts at 1. For ".foo" the name
    // ".shstrtab" then starts at 6.
    std::string names(1, '\0');
    names += std::string(sectionName) + '\0';
    const auto shstrtabName = static_cast<Elf64_Word>(names.size());
    names += std::string(".shstrtab") + '\0';
    const std::size_t contentOffset = sizeof header;
    const std::size_t namesOffset = contentOffset + content.size();
    // Rounds up to a multiple of 8 for the table: 5 content bytes and 16 of names end at 85,
    // giving 88.
    header.e_shoff = (namesOffset + names.size() + 7) / 8 * 8;

    // Entry 0 stays all zero, as ELF reserves it.
    Elf64_Shdr sections[3] = {};
    sections[1].sh_name = 1;
    sections[1].sh_type = SHT_PROGBITS;
    sections[1].sh_offset = contentOffset;
    sections[1].sh_size = content.size();
    sections[2].sh_name = shstrtabName;
    sections[2].sh_type = SHT_STRTAB;
    sections[2].sh_offset = namesOffset;
    sections[2].sh_size = names.size();

    TinyElf elf;
    elf.image.assign(reinterpret_cast<const char*>(&header), sizeof header);
    elf.image += content;
    elf.image += names;
    elf.image.resize(header.e_shoff, '\0');
    // Skips the null entry to reach the content's section header: 88 + 64 = 152 in that example.
    elf.contentHeader = elf.image.size() + sizeof(Elf64_Shdr);
    elf.image.append(reinterpret_cast<const char*>(sections), sizeof sections);
    return elf;
}

} // namespace zs::testing
