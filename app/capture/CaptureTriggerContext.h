#pragma once

#include "ScreenshotStatisticsType.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

/// What a capture request ended with, as the launcher and the session report it.
enum class CaptureOutcome { presented, cancelled, superseded, failed, ignored, rerouted };

/// The source and kind of one capture request.
struct CaptureTriggerContext {
    enum class Source { keyboardShortcut, mainWindow, menu };
    enum class CaptureType { captureArea, captureWindow, captureScreen, scrollingCapture };

    std::shared_ptr<class CaptureLatencyTrace> trace;
    std::optional<CaptureType> captureType;
};

/// Why a display's stream failed: its code and the description a user reads.
struct CaptureStreamError {
    /// The user declined screen recording; X11 never says so, tests do.
    static constexpr int userDeclined = -3801;
    /// The application lacks the entitlement to record; likewise never on X11.
    static constexpr int missingEntitlements = -3803;

    int code = 0;
    QString localizedDescription;
};

/// The latency trace of one request; it remembers where the request came from, and reports
/// every request's outcome. Main thread.
class CaptureLatencyTrace {
public:
    explicit CaptureLatencyTrace(CaptureTriggerContext::Source source) : contextSource(source) {}

    CaptureTriggerContext::Source contextSource;

    /// What outcome reporting uses outside itself; standardServices() binds the real ones.
    struct Services {
        std::function<void(ScreenshotStatisticsType)> sendUsageEvent;
        /// Shows the failure alert (title, informative text) without waiting and hands the
        /// pressed button's response (1000 CANCEL, 1001 TRY_AGAIN) to the function given.
        std::function<void(const QString&, const QString&, std::function<void(int)>)>
            presentFailureAlert;
        /// The shell's screen-recording permission alert; none until the shell installs it.
        std::function<void()> showScreenRecordingAlert;
        /// Starts the relaunch script; false when it could not be started.
        std::function<bool()> startRelaunch;
        /// Asks the application to quit normally.
        std::function<void()> terminate;
    };
    static Services standardServices();
    /// The services in use (standardServices() until replaced). Main thread.
    static Services& services();

    /// Only `failed` has an effect: usage event 1031 and the capture error alert, whose
    /// TRY_AGAIN runs retryCaptureAfterFailure with the error.
    static void recordOutcome(CaptureOutcome outcome,
                              const std::optional<CaptureStreamError>& error,
                              CaptureLatencyTrace& trace, CaptureTriggerContext::CaptureType type);
    /// A declined or unentitled stream shows the permission alert; anything else relaunches
    /// the application and, once the script runs, quits this copy.
    static void retryCaptureAfterFailure(const std::optional<CaptureStreamError>& error);

    /// The script that waits for $1 to end (polling every interval, at most 150 times, else
    /// exit 1) and then runs $2.
    static std::string relaunchScript(std::string_view pollInterval = "0.2");
    /// The word the relaunch script sees as $0.
    static constexpr const char* relaunchScriptName = "restart-app";
};

/// The raw value: the case name ("keyboardShortcut").
std::string_view text(CaptureTriggerContext::Source source);
/// Exactly the three raw values; none for anything else.
std::optional<CaptureTriggerContext::Source> sourceFromRawValue(std::string_view rawValue);
/// The case name ("scrollingCapture").
std::string_view text(CaptureTriggerContext::CaptureType type);
/// The case name ("rerouted").
std::string_view text(CaptureOutcome outcome);

} // namespace zs
