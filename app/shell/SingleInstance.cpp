#include "SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zs {

namespace {

constexpr const char* kLockName = "com.zento.screenshot.lock";
constexpr const char* kSocketName = "com.zento.screenshot.sock";
constexpr const char* kAcknowledgement = "ok\n";
constexpr std::chrono::seconds kRequestTimeout(5);

} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, QObject* parent)
    : QObject(parent), m_folder(std::move(folder)) {
    if (m_folder.empty())
        return;
    const std::string full = socketPath().string();
    if (full.size() < sizeof(sockaddr_un::sun_path)) {
        m_address = QString::fromStdString(full);
        return;
    }
    // Not an abstract name: anyone on the machine could take that first. The descriptor's
    // path names the same private folder, for us and for a second start alike.
    m_folderFd.reset(::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_folderFd)
        return;
    const std::string shortForm =
        "/proc/self/fd/" + std::to_string(m_folderFd.get()) + "/" + std::string(kSocketName);
    if (shortForm.size() < sizeof(sockaddr_un::sun_path))
        m_address = QString::fromStdString(shortForm);
}

SingleInstance::~SingleInstance() {
    // The server removes its socket file through the address, so the folder stays open until
    // it is closed.
    if (m_server)
        m_server->close();
    // Closing the descriptor releases the lock; the file stays for the next start.
    m_lockFd.reset();
    m_folderFd.reset();
}

std::filesystem::path SingleInstance::socketPath() const {
    return m_folder / kSocketName;
}

QString SingleInstance::socketAddress() const {
    return m_address;
}

SingleInstance::Role SingleInstance::acquire() {
    if (m_folder.empty() || m_address.isEmpty())
        return Role::unavailable;
    const auto lockPath = m_folder / kLockName;
    m_lockFd.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_lockFd)
        return Role::unavailable;
    if (::flock(m_lockFd.get(), LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        m_lockFd.reset();
        return held ? Role::secondary : Role::unavailable;
    }

    // Holding the lock means no other copy listens: a socket file left there is stale.
    QLocalServer::removeServer(m_address);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_address)) {
        delete m_server;
        m_server = nullptr;
        // A lock without a socket would turn every later start away unanswered.
        m_lockFd.reset();
        return Role::unavailable;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::primary;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that connects and never finishes its line must not hold the socket forever.
        QTimer::singleShot(kRequestTimeout, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestSize)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxRequestSize + 1).trimmed();
            socket->write(kAcknowledgement);
            socket->flush();
            socket->disconnectFromServer();
            emit requestReceived(QString::fromUtf8(line));
        });
    }
}

bool SingleInstance::handOver(std::string_view request, std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const QString path = m_address;
    if (path.isEmpty())
        return false;
    QByteArray message(request.data(), static_cast<qsizetype>(request.size()));
    message += '\n';

    // The running copy takes the lock a moment before it listens; keep trying until then.
    while (Clock::now() < deadline) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(200)) {
            socket.write(message);
            if (!socket.waitForBytesWritten(1000))
                return false;
            QByteArray reply;
            while (Clock::now() < deadline) {
                reply += socket.readAll();
                if (reply.contains('\n') || socket.state() != QLocalSocket::ConnectedState)
                    break;
                socket.waitForReadyRead(100);
            }
            reply += socket.readAll();
            return reply.startsWith(kAcknowledgement);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace zs
