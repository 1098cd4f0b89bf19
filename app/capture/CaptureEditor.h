#pragma once

#include "EditCanvasServices.h"
#include "EditorKeyEvent.h"
#include "Image.h"
#include "ToolbarItemID.h"

#include <QRectF>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMouseEvent;
class QScreen;

namespace zs {

class SelectionView;
class WindowCapturePreparation;

/// The editor a capture session opens in place over its frozen picture, as the session sees
/// it: what it calls and what it reads and clears. Main thread only.
class CaptureEditor {
public:
    /// How a running scrolling capture is stopped.
    enum class ScrollCaptureStop { pin = 0, save = 1, confirm = 2 };

    /// What the session hands a new editor.
    struct Setup {
        /// The selection in root-window pixels.
        QRectF captureRect;
        QScreen* screen = nullptr;
        /// The selection in y-up global screen points (flipped at the first screen's height)
        /// and in its selection view.
        QRectF selectionRect;
        QRectF selectionViewRect;
        /// The selection view the editor's views go over (its drawing host's background
        /// region); none while the session shows none.
        SelectionView* hostSelectionView = nullptr;
        /// The frozen crop of the selection.
        std::optional<Image> preSnapshot;
        /// A ready picture edited instead of the live capture.
        std::optional<Image> overrideBaseImage;
        /// The directly captured window.
        std::optional<Image> windowBaseImage;
        bool isWindowCapture = false;
        /// The tool selected when the editor opens.
        std::optional<ToolbarItemID> startSelect;
        /// The mode the editor's log lines name.
        std::string captureLogMode;
        bool allowsCanvasScrolling = true;
        /// Called once when the editor ends: the composed image, or none.
        std::function<void(std::optional<Image>)> onComplete;
        /// Called when the user cancels the editor.
        std::function<void()> cancelCallback;
        /// Asks for the application that was active before the capture to be active again.
        std::function<void()> onRequestFocusReturn;
        /// Hands the selection (y-up screen points) and its screen to a recorder.
        std::function<void(const QRectF&, QScreen*)> onRecordingSelection;
        /// Lets go of the overlay's keyboard and pointer grabs until the returned token is
        /// dropped, when they are taken again.
        std::function<std::shared_ptr<void>()> suspendInputGrab;
    };

    virtual ~CaptureEditor() = default;

    /// Builds the editing views and the tool strip over the host selection view; with
    /// `activate` false the host panel is only ordered front.
    virtual void installEditingViews(bool activate) = 0;
    /// Follows the background preparation of a picked window: once it completes (at once when
    /// it already has), its picture replaces the edited window picture.
    virtual void
    observeWindowCapturePreparation(std::shared_ptr<WindowCapturePreparation> preparation) = 0;
    /// Applies a moved or resized selection (y-up screen points, view points, root pixels).
    virtual void updateSelectionGeometry(const QRectF& screenRect, const QRectF& viewRect,
                                         const QRectF& captureRect) = 0;
    /// Finishes with the composed image through `onComplete`.
    virtual void confirmEdit() = 0;
    virtual void finishScrollCapture(ScrollCaptureStop stop) = 0;
    /// While the window-capture wait sheet is up, Escape drops the pending action and ends it;
    /// true while a sheet is shown.
    virtual bool handleWaitAlertKey(const EditorKeyEvent& event) = 0;
    virtual void handleSaveKey() = 0;
    virtual void handleConfirmKey() = 0;
    virtual bool isConfirmDoubleClick(const QMouseEvent& event) const = 0;
    /// The editor's single-key shortcuts; true when the key was consumed.
    virtual bool handleShortcutKey(const EditorKeyEvent& event) = 0;
    /// The event matches the editor's binding of that action (undo or redo): the user's
    /// override, else the built-in default.
    virtual bool matchesEditorShortcut(const EditorKeyEvent& event, ToolbarItemID action) const = 0;
    /// Closes the editor's popovers, alerts, preview window and editing views, and detaches
    /// the drawing host from the selection view.
    virtual void tearDown() = 0;

    /// The editor's canvas, or none before its views are installed.
    virtual EditCanvasServices* canvas() = 0;

    /// The sheet shown while the editor waits for a direct window capture is up.
    virtual bool isShowingWindowCaptureWait() const = 0;
    /// The toolbar action waiting for that capture.
    virtual std::optional<ToolbarItemID> pendingWindowCaptureAction() const = 0;
    virtual void clearPendingWindowCaptureAction() = 0;
    /// The edited picture is a directly captured window.
    virtual bool isWindowCapture() const = 0;
    virtual void clearWindowCapture() = 0;
    /// The editor's scrolling capture is capturing, or capturing or finishing.
    virtual bool isScrollCapturing() const = 0;
    virtual bool isScrollCaptureActive() const = 0;
};

/// Makes the editor a session opens; the shell installs it.
using CaptureEditorFactory =
    std::function<std::unique_ptr<CaptureEditor>(CaptureEditor::Setup setup)>;

} // namespace zs
