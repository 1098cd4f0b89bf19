/*
 * Signs a bundle folder with an Ed25519 key and later checks that nothing in it has changed.
 * Signing walks the folder, hashes each regular file, and writes a JSON manifest of the digests
 * plus a detached signature over the manifest's exact bytes. Verification runs the other way: the
 * signature first, then the manifest's fields, then a walk that compares the files present with
 * those listed, and the hashing last. Walk carries results and the first error through the
 * recursion, and the manifest must outlive it because the walk points into it. Files are reached
 * from an open descriptor of the bundle's folder, so a path swapped for a link during the work is
 * not followed.
 */
#include "CodeSignature.h"

#include "AtomicFile.h"
#include "EnumTable.h"
#include "Hex.h"
#include "UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <linux/openat2.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zs {

namespace {

namespace fs = std::filesystem;

// 16 MiB; a larger manifest is refused as malformed before it is parsed.
constexpr std::size_t kMaxManifestSize = 16u << 20;
// The bundle's own folder is depth 0, so files may sit up to 32 folders down and a folder at depth
// 33 is refused.
constexpr int kMaxDepth = 32;
// Counts regular files outside the signature folder: the 100000th is accepted, the next is an
// error. It applies to signing as well as verifying.
constexpr std::size_t kMaxFiles = 100000;

// These deleters let each early return below release its OpenSSL objects.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// Never asks for a passphrase: an encrypted key is simply unusable here.
int refusePassphrase(char*, int, int, void*) {
    // A negative length tells OpenSSL that no passphrase is available. With no callback at all,
    // its default one would prompt on the terminal and block.
    return -1;
}

// The BIO reads straight from the caller's memory without copying, so the text must outlive it.
Bio memoryBio(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Returns null for damaged text, an encrypted key, or a key of any type but Ed25519.
Pkey readPrivateKey(std::string_view pem) {
    Bio bio = memoryBio(pem);
    if (!bio)
        return nullptr;
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, nullptr));
    // A failed read leaves entries in OpenSSL's per-thread error queue, where later code could
    // mistake them for its own.
    ERR_clear_error();
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

// Reads a whole small regular file below the bundle without following links. Files are opened
// non-blocking, so a FIFO swapped in after the type check cannot stall the reader.
std::optional<std::string> readSmallFile(int rootFd, const std::string& relative, std::size_t limit,
                                         bool* missing) {
    *missing = false;
    // No component of the path may be a link or leave the bundle.
    open_how how{};
    // O_NOFOLLOW covers the last component only; the resolve flags below extend the rule to the
    // folders on the way.
    how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    UniqueFd fd(
        static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how)));
    // Only ENOENT counts as missing. This lets checkSeal tell an unsigned bundle from one whose
    // signature files exist but cannot be used.
    if (!fd) {
        *missing = errno == ENOENT;
        return std::nullopt;
    }
    struct stat info {};
    // Checked on the open descriptor rather than the path, so the answer is about the very file
    // that is read next.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > limit)
        return std::nullopt;
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = readSome(fd.get(), buffer, sizeof buffer);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since fstat, so the limit is enforced again on the bytes
        // actually read.
        if (bytes.size() > limit)
            return std::nullopt;
    }
    return bytes;
}

// What the walk saw of a file. Device and inode let hashWalkedFile recognise the same file later;
// verifyExecutable compares the size.
struct WalkedFile {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
};

// Shared by all levels of one walk. Both pointers are borrowed, and both stay null while signing,
// so signing accepts files of any size.
struct Walk {
    /// When set, a file it does not name is refused as soon as it is found.
    const std::map<std::string, std::string>* sealed = nullptr;
    /// When set, files over the size limit or with holes are refused while walking.
    const VerificationLimits* limits = nullptr;
    // Keyed by the path relative to the bundle, with "/" between folders, in the same form as the
    // manifest's keys.
    std::map<std::string, WalkedFile> files;
    // Once set, each level of the recursion stops at its next loop test, so the first error is the
    // one reported.
    std::optional<CodeSignatureError> error;
    std::string detail;

    bool pastDeadline() const {
        return limits && limits->deadline && std::chrono::steady_clock::now() > *limits->deadline;
    }
};

