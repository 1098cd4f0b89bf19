#pragma once

// The object exported on one accepted connection. This first version answers the version query,
// decodes start requests and keeps its state per connection; the update pipeline itself and the
// file operations are not part of it yet and are refused with a reply.

#include "Ipc.h"
#include "UpdateIPC.h"
#include "UpdatePayload.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace zs {

class PrivilegedUpdaterCoordinator
    : public std::enable_shared_from_this<PrivilegedUpdaterCoordinator> {
public:
    /// Holds the connection weakly: the connection owns its exported object, not the reverse.
    static std::shared_ptr<PrivilegedUpdaterCoordinator>
    create(std::weak_ptr<IpcConnection> connection);

    /// Entry of every call of the helper's protocol; replies exactly once on every path.
    void handle(const IpcMethod& method, const nlohmann::json& arguments, IpcReply reply);

    void getVersion(IpcReply reply);
    void performStartUpdate(std::string_view payloadData, IpcReply reply);
    void performConfirmInstallAndReplace(IpcReply reply);
    void performCancelCurrentUpdate(IpcReply reply);
    void performHandleConnectionInvalidated();

    /// Sends a status message to the client; dropped silently when it cannot be encoded or the
    /// connection is gone. Any thread.
    void sendStatus(const UpdateIPC::StatusMessage& message) const;

    /// The last start request that decoded on this connection.
    std::optional<UpdatePayload> lastPayload() const;
    bool isConnectionInvalidated() const;

private:
    explicit PrivilegedUpdaterCoordinator(std::weak_ptr<IpcConnection> connection)
        : m_clientConnection(std::move(connection)) {}

    std::weak_ptr<IpcConnection> m_clientConnection;
    mutable std::mutex m_stateLock;
    std::optional<UpdatePayload> m_lastPayload;
    bool m_invalidated = false;
};

} // namespace zs
