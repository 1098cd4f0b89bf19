/*
 * Pins the mapping between toolbar items, their ordinals and their raw texts. The first test walks
 * one table in both directions, and the second feeds near misses to the reverse lookup, which has
 * to refuse them.
 */
#include "ToolbarItemID.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace zs {
namespace {

// Raw values are stored in shortcut keys and accessibility names, and the ordinals number the
// shortcut actions and the post-capture action: both are pinned.
TEST(ToolbarItemID, RawValuesAndOrdinalsArePinnedAndRoundTrip) {
    using Item = ToolbarItemID;
    // A row's position is its expected ordinal, so the order matters as much as the texts:
    // rectangle is 0 and confirm is 29. Inserting a row in the middle would shift the ordinals
    // after it.
    const std::vector<std::pair<Item, std::string_view>> rows = {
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
    };
    // An item added to the enum without a row here stops the test before the loop.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(ToolbarItem::count));
    for (std::size_t ordinal = 0; ordinal < rows.size(); ++ordinal) {
        const auto& [item, raw] = rows[ordinal];
        SCOPED_TRACE(raw);
        EXPECT_EQ(static_cast<std::size_t>(item), ordinal);
        EXPECT_EQ(ToolbarItem::rawValue(item), raw);
        EXPECT_EQ(ToolbarItem::fromRawValue(raw), item);
    }
}

TEST(ToolbarItemID, OnlyTheExactTextsMakeAnItem) {
    // The lookup neither folds case nor trims spaces. "select" and "shapeFill" are shortcut
    // configuration keys and "tipPen" is a tip key, yet none of them is an item.
    for (std::string_view text : {"", "select", "shapeFill", "ScrollCapture", "scrollcapture",
                                  "qrcode", "OCR", "pen ", " pen", "tipPen", "cancel"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ToolbarItem::fromRawValue(text), std::nullopt);
    }
}

} // namespace
} // namespace zs
