// A stand-in for the application in the helper's process tests. It is copied into a bundle,
// signed (or not), and started, possibly as another user:
//   client <socket> version      calls getVersionWithReply: and prints the reply
//   client <socket> mismatch     the same call from a client whose declaration differs
//   client <socket> hold         prints the version, then keeps the connection until stdin ends
//   client <socket> session      runs the lines of stdin ("start <base64 payload>", "confirm",
//                                "cancel", "call <selector> <JSON arguments>") as calls and prints
//                                "reply <json>" for each reply and "status <json>" for each status
//                                message, until stdin ends
//   client <socket> partial      sends half a frame and waits; prints "closed" once the helper
//                                has closed the connection
//   client <socket> flood <n>    opens n plain connections, prints "open <k>" with the number
//                                still open two seconds later, and keeps them until stdin ends
// <socket> "fd:<n>" is a connection inherited on descriptor n instead of a path.
// Exit status 0 when a reply came, 3 when the connection closed without one, 2 on bad use.

#include "Ipc.h"
#include "UniqueFd.h"
#include "UpdaterProtocols.h"

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
        std::string called;
        nlohmann::json arguments = nlohmann::json::array();
        if (line.rfind("start ", 0) == 0) {
            selector = sel::startUpdate;
            arguments.push_back(line.substr(6));
        } else if (line == "confirm") {
            selector = sel::confirmInstall;
        } else if (line == "cancel") {
            selector = sel::cancelCurrentUpdate;
        } else if (line.rfind("call ", 0) == 0 && line.find(' ', 5) != std::string::npos) {
            const std::size_t space = line.find(' ', 5);
            called = line.substr(5, space - 5);
            selector = called;
            arguments = nlohmann::json::parse(line.substr(space + 1), nullptr, false);
            if (!arguments.is_array())
                continue;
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

zs::UniqueFd plainConnect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return {};
    path.copy(address.sun_path, path.size());
    zs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

bool closedByPeer(int fd) {
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

int runFlood(const std::string& path, int count) {
    std::vector<zs::UniqueFd> fds;
    for (int i = 0; i < count; ++i)
        if (zs::UniqueFd fd = plainConnect(path))
            fds.push_back(std::move(fd));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    int open = 0;
    for (const zs::UniqueFd& fd : fds)
        open += closedByPeer(fd.get()) ? 0 : 1;
    printLine("open", std::to_string(open));
    char byte;
    while (zs::readSome(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

int runPartial(const zs::UniqueFd& connection) {
    const int fd = connection.get();
    // The length says 100 bytes; two of them follow, then nothing.
    const char half[] = {0, 0, 0, 100, '{', '"'};
    if (::send(fd, half, sizeof half, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof half))
        return 3;
    pollfd wait{fd, POLLIN, 0};
    while (::poll(&wait, 1, -1) <= 0 || !closedByPeer(fd)) {
    }
    printLine("closed", "");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4)
        return 2;
    alarm(20);
    const std::string target = argv[1];
    const std::string mode = argv[2];
    if (mode == "flood" && argc == 4)
        return runFlood(target, std::stoi(argv[3]));
    if (argc != 3)
        return 2;
    std::string error;
    std::shared_ptr<zs::IpcConnection> connection;
    if (target.rfind("fd:", 0) == 0) {
        zs::UniqueFd fd(std::stoi(target.substr(3)));
        if (mode == "partial")
            return runPartial(fd);
        connection = zs::IpcConnection::create(std::move(fd));
    } else if (mode == "partial") {
        const zs::UniqueFd fd = plainConnect(target);
        return fd ? runPartial(fd) : 3;
    } else {
        connection = zs::IpcConnection::connectTo(target, &error);
    }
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
