#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zs {

struct EditorShortcutConfiguration;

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
/// The item at an ordinal 0...29; none otherwise.
std::optional<ToolbarItemID> fromOrdinal(int ordinal);

/// The name of the item's image in the asset catalogue; only the 16 items of the editor's main
/// strip have one.
std::optional<QString> iconName(ToolbarItemID item);
/// "tip" + the case name with a capital first letter; "tipQRCode", "tipOCR", "tipCancel" (close).
QString tipKey(ToolbarItemID item);
/// The localised text of the tip key.
QString tip(ToolbarItemID item);

/// The shortcut as the editor matches it, in symbols ("⌘Z", "R"): none for moveSelection; the
/// fixed ⌘S and ⌘C for save and confirm; else the override stored under "toolbar." + raw value
/// (none when it was switched off), else the default. Reads the stored configuration each call.
std::optional<QString> shortcutText(ToolbarItemID item);
std::optional<QString> shortcutText(ToolbarItemID item,
                                    const EditorShortcutConfiguration& configuration);

/// The tip, then " (" shortcut text ")" when there is one; the shortcut in symbols.
QString displayTip(ToolbarItemID item);
/// The same as a user reads it: the shortcut by its Linux key names ("Undo (Ctrl+Z)").
QString onScreenDisplayTip(ToolbarItemID item);
/// The localised "tipCancelScrolling", then " (" the item's shortcut text ")" when it has one.
QString cancelScrollingTip(ToolbarItemID item);
/// The same with the shortcut by its Linux key names.
QString onScreenCancelScrollingTip(ToolbarItemID item);

} // namespace ToolbarItem
} // namespace zs
