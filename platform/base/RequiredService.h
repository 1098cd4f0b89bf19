#pragma once

#include <string_view>

namespace zs {

/// Ends the program with a message naming the missing service. Only for programming errors.
[[noreturn]] void failMissingService(std::string_view what) noexcept;

/// Checks once, where an object receives it, that a required injected service (a pointer, a
/// smart pointer or a std::function) is there, so that its uses need no null checks. A
/// missing one stops the program at once with its name, in every build, instead of a null
/// call somewhere later.
template <typename Service>
void requireService(const Service& service, std::string_view what) noexcept {
    if (!service)
        failMissingService(what);
}

} // namespace zs

/// requireService with the expression's own text as the name.
#define ZS_REQUIRE_SERVICE(service) ::zs::requireService((service), #service)
