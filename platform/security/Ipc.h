#pragma once

// Message passing between two processes over a Unix stream socket. A frame is a 4-byte
// big-endian length followed by that many bytes of one JSON object. Calls name their selector
// and carry the signature string of their argument and reply types; the receiver closes the
// connection when the selector is not in its exported interface or the signatures differ, so two
// sides built from different declarations cannot talk. Replies are matched to calls by id;
// one-way messages have none. A frame over 1 MiB or one that is not a JSON object also closes
// the connection.

#include "UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zs {

/// The value types that cross a connection. Object types other than nullableString never carry
/// null. BOOL is a JSON boolean, int32 an integer in range, NSData a base64 string.
enum class IpcType { boolean, int32, string, nullableString, data, stringArray };

struct IpcMethod {
    std::string selector;
    std::vector<IpcType> arguments;
    /// The reply's value types; no value for a one-way message.
    std::optional<std::vector<IpcType>> reply;

    /// The method's type encoding, e.g. `v@:@"NSData"@?<v@?c@"NSString">`.
    std::string signature() const;
};

/// A named table of methods. An adopted interface's methods come first, in their order.
class IpcInterface {
public:
    IpcInterface(std::string name, std::vector<IpcMethod> methods,
                 const IpcInterface* adopted = nullptr);

    const std::string& name() const { return m_name; }
    const std::vector<IpcMethod>& methods() const { return m_methods; }
    /// Null when the selector is not in the table.
    const IpcMethod* method(std::string_view selector) const;

private:
    std::string m_name;
    std::vector<IpcMethod> m_methods;
};

/// True when the JSON array holds exactly one value of each type, in order.
bool ipcValuesMatch(const std::vector<IpcType>& types, const nlohmann::json& values);
std::string ipcEncodeData(std::string_view bytes);
/// No value for text that is not canonical base64.
std::optional<std::string> ipcDecodeData(std::string_view base64);

/// One decoded message of the wire protocol.
struct IpcMessage {
    enum class Kind { call, oneWay, reply };
    Kind kind = Kind::call;
    std::uint64_t id = 0;
    std::string selector;
    std::string signature;
    /// Arguments of a call or a one-way message; values of a reply. Always an array.
    nlohmann::json values = nlohmann::json::array();

    nlohmann::json toJson() const;
    /// No value for an object that is not a well-formed message.
    static std::optional<IpcMessage> fromJson(const nlohmann::json& object);
};

/// Splits a byte stream into frames. Once it reports an error it stays in error.
class IpcFrameDecoder {
public:
    static constexpr std::size_t maxFrameSize = 1u << 20;
    /// Frames with arrays or objects nested deeper than this are errors.
    static constexpr int maxNestingDepth = 64;
    enum class Status { needMore, frame, error };

    void append(const char* data, std::size_t size);
    /// `frame`: `out` holds the next JSON object; `error`: oversized, empty, nested too deeply
    /// or not a JSON object.
    Status next(nlohmann::json& out);
    /// True while bytes of a frame not yet complete are held.
    bool hasPartialFrame() const { return m_buffer.size() > m_offset; }

private:
    std::string m_buffer;
    std::size_t m_offset = 0;
    bool m_failed = false;
};

/// The frame for a JSON object; no value when it would exceed the frame limit or holds text
/// that is not UTF-8.
std::optional<std::string> encodeIpcFrame(const nlohmann::json& object);

class IpcConnection;

/// How long a connection may keep its reader waiting; zero is no limit. A frame must be complete
/// within `partialFrame` of its first byte. After `idle` without an incoming frame, `busy` is
/// asked: true keeps the connection (and starts the idle time anew), false or no function
/// closes it.
struct IpcReadLimits {
    std::chrono::milliseconds partialFrame{0};
    std::chrono::milliseconds idle{0};
    std::function<bool()> busy;
};

