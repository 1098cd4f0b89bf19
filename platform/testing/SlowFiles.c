// Preloaded into the program by its tests, to play a slow disk. Every open of a file whose
// path contains ZS_STALLED_PATH waits ZS_STALLED_MS milliseconds first, as on a hung network
// file system; every write to a file below ZS_SLOW_WRITE_FOLDER takes at most 256 KiB and
// 20 ms, so that a large file is written over a while.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void pauseFor(long ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

ssize_t write(int fd, const void* data, size_t size) {
    ssize_t (*next)(int, const void*, size_t) =
        (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* folder = getenv("ZS_SLOW_WRITE_FOLDER");
    if (folder && *folder && size > 0) {
        char link[64];
        char path[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(link, path, sizeof path - 1);
        if (length > 0) {
            path[length] = 0;
            if (strncmp(path, folder, strlen(folder)) == 0) {
                pauseFor(20);
                if (size > 256 * 1024)
                    size = 256 * 1024;
            }
        }
    }
    return next(fd, data, size);
}

static void stallFor(const char* path) {
    const char* part = getenv("ZS_STALLED_PATH");
    const char* ms = getenv("ZS_STALLED_MS");
    if (!path || !part || !*part || !ms || !strstr(path, part))
        return;
    pauseFor(atol(ms));
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    stallFor(path);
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
    stallFor(path);
    int (*next)(int, const char*, int, ...) =
        (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    return next(folder, path, flags, mode);
}
