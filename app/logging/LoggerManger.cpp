#include "LoggerManger.h"

#include <cstdio>
#include <string>

namespace zs {

void logPrint(std::string_view message) {
    std::string line(message);
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace zs
