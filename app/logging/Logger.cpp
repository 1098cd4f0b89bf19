/*
 * Moves log records from calling threads to the console and the log files through one serial
 * queue. enqueue() adds a record to the open batch under m_pendingMutex; drain() takes the batch
 * on the queue, writeRecord() filters and formats its records into m_fileBuffer, and
 * writePendingLines() hands the gathered lines to the store. submit() closes the open batch before
 * it queues an operation, which keeps the operation between the records logged before and after
 * it. Between construction and destruction the store, the configuration and the line buffers are
 * touched on the queue only, so they need no lock.
 */
#include "Logger.h"

#include "Folders.h"
#include "Hex.h"
#include "LogFileStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace zs {

namespace fs = std::filesystem;

// Records of one run with the bytes they refer to. enqueue() fills it under m_pendingMutex until
// drain() swaps the contents out; an offset in records is valid only for the texts of the same
// batch.
struct Logger::Batch {
    std::vector<Pending> records;
    std::string texts;
};

namespace {

// Lines wait for their append at most until this many bytes gathered in one queue visit.
constexpr std::size_t kMaxPendingBytes = 1 << 20;

void systemLog(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

// Sixteen random bytes in the 8-4-4-4-12 form, marked as a version 4 UUID: byte 6 gets the high
// digit 4 (0xAB becomes 0x4B), byte 8 the top bits 10 (0xFF becomes 0xBF).
std::string makeUuidText() {
    std::random_device device;
    unsigned char bytes[16];
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(device());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        appendHex(text, &bytes[i], 1, HexCase::upper);
    }
    return text;
}

// Copies one regular file without following a link; anything else at the source is skipped
// (reported as "skipped" by returning std::nullopt with copied = false).
std::optional<LogError> copyRegularFile(const fs::path& from, const fs::path& to, bool& copied) {
    copied = false;
    // O_NOFOLLOW makes a link fail with ELOOP instead of opening its target. O_NONBLOCK keeps a
    // named pipe without a writer from blocking the open, and with it the I/O queue, before the
    // type check below can reject it.
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!in) {
        if (errno == ELOOP)
            return std::nullopt;
        return LogError::fromErrno(errno, from);
    }
    struct stat st {};
    // Asked of the open descriptor, not the path, so the answer holds for the very file being read
    // even if its name is replaced meanwhile.
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out)
        return LogError::fromErrno(errno, to);
    char buffer[64 * 1024];
    std::optional<LogError> failure;
    for (;;) {
        const ssize_t n = readSome(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            failure = LogError::fromErrno(errno, from);
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out.get(), buffer, static_cast<std::size_t>(n))) {
            failure = LogError::fromErrno(errno, to);
            break;
        }
    }
    in.reset();
    // Closing can bring up a late write error, so it counts as a failed copy; an earlier failure
    // takes precedence.
    if (!out.close() && !failure)
        failure = LogError::fromErrno(errno, to);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    copied = !failure;
    return failure;
}

// A folder that cannot be opened gives an empty list, just like an empty folder. readdir()
// promises no order, so the sort is what gives the archive a stable one.
std::vector<std::string> listNames(const fs::path& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool hasLogExtension(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0;
}

// One top-level folder entry holding the files, written in process by libzip. libzip writes a
// temporary file beside the destination and renames it into place when closing.
std::optional<LogError> writeZip(const fs::path& destination, const std::string& topName,
                                 const fs::path& folder, const std::vector<std::string>& files) {
    int openError = 0;
    zip_t* archive = zip_open(destination.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        LogError failure = LogError::archiveFailed(openError, zip_error_strerror(&error));
        zip_error_fini(&error);
        return failure;
    }
    // The error belongs to the archive, so it is read before zip_discard() frees both. Discarding
    // drops the changes and leaves an existing destination as it was.
    auto fail = [archive] {
        zip_error_t* error = zip_get_error(archive);
        LogError failure =
            LogError::archiveFailed(zip_error_code_zip(error), zip_error_strerror(error));
        zip_discard(archive);
        return failure;
    };
    // Added even when no file follows: libzip writes no file for an archive without entries.
    if (zip_dir_add(archive, topName.c_str(), ZIP_FL_ENC_UTF_8) < 0)
        return fail();
    for (const auto& name : files) {
        // This only registers the path. libzip reads the contents in zip_close(), so the copies
        // must exist until then.
        zip_source_t* source = zip_source_file(archive, (folder / name).c_str(), 0, -1);
        if (!source)
            return fail();
        std::string entry = topName + "/" + name;
        if (zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // zip_file_add() takes ownership of the source only when it succeeds.
            zip_source_free(source);
            return fail();
        }
    }
    if (zip_close(archive) != 0)
        return fail();
    return std::nullopt;
}

} // namespace

