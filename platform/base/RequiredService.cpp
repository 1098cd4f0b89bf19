#include "RequiredService.h"

#include <cstdio>
#include <cstdlib>

namespace zs {

void failMissingService(std::string_view what) noexcept {
    std::fprintf(stderr, "A required service is missing: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace zs
