/*
 * Maps toolbar items to their raw names, icon names, tip texts and shortcut texts. The raw-name
 * table serves the lookups in both directions and also the tip keys. Tips are built in layers:
 * tipKey() names the localised text, shortcutText() finds the binding in force, and withShortcut()
 * joins the two, either with symbols or with on-screen key names.
 */
#include "ToolbarItemID.h"

#include "DisplayFormatting.h"
#include "EditorShortcutConfiguration.h"
#include "LocalizedBundle.h"
#include "ShortcutDisplayText.h"

#include <array>
#include <utility>

namespace zs::ToolbarItem {

namespace {

using Item = ToolbarItemID;

// The size comes from count, so a new item needs both a new count and a row here. A surplus row
// does not compile, but a missing one leaves a last pair of rectangle and an empty name, and
// fromRawValue("") would then give rectangle.
constexpr std::array<std::pair<Item, std::string_view>, count> kRawValues = {{
    {Item::rectangle, "rectangle"},
    {Item::ellipse, "ellipse"},
    {Item::arrow, "arrow"},
    {Item::line, "line"},
    {Item::pen, "pen"},
    {Item::marker, "marker"},
    {Item::spotlight, "spotlight"},
    {Item::mosaic, "mosaic"},
    {Item::eraser, "eraser"},
    {Item::magnifier, "magnifier"},
    {Item::numbered, "numbered"},
    {Item::text, "text"},
    {Item::qrCode, "qrCode"},
    {Item::emoji, "emoji"},
    {Item::insertImage, "insertImage"},
    {Item::colorPicker, "colorPicker"},
    {Item::undo, "undo"},
    {Item::redo, "redo"},
    {Item::moveSelection, "moveSelection"},
    {Item::scrollCapture, "scrollCapture"},
    {Item::rotate, "rotate"},
    {Item::beautify, "beautify"},
    {Item::ocr, "ocr"},
    {Item::screenshotTranslate, "screenshotTranslate"},
    {Item::save, "save"},
    {Item::upload, "upload"},
    {Item::pin, "pin"},
    {Item::record, "record"},
    {Item::close, "close"},
    {Item::confirm, "confirm"},
}};

} // namespace

std::string_view rawValue(ToolbarItemID item) {
    for (const auto& [candidate, raw] : kRawValues) {
        if (candidate == item)
            return raw;
    }
    // Reached only by a value outside the table; tipKey() allows for this empty result.
    return {};
}

std::optional<ToolbarItemID> fromRawValue(std::string_view text) {
    for (const auto& [item, raw] : kRawValues) {
        if (raw == text)
            return item;
    }
    return std::nullopt;
}

std::optional<ToolbarItemID> fromOrdinal(int ordinal) {
    if (ordinal < 0 || ordinal >= count)
        return std::nullopt;
    // The cast relies on the items being numbered from 0 without gaps, and on the range check
    // above.
    return static_cast<ToolbarItemID>(ordinal);
}

std::optional<QString> iconName(ToolbarItemID item) {
    static constexpr std::array<std::pair<Item, const char*>, 16> kIcons = {{
        {Item::rectangle, "rectangle_icon"},
        {Item::ellipse, "ellipse_icon"},
        {Item::arrow, "arrow_icon"},
        {Item::line, "line_icon"},
        {Item::pen, "pen_icon"},
        {Item::mosaic, "mosaic_icon"},
        {Item::numbered, "numbered_icon"},
        {Item::text, "text_icon"},
        {Item::undo, "undo_icon"},
        {Item::moveSelection, "move_selection_icon"},
        {Item::scrollCapture, "scroll_capture_icon"},
        {Item::ocr, "ocr_icon"},
        {Item::save, "save_icon"},
        {Item::pin, "pin_icon"},
        {Item::close, "close_icon"},
        {Item::confirm, "confirm_icon"},
    }};
    // Items without a row, such as marker, have no icon and give nullopt.
    for (const auto& [candidate, name] : kIcons) {
        if (candidate == item)
            return QString::fromLatin1(name);
    }
    return std::nullopt;
}

QString tipKey(ToolbarItemID item) {
    // These three do not follow the rule below, which would give "tipQrCode", "tipOcr" and
    // "tipClose".
    switch (item) {
    case Item::qrCode:
        return QStringLiteral("tipQRCode");
    case Item::ocr:
        return QStringLiteral("tipOCR");
    case Item::close:
        return QStringLiteral("tipCancel");
    default:
        break;
    }
    const std::string_view raw = rawValue(item);
    QString key = QStringLiteral("tip") + QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    // Index 3 is the first letter after "tip": "tipscrollCapture" becomes "tipScrollCapture". The
    // size check covers an empty raw name, where there is no such letter.
    if (key.size() > 3)
        key[3] = key[3].toUpper();
    return key;
}

QString tip(ToolbarItemID item) {
    return localized(tipKey(item));
}

std::optional<QString> shortcutText(ToolbarItemID item,
                                    const EditorShortcutConfiguration& configuration) {
    if (item == Item::moveSelection)
        return std::nullopt;
    const int index = static_cast<int>(item);
    // Asked first, so a stored override cannot change a fixed shortcut.
    std::optional<EditorShortcutBinding> binding = fixedEditorShortcutBinding(index);
    if (!binding) {
        // An override that exists but holds no binding means switched off. It must not fall
        // through to the default, so the test is on the stored entry and not on its binding.
        if (const EditorShortcutOverride* stored =
                configuration.find(EditorShortcutActionIndex::configurationKey(index)))
            binding = stored->binding;
        else
            binding = defaultEditorShortcutBinding(index);
    }
    if (!binding)
        return std::nullopt;
    return DisplayFormatting::modifierSymbols(binding->modifiers) +
           DisplayFormatting::keyName(binding->keyCode);
}

std::optional<QString> shortcutText(ToolbarItemID item) {
    // For these items the other overload answers without looking at the configuration, so an empty
    // one does and the stored one is not loaded. For the rest it is loaded anew on each call.
    if (item == Item::moveSelection || fixedEditorShortcutBinding(static_cast<int>(item)))
        return shortcutText(item, EditorShortcutConfiguration{});
    return shortcutText(item, loadEditorShortcutConfiguration());
}

namespace {

// No shortcut leaves the text without brackets. On screen only the shortcut is isolated, so the
// brackets keep the direction of the tip around them.
QString withShortcut(const QString& text, const std::optional<QString>& shortcut, bool onScreen) {
    if (!shortcut)
        return text;
    return text + QStringLiteral(" (") +
           (onScreen ? ShortcutDisplayText::inLabel(*shortcut) : *shortcut) + QStringLiteral(")");
}

QString cancelScrollingText() {
    return localized(QStringLiteral("tipCancelScrolling"));
}

} // namespace

QString displayTip(ToolbarItemID item) {
    return withShortcut(tip(item), shortcutText(item), false);
}

QString onScreenDisplayTip(ToolbarItemID item) {
    return withShortcut(tip(item), shortcutText(item), true);
}

QString cancelScrollingTip(ToolbarItemID item) {
    // The item supplies only the shortcut; the text is the same for all items.
    return withShortcut(cancelScrollingText(), shortcutText(item), false);
}

QString onScreenCancelScrollingTip(ToolbarItemID item) {
    return withShortcut(cancelScrollingText(), shortcutText(item), true);
}

} // namespace zs::ToolbarItem
