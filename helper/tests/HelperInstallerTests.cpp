/*
 * Runs the helper installer on a signed bundle and a root folder of the test's own, then checks
 * which files arrive, with which modes, and which systemctl calls are made. The fixture builds and
 * signs the bundle before each test. A test then alters the bundle or the root, signs again where
 * the change should pass the seal, and calls install. The outcome is judged by the failed step and
 * by the files on disk. The last test runs the real installer program in a mount namespace and
 * judges it by exit status and stderr.
 */
#include "ElfSectionReader.h"
#include "HelperInfo.h"
#include "HelperInstaller.h"
#include "TestBundles.h"
#include "TinyElf.h"
#include "UniqueFd.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zs {
namespace {

namespace fs = std::filesystem;
using Step = HelperInstallerSteps::Step;

const std::string kLabel = "com.zento.screenshot.helpertool";
const std::string kInstallerPath =
    "Contents/Library/LaunchServices/" + std::string(HelperInstallerSteps::installerName);

// Earlier content is replaced and missing parent folders are made. The stream is a temporary that
// closes at the end of its statement, so the next line can already read or sign the file.
void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// An executable that carries an information list with this build, as the helper does.
std::string helperOfBuild(const std::string& build) {
    // The list goes into the section that ElfSectionReader names for it, so the build is found by
    // the same lookup as in a real helper: helperOfBuild("102") yields an image whose
    // CFBundleVersion reads 102.
    return testing::tinyElf(ElfSectionReader::infoPlistSection,
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">"
                            "<dict><key>CFBundleVersion</key><string>" +
                                build + "</string></dict></plist>\n")
        .image;
}

class HelperInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_key = testing::devSigningKey();
        // Skipping here keeps the test body from running, but TearDown still runs, with m_folder
        // empty.
        if (m_key.empty())
            GTEST_SKIP() << "release trust anchors: no development key to sign test bundles";
        // The process id keeps test programs that run side by side apart. The removal below clears
        // what a run with the same id may have left when it ended before TearDown.
        m_folder = fs::temp_directory_path() / ("zs-installer-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        m_bundle = testing::makeAppBundle(m_folder, "101");
        write(m_bundle / ("Contents/Library/LaunchServices/" + kLabel), "helper v101");
        write(m_bundle / kInstallerPath, "installer");
        write(m_bundle / ("Contents/Resources/systemd/" + kLabel + ".socket"),
              "[Socket]\nListenStream=/run/" + kLabel + ".sock\n");
        write(m_bundle / ("Contents/Resources/systemd/" + kLabel + ".service"), "[Service]\n");
        write(m_bundle / ("Contents/Resources/polkit/" + kLabel + ".policy"), "<policyconfig/>\n");
        // Signing comes last because the seal covers the files as they are now. Any later write
        // makes install stop at verifyBundle until the bundle is signed again.
        testing::signBundle(m_bundle, m_key);
        // The root is only named here, not created, so a test can tell from its absence that the
        // installer touched nothing.
        m_root = m_folder / "root";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    using Systemctl = std::function<bool(const std::vector<std::string>&)>;

    /// Installs from the bundle into the root, with this systemctl when one is given.
    HelperInstaller::Outcome install(Systemctl systemctl = {}) {
        // The options hold only the descriptor's number, so this owner has to live until install
        // has returned.
        const UniqueFd self(::open((m_bundle / kInstallerPath).c_str(), O_RDONLY));
        HelperInstaller::Options options;
        options.bundle = m_bundle;
        options.root = m_root;
        options.selfFd = self.get();
        options.selfRelativePath = kInstallerPath;
        options.requirement = HelperInfo::clientRequirement();
        // Giving files to root needs root. An ordinary user's run leaves the owner alone and can
        // still check everything else.
        options.chownToRoot = ::geteuid() == 0;
        // An empty function must not be assigned: without one, the default that
        // HelperInstaller::Options brings stays in place.
        if (systemctl)
            options.systemctl = std::move(systemctl);
        return HelperInstaller::install(options);
    }

    /// The same, with a systemctl that succeeds and records each call's arguments.
    HelperInstaller::Outcome install(std::vector<std::vector<std::string>>* commands) {
        // The lambda keeps the caller's pointer, so the vector has to outlive the install call.
        // Returning true lets the installer go on to its next command.
        return install([commands](const std::vector<std::string>& arguments) {
            commands->push_back(arguments);
            return true;
        });
    }

    std::string m_key;
    fs::path m_folder;
    fs::path m_bundle;
    fs::path m_root;
};

TEST_F(HelperInstallerTest, InstallsTheSealedFilesAndStartsTheSocket) {
    std::vector<std::vector<std::string>> commands;
    const auto outcome = install(&commands);
    ASSERT_TRUE(outcome.ok()) << outcome.detail;
    EXPECT_EQ(testing::readFile(m_root / ("usr/local/libexec/" + kLabel)), "helper v101");
    // The whole mode is compared, including the set-user-ID, set-group-ID and sticky bits, so
    // 04755 would fail here too.
    EXPECT_EQ(fs::status(m_root / ("usr/local/libexec/" + kLabel)).permissions(), fs::perms(0755));
    EXPECT_EQ(testing::readFile(m_root / ("etc/systemd/system/" + kLabel + ".service")),
              "[Service]\n");
    EXPECT_TRUE(fs::exists(m_root / ("etc/systemd/system/" + kLabel + ".socket")));
    const fs::path policy = m_root / ("usr/share/polkit-1/actions/" + kLabel + ".policy");
    EXPECT_EQ(testing::readFile(policy), "<policyconfig/>\n");
    EXPECT_EQ(fs::status(policy).permissions(), fs::perms(0644));
    // No temporary file is left beside the installed ones.
    for (const auto& entry : fs::recursive_directory_iterator(m_root))
        EXPECT_EQ(entry.path().filename().string().find(".install-"), std::string::npos);
    // The order matters: the running service is stopped, systemd rereads the unit files, and then
    // the socket is enabled and started in one go. The service is not started itself, since
    // systemd starts it when a client connects to the socket.
    const std::vector<std::vector<std::string>> expected = {
        {"stop", kLabel + ".service"}, {"daemon-reload"}, {"enable", "--now", kLabel + ".socket"}};
    EXPECT_EQ(commands, expected);
}

TEST_F(HelperInstallerTest, AFileChangedAfterSigningIsRefusedAndNothingIsReplaced) {
    ASSERT_TRUE(install().ok());
    // The write comes after signing and is not followed by a new signature, so the seal no longer
    // fits. The copy from the first install has to survive the refusal.
    write(m_bundle / ("Contents/Library/LaunchServices/" + kLabel), "helper, tampered");
    const auto outcome = install();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failedStep, Step::verifyBundle);
    EXPECT_EQ(testing::readFile(m_root / ("usr/local/libexec/" + kLabel)), "helper v101");

