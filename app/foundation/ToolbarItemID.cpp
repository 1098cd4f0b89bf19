#include "ToolbarItemID.h"

#include <array>
#include <utility>

namespace zs::ToolbarItem {

namespace {

using Item = ToolbarItemID;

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
    return {};
}

std::optional<ToolbarItemID> fromRawValue(std::string_view text) {
    for (const auto& [item, raw] : kRawValues) {
        if (raw == text)
            return item;
    }
    return std::nullopt;
}

} // namespace zs::ToolbarItem
