/*
 * Tests the IPC layer over real Unix sockets, from whole calls down to raw frames, base64 data,
 * signature strings and listening sockets. Most connection tests build a Pair, which joins a
 * server and a client through a socketpair and records what their handlers see in Slots that the
 * test thread waits on. The tests of malformed input and read limits instead keep one end as a
 * bare descriptor and write bytes to it by hand. Handlers and limits are set before resume(), and
 * connections are shut down before the objects their handlers capture go away.
 */
#include "Ipc.h"
#include "UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zs {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The third field of a method lists its reply types; std::nullopt there means one-way. Connections
// are given the address of this object, and being static it outlives them.
const IpcInterface& serverInterface() {
    static const IpcInterface interface(
        "Server", {{"echo:withReply:", {IpcType::string}, std::vector<IpcType>{IpcType::string}},
                   {"flag:withReply:", {}, std::vector<IpcType>{IpcType::boolean}},
                   {"silent:withReply:", {}, std::vector<IpcType>{IpcType::boolean}},
                   {"twice:withReply:", {}, std::vector<IpcType>{IpcType::boolean}},
                   {"wrongType:withReply:", {}, std::vector<IpcType>{IpcType::boolean}},
                   {"blob:withReply:",
                    {IpcType::data},
                    std::vector<IpcType>{IpcType::boolean, IpcType::nullableString}}});
    return interface;
}

// The same selectors with one reply type changed: a client built from another declaration.
const IpcInterface& mismatchedInterface() {
    static const IpcInterface interface(
        "Server", {{"flag:withReply:", {}, std::vector<IpcType>{IpcType::int32}},
                   {"unknown:withReply:", {}, std::vector<IpcType>{IpcType::boolean}}});
    return interface;
}

const IpcInterface& clientInterface() {
    static const IpcInterface interface("Client", {{"note:", {IpcType::string}, std::nullopt}});
    return interface;
}

// Waits for a value set from another thread.
template <typename T>
class Slot {
public:
    // Notifying under the lock means a woken waiter cannot return, and perhaps destroy a Slot on
    // its stack, until notify_all() has finished.
    void set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
        m_ready.notify_all();
    }
    // Returns an empty optional on timeout. The predicate covers a value set before the wait
    // began, and the value is copied out rather than taken, so a later wait returns it at once.
    std::optional<T> wait(std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, timeout, [&] { return m_value.has_value(); });
        return m_value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::optional<T> m_value;
};

struct Pair {
    std::shared_ptr<IpcConnection> server;
    std::shared_ptr<IpcConnection> client;
    Slot<bool> serverClosed;
    Slot<bool> clientClosed;
    Slot<std::string> note;
    // How many of the handler's two sends went out, set once both have returned: the reply can
    // reach the caller before the first send() has returned.
    Slot<int> twiceSent;

