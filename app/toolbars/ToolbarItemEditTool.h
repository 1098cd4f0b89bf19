#pragma once

#include "EditTool.h"
#include "ToolbarItemID.h"

#include <optional>

namespace zs::ToolbarItem {

/// The canvas tool an item selects: the tool of the same name for the first 14 items, none for
/// qrCode, scrollCapture and every action; an item without a tool is handled as an action.
std::optional<EditTool> editTool(ToolbarItemID item);

} // namespace zs::ToolbarItem
