/*
 * Maps a canvas tool to the toolbar item that stands for it, through a switch that has a case for
 * every enumerator and no default, so compilers that warn about unhandled enumerators can report a
 * newly added tool.
 */
#include "EditTool.h"

namespace zs::EditTools {

std::optional<ToolbarItemID> toolbarItemID(EditTool tool) {
    switch (tool) {
    case EditTool::none:
        return std::nullopt;
    case EditTool::pen:
        return ToolbarItemID::pen;
    case EditTool::marker:
        return ToolbarItemID::marker;
    case EditTool::spotlight:
        return ToolbarItemID::spotlight;
    case EditTool::mosaic:
        return ToolbarItemID::mosaic;
    case EditTool::eraser:
        return ToolbarItemID::eraser;
    case EditTool::magnifier:
        return ToolbarItemID::magnifier;
    case EditTool::rectangle:
        return ToolbarItemID::rectangle;
    case EditTool::ellipse:
        return ToolbarItemID::ellipse;
    case EditTool::arrow:
        return ToolbarItemID::arrow;
    case EditTool::line:
        return ToolbarItemID::line;
    case EditTool::numbered:
        return ToolbarItemID::numbered;
    case EditTool::text:
        return ToolbarItemID::text;
    case EditTool::emoji:
        return ToolbarItemID::emoji;
    case EditTool::scrollCapture:
        return ToolbarItemID::scrollCapture;
    }
    // Reached only by a value that is not an enumerator, since each case returns.
    return std::nullopt;
}

} // namespace zs::EditTools
