#pragma once

// One fetch of the update feed: a GET with an Accept header, a deadline and a body cap, whose
// failures are the errors the update manager maps to failure reasons.

#include "HttpsClient.h"
#include "UpdaterError.h"

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

namespace zs::UpdateFeedRequest {

inline constexpr std::string_view statusErrorDomain = "AppKitUpdater";
inline constexpr std::string_view urlErrorDomain = "NSURLErrorDomain";
inline constexpr std::string_view cancellationDomain = "CancellationError";
inline constexpr std::string_view acceptHeader =
    "Accept: application/xml, text/xml, application/json";
inline constexpr std::chrono::milliseconds defaultDeadline{15000};
inline constexpr std::size_t maxBodyBytes = std::size_t{1} << 20;

/// ("AppKitUpdater", status, "服务器返回异常状态码: <status>").
UpdaterError statusError(long status);
UpdaterError cancellationError();
/// The task-cancellation error, or a URL error with the code "cancelled" (-999).
bool isCancellationError(const UpdaterError& error);

/// The body of a 2xx answer. Fails with the URL-loading error of the transfer, the cancellation
/// error once `stop` is requested, the status error for any other status, and a bad-server-
/// response URL error (logged with its size) for a body over maxBodyBytes. Blocking; any thread.
UpdaterResult<std::string> fetchVersionInfo(const HttpsClient& client, const std::string& url,
                                            std::stop_token stop,
                                            std::chrono::milliseconds deadline = defaultDeadline);

} // namespace zs::UpdateFeedRequest
