#include "HelperXPCDelegate.h"

#include "Dispatch.h"
#include "HelperInfo.h"
#include "PrivilegedUpdaterCoordinator.h"
#include "UpdaterProtocols.h"

#include <atomic>

namespace zs {

namespace {
// Connections waiting for validation beyond this are closed at once, so a flood of connections
// cannot pile up descriptors.
constexpr int kMaxPendingValidations = 64;
} // namespace

HelperXPCDelegate::HelperXPCDelegate(Validator validator, CoordinatorObserver observer)
    : m_validator(std::move(validator)), m_observer(std::move(observer)) {
    if (!m_validator)
        m_validator = [](const PeerProcess& peer) {
            return isValidClientConnection(peer, HelperInfo::clientRequirement());
        };
}

bool HelperXPCDelegate::isValidClientConnection(const PeerProcess& peer,
                                                const CodeRequirement& requirement) {
    if (requirement.anchors.empty())
        return false;
    const CodeSignatureVerification verification = peer.verifyExecutable(requirement);
    if (!verification.ok())
        return false;
    return !verification.teamIdentifier.empty() &&
           verification.teamIdentifier == HelperInfo::teamIdentifier;
}

bool HelperXPCDelegate::shouldAcceptNewConnection(UniqueFd socket) const {
    const std::optional<PeerProcess> peer = PeerProcess::fromSocket(socket.get());
    if (!peer || !m_validator(*peer))
        return false;

    const auto connection = IpcConnection::create(std::move(socket));
    connection->setRemoteInterface(&UpdaterProtocols::updaterClientProgressProtocol());
    const auto coordinator = PrivilegedUpdaterCoordinator::create(connection);
    connection->setExportedInterface(
        &UpdaterProtocols::updaterHelperProtocol(),
        [coordinator](const IpcMethod& method, const nlohmann::json& arguments, IpcReply reply) {
            coordinator->handle(method, arguments, std::move(reply));
        });
    connection->setInvalidationHandler(
        [coordinator] { coordinator->performHandleConnectionInvalidated(); });
    if (m_observer)
        m_observer(coordinator);
    connection->resume();
    return true;
}

void runHelperListener(IpcListener& listener, const HelperXPCDelegate& delegate) {
    const DispatchQueue validation =
        DispatchQueue::concurrent("com.zento.screenshot.helpertool.validation", QoS::utility, 4);
    auto pending = std::make_shared<std::atomic<int>>(0);
    for (;;) {
        UniqueFd socket = listener.accept();
        if (!socket)
            return;
        if (pending->fetch_add(1) >= kMaxPendingValidations) {
            pending->fetch_sub(1);
            continue;
        }
        auto shared = std::make_shared<UniqueFd>(std::move(socket));
        validation.async([&delegate, shared, pending] {
            delegate.shouldAcceptNewConnection(std::move(*shared));
            pending->fetch_sub(1);
        });
    }
}

} // namespace zs
