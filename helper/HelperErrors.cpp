#include "HelperErrors.h"

#include <cstring>
#include <curl/curl.h>
#include <string>

namespace zs::HelperErrors {

namespace {

struct UrlError {
    CURLcode curl;
    int code;
    const char* description;
};

// curl's results and the URL-loading errors that the failure classification keys on. Whatever
// is not listed is -1, an unknown URL error.
constexpr UrlError kUrlErrors[] = {
    {CURLE_ABORTED_BY_CALLBACK, urlCancelled, "cancelled"},
    {CURLE_UNSUPPORTED_PROTOCOL, -1002, "unsupported URL"},
    {CURLE_URL_MALFORMAT, -1000, "bad URL"},
    {CURLE_OPERATION_TIMEDOUT, -1001, "The request timed out."},
    {CURLE_COULDNT_RESOLVE_HOST, -1003, "A server with the specified hostname could not be found."},
    {CURLE_COULDNT_RESOLVE_PROXY, -1003,
     "A server with the specified hostname could not be found."},
    {CURLE_COULDNT_CONNECT, -1004, "Could not connect to the server."},
    {CURLE_TOO_MANY_REDIRECTS, -1007, "too many HTTP redirects"},
    {CURLE_WEIRD_SERVER_REPLY, -1011, "bad server response"},
    {CURLE_RANGE_ERROR, -1011, "bad server response"},
    {CURLE_HTTP2, -1005, "The network connection was lost."},
    {CURLE_HTTP2_STREAM, -1005, "The network connection was lost."},
    {CURLE_PARTIAL_FILE, -1005, "The network connection was lost."},
    {CURLE_GOT_NOTHING, -1005, "The network connection was lost."},
    {CURLE_SEND_ERROR, -1005, "The network connection was lost."},
    {CURLE_RECV_ERROR, -1005, "The network connection was lost."},
    {CURLE_BAD_CONTENT_ENCODING, -1015, "cannot decode raw data"},
    {CURLE_FILESIZE_EXCEEDED, -1103, "resource exceeds maximum size"},
    {CURLE_SSL_CONNECT_ERROR, -1200,
     "An SSL error has occurred and a secure connection to the server cannot be made."},
    {CURLE_PEER_FAILED_VERIFICATION, -1202, "The certificate for this server is invalid."},
    {CURLE_SSL_CACERT_BADFILE, -1200,
     "An SSL error has occurred and a secure connection to the server cannot be made."},
    {CURLE_SSL_CERTPROBLEM, -1206, "The server requires a client certificate."},
    {CURLE_SSL_CIPHER, -1200,
     "An SSL error has occurred and a secure connection to the server cannot be made."},
};

} // namespace

UpdaterError cancellation() {
    return {std::string(cancellationDomain), 0, "CancellationError"};
}

bool isCancellation(const UpdaterError& error) {
    return error.domain == cancellationDomain;
}

UpdaterError posix(int errorNumber) {
    return {std::string(posixDomain), errorNumber, std::strerror(errorNumber)};
}

UpdaterError updater(int code, std::string_view description) {
    return {std::string(updaterDomain), code, std::string(description)};
}

UpdaterError fromCurl(int curlCode) {
    for (const UrlError& entry : kUrlErrors)
        if (entry.curl == curlCode)
            return {std::string(urlDomain), entry.code, entry.description};
    return {std::string(urlDomain), -1, curl_easy_strerror(static_cast<CURLcode>(curlCode))};
}

} // namespace zs::HelperErrors
