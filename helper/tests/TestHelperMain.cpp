// The helper as the process tests run it: socket activation as in production, with the working
// folder, the CA file and the retry wait taken from the arguments:
//   zs_helper_test_tool <working folder> <CA file> <retry wait in ms>

#include "HelperSettings.h"
#include "HelperXPCDelegate.h"
#include "Ipc.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 4)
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
    zs::runHelper(*listener, std::move(settings));
    return 0;
}