    // Only the client's view of the server can be swapped. The server keeps serverInterface(), so
    // passing another interface makes the two sides disagree.
    explicit Pair(const IpcInterface& clientSees = serverInterface()) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        server = IpcConnection::create(UniqueFd(fds[0]));
        client = IpcConnection::create(UniqueFd(fds[1]));
        server->setExportedInterface(
            &serverInterface(), [this](const IpcMethod& method, const json& args, IpcReply reply) {
                if (method.selector == "echo:withReply:")
                    reply.send(json::array({args[0]}));
                else if (method.selector == "flag:withReply:")
                    reply.send(json::array({true}));
                else if (method.selector == "twice:withReply:") {
                    // The replies differ, true then false, so the caller can tell which one
                    // arrived. The sum is 1 when just one send succeeded.
                    int sent = reply.send(json::array({true})) ? 1 : 0;
                    sent += reply.send(json::array({false})) ? 1 : 0;
                    twiceSent.set(sent);
                } else if (method.selector == "wrongType:withReply:")
                    reply.send(json::array({"not a bool"}));
                else if (method.selector == "blob:withReply:") {
                    // Data arrives as base64 text. The test sends a, NUL, b, so a size of 3 with
                    // NUL in the middle shows that the bytes were not cut short at the NUL.
                    const auto bytes = ipcDecodeData(args[0].get<std::string>());
                    reply.send(
                        json::array({bytes && bytes->size() == 3 && (*bytes)[1] == '\0', nullptr}));
                }
                // "silent:withReply:" drops its reply.
            });
        server->setRemoteInterface(&clientInterface());
        server->setInvalidationHandler([this] { serverClosed.set(true); });
        client->setRemoteInterface(&clientSees);
        client->setExportedInterface(&clientInterface(),
                                     [this](const IpcMethod&, const json& args, IpcReply) {
                                         note.set(args[0].get<std::string>());
                                     });
        client->setInvalidationHandler([this] { clientClosed.set(true); });
        // Both ends start only after their interfaces and handlers are in place, so no message or
        // close can arrive before there is something to receive it.
        server->resume();
        client->resume();
    }
    // The handlers capture this, and the slots, declared after the connections, would be destroyed
    // first. Shutting both ends down here comes before any member goes.
    ~Pair() {
        client->invalidateAndWait();
        server->invalidateAndWait();
    }

    // The outer optional is empty when no callback came within the wait. The inner one is empty
    // when the callback came but the call failed. Tests therefore check the outer one first, then
    // the inner.
    std::optional<std::optional<json>> call(const std::string& selector,
                                            json args = json::array()) {
        Slot<std::optional<json>> reply;
        client->call(selector, std::move(args), [&](std::optional<json> v) { reply.set(v); });
        return reply.wait();
    }
};

TEST(Ipc, CallsRepliesAndOneWayMessages) {
    Pair pair;
    const auto echoed = pair.call("echo:withReply:", json::array({"héllo"}));
    ASSERT_TRUE(echoed && *echoed);
    EXPECT_EQ(**echoed, json::array({"héllo"}));
    // The length 3 is needed because building the string from the literal alone would stop at the
    // NUL. The null in the expected reply fits the nullableString type.
    const auto blob =
        pair.call("blob:withReply:", json::array({ipcEncodeData(std::string("a\0b", 3))}));
    ASSERT_TRUE(blob && *blob);
    EXPECT_EQ(**blob, json::array({true, nullptr}));

    // The server is the sender here, so this also shows that messages travel in the opposite
    // direction to the calls above.
    EXPECT_TRUE(pair.server->send("note:", json::array({"status"})));
    EXPECT_EQ(pair.note.wait(), "status");
    EXPECT_TRUE(pair.client->isValid());
}

TEST(Ipc, EveryReplyGoesOutOnce) {
    Pair pair;
    const auto first = pair.call("twice:withReply:");
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, json::array({true}));
    EXPECT_EQ(pair.twiceSent.wait(), 1);
    // The connection still works, so no stray second reply confused it.
    const auto next = pair.call("flag:withReply:");
    ASSERT_TRUE(next && *next);
}

TEST(Ipc, DroppedReplyClosesTheConnectionAndTheCallerHears) {
    Pair pair;
    const auto reply = pair.call("silent:withReply:");
    // The callback must run even though no reply was sent: reply holds a value, and that value is
    // an empty optional.
    ASSERT_TRUE(reply);
    EXPECT_FALSE(*reply);
    EXPECT_TRUE(pair.serverClosed.wait());
    EXPECT_TRUE(pair.clientClosed.wait());
}

