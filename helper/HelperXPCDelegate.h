#pragma once

// Decides on every incoming connection and wires the accepted ones to a coordinator of their own.

#include "CodeSignature.h"
#include "HelperSettings.h"
#include "Ipc.h"
#include "PeerProcess.h"
#include "UniqueFd.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace zs {

class PrivilegedUpdaterCoordinator;

class HelperXPCDelegate {
public:
    /// The bundle that holds the validated peer's running executable; no value rejects it.
    using Validator = std::function<std::optional<std::filesystem::path>(const PeerProcess&)>;
    /// Told about every coordinator created (tests watch per-connection state through it).
    using CoordinatorObserver =
        std::function<void(const std::shared_ptr<PrivilegedUpdaterCoordinator>&)>;

    /// The default validator checks the peer against HelperInfo::clientRequirement(), within
    /// the settings' validation budget and file size limit.
    explicit HelperXPCDelegate(Validator validator = nullptr,
                               CoordinatorObserver observer = nullptr,
                               HelperSettings settings = HelperSettings::standard());

    /// Validates the process behind the socket; a peer that fails is dropped without a reply
    /// (the socket is simply closed) and false is returned. Otherwise the connection exports the
    /// helper's protocol with a new coordinator for the peer's bundle, talks back with the
    /// progress protocol, and is resumed. A peer that stops reading for longer than a send
    /// time-out loses its connection rather than blocking the helper, and one that leaves a
    /// frame unfinished, or sends nothing while no run of it is active, for longer than the
    /// settings' limits is closed. `slot` is held until the connection has ended (the listener
    /// counts connections by it).
    bool shouldAcceptNewConnection(UniqueFd socket,
                                   std::shared_ptr<const void> slot = nullptr) const;

    /// The peer's running executable is the sealed one of a bundle that meets the requirement,
    /// and its team identifier is a non-empty text equal to ours.
    static bool isValidClientConnection(const PeerProcess& peer,
                                        const CodeRequirement& requirement);
    /// The same check; the checked bundle when it passes.
    static std::optional<std::filesystem::path>
    validatedClientBundle(const PeerProcess& peer, const CodeRequirement& requirement,
                          const VerificationLimits& limits = {});

private:
    Validator m_validator;
    CoordinatorObserver m_observer;
    HelperSettings m_settings;
};

enum class HelperEnd {
    /// No connection and no run for the limits' idleExit: the process may end, and socket
    /// activation starts it again on the next connection.
    idle,
    /// accept() failed for good.
    listenerFailed,
};

/// Serves the listener until it fails or the helper has been idle: accepts, and validates each
/// peer on a pool of its own, so one slow peer never holds up the next. Each user id may hold
/// `maxConnectionsPerUser` connections (being validated or accepted) and have
/// `validationsPerUser` validations running, the rest of its connections waiting their turn; all
/// users together `maxConnections`. A connection over a cap is closed at once.
HelperEnd runHelperListener(IpcListener& listener, const HelperXPCDelegate& delegate,
                            const HelperLimits& limits = {});

/// The whole helper on a listening socket: curl's global set-up, then runHelperListener.
HelperEnd runHelper(IpcListener& listener, HelperSettings settings);

} // namespace zs
