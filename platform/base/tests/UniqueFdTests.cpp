/*
 * Checks the descriptor owner UniqueFd and the read and write helpers built around raw
 * descriptors. Pipes supply real descriptors whose closing, short transfers and end of file can be
 * controlled from the test. Closing the write end is what lets a reader see the end, so the order
 * of reset() calls matters throughout.
 */
#include "UniqueFd.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using zs::UniqueFd;

struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
    UniqueFd read;
    UniqueFd write;
};

// F_GETFD fails on a closed descriptor. The answer holds as long as nothing else has opened a file
// meanwhile, since the system reuses the lowest free number.
bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesOnceAndHandsOverOwnership) {
    Pipe pipe;
    const int raw = pipe.read.get();
    UniqueFd moved(std::move(pipe.read));
    EXPECT_FALSE(pipe.read);
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(moved.close());
    EXPECT_FALSE(isOpen(raw));
    EXPECT_TRUE(moved.close()) << "closing nothing succeeds";

    // release() gives up ownership without closing, so the descriptor stays open until another
    // owner takes it.
    const int kept = pipe.write.release();
    EXPECT_FALSE(pipe.write);
    EXPECT_TRUE(isOpen(kept));
    UniqueFd again(kept);
    // Assigning an empty owner must close the descriptor held before, or it would leak.
    again = UniqueFd();
    EXPECT_FALSE(isOpen(kept));
}

TEST(UniqueFd, ReadsAndWritesEveryByteThroughShortTransfers) {
    // Bigger than a pipe's buffer, so both sides see short transfers.
    const struct {
        const char* name;
        std::size_t size;
    } rows[] = {{"empty", 0}, {"oneByte", 1}, {"severalPipeBuffers", 300000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Pipe pipe;
        std::string sent(row.size, '\0');
        // Multiplying by 7 runs through all 256 byte values before repeating, so lost or reordered
        // bytes change the content or the length.
        for (std::size_t i = 0; i < sent.size(); ++i)
            sent[i] = static_cast<char>(i * 7);
        // The writer needs its own thread: once the pipe is full it blocks until this thread
        // reads. Its reset() then closes the write end, without which readAll() would wait
        // forever.
        std::thread writer([&] {
            EXPECT_TRUE(zs::writeAll(pipe.write.get(), sent));
            pipe.write.reset();
        });
        // Half goes through readFully() and the rest through readAll(): 150,000 bytes each for the
        // largest row, and 0 and 1 for the single byte.
        std::string head(row.size / 2, '\0');
        EXPECT_EQ(zs::readFully(pipe.read.get(), head.data(), head.size()),
                  static_cast<ssize_t>(head.size()));
        std::string rest;
        EXPECT_TRUE(zs::readAll(pipe.read.get(), rest));
        writer.join();
        EXPECT_EQ(head + rest, sent);
    }
}

TEST(UniqueFd, ReadFullyStopsAtTheEndAndReportsErrors) {
    Pipe pipe;
    ASSERT_TRUE(zs::writeAll(pipe.write.get(), std::string_view("abc")));
    pipe.write.reset();
    char buffer[8] = {};
    // Eight bytes are asked for and three exist, so the end of file gives a short count, not an
    // error.
    EXPECT_EQ(zs::readFully(pipe.read.get(), buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    EXPECT_EQ(zs::readFully(-1, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EBADF);
    std::string bytes;
    EXPECT_FALSE(zs::readAll(-1, bytes));
    EXPECT_FALSE(zs::writeAll(-1, std::string_view("x")));
    EXPECT_EQ(errno, EBADF);
}

TEST(UniqueFd, ASignalDoesNotEndARead) {
    struct sigaction action {};
    struct sigaction previous {};
    // A handler that does nothing is still needed: an ignored signal would not interrupt the read,
    // and the default action would end the process.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the blocked read() returns EINTR
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    Pipe pipe;
    const pthread_t reader = ::pthread_self();
    std::thread other([&] {
        // The first pause lets the main thread block in its read before the signal comes. The
        // second keeps the data back, so the read has to resume after the interruption to return
        // the 4 bytes.
        std::this_thread::sleep_for(50ms);
        ::pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(50ms);
        zs::writeAll(pipe.write.get(), std::string_view("late"));
    });
    char buffer[4] = {};
    EXPECT_EQ(zs::readSome(pipe.read.get(), buffer, sizeof buffer), 4);
    other.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
}

} // namespace
