/*
 * Runs two copies of the single-start guard against one folder inside a single process, so both
 * ends of the hand-over can be watched. acquire settles the role: a primary listens on a socket
 * and emits requestReceived, and a secondary passes its text over with handOver. The primary
 * answers from the test thread's event loop, so the tests keep that loop turning while a request
 * is under way. Each test has its own temporary home, which keeps locks and socket files of
 * different tests apart.
 */
#include "EventLoop.h"
#include "SingleInstance.h"
#include "TempHome.h"

#include <QLocalSocket>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace zs {
namespace {

// handOver blocks, so it runs on a thread of its own while the test spins the event loop.
bool handOverFromThread(const SingleInstance& instance, std::string request,
                        std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    // -1 means still running, 0 not handed over, 1 handed over, so the wait below ends on failure
    // as well as on success.
    std::atomic<int> result{-1};
    std::thread client([&] { result = instance.handOver(request, timeout) ? 1 : 0; });
    // Waits two seconds longer than handOver itself may take, 5 s for the default 3 s, so a
    // timeout there is reported as a result.
    testing::runEventsUntil([&] { return result.load() >= 0; }, timeout + std::chrono::seconds(2));
    // The thread uses this function's locals by reference and must have ended before they go out
    // of scope.
    client.join();
    return result.load() == 1;
}

TEST(SingleInstance, SecondStartHandsItsRequestToTheFirst) {
    testing::TempHome home;
    SingleInstance first(home.path());
    ASSERT_EQ(first.acquire(), SingleInstance::Role::primary);
    std::vector<QString> received;
    QObject::connect(&first, &SingleInstance::requestReceived,
                     [&](const QString& request) { received.push_back(request); });

    SingleInstance second(home.path());
    ASSERT_EQ(second.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE(handOverFromThread(second, std::string(SingleInstance::kReopenRequest)));
    // The signal may arrive after handOver has returned, so the loop runs on until it does.
    EXPECT_TRUE(testing::runEventsUntil([&] { return !received.empty(); }));
    // Comparing the whole list also shows that the request came exactly once.
    EXPECT_EQ(received, std::vector<QString>{QStringLiteral("reopen")});
}

TEST(SingleInstance, TheLockIsFreedWhenTheFirstEndsAndAStaleSocketIsReplaced) {
    testing::TempHome home;
    {
        // The inner scope destroys the first instance, and with it the lock, before the next one
        // tries.
        SingleInstance first(home.path());
        ASSERT_EQ(first.acquire(), SingleInstance::Role::primary);
    }
    // A socket file left behind by a copy that died.
    testing::writeFile(home.path() / "com.zento.screenshot.sock", "");
    SingleInstance next(home.path());
    EXPECT_EQ(next.acquire(), SingleInstance::Role::primary);
    // The file written above is a regular one, so this holds only if acquire put a real socket in
    // its place.
    EXPECT_TRUE(std::filesystem::is_socket(next.socketPath()));
}

TEST(SingleInstance, AFolderTooLongForASocketAddressStillGuards) {
    testing::TempHome home;
    std::filesystem::path folder = home.path();
    // Each round adds 34 characters, the name and its slash, until the path is well beyond what a
    // socket address can hold.
    while (folder.string().size() < 200)
        folder /= "a-rather-long-runtime-folder-name";
    std::filesystem::create_directories(folder);
    SingleInstance first(folder);
    ASSERT_EQ(first.acquire(), SingleInstance::Role::primary);
    EXPECT_TRUE(std::filesystem::is_socket(first.socketPath())) << "inside the folder itself";
    // 108 bytes is the size of a Unix socket address path on Linux, with its ending null. The
    // address in use has to be shorter than that even though socketPath is over 200.
    EXPECT_LT(first.socketAddress().size(), 108);
    std::vector<QString> received;
    QObject::connect(&first, &SingleInstance::requestReceived,
                     [&](const QString& request) { received.push_back(request); });

    SingleInstance second(folder);
    ASSERT_EQ(second.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE(handOverFromThread(second, "reopen"));
    EXPECT_TRUE(testing::runEventsUntil([&] { return !received.empty(); }));
}

TEST(SingleInstance, NoSocketMeansTheLockIsNotKeptEither) {
    testing::TempHome home;
    // A folder where the socket must go: the listen fails.
    std::filesystem::create_directories(home.path() / "com.zento.screenshot.sock" / "inside");
    // A folder with something in it cannot be removed like a stale socket file, so the path stays
    // occupied.
    SingleInstance first(home.path());
    EXPECT_EQ(first.acquire(), SingleInstance::Role::unavailable);
    // The first instance is still alive here. Had it kept the lock after failing to listen, this
    // one would come out as secondary.
    SingleInstance second(home.path());
    EXPECT_NE(second.acquire(), SingleInstance::Role::secondary)
        << "a later start must not wait for a copy that cannot answer";
}

TEST(SingleInstance, NoFolderMeansNoGuardAndNobodyAnswering) {
    // Braces make this an object; with parentheses the line would declare a function.
    SingleInstance none{std::filesystem::path()};
    EXPECT_EQ(none.acquire(), SingleInstance::Role::unavailable);

    testing::TempHome home;
    SingleInstance lonely(home.path());
    // Nobody listens in this home, so handOver can block the test thread itself for its 300 ms.
    EXPECT_FALSE(lonely.handOver("reopen", std::chrono::milliseconds(300)));
}

TEST(SingleInstance, OverlongRequestsAreDropped) {
    testing::TempHome home;
    SingleInstance first(home.path());
    ASSERT_EQ(first.acquire(), SingleInstance::Role::primary);
    int received = 0;
    QObject::connect(&first, &SingleInstance::requestReceived, [&](const QString&) { ++received; });

    // A bare socket sends what handOver would not: a long run of bytes that never forms a request.
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(first.socketPath().string()));
    ASSERT_TRUE(socket.waitForConnected(1000));
    socket.write(QByteArray(4096, 'x'));
    socket.flush();
    // The server ending the connection is the sign that it has dealt with the bytes; only then
    // does a count of zero mean something.
    EXPECT_TRUE(testing::runEventsUntil(
        [&] { return socket.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(3)));
    EXPECT_EQ(received, 0);

    // The server still serves the next start.
    SingleInstance second(home.path());
    ASSERT_EQ(second.acquire(), SingleInstance::Role::secondary);
    EXPECT_TRUE(handOverFromThread(second, "reopen"));
}

} // namespace
} // namespace zs
