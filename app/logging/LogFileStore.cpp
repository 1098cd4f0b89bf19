#include "LogFileStore.h"

#include "LogTime.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace zs {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxArchiveNameCounter = 10'000;

LogTimePoint toTimePoint(const struct timespec& ts) {
    auto since = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    return LogTimePoint(std::chrono::duration_cast<LogTimePoint::duration>(since));
}

// A move that refuses to replace an existing destination. File systems without
// RENAME_NOREPLACE get the same guarantee from link + unlink.
int moveNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (::unlink(from.c_str()) != 0) {
        int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

// Whether create_directories could make the folder, found without making anything: the
// nearest existing ancestor must be a folder we may add to, and no entry on the way may be
// something else (a file, a dangling link).
int folderCannotBeMade(const fs::path& folder) {
    std::error_code ec;
    fs::path probe = folder;
    while (!probe.empty()) {
        const fs::file_status status = fs::status(probe, ec);
        if (fs::exists(status)) {
            if (!fs::is_directory(status))
                return probe == folder ? EEXIST : ENOTDIR;
            if (probe != folder && ::access(probe.c_str(), W_OK | X_OK) != 0)
                return errno;
            return 0;
        }
        if (fs::exists(fs::symlink_status(probe, ec)))
            return EEXIST;
        if (!probe.has_relative_path() || probe.parent_path() == probe)
            break;
        probe = probe.parent_path();
    }
    return 0;
}

struct Candidate {
    fs::path path;
    LogTimePoint modified;
};

} // namespace

LogFileStore::LogFileStore(LogConfiguration configuration, LogClock clock)
    : m_configuration(std::move(configuration)), m_clock(std::move(clock)) {}

LogFileStore::~LogFileStore() = default;

std::variant<std::unique_ptr<LogFileStore>, LogError>
LogFileStore::create(LogConfiguration configuration, LogClock clock) {
    std::unique_ptr<LogFileStore> store(
        new LogFileStore(std::move(configuration), std::move(clock)));
    // The folder and the day's file are made by the first line: a store that is replaced
    // before it writes leaves no empty log behind. A folder that could never be made is
    // reported now all the same.
    if (auto error = store->checkDirectory())
        return *error;
    store->locateActiveFile(store->now());
    store->pruneArchives();
    return store;
}

LogTimePoint LogFileStore::now() const {
    return m_clock ? m_clock() : std::chrono::system_clock::now();
}

std::optional<LogError> LogFileStore::reconfigure(LogConfiguration configuration) {
    if (auto error = close())
        return error;
    m_configuration = std::move(configuration);
    locateActiveFile(now());
    if (auto error = checkDirectory())
        return error;
    pruneArchives();
    return std::nullopt;
}

std::optional<LogError> LogFileStore::checkDirectory() const {
    if (!m_configuration.fileEnabled)
        return std::nullopt;
    if (const int error = folderCannotBeMade(m_configuration.directory))
        return LogError::fromErrno(error, m_configuration.directory);
    return std::nullopt;
}

void LogFileStore::locateActiveFile(LogTimePoint time) {
    m_activeDay = LogTime::dayText(time);
    m_activeURL = m_configuration.directory /
                  (m_configuration.fileNamePrefix + "_" + *m_activeDay + "_active.log");
}

std::optional<LogError> LogFileStore::ensureDirectory() {
    std::error_code ec;
    fs::create_directories(m_configuration.directory, ec);
    if (ec)
        return LogError::fromErrno(ec.value(), m_configuration.directory);
    return std::nullopt;
}

