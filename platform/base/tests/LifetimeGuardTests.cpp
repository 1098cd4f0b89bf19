#include "LifetimeGuard.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// An object that queues work referring to itself, as the guard's users do.
struct Owner {
    std::function<void()> queueIncrement() {
        return [this, alive = m_lifetime.token()] {
            if (alive)
                ++count;
        };
    }
    int count = 0;
    zs::LifetimeGuard m_lifetime;
};

TEST(LifetimeGuard, QueuedWorkRunsOnlyWhileItsOwnerLives) {
    std::vector<std::function<void()>> queue;
    std::optional<Owner> owner(std::in_place);
    queue.push_back(owner->queueIncrement());
    queue.push_back(owner->queueIncrement());
    queue[0]();
    EXPECT_EQ(owner->count, 1);

    const zs::LifetimeGuard::Token token = owner->m_lifetime.token();
    EXPECT_TRUE(token);
    owner.reset();
    EXPECT_FALSE(token);
    queue[1](); // would write to freed memory without the guard (the sanitizer build sees it)

    EXPECT_FALSE(zs::LifetimeGuard::Token()) << "a default token belongs to nobody";
}

} // namespace