// No item can be queued yet, so the store is set up here without the queue. If that fails, console
// output still works, and applyConfiguration() tries again when it next gets a configuration with
// file output on.
Logger::Logger(LogConfiguration configuration, std::shared_ptr<const LogFormatting> formatter,
               std::string label, LogClock clock)
    : m_ioQueue(DispatchQueue::serial(std::move(label), QoS::utility)),
      m_configuration(std::move(configuration)), m_formatter(std::move(formatter)),
      m_clock(std::move(clock)) {
    if (!m_formatter)
        m_formatter = std::make_shared<DefaultLogFormatter>();
    if (m_configuration.fileEnabled) {
        auto made = LogFileStore::create(m_configuration, m_clock);
        if (auto* store = std::get_if<std::unique_ptr<LogFileStore>>(&made))
            m_store = std::move(*store);
        else
            systemLog("LoggerKit initialization failed: " + std::get<LogError>(made).text());
    }
}

std::shared_ptr<Logger> Logger::create(LogConfiguration configuration,
                                       std::shared_ptr<const LogFormatting> formatter,
                                       std::string label, LogClock clock) {
    // The private constructor rules out make_shared. A shared_ptr must own the logger before the
    // first record, because enqueue() calls shared_from_this().
    return std::shared_ptr<Logger>(new Logger(std::move(configuration), std::move(formatter),
                                              std::move(label), std::move(clock)));
}

Logger& Logger::shared() {
    static auto* logger = new std::shared_ptr<Logger>(
        create(LogConfiguration::defaultConfiguration(), std::make_shared<DefaultLogFormatter>(),
               "com.loggerkit.io"));
    return **logger;
}

// A queue item can drop the last reference itself. sync() would then wait for the very item it is
// called from, which is why that case closes inline.
Logger::~Logger() {
    auto closeStore = [this] {
        writePendingLines();
        if (m_store)
            (void)m_store->close();
    };
    // No item holds this logger any more (each keeps it alive), so nothing runs on the queue
    // for it; the close still goes through the queue unless this is the queue itself.
    if (m_ioQueue.isCurrent())
        closeStore();
    else
        m_ioQueue.sync(closeStore);
}

// Runs work on the I/O queue and waits for its result. The return type is deduced from the body,
// so this definition has to stay above the methods that call it.
template <typename F>
auto Logger::onQueue(F&& work) {
    using R = std::invoke_result_t<F>;
    if (m_ioQueue.isCurrent()) {
        // Called from a formatter, a completion or a value's description: what was processed
        // before must be on disk before this operation sees or changes the store.
        writePendingLines();
        return work();
    }
    // The promise is shared with the queued item, not on this stack: the waiter may return and
    // unwind as soon as the value is set, while the worker is still inside set_value.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if constexpr (std::is_void_v<R>) {
        submit([&work, done] {
            work();
            done->set_value();
        });
        finished.wait();
    } else {
        // Starts empty, so R needs no default constructor. The item can refer to it and to work by
        // reference because this frame waits until the promise is set.
        std::optional<R> result;
        submit([&work, &result, done] {
            result.emplace(work());
            done->set_value();
        });
        finished.wait();
        return std::move(*result);
    }
}

