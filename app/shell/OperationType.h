#pragma once

#include <optional>
#include <string_view>

namespace zs {

/// The seven operations that hot keys, the mini menu and the dashboard request. The raw values
/// are also the localisation keys of the operations' titles (the misspelt one included).
enum class OperationType {
    openScreenshot,
    captureArea,
    captureWindow,
    captureScreen,
    scrollingCapture,
    settings,
    quit,
};

namespace Operation {

/// "OPEN_SCREENSHOT", "CAPTURE_AREA", "CAPTURE_WINDOW", "CAPTURE_SCREEN",
/// "SCROLLING_CATPTURE", "SETTINGS", "QUIT_SCREENSHOT".
std::string_view rawValue(OperationType operation);
/// Exact, case-sensitive match against the seven raw values; anything else gives none.
std::optional<OperationType> fromRawValue(std::string_view text);

} // namespace Operation
} // namespace zs
