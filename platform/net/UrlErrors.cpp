/*
 * Translates a numeric curl result into the error code and text used in the NSURLErrorDomain. A
 * constant table pairs each known result with both, and the lookup scans it from the top, falling
 * back to a general code with curl's own wording. Nothing is modified at run time.
 */
#include "UrlErrors.h"

#include <curl/curl.h>

namespace zs::UrlErrors {

namespace {

// One row of the table. Several curl results may share a code, so the mapping cannot be turned
// back into a curl result.
struct Entry {
    CURLcode curl;
    int code;
    const char* description;
};

constexpr const char* kSslError =
    "An SSL error has occurred and a secure connection to the server cannot be made.";
constexpr const char* kHostNotFound = "A server with the specified hostname could not be found.";
constexpr const char* kConnectionLost = "The network connection was lost.";

// The first matching row wins, so a result should appear only once. Names are used where
// UrlErrors.h has a constant, plain numbers elsewhere.
constexpr Entry kTable[] = {
    {CURLE_ABORTED_BY_CALLBACK, cancelled, "cancelled"},
    {CURLE_UNSUPPORTED_PROTOCOL, unsupportedURL, "unsupported URL"},
    {CURLE_URL_MALFORMAT, badURL, "bad URL"},
    {CURLE_OPERATION_TIMEDOUT, timedOut, "The request timed out."},
    {CURLE_COULDNT_RESOLVE_HOST, -1003, kHostNotFound},
    {CURLE_COULDNT_RESOLVE_PROXY, -1003, kHostNotFound},
    {CURLE_COULDNT_CONNECT, -1004, "Could not connect to the server."},
    {CURLE_TOO_MANY_REDIRECTS, -1007, "too many HTTP redirects"},
    {CURLE_WEIRD_SERVER_REPLY, badServerResponse, "bad server response"},
    {CURLE_RANGE_ERROR, badServerResponse, "bad server response"},
    {CURLE_HTTP2, -1005, kConnectionLost},
    {CURLE_HTTP2_STREAM, -1005, kConnectionLost},
    {CURLE_PARTIAL_FILE, -1005, kConnectionLost},
    {CURLE_GOT_NOTHING, -1005, kConnectionLost},
    {CURLE_SEND_ERROR, -1005, kConnectionLost},
    {CURLE_RECV_ERROR, -1005, kConnectionLost},
    {CURLE_BAD_CONTENT_ENCODING, -1015, "cannot decode raw data"},
    {CURLE_FILESIZE_EXCEEDED, dataLengthExceedsMaximum, "resource exceeds maximum size"},
    {CURLE_SSL_CONNECT_ERROR, -1200, kSslError},
    {CURLE_PEER_FAILED_VERIFICATION, -1202, "The certificate for this server is invalid."},
    {CURLE_SSL_CACERT_BADFILE, -1200, kSslError},
    {CURLE_SSL_CERTPROBLEM, -1206, "The server requires a client certificate."},
    {CURLE_SSL_CIPHER, -1200, kSslError},
};

} // namespace

UrlError fromCurl(int curlCode) {
    for (const Entry& entry : kTable)
        if (entry.curl == curlCode)
            return {entry.code, entry.description};
    // Reached by CURLE_OK too, which has no row: callers should translate only failed transfers.
    return {unknown, curl_easy_strerror(static_cast<CURLcode>(curlCode))};
}

} // namespace zs::UrlErrors
