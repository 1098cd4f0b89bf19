// The capture launcher's entry points of the application delegate.
//
// Not built yet: the launcher's own work replaces these with the permission gate, the capture
// session and the clipboard completion. Until then a request is only logged.
#include "AppDelegate.h"
#include "LoggerManger.h"

#include <string>

namespace zs {

namespace {

void logUnavailable(std::string_view mode, AppDelegate::Source source) {
    std::string message = "[Capture] mode=";
    message += mode;
    message += " stage=request source=";
    message += text(source);
    message += " reason=launcherUnavailable";
    logPrint(message);
}

} // namespace

void AppDelegate::warmUpCapture() {}

void AppDelegate::captureArea(Source source) {
    logUnavailable("captureArea", source);
}

void AppDelegate::captureWindow(Source source) {
    logUnavailable("captureWindow", source);
}

void AppDelegate::captureScreen(Source source) {
    logUnavailable("captureScreen", source);
}

void AppDelegate::captureScrolling(Source source) {
    logUnavailable("scrollingCapture", source);
}

} // namespace zs
