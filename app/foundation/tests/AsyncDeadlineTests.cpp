#include "AsyncDeadline.h"
#include "EventLoop.h"
#include "FakeClock.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using zs::AsyncDeadline;
using zs::Outcome;

namespace {

// Every part of a race waits here until the test lets it run, so each interleaving is chosen
// by the test rather than by the scheduler. Timers fall due on a fake clock.
struct ManualRace {
    zs::testing::FakeClock clock;
    std::vector<std::function<void()>> workers;
    std::vector<std::function<void()>> deliveries;
    std::vector<std::pair<std::chrono::nanoseconds, zs::WorkItemPtr>> timers;
    std::vector<zs::testing::FakeClock::time_point> due;
    std::vector<Outcome<int>> outcomes;
    std::stop_source caller;

    AsyncDeadline::Environment environment() {
        AsyncDeadline::Environment env;
        env.worker = [this](std::function<void()> b) { workers.push_back(std::move(b)); };
        env.completion = [this](std::function<void()> b) { deliveries.push_back(std::move(b)); };
        env.timer = [this](std::chrono::nanoseconds d, const zs::WorkItemPtr& item) {
            timers.emplace_back(d, item);
            due.push_back(
                clock.now() +
                std::chrono::duration_cast<zs::testing::FakeClock::time_point::duration>(d));
        };
        return env;
    }
    void start(double seconds, std::function<int(std::stop_token)> op) {
        AsyncDeadline::run<int>(
            seconds, std::move(op), [this](Outcome<int> o) { outcomes.push_back(std::move(o)); },
            caller.get_token(), environment());
    }
    void runWorker() {
        ASSERT_EQ(workers.size(), 1u);
        auto w = std::move(workers.front());
        workers.clear();
        w();
    }
    /// Moves the clock on and fires the timers that fall due.
    void advance(std::chrono::nanoseconds by) {
        clock.advance(by);
        for (std::size_t i = 0; i < timers.size(); ++i) {
            if (due[i] <= clock.now())
                timers[i].second->perform();
        }
    }
    void fireTimer() {
        ASSERT_EQ(timers.size(), 1u);
        timers.front().second->perform();
    }
    bool timerCancelled() const { return !timers.empty() && timers.front().second->isCancelled(); }
    void deliver() {
        for (auto& d : deliveries)
            d();
        deliveries.clear();
    }
};

} // namespace

// An operation that finishes first wins, whatever it produced; the timer is cancelled.
TEST(AsyncDeadline, OperationFinishingFirstWinsAndCancelsTheTimer) {
    {
        ManualRace race;
        race.start(2.0, [](std::stop_token) { return 5; });
        race.runWorker();
        EXPECT_TRUE(race.timerCancelled());
        race.fireTimer(); // a cancelled timer does nothing
        race.deliver();
        ASSERT_EQ(race.outcomes.size(), 1u);
        EXPECT_EQ(race.outcomes[0].get(), 5);
    }
    {
        ManualRace race;
        race.start(2.0, [](std::stop_token) -> int { throw std::runtime_error("no window"); });
        race.runWorker();
        race.fireTimer();
        race.deliver();
        ASSERT_EQ(race.outcomes.size(), 1u);
        EXPECT_TRUE(race.outcomes[0].failedWith<std::runtime_error>());
        EXPECT_FALSE(race.outcomes[0].failedWith<AsyncDeadline::TimedOut>());
    }
}

// The limit passing first gives TimedOut and cancels the operation, whether or not the
// operation honours its stop token; its late value changes nothing.
TEST(AsyncDeadline, TimeoutWinsOverSlowOperationsThatHonourOrIgnoreCancellation) {
    for (bool honoursCancellation : {true, false}) {
        SCOPED_TRACE(honoursCancellation ? "honours" : "ignores");
        ManualRace race;
        bool sawStop = false;
        race.start(2.0, [&](std::stop_token token) {
            sawStop = token.stop_requested();
            if (honoursCancellation && sawStop)
                throw zs::CancellationError();
            return 99;
        });
        EXPECT_EQ(race.timers[0].first, 2s);
        race.advance(1999ms);
        race.deliver();
        EXPECT_TRUE(race.outcomes.empty()) << "nothing before the limit";
        race.advance(1ms);
        race.deliver();
        ASSERT_EQ(race.outcomes.size(), 1u);
        EXPECT_TRUE(race.outcomes[0].failedWith<AsyncDeadline::TimedOut>());
        race.runWorker();
        race.deliver();
        EXPECT_TRUE(sawStop) << "the losing operation's task is cancelled";
        EXPECT_EQ(race.outcomes.size(), 1u);
    }
}

TEST(AsyncDeadline, CallerCancellationDuringTheRaceEndsItAtOnce) {
    ManualRace race;
    bool sawStop = false;
    race.start(60.0, [&](std::stop_token token) {
        sawStop = token.stop_requested();
        return 1;
    });
    race.caller.request_stop();
    race.deliver();
    ASSERT_EQ(race.outcomes.size(), 1u);
    EXPECT_TRUE(race.outcomes[0].failedWith<zs::CancellationError>());
    EXPECT_TRUE(race.timerCancelled());
    race.runWorker();
    race.fireTimer();
    race.deliver();
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(race.outcomes.size(), 1u);
}

