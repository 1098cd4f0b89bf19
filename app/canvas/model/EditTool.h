#pragma once

#include "ToolbarItemID.h"

#include <optional>

namespace zs {

/// The tools that mouse input on the edit canvas uses, in their fixed order.
enum class EditTool {
    none,
    pen,
    marker,
    spotlight,
    mosaic,
    eraser,
    magnifier,
    rectangle,
    ellipse,
    arrow,
    line,
    numbered,
    text,
    emoji,
    scrollCapture,
};

namespace EditTools {

/// The toolbar item that stands for the tool: the item of the same name; none for `none`.
std::optional<ToolbarItemID> toolbarItemID(EditTool tool);

} // namespace EditTools
} // namespace zs
