#include "HelperXPCDelegate.h"

#include "Dispatch.h"
#include "HelperInfo.h"
#include "PrivilegedUpdaterCoordinator.h"
#include "UpdaterProtocols.h"

#include <atomic>
#include <curl/curl.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace zs {

namespace {
// Connections waiting for validation beyond this are closed at once, so a flood of connections
// cannot pile up descriptors.
constexpr int kMaxPendingValidations = 64;
// A client whose socket stays full this long is taken as gone.
constexpr time_t kSendTimeoutSeconds = 10;
} // namespace

HelperXPCDelegate::HelperXPCDelegate(Validator validator, CoordinatorObserver observer,
                                     HelperSettings settings)
    : m_validator(std::move(validator)), m_observer(std::move(observer)),
      m_settings(std::move(settings)) {
    if (!m_validator)
        m_validator = [](const PeerProcess& peer) {
            return validatedClientBundle(peer, HelperInfo::clientRequirement());
        };
}

std::optional<std::filesystem::path>
HelperXPCDelegate::validatedClientBundle(const PeerProcess& peer,
                                         const CodeRequirement& requirement) {
    if (requirement.anchors.empty())
        return std::nullopt;
    const CodeSignatureVerification verification = peer.verifyExecutable(requirement);
    if (!verification.ok() || verification.teamIdentifier.empty() ||
        verification.teamIdentifier != HelperInfo::teamIdentifier || verification.bundle.empty())
        return std::nullopt;
    return verification.bundle;
}

bool HelperXPCDelegate::isValidClientConnection(const PeerProcess& peer,
                                                const CodeRequirement& requirement) {
    return validatedClientBundle(peer, requirement).has_value();
}

bool HelperXPCDelegate::shouldAcceptNewConnection(UniqueFd socket) const {
    const std::optional<PeerProcess> peer = PeerProcess::fromSocket(socket.get());
    if (!peer)
        return false;
    std::optional<std::filesystem::path> bundle = m_validator(*peer);
    if (!bundle)
        return false;
    const timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    const auto connection = IpcConnection::create(std::move(socket));
    connection->setRemoteInterface(&UpdaterProtocols::updaterClientProgressProtocol());
    const auto coordinator =
        PrivilegedUpdaterCoordinator::create(connection, std::move(*bundle), m_settings);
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

void runHelper(IpcListener& listener, HelperSettings settings) {
    // Before any thread exists: curl's global state is set up once for the process.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Validation work may still hold the delegate when the listener fails: it lives as long as
    // the process.
    static const auto* delegate = new HelperXPCDelegate(nullptr, nullptr, std::move(settings));
    runHelperListener(listener, *delegate);
}

} // namespace zs
