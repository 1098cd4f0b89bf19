/*
 * Exercises bundle signing and verification on a small app bundle built in a temporary folder, and
 * peer pinning on a socket pair. The fixture makes an unsigned bundle, a fresh key and a
 * requirement that fits both; tests sign the bundle, change one thing and compare the exact error.
 * The two table tests share one bundle across their rows, so each round signs anew and afterwards
 * undoes what the row changed.
 */
#include "CodeSignature.h"
#include "PeerProcess.h"
#include "UniqueFd.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;

// Replaces an existing file. The temporary stream is closed at the end of its statement, so the
// bytes are on file before the next step reads them.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The members are public because the row functions below reach them through a CodeSignatureTest
// reference, which protected access would not allow from a test's derived class.
class CodeSignatureTest : public ::testing::Test {
public:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char folder[] = "/tmp/zs-sign-XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder));
        m_root = folder;
        m_bundle = m_root / "Zento Screenshot.app";
        // The literal is split because E is a hexadecimal digit and would otherwise be read as
        // part of the escape.
        writeText(m_bundle / "Contents/MacOS/Zento Screenshot", "\x7f"
                                                                "ELF program bytes");
        writeText(m_bundle / "Contents/Info.plist", "<plist/>");
        writeText(m_bundle / "Contents/Resources/en.lproj/Localizable.strings", "\"A\" = \"a\";");
        m_key = CodeSignature::generateSigningKeyPem();
        ASSERT_FALSE(m_key.empty());
        // The only anchor is the public half of m_key, and the names equal signBundle's defaults,
        // so a plain signBundle() satisfies this requirement.
        m_requirement = {
            "com.zento.screenshot", "Q2W8RX4N6T", {*CodeSignature::publicKeyOfSigningKey(m_key)}};
    }
    void TearDown() override { fs::remove_all(m_root); }

    // A null key means m_key. A failed assertion leaves only this helper, not the test that called
    // it.
    void signBundle(const std::string& identifier = "com.zento.screenshot",
                    const std::string& team = "Q2W8RX4N6T", const std::string* key = nullptr) {
        std::string error;
        ASSERT_TRUE(CodeSignature::sign(m_bundle, identifier, team, key ? *key : m_key, &error))
            << error;
    }

    fs::path m_root;
    fs::path m_bundle;
    std::string m_key;
    CodeRequirement m_requirement;
};

TEST_F(CodeSignatureTest, SignedBundleVerifies) {
    signBundle();
    const auto result = CodeSignature::verifyBundle(m_bundle, m_requirement);
    // The streamed text is evaluated only when the expectation fails, so the error is dereferenced
    // only when there is one.
    EXPECT_TRUE(result.ok()) << describe(*result.error) << ": " << result.detail;
    EXPECT_EQ(result.identifier, "com.zento.screenshot");
    EXPECT_EQ(result.teamIdentifier, "Q2W8RX4N6T");

    // A second anchor list entry that does not match is fine as long as one does.
    CodeRequirement several = m_requirement;
    // The stranger's key goes in front, so a check that tried just the first anchor would fail
    // here.
    several.anchors.insert(several.anchors.begin(), *CodeSignature::publicKeyOfSigningKey(
                                                        CodeSignature::generateSigningKeyPem()));
    EXPECT_TRUE(CodeSignature::verifyBundle(m_bundle, several).ok());
}

