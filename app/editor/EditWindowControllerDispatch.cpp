#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "EditorShortcutAction.h"
#include "SelectionView.h"

#include <QWidget>

// The tool strip of the open editor, what its items do, and the editor's keys.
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

bool EditWindowController::handleToolbarItem(ToolbarItemID item, bool toggle) {
    if (const auto tool = toolOfItem(item)) {
        selectTool(toggle && *tool == m_activeTool ? EditTool::none : *tool);
        return true;
    }
    switch (item) {
    case ToolbarItemID::moveSelection:
        selectTool(EditTool::none);
        setMoveSelectionMode(true);
        return true;
    case ToolbarItemID::undo:
        if (m_canvasView)
            m_canvasView->undo();
        return true;
    case ToolbarItemID::redo:
        if (m_canvasView)
            m_canvasView->redo();
        return true;
    case ToolbarItemID::close:
        if (m_cancelCallback) {
            // A copy: the cancel may end this controller.
            auto cancel = m_cancelCallback;
            cancel();
        }
        return true;
    case ToolbarItemID::confirm:
        handleConfirmKey();
        return true;
    default:
        return false;
    }
}

bool EditWindowController::handleShortcutKey(const EditorKeyEvent& event) {
    const int action = resolveEditorShortcutAction(event.keyCode, event.modifierFlags, m_store);
    if (action == EditorShortcutAction::none)
        return false;
    if (action == EditorShortcutActionIndex::select) {
        selectTool(EditTool::none);
        return true;
    }
    if (action == EditorShortcutActionIndex::shapeFill) {
        if (m_activeTool != EditTool::rectangle && m_activeTool != EditTool::ellipse)
            return false;
        const ShapeFillMode next =
            m_toolSettings.shapeFillMode == ShapeFillMode::none     ? ShapeFillMode::opaque
            : m_toolSettings.shapeFillMode == ShapeFillMode::opaque ? ShapeFillMode::translucent
                                                                    : ShapeFillMode::none;
        m_toolSettings.shapeFillMode = next;
        if (m_canvasView)
            m_canvasView->model().styles.currentShapeFillMode = next;
        return true;
    }
    const auto item = static_cast<ToolbarItemID>(action);
    // Holding a tool's key down selects it once; it does not toggle it off and on.
    if (event.isRepeat && toolOfItem(item))
        return true;
    return handleToolbarItem(item, true);
}

bool EditWindowController::matchesEditorShortcut(const EditorKeyEvent& event,
                                                 ToolbarItemID action) const {
    return zs::matchesEditorShortcut(event.keyCode, event.modifierFlags, static_cast<int>(action),
                                     m_store);
}

} // namespace zs
