#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace zs {

/// Owns a file descriptor and closes it once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);
    /// Closes now and reports what close() said: false with errno set when it failed (the
    /// descriptor is gone either way on Linux); true when it succeeded or nothing was open.
    bool close();

private:
    int m_fd = -1;
};

/// read() that retries when a signal interrupts it; -1 with errno set on any other error.
ssize_t readSome(int fd, void* buffer, std::size_t size);

/// Reads until `size` bytes or the end of the file; returns how many arrived, or -1 with errno
/// set. Signals and short reads do not end it early.
ssize_t readFully(int fd, void* buffer, std::size_t size);

/// Appends everything up to the end of the file to `bytes`; false with errno set on an error
/// (what arrived before it stays appended).
bool readAll(int fd, std::string& bytes);

/// Writes every byte, through signals and short writes; false with errno set on an error
/// (ENOSPC when the descriptor takes nothing).
bool writeAll(int fd, const void* data, std::size_t size);
inline bool writeAll(int fd, std::string_view bytes) {
    return writeAll(fd, bytes.data(), bytes.size());
}

} // namespace zs
