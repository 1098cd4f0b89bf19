#pragma once

#include <filesystem>
#include <string>

namespace zs {

/// Writes a short report into a folder when the process dies of a fatal signal (SIGSEGV,
/// SIGBUS, SIGILL, SIGFPE, SIGABRT): the signal, the application's version and a backtrace.
/// Nothing is uploaded. The handler does only async-signal-safe work, then lets the signal
/// end the process as it would have without it.
namespace CrashReporter {

/// Installs the handlers; reports go to "<folder>/ZentoScreenshot_crash_<seconds>_<pid>.log".
/// The version text is written into every report. False when the folder path is too long or
/// a handler could not be installed. A later call replaces the folder and version.
bool install(const std::filesystem::path& folder, const std::string& version);

/// The report file name prefix.
inline constexpr const char* kFilePrefix = "ZentoScreenshot_crash_";

} // namespace CrashReporter
} // namespace zs
