#include "UpdateFeedRequest.h"

#include <cstdio>

namespace zs::UpdateFeedRequest {

UpdaterError statusError(long status) {
    return {std::string(statusErrorDomain), static_cast<int>(status),
            "服务器返回异常状态码: " + std::to_string(status)};
}

UpdaterError cancellationError() {
    return {std::string(cancellationDomain), 0, "CancellationError"};
}

bool isCancellationError(const UpdaterError& error) {
    return error.domain == cancellationDomain ||
           (error.domain == urlErrorDomain && error.code == UrlErrors::cancelled);
}

UpdaterResult<std::string> fetchVersionInfo(const HttpsClient& client, const std::string& url,
                                            std::stop_token stop,
                                            std::chrono::milliseconds deadline) {
    HttpsRequest request;
    request.url = url;
    request.headers = {std::string(acceptHeader)};
    request.deadline = deadline;
    request.maxBodyBytes = maxBodyBytes;
    HttpsResult result = client.get(request, stop);
    if (stop.stop_requested())
        return cancellationError();
    if (!result.ok()) {
        if (result.error.code == UrlErrors::dataLengthExceedsMaximum) {
            // A feed is a few kilobytes; anything this large is not one.
            std::printf("[Updater] feed refused: %llu bytes, more than %zu\n",
                        static_cast<unsigned long long>(result.bodySize), maxBodyBytes);
            return UpdaterError{std::string(urlErrorDomain), UrlErrors::badServerResponse,
                                "bad server response"};
        }
        return UpdaterError{std::string(urlErrorDomain), result.error.code,
                            std::move(result.error.description)};
    }
    if (result.response->status < 200 || result.response->status > 299)
        return statusError(result.response->status);
    return std::move(result.response->body);
}

} // namespace zs::UpdateFeedRequest
