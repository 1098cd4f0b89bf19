#pragma once

// The error values of the helper's update run. Every failure is an UpdaterError with a domain and
// a code; the domains name where the error comes from, so the pipeline can classify it: the
// system's error numbers, the URL-loading codes that curl's results are mapped to, the helper's
// own "Updater" errors, and the distinct cancellation error.

#include "UpdaterError.h"

#include <string_view>

namespace zs::HelperErrors {

inline constexpr std::string_view posixDomain = "NSPOSIXErrorDomain";
inline constexpr std::string_view cocoaDomain = "NSCocoaErrorDomain";
inline constexpr std::string_view urlDomain = "NSURLErrorDomain";
inline constexpr std::string_view updaterDomain = "Updater";
inline constexpr std::string_view cancellationDomain = "CancellationError";

/// The URL-loading code of a cancelled transfer.
inline constexpr int urlCancelled = -999;

/// The error that means the update run was cancelled; never reported as a failure.
UpdaterError cancellation();
bool isCancellation(const UpdaterError& error);

/// A system error number with the system's text for it.
UpdaterError posix(int errorNumber);
/// One of the helper's own errors.
UpdaterError updater(int code, std::string_view description);

/// A curl result (CURLcode) as the URL-loading error it stands for (the table of platform/net).
/// Results that are not transfer errors of their own (a failed write into the package file) are
/// never passed here: the downloader reports the file error instead.
UpdaterError fromCurl(int curlCode);

} // namespace zs::HelperErrors
