/*
 * Runs PrivilegedAppBundleInstaller on real zip files and signed bundles that each fixture test
 * builds in a new folder under /tmp. The fixture sets up an installed bundle of version 100 and
 * makes packages of version 200; a test spoils one thing in a package, its digest or the target
 * folder and looks at the error code. Verification yields an unpacked bundle, which the
 * replacement tests then pass to replaceBundleSilently. Work folders are registered with the
 * shared lifecycle, so its clean-up has to leave the run folder empty.
 */
#include "HelperErrors.h"
#include "PrivilegedAppBundleInstaller.h"
#include "TestBundles.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using testing::ZipEntry;

// Layout below m_root: "opt" holds the installed bundle, "run" is the working folder, and "srcN"
// and "pkgN.zip" belong to the N-th package. Without a development key the tests are skipped,
// since no bundle could be signed.
class BundleInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_key = testing::devSigningKey();
        if (m_key.empty())
            GTEST_SKIP() << "release trust anchors: no development key to sign test bundles";
        char name[] = "/tmp/zs-installer-XXXXXX";
        m_root = ::mkdtemp(name);
        fs::permissions(m_root, fs::perms(0755));
        m_folder = HelperWorkFolder::open(m_root / "run");
        m_installed = testing::makeAppBundle(m_root / "opt", "100");
        testing::signBundle(m_installed, m_key);
    }
    void TearDown() override {
        // TearDown also runs after a skipped set-up, when m_root is still empty and there is
        // nothing to remove.
        if (!m_root.empty())
            fs::remove_all(m_root);
    }

    // Every call gives a new installer on the same lifecycle and folder, so a single
    // cleanupTempFiles() clears what several of them unpacked.
    PrivilegedAppBundleInstaller installer(PackageLimits limits = {}) {
        return PrivilegedAppBundleInstaller(m_lifecycle, m_folder, testing::packageSigners(),
                                            limits);
    }

    // A package holding a bundle of version 200, changed by `prepare` before it is zipped.
    fs::path package(const std::function<void(const fs::path& bundle)>& prepare,
                     std::vector<ZipEntry> extra = {}) {
        // The counter only moves on when the zip is named, so a source folder and its zip carry
        // the same number and no two packages of a test collide.
        const fs::path source = m_root / ("src" + std::to_string(m_count));
        const fs::path bundle = testing::makeAppBundle(source, "200");
        if (prepare)
            prepare(bundle);
        auto entries = testing::entriesOf(bundle, "Zento Screenshot.app");
        // The extra entries join the archive after `prepare` has signed the bundle, so they are
        // not part of what was signed.
        entries.insert(entries.end(), extra.begin(), extra.end());
        const fs::path zip = m_root / ("pkg" + std::to_string(m_count++) + ".zip");
        testing::writeZip(zip, entries);
        return zip;
    }
    fs::path signedPackage() {
        return package([&](const fs::path& b) { testing::signBundle(b, m_key); });
    }
    std::string sha(const fs::path& zip) { return testing::sha256Hex(testing::readFile(zip)); }

    std::string m_key;
    fs::path m_root;
    std::shared_ptr<HelperWorkFolder> m_folder;
    fs::path m_installed;
    std::shared_ptr<UpdateLifecycleManager> m_lifecycle =
        std::make_shared<UpdateLifecycleManager>();
    int m_count = 0;
};