TEST(Ipc, ReceiverClosesOnMismatchedDeclarations) {
    const struct {
        const char* name;
        const char* selector;
    } rows[] = {{"replyTypeDiffers", "flag:withReply:"}, {"unknownSelector", "unknown:withReply:"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh Pair, since the expected outcome is a closed connection.
        Pair pair(mismatchedInterface());
        const auto reply = pair.call(row.selector);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(*reply);
        EXPECT_TRUE(pair.serverClosed.wait());
    }
}

TEST(Ipc, CallerClosesOnAReplyOfTheWrongType) {
    Pair pair;
    const auto reply = pair.call("wrongType:withReply:");
    ASSERT_TRUE(reply);
    // The string sent in place of a boolean must not reach the caller; the call reports failure
    // instead.
    EXPECT_FALSE(*reply);
    EXPECT_TRUE(pair.clientClosed.wait());
}

TEST(Ipc, LocalRefusalsAnswerAtOnce) {
    Pair pair;
    // The number 42 does not fit the declared string argument, so the callback gets an empty value
    // instead of a reply.
    const auto badArgs = pair.call("echo:withReply:", json::array({42}));
    ASSERT_TRUE(badArgs);
    EXPECT_FALSE(*badArgs);
    EXPECT_FALSE(pair.client->send("note:", json::array({"x"}))); // not a remote method
    pair.client->invalidate();
    // A call on a closed connection must still run its callback, otherwise callers would wait for
    // an answer that cannot come.
    const auto afterClose = pair.call("flag:withReply:");
    ASSERT_TRUE(afterClose);
    EXPECT_FALSE(*afterClose);
    EXPECT_TRUE(pair.serverClosed.wait());
}

// Writes raw bytes at a server and reports whether it closed the connection.
bool serverClosesOn(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // This end stays open until the function returns, so a close seen below is the server's own
    // decision and not a reaction to the peer hanging up.
    UniqueFd raw(fds[1]);
    auto server = IpcConnection::create(UniqueFd(fds[0]));
    Slot<bool> closed;
    // Counts handler runs. It must end at 0, since a bad frame has to be refused before any method
    // is called.
    std::atomic<int> calls{0};
    server->setExportedInterface(&serverInterface(),
                                 [&](const IpcMethod&, const json&, IpcReply reply) {
                                     ++calls;
                                     reply.send(json::array({true}));
                                 });
    server->setInvalidationHandler([&] { closed.set(true); });
    server->resume();
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The server may close before everything is written. MSG_NOSIGNAL turns the resulting
        // SIGPIPE into an error return, and the loop then stops without failing the test. Partial
        // writes continue from done.
        const ssize_t n = ::send(raw.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const bool result = closed.wait(2s).has_value();
    // The handlers refer to local variables, so the connection is shut down before those go out of
    // scope and before the count is read.
    server->invalidateAndWait();
    EXPECT_EQ(calls.load(), 0);
    return result;
}

// Puts a four-byte big-endian length before the body, not counting the prefix itself. A body of
// 258 bytes gets 00 00 01 02.
std::string frameOf(const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                         static_cast<char>(n >> 8), static_cast<char>(n)};
    return frame + body;
}

TEST(Ipc, BadFramesCloseTheConnection) {
    // Taken from the declaration, so rows that use it carry the right signature and must be
    // refused for their other defect.
    const std::string flagSignature = serverInterface().method("flag:withReply:")->signature();
    // The oversizedLength row announces 1048577 bytes and sends 16, so the server has to refuse on
    // the length alone rather than wait for the rest. The deeplyNested row opens 200000 arrays,
    // enough to threaten the stack of a parser that recurses per level. The reply row uses id 9
    // although the server has made no call.
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"oversizedLength", std::string("\x00\x10\x00\x01", 4) + std::string(16, '{')},
        {"zeroLength", std::string("\0\0\0\0", 4)},
        {"malformedJson", frameOf("{\"kind\":")},
        {"notAnObject", frameOf("[1,2]")},
        {"unknownKind", frameOf(R"({"kind":"shout","id":1,"values":[]})")},
        {"missingSignature", frameOf(R"({"kind":"call","id":1,"selector":"flag:withReply:",)"
                                     R"("values":[]})")},
        {"wrongSignature", frameOf(R"({"kind":"call","id":1,"selector":"flag:withReply:",)"
                                   R"("signature":"v@:@?<v@?i>","values":[]})")},
        {"argumentsForNone", frameOf(R"({"kind":"call","id":1,"selector":"flag:withReply:",)"
                                     R"("signature":")" +
                                     flagSignature + R"(","values":[1]})")},
        {"oneWayForACall", frameOf(R"({"kind":"message","selector":"flag:withReply:",)"
                                   R"("signature":")" +
                                   flagSignature + R"(","values":[]})")},
        {"replyNobodyAskedFor", frameOf(R"({"kind":"reply","id":9,"values":[true]})")},
        {"invalidUtf8", frameOf("{\"kind\":\"\xFF\"}")},
        {"deeplyNested", frameOf(R"({"kind":"call","id":1,"values":)" + std::string(200000, '[') +
                                 std::string(200000, ']') + "}")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(serverClosesOn(row.bytes));
    }
}