// A file with holes costs nothing to make and any amount to hash: it is refused unread.
bool hasHoles(int fd, std::uint64_t size) {
    if (size == 0)
        return false;
    // The end of a file counts as a hole. A full 4096-byte file therefore yields 4096, which is
    // not below its size, while one with a gap at the start yields 0. The call moves the
    // descriptor's offset, so it is made on a descriptor opened just for this.
    const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
    return hole >= 0 && static_cast<std::uint64_t>(hole) < size;
}

// Adds the regular files below dirFd to the walk, depth first. The prefix is the folder's path
// within the bundle, empty at the top. The descriptor stays the caller's; results and errors go
// into the walk.
void walkFolder(int dirFd, const std::string& prefix, int depth, Walk& walk) {
    if (depth > kMaxDepth) {
        walk.error = CodeSignatureError::unsupportedFile;
        walk.detail = prefix + " (folders nested too deeply)";
        return;
    }
    // closedir will close the descriptor it was given, while dirFd is still needed for the lookups
    // below, hence the duplicate. Both share one read position, so a descriptor that has been
    // walked is not at the folder's start any more.
    UniqueFd listFd(::dup(dirFd));
    DIR* dir = listFd ? ::fdopendir(listFd.get()) : nullptr;
    if (!dir) {
        walk.error = CodeSignatureError::ioError;
        walk.detail = prefix.empty() ? "." : prefix;
        return;
    }
    listFd.release(); // the folder stream closes it now
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    // Testing the error here also ends this level after a nested call has failed.
    while (!walk.error) {
        if (walk.pastDeadline()) {
            walk.error = CodeSignatureError::limitExceeded;
            walk.detail = "time budget";
            break;
        }
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // must be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                walk.error = CodeSignatureError::ioError;
                walk.detail = prefix;
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // A file "a" at the top keeps the name "a"; inside "lib" it becomes "lib/a".
        const std::string relative = prefix.empty() ? name : prefix + "/" + name;
        struct stat info {};
        // Links are examined as links, so they reach the last branch and are refused instead of
        // being followed.
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            walk.error = CodeSignatureError::ioError;
            walk.detail = relative;
            break;
        }
        // The manifest cannot hold its own digest, so this folder is left out when signing and
        // when verifying. The comparison uses the whole relative path, so a folder of the same
        // name deeper down is walked like any other.
        if (relative == CodeSignature::signatureFolder) {
            if (!S_ISDIR(info.st_mode)) {
                walk.error = CodeSignatureError::unsupportedFile;
                walk.detail = relative;
            }
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // Opened relative to the parent's descriptor and without following links: an entry
            // replaced by a link since fstatat makes the open fail.
            UniqueFd child(
                ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) {
                walk.error = CodeSignatureError::ioError;
                walk.detail = relative;
                break;
            }
            walkFolder(child.get(), relative, depth + 1, walk);
        } else if (S_ISREG(info.st_mode)) {
            if (walk.files.size() >= kMaxFiles) {
                walk.error = CodeSignatureError::unsupportedFile;
                walk.detail = "too many files";
                break;
            }
            // Refusing here means that an added file costs no hashing, however large it is.
            if (walk.sealed && !walk.sealed->count(relative)) {
                walk.error = CodeSignatureError::fileNotSealed;
                walk.detail = relative;
                break;
            }
            const auto size = static_cast<std::uint64_t>(info.st_size);
            // These checks come before any hashing, so an oversized or sparse file is turned away
            // without being read.
            if (walk.limits) {
                if (size > walk.limits->maxFileSize) {
                    walk.error = CodeSignatureError::limitExceeded;
                    walk.detail = relative + " (too large)";
                    break;
                }
                UniqueFd file(
                    ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                if (!file) {
                    walk.error = CodeSignatureError::ioError;
                    walk.detail = relative;
                    break;
                }
                if (hasHoles(file.get(), size)) {
                    walk.error = CodeSignatureError::limitExceeded;
                    walk.detail = relative + " (sparse)";
                    break;
                }
            }
            walk.files.emplace(relative, WalkedFile{info.st_dev, info.st_ino, size});
        } else {
            // Links, FIFOs, sockets and devices end up here, because a digest of contents cannot
            // describe them.
            walk.error = CodeSignatureError::unsupportedFile;
            walk.detail = relative;
        }
    }
}

