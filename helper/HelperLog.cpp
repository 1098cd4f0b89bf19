#include "HelperLog.h"

#include <cstdio>
#include <string>

namespace zs {

void helperLog(std::string_view message) {
    // One write per line, so lines of different threads never interleave. Messages carry paths
    // that a peer chose: a control byte in one must not forge a line of its own.
    std::string line = "ZentoUpdaterTool: ";
    for (const char c : message)
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace zs
