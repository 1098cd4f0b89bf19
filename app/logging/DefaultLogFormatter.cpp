/*
 * Renders a log record as bracketed time, level, file with line and function, followed by the
 * message. format() starts from an empty string and delegates to formatInto(), which appends to
 * what the caller's string already holds.
 */
#include "DefaultLogFormatter.h"

#include "LogTime.h"

#include <charconv>
#include <string_view>

namespace zs {

namespace {

// The last path component, trailing slashes ignored; the whole text when it has no slash.
std::string_view lastComponent(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    // Reached for an empty path or one made of slashes alone: "///" gives "/".
    if (end == 0)
        return path.empty() ? path : path.substr(0, 1);
    std::string_view trimmed = path.substr(0, end);
    std::size_t slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace

std::string DefaultLogFormatter::format(const LogRecord& record) const {
    std::string out;
    formatInto(out, record);
    return out;
}

void DefaultLogFormatter::formatInto(std::string& out, const LogRecord& record) const {
    char number[24];
    auto [end, ec] = std::to_chars(number, number + sizeof number, record.line);
    std::string_view file = lastComponent(record.file);
    std::string_view level = label(record.level);
    // The 40 covers 23 timestamp characters and 13 of punctuation, leaving 4 for the line number;
    // a longer one merely lets the string grow.
    out.reserve(out.size() + 40 + level.size() + file.size() + record.function.size() +
                record.message.size());
    out += '[';
    LogTime::appendTimestamp(out, record.date);
    out += "] [";
    out += level;
    out += "] [";
    out += file;
    out += ':';
    out.append(number, end);
    out += "] [";
    out += record.function;
    out += "] ";
    out += record.message;
}

} // namespace zs
