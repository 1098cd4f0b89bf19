/*
 * Builds, feeds and takes down the image editor that sits on top of a host selection view.
 * Installing the views stacks a scroll view, a container and the canvas inside one large overlay,
 * fills the canvas model with the images from the setup and connects the callbacks that carry
 * canvas and chrome events back to the toolbars. A window image may arrive later through an
 * observed preparation and is swapped into the same model. The host is not owned here, so it is
 * checked for null before use and its state is put back at tear-down. Ending delivers a result at
 * most once; tearing down dismantles the views and is a separate step.
 */
#include "EditWindowController.h"

#include "Annotation.h"
#include "AssetColors.h"
#include "BeautifyContainerView.h"
#include "BigEditCanvasView.h"
#include "CancelEditManger.h"
#include "ColorPickerRunner.h"
#include "EditCanvasView.h"
#include "EditorScrollView.h"
#include "OverlayPanelPool.h"
#include "PreferenceKeys.h"
#include "Preferences.h"
#include "ScreenCapturer.h"
#include "SelectionChromeOverlay.h"
#include "SelectionView.h"
#include "UserDefaults.h"
#include "WindowActivation.h"
#include "WindowCapturePreparation.h"

#include <QTimer>
#include <cmath>
#include <iostream>
#include <utility>