// Holds either the hex digest or the reason there is none. The default error makes a bare "return
// {}" mean a failure of reading or hashing.
struct Digest {
    std::optional<std::string> hex;
    CodeSignatureError error = CodeSignatureError::ioError;
};

// SHA-256 of at most `maxBytes` from offset 0, giving up at the deadline.
Digest boundedSha256(int fd, std::uint64_t maxBytes,
                     const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<char> buffer(64 * 1024);
    std::uint64_t offset = 0;
    for (;;) {
        // Tested before each block of up to 64 KiB, so a long file cannot overrun the deadline by
        // much more than one read.
        if (deadline && std::chrono::steady_clock::now() > *deadline)
            return {std::nullopt, CodeSignatureError::limitExceeded};
        // pread leaves the descriptor's own offset alone, which matters for a descriptor that
        // belongs to the caller.
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        offset += static_cast<std::uint64_t>(n);
        // Counts the bytes read, not the size reported earlier, so a file that grows is caught.
        // With a limit of 100000, a longer file that fills both blocks stops at 131072, while one
        // of exactly 100000 reads 65536 and then 34464 and passes.
        if (offset > maxBytes)
            return {std::nullopt, CodeSignatureError::limitExceeded};
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    return {hexEncode(digest, length)};
}

// Hashes a walked file, opened again below the bundle; it must still be the file the walk saw.
Digest hashWalkedFile(int rootFd, const std::string& relative, const WalkedFile& walked,
                      const VerificationLimits& limits) {
    open_how how{};
    how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    UniqueFd fd(
        static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how)));
    struct stat info {};
    // A file replaced since the walk has another inode and is reported as ioError. One edited in
    // place keeps its inode, and its digest gives it away instead.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_dev != walked.device || info.st_ino != walked.inode)
        return {};
    return boundedSha256(fd.get(), limits.maxFileSize, limits.deadline);
}

