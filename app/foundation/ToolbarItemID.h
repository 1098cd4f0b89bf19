#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zs {

/// Every tool and action of the editor's toolbar that a button, a keyboard shortcut or a
/// post-capture action can name. The declaration order is fixed: an item's ordinal (0 to 29)
/// numbers it wherever items are numbered.
enum class ToolbarItemID : std::uint8_t {
    rectangle,
    ellipse,
    arrow,
    line,
    pen,
    marker,
    spotlight,
    mosaic,
    eraser,
    magnifier,
    numbered,
    text,
    qrCode,
    emoji,
    insertImage,
    colorPicker,
    undo,
    redo,
    moveSelection,
    scrollCapture,
    rotate,
    beautify,
    ocr,
    screenshotTranslate,
    save,
    upload,
    pin,
    record,
    close,
    confirm,
};

namespace ToolbarItem {

/// How many items there are.
inline constexpr int count = 30;

/// The item's raw value, its case name ("scrollCapture").
std::string_view rawValue(ToolbarItemID item);
/// Exact, case-sensitive match against the raw values; anything else gives none.
std::optional<ToolbarItemID> fromRawValue(std::string_view text);

} // namespace ToolbarItem
} // namespace zs
