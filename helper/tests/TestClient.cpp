// A stand-in for the application in the helper's process tests. It is copied into a bundle,
// signed (or not), and started, possibly as another user:
//   client <socket> version      calls getVersionWithReply: and prints the reply
//   client <socket> mismatch     the same call from a client whose declaration differs
//   client <socket> hold         prints the version, then keeps the connection until stdin ends
//   client <socket> session      runs the lines of stdin ("start <base64 payload>", "confirm",
//                                "cancel") as calls and prints "reply <json>" for each reply and
//                                "status <json>" for each status message, until stdin ends
// Exit status 0 when a reply came, 3 when the connection closed without one, 2 on bad use.

#include "Ipc.h"
#include "UpdaterProtocols.h"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

const zs::IpcInterface& mismatchedHelperProtocol() {
    static const zs::IpcInterface interface(
        "UpdaterHelperProtocol",
        {{"getVersionWithReply:", {}, std::vector<zs::IpcType>{zs::IpcType::int32}}});
    return interface;
}

std::optional<std::string> callVersion(zs::IpcConnection& connection) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<std::string> version;
    connection.call(zs::UpdaterProtocols::selectors::getVersion, nlohmann::json::array(),
                    [&](std::optional<nlohmann::json> values) {
                        std::lock_guard lock(mutex);
                        if (values && !values->empty() && (*values)[0].is_string())
                            version = (*values)[0].get<std::string>();
                        else if (values)
                            version = values->dump();
                        finished = true;
                        done.notify_all();
                    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    return version;
}

std::mutex outputMutex;

void printLine(const std::string& kind, const std::string& text) {
    std::lock_guard lock(outputMutex);
    std::printf("%s %s\n", kind.c_str(), text.c_str());
    std::fflush(stdout);
}

int runSession(zs::IpcConnection& connection) {
    namespace sel = zs::UpdaterProtocols::selectors;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string_view selector;
        nlohmann::json arguments = nlohmann::json::array();
        if (line.rfind("start ", 0) == 0) {
            selector = sel::startUpdate;
            arguments.push_back(line.substr(6));
        } else if (line == "confirm") {
            selector = sel::confirmInstall;
        } else if (line == "cancel") {
            selector = sel::cancelCurrentUpdate;
        } else {
            continue;
        }
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        connection.call(selector, std::move(arguments), [&](std::optional<nlohmann::json> values) {
            printLine("reply", values ? values->dump() : "none");
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return finished; });
    }
    connection.invalidate();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    alarm(20);
    const std::string mode = argv[2];
    std::string error;
    auto connection = zs::IpcConnection::connectTo(argv[1], &error);
    if (!connection) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    connection->setRemoteInterface(mode == "mismatch"
                                       ? &mismatchedHelperProtocol()
                                       : &zs::UpdaterProtocols::updaterHelperProtocol());
    connection->setExportedInterface(
        &zs::UpdaterProtocols::updaterClientProgressProtocol(),
        [](const zs::IpcMethod&, const nlohmann::json& arguments, zs::IpcReply) {
            const auto bytes = zs::ipcDecodeData(arguments.at(0).get<std::string>());
            printLine("status", bytes ? *bytes : "undecodable");
        });
    connection->resume();
    if (mode == "session") {
        alarm(60);
        return runSession(*connection);
    }
    const std::optional<std::string> version = callVersion(*connection);
    if (!version)
        return 3;
    std::printf("%s\n", version->c_str());
    std::fflush(stdout);
    if (mode == "hold") {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        if (!connection->isValid())
            return 3;
    }
    connection->invalidate();
    return 0;
}
