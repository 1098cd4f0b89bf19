#pragma once

#include "UniqueFd.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

class QLocalServer;

namespace zs {

/// Keeps the application to one running copy per user. The first start holds a lock file in
/// the user's private temporary folder and listens on a local socket beside it; a later start
/// finds the lock taken, hands its request to the running copy over the socket and exits.
/// Main thread only, except handOver(), which blocks and may run on any thread.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role {
        /// We hold the lock and listen for requests.
        primary,
        /// Another copy holds the lock: hand the request over and exit.
        secondary,
        /// No usable folder or socket: run on without the single-instance guard.
        unavailable,
        /// Something that is not our lock file is in its place and cannot be repaired: the
        /// program must not start (refusal() says why).
        blocked,
    };

    /// What a second start asks of the running copy: to show itself again.
    static constexpr std::string_view kReopenRequest = "reopen";
    /// Requests are one short line; anything longer is dropped.
    static constexpr qsizetype kMaxRequestSize = 256;

    /// Uses "<folder>/com.zento.screenshot.lock" and "<folder>/com.zento.screenshot.sock". A
    /// socket path too long for a socket address is reached through a descriptor of the folder
    /// ("/proc/self/fd/<n>/com.zento.screenshot.sock"), so it stays inside the private folder.
    explicit SingleInstance(std::filesystem::path folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Takes the lock and, when it is ours, starts listening. Call once. The lock and the
    /// socket go together: when we cannot listen, the lock is given up again (unavailable).
    Role acquire();

    /// Sends the request to the running copy and waits until it confirmed it. False when no
    /// copy answered within the timeout.
    bool handOver(std::string_view request,
                  std::chrono::milliseconds timeout = std::chrono::seconds(3)) const;

    /// Why acquire() answered blocked: a line for the user.
    std::string refusal() const { return m_refusal; }

    /// Where the socket lives.
    std::filesystem::path socketPath() const;
    /// The name to listen and connect on: socketPath(), or its short form through the folder's
    /// descriptor when socketPath() is too long; empty when neither can be used.
    QString socketAddress() const;

signals:
    /// A later start's request, on the main thread.
    void requestReceived(const QString& request);

private:
    void acceptConnections();
    /// Clears what is in the lock file's place when it is ours to clear; false (and the
    /// refusal set) when it is not.
    bool repairLock(const std::filesystem::path& lockPath);

    std::filesystem::path m_folder;
    // Held open for the short address: the name resolves through it.
    UniqueFd m_folderFd;
    QString m_address;
    UniqueFd m_lockFd;
    QLocalServer* m_server = nullptr;
    std::string m_refusal;
};

} // namespace zs