TEST(Ipc, ReadLimitsCloseUnfinishedFramesAndIdleConnections) {
    const std::string flagSignature = serverInterface().method("flag:withReply:")->signature();
    const std::string call = frameOf(R"({"kind":"call","id":1,"selector":"flag:withReply:",)"
                                     R"("signature":")" +
                                     flagSignature + R"(","values":[]})");
    // busy is what the server's busy check will answer, closed is whether the connection should
    // end, and before is the least time that must pass first. The onlyTheLength row is busy yet
    // must close: being busy excuses an idle connection, not an unfinished frame. It sends just 2
    // of the 4 length bytes.
    const struct {
        const char* name;
        std::string bytes;
        bool busy;
        bool closed;
        std::chrono::milliseconds before;
    } rows[] = {
        // A byte now and then does not keep an unfinished frame alive.
        {"halfAFrame", call.substr(0, call.size() / 2), false, true, 250ms},
        {"onlyTheLength", call.substr(0, 2), true, true, 250ms},
        {"idle", call, false, true, 500ms},
        {"idleWhileBusy", call, true, false, 0ms},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        UniqueFd raw(fds[1]);
        auto server = IpcConnection::create(UniqueFd(fds[0]));
        Slot<bool> closed;
        server->setExportedInterface(&serverInterface(),
                                     [&](const IpcMethod&, const json&, IpcReply reply) {
                                         reply.send(json::array({true}));
                                     });
        server->setInvalidationHandler([&] { closed.set(true); });
        // An unfinished frame may last 300ms and an idle connection 600ms. The least times in the
        // rows, 250ms and 500ms, sit a little below these to allow for timer slack.
        server->setReadLimits({300ms, 600ms, [busy = row.busy] { return busy; }});
        // Taken before resume(), so the measured time cannot come out shorter than the time the
        // server has been running its limits.
        const auto started = std::chrono::steady_clock::now();
        server->resume();
        // Sends byte by byte with a 50ms pause after each of the first three. That adds 150ms, so
        // a complete call still fits within the 300ms frame limit.
        for (std::size_t i = 0; i < row.bytes.size(); ++i) {
            ASSERT_EQ(::send(raw.get(), &row.bytes[i], 1, MSG_NOSIGNAL), 1);
            if (i < 3)
                std::this_thread::sleep_for(50ms);
        }
        // For the row that should stay open, 1500ms is well past the 600ms idle limit, so a wrong
        // close would show up.
        const auto result = closed.wait(row.closed ? 3s : 1500ms);
        EXPECT_EQ(result.has_value(), row.closed);
        if (row.closed) {
            EXPECT_GE(std::chrono::steady_clock::now() - started, row.before);
        }
        server->invalidateAndWait();
    }
}

