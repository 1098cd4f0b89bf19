#pragma once

#include <string_view>

namespace zs {

/// The application's one log call: writes the message at level info through the shared logger.
/// Thread-safe; never throws.
void logPrint(std::string_view message);

} // namespace zs
