/*
 * Accepts connections on the helper's socket, checks the program at the other end and gives each
 * accepted peer its own update coordinator. runHelperListener() takes the sockets, counts them by
 * user in a ConnectionGate and hands the slow validation to a worker queue, where
 * shouldAcceptNewConnection() does the check and sets up the connection. The slot from the gate
 * travels with the socket and later with the connection's handler, so waiting and validating peers
 * count towards the caps too. The loop ends when the listener fails or the helper has been idle
 * long enough.
 */
#include "HelperXPCDelegate.h"

#include "Dispatch.h"
#include "HelperInfo.h"
#include "PrivilegedUpdaterCoordinator.h"
#include "ProcessLockManager.h"
#include "UpdaterProtocols.h"

#include <algorithm>
#include <cerrno>
#include <curl/curl.h>
#include <deque>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace zs {

namespace {

// A client whose socket stays full this long is taken as gone.
constexpr time_t kSendTimeoutSeconds = 10;
// Workers for validations; each user has at most validationsPerUser of them.
constexpr unsigned kValidationThreads = 16;

// Counts connections per user and in all, and runs each user's validations a few at a time.
class ConnectionGate : public std::enable_shared_from_this<ConnectionGate> {
public:
    ConnectionGate(HelperLimits limits, DispatchQueue queue)
        : m_limits(std::move(limits)), m_queue(std::move(queue)) {}

    // Held for as long as the connection lives; it gives its place back when it goes.
    struct Slot {
        Slot(std::shared_ptr<ConnectionGate> owner, uid_t user)
            : gate(std::move(owner)), uid(user) {}
        // Locks the gate's mutex, so the last reference to a slot must not be dropped by code that
        // holds it.
        ~Slot() { gate->release(uid); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        std::shared_ptr<ConnectionGate> gate;
        uid_t uid;
    };

    // Returns null when the user or the helper as a whole is at its cap. With the default limits a
    // user who has 8 connections is refused a ninth, however few the others hold.
    std::shared_ptr<Slot> admit(uid_t uid) {
        std::lock_guard lock(m_mutex);
        User& user = m_users[uid];
        if (m_total >= m_limits.maxConnections ||
            user.connections >= m_limits.maxConnectionsPerUser) {
            if (user.connections == 0)
                m_users.erase(uid);
            return nullptr;
        }
        ++user.connections;
        ++m_total;
        return std::make_shared<Slot>(shared_from_this(), uid);
    }

    int connections() const {
        std::lock_guard lock(m_mutex);
        return m_total;
    }

    // Hands the job to the queue, or keeps it in order of arrival until one of this user's running
    // jobs ends. With two allowed at a time, a third job waits here and takes up no worker.
    void validate(uid_t uid, std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            User& user = m_users[uid];
            // The minimum of 1 matters: waiting jobs are taken up only when a running one ends, so
            // with a limit of 0 none would ever start.
            if (user.validating >= std::max(m_limits.validationsPerUser, 1)) {
                user.waiting.push_back(std::move(job));
                return;
            }
            ++user.validating;
        }
        run(uid, std::move(job));
    }

private:
    struct User {
        int connections = 0;
        int validating = 0;
        std::deque<std::function<void()>> waiting;
    };

    void run(uid_t uid, std::function<void()> job) {
        // The task holds the gate itself, so validations still queued when the listener loop
        // returns find it alive.
        m_queue.async([self = shared_from_this(), uid, job = std::move(job)]() mutable {
            job();
            // Frees what the job captured while the lock is not held, since a slot among it locks
            // the same mutex when it goes.
            job = nullptr;
            std::function<void()> next;
            {
                std::lock_guard lock(self->m_mutex);
                User& user = self->m_users[uid];
                if (user.waiting.empty()) {
                    --user.validating;
                } else {
                    // The finished job's place passes straight to the next one, so the count of
                    // running validations stays as it is.
                    next = std::move(user.waiting.front());
                    user.waiting.pop_front();
                }
            }
            if (next)
                self->run(uid, std::move(next));
        });
    }

