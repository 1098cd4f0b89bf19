/*
 * Composes the editor's picture, hands it to the save flow, and connects toolbar items and keys to
 * the controller's actions. The dispatcher is created on first use with a set of hooks, through
 * which it reaches back for the tool state, the composed picture and the closing steps.
 * composedImage gathers the canvas model, the available source pictures and the beautify settings
 * for OutputImageComposer. Callbacks that may run after the controller is gone carry a lifetime
 * token and test it before touching the controller. Confirming by double click is decided
 * separately, from the pointer position and the selection's state.
 */
#include "ColorPickerRunner.h"
#include "EditCanvasView.h"
#include "EditWindowController.h"
#include "EditorShortcutAction.h"
#include "OutputImageComposer.h"
#include "ScreenCanvasImageServices.h"
#include "ScreenCapturer.h"
#include "ScreenshotSaveFlow.h"
#include "SelectionView.h"
#include "ToolbarView.h"

#include <QApplication>
#include <QMouseEvent>

// What leaves the editor: the composed picture for confirm and save, the dispatch of items and
// keys, and the confirming double click.
namespace zs {
namespace {

/// Cuts of the host's frozen display picture by the host's own display mapping, which knows
/// where the display lies in root pixels; live captures through the screen capturer.
class HostImageServices : public CanvasImageServices {
public:
    explicit HostImageServices(SelectionView* host) : m_host(host) {}