namespace zs {
namespace {

/// The part of an image that a rectangle in its points (y-up) covers, at the image's pixel
/// density; none when nothing of it lies inside.
std::optional<Image> croppedToRect(const Image& image, const QRectF& rect) {
    const auto pixels = image.bestCGImage();
    if (!pixels || image.size().width() <= 0 || image.size().height() <= 0)
        return std::nullopt;
    // Pixels per point on each axis: 400 pixels over a 200 point width give sx = 2.
    const double sx = pixels->width() / image.size().width();
    const double sy = pixels->height() / image.size().height();
    // Flips y, since the rectangle counts from the bottom and pixels from the top. With a 200 x
    // 100 point image at density 2, the rectangle (10, 20, 50, 30) has its top at 100 - 20 - 30 =
    // 50 and becomes pixels (20, 100, 100, 60). Fractional edges grow outwards to whole pixels,
    // and the intersection keeps the copy inside the image.
    const QRect area =
        QRectF(rect.x() * sx, (image.size().height() - rect.y() - rect.height()) * sy,
               rect.width() * sx, rect.height() * sy)
            .toAlignedRect() &
        pixels->rect();
    // An image without pixels also ends here, so the divisions below never see a density of zero.
    if (area.isEmpty())
        return std::nullopt;
    Image cropped = Image::fromQImage(pixels->copy(area));
    // The size comes from the pixels really copied, not from rect, which keeps the density
    // unchanged after rounding or clipping. In the example above, 100 x 60 pixels become 50 x 30
    // points.
    cropped.setSize(QSizeF(area.width() / sx, area.height() / sy));
    return cropped;
}

} // namespace

// A null store means the standard defaults. Several initialisers read m_store, and members are
// initialised in the order the class declares them, so m_store has to be declared before those
// that use it.
EditWindowController::EditWindowController(Setup setup, UserDefaults* store)
    : m_store(store != nullptr ? *store : UserDefaults::standard()),
      m_hostSelectionView(setup.hostSelectionView), m_captureRect(setup.captureRect),
      m_screen(setup.screen), m_selectionRect(setup.selectionRect),
      m_selectionViewRect(setup.selectionViewRect), m_onComplete(std::move(setup.onComplete)),
      m_onRecordingSelection(std::move(setup.onRecordingSelection)),
      m_onRequestFocusReturn(std::move(setup.onRequestFocusReturn)),
      m_currentBeautifyShadowSize(Preferences::lastBeautifyShadowSize(m_store)),
      m_isWindowCapture(setup.isWindowCapture),
      m_captureLogMode(setup.captureLogMode.empty() ? "editor" : setup.captureLogMode),
      m_preSnapshot(std::move(setup.preSnapshot)),
      m_overrideBaseImage(std::move(setup.overrideBaseImage)),
      m_windowBaseImage(std::move(setup.windowBaseImage)),
      m_allowsCanvasScrolling(setup.allowsCanvasScrolling), m_startSelect(setup.startSelect),
      m_toolSettings(EditorToolSettings::defaultSettings(m_store)),
      m_recentEmojis(Preferences::normalizedRecentEmojis(
          m_store.stringArray(PreferenceKeys::recentEmojis).value_or(std::vector<std::string>{}))),
      m_beautifyToolbarPresetIDs(Preferences::normalizedStringList(
          m_store.stringArray(PreferenceKeys::beautifyToolbarPresetIDs)
              .value_or(std::vector<std::string>{}),
          8)),
      m_pickedColorSwatch(AssetColors::named(QStringLiteral("ColorFA514D")).light),
      m_cancelCallback(std::move(setup.cancelCallback)),
      m_suspendInputGrab(std::move(setup.suspendInputGrab)) {
    // The crop starts as the whole override image, in points. The rectangle is kept so that an
    // image arriving later can be cut to the same part.
    if (m_overrideBaseImage) {
        m_overrideBaseImageCropRect = QRectF(QPointF(0, 0), m_overrideBaseImage->size());
        m_croppedOverrideBaseImage = m_overrideBaseImage;
    }
}

// Does not run tearDown: it closes only the scroll preview and gives the host its input back.
// tearDown calls restoreHostInput too, so that method can run twice for one editor.
EditWindowController::~EditWindowController() {
    if (m_scrollPreviewWindow) {
        m_scrollPreviewWindow->setLockClose(true);
        m_scrollPreviewWindow->close();
    }
    restoreHostInput();
    std::cout << "EditWindowController - deinit" << std::endl;
}

std::unique_ptr<CaptureEditor> EditWindowController::make(Setup setup) {
    return std::make_unique<EditWindowController>(std::move(setup));
}

// Null until the views are installed and again once tearDown has cleared the pointer, so callers
// have to check it.
EditCanvasServices* EditWindowController::canvas() {
    return m_canvasView.data();
}

// The cropped image wins over the full one; the result is empty when the editor has no override
// image.
std::optional<Image> EditWindowController::activeOverrideImage() const {
    return m_croppedOverrideBaseImage ? m_croppedOverrideBaseImage : m_overrideBaseImage;
}

// Maps the kind of a mark to the tool that edits it. There is no catch-all overload, so a new kind
// of mark needs its own line here for std::visit to compile.
std::optional<EditTool> EditWindowController::editTool(const Annotation& mark) {
    struct Kind {
        std::optional<EditTool> operator()(const TextAnnotation&) const { return EditTool::text; }
        std::optional<EditTool> operator()(const RectAnnotation&) const {
            return EditTool::rectangle;
        }
        std::optional<EditTool> operator()(const EllipseAnnotation&) const {
            return EditTool::ellipse;
        }
        std::optional<EditTool> operator()(const ArrowAnnotation&) const { return EditTool::arrow; }
        std::optional<EditTool> operator()(const LineAnnotation&) const { return EditTool::line; }
        std::optional<EditTool> operator()(const PenAnnotation&) const { return EditTool::pen; }
        std::optional<EditTool> operator()(const MarkerAnnotation&) const {
            return EditTool::marker;
        }
        std::optional<EditTool> operator()(const SpotlightAnnotation&) const {
            return EditTool::spotlight;
        }
        std::optional<EditTool> operator()(const MosaicAnnotation&) const {
            return EditTool::mosaic;
        }
        std::optional<EditTool> operator()(const MagnifierAnnotation&) const {
            return EditTool::magnifier;
        }
        std::optional<EditTool> operator()(const NumberAnnotation&) const {
            return EditTool::numbered;
        }
        std::optional<EditTool> operator()(const EmojiAnnotation&) const { return EditTool::emoji; }
        // Inserted images have no tool of their own; selecting one leaves the active tool and its
        // settings as they are.
        std::optional<EditTool> operator()(const ImageAnnotation&) const { return std::nullopt; }
    };
    return std::visit(Kind{}, mark.mark());
}

// ---- building the editor ----

void EditWindowController::installEditingViews(bool activate) {
    // The host can disappear before the editor is built. There is then nothing to draw on, and the
    // editor ends without an image.
    SelectionView* host = m_hostSelectionView.data();
    if (host == nullptr) {
        end(std::nullopt);
        return;
    }
    const QSizeF canvasSize = canvasBoundsSize(m_selectionViewRect.size());

    auto* scroll = new EditorScrollView(hostWidgetRect(m_selectionViewRect));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAllowsImageScrolling(m_allowsCanvasScrolling);
    // A vertical bar can appear only when scrolling is allowed and the canvas is taller than the
    // selection; otherwise it is off altogether.
    scroll->setVerticalScrollBarPolicy(
        m_allowsCanvasScrolling && EditorScrollView::documentOverflows(canvasSize.height(),
                                                                       m_selectionViewRect.height())
            ? Qt::ScrollBarAsNeeded
            : Qt::ScrollBarAlwaysOff);

    auto* canvas = new EditCanvasView(m_store);
    canvas->setCanvasSize(canvasSize);
    canvas->setHostSelectionView(host);
    EditCanvasModel& model = canvas->model();
    model.captureRect = m_captureRect;
    model.captureScreen = m_screen.data();
    model.preSnapshot = displaySnapshot();
    model.imageServices = imageServices();
    model.overrideBaseImage = activeOverrideImage();
    model.windowBaseImage = m_windowBaseImage;
    // Has to be assigned before installCanvasCallbacks, which reaches the model through this
    // member.
    m_canvasView = canvas;
    installCanvasCallbacks();

    auto* container = new BeautifyContainerView(*canvas);
    container->layoutCanvas();
    scroll->setDocumentView(container);
    scroll->setEditorCanvasView(canvas);
    // Only an editor that was given an override image starts with scroll interaction enabled.
    scroll->setInteractionEnabled(m_overrideBaseImage.has_value());
    m_canvasScrollView = scroll;
    m_beautifyContainerView = container;

    auto* big = new BigEditCanvasView(host->rect(), scroll, host);
    big->setBackgroundRegion(host);
    host->setDrawingCanvas(big);
    // The plain view's own redraw first, then the host's: the region forwards to the host.
    host->QWidget::update();
    big->invalidate(host, std::nullopt);
    big->show();
    m_bigEditCanvasView = big;
    resetCanvasScroll();

    auto* chrome = new SelectionChromeOverlay(big->rect(), big);
    chrome->selectionView = host;
    chrome->show();
    big->setDrawingRegions({container, canvas}, chrome, {scroll, scroll->viewport()});
    // The callbacks hold a bare this, and the views can outlive the controller because tearDown
    // only schedules their deletion. Each callback therefore tests the token before it touches a
    // member.
    const LifetimeGuard::Token alive = m_lifetime.token();
    // While the selection is being dragged the toolbars are hidden and only a preview is drawn.
    // The end callback shows them again, then applies the change, and receives the starting
    // rectangle rather than the applied one.
    chrome->onAdjustmentPreview = [this, alive](const QRectF&, const QRectF& applied) {
        if (!alive)
            return;
        showToolbars(false);
        renderSelectionAdjustmentPreview(applied);
    };
    chrome->onAdjustmentEnd = [this, alive](const QRectF& start) {
        if (!alive)
            return;
        showToolbars(true);
        applySelectionAdjustment(start);
    };
    m_selectionChromeOverlay = chrome;

    installToolbar();
    layoutFloatingBars(std::nullopt);
    refreshInteractionState();
    // Sets the initial undo and redo state from the model's stacks; later changes come through
    // onHistoryStateChanged.
    setToolbarItemsEnabled(!model.undoStack.empty(), !model.redoStack.empty());

    if (activate) {
        bringToFront();
    } else if (QWidget* window = host->window()) {
        // Only raised: the source application keeps the focus and its open menus.
        window->raise();
    }

    // The tap runs from the event loop after this function has returned. The item is copied into
    // the callback, and the token is tested because the timer has no context object that would
    // cancel it.
    if (m_startSelect) {
        const ToolbarItemID item = *m_startSelect;
        QTimer::singleShot(10, [this, alive, item] {
            if (alive)
                scheduleToolbarItemTap(item);
        });
    }
}

void EditWindowController::installCanvasCallbacks() {
    EditCanvasModel& model = m_canvasView->model();
    const LifetimeGuard::Token alive = m_lifetime.token();
    // Selecting a mark switches the editor to its tool. The mark's settings are adopted and handed
    // to the canvas before the bar or the tool changes. With the pen active, a click on an arrow
    // takes over the arrow's settings and selects the arrow tool; with the arrow tool already
    // active only its option bar is refreshed. A null mark changes nothing.
    model.onAnnotationSelected = [this, alive](const Annotation* mark) {
        if (!alive || mark == nullptr)
            return;
        const auto tool = editTool(*mark);
        if (!tool || *tool == EditTool::none)
            return;
        adoptToolSettings(*mark);
        applyToolSettingsToCanvas();
        if (*tool == m_activeTool)
            refreshOptionBar(*tool);
        else
            selectTool(*tool);
    };
    // Several selected marks have no single tool, so the tool is dropped. Going back to one or
    // none does not restore it here.
    model.onMultiSelectionChanged = [this, alive](bool isMulti) {
        if (alive && isMulti)
            selectTool(EditTool::none);
    };
    model.onHistoryStateChanged = [this, alive](bool canUndo, bool canRedo) {
        if (alive)
            setToolbarItemsEnabled(canUndo, canRedo);
    };
    model.onImageRotationChanged = [this, alive] {
        if (alive)
            imageRotationDidChange();
    };
    model.onEmojiStamped = [this, alive] {
        if (!alive)
            return;
        emojiStampDidOccur();
    };
}

// ---- the window image ----

void EditWindowController::observeWindowCapturePreparation(
    std::shared_ptr<WindowCapturePreparation> preparation) {
    // One preparation is observed at a time, so the previous observer is removed before the
    // pointer is replaced.
    stopObservingWindowCapturePreparation();
    if (!preparation)
        return;
    m_windowCapturePreparation = std::move(preparation);
    // An image that is already there is used at once, and no observer is registered for it.
    if (const auto& image = m_windowCapturePreparation->image()) {
        applyPreparedWindowImage(*image);
        return;
    }
    m_windowCapturePreparationObserver = m_windowCapturePreparation->addObserver(
        [this, alive = m_lifetime.token()](const Image& image) {
            if (alive)
                applyPreparedWindowImage(image);
        });
}

void EditWindowController::stopObservingWindowCapturePreparation() {
    if (m_windowCapturePreparation)
        m_windowCapturePreparation->removeObserver(m_windowCapturePreparationObserver);
}

void EditWindowController::applyPreparedWindowImage(const Image& image) {
    // Without a canvas there is no model to update, so an image that arrives before installation
    // or after tear-down is dropped.
    if (!m_canvasView)
        return;
    EditCanvasModel& model = m_canvasView->model();
    // An override image is replaced, never introduced. The new image is cut to the remembered
    // rectangle; if there is no rectangle, or nothing of the image lies inside it, the whole image
    // is used.
    if (m_overrideBaseImage) {
        m_overrideBaseImage = image;
        std::optional<Image> cropped;
        if (m_overrideBaseImageCropRect)
            cropped = croppedToRect(image, *m_overrideBaseImageCropRect);
        m_croppedOverrideBaseImage = cropped ? cropped : image;
        model.overrideBaseImage = m_croppedOverrideBaseImage;
    }
    if (m_isWindowCapture) {
        m_windowBaseImage = image;
        model.windowBaseImage = image;
    }
    // An active beautify view has its own base image, which has to follow the change. It takes the
    // cropped override first, then the full override, then the new image itself. A preview image
    // on show is left alone.
    if (m_isBeautifyActive && !model.previewImage) {
        model.externalBaseImage = m_croppedOverrideBaseImage ? m_croppedOverrideBaseImage
                                  : m_overrideBaseImage      ? m_overrideBaseImage
                                                             : image;
    }
    m_canvasView->setNeedsDisplay();
    // Told last, when the model already holds the new image.
    if (m_dispatcher)
        m_dispatcher->windowImageArrived();
}

// ---- focus ----

void EditWindowController::bringToFront() {
    SelectionView* host = m_hostSelectionView.data();
    QWidget* window = host != nullptr ? host->window() : nullptr;
    if (window == nullptr)
        return;
    // Activating our override-redirect panel moves the X input focus to it; a scrolling
    // capture gives it back to where it was. Asked only when the panel is not active yet: every
    // tool change brings the editor to the front.
    if (!window->isActiveWindow()) {
        // Has to be read before activateWindow, which changes the answer. If the focus is unknown
        // or already on our own window, the value remembered earlier stays.
        if (const auto focus = inputFocusTopLevel();
            focus && *focus != static_cast<std::uint32_t>(window->winId()))
            m_focusBeforeActivation = focus;
    }
    window->raise();
    window->activateWindow();
    // Keys go to the canvas while a tool is active or a preview image is shown, and otherwise to
    // the host, which handles the selection.
    const bool canvasFirst =
        m_canvasView && (m_activeTool != EditTool::none || m_canvasView->model().previewImage);
    if (canvasFirst)
        m_canvasView->setFocus(Qt::OtherFocusReason);
    else
        host->setFocus(Qt::OtherFocusReason);
}

// ---- ending ----

void EditWindowController::end(std::optional<Image> image) {
    // Only the first call counts: after an end without an image, a later call with one does
    // nothing.
    if (std::exchange(m_ended, true))
        return;
    // Copies: the completion may drop this controller.
    auto complete = m_onComplete;
    auto focusReturn = m_onRequestFocusReturn;
    // From here on only locals are used, since this object may be gone once the completion
    // returns. The focus request comes after the result has been handed over.
    if (complete)
        complete(std::move(image));
    if (focusReturn)
        focusReturn();
}

// Undoes what the editor put on the screen and on the host. It does not itself report a result;
// that is the part of end.
void EditWindowController::tearDown() {
    // A scrolling capture stops: a first frame still waiting, the engine and its result are
    // dropped, and the preview closes without cancelling.
    ++m_scrollStart;
    m_scrollCaptureSession.setPhase(ScrollCaptureSession::Phase::idle());
    m_scrollCaptureSession.stop();
    retireScrollPreviewWindow();
    restoreHostInput();

    // The QR choices go, and a detection still running is dropped with them.
    m_qrCodeRecognition.dismiss();
    if (m_insertImageMenu)
        m_insertImageMenu->close();
    endBeautifyShadowAdjustment(false);
    closeBeautifyPresetPopover();
    stopObservingWindowCapturePreparation();
    if (m_dispatcher)
        m_dispatcher->dropWaitSheet();

    setMoveSelectionMode(false);
    setToolbarItemSelected(ToolbarItemID::qrCode, false);

    // Our own loupe is closed directly: a posted Escape would reach whatever has the focus.
    ColorPickerRunner& sampler = ColorPickerRunner::shared();
    if (sampler.isActive())
        sampler.dismissActiveSampler();

    SelectionView* host = m_hostSelectionView.data();
    // The host and its window stay behind when the editor goes, so mouse input and the scroll
    // capture flag are reset on them. The cast gives null when the window is not an OverlayPanel,
    // and the panel step is then left out.
    if (host != nullptr) {
        if (auto* panel = dynamic_cast<OverlayPanel*>(host->window()))
            panel->setIgnoresMouseEvents(false);
        host->setScrollCaptureActive(false);
    }
    setToolbarItemSelected(ToolbarItemID::scrollCapture, false);

    if (BigEditCanvasView* big = m_bigEditCanvasView.data()) {
        big->detachBackgroundRegion();
        // The host's canvas is cleared only if it is still this one, so a canvas set by someone
        // else in the meantime is kept.
        if (host != nullptr && host->drawingCanvas() == big)
            host->setDrawingCanvas(nullptr);
        // Hidden now, deleted off the stack: tear-down may run inside one of its views' events.
        big->hide();
        big->deleteLater();
    }
    m_bigEditCanvasView.clear();
    if (host != nullptr)
        host->setEditorDrawsSelectionChrome(false);

    // Deferred deletion leaves these views alive for a while, so the pointers are cleared by hand.
    // canvas() and applyPreparedWindowImage then see at once that the editor has no canvas.
    m_canvasScrollView.clear();
    // The canvas still exists at this point because its deletion is only scheduled; the baseline
    // has to be reset before the pointer is cleared.
    if (m_canvasView)
        m_canvasView->model().confirmDoubleClickBaseline.reset();
    m_canvasView.clear();
    m_beautifyContainerView.clear();
    m_selectionChromeOverlay.clear();

    if (host != nullptr) {
        SelectionModel& selection = host->model();
        selection.annotationToolActive = false;
        // Selecting on the host works again after the editor. A repaint is requested only if the
        // flag really changes.
        if (!selection.selectionInteractionEnabled) {
            selection.selectionInteractionEnabled = true;
            host->update();
        }
        host->setScrollCaptureActive(false);
    }

    // Hidden right away, because the deletion waits for the event loop and the strips would stay
    // visible until then.
    for (QWidget* strip : toolbarViews()) {
        strip->hide();
        strip->deleteLater();
    }
    m_toolbarView.clear();

    if (m_emojiPopover)
        m_emojiPopover->closePopover();
    m_emojiPopover.clear();
    // Loops over the addresses of the two members, so that clear acts on the members themselves
    // and not on copies.
    for (QPointer<QWidget>* bar : {&m_subToolbarView, &m_beautifySubToolbarView}) {
        if (QWidget* widget = bar->data()) {
            widget->hide();
            widget->deleteLater();
        }
        bar->clear();
    }
    m_isBeautifyActive = false;
}

} // namespace zs
