/*
 * Carries typed calls, one-way messages and replies between two processes as JSON objects, each
 * behind a 4-byte length, on a Unix stream socket. Outgoing values are checked against the remote
 * interface, framed by encodeIpcFrame and written under m_writeMutex. After resume, a reader
 * thread feeds received bytes to IpcFrameDecoder and passes parsed messages to dispatch, which
 * runs the call handler or the waiting reply handler on that thread. m_mutex guards the
 * connection's state and is released before handlers run. Set interfaces, handlers and read limits
 * before resume. A peer that breaks the protocol causes tearDown, which fails the waiting calls.
 */
#include "Ipc.h"

#include "EnumTable.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zs {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// string and nullableString share one encoding, so a signature cannot tell them apart; the
// difference shows only when valueMatches meets a null.
constexpr EnumTable<IpcType, 6> kTypeEncodings{{
    {IpcType::boolean, "c"},
    {IpcType::int32, "i"},
    {IpcType::string, "@\"NSString\""},
    {IpcType::nullableString, "@\"NSString\""},
    {IpcType::data, "@\"NSData\""},
    {IpcType::stringArray, "@\"NSArray\""},
}};

std::string typeEncoding(IpcType type) {
    return std::string(toText(kTypeEncodings, type, "?"));
}

bool valueMatches(IpcType type, const nlohmann::json& value) {
    switch (type) {
    case IpcType::boolean:
        return value.is_boolean();
    case IpcType::int32:
        // Unsigned values come first because is_number_integer is true for them as well:
        // 18446744073709551615 read as int64 would turn into -1 and pass the range check. A number
        // written as 1.0 is a float and is refused.
        if (value.is_number_unsigned())
            return value.get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        if (value.is_number_integer()) {
            const auto v = value.get<std::int64_t>();
            return v >= std::numeric_limits<std::int32_t>::min() &&
                   v <= std::numeric_limits<std::int32_t>::max();
        }
        return false;
    case IpcType::string:
        return value.is_string();
    case IpcType::nullableString:
        return value.is_string() || value.is_null();
    case IpcType::data:
        return value.is_string() && ipcDecodeData(value.get_ref<const std::string&>());
    case IpcType::stringArray:
        if (!value.is_array())
            return false;
        for (const auto& element : value)
            if (!element.is_string())
                return false;
        return true;
    }
    return false;
}

constexpr EnumTable<IpcMessage::Kind, 3> kKinds{{
    {IpcMessage::Kind::call, "call"},
    {IpcMessage::Kind::oneWay, "message"},
    {IpcMessage::Kind::reply, "reply"},
}};

bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from done. Without
        // MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default ends the
        // process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Deeply nested values would make later copies and comparisons recurse without bound, so a
