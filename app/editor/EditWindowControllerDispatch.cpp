// The tool strip of the open editor, what its items do, and the editor's keys.
#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "SelectionView.h"

#include <QWidget>

namespace zs {
namespace {

/// The canvas tool of a toolbar item: the tool of the same name; none for actions.
std::optional<EditTool> toolOfItem(ToolbarItemID item) {
    for (int raw = static_cast<int>(EditTool::pen); raw <= static_cast<int>(EditTool::emoji);
         ++raw) {
        const auto tool = static_cast<EditTool>(raw);
        if (EditTools::toolbarItemID(tool) == item)
            return tool;
    }
    return std::nullopt;
}

} // namespace

std::vector<QWidget*> EditWindowController::toolbarViews() const {
    if (m_toolbarView)
        return {m_toolbarView.data()};
    return {};
}

void EditWindowController::installToolbar() {}

void EditWindowController::scheduleToolbarItemTap(ToolbarItemID) {}

void EditWindowController::setToolbarItemSelected(ToolbarItemID, bool) {}

void EditWindowController::setToolbarItemsEnabled(bool, bool) {}

void EditWindowController::restoreToolbarState() {}

void EditWindowController::showToolbars(bool shown) {
    for (QWidget* strip : toolbarViews())
        strip->setVisible(shown);
}

void EditWindowController::selectTool(EditTool tool) {
    setMoveSelectionMode(false);
    m_activeTool = tool;
    if (EditCanvasView* canvas = m_canvasView.data())
        canvas->model().setActiveTool(tool);
    m_currentSelectedItemID = EditTools::toolbarItemID(tool);
    refreshInteractionState();
}

void EditWindowController::handleToolbarItem(ToolbarItemID item, bool toggle) {
    if (const auto tool = toolOfItem(item)) {
        selectTool(toggle && *tool == m_activeTool ? EditTool::none : *tool);
        return;
    }
    switch (item) {
    case ToolbarItemID::moveSelection:
        selectTool(EditTool::none);
        setMoveSelectionMode(true);
        break;
    case ToolbarItemID::undo:
        if (m_canvasView)
            m_canvasView->undo();
        break;
    case ToolbarItemID::redo:
        if (m_canvasView)
            m_canvasView->redo();
        break;
    case ToolbarItemID::close:
        if (m_cancelCallback) {
            auto cancel = m_cancelCallback;
            cancel();
        }
        break;
    case ToolbarItemID::confirm:
        handleConfirmKey();
        break;
    default:
        break;
    }
}

bool EditWindowController::handleShortcutKey(const EditorKeyEvent&) {
    return false;
}

bool EditWindowController::matchesEditorShortcut(const EditorKeyEvent&, ToolbarItemID) const {
    return false;
}

} // namespace zs
