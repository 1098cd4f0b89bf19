#pragma once

// An in-process stand-in for the helper on a socket: it answers the helper's interface as told,
// records every call and can send status messages to the last client.

#include "Ipc.h"
#include "UpdateIPC.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zs::testing {

class FakeUpdateHelper {
public:
    enum class Answer { yes, no, never };

    explicit FakeUpdateHelper(const std::filesystem::path& socket);
    ~FakeUpdateHelper();

    std::atomic<Answer> startAnswer{Answer::yes};
    std::atomic<Answer> confirmAnswer{Answer::yes};

    /// Answers the file operations and the uninstall when set (any other call of them gets
    /// (YES, nil)); handed the connection the call came on, so it may end it too.
    using CallHandler =
        std::function<void(const std::string& selector, const nlohmann::json& arguments,
                           IpcReply reply, const std::shared_ptr<IpcConnection>& connection)>;
    void setFileCallHandler(CallHandler handler);
    std::vector<nlohmann::json> arguments(const std::string& selector) const;

    int count(const std::string& selector) const;
    std::vector<std::string> payloads() const;
    int connections() const;
    /// To the most recent connection; false when there is none.
    bool sendStatus(const UpdateIPC::StatusMessage& message);
    /// Ends every connection from this side.
    void dropConnections();

private:
    std::optional<IpcListener> m_listener;
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<IpcConnection>> m_connections;
    std::vector<std::string> m_selectors;
    std::vector<std::string> m_payloads;
    std::vector<IpcReply> m_unanswered;
    CallHandler m_fileCallHandler;
    std::vector<std::pair<std::string, nlohmann::json>> m_arguments;
};

} // namespace zs::testing