std::optional<LogError> LogFileStore::openActiveFile(LogTimePoint time) {
    std::string day = LogTime::dayText(time);
    fs::path location =
        m_configuration.directory / (m_configuration.fileNamePrefix + "_" + day + "_active.log");

    int fd = -1;
    struct stat st {};
    if (::stat(location.c_str(), &st) != 0 && errno == ENOENT) {
        const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
        fd = ::open(location.c_str(), flags, 0644);
        if (fd < 0 && errno == ENOENT) {
            // The folder went away under us (cleaned up by someone else): make it again rather
            // than lose every line until the next day.
            if (!ensureDirectory())
                fd = ::open(location.c_str(), flags, 0644);
        }
        if (fd < 0)
            return LogError::cannotCreateFile(location, errno);
    }
    m_activeURL = location;
    m_activeDay = day;
    if (fd < 0) {
        // Non-blocking, so a named pipe at the name fails at once (no reader) or at the seek
        // below instead of holding the queue, and with it every logging thread, for good.
        fd = ::open(location.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return LogError::fromErrno(errno, location);
    }
    // O_APPEND puts every write at the end; the seek only reports a handle that cannot seek.
    UniqueFd handle(fd);
    if (::lseek(handle.get(), 0, SEEK_END) < 0)
        return LogError::fromErrno(errno, location);
    m_handle = std::move(handle);
    return std::nullopt;
}

std::optional<LogError> LogFileStore::closeHandle() {
    if (!m_handle)
        return std::nullopt;
    if (::fsync(m_handle.get()) != 0 && errno != EINVAL)
        return LogError::fromErrno(errno, m_activeURL.value_or(fs::path()));
    // Linux releases the descriptor even when close reports an error: never close it twice.
    if (!m_handle.close() && errno != EINTR)
        return LogError::fromErrno(errno, m_activeURL.value_or(fs::path()));
    return std::nullopt;
}

std::optional<LogError> LogFileStore::synchronize() {
    if (m_handle && ::fsync(m_handle.get()) != 0 && errno != EINVAL)
        return LogError::fromErrno(errno, m_activeURL.value_or(fs::path()));
    return std::nullopt;
}

std::optional<LogError> LogFileStore::close() {
    if (auto error = closeHandle())
        return error;
    m_activeURL.reset();
    m_activeDay.reset();
    return std::nullopt;
}

std::optional<LogError> LogFileStore::archiveActiveFile(std::string_view reason) {
    if (!m_activeURL)
        return std::nullopt;
    if (auto error = closeHandle())
        return error;
    LogTimePoint time = now();
    std::string day = m_activeDay ? *m_activeDay : LogTime::dayText(time);
    std::string base = m_configuration.fileNamePrefix + "_" + day + "_" +
                       LogTime::archiveTimeText(time) + "_" + std::string(reason);
    struct stat st {};
    if (::lstat(m_activeURL->c_str(), &st) == 0) {
        fs::path destination = m_configuration.directory / (base + ".log");
        // Two rotations in the same millisecond would pick the same name; the counter keeps
        // the second archive instead of failing its write.
        for (int counter = 1;; ++counter) {
            int error = moveNoReplace(*m_activeURL, destination);
            if (error == 0)
                break;
            if (error != EEXIST || counter > kMaxArchiveNameCounter)
                return LogError::fromErrno(error, destination);
            destination =
                m_configuration.directory / (base + "_" + std::to_string(counter) + ".log");
        }
    }
    m_activeURL.reset();
    m_activeDay.reset();
    pruneArchives();
    return std::nullopt;
}

std::optional<LogError> LogFileStore::write(std::string_view line, LogTimePoint date) {
    std::string terminated;
    terminated.reserve(line.size() + 1);
    terminated.append(line);
    terminated += '\n';
    LogLine one{terminated, date};
    auto failures = writeLines(std::span<const LogLine>(&one, 1));
    if (failures.empty())
        return std::nullopt;
    return std::move(failures.front());
}

std::int64_t LogFileStore::measureActiveFile() {
    // Measured on the open file (one fstat, no path walk): the same file as at activeURL until
    // someone removes or replaces it, which leaves it without a name.
    struct stat st {};
    if (m_handle && ::fstat(m_handle.get(), &st) == 0) {
        if (st.st_nlink > 0)
            return st.st_size;
        // Lines written to a file without a name are lost: reopen at the location.
        m_handle.reset();
    }
    if (::stat(m_activeURL->c_str(), &st) == 0)
        return st.st_size;
    return 0;
}

std::optional<LogError> LogFileStore::appendPending(std::vector<struct iovec>& pending) {
    std::size_t first = 0;
    std::optional<LogError> failure;
    while (first < pending.size()) {
        int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
        ssize_t written = ::writev(m_handle.get(), pending.data() + first, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure = LogError::fromErrno(errno, *m_activeURL);
            break;
        }
        auto left = static_cast<std::size_t>(written);
        while (first < pending.size() && left >= pending[first].iov_len) {
            left -= pending[first].iov_len;
            ++first;
        }
        if (first < pending.size() && left > 0) {
            pending[first].iov_base = static_cast<char*>(pending[first].iov_base) + left;
            pending[first].iov_len -= left;
        }
    }
    pending.clear();
    return failure;
}

std::vector<LogError> LogFileStore::writeLines(std::span<const LogLine> lines) {
    std::vector<LogError> failures;
    if (!m_configuration.fileEnabled)
        return failures;
    // Lines that passed their checks and wait for the one append of their run. The size check
    // of each line counts the bytes of the lines before it in the run; the file is measured
    // again after every rotation and at the start of every run.
    std::vector<struct iovec> pending;
    std::int64_t pendingBytes = 0;
    std::optional<std::int64_t> measured;
    auto append = [&] {
        if (!pending.empty()) {
            if (auto failure = appendPending(pending))
                failures.push_back(std::move(*failure));
        }
        pendingBytes = 0;
        measured.reset();
    };

    for (const LogLine& line : lines) {
        const auto byteCount = static_cast<std::int64_t>(line.terminated.size());
        std::string day = LogTime::dayText(line.date);
        std::optional<LogError> failure;
        if (!m_activeDay || *m_activeDay != day) {
            append();
            failure = archiveActiveFile("date");
            if (!failure)
                failure = openActiveFile(line.date);
        } else if (m_activeURL) {
            if (!measured)
                measured = measureActiveFile();
            if (*measured + pendingBytes + byteCount > m_configuration.maxFileSize) {
                append();
                failure = archiveActiveFile("size");
                if (!failure)
                    failure = openActiveFile(line.date);
            }
        }
        if (!failure && !m_handle) {
            append();
            failure = openActiveFile(line.date);
        }
        if (failure) {
            failures.push_back(std::move(*failure));
            continue;
        }
        if (!m_handle)
            continue;
        if (!measured)
            measured = measureActiveFile();
        if (!m_handle) {
            // The measurement found the file gone: open it again at its location.
            if (auto reopen = openActiveFile(line.date)) {
                failures.push_back(std::move(*reopen));
                continue;
            }
            measured = 0;
        }
        auto* data = const_cast<char*>(line.terminated.data());
        if (!pending.empty() &&
            static_cast<char*>(pending.back().iov_base) + pending.back().iov_len == data)
            pending.back().iov_len += line.terminated.size();
        else
            pending.push_back({data, line.terminated.size()});
        pendingBytes += byteCount;
    }
    append();
    return failures;
}

std::vector<fs::path> LogFileStore::listCandidates() const {
    std::vector<fs::path> result;
    DIR* dir = ::opendir(m_configuration.directory.c_str());
    if (!dir)
        return result;
    const std::string head = m_configuration.fileNamePrefix + "_";
    const std::string_view tail = ".log";
    int dirFd = ::dirfd(dir);
    while (struct dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() < head.size() || name.size() < tail.size() ||
            name.substr(0, head.size()) != head || name.substr(name.size() - tail.size()) != tail)
            continue;
        struct stat st {};
        // Folders are never ours to remove; links are judged as links, never followed.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            continue;
        result.push_back(m_configuration.directory / std::string(name));
    }
    ::closedir(dir);
    return result;
}

