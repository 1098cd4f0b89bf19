/*
 * Checks serial and concurrent queues, timers, work items, the main queue and thread naming by
 * recording what the submitted items do. Items often capture the test's locals by reference, so a
 * test waits on a promise or a final empty sync before those locals go. Where items wait for each
 * other the wait is bounded, which turns a missing thread into a failed expectation instead of a
 * hang. The main-queue tests share process-wide state: they expect no executor at their start, and
 * the one that installs executors removes the last one at its end.
 */
#include "Dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using zs::DispatchQueue;
using zs::DispatchWorkItem;

TEST(DispatchQueue, SerialRunsInSubmissionOrderOneAtATime) {
    auto queue = DispatchQueue::serial("test.serial", zs::QoS::utility);
    // A plain vector without a lock: the items may share it only because a serial queue runs them
    // one at a time, which is the property under test.
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            // fetch_add returns the count before the addition, so anything but 0 means that
            // another item was still inside.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    // On a serial queue this empty block runs after the 200 items submitted earlier, so the
    // results below are complete when it returns.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(DispatchQueue, ConcurrentRunsItemsSideBySide) {
    auto queue = DispatchQueue::concurrent("test.concurrent", zs::QoS::defaultQoS, 4);
    std::promise<void> bothStarted;
    std::atomic<int> started{0};
    // Both items wait on the same result, which a shared_future allows and a plain future does
    // not.
    std::shared_future<void> gate = bothStarted.get_future().share();
    std::atomic<int> done{0};
    std::promise<void> bothDone;
    for (int i = 0; i < 2; ++i) {
        queue.async([&] {
            if (started.fetch_add(1) == 1)
                bothStarted.set_value();
            // Only finishes when the other item runs at the same time.
            EXPECT_EQ(gate.wait_for(5s), std::future_status::ready);
            if (done.fetch_add(1) == 1)
                bothDone.set_value();
        });
    }
    // Longer than the items' own wait, so they are over before the test's state goes.
    EXPECT_EQ(bothDone.get_future().wait_for(10s), std::future_status::ready);
}

TEST(DispatchQueue, BurstOnAnIdlePoolGrowsItToOneThreadPerItem) {
    constexpr int kBurst = 4;
    auto queue = DispatchQueue::concurrent("test.burst", zs::QoS::defaultQoS, kBurst);
    // One worker exists and waits idle before the burst arrives.
    queue.sync([] {});
    std::mutex mutex;
    std::condition_variable allStarted;
    int started = 0;
    std::vector<std::thread::id> threads;
    std::atomic<int> done{0};
    std::promise<void> allDone;
    for (int i = 0; i < kBurst; ++i) {
        queue.async([&] {
            // Waiting on the condition variable releases this mutex, so the other items can enter
            // and count themselves while the first ones hold their threads.
            std::unique_lock lock(mutex);
            threads.push_back(std::this_thread::get_id());
            if (++started == kBurst)
                allStarted.notify_all();
            // Each item holds its thread until every one has started: only a pool that grew
            // to one thread per item lets them all in.
            allStarted.wait_for(lock, 5s, [&] { return started == kBurst; });
            lock.unlock();
            if (done.fetch_add(1) == kBurst - 1)
                allDone.set_value();
        });
    }
    // If one thread ran all four items, the first three would wait 5 s each, about 15 s together.
    // The 30 s leave room for that, so the thread count below reports the failure.
    ASSERT_EQ(allDone.get_future().wait_for(30s), std::future_status::ready);
    // std::unique drops only neighbouring duplicates, so the ids must be sorted before the
    // distinct ones are counted.
    std::sort(threads.begin(), threads.end());
    EXPECT_EQ(std::unique(threads.begin(), threads.end()) - threads.begin(), kBurst);
}

