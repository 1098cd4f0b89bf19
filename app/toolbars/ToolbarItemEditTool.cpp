/*
 * Translates a toolbar item into the canvas tool it selects, or into nothing when the item is not
 * a tool. The pairs are matched by name, so the two enums may order their values differently.
 */
#include "ToolbarItemEditTool.h"

namespace zs::ToolbarItem {

std::optional<EditTool> editTool(ToolbarItemID item) {
    using Item = ToolbarItemID;
    switch (item) {
    case Item::rectangle:
        return EditTool::rectangle;
    case Item::ellipse:
        return EditTool::ellipse;
    case Item::arrow:
        return EditTool::arrow;
    case Item::line:
        return EditTool::line;
    case Item::pen:
        return EditTool::pen;
    case Item::marker:
        return EditTool::marker;
    case Item::spotlight:
        return EditTool::spotlight;
    case Item::mosaic:
        return EditTool::mosaic;
    case Item::eraser:
        return EditTool::eraser;
    case Item::magnifier:
        return EditTool::magnifier;
    case Item::numbered:
        return EditTool::numbered;
    case Item::text:
        return EditTool::text;
    case Item::emoji:
        return EditTool::emoji;
    // A newly added item lands here and counts as an action until it gets a case of its own.
    default:
        // qrCode and scrollCapture are actions although the canvas knows a tool of that name.
        return std::nullopt;
    }
}

} // namespace zs::ToolbarItem
