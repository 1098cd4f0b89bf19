#pragma once

// Fetches the update package into the helper's private working folder: one transfer with a
// bounded number of retries, throttled progress reports and cancellation through the run's
// lifecycle. Only https is spoken, redirects included. A failed transfer that got part of the
// file and a validator (ETag, else Last-Modified) from the server is continued by the next
// attempt with a Range request guarded by If-Range; a server that answers with the whole file
// instead starts it over.

#include "HelperWorkFolder.h"
#include "UpdateLifecycleManager.h"
#include "UpdaterError.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zs {

struct DownloadSettings {
    /// PEM file of the certificate authorities to trust; empty: the system's.
    std::string caFile;
    /// The wait after the n-th failed attempt is (n + 1) times this.
    std::chrono::milliseconds retryDelayUnit{2000};
    /// No byte for this long (or no connection) fails the attempt.
    std::chrono::seconds requestTimeout{20};
    /// The whole attempt must end within this.
    std::chrono::seconds resourceTimeout{300};
    /// No package is larger, whether its size is declared or not: a body that would pass it
    /// stops there (resource exceeds maximum size) and is not tried again.
    std::uint64_t maxPackageSize = std::uint64_t(512) << 20;
    /// An attempt that has not received stallBytes more within this ends as timed out (and is
    /// retried), so a trickle cannot hold its share of the working folder for long.
    std::chrono::milliseconds stallTimeout{30000};
    std::uint64_t stallBytes = 16 * 1024;
};

class ResumablePackageDownloader {
public:
    using ProgressHandler = std::function<void(double)>;

    ResumablePackageDownloader(std::shared_ptr<UpdateLifecycleManager> lifecycle,
                               std::shared_ptr<const HelperWorkFolder> folder,
                               ProgressHandler onProgress, DownloadSettings settings = {});

    /// At most 1 + max(maxRetries, 0) attempts. The package file ("pkg_<UUID>.zip" in the
    /// working folder) is registered with the lifecycle from its creation, so the run's
    /// clean-up removes it on every path. Fails with the cancellation error when the run is
    /// cancelled, else with the last attempt's error: domain "Updater" with the HTTP status for
    /// an answer outside 200...299, a URL-loading error for a transfer error, a system error
    /// when the file cannot be written. The package never grows past maxPackageSize, nor past
    /// the working folder's free space as found when an attempt starts, nor past what the run's
    /// account of the folder grants: a declared size over any is refused before a byte is
    /// written (ENOSPC for the space and the account), and the file is removed at once.
    UpdaterResult<std::filesystem::path> downloadWithRetry(const std::string& url, int maxRetries);

    /// Attempts made by the last downloadWithRetry (for tests).
    int attempts() const { return m_attempts.load(); }

private:
    struct ResumeData {
        std::string fileName;
        std::int64_t bytes = 0;
        std::string validator;
    };
    struct Attempt;

    UpdaterResult<std::filesystem::path> performSingleDownload(const std::string& url,
                                                               std::optional<ResumeData> resume);
    void reportProgress(std::int64_t written, std::int64_t expected);

    std::shared_ptr<UpdateLifecycleManager> m_lifecycle;
    std::shared_ptr<const HelperWorkFolder> m_folder;
    ProgressHandler m_onProgress;
    DownloadSettings m_settings;

    std::mutex m_stateLock;
    double m_lastReportedProgress = -1.0;
    bool m_sentIndeterminateProgress = false;
    std::optional<ResumeData> m_currentResumeData;
    std::atomic<int> m_attempts{0};
};

} // namespace zs