TEST(DispatchQueue, ConcurrentPerformRunsEveryIndexOnceAcrossThreadsAndNests) {
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor: nothing to spread over";
    constexpr std::size_t kOuter = 16;
    constexpr std::size_t kInner = 8;
    std::vector<std::atomic<int>> hits(kOuter * kInner);
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    // Each outer index waits (boundedly) for a second one to start: only a spread over threads
    // lets two in at once.
    std::atomic<int> started{0};
    DispatchQueue::concurrentPerform(kOuter, [&](std::size_t i) {
        started.fetch_add(1);
        // At least 5000 sleeps of 1 ms, so about five seconds, after which a lone index goes on
        // and the thread count fails.
        for (int spin = 0; spin < 5000 && started.load() < 2; ++spin)
            std::this_thread::sleep_for(1ms);
        {
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
        }
        // The inner call is made from inside an outer index, so it has to finish even while other
        // threads are busy with outer work. Each pair has its own slot: i = 2 and j = 3 count in
        // hits[19], and the last of the 128 slots is 127.
        DispatchQueue::concurrentPerform(kInner, [&](std::size_t j) { hits[i * kInner + j]++; });
    });
    for (const auto& hit : hits)
        EXPECT_EQ(hit.load(), 1);
    std::sort(threads.begin(), threads.end());
    EXPECT_GT(std::unique(threads.begin(), threads.end()) - threads.begin(), 1);
}

TEST(DispatchQueue, IsCurrentOnlyInsideItsOwnItems) {
    auto a = DispatchQueue::serial("test.a");
    auto b = DispatchQueue::serial("test.b");
    EXPECT_FALSE(a.isCurrent());
    EXPECT_TRUE(a.sync([&] { return a.isCurrent() && !b.isCurrent(); }));
    // Inside an item of b that an item of a is waiting for, only b is current, although a's item
    // has not ended.
    EXPECT_TRUE(a.sync([&] { return b.sync([&] { return b.isCurrent() && !a.isCurrent(); }); }));
    EXPECT_EQ(a.label(), "test.a");
}

TEST(DispatchQueue, AsyncAfterWaitsAndCancelledItemsNeverRun) {
    auto queue = DispatchQueue::serial("test.timer");
    // Taken before anything is scheduled, so the measured time cannot come out shorter than the 30
    // ms delay.
    auto start = std::chrono::steady_clock::now();
    std::promise<std::chrono::steady_clock::time_point> fired;
    auto cancelled = std::make_shared<DispatchWorkItem>([] { ADD_FAILURE() << "ran"; });
    queue.asyncAfter(20ms, cancelled);
    cancelled->cancel();
    queue.asyncAfter(30ms, [&] { fired.set_value(std::chrono::steady_clock::now()); });
    // By the time the 30 ms item has fired, the cancelled item's 20 ms deadline is past as well,
    // so it has had its chance to run by mistake.
    auto when = fired.get_future().get();
    EXPECT_GE(when - start, 30ms);
    queue.sync([] {});
}

TEST(DispatchQueue, TimersFireInDeadlineOrder) {
    auto queue = DispatchQueue::serial("test.timers");
    std::mutex m;
    std::vector<int> order;
    std::promise<void> last;
    queue.asyncAfter(40ms, [&] {
        {
            std::lock_guard l(m);
            order.push_back(2);
        }
        last.set_value();
    });
    // Submitted second but with a deadline already in the past, so it comes first. The delays 40,
    // -5 and 10 ms must give the order 0, 1, 2.
    queue.asyncAfter(-5ms, [&] {
        std::lock_guard l(m);
        order.push_back(0);
    });
    queue.asyncAfter(10ms, [&] {
        std::lock_guard l(m);
        order.push_back(1);
    });
    last.get_future().wait();
    // The last item may still be unwinding: the test's stack must outlive it.
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(DispatchQueue, WorkItemPerformsAtMostOnce) {
    std::atomic<int> runs{0};
    auto item = std::make_shared<DispatchWorkItem>([&] { runs++; });
    // Two queues and this thread race for it; each queue's sync returns once its copy is done.
    auto first = DispatchQueue::serial("test.once.a");
    auto second = DispatchQueue::serial("test.once.b");
    first.async(item);
    second.async(item);
    item->perform();
    first.sync([] {});
    second.sync([] {});
    EXPECT_EQ(runs.load(), 1);
}

TEST(DispatchQueue, HandleDroppedInsideItsOwnItemIsSafe) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    {
        auto queue = std::make_shared<DispatchQueue>(DispatchQueue::serial("test.self"));
        // The item holds its own copy of the handle. Once the outer pointer is gone, reset()
        // destroys the queue on the thread that is running this item, where waiting for the item
        // to end would never finish. The lambda is mutable so that it can reset its copy.
        queue->async([queue, done]() mutable {
            queue.reset();
            done->set_value();
        });
    }
    EXPECT_EQ(finished.wait_for(5s), std::future_status::ready);
}