// The bundle's path is resolved once, here. Walking and hashing then work from the descriptor, so
// renaming the folder meanwhile does not redirect them.
UniqueFd openBundle(const fs::path& bundle) {
    return UniqueFd(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

CodeSignatureVerification failure(CodeSignatureError error, std::string detail) {
    CodeSignatureVerification result;
    result.error = error;
    result.detail = std::move(detail);
    return result;
}

// Filled by checkSeal only after the signature has been accepted. The map goes from relative path
// to the hex digest of the contents.
struct Manifest {
    std::string identifier;
    std::string teamIdentifier;
    std::map<std::string, std::string> files;
};

// The common part of both verifications. The caller owns the manifest and the walk because
// verifyExecutable goes on to use them; the walk keeps pointers to the manifest's files and to the
// limits, so both must live as long as it does.
CodeSignatureVerification checkSeal(int rootFd, const CodeRequirement& requirement,
                                    const VerificationLimits& limits, Manifest& manifest,
                                    Walk& walk) {
    bool missing = false;
    const auto manifestBytes =
        readSmallFile(rootFd, std::string(CodeSignature::manifestPath), kMaxManifestSize, &missing);
    if (!manifestBytes)
        return failure(missing ? CodeSignatureError::notSigned : CodeSignatureError::malformed,
                       std::string(CodeSignature::manifestPath));
    // The limit is well above the 64 bytes expected, so a file of slightly wrong length gets the
    // more precise message below.
    const auto signature =
        readSmallFile(rootFd, std::string(CodeSignature::signaturePath), 1024, &missing);
    if (!signature)
        return failure(missing ? CodeSignatureError::notSigned : CodeSignatureError::malformed,
                       std::string(CodeSignature::signaturePath));
    if (signature->size() != 64)
        return failure(CodeSignatureError::malformed, "signature length");

    // Nothing in the manifest is believed before a trust anchor has vouched for its bytes.
    bool trusted = false;
    // One matching anchor is enough, which allows several keys to be valid side by side. An anchor
    // OpenSSL cannot load is skipped, and an empty list trusts nothing.
    for (const Ed25519PublicKey& anchor : requirement.anchors) {
        Pkey key(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, anchor.data(), anchor.size()));
        MdCtx ctx(EVP_MD_CTX_new());
        // No digest type is given because Ed25519 does its own hashing and takes the whole message
        // in one call.
        if (!key || !ctx ||
            EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            continue;
        if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                             signature->size(),
                             reinterpret_cast<const unsigned char*>(manifestBytes->data()),
                             manifestBytes->size()) == 1) {
            trusted = true;
            break;
        }
    }
    // Anchors that did not match may have left errors queued even when a later one succeeded.
    ERR_clear_error();
    if (!trusted)
        return failure(CodeSignatureError::untrustedSignature, "no trust anchor signed it");

    // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested
    // next.
    const auto json = nlohmann::json::parse(*manifestBytes, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return failure(CodeSignatureError::malformed, "manifest is not a JSON object");
    const auto identifier = json.find("identifier");
    const auto team = json.find("teamIdentifier");
    const auto files = json.find("files");
    if (identifier == json.end() || !identifier->is_string() || team == json.end() ||
        !team->is_string() || files == json.end() || !files->is_object())
        return failure(CodeSignatureError::malformed, "manifest fields");
    manifest.identifier = identifier->get<std::string>();
    manifest.teamIdentifier = team->get<std::string>();
    for (const auto& [path, digest] : files->items()) {
        if (!digest.is_string())
            return failure(CodeSignatureError::malformed, path);
        manifest.files.emplace(path, digest.get<std::string>());
    }
    if (manifest.identifier != requirement.identifier)
        return failure(CodeSignatureError::identifierMismatch, manifest.identifier);
    // Empty identifiers never match, not even each other, so a requirement without a team cannot
    // be met by accident.
    if (manifest.teamIdentifier.empty() || requirement.teamIdentifier.empty() ||
        manifest.teamIdentifier != requirement.teamIdentifier)
        return failure(CodeSignatureError::teamMismatch, manifest.teamIdentifier);

    // From here the walk refuses unlisted files. It has to be set after the manifest is complete,
    // or listed files would count as added.
    walk.sealed = &manifest.files;
    walk.limits = &limits;
    walkFolder(rootFd, "", 0, walk);
    if (walk.error)
        return failure(*walk.error, walk.detail);
    // The walk has shown that each file found is listed; this shows that each listed file was
    // found. Together they make the two sets equal, so the at() calls on either map cannot throw.
    for (const auto& [path, digest] : manifest.files)
        if (!walk.files.count(path))
            return failure(CodeSignatureError::fileMissing, path);
    // Hashing is the costly part, so it comes after all the checks that need only names and sizes.
    for (const auto& [path, walked] : walk.files) {
        const Digest digest = hashWalkedFile(rootFd, path, walked, limits);
        if (!digest.hex)
            return failure(digest.error, path);
        if (*digest.hex != manifest.files.at(path))
            return failure(CodeSignatureError::fileModified, path);
    }

    CodeSignatureVerification result;
    // Only a full pass fills in the identifiers; the failures above carry an error and a detail
    // instead.
    result.identifier = manifest.identifier;
    result.teamIdentifier = manifest.teamIdentifier;
    return result;
}

} // namespace

std::string_view describe(CodeSignatureError error) {
    using E = CodeSignatureError;
    // A new error needs its own row here and the count of 13 raised with it.
    static constexpr EnumTable<E, 13> kDescriptions{{
        {E::notSigned, "the bundle is not signed"},
        {E::malformed, "the signature or its manifest is malformed"},
        {E::untrustedSignature, "the signature is not by a trusted key"},
        {E::identifierMismatch, "the identifier does not match the requirement"},
        {E::teamMismatch, "the team identifier does not match the requirement"},
        {E::fileModified, "a sealed file was modified"},
        {E::fileMissing, "a sealed file is missing"},
        {E::fileNotSealed, "a file was added after signing"},
        {E::unsupportedFile, "the bundle holds something other than folders and regular files"},
        {E::executableNotSealed, "the executable is not sealed in the bundle"},
        {E::executableModified, "the running executable differs from the sealed one"},
        {E::ioError, "a file of the bundle could not be read"},
        {E::limitExceeded, "the bundle exceeds what a verification may cost (size, holes or time)"},
    }};
    return toText(kDescriptions, error, "unknown signature error");
}