// frame nested deeper than any message of ours is refused before it is parsed.
bool nestingWithin(const char* begin, const char* end, int limit) {
    int depth = 0;
    bool inString = false;
    for (const char* p = begin; p != end; ++p) {
        const char c = *p;
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. Brackets inside strings do not count: {"a":"[["} has depth 1. Surplus
            // closing brackets can take depth below zero, which is left for the parser to refuse.
            if (c == '\\' && p + 1 != end)
                ++p;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

// An int32 argument and a boolean reply give v@:i@?<v@?c>. A method without a reply lacks the @?
// part, while a reply that carries no values still adds @?<v@?>. dispatch compares this text, so
// sides whose encodings differ refuse each other's messages.
std::string IpcMethod::signature() const {
    std::string encoding = "v@:";
    for (IpcType type : arguments)
        encoding += typeEncoding(type);
    if (reply) {
        encoding += "@?<v@?";
        for (IpcType type : *reply)
            encoding += typeEncoding(type);
        encoding += ">";
    }
    return encoding;
}

IpcInterface::IpcInterface(std::string name, std::vector<IpcMethod> methods,
                           const IpcInterface* adopted)
    : m_name(std::move(name)) {
    // Adopted methods go in first and method() returns the first match, so for a duplicate
    // selector the adopted one wins.
    if (adopted)
        m_methods = adopted->methods();
    m_methods.insert(m_methods.end(), methods.begin(), methods.end());
}

// The result points into m_methods. Waiting calls and unsent replies keep such pointers, so an
// interface must outlive the connections and replies that use it.
const IpcMethod* IpcInterface::method(std::string_view selector) const {
    for (const IpcMethod& m : m_methods)
        if (m.selector == selector)
            return &m;
    return nullptr;
}

bool ipcValuesMatch(const std::vector<IpcType>& types, const nlohmann::json& values) {
    if (!values.is_array() || values.size() != types.size())
        return false;
    for (std::size_t i = 0; i < types.size(); ++i)
        if (!valueMatches(types[i], values[i]))
            return false;
    return true;
}

std::string ipcEncodeData(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += kBase64[(n >> 6) & 63];
        out += kBase64[n & 63];
    }
    if (i < bytes.size()) {
        // One or two bytes are left over. For the single byte M (77) the shifts give 19 and 16,
        // which are T and Q, so the result is TQ==.
        const bool two = i + 1 < bytes.size();
        const auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += two ? kBase64[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> ipcDecodeData(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // strchr also finds the terminating NUL, so a NUL character has to be excluded or it would
    // count as 64. '=' is not in the alphabet, so padding outside the last group fails here.
    auto value = [](char c) -> int {
        const char* p = std::strchr(kBase64, c);
        return c != '\0' && p ? static_cast<int>(p - kBase64) : -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Counting both places also gives 1 for a group such as AB=C, which the next check
        // refuses.
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (pad == 1 && text[i + 2] == '=')
            return std::nullopt;
        int v[4];
        for (int k = 0; k < 4 - pad; ++k)
            if ((v[k] = value(text[i + k])) < 0)
                return std::nullopt;
        // Padded places count as zero in the combined number. TQ== passes the check below because
        // 16 & 15 is 0, while TR== has 17 & 15 = 1 and is refused, so a byte string has just one
        // accepted text.
        for (int k = 4 - pad; k < 4; ++k)
            v[k] = 0;
        // Canonical form only: the bits that padding drops must be zero.
        if ((pad == 1 && (v[2] & 3)) || (pad == 2 && (v[1] & 15)))
            return std::nullopt;
        const int n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 255);
        if (pad < 2)
            out += static_cast<char>((n >> 8) & 255);
        if (pad < 1)
            out += static_cast<char>(n & 255);
    }
    return out;
}

nlohmann::json IpcMessage::toJson() const {
    nlohmann::json object = {{"kind", std::string(toText(kKinds, kind))}};
    if (kind != Kind::oneWay)
        object["id"] = id;
    if (kind != Kind::reply) {
        object["selector"] = selector;
        object["signature"] = signature;
    }
    object["values"] = values;
    return object;
}

// Checks the envelope alone: whether the selector exists and the values fit its types is decided
// in dispatch. Keys that are not looked up are ignored.
std::optional<IpcMessage> IpcMessage::fromJson(const nlohmann::json& object) {
    if (!object.is_object())
        return std::nullopt;
    const auto kind = object.find("kind");
    const auto values = object.find("values");
    if (kind == object.end() || !kind->is_string() || values == object.end() || !values->is_array())
        return std::nullopt;
    IpcMessage message;
    const auto& kindName = kind->get_ref<const std::string&>();
    const std::optional<Kind> parsedKind = fromText(kKinds, kindName);
    if (!parsedKind)
        return std::nullopt;
    message.kind = *parsedKind;
    if (message.kind != Kind::oneWay) {
        const auto id = object.find("id");
        if (id == object.end() || !id->is_number_unsigned())
            return std::nullopt;
        message.id = id->get<std::uint64_t>();
    }
    if (message.kind != Kind::reply) {
        const auto selector = object.find("selector");
        const auto signature = object.find("signature");
        if (selector == object.end() || !selector->is_string() || signature == object.end() ||
            !signature->is_string())
            return std::nullopt;
        message.selector = selector->get<std::string>();
        message.signature = signature->get<std::string>();
    }
    message.values = *values;
    return message;
}

void IpcFrameDecoder::append(const char* data, std::size_t size) {
    if (m_failed)
        return;
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    m_buffer.append(data, size);
}

IpcFrameDecoder::Status IpcFrameDecoder::next(nlohmann::json& out) {
    if (m_failed)
        return Status::error;
    const std::size_t available = m_buffer.size() - m_offset;
    if (available < 4)
        return Status::needMore;
    const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_offset);
    // The length is big-endian: bytes 00 00 01 02 announce a body of 258 bytes. The limit is
    // checked before the body arrives, so an oversized claim fails at once instead of making the
    // buffer grow towards it.
    const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                 (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
    if (length == 0 || length > maxFrameSize) {
        // Failure is final: after a bad length the start of the next frame is unknown, so append
        // and next do nothing more from then on.
        m_failed = true;
        return Status::error;
    }
    if (available - 4 < length)
        return Status::needMore;
    const char* body = m_buffer.data() + m_offset + 4;
    if (!nestingWithin(body, body + length, maxNestingDepth)) {
        m_failed = true;
        return Status::error;
    }
    // The last argument turns exceptions off, so a syntax error yields a discarded value, which is
    // tested below.
    out = nlohmann::json::parse(body, body + length, nullptr, false);
    m_offset += 4 + length;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > maxFrameSize) {
        // Erasing moves the remaining bytes, so consumed frames stay in place until they exceed
        // maxFrameSize, instead of shifting the buffer for every small frame.
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    if (out.is_discarded() || !out.is_object()) {
        m_failed = true;
        return Status::error;
    }
    return Status::frame;
}

std::optional<std::string> encodeIpcFrame(const nlohmann::json& object) {
    std::string body;
    // dump throws when a string is not valid UTF-8; such a message cannot be sent. Raw bytes
    // therefore have to go through ipcEncodeData first.
    try {
        body = object.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (body.empty() || body.size() > IpcFrameDecoder::maxFrameSize)
        return std::nullopt;
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    frame += static_cast<char>((n >> 24) & 255);
    frame += static_cast<char>((n >> 16) & 255);
    frame += static_cast<char>((n >> 8) & 255);
    frame += static_cast<char>(n & 255);
    frame += body;
    return frame;
}

struct IpcReply::State {
    // Weak, so that a reply still held by a handler does not keep the connection alive.
    std::weak_ptr<IpcConnection> connection;
    std::uint64_t id = 0;
    const IpcMethod* method = nullptr;
    std::atomic<bool> sent{false};

    // Runs when the last holder of the reply lets go. If nothing was sent, the peer would wait for
    // an answer that can no longer come, so the connection is ended instead.
    ~State() {
        if (!sent.load())
            if (auto connection_ = connection.lock())
                connection_->invalidate();
    }
};

bool IpcReply::send(nlohmann::json values) const {
    // exchange lets just one of several threads or copies answer; later attempts return false.
    // One-way messages start with sent already true, so they stop here, before the code below that
    // relies on the method having a reply.
    if (!m_state || m_state->sent.exchange(true))
        return false;
    auto connection = m_state->connection.lock();
    if (!connection)
        return false;
    if (!ipcValuesMatch(*m_state->method->reply, values)) {
        connection->invalidate();
        return false;
    }
    IpcMessage message;
    message.kind = IpcMessage::Kind::reply;
    message.id = m_state->id;
    message.values = std::move(values);
    return connection->writeMessage(message);
}

IpcConnection::IpcConnection(UniqueFd socket) : m_socket(std::move(socket)) {}

std::shared_ptr<IpcConnection> IpcConnection::create(UniqueFd socket) {
    return std::shared_ptr<IpcConnection>(new IpcConnection(std::move(socket)));
}

std::shared_ptr<IpcConnection> IpcConnection::connectTo(const std::string& path,
                                                        std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        if (error)
            *error = "socket path too long: " + path;
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (error)
            *error = "cannot connect to " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return create(std::move(fd));
}

IpcConnection::~IpcConnection() {
    tearDown();
    // The reader thread shares ownership of the connection, so the last reference may be dropped
    // on that very thread. A thread cannot join itself, hence the detach.
    if (m_reader.joinable()) {
        if (m_reader.get_id() == std::this_thread::get_id())
            m_reader.detach();
        else
            m_reader.join();
    }
}

void IpcConnection::setExportedInterface(const IpcInterface* interface, CallHandler handler) {
    std::lock_guard lock(m_mutex);
    m_exported = interface;
    m_callHandler = std::move(handler);
}

void IpcConnection::setRemoteInterface(const IpcInterface* interface) {
    std::lock_guard lock(m_mutex);
    m_remote = interface;
}

void IpcConnection::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(m_mutex);
    m_invalidationHandler = std::move(handler);
}

void IpcConnection::setReadLimits(IpcReadLimits limits) {
    std::lock_guard lock(m_mutex);
    m_readLimits = std::move(limits);
}

void IpcConnection::resume() {
    std::lock_guard lock(m_mutex);
    if (m_resumed || m_tornDown)
        return;
    m_resumed = true;
    // The thread shares ownership, so dropping the outside pointers does not close a resumed
    // connection; that takes invalidate, the peer or a read limit. readLoop first takes m_mutex,
    // held here, so m_reader is assigned before the loop goes on.
    m_reader = std::thread([self = shared_from_this()] { self->readLoop(); });
}

void IpcConnection::invalidate() {
    bool resumed = false;
    {
        std::lock_guard lock(m_mutex);
        m_invalidated = true;
        resumed = m_resumed;
    }
    // Wakes the reader, which then tears the connection down on its own thread.
    ::shutdown(m_socket.get(), SHUT_RDWR);
    if (!resumed)
        tearDown();
}

void IpcConnection::invalidateAndWait() {
    invalidate();
    std::unique_lock lock(m_mutex);
    // The reader cannot wait for work it has to finish itself, so a call from one of its handlers
    // returns before the tear-down is done.
    if (m_reader.joinable() && m_reader.get_id() == std::this_thread::get_id())
        return;
    m_tearDownFinished.wait(lock, [&] { return m_tearDownDone; });
}

bool IpcConnection::isValid() const {
    std::lock_guard lock(m_mutex);
    return !m_invalidated;
}

void IpcConnection::call(std::string_view selector, nlohmann::json arguments,
                         ReplyHandler onReply) {
    const IpcMethod* method = nullptr;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        method = m_remote ? m_remote->method(selector) : nullptr;
        if (method && method->reply && ipcValuesMatch(method->arguments, arguments) &&
            !m_invalidated) {
            // The entry is stored before the message is written, since the reply may reach the
            // reader thread before writeMessage returns. An id still 0 below means the call was
            // refused: unknown selector, method without a reply, wrong arguments or an invalidated
            // connection.
            id = m_nextID++;
            m_pending.emplace(id, Pending{method, std::move(onReply)});
        }
    }
    if (id == 0) {
        onReply(std::nullopt);
        return;
    }
    IpcMessage message;
    message.kind = IpcMessage::Kind::call;
    message.id = id;
    message.selector = method->selector;
    message.signature = method->signature();
    message.values = std::move(arguments);
    if (writeMessage(message))
        return;
    ReplyHandler handler;
    {
        // tearDown on another thread may already have taken the entry and called its handler.
        // Whoever removes the entry under the lock runs the handler, so it runs once. If the frame
        // merely could not be encoded, the connection stays open and just this call fails.
        std::lock_guard lock(m_mutex);
        if (auto it = m_pending.find(id); it != m_pending.end()) {
            handler = std::move(it->second.handler);
            m_pending.erase(it);
        }
    }
    if (handler)
        handler(std::nullopt);
}

bool IpcConnection::send(std::string_view selector, nlohmann::json arguments) {
    const IpcMethod* method = nullptr;
    {
        std::lock_guard lock(m_mutex);
        method = m_remote ? m_remote->method(selector) : nullptr;
    }
    // Methods with a reply must go through call; dispatch on the other side refuses a message
    // whose kind does not fit the declaration.
    if (!method || method->reply || !ipcValuesMatch(method->arguments, arguments))
        return false;
    IpcMessage message;
    message.kind = IpcMessage::Kind::oneWay;
    message.selector = method->selector;
    message.signature = method->signature();
    message.values = std::move(arguments);
    return writeMessage(message);
}

bool IpcConnection::writeMessage(const IpcMessage& message) {
    const std::optional<std::string> frame = encodeIpcFrame(message.toJson());
    if (!frame)
        return false;
    bool sent = false;
    {
        // Keeps frames of different threads from mixing on the stream. m_mutex is taken inside
        // this lock and given back before sendAll, so a blocked write does not hold up invalidate,
        // whose shutdown then ends that write. Keep this order of locks.
        std::lock_guard writeLock(m_writeMutex);
        {
            std::lock_guard lock(m_mutex);
            if (m_invalidated)
                return false;
        }
        sent = sendAll(m_socket.get(), *frame);
    }
    // Outside the write lock: tearing down runs handlers, which may write again.
    if (!sent)
        invalidate();
    return sent;
}

void IpcConnection::readLoop() {
    using Clock = std::chrono::steady_clock;
    IpcReadLimits limits;
    {
        std::lock_guard lock(m_mutex);
        limits = m_readLimits;
    }
    IpcFrameDecoder decoder;
    std::vector<char> buffer(64 * 1024);
    Clock::time_point lastFrame = Clock::now();
    std::optional<Clock::time_point> frameBegun;
    for (;;) {
        nlohmann::json object;
        // The decoder is asked before the socket, because one recv can bring several frames;
        // waiting first would leave complete frames lying until more data came.
        const IpcFrameDecoder::Status status = decoder.next(object);
        if (status == IpcFrameDecoder::Status::frame) {
            lastFrame = Clock::now();
            frameBegun.reset();
            const std::optional<IpcMessage> message = IpcMessage::fromJson(object);
            if (!message || !dispatch(*message))
                break;
            if (!isValid())
                break;
            continue;
        }
        if (status == IpcFrameDecoder::Status::error)
            break;
        // frameBegun holds the moment a partial frame was first seen and is not renewed by further
        // bytes, so a peer that sends a byte now and then still meets the partialFrame limit.
        if (!decoder.hasPartialFrame())
            frameBegun.reset();
        else if (!frameBegun)
            frameBegun = Clock::now();

        std::optional<Clock::time_point> deadline;
        if (frameBegun && limits.partialFrame.count() > 0)
            deadline = *frameBegun + limits.partialFrame;
        else if (!frameBegun && limits.idle.count() > 0)
            deadline = lastFrame + limits.idle;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            pollfd ready{m_socket.get(), POLLIN, 0};
            // The time left is kept at 0 or above because poll takes a negative timeout as waiting
            // for ever; with 0 it still reports data already there.
            const int polled =
                ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0) {
                // A quiet connection is kept while busy() says so and gets a fresh idle period; a
                // half-received frame gets no such grace.
                if (frameBegun || !limits.busy || !limits.busy())
                    break;
                lastFrame = Clock::now();
                continue;
            }
        }
        const ssize_t n = ::recv(m_socket.get(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        decoder.append(buffer.data(), static_cast<std::size_t>(n));
    }
    tearDown();
}

bool IpcConnection::dispatch(const IpcMessage& message) {
    if (message.kind == IpcMessage::Kind::reply) {
        Pending pending{nullptr, nullptr};
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_pending.find(message.id);
            if (it == m_pending.end())
                return false;
            pending = std::move(it->second);
            m_pending.erase(it);
        }
        // The entry has already left m_pending, where tearDown would have found it, so its handler
        // must be told here.
        if (!ipcValuesMatch(*pending.method->reply, message.values)) {
            pending.handler(std::nullopt);
            return false;
        }
        pending.handler(message.values);
        return true;
    }

    const IpcMethod* method = nullptr;
    CallHandler handler;
    {
        std::lock_guard lock(m_mutex);
        method = m_exported ? m_exported->method(message.selector) : nullptr;
        handler = m_callHandler;
    }
    if (!method || !handler || method->signature() != message.signature ||
        method->reply.has_value() != (message.kind == IpcMessage::Kind::call) ||
        !ipcValuesMatch(method->arguments, message.values))
        return false;

    auto state = std::make_shared<IpcReply::State>();
    state->method = method;
    if (message.kind == IpcMessage::Kind::call) {
        state->connection = weak_from_this();
        state->id = message.id;
    } else {
        // No answer is expected; marking it sent keeps the destructor of State from ending the
        // connection when the handler drops the reply.
        state->sent = true;
    }
    try {
        handler(*method, message.values, IpcReply(std::move(state)));
    } catch (...) {
        return false;
    }
    return true;
}

void IpcConnection::tearDown() {
    std::map<std::uint64_t, Pending> pending;
    std::function<void()> invalidationHandler;
    CallHandler callHandler;
    {
        std::lock_guard lock(m_mutex);
        if (m_tornDown)
            return;
        m_tornDown = true;
        m_invalidated = true;
        // Taken out under the lock and called without it, since handlers may use the connection
        // again. m_invalidated is set in the same step, so call adds no later entry that would be
        // left without an answer.
        pending.swap(m_pending);
        invalidationHandler = std::move(m_invalidationHandler);
        callHandler = std::move(m_callHandler);
        m_invalidationHandler = nullptr;
        m_callHandler = nullptr;
    }
    ::shutdown(m_socket.get(), SHUT_RDWR);
    for (auto& [id, entry] : pending)
        entry.handler(std::nullopt);
    if (invalidationHandler)
        invalidationHandler();
    // What the handlers captured is released before m_tearDownDone is set, so a thread in
    // invalidateAndWait goes on after that, not merely after the handlers have run.
    pending.clear();
    invalidationHandler = nullptr;
    callHandler = nullptr;
    std::lock_guard lock(m_mutex);
    m_tearDownDone = true;
    m_tearDownFinished.notify_all();
}

std::optional<IpcListener> IpcListener::fromSocketActivation(std::string* error) {
    auto fail = [&](std::string why) -> std::optional<IpcListener> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    const char* pidText = std::getenv("LISTEN_PID");
    const char* fdsText = std::getenv("LISTEN_FDS");
    if (!pidText || !fdsText)
        return fail("LISTEN_PID or LISTEN_FDS is not set: not started by socket activation");
    // Copied first, because unsetenv may invalidate the pointers from getenv. The variables are
    // removed even when a check below fails, so that child processes do not inherit them.
    const std::string pid(pidText);
    const std::string fds(fdsText);
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (pid != std::to_string(::getpid()))
        return fail("LISTEN_PID names another process");
    if (fds != "1")
        return fail("expected exactly one socket in LISTEN_FDS");
    constexpr int kFirstFd = 3;
    struct stat info {};
    int type = 0;
    int domain = 0;
    int listening = 0;
    // getsockopt reads and overwrites length, so it is set again before each further query.
    socklen_t length = sizeof(int);
    if (::fstat(kFirstFd, &info) != 0 || !S_ISSOCK(info.st_mode) ||
        ::getsockopt(kFirstFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
        (length = sizeof(int), ::getsockopt(kFirstFd, SOL_SOCKET, SO_DOMAIN, &domain, &length)) !=
            0 ||
        domain != AF_UNIX ||
        (length = sizeof(int),
         ::getsockopt(kFirstFd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length)) != 0 ||
        !listening)
        return fail("fd 3 is not a listening Unix stream socket");
    ::fcntl(kFirstFd, F_SETFD, FD_CLOEXEC);
    return IpcListener(UniqueFd(kFirstFd));
}

std::optional<IpcListener> IpcListener::listenOn(const std::string& path, unsigned mode,
                                                 std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        if (error)
            *error = "socket path too long: " + path;
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // chmod comes before listen: until then a connect is refused, so no client gets in under the
    // mode that the umask left. bind fails when the path already exists, since nothing here
    // removes an old socket file.
    if (!fd ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), mode) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        if (error)
            *error = "cannot listen on " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return IpcListener(std::move(fd));
}

UniqueFd IpcListener::accept() {
    for (;;) {
        const int fd = ::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            return UniqueFd(fd);
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            // Out of resources for now: back off instead of spinning on the pending connection.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        default:
            // Other errors, such as a descriptor that is not listening, would only repeat, so the
            // caller gets an empty UniqueFd.
            return UniqueFd();
        }
    }
}

} // namespace zs
