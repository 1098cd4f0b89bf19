// The helper's installer: /usr/bin/pkexec runs it as root, with no arguments, from
// <bundle>/Contents/Library/LaunchServices/com.zento.screenshot.helpertool-installer. Its exit
// status names the step that failed (HelperInstallerSteps).

#include "HelperInfo.h"
#include "HelperInstaller.h"
#include "UniqueFd.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    (void)argv;
    using zs::HelperInstallerSteps::Step;
    const int verifyFailed = zs::HelperInstallerSteps::exitStatus(Step::verifyBundle);
    if (argc != 1 || ::geteuid() != 0) {
        std::fprintf(stderr, "the installer runs as root through pkexec, without arguments\n");
        return verifyFailed;
    }
    // Whatever pkexec handed down, installed folders and files get root's usual modes.
    ::umask(022);
    // The bytes of the running program, not whatever now stands at its path.
    const zs::UniqueFd self(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!self || error) {
        std::fprintf(stderr, "cannot open the running installer\n");
        return verifyFailed;
    }
    zs::HelperInstaller::Options options;
    options.bundle = exe.parent_path().parent_path().parent_path().parent_path();
    options.selfFd = self.get();
    options.selfRelativePath = std::filesystem::relative(exe, options.bundle).string();
    options.requirement = zs::HelperInfo::clientRequirement();
    options.systemctl = &zs::HelperInstaller::runSystemctl;
    const zs::HelperInstaller::Outcome outcome = zs::HelperInstaller::install(options);
    if (outcome.ok())
        return 0;
    std::fprintf(stderr, "%s: %s\n",
                 std::string(zs::HelperInstallerSteps::name(*outcome.failedStep)).c_str(),
                 outcome.detail.c_str());
    return zs::HelperInstallerSteps::exitStatus(*outcome.failedStep);
}