TEST_F(CodeSignatureTest, EveryKindOfTamperingIsCaught) {
    const std::string otherKey = CodeSignature::generateSigningKeyPem();
    // Each change starts from a validly signed bundle, so the expected error can come only from
    // that change.
    const struct {
        const char* name;
        std::function<void(CodeSignatureTest&)> change;
        CodeSignatureError expected;
    } rows[] = {
        {"unsigned",
         [](CodeSignatureTest& t) { fs::remove_all(t.m_bundle / "Contents/_CodeSignature"); },
         CodeSignatureError::notSigned},
        {"otherIdentifier", [](CodeSignatureTest& t) { t.signBundle("com.zento.other"); },
         CodeSignatureError::identifierMismatch},
        {"otherTeam", [](CodeSignatureTest& t) { t.signBundle("com.zento.screenshot", "AAAA"); },
         CodeSignatureError::teamMismatch},
        {"keyNotAnAnchor",
         [&](CodeSignatureTest& t) {
             // Identifier and team still fit; the signer's key alone is wrong.
             t.signBundle("com.zento.screenshot", "Q2W8RX4N6T", &otherKey);
         },
         CodeSignatureError::untrustedSignature},
        {"manifestEdited",
         [](CodeSignatureTest& t) {
             const fs::path manifest = t.m_bundle / CodeSignature::manifestPath;
             std::ifstream in(manifest);
             std::string all((std::istreambuf_iterator<char>(in)), {});
             // Same length, last letter changed. The team no longer fits the requirement either,
             // yet the expected error is the signature's: an edited manifest is refused before its
             // contents count.
             all.replace(all.find("Q2W8RX4N6T"), 10, "Q2W8RX4N6X");
             writeText(manifest, all);
         },
         CodeSignatureError::untrustedSignature},
        {"signatureTruncated",
         [](CodeSignatureTest& t) { writeText(t.m_bundle / CodeSignature::signaturePath, "abc"); },
         CodeSignatureError::malformed},
        {"fileModified",
         [](CodeSignatureTest& t) { writeText(t.m_bundle / "Contents/Info.plist", "<plist />"); },
         CodeSignatureError::fileModified},
        {"fileAdded",
         [](CodeSignatureTest& t) {
             // All sealed files are intact here; a file the manifest does not name is enough to
             // fail.
             writeText(t.m_bundle / "Contents/Resources/extra.dylib", "x");
         },
         CodeSignatureError::fileNotSealed},
        {"fileRemoved",
         [](CodeSignatureTest& t) { fs::remove(t.m_bundle / "Contents/Info.plist"); },
         CodeSignatureError::fileMissing},
        {"symlinkAdded",
         [](CodeSignatureTest& t) {
             // The link is refused for its kind, which is a different error from a plain file that
             // is not sealed.
             fs::create_symlink("/etc/passwd", t.m_bundle / "Contents/Resources/link");
         },
         CodeSignatureError::unsupportedFile},
        {"signatureFolderIsALink",
         [](CodeSignatureTest& t) {
             const fs::path folder = t.m_bundle / CodeSignature::signatureFolder;
             // The moved folder still holds a valid signature, reachable through the link, so only
             // the link itself can be the cause of the refusal.
             fs::rename(folder, t.m_root / "sealed");
             fs::create_symlink(t.m_root / "sealed", folder);
         },
         CodeSignatureError::malformed},
        {"manifestReplacedBySymlink",
         [](CodeSignatureTest& t) {
             const fs::path manifest = t.m_bundle / CodeSignature::manifestPath;
             // The same for the manifest alone: unchanged content behind a link does not count.
             fs::rename(manifest, t.m_root / "moved");
             fs::create_symlink(t.m_root / "moved", manifest);
         },
         CodeSignatureError::malformed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Seals the restored bundle again, as the previous round removed its signature folder.
        signBundle();
        row.change(*this);
        const auto result = CodeSignature::verifyBundle(m_bundle, m_requirement);
        // Has to be fatal: the next line dereferences the error.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(*result.error, row.expected) << describe(*result.error) << " " << result.detail;
        // Undoes every row's change, whichever ran; removing a path that does not exist is no
        // error. For the linked folder this deletes only the link, so the folder it pointed to is
        // removed separately.
        fs::remove_all(m_bundle / "Contents/_CodeSignature");
        fs::remove_all(m_root / "sealed");
        fs::remove(m_bundle / "Contents/Resources/extra.dylib");
        fs::remove(m_bundle / "Contents/Resources/link");
        // Puts back the text from SetUp, for the rows that edited or deleted this file.
        writeText(m_bundle / "Contents/Info.plist", "<plist/>");
    }
}

TEST_F(CodeSignatureTest, RunningExecutableIsJudgedByItsBytes) {
    signBundle();
    const fs::path exe = m_bundle / "Contents/MacOS/Zento Screenshot";
    {
        const UniqueFd fd(::open(exe.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        EXPECT_TRUE(CodeSignature::verifyExecutable(
                        m_bundle, fd.get(), "Contents/MacOS/Zento Screenshot", m_requirement)
                        .ok());
        // The same descriptor with the right bytes, but under a name that the seal does not list:
        // the name has to be sealed as well.
        const auto unsealed = CodeSignature::verifyExecutable(
            m_bundle, fd.get(), "Contents/MacOS/other", m_requirement);
        EXPECT_EQ(unsealed.error, CodeSignatureError::executableNotSealed);
    }
    // Another program presented as the sealed one.
    writeText(m_root / "impostor", "different bytes");
    // The claimed name is sealed this time, so the verdict rests on what the descriptor reads.
    const UniqueFd impostor(::open((m_root / "impostor").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(impostor);
    const auto result = CodeSignature::verifyExecutable(
        m_bundle, impostor.get(), "Contents/MacOS/Zento Screenshot", m_requirement);
    EXPECT_EQ(result.error, CodeSignatureError::executableModified);
}

TEST_F(CodeSignatureTest, WhatAVerificationMayCostIsBounded) {
    using namespace std::chrono_literals;
    const fs::path strings = m_bundle / "Contents/Resources/en.lproj/Localizable.strings";
    VerificationLimits small;
    // 1 MiB, which the 2 MiB row below exceeds; the deadline keeps its default.
    small.maxFileSize = 1 << 20;
    const struct {
        const char* name;
        // Runs after signing, so what it changes is not covered by the seal. Null leaves the
        // signed bundle as it is.
        std::function<void()> spoil;
        // Empty braces take the default limits; the 64 MiB file of holes must be refused even
        // under those.
        VerificationLimits limits;
        CodeSignatureError expected;
    } rows[] = {
        // Found by name before anything is hashed, however large it claims to be.
        {"unsealedHugeSparseFile",
         [&] {
             std::ofstream(m_bundle / "Contents/huge.bin").close();
             // 20 GiB in size, but extending a file this way writes no data, so the row is cheap
             // to set up. The file must exist before it can be resized.
             fs::resize_file(m_bundle / "Contents/huge.bin", std::uintmax_t(20) << 30);
         },
         {},
         CodeSignatureError::fileNotSealed},
        {"sealedFileWithHoles",
         [&] { fs::resize_file(strings, std::uintmax_t(64) << 20); },
         {},
         CodeSignatureError::limitExceeded},
        {"sealedFileOverTheSizeLimit",
         [&] { writeText(strings, std::string(std::size_t(2) << 20, 'x')); }, small,
         CodeSignatureError::limitExceeded},
        {"deadlinePassed",
         nullptr,
         {small.maxFileSize, std::chrono::steady_clock::now() - 1s},
         CodeSignatureError::limitExceeded},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        signBundle();
        // Calling an empty std::function would throw.
        if (row.spoil)
            row.spoil();
        const auto started = std::chrono::steady_clock::now();
        const auto result = CodeSignature::verifyBundle(m_bundle, m_requirement, row.limits);
        // The time bound is the point of the test: reading the large file in full would not fit
        // into a second.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(*result.error, row.expected) << result.detail;
        fs::remove(m_bundle / "Contents/huge.bin");
        // Back to the small text, so that the next round seals a file within the limits.
        writeText(strings, "\"A\" = \"a\";");
    }
    // A running file of another size than the sealed one is judged unread.
    signBundle();
    // 4 MiB is also over the 1 MiB limit passed below, yet the expected error is
    // executableModified: the differing size decides before the limit does.
    writeText(m_root / "longer", std::string(std::size_t(4) << 20, 'x'));
    const UniqueFd longer(::open((m_root / "longer").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(longer);
    EXPECT_EQ(CodeSignature::verifyExecutable(
                  m_bundle, longer.get(), "Contents/MacOS/Zento Screenshot", m_requirement, small)
                  .error,
              CodeSignatureError::executableModified);
}

TEST_F(CodeSignatureTest, KeysAndRefusals) {
    const auto a = *CodeSignature::publicKeyOfSigningKey(m_key);
    const auto b = *CodeSignature::publicKeyOfSigningKey(CodeSignature::generateSigningKeyPem());
    const auto both = CodeSignature::parsePublicKeys(CodeSignature::publicKeyPem(a) + "\n" +
                                                     CodeSignature::publicKeyPem(b));
    ASSERT_TRUE(both);
    // The keys come back in the order of the text.
    EXPECT_EQ(*both, (std::vector<Ed25519PublicKey>{a, b}));
    // Text without a key is a failure, not an empty list.
    EXPECT_FALSE(CodeSignature::parsePublicKeys(""));
    // The framing is right, but four base64 characters hold just three bytes, which is no key.
    EXPECT_FALSE(CodeSignature::parsePublicKeys("-----BEGIN PUBLIC KEY-----\nAAAA\n"
                                                "-----END PUBLIC KEY-----\n"));
    // A public key is not accepted where a signing key is expected.
    EXPECT_FALSE(CodeSignature::publicKeyOfSigningKey(CodeSignature::publicKeyPem(a)));

    std::string error;
    EXPECT_FALSE(CodeSignature::sign(m_bundle, "com.zento.screenshot", "T", "not a key", &error));
    // The message must not repeat the key argument, or a real signing key could end up in a log.
    EXPECT_EQ(error.find("not a key"), std::string::npos);
    // The key is good in this call and the next; the empty identifier and the absent folder are
    // what is refused.
    EXPECT_FALSE(CodeSignature::sign(m_bundle, "", "T", m_key));
    EXPECT_FALSE(CodeSignature::sign(m_root / "missing.app", "i", "T", m_key));
    CodeRequirement noTeam = m_requirement;
    // An empty team in the requirement is no wildcard: it matches no bundle, not even a correctly
    // signed one.
    noTeam.teamIdentifier.clear();
    signBundle();
    EXPECT_EQ(CodeSignature::verifyBundle(m_bundle, noTeam).error,
              CodeSignatureError::teamMismatch);
    CodeRequirement noAnchors = m_requirement;
    // Likewise, an empty anchor list trusts nobody.
    noAnchors.anchors.clear();
    EXPECT_EQ(CodeSignature::verifyBundle(m_bundle, noAnchors).error,
              CodeSignatureError::untrustedSignature);
}

TEST(PeerProcess, PinsThePeerAndRefusesAProgramOutsideABundle) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Both ends are owned here and closed when the test ends; fromSocket only borrows the number.
    const UniqueFd ends[2] = {UniqueFd(fds[0]), UniqueFd(fds[1])};
    std::string error;
    const auto peer = PeerProcess::fromSocket(fds[0], &error);
    ASSERT_TRUE(peer) << error;
    // This process made both ends of the pair, so it is its own peer.
    EXPECT_EQ(peer->pid(), ::getpid());
    EXPECT_EQ(peer->uid(), ::getuid());
    EXPECT_TRUE(peer->isAlive());
    // The test program is not inside a bundle.
    const auto result = peer->verifyExecutable({"com.zento.screenshot", "Q2W8RX4N6T", {}});
    EXPECT_EQ(result.error, CodeSignatureError::executableNotSealed);

    // On an invalid descriptor getsockopt fails, and the call has to cope without an error string
    // to fill.
    const int pipeFds[2] = {-1, -1};
    EXPECT_FALSE(PeerProcess::fromSocket(pipeFds[0]));
}

} // namespace
} // namespace zs
