#include "CaptureTriggerContext.h"

#include "EnumTable.h"

namespace zs {

namespace {

using Source = CaptureTriggerContext::Source;
using CaptureType = CaptureTriggerContext::CaptureType;

constexpr EnumTable<Source, 3> kSources{{
    {Source::keyboardShortcut, "keyboardShortcut"},
    {Source::mainWindow, "mainWindow"},
    {Source::menu, "menu"},
}};

constexpr EnumTable<CaptureType, 4> kCaptureTypes{{
    {CaptureType::captureArea, "captureArea"},
    {CaptureType::captureWindow, "captureWindow"},
    {CaptureType::captureScreen, "captureScreen"},
    {CaptureType::scrollingCapture, "scrollingCapture"},
}};

constexpr EnumTable<CaptureOutcome, 6> kOutcomes{{
    {CaptureOutcome::presented, "presented"},
    {CaptureOutcome::cancelled, "cancelled"},
    {CaptureOutcome::superseded, "superseded"},
    {CaptureOutcome::failed, "failed"},
    {CaptureOutcome::ignored, "ignored"},
    {CaptureOutcome::rerouted, "rerouted"},
}};

} // namespace

std::string_view text(CaptureTriggerContext::Source source) {
    return toText(kSources, source);
}

std::string_view text(CaptureTriggerContext::CaptureType type) {
    return toText(kCaptureTypes, type);
}

std::string_view text(CaptureOutcome outcome) {
    return toText(kOutcomes, outcome);
}

} // namespace zs
