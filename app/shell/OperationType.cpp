#include "OperationType.h"

#include <array>
#include <utility>

namespace zs::Operation {

namespace {

constexpr std::array<std::pair<OperationType, std::string_view>, 7> kRawValues = {{
    {OperationType::openScreenshot, "OPEN_SCREENSHOT"},
    {OperationType::captureArea, "CAPTURE_AREA"},
    {OperationType::captureWindow, "CAPTURE_WINDOW"},
    {OperationType::captureScreen, "CAPTURE_SCREEN"},
    {OperationType::scrollingCapture, "SCROLLING_CATPTURE"},
    {OperationType::settings, "SETTINGS"},
    {OperationType::quit, "QUIT_SCREENSHOT"},
}};

} // namespace

std::string_view rawValue(OperationType operation) {
    for (const auto& [type, raw] : kRawValues) {
        if (type == operation)
            return raw;
    }
    return {};
}

std::optional<OperationType> fromRawValue(std::string_view text) {
    for (const auto& [type, raw] : kRawValues) {
        if (raw == text)
            return type;
    }
    return std::nullopt;
}

} // namespace zs::Operation