TEST(Ipc, FrameDecoderSplitsAndLimits) {
    IpcFrameDecoder decoder;
    const std::string two = frameOf(R"({"a":1})") + frameOf(R"({"b":2})");
    json out;
    // next() runs before each append, so it sees 0 to 4 bytes: at most the length prefix and
    // nothing of the body. The fifth byte, the first of the body, goes in last.
    for (char c : two.substr(0, 5)) {
        EXPECT_EQ(decoder.next(out), IpcFrameDecoder::Status::needMore);
        decoder.append(&c, 1);
    }
    // This one append finishes the first frame and brings the whole second one, so two frames come
    // out before the decoder asks for more.
    decoder.append(two.data() + 5, two.size() - 5);
    ASSERT_EQ(decoder.next(out), IpcFrameDecoder::Status::frame);
    EXPECT_EQ(out, json({{"a", 1}}));
    ASSERT_EQ(decoder.next(out), IpcFrameDecoder::Status::frame);
    EXPECT_EQ(out, json({{"b", 2}}));
    EXPECT_EQ(decoder.next(out), IpcFrameDecoder::Status::needMore);

    // Nesting is counted outside strings only.
    auto nested = [](int depth) {
        // The outer object counts as one level, hence depth - 1 arrays. The innermost value is a
        // string holding brackets and an escaped quote; a counter that took that quote for the end
        // of the string would get the depth wrong. Depth 3 gives {"a":[["[[[{\""]]}.
        return frameOf("{\"a\":" + std::string(depth - 1, '[') + "\"[[[{\\\"\"" +
                       std::string(depth - 1, ']') + "}");
    };
    IpcFrameDecoder deepEnough;
    const std::string ok = nested(IpcFrameDecoder::maxNestingDepth);
    deepEnough.append(ok.data(), ok.size());
    EXPECT_EQ(deepEnough.next(out), IpcFrameDecoder::Status::frame);
    IpcFrameDecoder tooDeep;
    const std::string deep = nested(IpcFrameDecoder::maxNestingDepth + 1);
    tooDeep.append(deep.data(), deep.size());
    EXPECT_EQ(tooDeep.next(out), IpcFrameDecoder::Status::error);

    // The wrapping {"s":""} takes 8 bytes, so the body comes to exactly maxFrameSize and must
    // still be accepted. The limit therefore does not include the length prefix.
    const std::string atLimit(IpcFrameDecoder::maxFrameSize - 8, 'x');
    const json big = {{"s", atLimit}};
    ASSERT_TRUE(encodeIpcFrame(big));
    const json tooBig = {{"s", std::string(IpcFrameDecoder::maxFrameSize, 'x')}};
    EXPECT_FALSE(encodeIpcFrame(tooBig));
    // The byte 0xFF never occurs in UTF-8, so the string has no valid JSON form and the encoder
    // returns no frame.
    EXPECT_FALSE(encodeIpcFrame(json({{"s", "\xFF"}})));
}