/// The answer to one incoming call. Copies share one reply: the first send() goes out, later
/// ones are ignored. When the last copy goes away unsent, the connection is closed, so the peer
/// learns through its error path instead of waiting for ever.
class IpcReply {
public:
    /// False when it was sent before, the values do not match the declared reply types (which
    /// closes the connection) or the connection is gone. Any thread.
    bool send(nlohmann::json values) const;

private:
    friend class IpcConnection;
    struct State;
    explicit IpcReply(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

/// One end of a connection. Incoming calls, one-way messages, replies and the invalidation
/// handler run on the connection's own reader thread, one at a time. A resumed connection keeps
/// itself alive until it is invalidated; then every pending reply handler is told (no value),
/// the invalidation handler runs once and all handlers are dropped.
class IpcConnection : public std::enable_shared_from_this<IpcConnection> {
public:
    using CallHandler =
        std::function<void(const IpcMethod& method, const nlohmann::json& arguments, IpcReply)>;
    /// The reply's values, or no value when the connection ended before the reply arrived.
    using ReplyHandler = std::function<void(std::optional<nlohmann::json> values)>;

    static std::shared_ptr<IpcConnection> create(UniqueFd socket);
    /// Connects to a listening socket by path; null (and the errno text) on failure.
    static std::shared_ptr<IpcConnection> connectTo(const std::string& path,
                                                    std::string* error = nullptr);
    ~IpcConnection();
    IpcConnection(const IpcConnection&) = delete;
    IpcConnection& operator=(const IpcConnection&) = delete;

    // Configuration, before resume().
    void setExportedInterface(const IpcInterface* interface, CallHandler handler);
    void setRemoteInterface(const IpcInterface* interface);
    void setInvalidationHandler(std::function<void()> handler);
    void setReadLimits(IpcReadLimits limits);

    /// Starts reading. Calling it twice does nothing.
    void resume();
    /// Closes the connection; safe from any thread, also from inside a handler. The handlers
    /// run afterwards on the reader thread.
    void invalidate();
    /// invalidate(), then waits until the reply and invalidation handlers have run, so that
    /// what they refer to may go away; from the reader thread itself it does not wait.
    void invalidateAndWait();
    bool isValid() const;

    /// Calls a method of the remote interface. onReply runs exactly once: with the reply's
    /// values, or with no value when the method is unknown, the arguments do not match, or the
    /// connection ends first (then possibly on the calling thread).
    void call(std::string_view selector, nlohmann::json arguments, ReplyHandler onReply);
    /// Sends a one-way message of the remote interface; false when it could not be sent.
    bool send(std::string_view selector, nlohmann::json arguments);

    /// The socket, for reading the peer's credentials.
    int socket() const { return m_socket.get(); }

private:
    friend class IpcReply;
    explicit IpcConnection(UniqueFd socket);

    bool writeMessage(const IpcMessage& message);
    void readLoop();
    bool dispatch(const IpcMessage& message);
    void tearDown();

    UniqueFd m_socket;
    std::thread m_reader;

    mutable std::mutex m_mutex;
    bool m_resumed = false;
    bool m_invalidated = false;
    bool m_tornDown = false;
    bool m_tearDownDone = false;
    std::condition_variable m_tearDownFinished;
    const IpcInterface* m_exported = nullptr;
    const IpcInterface* m_remote = nullptr;
    CallHandler m_callHandler;
    std::function<void()> m_invalidationHandler;
    IpcReadLimits m_readLimits;
    std::uint64_t m_nextID = 1;
    struct Pending {
        const IpcMethod* method;
        ReplyHandler handler;
    };
    std::map<std::uint64_t, Pending> m_pending;

    std::mutex m_writeMutex;
};

/// A listening Unix stream socket.
class IpcListener {
public:
    /// The socket handed over by systemd socket activation: LISTEN_PID must be this process and
    /// LISTEN_FDS exactly 1; fd 3 must be a listening Unix stream socket. Clears the variables
    /// and marks the descriptor close-on-exec. No value (and a reason) otherwise.
    static std::optional<IpcListener> fromSocketActivation(std::string* error = nullptr);
    /// Binds and listens on a path (for tests and tools); the socket file gets the mode.
    static std::optional<IpcListener> listenOn(const std::string& path, unsigned mode,
                                               std::string* error = nullptr);

    /// Waits for the next connection; an invalid descriptor when the listener fails.
    UniqueFd accept();
    int fd() const { return m_fd.get(); }
    /// Gives up the descriptor (for handing it to a child process).
    UniqueFd release() { return std::move(m_fd); }

private:
    explicit IpcListener(UniqueFd fd) : m_fd(std::move(fd)) {}
    UniqueFd m_fd;
};

} // namespace zs