    // An unsigned bundle or one signed by a stranger: refused before any file is touched.
    fs::remove_all(m_root);
    // The seal fits the files again, but the new key is not among the requirement's anchors, so
    // the signer is the only reason to refuse.
    testing::signBundle(m_bundle, CodeSignature::generateSigningKeyPem());
    EXPECT_EQ(install().failedStep, Step::verifyBundle);
    EXPECT_FALSE(fs::exists(m_root));
}

TEST_F(HelperInstallerTest, ABundleWithoutThePolicyFailsAtThatStep) {
    // Without its policy the helper would be installed but nobody could be authorised to use it.
    fs::remove(m_bundle / ("Contents/Resources/polkit/" + kLabel + ".policy"));
    // Signed again without the policy, so the seal matches what is there and the run gets past
    // verifyBundle to the step under test.
    testing::signBundle(m_bundle, m_key);
    const auto outcome = install();
    EXPECT_EQ(outcome.failedStep, Step::installPolicy);
}

TEST_F(HelperInstallerTest, AFailedServiceStepIsNamed) {
    // "stop" and "daemon-reload" succeed and only "enable" fails, so the step named must be that
    // of the third command.
    const auto outcome = install(Systemctl(
        [](const std::vector<std::string>& arguments) { return arguments.front() != "enable"; }));
    EXPECT_EQ(outcome.failedStep, Step::enableSocket);
    // A step has to survive the trip through an exit status and back, as that number is what a
    // separate installer process hands to its caller.
    EXPECT_EQ(HelperInstallerSteps::stepForExitStatus(
                  HelperInstallerSteps::exitStatus(Step::enableSocket)),
              Step::enableSocket);
}

