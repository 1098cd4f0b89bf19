#include "CaptureTriggerContext.h"

namespace zs {

std::string_view text(CaptureTriggerContext::Source source) {
    switch (source) {
    case CaptureTriggerContext::Source::keyboardShortcut:
        return "keyboardShortcut";
    case CaptureTriggerContext::Source::mainWindow:
        return "mainWindow";
    case CaptureTriggerContext::Source::menu:
        return "menu";
    }
    return {};
}

std::string_view text(CaptureTriggerContext::CaptureType type) {
    switch (type) {
    case CaptureTriggerContext::CaptureType::captureArea:
        return "captureArea";
    case CaptureTriggerContext::CaptureType::captureWindow:
        return "captureWindow";
    case CaptureTriggerContext::CaptureType::captureScreen:
        return "captureScreen";
    case CaptureTriggerContext::CaptureType::scrollingCapture:
        return "scrollingCapture";
    }
    return {};
}

std::string_view text(CaptureOutcome outcome) {
    switch (outcome) {
    case CaptureOutcome::presented:
        return "presented";
    case CaptureOutcome::cancelled:
        return "cancelled";
    case CaptureOutcome::superseded:
        return "superseded";
    case CaptureOutcome::failed:
        return "failed";
    case CaptureOutcome::ignored:
        return "ignored";
    case CaptureOutcome::rerouted:
        return "rerouted";
    }
    return {};
}

} // namespace zs
