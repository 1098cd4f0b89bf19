#include "SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <fcntl.h>
#include <sys/file.h>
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
    : QObject(parent), m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
    // Closing the descriptor releases the lock; the file stays for the next start.
    m_lockFd.reset();
}

std::filesystem::path SingleInstance::socketPath() const {
    return m_folder / kSocketName;
}

SingleInstance::Role SingleInstance::acquire() {
    if (m_folder.empty())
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
    const QString path = QString::fromStdString(socketPath().string());
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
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
    const QString path = QString::fromStdString(socketPath().string());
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
