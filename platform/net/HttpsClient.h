#pragma once

// Blocking https requests over libcurl. Only https is spoken, redirects included (a redirect to
// any other scheme fails before anything is fetched from it); each request has a deadline for
// the whole transfer and a cap on the body; a stop token cancels a request from any thread.

#include "UrlErrors.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zs {

struct HttpsRequest {
    std::string url;
    /// Extra header lines, "Name: value".
    std::vector<std::string> headers;
    /// The whole transfer, connection included, must end within this.
    std::chrono::milliseconds deadline{15000};
    /// A body longer than this fails with dataLengthExceedsMaximum.
    std::size_t maxBodyBytes = std::size_t{1} << 20;
};

struct HttpsResponse {
    /// The last response's status (after redirects).
    long status = 0;
    std::string body;
};

/// A response of any status, or the URL-loading error that prevented one.
struct HttpsResult {
    std::optional<HttpsResponse> response;
    UrlErrors::UrlError error;
    /// For an oversized body: the length the server declared, else the bytes received before
    /// the transfer was stopped.
    std::uint64_t bodySize = 0;

    bool ok() const { return response.has_value(); }
};

class HttpsClient {
public:
    struct Settings {
        /// PEM file of the certificate authorities to trust; empty: the system's.
        std::string caFile;
        std::string userAgent = "ZentoScreenshot";
    };

    HttpsClient();
    explicit HttpsClient(Settings settings);

    /// A GET request; blocks until the answer, the deadline or a stop request (which ends the
    /// transfer at once with `cancelled`). Any thread; one client serves many at once.
    HttpsResult get(const HttpsRequest& request, std::stop_token stop = {}) const;

    const Settings& settings() const { return m_settings; }

private:
    Settings m_settings;
};

} // namespace zs
