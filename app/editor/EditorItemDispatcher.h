#pragma once

#include "CaptureEditor.h"
#include "EditTool.h"
#include "EditorKeyEvent.h"
#include "Image.h"
#include "LifetimeGuard.h"
#include "MarkStyles.h"
#include "ToolbarItemID.h"

#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace zs {

class ToolbarView;
class WindowCaptureWaitSheet;

/// Where every request of the editor ends: a tool-strip item, a single-key shortcut, the save
/// and confirm keys. It turns an item into a canvas tool or an action, holds actions back
/// behind the wait sheet while a window capture is still being prepared, and confirms the
/// session. It reaches the editor only through its hooks; a missing hook does nothing (and
/// answers false or none). Main thread only.
class EditorItemDispatcher {
public:
    /// The phases of the editor's scrolling capture.
    enum class ScrollPhase { idle, capturing, finishing };

    /// The wait sheet's answers: the window image arrived; Escape, a cancel or a tear-down.
    static constexpr int windowImageArrivedCode = 1;
    static constexpr int dismissedCode = 0;

    struct Hooks {
        std::function<EditTool()> activeTool;
        /// Selects the tool on the editor and its canvas.
        std::function<void(EditTool)> selectTool;
        std::function<void()> undo;
        std::function<void()> redo;
        std::function<void()> commitActiveTextField;
        /// Whether a text mark reaches outside the selection; false without a canvas.
        std::function<bool()> hasTextOutsideSelection;
        std::function<void()> showTextWarningToast;
        std::function<std::optional<Image>()> composeOutputImage;
        std::function<void(const Image&)> saveImage;
        std::function<void()> tearDown;
        /// The session's completion: the picture, or none.
        std::function<void(std::optional<Image>)> complete;
        std::function<void()> requestFocusReturn;
        /// Cancels the whole capture session.
        std::function<void()> cancel;
        /// A window capture runs and has not delivered its picture.
        std::function<bool()> isWindowCapturePreparing;
        /// The window the wait sheet goes over; none when it is gone.
        std::function<QWidget*()> hostWindow;
        /// Closes the emoji and preset popovers.
        std::function<void()> closePopovers;
        std::function<void()> bringToFront;
        std::function<ScrollPhase()> scrollPhase;
        std::function<void(CaptureEditor::ScrollCaptureStop)> finishScrollCapture;
        std::function<ShapeFillMode()> shapeFillMode;
        std::function<void(ShapeFillMode)> setFillMode;
        std::function<void(EditTool)> refreshOptionBar;
        /// The selection chrome exists and is shown.
        std::function<bool()> selectionOverlayVisible;
        std::function<bool()> isMoveModeEnabled;
        std::function<void(bool)> setMoveSelectionMode;
        /// The items other parts of the editor carry out (QR code, image insertion, colour
        /// picker, scrolling capture, rotation, beautify, text recognition, pin, record); the
        /// item's result, or none when the editor has no such feature.
        std::function<std::optional<bool>(ToolbarItemID)> runFeature;
        /// The editor shortcut action of a key (EditorShortcutAction).
        std::function<int(const EditorKeyEvent&)> resolveShortcut;
        /// The editor's tool strips.
        std::function<std::vector<ToolbarView*>()> toolbars;
    };

    explicit EditorItemDispatcher(Hooks hooks);
    ~EditorItemDispatcher();
    EditorItemDispatcher(const EditorItemDispatcher&) = delete;
    EditorItemDispatcher& operator=(const EditorItemDispatcher&) = delete;

    /// Runs an item; true when it was handled. With `toggle`, a tool item of the active tool
    /// clears the tool. While the wait sheet is up every item but close is swallowed.
    bool handleToolbarItem(ToolbarItemID item, bool toggle);
    /// True when the caller must stop: the item is held until the window image arrives (or
    /// dropped, when one is held already or the host window is gone).
    bool deferWhileWindowCapturePreparing(ToolbarItemID item);
    /// While the wait sheet is up every key is consumed; Escape drops the held action and ends
    /// the sheet.
    bool handleWaitAlertKey(const EditorKeyEvent& event);
    void handleConfirmKey();
    void handleSaveKey();
    /// The editor's single-key shortcuts; true when the key was consumed.
    bool handleShortcutKey(const EditorKeyEvent& event);
    /// Finishes the session with the composed picture (none when composing fails), then asks
    /// for the focus to return.
    void confirmEdit();

    /// The undo and redo buttons of every strip follow the history: enabled at alpha 1, else
    /// dimmed to 0.35.
    void setToolbarItemsEnabled(bool canUndo, bool canRedo);
    /// The scrolling-capture and record buttons: enabled only where the feature can start.
    void restoreToolbarState(bool hasOverrideBaseImage, bool hasRecordingCallback,
                             bool isWindowCapture, bool showsPreviewImage);

    /// The window image arrived: the held action runs.
    void windowImageArrived();
    /// Tear-down: forgets the held action and closes the sheet without running anything.
    void dropWaitSheet();

    bool isShowingWaitSheet() const;
    WindowCaptureWaitSheet* waitSheet() const;
    std::optional<ToolbarItemID> currentSelectedItemID() const { return m_currentSelectedItemID; }
    std::optional<ToolbarItemID> pendingWindowCaptureAction() const {
        return m_pendingWindowCaptureAction;
    }
    void clearPendingWindowCaptureAction() { m_pendingWindowCaptureAction.reset(); }

    /// The next fill mode of the fill shortcut: none, opaque, translucent, none.
    static ShapeFillMode nextFillMode(ShapeFillMode mode);

    /// False (and the warning toast) when text reaches outside the selection, before or after
    /// the open text edit is committed.
    bool passesTextGuard();

private:
    void saveComposedImage();
    void waitSheetDidEnd(WindowCaptureWaitSheet* sheet, int response);
    ScrollPhase scrollPhase() const;

    Hooks m_hooks;
    std::optional<ToolbarItemID> m_currentSelectedItemID;
    std::optional<ToolbarItemID> m_pendingWindowCaptureAction;
    QPointer<WindowCaptureWaitSheet> m_waitSheet;
    LifetimeGuard m_lifetime;
};

} // namespace zs
