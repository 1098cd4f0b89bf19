#pragma once

// curl's results as the URL-loading errors (domain NSURLErrorDomain) that the updater's failure
// classification keys on: one table for the helper's package download and the application's
// requests.

#include <string>
#include <string_view>

namespace zs::UrlErrors {

inline constexpr std::string_view domain = "NSURLErrorDomain";

inline constexpr int cancelled = -999;
inline constexpr int unknown = -1;
inline constexpr int badURL = -1000;
inline constexpr int timedOut = -1001;
inline constexpr int unsupportedURL = -1002;
inline constexpr int badServerResponse = -1011;
inline constexpr int dataLengthExceedsMaximum = -1103;

struct UrlError {
    int code = unknown;
    std::string description;
};

/// A curl result (CURLcode) as its URL-loading error; what the table does not list is -1 with
/// curl's own text.
UrlError fromCurl(int curlCode);

} // namespace zs::UrlErrors
