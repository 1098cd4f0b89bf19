#include "AssetColors.h"
#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "EditorShortcutAction.h"
#include "SelectionView.h"
#include "ToolButtonV2.h"
#include "ToolbarItemEditTool.h"
#include "ToolbarView.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>

// The tool strip of the open editor, what its items do, and the editor's keys.
namespace zs {
namespace {

/// The canvas tool of a toolbar item; none for actions.
std::optional<EditTool> toolOfItem(ToolbarItemID item) {
    auto tool = ToolbarItem::editTool(item);
    if (tool == EditTool::none)
        return std::nullopt;
    return tool;
}

ToolbarView* stripOf(QWidget* widget) {
    return qobject_cast<ToolbarView*>(widget);
}

} // namespace

const std::vector<ToolbarItemID>& EditWindowController::editorMainToolbarItems() {
    using I = ToolbarItemID;
    static const std::vector<ToolbarItemID> items = {
        I::moveSelection, I::rectangle, I::ellipse,  I::line,   I::arrow, I::pen,
        I::mosaic,        I::text,      I::numbered, I::undo,   I::ocr,   I::pin,
        I::scrollCapture, I::save,      I::close,    I::confirm};
    return items;
}

std::vector<QWidget*> EditWindowController::toolbarViews() const {
    if (m_toolbarView)
        return {m_toolbarView.data()};
    return {};
}

void EditWindowController::installToolbar() {
    SelectionView* host = m_hostSelectionView.data();
    if (host == nullptr)
        return;
    auto* strip =
        new ToolbarView(editorMainToolbarItems(), ToolbarView::Orientation::horizontal, host);
    const LifetimeGuard::Token alive = m_lifetime.token();
    strip->onItemTriggered = [this, alive](ToolbarItemID item) {
        if (alive)
            handleToolbarItem(item, true);
    };
    const QRectF frame = toolbarFrame(m_selectionViewRect, QRectF(QPointF(0, 0), host->size()),
                                      QSizeF(strip->preferredSize()));
    strip->setGeometry(hostWidgetRect(frame));
    applyFloatingBarStyle(strip);
    strip->show();
    m_toolbarView = strip;
    setMoveSelectionMode(m_selectionChromeOverlay && m_selectionChromeOverlay->isMoveModeEnabled());
    restoreToolbarState();
}

void EditWindowController::applyFloatingBarStyle(QWidget* bar) {
    auto* shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setColor(AssetColors::named(QStringLiteral("Color00000029")).light);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    bar->setGraphicsEffect(shadow);
    bar->updateGeometry();
}

void EditWindowController::scheduleToolbarItemTap(ToolbarItemID item) {
    ToolbarView* strip = stripOf(m_toolbarView.data());
    if (strip == nullptr)
        return;
    const auto button = strip->buttons().find(item);
    if (button != strip->buttons().end())
        strip->buttonTapped(button->second->tag());
}

void EditWindowController::setToolbarItemSelected(ToolbarItemID item, bool selected) {
    for (QWidget* widget : toolbarViews()) {
        ToolbarView* strip = stripOf(widget);
        const auto button = strip != nullptr
                                ? strip->buttons().find(item)
                                : std::map<ToolbarItemID, ToolButtonV2*>::const_iterator();
        if (strip == nullptr || button == strip->buttons().end())
            continue;
        button->second->setSelected(selected);
        button->second->update();
    }
}

void EditWindowController::setToolbarItemsEnabled(bool canUndo, bool canRedo) {
    for (QWidget* widget : toolbarViews()) {
        ToolbarView* strip = stripOf(widget);
        if (strip == nullptr)
            continue;
        for (const auto& [item, enabled] :
             {std::pair{ToolbarItemID::undo, canUndo}, std::pair{ToolbarItemID::redo, canRedo}}) {
            const auto button = strip->buttons().find(item);
            if (button == strip->buttons().end())
                continue;
            button->second->setEnabled(enabled);
            button->second->setAlphaValue(enabled ? 1.0 : 0.35);
        }
    }
}

void EditWindowController::restoreToolbarState() {
    if (m_activeTool != EditTool::none) {
        if (const auto item = EditTools::toolbarItemID(m_activeTool))
            setToolbarItemSelected(*item, true);
    }
}

void EditWindowController::showToolbars(bool shown) {
    for (QWidget* strip : toolbarViews())
        strip->setVisible(shown);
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