// Appends message, file and function back to back to the batch's texts and notes the start and the
// three lengths. For "hi", "a.cpp" and "f" in an empty batch that is offset 0 and lengths 2, 5 and
// 1; the next record starts at 8.
void Logger::enqueue(LogLevel level, std::string_view text, std::function<std::string()> describe,
                     std::string_view file, std::string_view function, std::int64_t line) {
    std::lock_guard lock(m_pendingMutex);
    if (!m_openBatch) {
        // One queue item per run of records: producers pay for a push, not a queue hop each.
        m_openBatch = std::make_shared<Batch>();
        m_openBatch->records.swap(m_spareRecords);
        m_openBatch->texts.swap(m_spareTexts);
        m_ioQueue.async([self = shared_from_this(), batch = m_openBatch] { self->drain(batch); });
    }
    std::string& texts = m_openBatch->texts;
    m_openBatch->records.push_back({level, line, texts.size(), text.size(), file.size(),
                                    function.size(), std::move(describe)});
    texts.append(text).append(file).append(function);
}

// Closing the batch and queueing the work share one lock. Otherwise another thread could open and
// queue a new batch in between, and its records would run ahead of the operation.
void Logger::submit(std::function<void()> work) {
    std::lock_guard lock(m_pendingMutex);
    // Records logged after this call must run after the operation: they start a new batch.
    m_openBatch.reset();
    m_ioQueue.async(std::move(work));
}

void Logger::drain(const std::shared_ptr<Batch>& batch) {
    std::vector<Pending> records;
    std::string texts;
    {
        std::lock_guard lock(m_pendingMutex);
        // submit() may have closed this batch already; a newer one may then be open and must stay
        // so.
        if (m_openBatch == batch)
            m_openBatch.reset();
        // Only the swap needs the lock. Writing without it keeps producers from waiting on file
        // output and lets a formatter or describe function log, which locks the same non-recursive
        // mutex.
        records.swap(batch->records);
        texts.swap(batch->texts);
    }
    for (auto& pending : records) {
        writeRecord(pending, texts);
        if (m_fileBuffer.size() >= kMaxPendingBytes)
            writePendingLines();
    }
    writePendingLines();
    // The next batch reuses this one's storage instead of growing fresh buffers again.
    records.clear();
    texts.clear();
    // Locked only after the records are cleared: that destroys the captured values, and a
    // destructor that logs would need this mutex.
    std::lock_guard lock(m_pendingMutex);
    if (records.capacity() > m_spareRecords.capacity())
        m_spareRecords.swap(records);
    if (texts.capacity() > m_spareTexts.capacity())
        m_spareTexts.swap(texts);
}

void Logger::writePendingLines() {
    if (m_fileLines.empty())
        return;
    // Lines are kept as offsets until now because a growing m_fileBuffer can move and would leave
    // earlier views dangling.
    std::vector<LogLine> lines;
    lines.reserve(m_fileLines.size());
    for (const auto& line : m_fileLines)
        lines.push_back(
            {std::string_view(m_fileBuffer).substr(line.offset, line.length), line.date});
    std::vector<LogError> failures;
    if (m_store)
        failures = m_store->writeLines(lines);
    // Emptied whether or not the write succeeded: failed lines are reported, not tried again.
    m_fileLines.clear();
    m_fileBuffer.clear();
    for (const auto& failure : failures)
        systemLog("LoggerKit file write failed: " + failure.text());
}

void Logger::writeRecord(Pending& pending, std::string_view texts) {
    // Drops only levels strictly below the minimum, and does so before describe() would run, so a
    // filtered value is not turned into text.
    if (rawValue(pending.level) < rawValue(m_configuration.minimumLevel))
        return;
    LogRecord& record = m_record;
    record.date = m_clock ? m_clock() : std::chrono::system_clock::now();
    record.level = pending.level;
    std::size_t at = pending.offset;
    if (pending.describe)
        record.message = pending.describe();
    else
        record.message.assign(texts.substr(at, pending.messageLength));
    at += pending.messageLength;
    record.file.assign(texts.substr(at, pending.fileLength));
    at += pending.fileLength;
    record.function.assign(texts.substr(at, pending.functionLength));
    record.line = pending.line;

    std::string line;
    line.swap(m_lineBuffer);
    line.clear();
    m_formatter->formatInto(line, record);
    if (m_configuration.consoleEnabled) {
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        line.pop_back();
    }
    // Tested after formatting, with the offset taken here as well, because a formatter may call
    // back into onQueue(), which can empty m_fileBuffer or change the store.
    if (m_configuration.fileEnabled && m_store) {
        // Written with the other lines of this queue visit, in one append per run.
        std::size_t offset = m_fileBuffer.size();
        m_fileBuffer += line;
        m_fileBuffer += '\n';
        m_fileLines.push_back({offset, line.size() + 1, record.date});
    }
    m_lineBuffer.swap(line);
}

