#include "PrivilegedUpdaterCoordinator.h"

#include "HelperInfo.h"
#include "UpdaterProtocols.h"

namespace zs {

namespace sel = UpdaterProtocols::selectors;
using nlohmann::json;

namespace {
constexpr std::string_view kNotAvailable = "该 Helper 尚未提供此操作";
} // namespace

std::shared_ptr<PrivilegedUpdaterCoordinator>
PrivilegedUpdaterCoordinator::create(std::weak_ptr<IpcConnection> connection) {
    return std::shared_ptr<PrivilegedUpdaterCoordinator>(
        new PrivilegedUpdaterCoordinator(std::move(connection)));
}

void PrivilegedUpdaterCoordinator::handle(const IpcMethod& method, const json& arguments,
                                          IpcReply reply) {
    const std::string_view selector = method.selector;
    if (selector == sel::getVersion) {
        getVersion(std::move(reply));
    } else if (selector == sel::startUpdate) {
        // The interface layer has already checked that the argument is well-formed data.
        const auto bytes = ipcDecodeData(arguments.at(0).get_ref<const std::string&>());
        performStartUpdate(bytes ? *bytes : std::string_view(), std::move(reply));
    } else if (selector == sel::confirmInstall) {
        performConfirmInstallAndReplace(std::move(reply));
    } else if (selector == sel::cancelCurrentUpdate) {
        performCancelCurrentUpdate(std::move(reply));
    } else {
        reply.send(json::array({false, kNotAvailable}));
    }
}

void PrivilegedUpdaterCoordinator::getVersion(IpcReply reply) {
    reply.send(json::array({HelperInfo::helperVersion()}));
}

void PrivilegedUpdaterCoordinator::performStartUpdate(std::string_view payloadData,
                                                      IpcReply reply) {
    auto payload = UpdatePayload::decode(payloadData);
    if (!payload) {
        reply.send(json::array({false, "Payload 数据解析失败"}));
        return;
    }
    {
        std::lock_guard lock(m_stateLock);
        m_lastPayload = std::move(payload).value();
    }
    reply.send(json::array({false, kNotAvailable}));
}

void PrivilegedUpdaterCoordinator::performConfirmInstallAndReplace(IpcReply reply) {
    // No pipeline runs on this connection, so none can be waiting for confirmation.
    reply.send(json::array({false, "当前未处于等待安装确认状态"}));
}

void PrivilegedUpdaterCoordinator::performCancelCurrentUpdate(IpcReply reply) {
    reply.send(json::array({false}));
}

void PrivilegedUpdaterCoordinator::performHandleConnectionInvalidated() {
    std::lock_guard lock(m_stateLock);
    m_invalidated = true;
}

void PrivilegedUpdaterCoordinator::sendStatus(const UpdateIPC::StatusMessage& message) const {
    const auto encoded = message.encode();
    if (!encoded)
        return;
    const auto connection = m_clientConnection.lock();
    if (!connection)
        return;
    connection->send(sel::didReceiveStatusUpdate, json::array({ipcEncodeData(*encoded)}));
}

std::optional<UpdatePayload> PrivilegedUpdaterCoordinator::lastPayload() const {
    std::lock_guard lock(m_stateLock);
    return m_lastPayload;
}

bool PrivilegedUpdaterCoordinator::isConnectionInvalidated() const {
    std::lock_guard lock(m_stateLock);
    return m_invalidated;
}

} // namespace zs
