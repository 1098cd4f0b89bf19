/*
 * Checks that ZS_REQUIRE_SERVICE lets a set pointer, function or shared pointer pass and ends the
 * process with a message when one is empty.
 */
#include "RequiredService.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(RequiredService, PresentServicesPass) {
    int value = 0;
    const std::function<void()> call = [] {};
    const auto shared = std::make_shared<int>(1);
    ZS_REQUIRE_SERVICE(&value);
    ZS_REQUIRE_SERVICE(call);
    ZS_REQUIRE_SERVICE(shared);
}

TEST(RequiredServiceDeathTest, AMissingServiceStopsWithItsName) {
    // This style runs the test binary afresh for the child process, which does not depend on the
    // threads of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each check is wrapped in a function so that the macro runs inside EXPECT_DEATH, not while
    // the table is built.
    const struct {
        const char* name;
        std::function<void()> check;
    } rows[] = {
        {"nullPointer", [] { ZS_REQUIRE_SERVICE(static_cast<int*>(nullptr)); }},
        {"emptyFunction", [] { ZS_REQUIRE_SERVICE(std::function<void()>()); }},
        {"emptySharedPointer", [] { ZS_REQUIRE_SERVICE(std::shared_ptr<int>()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DEATH(row.check(), "A required service is missing: .+");
    }
}

} // namespace
