/*
 * Checks that CancelEditManger::shared() returns the same object each time and that its four flags
 * tested here start false.
 */
#include "CancelEditManger.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

TEST(CancelEditManger, OneSharedObjectWhoseFlagsStartFalse) {
    auto& flags = CancelEditManger::shared();
    EXPECT_EQ(&flags, &CancelEditManger::shared());
    EXPECT_FALSE(flags.isActiveCapturer);
    EXPECT_FALSE(flags.isColorPanelActive);
    EXPECT_FALSE(flags.saveLockEdit);
    EXPECT_FALSE(flags.isSelectEdit);
}

} // namespace
} // namespace zs