namespace CodeSignature {

// All or nothing: one unusable key makes the whole text invalid, so a damaged key file is noticed
// and not silently shortened. Text without any key is invalid too.
std::optional<std::vector<Ed25519PublicKey>> parsePublicKeys(std::string_view pem) {
    Bio bio = memoryBio(pem);
    if (!bio)
        return std::nullopt;
    std::vector<Ed25519PublicKey> keys;
    for (;;) {
        // Returns null at the end of the text and also at a block it cannot decode; the count
        // below tells the two apart.
        Pkey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, refusePassphrase, nullptr));
        if (!key)
            break;
        Ed25519PublicKey raw{};
        // Goes in as the room available and comes back as the bytes written, so it has to be set
        // again for each key.
        std::size_t length = raw.size();
        if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519 ||
            EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 ||
            length != raw.size()) {
            ERR_clear_error();
            return std::nullopt;
        }
        keys.push_back(raw);
    }
    // Running out of blocks is itself recorded as an OpenSSL error, even when all went well.
    ERR_clear_error();
    // Every key block must have been read: one that was skipped is damaged.
    std::size_t blocks = 0;
    // Two blocks of which the second is damaged give one key but a count of two, and the text is
    // refused. A block of another type, such as a private key, is counted as well and has the same
    // effect.
    for (std::size_t at = pem.find("-----BEGIN "); at != std::string_view::npos;
         at = pem.find("-----BEGIN ", at + 1))
        ++blocks;
    if (keys.empty() || blocks != keys.size())
        return std::nullopt;
    return keys;
}

// Writes the form that parsePublicKeys reads. An empty string means failure.
std::string publicKeyPem(const Ed25519PublicKey& raw) {
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
    Bio bio(BIO_new(BIO_s_mem()));
    if (!key || !bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1)
        return {};
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the text must be copied out before the BIO
    // is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// Makes a new random Ed25519 key. It returns an empty string on failure.
std::string generateSigningKeyPem() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    // The secure-memory kind of BIO, since this buffer holds a private key.
    Bio bio(BIO_new(BIO_s_secmem()));
    // With no cipher and no passphrase the key is written unencrypted, the only form
    // readPrivateKey accepts.
    if (!key || !bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// Derives the public half from the private key, so an anchor can be produced from the signing key
// alone.
std::optional<Ed25519PublicKey> publicKeyOfSigningKey(std::string_view privateKeyPem) {
    Pkey key = readPrivateKey(privateKeyPem);
    Ed25519PublicKey raw{};
    std::size_t length = raw.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 ||
        length != raw.size())
        return std::nullopt;
    return raw;
}

// Writes nothing until the key, the walk and all digests have succeeded, so a failure up to that
// point leaves an existing signature as it was. The error pointer may be null.
bool sign(const fs::path& bundle, std::string_view identifier, std::string_view teamIdentifier,
          std::string_view privateKeyPem, std::string* error) {
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    // Verification refuses an empty team, so such a signature could never be used.
    if (identifier.empty() || teamIdentifier.empty())
        return fail("the identifier and the team identifier must not be empty");
    Pkey key = readPrivateKey(privateKeyPem);
    if (!key)
        return fail("the signing key is not an unencrypted Ed25519 private key");
    UniqueFd root = openBundle(bundle);
    if (!root)
        return fail("cannot open the bundle " + bundle.string() + ": " + std::strerror(errno));
    // With neither a sealed list nor limits set, the walk accepts any regular file but still
    // applies the depth and count limits.
    Walk walk;
    walkFolder(root.get(), "", 0, walk);
    if (walk.error)
        return fail(std::string(describe(*walk.error)) + ": " + walk.detail);

    // The hashing shared with verification needs limits, so it gets the largest size and no
    // deadline.
    const VerificationLimits unlimited{std::numeric_limits<std::uint64_t>::max(), std::nullopt};
    // Made an object explicitly: a default value would be written as null for a bundle without
    // files, and checkSeal insists on an object.
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [path, walked] : walk.files) {
        const Digest digest = hashWalkedFile(root.get(), path, walked, unlimited);
        if (!digest.hex)
            return fail(std::string(describe(digest.error)) + ": " + path);
        files[path] = *digest.hex;
    }
    const nlohmann::json manifest = {{"format", 1},
                                     {"identifier", identifier},
                                     {"teamIdentifier", teamIdentifier},
                                     {"files", files}};
    std::string manifestBytes;
    // dump() throws on strings that are not valid UTF-8, while Linux file names may hold almost
    // any bytes.
    try {
        // The signature covers these bytes, line feed included. Reformatting the manifest later
        // breaks it even if the JSON means the same.
        manifestBytes = manifest.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        return fail("a file name is not UTF-8");
    }

    MdCtx ctx(EVP_MD_CTX_new());
    unsigned char signature[64];
    std::size_t signatureLength = sizeof signature;
    const bool signedOk =
        ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestSign(ctx.get(), signature, &signatureLength,
                       reinterpret_cast<const unsigned char*>(manifestBytes.data()),
                       manifestBytes.size()) == 1;
    ERR_clear_error();
    if (!signedOk || signatureLength != sizeof signature)
        return fail("signing failed");

    std::string writeError;
    // The manifest goes first and the signature last. If the second write fails, a changed
    // manifest stands beside an old signature or none, and verification refuses that pair.
    if (!AtomicFile::write(bundle / manifestPath, manifestBytes, &writeError, 0644) ||
        !AtomicFile::write(
            bundle / signaturePath,
            std::string_view(reinterpret_cast<const char*>(signature), signatureLength),
            &writeError, 0644))
        return fail(writeError);
    return true;
}

