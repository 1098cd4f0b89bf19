/*
 * Turns toolbar items, shortcut actions and the confirm and save keys into calls on the editor's
 * hooks. Keys end in the same private steps as clicks: shortcuts go through handleToolbarItem, and
 * confirmEdit and saveComposedImage serve both the buttons and the keys. Save, confirm and
 * screenshot translate first ask deferWhileWindowCapturePreparing, which may park one action in
 * m_pendingWindowCaptureAction and open a wait sheet. When that sheet finishes, waitSheetDidEnd
 * either replays the parked action or drops it. The pending action and m_waitSheet are therefore
 * one shared state, and the order in which they are cleared decides whether anything runs.
 */
#include "EditorItemDispatcher.h"

#include "EditorShortcutAction.h"
#include "ToolButtonV2.h"
#include "ToolbarItemEditTool.h"
#include "ToolbarView.h"
#include "VirtualKeyCode.h"
#include "WindowCaptureWaitSheet.h"

#include <QWidget>

namespace zs {

namespace {

constexpr double kDisabledAlpha = 0.35;

// The arguments are evaluated by the caller even when the hook is empty; only the call itself is
// skipped.
template <typename F, typename... Args>
void callIf(const F& hook, Args&&... args) {
    if (hook) {
        hook(std::forward<Args>(args)...);
    }
}

// R is deduced from the fallback alone, so callers pass a typed one, such as
// std::optional<Image>() or a cast null pointer, that the hook's result can convert to.
template <typename R, typename F>
R askOr(const F& hook, R fallback) {
    return hook ? hook() : fallback;
}

// A strip need not carry the item: a missing or null button is passed over, so callers can address
// all strips alike.
void setButtonEnabled(ToolbarView& strip, ToolbarItemID item, bool enabled) {
    const auto& buttons = strip.buttons();
    const auto it = buttons.find(item);
    if (it == buttons.end() || it->second == nullptr) {
        return;
    }
    it->second->setEnabled(enabled);
    it->second->setAlphaValue(enabled ? 1.0 : kDisabledAlpha);
}

} // namespace

EditorItemDispatcher::EditorItemDispatcher(Hooks hooks) : m_hooks(std::move(hooks)) {}

EditorItemDispatcher::~EditorItemDispatcher() {
    if (WindowCaptureWaitSheet* sheet = m_waitSheet.data()) {
        // Clearing the pointer first makes waitSheetDidEnd see a sheet that is no longer current
        // and return. Otherwise done(), which emits finished, would call back into hooks during
        // destruction.
        m_waitSheet.clear();
        sheet->done(dismissedCode);
    }
}

ShapeFillMode EditorItemDispatcher::nextFillMode(ShapeFillMode mode) {
    switch (mode) {
    case ShapeFillMode::none:
        return ShapeFillMode::opaque;
    case ShapeFillMode::opaque:
        return ShapeFillMode::translucent;
    case ShapeFillMode::translucent:
        return ShapeFillMode::none;
    }
    // Reached only by a value outside the enumerators; it restarts the cycle at none.
    return ShapeFillMode::none;
}

EditorItemDispatcher::ScrollPhase EditorItemDispatcher::scrollPhase() const {
    return askOr(m_hooks.scrollPhase, ScrollPhase::idle);
}

bool EditorItemDispatcher::isShowingWaitSheet() const {
    return !m_waitSheet.isNull();
}

WindowCaptureWaitSheet* EditorItemDispatcher::waitSheet() const {
    return m_waitSheet.data();
}

bool EditorItemDispatcher::passesTextGuard() {
    if (!m_hooks.hasTextOutsideSelection) {
        return true;
    }
    // This check comes before the commit, so a refusal leaves the open text field in editing.
    if (m_hooks.hasTextOutsideSelection()) {
        callIf(m_hooks.showTextWarningToast);
        return false;
    }
    callIf(m_hooks.commitActiveTextField);
    // Committing can turn the typed text into a mark that reaches outside the selection, so the
    // question is asked again.
    if (m_hooks.hasTextOutsideSelection()) {
        callIf(m_hooks.showTextWarningToast);
        return false;
    }
    return true;
}

void EditorItemDispatcher::saveComposedImage() {
    // The deferral is asked first: while the capture is being prepared no text warning appears,
    // and the guard runs when the held save is replayed.
    if (deferWhileWindowCapturePreparing(ToolbarItemID::save) || !passesTextGuard()) {
        return;
    }
    const std::optional<Image> image = askOr(m_hooks.composeOutputImage, std::optional<Image>());
    // A failed composition saves nothing and reports nothing, whereas confirmEdit still completes
    // the session with an empty picture.
    if (image) {
        callIf(m_hooks.saveImage, *image);
    }
}

bool EditorItemDispatcher::handleToolbarItem(ToolbarItemID item, bool toggle) {
    // Recorded before the wait sheet check, so a swallowed item also becomes the current one.
    m_currentSelectedItemID = item;
    if (isShowingWaitSheet() && item != ToolbarItemID::close) {
        return true;
    }
    if (const std::optional<EditTool> tool = ToolbarItem::editTool(item)) {
        const EditTool active = askOr(m_hooks.activeTool, EditTool::none);
        // With the rectangle active, a toggling rectangle item selects none; with toggle false it
        // selects the rectangle again.
        callIf(m_hooks.selectTool, toggle && active == *tool ? EditTool::none : *tool);
        return true;
    }
    switch (item) {
    case ToolbarItemID::undo:
        callIf(m_hooks.undo);
        return true;
    case ToolbarItemID::redo:
        callIf(m_hooks.redo);
        return true;
    case ToolbarItemID::moveSelection: {
        if (!askOr(m_hooks.selectionOverlayVisible, false)) {
            return false;
        }
        const bool enabled = askOr(m_hooks.isMoveModeEnabled, false);
        // Only entering move mode ends the text edit and drops the tool. Leaving it just switches
        // the mode off and leaves no tool selected.
        if (!enabled) {
            callIf(m_hooks.commitActiveTextField);
            callIf(m_hooks.selectTool, EditTool::none);
        }
        callIf(m_hooks.setMoveSelectionMode, !enabled);
        return true;
    }
    case ToolbarItemID::screenshotTranslate:
        if (deferWhileWindowCapturePreparing(item)) {
            return true;
        }
        callIf(m_hooks.commitActiveTextField);
        callIf(m_hooks.tearDown);
        callIf(m_hooks.complete, std::nullopt);
        return true;
    case ToolbarItemID::save:
        saveComposedImage();
        return true;
    case ToolbarItemID::upload:
        return true;
    case ToolbarItemID::close:
        if (m_hooks.cancel) {
            // A copy: the cancel may end the editor and this dispatcher with it.
            auto cancel = m_hooks.cancel;
            cancel();
        }
        return true;
    case ToolbarItemID::confirm:
        confirmEdit();
        return true;
    default: {
        std::optional<bool> result;
        if (m_hooks.runFeature) {
            // The feature's own true or false is passed on unchanged; value_or below matters only
            // when it answers none or the hook is missing.
            result = m_hooks.runFeature(item);
        }
        // Without the feature the item does nothing; record reports that.
        return result.value_or(item != ToolbarItemID::record);
    }
    }
}

void EditorItemDispatcher::confirmEdit() {
    if (deferWhileWindowCapturePreparing(ToolbarItemID::confirm) || !passesTextGuard()) {
        return;
    }
    // Composed before tearDown runs, while the editor's content is still there, and after the
    // guard has committed any open text.
    std::optional<Image> image = askOr(m_hooks.composeOutputImage, std::optional<Image>());
    // Copies: completing may end the editor and this dispatcher with it.
    auto tearDown = m_hooks.tearDown;
    auto complete = m_hooks.complete;
    auto focusReturn = m_hooks.requestFocusReturn;
    callIf(tearDown);
    callIf(complete, std::move(image));
    callIf(focusReturn);
}

// Asked at the start of an action that needs the window image. False means go on now; true covers
// three cases: the item was parked, another one already waits, or there is no host window to put a
// sheet on.
bool EditorItemDispatcher::deferWhileWindowCapturePreparing(ToolbarItemID item) {
    if (!askOr(m_hooks.isWindowCapturePreparing, false)) {
        return false;
    }
    // The first held action wins. If save is waiting and confirm arrives, confirm is dropped and
    // save still runs later.
    if (m_pendingWindowCaptureAction || isShowingWaitSheet()) {
        return true;
    }
    QWidget* host = askOr(m_hooks.hostWindow, static_cast<QWidget*>(nullptr));
    if (host == nullptr) {
        return true;
    }
    callIf(m_hooks.commitActiveTextField);
    callIf(m_hooks.closePopovers);
    // Stored together with m_waitSheet before begin(), so that a finish at any later moment finds
    // both in place.
    m_pendingWindowCaptureAction = item;
    auto* sheet = new WindowCaptureWaitSheet(host);
    m_waitSheet = sheet;
    const LifetimeGuard::Token alive = m_lifetime.token();
    QPointer<WindowCaptureWaitSheet> weakSheet(sheet);
    // The connection's context is the sheet, not this dispatcher, so Qt does not cut it when the
    // dispatcher goes. The lifetime token is therefore tested before any member is touched.
    QObject::connect(sheet, &QDialog::finished, sheet, [this, alive, weakSheet](int response) {
        if (alive) {
            waitSheetDidEnd(weakSheet.data(), response);
        }
    });
    sheet->begin();
    return true;
}

void EditorItemDispatcher::waitSheetDidEnd(WindowCaptureWaitSheet* sheet, int response) {
    // A sheet that was already detached by dropWaitSheet or the destructor, or replaced by a newer
    // one, must not consume the current pending action.
    if (sheet == nullptr || sheet != m_waitSheet.data()) {
        return;
    }
    // Both fields are emptied before the replay, because handleToolbarItem swallows every item but
    // close while a sheet is showing.
    const std::optional<ToolbarItemID> item = std::exchange(m_pendingWindowCaptureAction, {});
    m_waitSheet.clear();
    if (!item || response != windowImageArrivedCode) {
        callIf(m_hooks.bringToFront);
        return;
    }
    // Replayed through the normal path, so the preparing hook must answer false by now; if it
    // still answers true, the item is parked again under a new sheet.
    handleToolbarItem(*item, false);
}

bool EditorItemDispatcher::handleWaitAlertKey(const EditorKeyEvent& event) {
    WindowCaptureWaitSheet* sheet = m_waitSheet.data();
    if (sheet == nullptr) {
        return false;
    }
    if (event.keyCode == VirtualKeyCode::escape) {
        // With nothing pending, waitSheetDidEnd only brings the editor to the front. The sheet
        // stays current here, unlike in dropWaitSheet, so that this step does happen.
        m_pendingWindowCaptureAction.reset();
        sheet->done(dismissedCode);
    }
    return true;
}

void EditorItemDispatcher::windowImageArrived() {
    if (WindowCaptureWaitSheet* sheet = m_waitSheet.data()) {
        // Ends in waitSheetDidEnd with the one response that lets the pending action run; without
        // a sheet the call does nothing.
        sheet->done(windowImageArrivedCode);
    }
}

void EditorItemDispatcher::dropWaitSheet() {
    m_pendingWindowCaptureAction.reset();
    if (WindowCaptureWaitSheet* sheet = m_waitSheet.data()) {
        // Detached before done(), so the finished handler returns early and not even bringToFront
        // is called.
        m_waitSheet.clear();
        sheet->done(dismissedCode);
    }
}

void EditorItemDispatcher::handleConfirmKey() {
    if (isShowingWaitSheet()) {
        return;
    }
    // The key means different things by phase: during a scrolling capture it ends the capture with
    // confirm as the stop reason, while finishing it is ignored, and only when idle does it
    // confirm directly.
    switch (scrollPhase()) {
    case ScrollPhase::finishing:
        return;
    case ScrollPhase::capturing:
        callIf(m_hooks.finishScrollCapture, CaptureEditor::ScrollCaptureStop::confirm);
        return;
    case ScrollPhase::idle:
        confirmEdit();
        return;
    }
}

void EditorItemDispatcher::handleSaveKey() {
    if (isShowingWaitSheet()) {
        return;
    }
    switch (scrollPhase()) {
    case ScrollPhase::finishing:
        return;
    case ScrollPhase::capturing:
        callIf(m_hooks.finishScrollCapture, CaptureEditor::ScrollCaptureStop::save);
        return;
    case ScrollPhase::idle:
        saveComposedImage();
        return;
    }
}

bool EditorItemDispatcher::handleShortcutKey(const EditorKeyEvent& event) {
    const int action =
        m_hooks.resolveShortcut ? m_hooks.resolveShortcut(event) : EditorShortcutAction::none;
    // During a scrolling capture only close and pin act. Every other key is reported as not
    // consumed, including those of tools.
    if (scrollPhase() != ScrollPhase::idle) {
        if (action == static_cast<int>(ToolbarItemID::close)) {
            if (m_hooks.cancel) {
                auto cancel = m_hooks.cancel;
                cancel();
            }
            return true;
        }
        if (action == static_cast<int>(ToolbarItemID::pin)) {
            callIf(m_hooks.finishScrollCapture, CaptureEditor::ScrollCaptureStop::pin);
            return true;
        }
        return false;
    }
    if (action == EditorShortcutAction::none) {
        return false;
    }
    if (action == EditorShortcutActionIndex::select) {
        callIf(m_hooks.selectTool, EditTool::none);
        return true;
    }
    if (action == EditorShortcutActionIndex::shapeFill) {
        const EditTool active = askOr(m_hooks.activeTool, EditTool::none);
        // Fill applies to these two shapes only; with another tool the key is left for others to
        // handle.
        if (active != EditTool::rectangle && active != EditTool::ellipse) {
            return false;
        }
        callIf(m_hooks.setFillMode,
               nextFillMode(askOr(m_hooks.shapeFillMode, ShapeFillMode::none)));
        callIf(m_hooks.refreshOptionBar, active);
        return true;
    }
    // Actions other than the special ones above share their numbers with ToolbarItemID, so the
    // cast gives the item directly.
    const auto item = static_cast<ToolbarItemID>(action);
    // Holding a tool's key down selects it once; it does not toggle it off and on.
    if (event.isRepeat && ToolbarItem::editTool(item)) {
        return true;
    }
    return handleToolbarItem(item, true);
}

void EditorItemDispatcher::setToolbarItemsEnabled(bool canUndo, bool canRedo) {
    const std::vector<ToolbarView*> strips = askOr(m_hooks.toolbars, std::vector<ToolbarView*>());
    for (ToolbarView* strip : strips) {
        if (strip != nullptr) {
            setButtonEnabled(*strip, ToolbarItemID::undo, canUndo);
            setButtonEnabled(*strip, ToolbarItemID::redo, canRedo);
        }
    }
}

void EditorItemDispatcher::restoreToolbarState(bool hasOverrideBaseImage, bool hasRecordingCallback,
                                               bool isWindowCapture, bool showsPreviewImage) {
    const bool idle = scrollPhase() == ScrollPhase::idle;
    const bool canRecord = !hasOverrideBaseImage && hasRecordingCallback && idle;
    // Scrolling capture builds on the recording conditions, so it is never enabled where recording
    // is not. A window capture with a recording callback, no override image and an idle phase
    // enables record but not scrolling capture.
    const bool canScroll = canRecord && !isWindowCapture && !showsPreviewImage;
    const std::vector<ToolbarView*> strips = askOr(m_hooks.toolbars, std::vector<ToolbarView*>());
    for (ToolbarView* strip : strips) {
        if (strip != nullptr) {
            setButtonEnabled(*strip, ToolbarItemID::scrollCapture, canScroll);
            setButtonEnabled(*strip, ToolbarItemID::record, canRecord);
        }
    }
}

} // namespace zs
