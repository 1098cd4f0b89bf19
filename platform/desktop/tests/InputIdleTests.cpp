/*
 * Checks the idle time reported by the X server, then the replacement of the shared source by a
 * fake for tests.
 */
#include "FakeInputIdle.h"
#include "InputIdle.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace zs {
namespace {

TEST(X11InputIdle, TheServerCountsTheIdleTime) {
    const auto first = InputIdle::shared()->secondsSinceLastInput();
    ASSERT_TRUE(first);
    EXPECT_GE(*first, 0);
    // Without input the idle time can only grow, so the second reading must not be smaller.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto second = InputIdle::shared()->secondsSinceLastInput();
    ASSERT_TRUE(second);
    EXPECT_GE(*second, *first); // no input came in between
}

TEST(InputIdle, AStandInAnswersUntilItIsRemoved) {
    auto fake = std::make_shared<testing::FakeInputIdle>();
    fake->seconds = 12.5;
    InputIdle::setSharedForTesting(fake);
    EXPECT_EQ(InputIdle::shared()->secondsSinceLastInput(), 12.5);
    // A negative value makes the fake answer with no value, as a source that can't tell would.
    fake->seconds = -1;
    EXPECT_FALSE(InputIdle::shared()->secondsSinceLastInput());
    // Null brings the real source back; without it, later tests would still read the fake.
    InputIdle::setSharedForTesting(nullptr);
    EXPECT_NE(InputIdle::shared(), fake);
}

} // namespace
} // namespace zs
