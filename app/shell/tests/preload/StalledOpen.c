// Preloaded into the program by its tests: every open of a file whose path contains
// ZS_STALLED_PATH waits ZS_STALLED_MS milliseconds first, as on a hung network file system.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Returns at once unless both variables are set, the part is not empty and the path contains it;
// strstr finds an empty part in every path.
static void stallFor(const char* path) {
    const char* part = getenv("ZS_STALLED_PATH");
    const char* ms = getenv("ZS_STALLED_MS");
    if (!path || !part || !*part || !ms || !strstr(path, part))
        return;
    const long wait = atol(ms);
    // 1500 ms becomes 1 second and 500000000 nanoseconds.
    struct timespec pause = {wait / 1000, (wait % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the rest in pause, so the loop goes on with what
    // remains.
    while (nanosleep(&pause, &pause) != 0) {
    }
}

static mode_t modeOf(int flags, va_list arguments) {
    // The mode argument exists only with these flags. O_TMPFILE shares a bit with O_DIRECTORY, so
    // its whole mask is compared.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    stallFor(path);
    // RTLD_NEXT finds the definition after this library's own; a plain call to open would enter
    // this function again.
    int (*next)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    stallFor(path);
    int (*next)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    return next(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    // The path is matched as passed, so a relative one is not joined to the folder's path first.
    stallFor(path);
    int (*next)(int, const char*, int, ...) =
        (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    return next(folder, path, flags, mode);
}