TEST_F(BundleInstallerTest, TheStrongerDigestIsCheckedAndOneIsRequired) {
    const fs::path zip = signedPackage();
    const std::string bytes = testing::readFile(zip);
    const std::string md5 = testing::md5Hex(bytes);
    const std::string sha256 = testing::sha256Hex(bytes);
    std::string upper = sha256;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // As long as a SHA-256 in hex; its first 32 characters serve as an MD5 that does not match.
    const std::string wrong(64, '0');
    using Digest = std::optional<std::string>;
    // A SHA-256 mismatch answers -11, an MD5 mismatch -10, and no digest at all -13. The row with
    // a good MD5 and a wrong SHA-256 expects -11: the weaker digest must not rescue the package.
    const struct {
        const char* name;
        Digest md5;
        Digest sha256;
        int code; // 0: accepted
    } rows[] = {
        {"sha256", std::nullopt, sha256, 0},
        {"sha256UpperCase", std::nullopt, upper, 0},
        {"md5Only", md5, std::nullopt, 0},
        {"md5WhenSha256Empty", md5, "", 0},
        {"sha256WinsOverAGoodMd5", md5, wrong, -11},
        {"md5Wrong", wrong.substr(0, 32), std::nullopt, -10},
        {"trailingBlank", md5 + " ", std::nullopt, -10},
        {"none", std::nullopt, std::nullopt, -13},
        {"bothEmpty", "", "", -13},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows use the same well-signed package, so only the digests can make the results
        // differ. Each accepted row unpacks it once more.
        auto result = installer().verifyAndExtract(zip, m_installed, row.md5, row.sha256);
        if (row.code == 0) {
            ASSERT_TRUE(result) << result.error().localizedDescription;
            EXPECT_EQ(testing::readFile(*result / "Contents/Resources/version.txt"), "200");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().domain, "Updater");
            EXPECT_EQ(result.error().code, row.code);
        }
    }
    // 33 characters of which the first 32 are right: the whole string has to match, not just its
    // beginning.
    EXPECT_EQ(installer()
                  .verifyAndExtract(zip, m_installed, md5 + "0", std::nullopt)
                  .error()
                  .localizedDescription,
              "安装包 MD5 校验失败");
    // The work folders belong to the run.
    m_lifecycle->cleanupTempFiles();
    // Counts the entries left in the working folder, after several accepted rows and one clean-up.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "run"), fs::directory_iterator()), 0);
}

TEST_F(BundleInstallerTest, UnsafeArchivesAreRefusedAndWriteNothingOutside) {
    // The third field is the Unix mode with its file type: 0120777 is a symbolic link, whose
    // content is its target, 020644 a character device, 010644 a fifo; 0104755 and 0102755 are
    // regular files with the setuid and setgid bits. "Zento Screenshot.app/../../escaped" goes
    // down one level and up two, so it ends one above the folder being unpacked into, although it
    // starts inside the bundle.
    const struct {
        const char* name;
        ZipEntry entry;
    } rows[] = {
        {"parentFolder", {"../escaped", "x"}},
        {"parentInside", {"Zento Screenshot.app/../../escaped", "x"}},
        {"absolute", {"/tmp/escaped", "x"}},
        {"linkOut", {"Zento Screenshot.app/out", "../../..", 0120777}},
        {"absoluteLink", {"Zento Screenshot.app/abs", "/etc", 0120777}},
        {"device", {"Zento Screenshot.app/dev", "", 020644}},
        {"fifo", {"Zento Screenshot.app/fifo", "", 010644}},
        {"setuid", {"Zento Screenshot.app/Contents/MacOS/tool", "x", 0104755}},
        {"setgid", {"Zento Screenshot.app/Contents/MacOS/tool", "x", 0102755}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The bundle is signed and the digest is taken from the finished zip, bad entry included.
        // The digest therefore matches, and -12 instead of -24 shows that the refusal comes from
        // unpacking, not from the signature check.
        const fs::path zip =
            package([&](const fs::path& b) { testing::signBundle(b, m_key); }, {row.entry});
        const auto result = installer().verifyAndExtract(zip, m_installed, std::nullopt, sha(zip));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), (UpdaterError{"Updater", -12, "安装包解压或查找 .app 失败"}));
    }
    // Relative names that climb out of a work folder would land in "run" or in m_root; the
    // absolute one would land in /tmp itself.
    EXPECT_FALSE(fs::exists(m_root / "escaped"));
    EXPECT_FALSE(fs::exists(m_root / "run" / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/escaped"));

    // An archive with a matching digest but no .app folder ends with the same code as one that
    // cannot be unpacked.
    const fs::path empty = m_root / "empty.zip";
    testing::writeZip(empty, {{"readme.txt", "no bundle"}});
    EXPECT_EQ(
        installer().verifyAndExtract(empty, m_installed, std::nullopt, sha(empty)).error().code,
        -12);
}

TEST_F(BundleInstallerTest, UnpackingStopsAtItsLimits) {
    PackageLimits small;
    // Replaces the 1024 MiB that a small package may normally unpack to by 1 MiB. The limit is
    // four times the zip's size but at least the floor, so for a zip below 256 KiB the floor
    // decides.
    small.floor = 1 << 20;
    small.maxEntries = 20;
    std::vector<ZipEntry> many;
    // These 20 files alone reach maxEntries; the bundle's own entries take the archive past it.
    for (int i = 0; i < 20; ++i)
        many.push_back({"Zento Screenshot.app/Contents/Resources/f" + std::to_string(i), "x"});
    // The first row unpacks 8 MiB against a limit of 1 MiB, although zeros deflate to a few KiB
    // and the zip stays small. The second row is tiny in bytes and fails on its number of entries.
    const struct {
        const char* name;
        std::vector<ZipEntry> extra;
    } rows[] = {
        {"deflatedZeros",
         {{"Zento Screenshot.app/Contents/Resources/zeros", std::string(std::size_t(8) << 20, '\0'),
           0100644, true}}},
        {"tooManyEntries", many},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path zip =
            package([&](const fs::path& b) { testing::signBundle(b, m_key); }, row.extra);
        const auto result =
            installer(small).verifyAndExtract(zip, m_installed, std::nullopt, sha(zip));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, -12);
        // The refused attempt may have written part of the bundle; its folder must be registered
        // even though no path was returned.
        m_lifecycle->cleanupTempFiles();
        EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "run"), fs::directory_iterator()),
                  0);
    }
    // The counter-check: an ordinary package passes under the same small limits, so the rows above
    // fail because of their extra entries.
    const fs::path good = signedPackage();
    EXPECT_TRUE(installer(small).verifyAndExtract(good, m_installed, std::nullopt, sha(good)));

    const PackageLimits standard;
    const std::uint64_t MiB = 1 << 20;
    // Four times 10 MiB is below the floor of 1024 MiB; 300 MiB gives 1200 MiB, between the
    // bounds; 3000 MiB would give 12000 MiB and is cut to 8192 MiB, as is the largest possible
    // size.
    EXPECT_EQ(standard.maxUnpackedBytes(10 * MiB), 1024 * MiB);
    EXPECT_EQ(standard.maxUnpackedBytes(300 * MiB), 1200 * MiB);
    EXPECT_EQ(standard.maxUnpackedBytes(3000 * MiB), 8192 * MiB);
    EXPECT_EQ(standard.maxUnpackedBytes(~std::uint64_t(0)), 8192 * MiB);
}