TEST(DispatchQueue, SyncReturnsOnlyAfterTheBlockAndSurvivesManyRounds) {
    auto queue = DispatchQueue::concurrent("test.sync", zs::QoS::userInitiated, 4);
    for (int round = 0; round < 2000; ++round) {
        // A fresh variable each round: in round 7 a sync that returned too early would show 0
        // instead of 7.
        int value = 0;
        queue.sync([&] { value = round; });
        ASSERT_EQ(value, round);
    }
}

TEST(DispatchQueue, MainQueueWithoutExecutorRunsWhenDrained) {
    EXPECT_TRUE(DispatchQueue::isMainThread());
    std::atomic<int> seen{0};
    // Joined before the drain, so the item is certainly queued when the main thread drains, and
    // the drain returns 1 for it.
    std::thread([&] {
        EXPECT_FALSE(DispatchQueue::isMainThread());
        DispatchQueue::main().async([&] {
            EXPECT_TRUE(DispatchQueue::main().isCurrent());
            seen++;
        });
    }).join();
    EXPECT_EQ(DispatchQueue::drainMainQueue(), 1);
    EXPECT_EQ(seen.load(), 1);
    // sync on the main queue from the main thread runs inline instead of deadlocking.
    EXPECT_EQ(DispatchQueue::main().sync([] { return 7; }), 7);
}

TEST(DispatchQueue, MainQueueWorkPostedWhileTheExecutorArrivesReachesIt) {
    // Work posted from another thread at the moment the executor is installed must go through
    // the executor, never stay behind in the fallback queue that nothing drains any more.
    constexpr int kPosts = 4000;
    for (int round = 0; round < 200; ++round) {
        DispatchQueue::setMainExecutor({});
        std::atomic<int> posted{0};
        std::atomic<int> handed{0};
        std::thread producer([&] {
            for (int i = 0; i < kPosts; ++i) {
                DispatchQueue::main().async([] {});
                posted++;
            }
        });
        // Installed in the middle of the stream of posts.
        while (posted.load() < kPosts / 2) {
        }
        // Counts the functions and drops them unrun; the test is only about where they are handed.
        DispatchQueue::setMainExecutor([&](std::function<void()>) { handed++; });
        producer.join();
        // With the producer joined, nothing is still being posted. A drain of 0 together with 4000
        // handed over means that the posts made before the executor came were passed to it too.
        const int drained = DispatchQueue::drainMainQueue();
        ASSERT_EQ(drained, 0) << "round " << round;
        ASSERT_EQ(handed.load(), kPosts) << "round " << round;
    }
    // The last executor refers to a counter of a finished round, so it must not stay installed for
    // later work.
    DispatchQueue::setMainExecutor({});
}

TEST(DispatchQueue, ThreadNamesKeepTheEndOfTheLabel) {
    struct Row {
        const char* label;
        const char* name;
    };
    // Whole trailing components are kept while they fit: "screenshot.xyz" has 14 characters and
    // stays, while "screenshot.logger" has 17, so only "logger" is left. A last component that is
    // too long by itself is cut from the front to 15 characters.
    const Row rows[] = {
        {"test.short", "test.short"},
        {"fifteen.chars.x", "fifteen.chars.x"},
        {"com.zento.screenshot.logger", "logger"},
        {"com.zento.screenshot.xyz", "screenshot.xyz"},
        {"com.zento.screenshot.capture.run", "capture.run"},
        {"com.zento.averyveryverylongcomponent", "rylongcomponent"},
        {"com.zento.trailing.", "zento.trailing."},
        {"", ""},
    };
    for (const Row& row : rows) {
        const std::string name = zs::threadNameForLabel(row.label);
        EXPECT_EQ(name, row.name) << row.label;
        EXPECT_LE(name.size(), zs::kThreadNameLength) << row.label;
    }

    auto queue = DispatchQueue::serial("com.zento.screenshot.io");
    // The name is read inside an item because pthread_self() must be the queue's worker, not the
    // test's thread.
    const std::string shown = queue.sync([] {
        char buffer[zs::kThreadNameLength + 1] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        return std::string(buffer);
    });
    EXPECT_EQ(shown, "screenshot.io");
}
