#pragma once

// Bundle signatures. A signed bundle carries Contents/_CodeSignature/CodeResources, a JSON
// manifest with its identifier, its team identifier and the SHA-256 of every other file, and
// Contents/_CodeSignature/CodeSignature, the 64-byte Ed25519 signature of the manifest's exact
// bytes. Only directories and regular files may make up a signed bundle.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

using Ed25519PublicKey = std::array<unsigned char, 32>;

/// What a signed bundle must satisfy: its identifier, its team identifier (never empty), and a
/// signature by one of the trust anchors.
struct CodeRequirement {
    std::string identifier;
    std::string teamIdentifier;
    std::vector<Ed25519PublicKey> anchors;
};

enum class CodeSignatureError {
    notSigned,
    malformed,
    untrustedSignature,
    identifierMismatch,
    teamMismatch,
    fileModified,
    fileMissing,
    fileNotSealed,
    unsupportedFile,
    executableNotSealed,
    executableModified,
    ioError,
    limitExceeded
};

std::string_view describe(CodeSignatureError error);

/// What one verification may cost. The files on disk are first compared with the manifest by
/// name, and a file over the size limit or with holes in it is refused, all before any byte is
/// hashed; hashing stops at the first mismatch, and at the deadline (limitExceeded).
struct VerificationLimits {
    std::uint64_t maxFileSize = std::uint64_t(512) << 20;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct CodeSignatureVerification {
    std::optional<CodeSignatureError> error;
    /// The file or reason behind the error, for logs and the signing tool.
    std::string detail;
    std::string identifier;
    std::string teamIdentifier;
    /// The bundle that was checked (set by PeerProcess::verifyExecutable).
    std::filesystem::path bundle;

    bool ok() const { return !error.has_value(); }
};

namespace CodeSignature {

inline constexpr std::string_view signatureFolder = "Contents/_CodeSignature";
inline constexpr std::string_view manifestPath = "Contents/_CodeSignature/CodeResources";
inline constexpr std::string_view signaturePath = "Contents/_CodeSignature/CodeSignature";

/// Every Ed25519 public key of a PEM text; no value when there is none or one is not Ed25519.
std::optional<std::vector<Ed25519PublicKey>> parsePublicKeys(std::string_view pem);
std::string publicKeyPem(const Ed25519PublicKey& key);
/// A fresh Ed25519 private key in PEM form (the signing tool and tests make their keys here).
std::string generateSigningKeyPem();
/// The public half of a PEM private key; no value for anything but an unencrypted Ed25519 key.
std::optional<Ed25519PublicKey> publicKeyOfSigningKey(std::string_view privateKeyPem);

/// Seals every file of the bundle and signs the manifest with the private key (PEM). The key
/// never appears in an error text. False and a reason when a file cannot be read, the bundle
/// holds something other than folders and regular files, or the key is unusable.
bool sign(const std::filesystem::path& bundle, std::string_view identifier,
          std::string_view teamIdentifier, std::string_view privateKeyPem,
          std::string* error = nullptr);

/// Checks the signature against the anchors, then identifier and team, then that the files on
/// disk are exactly the sealed ones with their sealed contents.
CodeSignatureVerification verifyBundle(const std::filesystem::path& bundle,
                                       const CodeRequirement& requirement,
                                       const VerificationLimits& limits = {});

/// verifyBundle, and that the bytes of the open executable (read from its start) are the sealed
/// contents of `relativePath` inside the bundle: so a running program is judged by the file it
/// was started from, not by whatever now stands at its path.
CodeSignatureVerification verifyExecutable(const std::filesystem::path& bundle, int executableFd,
                                           std::string_view relativePath,
                                           const CodeRequirement& requirement,
                                           const VerificationLimits& limits = {});

/// Lower-case hexadecimal SHA-256 of everything readable from the descriptor's offset 0; no
/// value on a read error.
std::optional<std::string> sha256Hex(int fd);

} // namespace CodeSignature
} // namespace zs
