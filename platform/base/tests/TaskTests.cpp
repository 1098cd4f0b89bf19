/*
 * Checks how a Task moves from its body to its completion. The body runs on one executor, its
 * value or exception becomes an Outcome, and the completion receives that on a second executor.
 * ManualExecutor makes both steps run on demand, inlineExecutor makes them immediate, and the last
 * test uses the real queues.
 */
#include "Task.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using zs::Outcome;
using zs::Task;

namespace {

// Holds submitted work until the test runs it, so the order of events is the test's choice.
struct ManualExecutor {
    std::vector<std::function<void()>> pending;
    // The returned function refers to this object, which must therefore outlive every task that
    // may still submit to it.
    zs::Executor executor() {
        return [this](std::function<void()> block) { pending.push_back(std::move(block)); };
    }
    void runAll() {
        while (!pending.empty()) {
            // The block is moved out and erased before it runs because it may submit more work.
            // That would grow the vector and invalidate a reference into it; the loop then picks
            // the new work up too, in order of submission.
            auto block = std::move(pending.front());
            pending.erase(pending.begin());
            block();
        }
    }
};

} // namespace

TEST(Task, DeliversValueAndErrorOnTheCompletionExecutor) {
    ManualExecutor work, completions;
    std::optional<Outcome<int>> got;
    auto ok = Task<int>::start([](std::stop_token) { return 42; },
                               [&](Outcome<int> o) { got = std::move(o); }, work.executor(),
                               completions.executor());
    // Running the body finishes the task and merely queues the completion, so got stays empty
    // until the second executor runs.
    work.runAll();
    EXPECT_TRUE(ok.isFinished());
    EXPECT_FALSE(got.has_value()) << "the completion waits for its own executor";
    completions.runAll();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->get(), 42);

    std::optional<Outcome<void>> failed;
    // With both executors inline, the body and the completion have run by the time start()
    // returns, so the result can be checked at once.
    Task<void>::start([](std::stop_token) { throw std::runtime_error("boom"); },
                      [&](Outcome<void> o) { failed = std::move(o); }, zs::inlineExecutor,
                      zs::inlineExecutor);
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->hasValue());
    EXPECT_TRUE(failed->failedWith<std::runtime_error>());
    EXPECT_FALSE(failed->failedWith<zs::CancellationError>());
    EXPECT_THROW(failed->get(), std::runtime_error);
}

TEST(Task, CancelReachesTheBodyThroughItsStopToken) {
    ManualExecutor work;
    std::optional<Outcome<std::string>> got;
    auto task = Task<std::string>::start(
        [](std::stop_token token) -> std::string {
            if (token.stop_requested())
                throw zs::CancellationError();
            return "ran";
        },
        [&](Outcome<std::string> o) { got = std::move(o); }, work.executor(), zs::inlineExecutor);
    task.cancel();
    // A second cancel must be harmless. Both come before runAll(), so the body cannot have started
    // yet.
    task.cancel();
    EXPECT_TRUE(task.isCancelled());
    work.runAll();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->failedWith<zs::CancellationError>());
}

TEST(Task, DefaultsRunOnTheGlobalQueueAndCompleteOnTheMainQueue) {
    std::thread::id bodyThread;
    std::optional<int> got;
    std::thread::id completionThread;
    Task<int>::start(
        [&](std::stop_token) {
            bodyThread = std::this_thread::get_id();
            return 7;
        },
        [&](Outcome<int> o) {
            got = o.get();
            completionThread = std::this_thread::get_id();
        });
    // The completion is queued for this thread and runs when the loop drains the main queue;
    // simply sleeping would never deliver it. The deadline turns a lost completion into a failure
    // instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!got && std::chrono::steady_clock::now() < deadline) {
        zs::DispatchQueue::drainMainQueue();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(got, 7);
    EXPECT_NE(bodyThread, std::this_thread::get_id());
    EXPECT_EQ(completionThread, std::this_thread::get_id());
}