TEST(Ipc, DataEncoding) {
    // The rows cover each padding case: one byte left over gives two equals signs, two give one,
    // and three give none. FF 00 splits into 63, 48 and 0, which are the characters /, w and A.
    const struct {
        std::string bytes;
        const char* base64;
    } rows[] = {{"", ""},
                {"f", "Zg=="},
                {"fo", "Zm8="},
                {"foo", "Zm9v"},
                {std::string("\xFF\0", 2), "/wA="}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.base64);
        EXPECT_EQ(ipcEncodeData(row.bytes), row.base64);
        EXPECT_EQ(ipcDecodeData(row.base64), row.bytes);
    }
    // Decoding is strict. Zh== is refused because h is 33, binary 100001, whose low four bits
    // belong to no byte and must be zero. Zg==Zg== is refused because padding may only end the
    // text.
    for (const char* bad : {"Zg=", "Zh==", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="})
        EXPECT_FALSE(ipcDecodeData(bad)) << bad;
}

TEST(Ipc, SignatureStringsFollowTheDeclaration) {
    const IpcMethod method{"m:withReply:",
                           {IpcType::stringArray, IpcType::int32, IpcType::data},
                           std::vector<IpcType>{IpcType::boolean, IpcType::nullableString}};
    // The arguments follow v@: in order, and the reply types sit inside @?<v@?...>. A
    // nullableString is written as a plain NSString, so the signature does not show that null is
    // allowed.
    EXPECT_EQ(method.signature(), "v@:@\"NSArray\"i@\"NSData\"@?<v@?c@\"NSString\">");
    const IpcMethod oneWay{"n:", {IpcType::data}, std::nullopt};
    EXPECT_EQ(oneWay.signature(), "v@:@\"NSData\"");
}

TEST(Ipc, ListenerAcceptsOnAPath) {
    // mkdtemp() replaces the X characters in place, so this must be a writable array.
    char folder[] = "/tmp/zs-ipc-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string path = std::string(folder) + "/s.sock";
    std::string error;
    auto listener = IpcListener::listenOn(path, 0600, &error);
    ASSERT_TRUE(listener) << error;
    // Accepting runs on a second thread so that it can wait while this one connects.
    auto accepted = std::async(std::launch::async, [&] { return listener->accept(); });
    auto client = IpcConnection::connectTo(path, &error);
    ASSERT_TRUE(client) << error;
    EXPECT_TRUE(accepted.get().valid());
    client->invalidate();
    ::unlink(path.c_str());
    ::rmdir(folder);
    // With the socket file removed there is nothing to connect to. This also calls connectTo()
    // without an error string.
    EXPECT_FALSE(IpcConnection::connectTo(path));
    EXPECT_FALSE(IpcListener::fromSocketActivation());
}

// Socket activation is tried in a child process, where fd 3 and the environment are ours to set.
TEST(Ipc, SocketActivationAcceptsOnlyOneListeningUnixSocketForUs) {
    char folder[] = "/tmp/zs-act-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const std::string path = std::string(folder) + "/s.sock";
    auto listener = IpcListener::listenOn(path, 0600);
    ASSERT_TRUE(listener);
    // A null pid leaves both variables unset. The listening flag chooses what becomes descriptor
    // 3: the listening socket, or the read end of a pipe.
    const struct {
        const char* name;
        const char* pid; // "self" for the child's own pid
        const char* fds;
        bool listening;
        bool accepted;
    } rows[] = {
        {"ours", "self", "1", true, true},        {"otherProcess", "1", "1", true, false},
        {"twoSockets", "self", "2", true, false}, {"notASocket", "self", "1", false, false},
        {"unset", nullptr, nullptr, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        // Owning both pipe ends here closes them after each row, even when an assertion leaves the
        // test early.
        const UniqueFd pipeEnds[2] = {UniqueFd(pipeFds[0]), UniqueFd(pipeFds[1])};
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit() so that it runs neither destructors nor exit handlers
        // copied from the test process.
        if (child == 0) {
            ::dup2(row.listening ? listener->fd() : pipeFds[0], 3);
            ::unsetenv("LISTEN_PID");
            ::unsetenv("LISTEN_FDS");
            // The child's pid is known only after the fork, so "self" is resolved here. The
            // otherProcess row names pid 1 instead, which must be refused.
            if (row.pid) {
                const std::string pid =
                    std::string(row.pid) == "self" ? std::to_string(::getpid()) : row.pid;
                ::setenv("LISTEN_PID", pid.c_str(), 1);
                ::setenv("LISTEN_FDS", row.fds, 1);
            }
            // The exit status carries the result to the parent: 0 for accepted with both variables
            // gone, 2 for accepted with one still set, 1 for refused.
            const bool ok = IpcListener::fromSocketActivation().has_value();
            // The variables are consumed either way, so no child of ours inherits them.
            const bool cleared = !std::getenv("LISTEN_PID") && !std::getenv("LISTEN_FDS");
            ::_exit(ok ? (cleared ? 0 : 2) : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child killed by a signal has no exit status to compare, so that case fails here.
        // Status 2 matches neither expected value and fails on the next check.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.accepted ? 0 : 1);
    }
    ::unlink(path.c_str());
    ::rmdir(folder);
}

} // namespace
} // namespace zs
