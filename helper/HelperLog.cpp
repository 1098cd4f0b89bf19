#include "HelperLog.h"

#include <cstdio>
#include <string>

namespace zs {

void helperLog(std::string_view message) {
    // One write per line, so lines of different threads never interleave.
    std::string line = "ZentoUpdaterTool: ";
    line.append(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace zs
