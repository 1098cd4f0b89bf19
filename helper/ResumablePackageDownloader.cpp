/*
 * Fetches a package over HTTPS into a file of the working folder, with retries that continue a
 * broken transfer where possible. The retry loop runs one transfer at a time; each has its own
 * curl handle and an Attempt, whose callbacks check the response, write the body and stop on a
 * cancel or a stall. A transfer that breaks off leaves its file name, length and validator in
 * m_currentResumeData, under m_stateLock, and the loop hands them to the next one. Flags set in
 * the callbacks, rather than curl's code alone, decide which error is returned and whether the
 * file stays.
 */
#include "ResumablePackageDownloader.h"

#include "HelperErrors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zs {

namespace {

// Global set-up must not run twice at the same time, and downloads may start on several threads,
// so it goes through a once flag ahead of the first handle.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               // tolower is undefined for negative values, which a plain char from a header can
               // hold.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string headerValue(std::string_view line, std::string_view name) {
    // The caller must have matched the name at the start of the line already. The line ending goes
    // with the blanks: "Last-Modified: x\r\n" yields "x".
    std::string_view value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t'))
        value.remove_suffix(1);
    return std::string(value);
}

// A validator goes back to the server in a header: one with control bytes is not used at all.
bool isHeaderSafe(const std::string& text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

// One transfer: the curl handle's callbacks write into the package file and watch for a cancel.
struct ResumablePackageDownloader::Attempt final : DownloadTask {
    // Owner, handle and descriptor are borrowed and valid only while performSingleDownload runs.
    // The lifecycle shares this object, so cancel touches nothing but the atomic flag.
    ResumablePackageDownloader* owner = nullptr;
    CURL* curl = nullptr;
    int fd = -1;
    // Offset is what the file held before this transfer and written what the transfer added; their
    // sum is the position of the next write.
    std::int64_t offset = 0;
    std::int64_t written = 0;
    // Where the file may end: the size cap, the free space found at the start and what the
    // run's account grants (none: no account).
    std::uint64_t maxSize = 0;
    std::uint64_t spaceLimit = 0;
    WorkFolderQuota::Account* space = nullptr;
    bool tooLarge = false;
    // The last time the transfer had made stallBytes of progress, and how far it was then.
    std::chrono::steady_clock::time_point progressMark = std::chrono::steady_clock::now();
    std::int64_t progressMarkBytes = 0;
    std::chrono::milliseconds stallTimeout{0};
    std::int64_t stallBytes = 0;
    // Tells a stall from a cancel, since both stop curl through the same callback result.
    std::atomic<bool> stalled{false};
    // Still false after the transfer when no body byte arrived, as checkResponse runs from the
    // first body block.
    bool responseChecked = false;
    long httpStatus = 0;
    bool rangeMismatch = false;
    int writeErrno = 0;
    std::atomic<bool> cancelled{false};
    // Headers of the latest response (a redirect's are replaced by the next response's).
    std::string etag;
    std::string lastModified;
    std::string contentRange;

    void cancel() override { cancelled.store(true); }

    // Gives the value for If-Range, which needs a strong validator: a weak ETag ("W/...") is
    // passed over for Last-Modified. An empty result means the transfer cannot be resumed.
    std::string validator() const {
        if (!etag.empty() && !startsWithNoCase(etag, "W/") && isHeaderSafe(etag))
            return etag;
        if (isHeaderSafe(lastModified))
            return lastModified;
        return {};
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Attempt*>(user);
        const std::string_view line(data, size * count);
        if (startsWithNoCase(line, "HTTP/")) {
            self->etag.clear();
            self->lastModified.clear();
            self->contentRange.clear();
        } else if (startsWithNoCase(line, "ETag:")) {
            self->etag = headerValue(line, "ETag:");
        } else if (startsWithNoCase(line, "Last-Modified:")) {
            self->lastModified = headerValue(line, "Last-Modified:");
        } else if (startsWithNoCase(line, "Content-Range:")) {
            self->contentRange = headerValue(line, "Content-Range:");
        }
        // Any other count would make curl abort the transfer.
        return size * count;
    }

    // The first bytes of the body decide how the file is written: only a success status is
    // kept, and a resumed transfer must continue exactly where the file ends.
    bool checkResponse() {
        responseChecked = true;
        // A refusal here makes onBody return 0, so the body of an error page never reaches the
        // package file.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpStatus);
        if (httpStatus < 200 || httpStatus > 299)
            return false;
        if (offset > 0 && httpStatus == 200) {
            // The server sent the whole file (its validator changed or it ignores ranges).
            offset = 0;
            if (::ftruncate(fd, 0) != 0) {
                writeErrno = errno;
                return false;
            }
        } else if (httpStatus == 206) {
            // Resuming at 1000 expects "bytes 1000-", which "bytes 1000-1999/2000" matches. The
            // dash keeps 10000 from passing as 1000. A partial answer to a request without a range
            // is refused too, as its bytes may not start at the file's beginning.
            const std::string expected = "bytes " + std::to_string(offset) + "-";
            if (offset == 0 || contentRange.compare(0, expected.size(), expected) != 0) {
                rangeMismatch = true;
                return false;
            }
        }
        // For a partial answer the length covers just the remainder, hence the added offset: 1000
        // kept and 1000 to come are checked as 2000. An unknown length is accepted here, and the
        // check of each block in onBody takes over.
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return length < 0 || fits(static_cast<std::uint64_t>(offset) + std::uint64_t(length));
    }

    // Takes the position where the file would end, not the size of a block. The cap and the lack
    // of space set different marks, because they become different errors; the cap is tested first,
    // so a package beyond both counts as too large. Either error ends the retries.
    bool fits(std::uint64_t end) {
        if (end > maxSize) {
            tooLarge = true;
            return false;
        }
        if (end > spaceLimit || (space && !space->charge(WorkFolderQuota::Account::Part::package,
                                                         WorkFolderQuota::Account::pages(end)))) {
            writeErrno = ENOSPC;
            return false;
        }
        return true;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Attempt*>(user);
        const size_t total = size * count;
        if (self->cancelled.load())
            return 0;
        if (!self->responseChecked && !self->checkResponse())
            return 0;
        // Checked before the write, so a server that sends no length, or a false one, still cannot
        // push the file over a limit.
        if (!self->fits(static_cast<std::uint64_t>(self->offset + self->written) + total))
            return 0;
        size_t done = 0;
        // A write may take just part of the block, so the position moves on by what was really
        // written. An interrupted write is repeated, and one that takes nothing counts as a full
        // disk.
        while (done < total) {
            const ssize_t n = ::pwrite(self->fd, data + done, total - done,
                                       static_cast<off_t>(self->offset + self->written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                self->writeErrno = n < 0 ? errno : ENOSPC;
                return 0;
            }
            done += static_cast<size_t>(n);
            self->written += n;
        }
        curl_off_t length = -1;
        curl_easy_getinfo(self->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // Progress covers the whole file, including a part kept from an earlier transfer; 0 stands
        // for an unknown total.
        self->owner->reportProgress(self->offset + self->written,
                                    length > 0 ? self->offset + length : 0);
        return total;
    }

    // Called at least about once a second, also while nothing arrives.
    static int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Attempt*>(user);
        if (self->cancelled.load())
            return 1;
        const auto now = std::chrono::steady_clock::now();
        // The mark moves only after stallBytes have arrived since the last one, so a trickle does
        // not keep a transfer alive. With 1000 bytes and 60 s as settings, 900 bytes in 60 s is a
        // stall, while 1000 bytes start a new period. With stallBytes at 0 every call counts as
        // progress.
        if (self->written - self->progressMarkBytes >= self->stallBytes) {
            self->progressMark = now;
            self->progressMarkBytes = self->written;
        } else if (now - self->progressMark >= self->stallTimeout) {
            self->stalled.store(true);
            return 1;
        }
        return 0;
    }
};

ResumablePackageDownloader::ResumablePackageDownloader(
    std::shared_ptr<UpdateLifecycleManager> lifecycle,
    std::shared_ptr<const HelperWorkFolder> folder, ProgressHandler onProgress,
    DownloadSettings settings)
    : m_lifecycle(std::move(lifecycle)), m_folder(std::move(folder)),
      m_onProgress(std::move(onProgress)), m_settings(std::move(settings)) {}

// Counts retries, not transfers: maxRetries of 3 allows up to four transfers, and zero or less
// allows one. A cancel gives the same cancellation error whether it is noticed before, during or
// between transfers.
UpdaterResult<std::filesystem::path>
ResumablePackageDownloader::downloadWithRetry(const std::string& url, int maxRetries) {
    m_attempts.store(0);
    if (m_lifecycle->isCancelled())
        return HelperErrors::cancellation();
    const int limit = std::max(maxRetries, 0);
    std::optional<ResumeData> resume;
    for (int attempt = 0;; ++attempt) {
        auto result = performSingleDownload(url, resume);
        if (result)
            return result;
        const UpdaterError& error = result.error();
        if (m_lifecycle->isCancelled() || HelperErrors::isCancellation(error) ||
            (error.domain == HelperErrors::urlDomain && error.code == HelperErrors::urlCancelled))
            return HelperErrors::cancellation();
        // Another attempt would meet the same cap or the same full folder.
        if (error == HelperErrors::fromCurl(CURLE_FILESIZE_EXCEEDED) ||
            error == HelperErrors::posix(ENOSPC))
            return error;
        {
            std::lock_guard lock(m_stateLock);
            // Each transfer clears this at its start, so it holds either what the transfer just
            // ended left behind or nothing, in which case the next one begins a new file.
            resume = m_currentResumeData;
        }
        if (attempt == limit)
            return error;
        // The pause grows by one unit per failure: with a unit of 2 s it is 2 s, 4 s, then 6 s. A
        // cancel ends it early.
        if (m_lifecycle->waitForCancellation(m_settings.retryDelayUnit * (attempt + 1)))
            return HelperErrors::cancellation();
    }
}

UpdaterResult<std::filesystem::path>
ResumablePackageDownloader::performSingleDownload(const std::string& url,
                                                  std::optional<ResumeData> resume) {
    initialiseCurlOnce();
    m_attempts.fetch_add(1);
    {
        std::lock_guard lock(m_stateLock);
        m_currentResumeData.reset();
        m_sentIndeterminateProgress = false;
    }
    if (m_lifecycle->isCancelled())
        return HelperErrors::cancellation();
    // c_str() would end at an embedded null and curl would fetch a shorter address than the one
    // given.
    if (url.find('\0') != std::string::npos)
        return HelperErrors::fromCurl(CURLE_URL_MALFORMAT);

    // The file of a resumed transfer is continued; otherwise a new one is made and tracked at
    // once, so that whatever happens the run's clean-up removes it.
    std::string fileName;
    UniqueFd file;
    if (resume) {
        fileName = resume->fileName;
        file = m_folder->openFile(fileName, O_RDWR);
    }
    // Reached for a first transfer and also when the kept file cannot be opened. Clearing resume
    // then matters: otherwise a range would be requested for a file that is empty.
    if (!file) {
        if (resume) {
            std::error_code ignored;
            std::filesystem::remove(m_folder->path() / resume->fileName, ignored);
        }
        resume.reset();
        fileName = "pkg_" + HelperWorkFolder::newUUID() + ".zip";
        file = m_folder->openFile(fileName, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (!file)
            return HelperErrors::posix(errno);
        m_lifecycle->trackTempFile(m_folder->path() / fileName);
    }
    const std::filesystem::path location = m_folder->path() / fileName;

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return HelperErrors::posix(ENOMEM);
    auto attempt = std::make_shared<Attempt>();
    attempt->owner = this;
    attempt->curl = curl.get();
    attempt->fd = file.get();
    attempt->offset = resume ? resume->bytes : 0;
    // Brings the file to exactly the length that the range request will continue from, or to zero
    // for a new one.
    if (::ftruncate(file.get(), attempt->offset) != 0)
        return HelperErrors::posix(errno);
    struct statvfs space {};
    if (::fstatvfs(m_folder->fd(), &space) != 0)
        return HelperErrors::posix(errno);
    attempt->maxSize = m_settings.maxPackageSize;
    // The limit is a file position, so the kept bytes, which already occupy their space, are added
    // to the free ones: 1000 kept and 5000 free allow an end at 6000.
    attempt->spaceLimit = static_cast<std::uint64_t>(attempt->offset) +
                          std::uint64_t(space.f_bavail) * std::uint64_t(space.f_frsize);
    attempt->space = m_lifecycle->space();
    attempt->stallTimeout = m_settings.stallTimeout;
    attempt->stallBytes = static_cast<std::int64_t>(m_settings.stallBytes);
    // What the file holds is charged again from here; a kept part of it was charged before.
    if (attempt->space)
        attempt->space->charge(WorkFolderQuota::Account::Part::package,
                               WorkFolderQuota::Account::pages(std::uint64_t(attempt->offset)));

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::string range;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The redirect setting is needed as well, or a server could send the transfer on to another
    // protocol.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals for its timeouts, which would affect the whole process when
    // the transfer runs on a thread of its own.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "ZentoUpdaterTool");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(m_settings.requestTimeout.count()));
    // Catches a connection gone silent: less than one byte a second over requestTimeout. A slow
    // trickle passes this and is left to the stall check in onTransferInfo.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(m_settings.requestTimeout.count()));
    // Bounds a single transfer, not the retries taken together.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(m_settings.resourceTimeout.count()));
    if (!m_settings.caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, m_settings.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Attempt::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, attempt.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Attempt::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, attempt.get());
    // Curl calls the transfer callback only with this switched off; without it a cancel would go
    // unseen while no data arrives.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Attempt::onTransferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, attempt.get());
    if (resume) {
        // Resuming at 1000 asks for "1000-", everything from that byte on. If-Range makes the
        // server send this part only if its file still matches the validator, and otherwise the
        // whole file with status 200, which checkResponse handles by starting over.
        range = std::to_string(resume->bytes) + "-";
        curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
        // Curl does not copy the header list, so it has to live until the transfer has ended.
        headers.reset(curl_slist_append(nullptr, ("If-Range: " + resume->validator).c_str()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    }

    m_lifecycle->registerDownloadTask(attempt);
    CURLcode code = curl_easy_perform(h);
    m_lifecycle->clearDownloadTask();
    // Curl reports a stall as an abort by callback, just like a cancel. Turned into a timeout it
    // passes the cancel test below and can be resumed; a real cancel takes precedence.
    if (attempt->stalled.load() && !attempt->cancelled.load())
        code = CURLE_OPERATION_TIMEDOUT;
    // An answer without a body, such as an empty 404, never reached checkResponse, so its status
    // is fetched here.
    if (!attempt->responseChecked)
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &attempt->httpStatus);

    // A file that no later attempt continues is removed at once; the clean-up would anyway.
    struct Discard {
        const std::filesystem::path& path;
        WorkFolderQuota::Account* space;
        bool keep = false;
        ~Discard() {
            std::error_code ignored;
            // A kept file also keeps its charge on the run's account.
            if (keep)
                return;
            std::filesystem::remove(path, ignored);
            if (space)
                space->charge(WorkFolderQuota::Account::Part::package, 0);
        }
    } discard{location, attempt->space};
    // Each refusal in onBody reaches this point as the same curl write error, so the flags are
    // asked first, and the bare code is used only when none of them explains the end.
    if (attempt->cancelled.load() || code == CURLE_ABORTED_BY_CALLBACK)
        return HelperErrors::fromCurl(CURLE_ABORTED_BY_CALLBACK);
    if (attempt->tooLarge)
        return HelperErrors::fromCurl(CURLE_FILESIZE_EXCEEDED);
    if (attempt->writeErrno != 0)
        return HelperErrors::posix(attempt->writeErrno);
    // A 503 with a body ends as a write error and an empty one as success; both are reported as
    // status 503. With other codes the transport error is returned instead.
    if (attempt->httpStatus != 0 && (attempt->httpStatus < 200 || attempt->httpStatus > 299) &&
        (code == CURLE_OK || code == CURLE_WRITE_ERROR))
        return HelperErrors::updater(static_cast<int>(attempt->httpStatus),
                                     "下载失败，状态码: " + std::to_string(attempt->httpStatus));
    if (attempt->rangeMismatch)
        return HelperErrors::fromCurl(CURLE_RANGE_ERROR);
    if (code != CURLE_OK) {
        // Only a broken transfer is worth continuing: 1000 bytes from before and 500 new ones
        // resume at 1500. Without a validator nothing could show that the server's file is still
        // the same, so the partial file is dropped.
        const std::int64_t onDisk = attempt->offset + attempt->written;
        const std::string validator = attempt->validator();
        if (onDisk > 0 && !validator.empty()) {
            std::lock_guard lock(m_stateLock);
            m_currentResumeData = ResumeData{fileName, onDisk, validator};
            discard.keep = true;
        }
        return HelperErrors::fromCurl(code);
    }
    // Write errors that the system delayed show up here, before success is reported; on failure
    // the file is still discarded.
    if (::fsync(file.get()) != 0)
        return HelperErrors::posix(errno);
    discard.keep = true;
    return location;
}

// Passes on a fraction of the whole, or -1 once per transfer while the total is unknown.
void ResumablePackageDownloader::reportProgress(std::int64_t written, std::int64_t expected) {
    if (m_lifecycle->isCancelled())
        return;
    double value = 0;
    {
        std::lock_guard lock(m_stateLock);
        if (expected <= 0) {
            if (m_sentIndeterminateProgress)
                return;
            m_sentIndeterminateProgress = true;
            value = -1;
        } else {
            value = static_cast<double>(written) / static_cast<double>(expected);
            // Limits the calls to steps of at least 0.01: after 0.40, 0.405 is dropped and 0.42 is
            // sent. The last value outlives a transfer, so one that starts over stays quiet until
            // it passes the point reached before. A value of 1 or more is not held back.
            if (!(value >= 1.0 || value >= m_lastReportedProgress + 0.01))
                return;
            m_lastReportedProgress = value;
        }
    }
    // Called after the lock is released, so a slow handler does not hold up others that need
    // m_stateLock.
    if (m_onProgress)
        m_onProgress(value);
}

} // namespace zs