std::optional<LogError> Logger::updateConfiguration(const LogConfiguration& configuration) {
    return onQueue([&] { return applyConfiguration(configuration); });
}

std::optional<LogError> Logger::applyConfiguration(const LogConfiguration& configuration) {
    m_configuration = configuration;
    if (configuration.fileEnabled) {
        if (m_store)
            return m_store->reconfigure(configuration);
        auto made = LogFileStore::create(configuration, m_clock);
        if (auto* error = std::get_if<LogError>(&made))
            return *error;
        m_store = std::move(std::get<std::unique_ptr<LogFileStore>>(made));
        return std::nullopt;
    }
    if (m_store) {
        // A store that fails to close is kept, so hasStore() still reports it, but writeRecord()
        // passes it no lines while fileEnabled is false.
        if (auto error = m_store->close())
            return error;
        m_store.reset();
    }
    return std::nullopt;
}

void Logger::flush() {
    onQueue([this] {
        if (m_store)
            (void)m_store->synchronize();
    });
}

void Logger::flush(std::function<void()> completion) {
    submit([self = shared_from_this(), completion = std::move(completion)] {
        if (self->m_store)
            (void)self->m_store->synchronize();
        if (completion)
            completion();
    });
}

void Logger::prune(std::function<void(std::optional<LogError>)> completion) {
    submit([self = shared_from_this(), completion = std::move(completion)] {
        if (self->m_store)
            self->m_store->pruneArchives();
        if (completion)
            completion(std::nullopt);
    });
}

void Logger::exportLogs(fs::path destination, std::function<void(ExportResult)> completion) {
    submit([self = shared_from_this(), destination = std::move(destination),
            completion = std::move(completion)] {
        ExportResult result = self->writeLogArchive(destination);
        if (completion)
            completion(std::move(result));
    });
}

ExportResult Logger::writeLogArchive(const fs::path& destination) {
    // Having no store is no obstacle: the files already in the configured folder are exported even
    // with file output off.
    if (m_store) {
        if (auto error = m_store->synchronize())
            return *error;
    }
    const fs::path folder = m_configuration.directory;
    auto temporary = Folders::temporary();
    if (!temporary)
        return LogError::fromErrno(ENOENT, "temporary folder");
    const std::string topName = "LoggerKitExport-" + makeUuidText();
    const fs::path exportFolder = *temporary / topName;
    std::error_code ec;
    fs::create_directories(exportFolder, ec);
    if (ec)
        return LogError::fromErrno(ec.value(), exportFolder);
    // The copies are only the archive's input: gone however the export ends.
    struct RemovedOnExit {
        ~RemovedOnExit() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
        // A reference, so exportFolder has to be declared before this guard and outlive it.
        const fs::path& path;
    } removeCopies{exportFolder};

    std::vector<std::string> copied;
    for (const auto& name : listNames(folder)) {
        if (!hasLogExtension(name))
            continue;
        bool didCopy = false;
        if (auto error = copyRegularFile(folder / name, exportFolder / name, didCopy))
            return *error;
        if (didCopy)
            copied.push_back(name);
    }

    // Only a regular file at the destination is ours to replace; a folder or a link is left
    // alone and the export fails.
    struct stat st {};
    // lstat() sees a link itself, where stat() would report its target. A missing destination
    // passes.
    if (::lstat(destination.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return LogError::fromErrno(EEXIST, destination);
    // A destination in a folder that does not exist yet gets that folder.
    fs::create_directories(destination.parent_path(), ec);
    // The outcome of creating the folder is not examined: a bare file name has an empty parent and
    // needs none, and a folder that is really missing makes writeZip() fail.
    if (auto failure = writeZip(destination, topName, exportFolder, copied))
        return *failure;
    return destination;
}

LogConfiguration Logger::configuration() {
    return onQueue([this] { return m_configuration; });
}

bool Logger::hasStore() {
    return onQueue([this] { return m_store != nullptr; });
}

} // namespace zs
