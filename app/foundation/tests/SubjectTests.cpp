/*
 * Pins the delivery rules of a value broadcaster and its subscription handles. Handlers run in the
 * order they subscribed, and a value reaches those subscribed when it was sent and not cancelled
 * before their turn. A subscription ends on cancel() or when its handle is destroyed.
 */
#include "Subject.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

TEST(Subject, DeliversInOrderWithoutReplayUntilCancelled) {
    zs::Subject<std::string> subject;
    subject.send("before anyone listens");
    std::vector<std::string> log;
    zs::Subscription a = subject.subscribe([&](const std::string& v) { log.push_back("a:" + v); });
    zs::Subscription b = subject.subscribe([&](const std::string& v) { log.push_back("b:" + v); });
    subject.send("1");
    a.cancel();
    subject.send("2");
    {
        // Moving hands the subscription over without ending it: "3" still arrives once, then the
        // end of this block destroys the handle and "4" reaches nobody.
        zs::Subscription moved = std::move(b);
        subject.send("3");
    }
    subject.send("4");
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "b:2", "b:3"}));
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(Subject, HandlersMayChangeSubscriptionsWhileAValueIsDelivered) {
    zs::Subject<int> subject;
    std::vector<std::string> log;
    zs::Subscription second;
    std::optional<zs::Subscription> late;
    zs::Subscription first = subject.subscribe([&](int v) {
        log.push_back("first:" + std::to_string(v));
        second.cancel(); // cancelled before its turn: it must not see this value
        // The handler added during send(1) must not receive 1; the guard keeps send(2) from
        // replacing it.
        if (!late)
            late = subject.subscribe([&](int w) { log.push_back("late:" + std::to_string(w)); });
    });
    second = subject.subscribe([&](int v) { log.push_back("second:" + std::to_string(v)); });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(log, (std::vector<std::string>{"first:1", "first:2", "late:2"}));
}

TEST(Subject, SubscriptionMayOutliveItsSubject) {
    zs::Subscription keep;
    {
        zs::Subject<int> subject;
        keep = subject.subscribe([](int) {});
    }
    keep.cancel();
    SUCCEED();
}