// Checks the files on disk only. A bundle folder that does not exist counts as not signed.
CodeSignatureVerification verifyBundle(const fs::path& bundle, const CodeRequirement& requirement,
                                       const VerificationLimits& limits) {
    UniqueFd root = openBundle(bundle);
    if (!root)
        return failure(errno == ENOENT ? CodeSignatureError::notSigned
                                       : CodeSignatureError::ioError,
                       bundle.string());
    Manifest manifest;
    Walk walk;
    return checkSeal(root.get(), requirement, limits, manifest, walk);
}

// Checks the bundle and then that the given open file has the contents sealed under relativePath.
// This catches a program still running from an old file after the one on disk was replaced. The
// descriptor stays the caller's and is not closed here.
CodeSignatureVerification verifyExecutable(const fs::path& bundle, int executableFd,
                                           std::string_view relativePath,
                                           const CodeRequirement& requirement,
                                           const VerificationLimits& limits) {
    UniqueFd root = openBundle(bundle);
    if (!root)
        return failure(errno == ENOENT ? CodeSignatureError::notSigned
                                       : CodeSignatureError::ioError,
                       bundle.string());
    Manifest manifest;
    Walk walk;
    // The manifest's digest for the executable means something only once the whole seal has held.
    CodeSignatureVerification result = checkSeal(root.get(), requirement, limits, manifest, walk);
    if (!result.ok())
        return result;
    const std::string relative(relativePath);
    // The path must be spelled exactly as in the manifest: "./app" does not find "app".
    const auto sealed = manifest.files.find(relative);
    if (sealed == manifest.files.end())
        return failure(CodeSignatureError::executableNotSealed, relative);
    // The running file is judged by its size before a byte of it is hashed.
    struct stat info {};
    if (::fstat(executableFd, &info) != 0 || !S_ISREG(info.st_mode))
        return failure(CodeSignatureError::ioError, relative);
    // The sealed file on disk has just passed its digest check, so a different size already proves
    // different contents.
    if (static_cast<std::uint64_t>(info.st_size) != walk.files.at(relative).size)
        return failure(CodeSignatureError::executableModified, relative);
    // The deadline is a point in time, so this hash draws on the same budget as the bundle check
    // before it.
    const Digest digest = boundedSha256(executableFd, limits.maxFileSize, limits.deadline);
    if (!digest.hex)
        return failure(digest.error, relative);
    if (*digest.hex != sealed->second)
        return failure(CodeSignatureError::executableModified, std::string(relativePath));
    return result;
}

// SHA-256 of a whole open file, with no size limit or deadline, unlike boundedSha256. It reads
// from offset 0 wherever the descriptor stands and does not move it; an empty file gets a digest
// like any other.
std::optional<std::string> sha256Hex(int fd) {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::vector<char> buffer(64 * 1024);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        // A signal may interrupt the read; the same offset is then tried again, so no bytes are
        // skipped or hashed twice.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1)
            return std::nullopt;
        offset += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return std::nullopt;
    return hexEncode(digest, length);
}

} // namespace CodeSignature
} // namespace zs
