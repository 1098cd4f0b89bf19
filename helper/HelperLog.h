#pragma once

// The helper's log: one line on standard error, which systemd puts in the journal. Used for
// start-up failures and for the refusals an administrator should be able to see.

#include <string_view>

namespace zs {

/// Control characters in the message are written as "?".
void helperLog(std::string_view message);

} // namespace zs
