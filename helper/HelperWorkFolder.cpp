/*
 * Opens or creates the private folder and gives access to files in it by plain name. open() checks
 * the folder once and keeps its descriptor; openFile() works below that descriptor, so another
 * folder put at the same path later is not used.
 */
#include "HelperWorkFolder.h"

#include "Hex.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

std::shared_ptr<HelperWorkFolder> HelperWorkFolder::open(const std::filesystem::path& path,
                                                         std::string* error) {
    auto fail = [&](std::string why) -> std::shared_ptr<HelperWorkFolder> {
        if (error)
            *error = path.string() + ": " + why;
        return nullptr;
    };
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(std::strerror(errno));
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return fail(std::strerror(errno));
    struct stat info {};
    // The checks ask the descriptor and not the path, so they apply to the very folder that is
    // kept.
    if (::fstat(fd.get(), &info) != 0)
        return fail(std::strerror(errno));
    // 077 covers all permission bits of group and others: 0700 passes, while 0750 leaves 050 and
    // is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return fail("not a private folder of this user");
    return std::shared_ptr<HelperWorkFolder>(new HelperWorkFolder(std::move(fd), path));
}

UniqueFd HelperWorkFolder::openFile(const std::string& name, int flags, unsigned mode) const {
    // O_NOFOLLOW guards just the last part of a path, so the name must be a single part; a slash
    // or ".." could lead out of the folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        errno = EINVAL;
        return UniqueFd();
    }
    return UniqueFd(::openat(m_fd.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

std::string HelperWorkFolder::newUUID() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The random source of the system as a fallback; names only need to be unique.
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(::random());
    }
    // Marks the UUID as version 4 in byte 6 and sets the standard variant in byte 8: 0xff becomes
    // 0x4f and 0xbf.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        appendHex(text, &bytes[i], 1, HexCase::upper);
    }
    return text;
}

} // namespace zs
