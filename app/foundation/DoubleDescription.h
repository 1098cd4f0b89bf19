#pragma once

#include <string>

namespace zs {

/// A double in its default decimal form as log lines and error texts show it: the shortest
/// text that reads back the same value, with ".0" on whole numbers ("3.0", "0.0004", "nan",
/// "inf", "1e-05").
std::string doubleDescription(double value);

} // namespace zs
