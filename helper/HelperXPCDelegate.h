#pragma once

// Decides on every incoming connection and wires the accepted ones to a coordinator of their own.

#include "CodeSignature.h"
#include "Ipc.h"
#include "PeerProcess.h"
#include "UniqueFd.h"

#include <functional>
#include <memory>

namespace zs {

class PrivilegedUpdaterCoordinator;

class HelperXPCDelegate {
public:
    using Validator = std::function<bool(const PeerProcess&)>;
    /// Told about every coordinator created (tests watch per-connection state through it).
    using CoordinatorObserver =
        std::function<void(const std::shared_ptr<PrivilegedUpdaterCoordinator>&)>;

    /// The default validator checks the peer against HelperInfo::clientRequirement().
    explicit HelperXPCDelegate(Validator validator = nullptr,
                               CoordinatorObserver observer = nullptr);

    /// Validates the process behind the socket; a peer that fails is dropped without a reply
    /// (the socket is simply closed) and false is returned. Otherwise the connection exports the
    /// helper's protocol with a new coordinator, talks back with the progress protocol, and is
    /// resumed.
    bool shouldAcceptNewConnection(UniqueFd socket) const;

    /// The peer's running executable is the sealed one of a bundle that meets the requirement,
    /// and its team identifier is a non-empty text equal to ours.
    static bool isValidClientConnection(const PeerProcess& peer,
                                        const CodeRequirement& requirement);

private:
    Validator m_validator;
    CoordinatorObserver m_observer;
};

/// Serves the listener until it fails: accepts, and validates each peer on a small pool of its
/// own, so one slow peer never holds up the next. Returns only when accept fails for good.
void runHelperListener(IpcListener& listener, const HelperXPCDelegate& delegate);

} // namespace zs