    // Uses the host's mapping while the host exists and the picture can be read as a QImage.
    // Otherwise the shared screen services do the cut.
    std::optional<Image> cropDisplayImage(const Image& displayImage, const QRectF& rect,
                                          const QScreen* screen) const override {
        const std::optional<QImage> picture = displayImage.bestCGImage();
        if (!m_host || !picture) {
            return ScreenCanvasImageServices::shared()->cropDisplayImage(displayImage, rect,
                                                                         screen);
        }
        // The rectangle is in root pixels: the display's native origin with the picture's pixel
        // size. A picture of 2560 by 1440 on a display whose origin is (1920, 0) covers x 1920 to
        // 4480.
        const QRectF display(QPointF(m_host->displayMapping.nativeOrigin), QSizeF(picture->size()));
        return ScreenCapturer::cropDisplayImage(*picture, rect, display,
                                                m_host->displayMapping.ratio);
    }
    std::optional<Image> captureLive(const QRectF& rect, const QScreen* screen) const override {
        return ScreenCanvasImageServices::shared()->captureLive(rect, screen);
    }

private:
    // Turns null when the view is destroyed, so a service object that outlives the host falls back
    // to the shared services instead of using a dangling pointer.
    QPointer<SelectionView> m_host;
};

// These bits are tested against the result of EditCanvasView::modifierFlags and have to agree with
// the layout it uses.
constexpr std::uint64_t kShiftFlag = 1ULL << 17;
constexpr std::uint64_t kCommandFlag = 1ULL << 20;

} // namespace

// Gives the host's frozen background as an Image, or nothing without a host or a background.
// composedImage treats the empty result as a sign to consider the session's own crop.
std::optional<Image> EditWindowController::displaySnapshot() const {
    const SelectionView* host = m_hostSelectionView.data();
    if (host == nullptr || host->backgroundSnapshot().isNull()) {
        return std::nullopt;
    }
    QImage picture = host->backgroundSnapshot();
    // With ratio 1 the picture's size in points equals its size in pixels; at ratio 2 a width of
    // 2880 pixels would count as 1440 points. The change affects this local QImage, while the
    // host's snapshot keeps its ratio.
    picture.setDevicePixelRatio(1);
    return Image::fromQImage(picture);
}

std::shared_ptr<const CanvasImageServices> EditWindowController::imageServices() const {
    return std::make_shared<const HostImageServices>(m_hostSelectionView.data());
}

// Collects the inputs afresh on each call, so the result follows the current canvas and settings.
// It is empty when the composer produces no picture.
std::optional<Image> EditWindowController::composedImage() const {
    OutputImageComposer::Inputs in;
    const EditCanvasView* canvas = m_canvasView.data();
    // Points into the live model rather than at a snapshot of it, so the inputs must not be kept
    // beyond this call.
    in.canvas = canvas != nullptr ? &canvas->model() : nullptr;
    in.overrideBaseImage = activeOverrideImage();
    in.windowBaseImage = m_windowBaseImage;
    in.preSnapshot = displaySnapshot();
    in.captureRect = m_captureRect;
    in.screen = m_screen.data();
    in.isWindowCapture = m_isWindowCapture;
    in.isBeautifyActive = m_isBeautifyActive;
    in.currentBeautifyShadowSize = m_currentBeautifyShadowSize;
    if (m_beautifyContainerView) {
        in.currentBeautifyPreset = m_beautifyContainerView->beautifyPreset();
        in.wallpaperImage = m_beautifyContainerView->wallpaperImage();
    }
    // The container can exist while beautify is off. Its preset is then withdrawn, although the
    // wallpaper picture is still passed along.
    if (!m_isBeautifyActive) {
        in.currentBeautifyPreset.reset();
    }
    in.captureLogMode = m_captureLogMode;
    OutputImageComposer::Services services;
    services.images = imageServices();
    services.store = &m_store;
    // The session's crop steps in as the base when there is no display snapshot, no preview
    // picture, no override picture and no window picture of a window capture. It also needs a
    // canvas. A source that is present keeps its precedence.
    if (!in.preSnapshot && m_preSnapshot && in.canvas && !in.canvas->previewImage &&
        !in.overrideBaseImage && !(m_isWindowCapture && m_windowBaseImage)) {
        // Without the whole display the crop the session made of the selection is all there is.
        in.overrideBaseImage = m_preSnapshot;
    }
    return OutputImageComposer::composeOutputImage(in, services);
}

// Starts the save flow with hooks that may be called after the editor has closed. The token is
// copied into the hooks, so they can tell that the controller is gone without reading its members.
void EditWindowController::saveImage(const Image& image, bool fromScrollCapture) {
    const LifetimeGuard::Token alive = m_lifetime.token();
    ScreenshotSaveFlow::EditorHooks hooks;
    // The token is tested first; reading m_ended on a destroyed controller would be undefined
    // behaviour.
    hooks.isAlive = [this, alive] { return alive && !m_ended; };
    hooks.close = [this, alive] {
        if (!alive)
            return;
        // The same order as in the dispatcher's hooks is kept here: tear down, then end. The empty
        // result means that no picture is handed back to the session by this path.
        tearDown();
        end(std::nullopt);
    };
    hooks.bringToFront = [this, alive] {
        if (alive)
            bringToFront();
    };
    hooks.cancel = [this, alive] {
        if (alive && m_cancelCallback) {
            // Called through a local copy, because cancelling may destroy the controller or
            // replace the member while the callable is still running.
            auto cancel = m_cancelCallback;
            cancel();
        }
    };
    // end() gives the focus back when the editor closes.
    SelectionView* host = m_hostSelectionView.data();
    ScreenshotSaveFlow::Environment environment = ScreenshotSaveFlow::standardEnvironment(
        host != nullptr ? host->window() : nullptr, m_screen.data());
    environment.store = &m_store;
    ScreenshotSaveFlow::saveImage(image, fromScrollCapture, m_captureLogMode, std::move(hooks),
                                  std::move(environment));
}

// Builds the dispatcher on the first call and reuses it afterwards. The wait sheet methods below
// test m_dispatcher directly, so asking about a pending action does not create one.
EditorItemDispatcher& EditWindowController::dispatcher() {
    if (!m_dispatcher) {
        m_dispatcher = std::make_unique<EditorItemDispatcher>(dispatcherHooks());
    }
    return *m_dispatcher;
}

// The hooks look up the canvas, host and overlay at the moment they run, since these can come and
// go during the dispatcher's life. With the canvas missing, undo, redo and the text hooks do
// nothing, and the queries answer false.
EditorItemDispatcher::Hooks EditWindowController::dispatcherHooks() {
    // The dispatcher lives inside this controller, so its hooks may use `this` directly.
    EditorItemDispatcher::Hooks h;
    h.activeTool = [this] { return m_activeTool; };
    h.selectTool = [this](EditTool tool) { selectTool(tool); };
    h.undo = [this] {
        if (m_canvasView)
            m_canvasView->undo();
    };
    h.redo = [this] {
        if (m_canvasView)
            m_canvasView->redo();
    };
    h.commitActiveTextField = [this] {
        if (m_canvasView)
            m_canvasView->model().commitActiveTextEditing();
    };
    h.hasTextOutsideSelection = [this] {
        return m_canvasView && m_canvasView->model().hasTextOutsideSelection();
    };
    h.showTextWarningToast = [this] {
        if (m_canvasView)
            m_canvasView->model().showTextWarningToast();
    };
    h.composeOutputImage = [this] { return composedImage(); };
    // Saves started from the toolbar or a key are marked as not coming from a scroll capture.
    h.saveImage = [this](const Image& image) { saveImage(image, false); };
    h.tearDown = [this] { tearDown(); };
    h.complete = [this](std::optional<Image> image) { end(std::move(image)); };
    h.cancel = [this] {
        if (m_cancelCallback) {
            auto cancel = m_cancelCallback;
            cancel();
        }
    };
    h.hostWindow = [this]() -> QWidget* {
        SelectionView* host = m_hostSelectionView.data();
        return host != nullptr ? host->window() : nullptr;
    };
    h.bringToFront = [this] { bringToFront(); };
    h.scrollPhase = [this] { return scrollPhase(); };
    h.finishScrollCapture = [this](ScrollCaptureStop stop) { finishScrollCapture(stop); };
    h.shapeFillMode = [this] { return m_toolSettings.shapeFillMode; };
    h.setFillMode = [this](ShapeFillMode mode) { setFillMode(mode); };
    h.refreshOptionBar = [this](EditTool tool) { refreshOptionBar(tool); };
    h.selectionOverlayVisible = [this] {
        return m_selectionChromeOverlay && m_selectionChromeOverlay->isActiveAndVisible();
    };
    h.isMoveModeEnabled = [this] {
        return m_selectionChromeOverlay && m_selectionChromeOverlay->isMoveModeEnabled();
    };
    h.setMoveSelectionMode = [this](bool enabled) { setMoveSelectionMode(enabled); };
    // Shortcuts are resolved against the store for every key event, with no table kept here.
    h.resolveShortcut = [this](const EditorKeyEvent& event) {
        return resolveEditorShortcutAction(event.keyCode, event.modifierFlags, m_store);
    };
    // The result has three states: true when the item was started here, false when recording has
    // no callback to go to, and empty for an item this hook does not handle. True does not mean
    // that the feature has finished, as the colour picker answers later.
    h.runFeature = [this](ToolbarItemID item) -> std::optional<bool> {
        if (item == ToolbarItemID::rotate) {
            toggleRotationBar();
            return true;
        }
        if (item == ToolbarItemID::beautify) {
            toggleBeautify();
            return true;
        }
        switch (item) {
        case ToolbarItemID::ocr:
            recognizeText();
            return true;
        case ToolbarItemID::qrCode:
            recognizeQRCode();
            return true;
        case ToolbarItemID::pin:
            pinImage();
            return true;
        case ToolbarItemID::record:
            if (!m_onRecordingSelection)
                return false;
            startRecording();
            return true;
        case ToolbarItemID::insertImage:
            showInsertImageMenu();
            return true;
        case ToolbarItemID::scrollCapture:
            toggleScrollCapture();
            return true;
        case ToolbarItemID::colorPicker: {
            if (m_canvasView)
                m_canvasView->model().commitActiveTextEditing();
            // The picker is a shared object that can outlive this controller, so its callback
            // needs the token even though the surrounding hook uses the controller directly.
            const LifetimeGuard::Token alive = m_lifetime.token();
            ColorPickerRunner::shared().start(m_screen.data(),
                                              [this, alive](const QColor& color, const QString&) {
                                                  if (alive)
                                                      applyPickedColor(color);
                                              });
            return true;
        }
        default:
            return std::nullopt;
        }
    };
    h.toolbars = [this] {
        std::vector<ToolbarView*> strips;
        for (QWidget* strip : toolbarViews()) {
            // toolbarViews gives plain widgets; those that are not ToolbarView are left out, and
            // so is a null entry, because qobject_cast returns null for it.
            if (auto* view = qobject_cast<ToolbarView*>(strip))
                strips.push_back(view);
        }
        return strips;
    };
    return h;
}

// Does nothing once the editor has ended, so a late key or click cannot complete the session a
// second time. The two key handlers below keep the same rule.
void EditWindowController::confirmEdit() {
    if (m_ended)
        return;
    dispatcher().confirmEdit();
}

void EditWindowController::handleConfirmKey() {
    if (!m_ended)
        dispatcher().handleConfirmKey();
}

void EditWindowController::handleSaveKey() {
    if (!m_ended)
        dispatcher().handleSaveKey();
}

// Without a dispatcher there can be no wait alert, so the key is reported as not handled.
bool EditWindowController::handleWaitAlertKey(const EditorKeyEvent& event) {
    return m_dispatcher && m_dispatcher->handleWaitAlertKey(event);
}

bool EditWindowController::isShowingWindowCaptureWait() const {
    return m_dispatcher && m_dispatcher->isShowingWaitSheet();
}

std::optional<ToolbarItemID> EditWindowController::pendingWindowCaptureAction() const {
    return m_dispatcher ? m_dispatcher->pendingWindowCaptureAction() : std::nullopt;
}

void EditWindowController::clearPendingWindowCaptureAction() {
    if (m_dispatcher)
        m_dispatcher->clearPendingWindowCaptureAction();
}

// Decides whether a mouse event completes a confirming double click. Despite being const and named
// like a query, it changes the canvas model: clicks that qualify go to confirmDoubleClick, and
// others clear the baseline. Call it once per event, in the order the events arrive.
bool EditWindowController::isConfirmDoubleClick(const QMouseEvent& event) const {
    EditCanvasView* canvas = m_canvasView.data();
    SelectionView* host = m_hostSelectionView.data();
    if (canvas == nullptr || host == nullptr)
        return false;
    EditCanvasModel& model = canvas->model();
    const std::uint64_t flags = EditCanvasView::modifierFlags(event.modifiers());
    const bool moveMode = m_selectionChromeOverlay && m_selectionChromeOverlay->isMoveModeEnabled();
    const SelectionModel& selection = host->model();
    const QPointF global = event.globalPosition();
    const QWidget* window = QApplication::topLevelAt(global.toPoint());
    // topLevelAt gives null when no window of this application is found at the point; that counts
    // as the host's window and does not block the confirmation.
    const bool sameWindow = window == nullptr || window == host->window();
    // A click qualifies in a locked, interactive selection, outside scroll capture and move mode,
    // with neither flag bit set. With the shift bit alone, the flags and the mask give 131072, not
    // 0, so the event goes on to the reset at the end.
    if (!isScrollCaptureActive() && !moveMode && (flags & (kShiftFlag | kCommandFlag)) == 0 &&
        selection.selectionLocked && selection.selectionInteractionEnabled && sameWindow) {
        const QPointF point = canvas->regionPointFromWidget(canvas->mapFromGlobal(global));
        // If the model's host reports no visible part, the whole canvas counts as visible. Parts
        // scrolled out of view are otherwise excluded.
        const QRectF visible = model.host().visibleCanvasRect().value_or(model.bounds());
        if (visible.contains(point)) {
            // Qt reports the second press as a double click event, which is passed on with count 2
            // without the bar test. A press counted as 1 must first pass the checks below.
            const int clickCount = event.type() == QEvent::MouseButtonDblClick ? 2 : 1;
            if (clickCount > 1)
                return model.confirmDoubleClick(clickCount, point);
            // A click on a bar over the canvas is no part of a confirming double click.
            const QWidget* hit = QApplication::widgetAt(global.toPoint());
            // The strip can lie over the canvas, so being inside the visible rectangle is not
            // enough. A hit on the strip or on one of its child widgets counts as the bar.
            const bool onBar = hit != nullptr && m_toolbarView &&
                               (hit == m_toolbarView || m_toolbarView->isAncestorOf(hit));
            const bool onHost = hit == nullptr || hit == host || host->isAncestorOf(hit);
            if (onHost && !onBar)
                return model.confirmDoubleClick(1, point);
        }
    }
    // Reached when the click did not qualify. Dropping the baseline keeps an earlier click from
    // being paired with a later one across this event.
    model.confirmDoubleClickBaseline.reset();
    return false;
}

} // namespace zs
