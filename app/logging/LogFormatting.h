#pragma once

#include "LogRecord.h"

#include <string>

namespace zs {

/// Turns a record into one line of text without a line terminator.
class LogFormatting {
public:
    virtual ~LogFormatting() = default;
    virtual std::string format(const LogRecord& record) const = 0;
    /// Appends the line to out; formatters on a hot path override it to reuse out's storage.
    virtual void formatInto(std::string& out, const LogRecord& record) const {
        out += format(record);
    }
};

} // namespace zs
