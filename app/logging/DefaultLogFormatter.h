#pragma once

#include "LogFormatting.h"

namespace zs {

/// "[yyyy-MM-dd HH:mm:ss.SSS] [LEVEL] [file:line] [function] message", in local time of the
/// zone current at formatting; nothing is escaped or shortened.
class DefaultLogFormatter final : public LogFormatting {
public:
    std::string format(const LogRecord& record) const override;
    void formatInto(std::string& out, const LogRecord& record) const override;
};

} // namespace zs