// Decided before the caller waits and before the worker and timer are registered: the outcome
// is handed over on installation and the late-registered timer and worker are cancelled.
TEST(AsyncDeadline, AlreadyCancelledCallerStillStartsTheOperationOnceInACancelledTask) {
    ManualRace race;
    race.caller.request_stop();
    int runs = 0;
    bool sawStop = false;
    race.start(2.0, [&](std::stop_token token) {
        ++runs;
        sawStop = token.stop_requested();
        return 3;
    });
    EXPECT_TRUE(race.timerCancelled());
    race.runWorker();
    race.deliver();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(sawStop);
    ASSERT_EQ(race.outcomes.size(), 1u);
    EXPECT_TRUE(race.outcomes[0].failedWith<zs::CancellationError>());
}

TEST(AsyncDeadline, WorkerThatFinishesBeforeTheTimerIsRegisteredCancelsItOnRegistration) {
    ManualRace race;
    AsyncDeadline::Environment env = race.environment();
    env.worker = zs::inlineExecutor;
    AsyncDeadline::run<int>(
        1.0, [](std::stop_token) { return 8; },
        [&](Outcome<int> o) { race.outcomes.push_back(std::move(o)); }, {}, env);
    EXPECT_TRUE(race.timerCancelled());
    race.deliver();
    ASSERT_EQ(race.outcomes.size(), 1u);
    EXPECT_EQ(race.outcomes[0].get(), 8);
}

TEST(AsyncDeadline, LimitsBecomeTimerDelays) {
    struct Row {
        const char* name;
        double seconds;
        std::chrono::nanoseconds delay;
    };
    const Row rows[] = {
        {"two_seconds", 2.0, 2s},
        {"fraction", 0.08, 80ms},
        {"zero", 0.0, 0ns},
        {"negative", -5.0, 0ns},
        {"nan", std::nan(""), 0ns},
        {"infinity_is_capped_not_overflowed", std::numeric_limits<double>::infinity(),
         std::chrono::nanoseconds(std::int64_t(100.0 * 365 * 24 * 3600 * 1e9))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AsyncDeadline::delayFor(row.seconds), row.delay);
    }
}

// A zero limit makes the timer due at once: the outcome is whichever reaches the lock first.
TEST(AsyncDeadline, ZeroLimitGoesToWhicheverOutcomeComesFirst) {
    for (bool timerFirst : {true, false}) {
        ManualRace race;
        race.start(0.0, [](std::stop_token) { return 4; });
        EXPECT_EQ(race.timers[0].first, 0ns);
        if (timerFirst) {
            race.fireTimer();
            race.runWorker();
        } else {
            race.runWorker();
            race.fireTimer();
        }
        race.deliver();
        ASSERT_EQ(race.outcomes.size(), 1u);
        EXPECT_EQ(race.outcomes[0].failedWith<AsyncDeadline::TimedOut>(), timerFirst);
    }
}

// The operation, the timer and the caller's cancellation offer their outcomes at the same moment
// from three threads: the caller is resumed exactly once every time.
TEST(AsyncDeadline, SimultaneousOutcomesFromThreeThreadsResumeTheCallerOnce) {
    std::atomic<int> wins[3] = {0, 0, 0};
    for (int round = 0; round < 300; ++round) {
        ManualRace race;
        std::atomic<int> completions{0};
        std::optional<Outcome<int>> got;
        AsyncDeadline::Environment env = race.environment();
        env.completion = zs::inlineExecutor;
        AsyncDeadline::run<int>(
            1.0, [](std::stop_token) { return 1; },
            [&](Outcome<int> o) {
                completions.fetch_add(1);
                got = std::move(o);
            },
            race.caller.get_token(), env);
        std::barrier start(3);
        std::thread a([&] {
            start.arrive_and_wait();
            race.workers[0]();
        });
        std::thread b([&] {
            start.arrive_and_wait();
            race.timers[0].second->perform();
        });
        std::thread c([&] {
            start.arrive_and_wait();
            race.caller.request_stop();
        });
        a.join();
        b.join();
        c.join();
        ASSERT_EQ(completions.load(), 1) << "round " << round;
        if (got->hasValue())
            wins[0]++;
        else if (got->failedWith<AsyncDeadline::TimedOut>())
            wins[1]++;
        else if (got->failedWith<zs::CancellationError>())
            wins[2]++;
    }
    EXPECT_EQ(wins[0] + wins[1] + wins[2], 300);
}

// With the standard environment the outcome arrives on the main thread, and a slow operation
// loses to a short limit on the shared timer queue.
TEST(AsyncDeadline, StandardEnvironmentDeliversOnTheMainThread) {
    std::optional<Outcome<int>> fast, slow;
    std::thread::id fastThread;
    AsyncDeadline::run<int>(
        2.0, [](std::stop_token) { return 10; },
        [&](Outcome<int> o) {
            fastThread = std::this_thread::get_id();
            fast = std::move(o);
        });
    AsyncDeadline::run<int>(
        0.01,
        [](std::stop_token token) {
            // Sleeps in small steps so the test does not hold a worker after it lost.
            for (int i = 0; i < 500 && !token.stop_requested(); ++i)
                std::this_thread::sleep_for(1ms);
            return 11;
        },
        [&](Outcome<int> o) { slow = std::move(o); });
    EXPECT_TRUE(zs::testing::runEventsUntil([&] { return fast && slow; }));
    ASSERT_TRUE(fast && slow);
    EXPECT_EQ(fast->get(), 10);
    EXPECT_EQ(fastThread, std::this_thread::get_id());
    EXPECT_TRUE(slow->failedWith<AsyncDeadline::TimedOut>());
}
