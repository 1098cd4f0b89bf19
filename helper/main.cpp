// ZentoUpdaterTool: the privileged update helper. systemd starts it as root on the first
// connection to its socket and hands the listening socket over as fd 3; it reads no argument
// and no other environment.

#include "HelperXPCDelegate.h"
#include "Ipc.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// The helper's one log call, for the few start-up failures that keep it from serving at all;
// under systemd standard error goes to the journal.
void helperLog(std::string_view message) {
    std::fprintf(stderr, "ZentoUpdaterTool: %.*s\n", static_cast<int>(message.size()),
                 message.data());
}

} // namespace

int main() {
    // A client that goes away mid-reply must not end the helper.
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    std::optional<zs::IpcListener> listener = zs::IpcListener::fromSocketActivation(&error);
    if (!listener) {
        helperLog(error);
        return 1;
    }
    zs::runHelper(*listener, zs::HelperSettings::standard());
    helperLog("the listening socket failed");
    return 0;
}