std::vector<fs::path> LogFileStore::archiveCandidates() const {
    std::vector<Candidate> entries;
    for (auto& path : listCandidates())
        entries.push_back({path, modificationDate(path)});
    std::stable_sort(entries.begin(), entries.end(), [](const Candidate& a, const Candidate& b) {
        return a.modified < b.modified;
    });
    std::vector<fs::path> result;
    for (auto& entry : entries)
        result.push_back(std::move(entry.path));
    return result;
}

std::int64_t LogFileStore::fileSize(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    return st.st_size;
}

LogTimePoint LogFileStore::modificationDate(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return LogTimePoint::min();
    return toTimePoint(st.st_mtim);
}

void LogFileStore::pruneArchives() {
    auto listingWithoutActive = [this] {
        std::vector<Candidate> entries;
        for (auto& path : listCandidates()) {
            if (m_activeURL && path == *m_activeURL)
                continue;
            entries.push_back({path, modificationDate(path)});
        }
        return entries;
    };
    auto newestFirst = [](std::vector<Candidate>& entries) {
        std::stable_sort(
            entries.begin(), entries.end(),
            [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    };
    // unlink never follows a link and never removes a folder.
    auto remove = [](const fs::path& path) { return ::unlink(path.c_str()) == 0; };

    if (m_configuration.maxAgeDays) {
        auto entries = listingWithoutActive();
        LogTimePoint cutoff = LogTime::subtractingDays(now(), *m_configuration.maxAgeDays);
        for (auto& entry : entries) {
            if (entry.modified < cutoff)
                remove(entry.path);
        }
    }

    {
        auto entries = listingWithoutActive();
        newestFirst(entries);
        auto keep = static_cast<std::uint64_t>(m_configuration.maxArchivedFiles);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i >= keep)
                remove(entries[i].path);
        }
    }

    if (m_configuration.maxTotalArchivedSize) {
        auto entries = listingWithoutActive();
        newestFirst(entries);
        std::int64_t total = 0;
        for (auto& entry : entries)
            total += fileSize(entry.path);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (total <= *m_configuration.maxTotalArchivedSize)
                break;
            std::int64_t size = fileSize(it->path);
            remove(it->path);
            total -= size;
        }
    }
}

} // namespace zs
