// The helper as the process tests run it: socket activation as in production, with the working
// folder, the CA file and the retry wait taken from the arguments, and any of the limits after
// them:
//   zs_helper_test_tool <working folder> <CA file> <retry wait in ms> [<name>=<value>...]
// names: pkcheck (the authorisation program), partialFrameMs, idleMs, confirmMs, validationMs,
// idleExitMs, stallMs, maxPackage, unpackFloor, stallBytes (bytes), folderShare, userShare
// (fractions), installRoot (where the helper's files are), systemctl (the program the uninstall
// runs).

#include "HelperSettings.h"
#include "HelperXPCDelegate.h"
#include "Ipc.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 4)
        return 2;
    std::string error;
    std::optional<zs::IpcListener> listener = zs::IpcListener::fromSocketActivation(&error);
    if (!listener) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    zs::HelperSettings settings = zs::HelperSettings::standard();
    settings.runtimeDirectory = argv[1];
    settings.download.caFile = argv[2];
    settings.download.retryDelayUnit = std::chrono::milliseconds(std::stoi(argv[3]));
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        const std::size_t equals = option.find('=');
        if (equals == std::string::npos)
            return 2;
        const std::string name = option.substr(0, equals);
        const std::string value = option.substr(equals + 1);
        const auto ms = [&] { return std::chrono::milliseconds(std::stoll(value)); };
        if (name == "pkcheck")
            settings.authoriser = std::make_shared<zs::PolkitAuthoriser>(value);
        else if (name == "partialFrameMs")
            settings.limits.partialFrameTimeout = ms();
        else if (name == "idleMs")
            settings.limits.idleTimeout = ms();
        else if (name == "confirmMs")
            settings.limits.confirmTimeout = ms();
        else if (name == "validationMs")
            settings.limits.validationBudget = ms();
        else if (name == "idleExitMs")
            settings.limits.idleExit = ms();
        else if (name == "stallMs")
            settings.download.stallTimeout = ms();
        else if (name == "stallBytes")
            settings.download.stallBytes = std::stoull(value);
        else if (name == "folderShare")
            settings.limits.workFolderShare = std::stod(value);
        else if (name == "userShare")
            settings.limits.userShare = std::stod(value);
        else if (name == "maxPackage")
            settings.download.maxPackageSize = std::stoull(value);
        else if (name == "unpackFloor")
            settings.package.floor = std::stoull(value);
        else if (name == "installRoot")
            settings.installRoot = value;
        else if (name == "systemctl")
            settings.systemctlProgram = value;
        else
            return 2;
    }
    settings.quota = std::make_shared<zs::WorkFolderQuota>(settings.limits.workFolderShare,
                                                           settings.limits.userShare);
    if (zs::runHelper(*listener, std::move(settings)) == zs::HelperEnd::idle)
        ::_exit(0);
    return 0;
}
