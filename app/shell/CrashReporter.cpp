/*
 * Writes a crash report from inside a signal handler. install() does the preparation in normal
 * context: it copies the file prefix and version line into static buffers, loads the unwinder, and
 * sets the alternate stack before the handlers that use it. On a fatal signal the handler
 * assembles a path from those buffers, writes the report and raises the signal again.
 */
#include "CrashReporter.h"

#include "UniqueFd.h"

#include <array>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace zs::CrashReporter {

namespace {

constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;

// Everything the handler needs is prepared here beforehand: it may not allocate.
char g_prefix[1024];
char g_header[512];
alignas(16) char g_alternateStack[64 * 1024];

// Expects a terminated string in the buffer and adds to its end. Text that does not fit is cut,
// with one byte kept for the terminator.
void append(char* buffer, std::size_t size, const char* text) {
    std::size_t used = std::strlen(buffer);
    while (*text && used + 1 < size)
        buffer[used++] = *text++;
    buffer[used] = '\0';
}

// Digits come out lowest first and are then reversed: 507 is collected as 7, 0, 5. The loop runs
// at least once, so 0 gives "0".
void appendNumber(char* buffer, std::size_t size, unsigned long long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && n < 23);
    char text[24];
    for (int i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    text[n] = '\0';
    append(buffer, size, text);
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void onFatalSignal(int signal) {
    const int savedErrno = errno;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);

    // The 64 extra bytes hold two numbers of up to 20 digits, the underscore, ".log" and the
    // terminator, 46 at most.
    char path[sizeof g_prefix + 64];
    path[0] = '\0';
    append(path, sizeof path, g_prefix);
    appendNumber(path, sizeof path, static_cast<unsigned long long>(now.tv_sec));
    append(path, sizeof path, "_");
    appendNumber(path, sizeof path, static_cast<unsigned long long>(getpid()));
    append(path, sizeof path, ".log");

    // O_EXCL makes the open fail when the name exists, so an earlier report is not overwritten.
    // Without a file the report is skipped, and the signal is still raised below.
    if (UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)); fd) {
        char line[128];
        line[0] = '\0';
        append(line, sizeof line, "Fatal signal ");
        appendNumber(line, sizeof line, static_cast<unsigned long long>(signal));
        append(line, sizeof line, " (");
        append(line, sizeof line, signalName(signal));
        append(line, sizeof line, ")\n");
        writeAll(fd.get(), std::string_view(line));
        writeAll(fd.get(), std::string_view(g_header));
        writeAll(fd.get(), std::string_view("Backtrace:\n"));
        void* frames[kMaxFrames];
        const int count = backtrace(frames, kMaxFrames);
        // Writes straight to the descriptor; backtrace_symbols() would allocate its result.
        backtrace_symbols_fd(frames, count, fd.get());
    }
    errno = savedErrno;
    // The handler was reset on entry: raising again ends the process with the original signal.
    ::raise(signal);
}

} // namespace

bool install(const std::filesystem::path& folder, const std::string& version) {
    const std::string prefix = (folder / kFilePrefix).string();
    const std::string header = "Version: " + version + "\n";
    // The added 1 is the terminator, so the longest prefix is 1023 bytes. Both lengths are tested
    // before either buffer changes.
    if (prefix.size() + 1 > sizeof g_prefix || header.size() + 1 > sizeof g_header)
        return false;
    std::memcpy(g_prefix, prefix.c_str(), prefix.size() + 1);
    std::memcpy(g_header, header.c_str(), header.size() + 1);

    // The first backtrace() loads its unwinder, which may allocate: never inside the handler.
    void* warmUp[2];
    backtrace(warmUp, 2);

    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    // A stack overflow leaves no room to run the handler on the faulting stack.
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action that the final raise relies on, and SA_ONSTACK
    // selects the alternate stack.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    bool installed = true;
    // The call stands before the && so that the remaining signals are still tried after one fails.
    for (int signal : kSignals)
        installed = sigaction(signal, &action, nullptr) == 0 && installed;
    return installed;
}

} // namespace zs::CrashReporter
