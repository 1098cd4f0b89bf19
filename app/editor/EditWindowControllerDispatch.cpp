/*
 * Builds the editor's tool strip, keeps its buttons in step with the active tool and passes item
 * presses and keys on to the dispatcher. installToolbar creates the strip and its callback, and a
 * press then runs through handleToolbarItem into dispatcher(). selectTool is where the button, the
 * controller's active tool and the canvas model change together. The other methods find the strip
 * through m_toolbarView, so before installation they have no button to act on.
 */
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

// Gives null for a null widget as well as for one of another class, so a single check by the
// caller covers both.
ToolbarView* stripOf(QWidget* widget) {
    return qobject_cast<ToolbarView*>(widget);
}

} // namespace

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// An item left out here, such as beautify or rotate, gets no button from this list, and
// setToolbarItemSelected passes over items without one.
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
    // The frame depends on the strip's preferred size, so the strip is created first and
    // positioned afterwards.
    const QRectF frame = toolbarFrame(m_selectionViewRect, QRectF(QPointF(0, 0), host->size()),
                                      QSizeF(strip->preferredSize()));
    strip->setGeometry(hostWidgetRect(frame));
    applyFloatingBarStyle(strip);
    strip->show();
    // Must be stored before the two calls below, because selecting a button goes through
    // toolbarViews, which is empty until then.
    m_toolbarView = strip;
    // The mode is taken from the selection overlay, so a strip installed while the selection is
    // being moved starts in the right state. No overlay counts as off.
    setMoveSelectionMode(m_selectionChromeOverlay && m_selectionChromeOverlay->isMoveModeEnabled());
    restoreToolbarState();
}

// Shared by the tool strip and the option bars. The widget owns its effect, and setting a new one
// deletes the old, so a repeated call does not stack shadows.
void EditWindowController::applyFloatingBarStyle(QWidget* bar) {
    auto* shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setColor(AssetColors::named(QStringLiteral("Color00000029")).light);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    bar->setGraphicsEffect(shadow);
    bar->updateGeometry();
}

// Despite the name no timer is involved here: the strip's own buttonTapped is called directly with
// the button's tag, so the item takes the strip's route for a tap. An item without a button is
// ignored.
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
        // The empty iterator merely gives the expression a value when there is no strip. It is not
        // compared with anything, since the test below checks the strip first.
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
    dispatcher().setToolbarItemsEnabled(canUndo, canRedo);
}

// Brings a newly built strip in line with the editor: the active tool is marked first, then the
// dispatcher is told which kind of capture is open.
void EditWindowController::restoreToolbarState() {
    if (m_activeTool != EditTool::none) {
        if (const auto item = EditTools::toolbarItemID(m_activeTool))
            setToolbarItemSelected(*item, true);
    }
    const bool showsPreview = m_canvasView && m_canvasView->model().previewImage;
    dispatcher().restoreToolbarState(m_overrideBaseImage.has_value(),
                                     static_cast<bool>(m_onRecordingSelection), m_isWindowCapture,
                                     showsPreview);
}

void EditWindowController::showToolbars(bool shown) {
    for (QWidget* strip : toolbarViews())
        strip->setVisible(shown);
}

// The old button is cleared before the new one is marked, so choosing the same tool again leaves
// it marked. The old item also has to be looked up before m_activeTool is overwritten.
void EditWindowController::selectTool(EditTool tool) {
    setMoveSelectionMode(false);
    if (const auto old = EditTools::toolbarItemID(m_activeTool))
        setToolbarItemSelected(*old, false);
    if (const auto item = EditTools::toolbarItemID(tool))
        setToolbarItemSelected(*item, true);
    m_activeTool = tool;
    // The model keeps its own copy of the tool, and emoji repainting, for one, asks the model and
    // not the controller, so both must change here.
    if (EditCanvasView* canvas = m_canvasView.data())
        canvas->model().setActiveTool(tool);
    m_currentSelectedItemID = EditTools::toolbarItemID(tool);
    refreshInteractionState();
}

bool EditWindowController::handleToolbarItem(ToolbarItemID item, bool toggle) {
    return dispatcher().handleToolbarItem(item, toggle);
}

bool EditWindowController::handleShortcutKey(const EditorKeyEvent& event) {
    return dispatcher().handleShortcutKey(event);
}

bool EditWindowController::matchesEditorShortcut(const EditorKeyEvent& event,
                                                 ToolbarItemID action) const {
    // The namespace is spelled out because the plain name would find this member, which takes
    // other arguments, and hide the free function.
    return zs::matchesEditorShortcut(event.keyCode, event.modifierFlags, static_cast<int>(action),
                                     m_store);
}

} // namespace zs
