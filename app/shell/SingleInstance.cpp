#include "SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    // A lock path that is not a plain file of ours would let every start run on unguarded:
    // it is repaired (the folder is private, so what is there is ours) or the start refused.
    for (int attempt = 0; attempt < 3 && !m_lockFd; ++attempt) {
        // Non-blocking for a named pipe in the way; it is then refused by its type.
        m_lockFd.reset(
            ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
        struct stat opened {};
        if (m_lockFd && (::fstat(m_lockFd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)))
            m_lockFd.reset();
        if (!m_lockFd) {
            if (!repairLock(lockPath))
                return Role::blocked;
            continue;
        }
        if (::flock(m_lockFd.get(), LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            m_lockFd.reset();
            return held ? Role::secondary : Role::unavailable;
        }
        // A second start repairing at the same moment may have put another file in its
        // place: only a lock on the file that has the name counts.
        struct stat named {};
        if (::stat(lockPath.c_str(), &named) != 0 || named.st_ino != opened.st_ino ||
            named.st_dev != opened.st_dev)
            m_lockFd.reset();
    }
    if (!m_lockFd) {
        m_refusal = "Zento Screenshot cannot start: its lock file " + lockPath.string() +
                    " keeps changing. Start it again.";
        return Role::blocked;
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

bool SingleInstance::repairLock(const std::filesystem::path& lockPath) {
    const auto refuse = [&](const std::string& why) {
        m_refusal = "Zento Screenshot cannot start: its lock file " + lockPath.string() + " " +
                    why + ", so a second copy could not be told apart. Remove it and start again.";
        return false;
    };
    struct stat st {};
    if (::lstat(lockPath.c_str(), &st) != 0)
        return errno == ENOENT
                   ? true
                   : refuse(std::string("cannot be examined (") + std::strerror(errno) + ")");
    if (S_ISDIR(st.st_mode)) {
        // An empty folder holds nothing; one with contents is not ours to remove.
        if (::rmdir(lockPath.c_str()) == 0)
            return true;
        return refuse("is a folder that is not empty");
    }
    if (S_ISREG(st.st_mode)) {
        if (st.st_uid != ::getuid())
            return refuse("belongs to another user");
        if (::chmod(lockPath.c_str(), 0600) == 0)
            return true;
        return refuse(std::string("cannot be opened (") + std::strerror(errno) + ")");
    }
    // A link (dangling or not), a named pipe, a socket, a device: never a lock of ours.
    if (::unlink(lockPath.c_str()) == 0 || errno == ENOENT)
        return true;
    return refuse(std::string("is not a plain file and cannot be removed (") +
                  std::strerror(errno) + ")");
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
