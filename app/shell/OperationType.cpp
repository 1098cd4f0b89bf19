/*
 * Converts operations to their raw texts and back through one table, so the two directions cannot
 * drift apart.
 */
#include "OperationType.h"

#include "EnumTable.h"

namespace zs::Operation {

namespace {

// A new OperationType value needs a row here and a higher count; changing a text also changes what
// fromRawValue() accepts.
constexpr EnumTable<OperationType, 7> kRawValues{{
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
    return toText(kRawValues, operation);
}

std::optional<OperationType> fromRawValue(std::string_view text) {
    return fromText(kRawValues, text);
}

} // namespace zs::Operation
