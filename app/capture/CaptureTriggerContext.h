#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace zs {

/// What a capture session ended with, as the launcher and the session report it.
enum class CaptureOutcome { presented, cancelled, superseded, failed, ignored, rerouted };

/// The source and kind of one capture request.
///
/// Only the request vocabulary the shell's operation entry passes on; the latency trace's
/// outcome reporting comes with the capture launcher.
struct CaptureTriggerContext {
    enum class Source { keyboardShortcut, mainWindow, menu };
    enum class CaptureType { captureArea, captureWindow, captureScreen, scrollingCapture };

    std::shared_ptr<class CaptureLatencyTrace> trace;
    std::optional<CaptureType> captureType;
};

/// The latency trace of one request; it remembers where the request came from.
class CaptureLatencyTrace {
public:
    explicit CaptureLatencyTrace(CaptureTriggerContext::Source source) : contextSource(source) {}

    CaptureTriggerContext::Source contextSource;
};

/// The case name ("keyboardShortcut").
std::string_view text(CaptureTriggerContext::Source source);
/// The case name ("scrollingCapture").
std::string_view text(CaptureTriggerContext::CaptureType type);
/// The case name ("rerouted").
std::string_view text(CaptureOutcome outcome);

} // namespace zs