// Needs neither a key nor files, so it uses no fixture and is not skipped without a development
// key.
TEST(BundleInstaller, VersionsCompareAsDottedNumbers) {
    // Fields compare as numbers, so 1.10 is above 1.9, and missing ones count as zero: 2 equals
    // 2.0, and 2.0.1 is above 2. A trailing dot, a letter, a sign or a blank makes the text no
    // version, which gives no value rather than an order.
    const struct {
        const char* a;
        const char* b;
        std::optional<int> order;
    } rows[] = {
        {"200", "100", 1},          {"100", "100", 0},         {"99", "100", -1},
        {"1.10", "1.9", 1},         {"2", "2.0", 0},           {"2.0.1", "2", 1},
        {"1.2", "1.10", -1},        {"", "1", std::nullopt},   {"1.", "1", std::nullopt},
        {"1.x", "1", std::nullopt}, {"-1", "1", std::nullopt}, {"1 ", "1", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        EXPECT_EQ(PrivilegedAppBundleInstaller::compareVersions(row.a, row.b), row.order);
    }
}

TEST_F(BundleInstallerTest, ANewBundleMustBeANewerVersion) {
    auto withVersions = [&](const char* build, const char* shortVersion) {
        return package([&](const fs::path& b) {
            // The stream is a temporary, closed at the end of this statement, so the whole plist
            // is on disk before signBundle reads the bundle. Signing first would turn every row
            // into a signature failure.
            std::ofstream(b / "Contents/Info.plist")
                << "<plist version=\"1.0\"><dict>"
                << "<key>CFBundleIdentifier</key><string>com.zento.screenshot</string>"
                << "<key>CFBundleVersion</key><string>" << build << "</string>"
                << (shortVersion ? std::string("<key>CFBundleShortVersionString</key><string>") +
                                       shortVersion + "</string>"
                                 : std::string())
                << "</dict></plist>";
            testing::signBundle(b, m_key);
        });
    };
    // The installed bundle says build 100, short version 1.5.
    std::ofstream(m_installed / "Contents/Info.plist")
        << "<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>com.zento.screenshot</string>"
        << "<key>CFBundleVersion</key><string>100</string>"
        << "<key>CFBundleShortVersionString</key><string>1.5</string></dict></plist>";
    // The build must be strictly higher than 100, and the short version must not be below 1.5:
    // equal is enough, as 101 with 1.5 shows. A higher build does not make up for a lower or
    // absent short version.
    const struct {
        const char* name;
        const char* build;
        const char* shortVersion;
        bool accepted;
    } rows[] = {
        {"newerBuildSameShort", "101", "1.5", true},
        {"newerBuildNewerShort", "101", "1.6", true},
        {"sameBuild", "100", "1.6", false},
        {"olderBuild", "99", "1.6", false},
        {"newerBuildOlderShort", "101", "1.4", false},
        {"newerBuildNoShort", "101", nullptr, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path zip = withVersions(row.build, row.shortVersion);
        const auto result = installer().verifyAndExtract(zip, m_installed, std::nullopt, sha(zip));
        EXPECT_EQ(static_cast<bool>(result), row.accepted);
        // The error is read only when there is one; a wrongly accepted row has already failed the
        // line above.
        if (!row.accepted && !result) {
            EXPECT_EQ(result.error(),
                      (UpdaterError{"Updater", -25, "新版本号不高于已安装版本，拒绝降级安装"}));
        }
        m_lifecycle->cleanupTempFiles();
    }
}

TEST_F(BundleInstallerTest, OnlyTheSameApplicationSignedForOurTeamIsAccepted) {
    const std::string stranger = CodeSignature::generateSigningKeyPem();
    // -24 means the signature does not hold, -22 that it names another team, -21 that the
    // identifier differs. A null text leaves the message unchecked, except that -24 is compared by
    // its beginning below.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        int code;
        const char* text;
    } rows[] = {
        {"unsigned", nullptr, -24, nullptr},
        {"anotherKey", [&](const fs::path& b) { testing::signBundle(b, stranger); }, -24, nullptr},
        {"anotherTeam",
         [&](const fs::path& b) {
             testing::signBundle(b, m_key, testing::kAppIdentifier, "ZZZZZZZZZZ");
         },
         -22, "开发者签名团队不一致"},
        {"tamperedAfterSigning",
         [&](const fs::path& b) {
             // The order matters: the signature is valid when made, and the byte appended
             // afterwards breaks it.
             testing::signBundle(b, m_key);
             std::ofstream(b / "Contents/Resources/version.txt", std::ios::app) << "!";
         },
         -24, nullptr},
        {"anotherIdentifier",
         [&](const fs::path& b) {
             // Plist and signature agree with each other on the other identifier, so the signature
             // holds and only the comparison with the expected identifier can refuse it. In the
             // last row the plist keeps the right identifier and the signature alone names
             // another.
             std::ofstream(b / "Contents/Info.plist")
                 << "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                    "<string>com.zento.other</string></dict></plist>";
             testing::signBundle(b, m_key, "com.zento.other");
         },
         -21, "应用 Bundle Identifier 不匹配"},
        {"signedForAnotherIdentifier",
         [&](const fs::path& b) { testing::signBundle(b, m_key, "com.zento.other"); }, -21,
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path zip = package(row.prepare);
        const auto result = installer().verifyAndExtract(zip, m_installed, std::nullopt, sha(zip));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, row.code);
        if (row.text) {
            EXPECT_EQ(result.error().localizedDescription, row.text);
        } else if (row.code == -24) {
            // The text goes on with a negative number that depends on what failed, so only the
            // part up to its minus sign is compared; rfind from position 0 matches at the start or
            // not at all.
            EXPECT_EQ(result.error().localizedDescription.rfind("新版代码签名校验失败 (-", 0), 0u);
        }
    }
}

TEST_F(BundleInstallerTest, ReplacementSwapsInTheNewBundleWithTheOldOwner) {
    // Only root may give files to another user, so the ownership part runs just then; the rest of
    // the test holds for any user.
    const bool root = ::geteuid() == 0;
    if (root) {
        for (auto it = fs::recursive_directory_iterator(m_installed);
             it != fs::recursive_directory_iterator(); ++it) {
            // lchown changes a link itself, not the file it points to.
            ASSERT_EQ(::lchown(it->path().c_str(), 65534, 65534), 0);
        }
        // The recursive iterator does not visit the folder it starts from, so the bundle's root is
        // changed separately.
        ASSERT_EQ(::chown(m_installed.c_str(), 65534, 65534), 0);
    }
    const fs::path zip = signedPackage();
    auto work = installer();
    const auto newApp = work.verifyAndExtract(zip, m_installed, std::nullopt, sha(zip));
    ASSERT_TRUE(newApp);
    ASSERT_TRUE(work.replaceBundleSilently(m_installed, *newApp));
    EXPECT_EQ(testing::readFile(m_installed / "Contents/Resources/version.txt"), "200");
    // Checks the bundle again where it now lies: the swap must not have altered anything the
    // signature covers.
    EXPECT_TRUE(CodeSignature::verifyBundle(m_installed, {"com.zento.screenshot", "Q2W8RX4N6T",
                                                          testing::packageSigners().anchors})
                    .ok());
    struct stat info {};
    ASSERT_EQ(::stat((m_installed / "Contents/MacOS/Zento Screenshot").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    if (root) {
        for (auto it = fs::recursive_directory_iterator(m_installed);
             it != fs::recursive_directory_iterator(); ++it) {
            ASSERT_EQ(::lstat(it->path().c_str(), &info), 0);
            // New files written by root would belong to 0; finding 65534 shows that the old
            // bundle's owner was carried over.
            EXPECT_EQ(info.st_uid, 65534u) << it->path();
        }
    }
    // Nothing but the bundle is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "opt"), fs::directory_iterator()), 1);
}

TEST_F(BundleInstallerTest, OnlyTheExpectedRealFolderIsReplaced) {
    const fs::path zip = signedPackage();
    auto work = installer();
    const auto newApp = work.verifyAndExtract(zip, m_installed, std::nullopt, sha(zip));
    ASSERT_TRUE(newApp);
    struct stat info {};
    ASSERT_EQ(::lstat(m_installed.c_str(), &info), 0);
    // Device and inode name the folder itself, not its path. A rename within the file system keeps
    // both, so this identity still fits once the bundle has been moved away and back.
    const FolderIdentity identity{info.st_dev, info.st_ino};

    const fs::path victim = m_root / "victim";
    fs::create_directories(victim / "keep");
    fs::rename(m_installed, m_root / "opt/moved.app");
    // The bundle's path is now a link to an unrelated folder. The call must fail with ENOTDIR
    // rather than follow it.
    fs::create_directory_symlink(victim, m_installed);
    EXPECT_EQ(work.replaceBundleSilently(m_installed, *newApp).error().code, ENOTDIR);
    fs::remove(m_installed);
    // A real folder this time, but another one: the original still exists as moved.app, so its
    // inode cannot have been reused, and the identity check answers ESTALE.
    fs::create_directory(m_installed);
    EXPECT_EQ(work.replaceBundleSilently(m_installed, *newApp, identity).error().code, ESTALE);
    // remove() throws for a folder that is not empty, so this also shows that the refused call put
    // nothing into it.
    fs::remove(m_installed);
    fs::create_directory_symlink(m_root / "opt", m_root / "optLink");
    // The real bundle is back at its path, so only the link in the parent folder is left as a
    // reason to refuse.
    fs::rename(m_root / "opt/moved.app", m_installed);
    EXPECT_FALSE(work.replaceBundleSilently(m_root / "optLink/Zento Screenshot.app", *newApp))
        << "no link on the way to the bundle either";
    EXPECT_TRUE(fs::exists(victim / "keep"));
    EXPECT_EQ(testing::readFile(m_installed / "Contents/Resources/version.txt"), "100");
    // The original folder fits the recorded identity again, and newApp is still usable after three
    // refusals.
    EXPECT_TRUE(work.replaceBundleSilently(m_installed, *newApp, identity));
    EXPECT_EQ(testing::readFile(m_installed / "Contents/Resources/version.txt"), "200");
}

TEST_F(BundleInstallerTest, AFailedSwapPutsTheOldBundleBack) {
    using Step = PrivilegedAppBundleInstaller::ReplaceStep;
    const struct {
        const char* name;
        Step step;
    } rows[] = {{"copy", Step::copyToStaging},
                {"moveToBackup", Step::moveToBackup},
                {"moveIntoPlace", Step::moveIntoPlace}};
    // The rows share one installed bundle, so each relies on the one before having left version
    // 100 in place.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path zip = signedPackage();
        auto work = installer();
        const auto newApp = work.verifyAndExtract(zip, m_installed, std::nullopt, sha(zip));
        ASSERT_TRUE(newApp);
        // Answering true makes the installer treat that step as failed. The hook belongs to this
        // installer, and the next row makes a new one.
        work.setStepHookForTesting([&](Step step) { return step == row.step; });
        const auto replaced = work.replaceBundleSilently(m_installed, *newApp);
        ASSERT_FALSE(replaced);
        EXPECT_EQ(replaced.error().domain, "NSPOSIXErrorDomain");
        // Whichever step fails, the old version must be readable at its own path afterwards.
        EXPECT_EQ(testing::readFile(m_installed / "Contents/Resources/version.txt"), "100");
        EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "opt"), fs::directory_iterator()),
                  1)
            << "no staging or backup sibling is left";
    }
}

} // namespace
} // namespace zs
