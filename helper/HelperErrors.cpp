/*
 * Builds the error values of an update run, each from a domain, a code and a text, and recognises
 * a cancellation by its domain alone.
 */
#include "HelperErrors.h"

#include "UrlErrors.h"

#include <cstring>
#include <string>
#include <utility>

namespace zs::HelperErrors {

UpdaterError cancellation() {
    return {std::string(cancellationDomain), 0, "CancellationError"};
}

bool isCancellation(const UpdaterError& error) {
    // Code and text are not compared, so a cancelled transfer with code -999 in the URL domain
    // does not count as a cancellation here.
    return error.domain == cancellationDomain;
}

UpdaterError posix(int errorNumber) {
    return {std::string(posixDomain), errorNumber, std::strerror(errorNumber)};
}

UpdaterError updater(int code, std::string_view description) {
    return {std::string(updaterDomain), code, std::string(description)};
}

UpdaterError fromCurl(int curlCode) {
    UrlErrors::UrlError error = UrlErrors::fromCurl(curlCode);
    return {std::string(urlDomain), error.code, std::move(error.description)};
}

} // namespace zs::HelperErrors
