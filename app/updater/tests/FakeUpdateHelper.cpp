/*
 * Listens on a socket and plays the helper's side of the IPC interface for tests. An accept thread
 * wraps each incoming client in a connection whose handler records the call, then passes it to the
 * test's callback, holds it back unanswered, or replies yes or no. The handlers, the accept thread
 * and the test's own thread share the records and the connection list under one mutex, which is
 * released before a callback runs or a connection is ended.
 */
#include "FakeUpdateHelper.h"

#include "UpdaterProtocols.h"

#include <algorithm>
#include <stdexcept>
#include <sys/socket.h>

namespace zs::testing {

FakeUpdateHelper::FakeUpdateHelper(const std::filesystem::path& socket) {
    std::string error;
    m_listener = IpcListener::listenOn(socket.string(), 0600, &error);
    // Throwing before the accept thread starts means that a constructed object has both a listener
    // and a running thread, and the destructor relies on both.
    if (!m_listener)
        throw std::runtime_error("fake helper: " + error);
    m_acceptThread = std::thread([this] {
        for (;;) {
            UniqueFd fd = m_listener->accept();
            if (!fd)
                return;
            auto connection = IpcConnection::create(std::move(fd));
            connection->setRemoteInterface(&UpdaterProtocols::updaterClientProgressProtocol());
            // The connection holds the handler below, so capturing a shared_ptr in it would let
            // the connection keep itself alive. The callback gets null from lock() once the
            // connection is gone.
            std::weak_ptr<IpcConnection> weak = connection;
            connection->setExportedInterface(
                &UpdaterProtocols::updaterHelperProtocol(),
                [this, weak](const IpcMethod& method, const nlohmann::json& arguments,
                             IpcReply reply) {
                    namespace sel = UpdaterProtocols::selectors;
                    Answer answer = Answer::yes;
                    CallHandler handler;
                    {
                        // The call is recorded before an answer goes out, so a client that has its
                        // reply can already be found by count() and arguments().
                        std::lock_guard lock(m_mutex);
                        m_selectors.push_back(method.selector);
                        m_arguments.emplace_back(method.selector, arguments);
                        const std::string_view name = method.selector;
                        if (name != sel::getVersion && name != sel::startUpdate &&
                            name != sel::confirmInstall && name != sel::cancelCurrentUpdate)
                            handler = m_fileCallHandler;
                    }
                    // The callback is a copy and runs without m_mutex, which is not recursive, so
                    // it may itself call methods that lock, such as count().
                    if (handler) {
                        handler(method.selector, arguments, std::move(reply), weak.lock());
                        return;
                    }
                    {
                        std::lock_guard lock(m_mutex);
                        if (method.selector == UpdaterProtocols::selectors::startUpdate) {
                            answer = startAnswer.load();
                            // Recorded whatever the answer will be, even never. A payload that
                            // does not decode is stored as an empty string, so the call still
                            // leaves an entry.
                            m_payloads.push_back(
                                ipcDecodeData(arguments[0].get<std::string>()).value_or(""));
                        } else if (method.selector == UpdaterProtocols::selectors::confirmInstall) {
                            answer = confirmAnswer.load();
                        }
                        if (answer == Answer::never) {
                            m_unanswered.push_back(reply);
                            return;
                        }
                    }
                    // A method with one reply value gets [true] or [false]; one with two gets null
                    // in second place, as in [true, null].
                    nlohmann::json values = nlohmann::json::array({answer == Answer::yes});
                    if (method.reply && method.reply->size() == 2)
                        values.push_back(nullptr);
                    reply.send(values);
                });
            connection->resume();
            std::lock_guard lock(m_mutex);
            m_connections.push_back(connection);
        }
    });
}

// Shutting the listening socket down wakes the blocked accept, which then yields no descriptor and
// ends the thread. The join comes before dropConnections() so that no connection can be added
// after the list was emptied.
FakeUpdateHelper::~FakeUpdateHelper() {
    ::shutdown(m_listener->fd(), SHUT_RDWR);
    m_acceptThread.join();
    dropConnections();
}

void FakeUpdateHelper::setFileCallHandler(CallHandler handler) {
    std::lock_guard lock(m_mutex);
    m_fileCallHandler = std::move(handler);
}

std::vector<nlohmann::json> FakeUpdateHelper::arguments(const std::string& selector) const {
    std::lock_guard lock(m_mutex);
    std::vector<nlohmann::json> found;
    for (const auto& [name, values] : m_arguments)
        if (name == selector)
            found.push_back(values);
    return found;
}

int FakeUpdateHelper::count(const std::string& selector) const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count(m_selectors.begin(), m_selectors.end(), selector));
}

std::vector<std::string> FakeUpdateHelper::payloads() const {
    std::lock_guard lock(m_mutex);
    return m_payloads;
}

int FakeUpdateHelper::connections() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

bool FakeUpdateHelper::sendStatus(const UpdateIPC::StatusMessage& message) {
    std::shared_ptr<IpcConnection> last;
    {
        std::lock_guard lock(m_mutex);
        if (m_connections.empty())
            return false;
        // The copied pointer keeps the connection alive during the send, even if dropConnections()
        // empties the list meanwhile.
        last = m_connections.back();
    }
    return last->send(UpdaterProtocols::selectors::didReceiveStatusUpdate,
                      nlohmann::json::array({ipcEncodeData(*message.encode())}));
}

void FakeUpdateHelper::dropConnections() {
    std::vector<std::shared_ptr<IpcConnection>> connections;
    {
        std::lock_guard lock(m_mutex);
        // The list is taken out under the lock but ended outside it, since a call handler still
        // running may need the mutex to finish.
        connections.swap(m_connections);
        m_unanswered.clear();
    }
    for (auto& connection : connections)
        connection->invalidateAndWait();
}

} // namespace zs::testing