TEST_F(HelperInstallerTest, AnOlderBundleKeepsANewerInstalledHelper) {
    const fs::path installed = m_root / ("usr/local/libexec/" + kLabel);
    const fs::path unit = m_root / ("etc/systemd/system/" + kLabel + ".service");
    // The bundle is build 101. Builds 102 and 101.0.1 are newer and stay; the same build, 101, is
    // installed again, and 100 is replaced. The empty string selects a file that is no executable
    // at all.
    const struct {
        const char* installed;
        bool replaced;
    } rows[] = {{"102", false}, {"101.0.1", false}, {"101", true}, {"100", true}, {"", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.installed);
        fs::remove_all(m_root);
        // The fixture's helper is plain text without an information list, so it is replaced by an
        // image whose build can be compared, and the bundle is signed again.
        write(m_bundle / ("Contents/Library/LaunchServices/" + kLabel), helperOfBuild("101"));
        testing::signBundle(m_bundle, m_key);
        // A helper without a readable build counts as build 1.
        const std::string before =
            *row.installed ? helperOfBuild(row.installed) : std::string("not an executable");
        write(installed, before);
        // The extra line marks this unit as different from the bundle's, so an overwritten unit
        // would show even though the helper itself was kept.
        write(unit, "[Service]\n# the newer one\n");
        std::vector<std::vector<std::string>> commands;
        const auto outcome = install(&commands);
        if (row.replaced) {
            EXPECT_TRUE(outcome.ok()) << outcome.detail;
            EXPECT_EQ(testing::readFile(installed), helperOfBuild("101"));
            continue;
        }
        EXPECT_EQ(outcome.failedStep, Step::keepNewerHelper);
        EXPECT_EQ(outcome.detail, "the installed helper is build " + std::string(row.installed) +
                                      ", newer than this bundle's build 101; it is left as it is");
        EXPECT_EQ(testing::readFile(installed), before);
        EXPECT_EQ(testing::readFile(unit), "[Service]\n# the newer one\n");
        // The test put no policy into the root, so its absence shows that the refusal came before
        // that file was installed.
        EXPECT_FALSE(fs::exists(m_root / ("usr/share/polkit-1/actions/" + kLabel + ".policy")));
        EXPECT_TRUE(commands.empty()) << "nothing is stopped or reloaded";
        for (const auto& entry : fs::recursive_directory_iterator(m_root))
            EXPECT_EQ(entry.path().filename().string().find(".install-"), std::string::npos);
    }
    // The number is checked as well as the mapping because it crosses a process boundary: the next
    // test expects 28 from the real program.
    EXPECT_EQ(HelperInstallerSteps::exitStatus(Step::keepNewerHelper), 28);
    EXPECT_EQ(HelperInstallerSteps::stepForExitStatus(28), Step::keepNewerHelper);
}

// The installer program itself, as pkexec runs it from an older bundle, on a system whose
// helper is newer. It works on the real system folders, so it runs in a mount namespace where
// they are file systems of the test's own.
TEST_F(HelperInstallerTest, TheInstallerOfAnOlderBundleRefusesOverANewerHelper) {
    // Being root is not enough, for example in a container that forbids mounts, so a harmless
    // command is first run in a namespace of its own.
    if (::geteuid() != 0 ||
        std::system("/usr/bin/unshare --mount --propagation private true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root and mount namespaces for system folders of its own";
    fs::copy_file(ZS_HELPER_INSTALLER, m_bundle / kInstallerPath,
                  fs::copy_options::overwrite_existing);
    fs::copy_file(ZS_HELPER_EXECUTABLE, m_bundle / ("Contents/Library/LaunchServices/" + kLabel),
                  fs::copy_options::overwrite_existing);
    // Both real programs are in place by now; signing before the copies would leave a seal that
    // does not fit them.
    testing::signBundle(m_bundle, m_key);
    const fs::path newer = m_folder / "newer-helper";
    write(newer, helperOfBuild("102"));
    // This folder is bound over /usr/local, so what the installer leaves there can still be read
    // after the namespace has gone.
    fs::create_directories(m_folder / "usr-local");
    // Single quotes make the shell take a path with spaces as one word.
    auto q = [](const fs::path& path) { return "'" + path.string() + "'"; };
    const std::string installed = "/usr/local/libexec/" + kLabel;
    // "set -e" ends the script if a mount fails, before the installer could reach the real
    // folders. It is switched off for the installer, whose failure is expected and kept in
    // $status. Then 90 means the installed helper changed and 91 that something was written to
    // /etc/systemd; otherwise the installer's own status is passed on. Where /usr/share/polkit-1
    // does not exist, all of /usr/share is covered instead, so that it can be created there.
    const std::string script =
        "set -e; mount --bind " + q(m_folder / "usr-local") +
        " /usr/local; mount -t tmpfs zs /etc/systemd; "
        "if [ -d /usr/share/polkit-1 ]; then mount -t tmpfs zs /usr/share/polkit-1; "
        "else mount -t tmpfs zs /usr/share; fi; "
        "mkdir -p /usr/local/libexec; cp " +
        q(newer) + " " + installed + "; set +e; " + q(m_bundle / kInstallerPath) + " 2>" +
        q(m_folder / "stderr") + "; status=$?; cmp -s " + q(newer) + " " + installed +
        " || exit 90; [ -z \"$(ls -A /etc/systemd)\" ] || exit 91; exit $status";
    write(m_folder / "install.sh", script);
    // Private propagation keeps the mounts inside this namespace. They vanish with its last
    // process, so nothing has to be unmounted.
    const std::string command =
        "/usr/bin/unshare --mount --propagation private /bin/sh " + q(m_folder / "install.sh");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 28) << testing::readFile(m_folder / "stderr");
    // The program prints the step's description, a colon and then the same detail that the outcome
    // carries in the test above.
    EXPECT_EQ(testing::readFile(m_folder / "stderr"),
              "keep the newer helper that is installed: the installed helper is build 102, newer "
              "than this bundle's build 101; it is left as it is\n");
    EXPECT_EQ(fs::directory_iterator(m_folder / "usr-local/libexec")->path().filename(), kLabel)
        << "no temporary file is left";
}

} // namespace
} // namespace zs