    void release(uid_t uid) {
        std::lock_guard lock(m_mutex);
        --m_total;
        User& user = m_users[uid];
        if (--user.connections == 0 && user.validating == 0 && user.waiting.empty())
            m_users.erase(uid);
    }

    const HelperLimits m_limits;
    DispatchQueue m_queue;
    // Guards m_users and m_total. m_limits is const and is read without it.
    mutable std::mutex m_mutex;
    std::map<uid_t, User> m_users;
    int m_total = 0;
};

// The kernel records these credentials for the socket, so they do not depend on anything the peer
// sends.
std::optional<uid_t> peerUid(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

HelperXPCDelegate::HelperXPCDelegate(Validator validator, CoordinatorObserver observer,
                                     HelperSettings settings)
    : m_validator(std::move(validator)), m_observer(std::move(observer)),
      m_settings(std::move(settings)) {
    // The deadline is computed on each call, so time spent waiting in the gate does not use up the
    // budget. The limits are copied into the lambda, which therefore does not refer back to this
    // object.
    if (!m_validator)
        m_validator = [limits = m_settings.limits](const PeerProcess& peer) {
            VerificationLimits cost;
            cost.maxFileSize = limits.maxSealedFileSize;
            cost.deadline = std::chrono::steady_clock::now() + limits.validationBudget;
            return validatedClientBundle(peer, HelperInfo::clientRequirement(), cost);
        };
}

std::optional<std::filesystem::path> HelperXPCDelegate::validatedClientBundle(
    const PeerProcess& peer, const CodeRequirement& requirement, const VerificationLimits& limits) {
    // Without an anchor no signature can be accepted, so the cost of reading the peer's files is
    // spared.
    if (requirement.anchors.empty())
        return std::nullopt;
    const CodeSignatureVerification verification = peer.verifyExecutable(requirement, limits);
    // The team is compared with the built-in one in addition to the requirement, so a requirement
    // naming another team still admits nobody else. A result without a bundle path is refused
    // because the coordinator is created for that bundle.
    if (!verification.ok() || verification.teamIdentifier.empty() ||
        verification.teamIdentifier != HelperInfo::teamIdentifier || verification.bundle.empty())
        return std::nullopt;
    return verification.bundle;
}

bool HelperXPCDelegate::isValidClientConnection(const PeerProcess& peer,
                                                const CodeRequirement& requirement) {
    return validatedClientBundle(peer, requirement).has_value();
}

// Runs on a validation worker, as the check may read large files. Both refusals come before the
// socket is passed on, so socket and slot go away with the parameters.
bool HelperXPCDelegate::shouldAcceptNewConnection(UniqueFd socket,
                                                  std::shared_ptr<const void> slot) const {
    const std::optional<PeerProcess> peer = PeerProcess::fromSocket(socket.get());
    if (!peer)
        return false;
    std::optional<std::filesystem::path> bundle = m_validator(*peer);
    if (!bundle)
        return false;
    // Set while the descriptor is still at hand; the connection takes the socket over below.
    const timeval timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const AuthorisationSubject subject{peer->pid(), peer->startTime().value_or(0), peer->uid(),
                                       peer->gid()};

    const auto connection = IpcConnection::create(std::move(socket));
    connection->setRemoteInterface(&UpdaterProtocols::updaterClientProgressProtocol());
    const auto coordinator =
        PrivilegedUpdaterCoordinator::create(connection, std::move(*bundle), m_settings, subject);
    connection->setExportedInterface(
        &UpdaterProtocols::updaterHelperProtocol(),
        [coordinator](const IpcMethod& method, const nlohmann::json& arguments, IpcReply reply) {
            coordinator->handle(method, arguments, std::move(reply));
        });
    // The handler owns the slot, so the connection stays counted for as long as the handler
    // exists. Left in the parameter, the slot would give its place back as soon as this function
    // returns.
    connection->setInvalidationHandler([coordinator, slot = std::move(slot)] {
        coordinator->performHandleConnectionInvalidated();
    });
    // A weak reference, so the read limits do not keep the coordinator alive. Once it is gone the
    // answer is that nothing is running.
    std::weak_ptr<PrivilegedUpdaterCoordinator> weak = coordinator;
    connection->setReadLimits(
        {m_settings.limits.partialFrameTimeout, m_settings.limits.idleTimeout, [weak] {
             const auto running = weak.lock();
             return running && running->isRunning();
         }});
    if (m_observer)
        m_observer(coordinator);
    // Resumed last, so that no message meets a connection whose handlers and limits are not yet
    // set.
    connection->resume();
    return true;
}

HelperEnd runHelperListener(IpcListener& listener, const HelperXPCDelegate& delegate,
                            const HelperLimits& limits) {
    const auto gate = std::make_shared<ConnectionGate>(
        limits, DispatchQueue::concurrent("com.zento.screenshot.helpertool.validation",
                                          QoS::utility, kValidationThreads));
    using Clock = std::chrono::steady_clock;
    // How often idleness is looked at while nobody connects.
    const auto tick = std::clamp(limits.idleExit / 4, std::chrono::milliseconds(10),
                                 std::chrono::milliseconds(1000));
    // Empty while there is work; otherwise the time of the first look that found none. With the
    // default of 60 s a quarter would be 15 s, which the clamp cuts to 1 s, so the end comes at
    // most about a second late.
    std::optional<Clock::time_point> idleSince;
    for (;;) {
        // With idleExit at 0 there is no polling: the loop blocks in accept() and does not end for
        // idleness.
        if (limits.idleExit.count() > 0) {
            pollfd waiting{listener.fd(), POLLIN, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(tick.count()));
            if (ready < 0 && errno != EINTR)
                return HelperEnd::listenerFailed;
            // A poll interrupted by a signal is treated like one that timed out.
            if (ready <= 0) {
                // A connection that comes in after this look waits in the socket, which systemd
                // keeps listening, and starts the helper again.
                if (gate->connections() > 0 || ProcessLockManager::heldLocks() > 0)
                    idleSince.reset();
                else if (!idleSince)
                    idleSince = Clock::now();
                else if (Clock::now() - *idleSince >= limits.idleExit)
                    return HelperEnd::idle;
                continue;
            }
            // Any incoming connection restarts the idle time, even one that is turned away below.
            idleSince.reset();
        }
        UniqueFd socket = listener.accept();
        if (!socket)
            return HelperEnd::listenerFailed;
        const std::optional<uid_t> uid = peerUid(socket.get());
        if (!uid)
            continue;
        std::shared_ptr<ConnectionGate::Slot> slot = gate->admit(*uid);
        if (!slot)
            continue;
        // std::function needs a callable that can be copied, so the socket, which is handed on by
        // moving, sits behind a shared pointer.
        auto shared = std::make_shared<UniqueFd>(std::move(socket));
        // The delegate is captured by reference and must outlive every queued validation,
        // including those that run after this function has returned.
        gate->validate(*uid, [&delegate, shared, slot = std::move(slot)]() mutable {
            delegate.shouldAcceptNewConnection(std::move(*shared), std::move(slot));
        });
    }
}

HelperEnd runHelper(IpcListener& listener, HelperSettings settings) {
    // Before any thread exists: curl's global state is set up once for the process.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Validation work may still hold the delegate when the listener fails: it lives as long as
    // the process.
    const HelperLimits limits = settings.limits;
    // The limits were copied beforehand because the settings are moved away here. The two null
    // arguments select the built-in signature check and no observer.
    static const auto* delegate = new HelperXPCDelegate(nullptr, nullptr, std::move(settings));
    return runHelperListener(listener, *delegate, limits);
}

} // namespace zs
