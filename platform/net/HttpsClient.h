#pragma once

// Blocking https requests over libcurl. Only https is spoken, redirects included (a redirect to
// any other scheme fails before anything is fetched from it); each request has a deadline for
// the whole transfer, optional time-outs for the connection and for silence, and a cap on the
// body; a stop token cancels a request from any thread.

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
    /// "GET" or "POST"; send() only, get() always sends GET.
    std::string method = "GET";
    /// The body of a POST, sent as it stands.
    std::string body;
    /// Extra header lines, "Name: value".
    std::vector<std::string> headers;
    /// The whole transfer, connection included, must end within this; 0: no limit.
    std::chrono::milliseconds deadline{15000};
    /// The connection (TLS included) must be made within this; 0: only the deadline applies.
    std::chrono::milliseconds connectTimeout{0};
    /// Fails with timedOut when nothing arrives for this long (whole seconds, rounded up);
    /// 0: no limit.
    std::chrono::milliseconds idleTimeout{0};
    /// A body longer than this fails with dataLengthExceedsMaximum...
    std::size_t maxBodyBytes = std::size_t{1} << 20;
    /// ...unless this is set: then the transfer ends at the cap and the response keeps the
    /// first maxBodyBytes, marked truncated.
    bool truncateAtCap = false;
};

struct HttpsResponse {
    /// The last response's status (after redirects).
    long status = 0;
    /// The last response's header lines, without the status line and line ends.
    std::vector<std::string> headers;
    std::string body;
    bool truncated = false;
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
    /// The same with the request's method and body.
    HttpsResult send(const HttpsRequest& request, std::stop_token stop = {}) const;

    const Settings& settings() const { return m_settings; }

private:
    Settings m_settings;
};

} // namespace zs
