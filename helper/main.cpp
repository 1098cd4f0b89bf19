// ZentoUpdaterTool: the privileged update helper. systemd starts it as root on the first
// connection to its socket and hands the listening socket over as fd 3; it reads no argument
// and no other environment, and ends once it has had nothing to do for a while.

#include "HelperLog.h"
#include "HelperXPCDelegate.h"
#include "Ipc.h"

#include <csignal>
#include <string>
#include <unistd.h>

int main() {
    // A client that goes away mid-reply must not end the helper.
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    std::optional<zs::IpcListener> listener = zs::IpcListener::fromSocketActivation(&error);
    if (!listener) {
        zs::helperLog(error);
        return 1;
    }
    if (zs::runHelper(*listener, zs::HelperSettings::standard()) == zs::HelperEnd::idle)
        ::_exit(0); // nothing runs; the pools' threads need no orderly end
    zs::helperLog("the listening socket failed");
    return 0;
}
