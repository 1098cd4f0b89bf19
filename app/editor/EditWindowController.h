#pragma once

#include "BeautifyContainerView.h"
#include "BigEditCanvasView.h"
#include "CaptureEditor.h"
#include "EditCanvasView.h"
#include "EditTool.h"
#include "EditorItemDispatcher.h"
#include "EditorQRCodeRecognition.h"
#include "EditorScrollView.h"
#include "EditorToolSettings.h"
#include "LifetimeGuard.h"
#include "PopoverWindow.h"
#include "QRCodeChoiceOverlayView.h"
#include "ScrollCaptureSession.h"
#include "ScrollingCapturePreviewWindowController.h"
#include "SelectionChromeOverlay.h"
#include "SelectionView.h"

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScreen;
class QWidget;

namespace zs {

class Annotation;
class FrameSource;
class BeautifyPresetPickerView;
class BeautifySubToolbar;
class ColorSizeSubToolbar;
class EmojiPickerView;
class EmojiSubToolbar;
class UserDefaults;

/// One editing session over a selection the capture session resolved. It has no window: its
/// views go onto the session's selection view (the host), inside the overlay panel over the
/// frozen desktop, and it ends the session only through the callbacks the session gave it.
/// Every callback it installs on its views holds it weakly. Main thread only.
class EditWindowController : public CaptureEditor {
public:
    /// The user defaults it reads at creation and hands its canvas; the standard store unless
    /// another is given (tests).
    explicit EditWindowController(Setup setup, UserDefaults* store = nullptr);
    ~EditWindowController() override;
    EditWindowController(const EditWindowController&) = delete;
    EditWindowController& operator=(const EditWindowController&) = delete;

    static std::unique_ptr<CaptureEditor> make(Setup setup);

    /// The output picture: the frozen picture cut to the current selection (or the override,
    /// window or preview picture) with the marks, turned and framed; none on failure.
    std::optional<Image> composedImage() const;
    /// Proposes a name, shows the save panel and saves the picture.
    void saveImage(const Image& image, bool fromScrollCapture);
    /// The dispatch of items and keys, made on first use.
    EditorItemDispatcher& dispatcher();

    // What the capture session calls.
    void installEditingViews(bool activate) override;
    void updateSelectionGeometry(const QRectF& screenRect, const QRectF& viewRect,
                                 const QRectF& captureRect) override;
    void confirmEdit() override;
    void finishScrollCapture(ScrollCaptureStop stop) override;
    bool handleWaitAlertKey(const EditorKeyEvent& event) override;
    void handleSaveKey() override;
    void handleConfirmKey() override;
    bool isConfirmDoubleClick(const QMouseEvent& event) const override;
    bool handleShortcutKey(const EditorKeyEvent& event) override;
    bool matchesEditorShortcut(const EditorKeyEvent& event, ToolbarItemID action) const override;
    /// Removes everything the editor added and ends its modes; calls neither onComplete nor
    /// the session. The host view is left interactive, without editor chrome.
    void tearDown() override;
    EditCanvasServices* canvas() override;
    bool isShowingWindowCaptureWait() const override;
    std::optional<ToolbarItemID> pendingWindowCaptureAction() const override;
    void clearPendingWindowCaptureAction() override;
    bool isWindowCapture() const override { return m_isWindowCapture; }
    void clearWindowCapture() override { m_isWindowCapture = false; }
    bool isScrollCapturing() const override { return m_scrollCaptureSession.isCapturing(); }
    bool isScrollCaptureActive() const override { return m_scrollCaptureSession.isActive(); }

    /// Follows the preparation: its picture goes in place of the placeholder once it is in.
    void
    observeWindowCapturePreparation(std::shared_ptr<WindowCapturePreparation> preparation) override;
    /// Puts the finished window image in place of the placeholder; nothing without a canvas.
    void applyPreparedWindowImage(const Image& image);
    /// Raises and activates the host panel and focuses the canvas (with a tool or a preview
    /// picture) or the host view; nothing when the host or its window is gone.
    void bringToFront();
    /// The editor's tool strips: the strip when there is one.
    std::vector<QWidget*> toolbarViews() const;
    /// Triggers the strip's button of the item as if clicked; nothing without one.
    void scheduleToolbarItemTap(ToolbarItemID item);
    /// The items of the editor's tool strip, in their order.
    static const std::vector<ToolbarItemID>& editorMainToolbarItems();
    /// The tool that makes marks of that kind; none for an inserted image.
    static std::optional<EditTool> editTool(const Annotation& mark);

    // The hand-offs to other features (EditWindowControllerFeatures.cpp).
    /// Closes the editor and opens the recognised-text window on the unmarked picture.
    void recognizeText();
    /// Looks for QR codes in the unmarked picture; the editor stays open until one is chosen.
    void recognizeQRCode();
    void qrCodesNotFound();
    void qrCodeChoicesShown();
    /// Puts the payload on the clipboard as plain text and closes the editor.
    void copyQRCodePayload(const QString& payload);
    void clearActiveToolForAction();
    /// Opens a pinned viewer of the composed picture and closes the editor; with every viewer
    /// slot taken the editor stays and says so.
    void pinImage();
    void startRecording();
    void applyPickedColor(const QColor& color);
    void showInsertImageMenu();
    void insertImageFromClipboard();
    void insertImageFromFile();
    void insertLoadedImage(const std::optional<Image>& image);
    /// The picture in a local regular file, sized one point per pixel; none for anything else
    /// (FIFOs and devices are refused unopened) and for pictures past the allocation limit.
    static std::optional<Image> loadInsertableImage(const QString& path);
    EditorQRCodeRecognition& qrCodeRecognition() { return m_qrCodeRecognition; }
    QMenu* insertImageMenu() const { return m_insertImageMenu.data(); }

    // The scrolling capture (EditWindowControllerScrolling.cpp).
    /// Starts a scrolling capture of the selection, or finishes a running one with confirm.
    void toggleScrollCapture();
    void startScrollCapture();
    /// Creates the preview window on the first picture and shows each new one.
    void showScrollPreview(const Image& image);
    /// Routes the stitched picture by how the capture was stopped; without one the editor
    /// comes back.
    void deliverScrollCaptureResult(std::optional<Image> image, ScrollCaptureStop stop);
    /// The preview window was closed: the capture and the whole editing session end.
    void cancelScrollCaptureSession();
    const ScrollCaptureSession& scrollCaptureSession() const { return m_scrollCaptureSession; }
    ScrollingCapturePreviewWindowController* scrollPreviewWindow() const {
        return m_scrollPreviewWindow.get();
    }
    /// Where a capture's frames come from: the rectangle in root pixels, its screen and our
    /// windows to leave out. The screen unless set (tests).
    using ScrollFrameSourceFactory = std::function<std::shared_ptr<FrameSource>(
        const QRectF& rect, QScreen* screen, std::vector<std::uint32_t> excluded)>;
    void setScrollFrameSourceFactory(ScrollFrameSourceFactory factory) {
        m_scrollFrameSourceFactory = std::move(factory);
    }
    /// A root-window grab cannot leave the overlay out, so the overlay is cut open over the
    /// selection first; the application below is given this long to repaint what it uncovered
    /// before the first frame.
    static constexpr std::chrono::milliseconds uncoveredRepaintTime{150};
    /// Recomputes the interaction flags of the selection view, the canvas and its scroll view
    /// from the scrolling capture, the preview picture, the tool and beautify mode.
    void refreshInteractionState();
    /// The selection's top-left corner in global screen coordinates (y down).
    QPoint selectionTopLeft() const;

    // Views, absent before installEditingViews and after tearDown.
    EditCanvasView* canvasView() const { return m_canvasView.data(); }
    BigEditCanvasView* bigEditCanvasView() const { return m_bigEditCanvasView.data(); }
    BeautifyContainerView* beautifyContainerView() const { return m_beautifyContainerView.data(); }
    EditorScrollView* canvasScrollView() const { return m_canvasScrollView.data(); }
    SelectionChromeOverlay* selectionChromeOverlay() const {
        return m_selectionChromeOverlay.data();
    }
    SelectionView* hostSelectionView() const { return m_hostSelectionView.data(); }
    QWidget* toolbarView() const { return m_toolbarView.data(); }

    // State.
    const QRectF& captureRect() const { return m_captureRect; }
    QScreen* screen() const { return m_screen.data(); }
    const QRectF& selectionRect() const { return m_selectionRect; }
    const QRectF& selectionViewRect() const { return m_selectionViewRect; }
    EditTool activeTool() const { return m_activeTool; }
    bool isBeautifyActive() const { return m_isBeautifyActive; }
    double currentBeautifyShadowSize() const { return m_currentBeautifyShadowSize; }
    bool isAdjustingBeautifyShadowSize() const { return m_isAdjustingBeautifyShadowSize; }
    const std::string& captureLogMode() const { return m_captureLogMode; }
    const std::optional<Image>& preSnapshot() const { return m_preSnapshot; }
    const std::optional<Image>& overrideBaseImage() const { return m_overrideBaseImage; }
    const std::optional<QRectF>& overrideBaseImageCropRect() const {
        return m_overrideBaseImageCropRect;
    }
    const std::optional<Image>& croppedOverrideBaseImage() const {
        return m_croppedOverrideBaseImage;
    }
    const std::optional<Image>& windowBaseImage() const { return m_windowBaseImage; }
    bool allowsCanvasScrolling() const { return m_allowsCanvasScrolling; }
    std::optional<ToolbarItemID> currentSelectedItemID() const { return m_currentSelectedItemID; }
    std::optional<ToolbarItemID> startSelect() const { return m_startSelect; }
    const EditorToolSettings& toolSettings() const { return m_toolSettings; }
    const std::optional<QString>& currentEmoji() const { return m_currentEmoji; }
    const std::vector<std::string>& recentEmojis() const { return m_recentEmojis; }
    const std::vector<std::string>& beautifyToolbarPresetIDs() const {
        return m_beautifyToolbarPresetIDs;
    }
    const QColor& pickedColorSwatch() const { return m_pickedColorSwatch; }

    // Beautify mode.
    static constexpr double beautifyCornerRadius = 12;
    /// The shadow size used anywhere: held to 6...60, 24 when not finite.
    static double clampedBeautifyShadowSize(double size);
    /// 193 without presets, else 24n + 8(n − 1) + 193.
    static double beautifyBarWidth(int presetCount);
    /// ⌈max(1, min(d, 24)) / 6⌉ rows of the full picker, and its 318-wide size.
    static int beautifyPresetPickerRows(int presetCount);
    static QSize beautifyPresetPickerSize(int presetCount);
    /// The beautify item: switches the mode and stores the new state.
    void toggleBeautify();
    void enableBeautify();
    void disableBeautify();
    void applyBeautifyPreset(const BeautifyPreset& preset);
    /// Only for the current wallpaper preset while the mode is on; a late result is dropped.
    void wallpaperDidLoad(std::optional<QImage> image, const std::string& presetID);
    void setBeautifyShadowSize(double size);
    /// Ends a slider drag, storing the size once; nothing outside a drag.
    void endBeautifyShadowAdjustment(bool relayout);
    void updateBeautifyLayout(bool resetScroll = true);
    BeautifySubToolbar* showBeautifyBar(const BeautifyPreset& preset);
    /// Where the beautify bar of that size goes: below the tool strip, or above it when there
    /// is no room (y-up host coordinates).
    QRectF beautifyBarFrame(QSizeF size) const;
    /// Moves the beautify bar, when there is one, to its place by the strip.
    void placeBeautifyBar();
    BeautifyPresetPickerView* showBeautifyPresetPicker(QWidget* anchor, BeautifySubToolbar* bar);
    void promotePresetToToolbar(const BeautifyPreset& preset, BeautifySubToolbar* bar);
    const std::optional<BeautifyPreset>& currentBeautifyPreset() const {
        return m_currentBeautifyPreset;
    }
    QWidget* beautifySubToolbarView() const { return m_beautifySubToolbarView.data(); }
    PopoverWindow* beautifyPresetPopover() const { return m_beautifyPresetPopover.data(); }
    /// The selection grown by the beautify frame while the mode is on, else the selection.
    QRectF beautifiedSelectionRect() const;

    // Emoji and rotation bars.
    /// The recent emojis, then the defaults: the first ten distinct non-empty entries.
    static QStringList quickEmojiList(const std::vector<std::string>& recent);
    /// The picker's 41 emojis (its view shows the first forty).
    static const QStringList& emojiCatalogue();
    /// The recent list once `emoji` is picked from the catalogue: it, the rest of the quick
    /// list, then the defaults not yet taken; ten at most.
    static std::vector<std::string> recordedRecentEmojis(const QString& emoji,
                                                         const std::vector<std::string>& recent);
    void showEmojiBar();
    /// Opens the catalogue picker under `anchor`, closing an open picker first.
    EmojiPickerView* showEmojiPicker(QWidget* anchor, EmojiSubToolbar* bar);
    void applyChosenEmoji(const QString& emoji, EmojiSubToolbar* bar, bool fromPicker);
    void recordRecentEmoji(const QString& emoji);
    /// Each stamp uses the emoji up: the next needs a new choice.
    void emojiStampDidOccur();
    /// Shows the rotation bar with no tool selected, or removes it when it is shown.
    void toggleRotationBar();
    /// A quarter turn; the first freezes the resolved picture as the override image. Nothing
    /// when no picture can be resolved.
    void rotateCanvas(bool clockwise);
    PopoverWindow* emojiPopover() const { return m_emojiPopover.data(); }
    /// Where the emoji or rotation bar of that size goes; none without the host or the strip.
    std::optional<QRectF> emojiOrRotationBarFrame(QSizeF size) const;

    // Selection geometry and the placement of the bars.
    /// The canvas's bounds for a view size: an override picture's proportions at the view's
    /// width, else the view size.
    QSizeF canvasBoundsSize(QSizeF viewSize) const;
    /// The strip's frame (host region coordinates, y-up): right-aligned with the selection,
    /// 18 below it, above it when there is no room, and never closer than 18 to the edges.
    static QRectF toolbarFrame(const QRectF& selection, const QRectF& area, QSizeF size,
                               double topInset = 0);
    /// The size badge's text for a proposed selection over an override picture: the pixels of
    /// the crop it would show, limited to the picture; none otherwise.
    std::optional<QString> proposedSizeLabel(const QRectF& viewRect) const;
    void layoutFloatingBars(const std::optional<QRectF>& proposedSelectionViewRect);
    void updateSelectionChromeState(const std::optional<QRectF>& proposedSelectionViewRect);
    void setMoveSelectionMode(bool enabled);
    void resetCanvasScroll();

    // Tool selection and the option bars.
    /// Makes the tool active on the canvas with its stored styles, marks its button and shows
    /// its option bar; any tool but none clears a selection of several marks.
    void selectTool(EditTool tool);
    /// Copies the tool settings into the canvas's styles; nothing without a canvas.
    void applyToolSettingsToCanvas();
    /// Takes the style of a selected mark into the tool settings.
    void adoptToolSettings(const Annotation& mark);
    /// Replaces the option bar by the tool's own, built from the tool settings.
    void refreshOptionBar(EditTool tool);
    /// The fill of new shapes, and of a selected rectangle or ellipse as one undo step.
    void setFillMode(ShapeFillMode mode);
    /// The option bar shown, if any.
    QWidget* subToolbarView() const { return m_subToolbarView.data(); }
    /// Where an option bar of that size goes (host region, y-up); none without the host or
    /// the strip. `replacing` places a bar that is already shown.
    std::optional<QRectF> optionBarFrame(QSizeF size, bool replacing = false) const;
    void placeOptionBar();

private:
    void installToolbar();
    /// The bars' shadow ("Color00000029", 2 below, softened by 4).
    static void applyFloatingBarStyle(QWidget* bar);
    void installCanvasCallbacks();
    void setToolbarItemsEnabled(bool canUndo, bool canRedo);
    void restoreToolbarState();
    bool handleToolbarItem(ToolbarItemID item, bool toggle);
    void setToolbarItemSelected(ToolbarItemID item, bool selected);
    void stopObservingWindowCapturePreparation();
    void renderSelectionAdjustmentPreview(const QRectF& rect);
    void previewSelectionAdjustment(const QRectF& rect);
    void applySelectionAdjustment(const QRectF& startRect);
    void updateVerticalScroller();
    void updateScrollViewFrame();
    void showToolbars(bool shown);
    void imageRotationDidChange();
    QRectF displayedSelectionRect() const;
    /// A host region rectangle (y-up) as a rectangle of the host widget.
    QRect hostWidgetRect(const QRectF& regionRect) const;
    std::optional<Image> activeOverrideImage() const;
    ImageRotation canvasRotation() const;
    // The option bars (EditWindowControllerTools.cpp).
    void showShapeOptionBar(EditTool tool);
    void showTextOptionBar();
    void showMosaicOptionBar();
    void showMarkerOptionBar();
    void showMagnifierOptionBar();
    /// Styles the bar, puts it on the host and keeps it as the option bar.
    void installOptionBar(QWidget* bar);
    /// A colour-and-size bar whose choices are kept by the two calls and restyle the selected
    /// mark (the size as one adjustment per drag).
    void installColorSizeBar(ColorSizeSubToolbar* bar, std::function<void(const QColor&)> keepColor,
                             std::function<void(double)> keepWidth);
    void setShapeToolColor(const QColor& color, EditTool tool);
    void setShapeToolLineWidth(double width, EditTool tool);
    void setMarkerColor(const QColor& color);
    void setMarkerLineWidth(double width);
    void setToolLineWidth(double width);
    /// How a restyle of the selected mark reaches the history.
    enum class Restyle { immediate, adjustment };
    /// The one selected mark, changed by `change`; nothing when the copy equals it.
    void restyleSelectedAnnotation(const std::function<Annotation(const Annotation&)>& change,
                                   Restyle mode);
    /// Ends a drop-down's or a slider's adjustment: one undo step when a mark changed, else
    /// the pending snapshot goes when `dropsUnchanged` (one an open text edit keeps stays).
    void finishStyleAdjustment(bool dropsUnchanged = true);
    /// A drop-down choice is its own adjustment when none is under way; true when it began one.
    bool beginChoiceAdjustment();
    void end(std::optional<Image> image);
    /// tearDown, then the completion without an image; the focus goes back only when asked.
    void closeWithoutImage(bool returnFocus);
    void showCentredToast(const QString& key) const;
    void closeBeautifyPresetPopover();
    void startWallpaperLoad(const BeautifyPreset& preset);
    /// The frozen picture of the host's whole display; none without one.
    std::optional<Image> displaySnapshot() const;
    /// Cuts of that picture by the host's display mapping, live captures of the screen.
    std::shared_ptr<const CanvasImageServices> imageServices() const;
    EditorItemDispatcher::Hooks dispatcherHooks();
    // The scrolling capture's steps.
    bool scrollCaptureAvailable() const;
    void beginScrollCaptureUI();
    void passInputThroughForScrolling();
    /// Once the uncovered screen has settled: the capturer with its first frame, the key
    /// monitor and the frame timer; nothing when that start has been stopped meanwhile.
    void beginScrollFrames(std::uint64_t start);
    void endScrollCaptureUI();
    void restoreEditorAfterScrollCapture();
    /// The overlay takes the pointer and the keys again, and covers the selection again.
    void restoreHostInput();
    /// Closes the preview window without cancelling; it is destroyed later, off its stack.
    void retireScrollPreviewWindow();
    EditorItemDispatcher::ScrollPhase scrollPhase() const;

    UserDefaults& m_store;

    QPointer<EditCanvasView> m_canvasView;
    QPointer<BigEditCanvasView> m_bigEditCanvasView;
    QPointer<BeautifyContainerView> m_beautifyContainerView;
    QPointer<EditorScrollView> m_canvasScrollView;
    QPointer<SelectionChromeOverlay> m_selectionChromeOverlay;
    QPointer<SelectionView> m_hostSelectionView;
    QPointer<QWidget> m_toolbarView;
    QPointer<QWidget> m_subToolbarView;
    QPointer<PopoverWindow> m_emojiPopover;
    QPointer<PopoverWindow> m_beautifyPresetPopover;
    std::optional<BeautifyPreset> m_currentBeautifyPreset;
    QRectF m_captureRect;
    QPointer<QScreen> m_screen;
    QRectF m_selectionRect;
    QRectF m_selectionViewRect;
    std::function<void(std::optional<Image>)> m_onComplete;
    std::function<void(const QRectF&, QScreen*)> m_onRecordingSelection;
    std::function<void()> m_onRequestFocusReturn;
    EditTool m_activeTool = EditTool::none;
    QPointer<QWidget> m_beautifySubToolbarView;
    bool m_isBeautifyActive = false;
    double m_currentBeautifyShadowSize = 24;
    bool m_isAdjustingBeautifyShadowSize = false;
    bool m_isWindowCapture = false;
    std::string m_captureLogMode;
    std::optional<Image> m_preSnapshot;
    std::optional<Image> m_overrideBaseImage;
    std::optional<QRectF> m_overrideBaseImageCropRect;
    std::optional<Image> m_croppedOverrideBaseImage;
    std::optional<Image> m_windowBaseImage;
    std::optional<ToolbarItemID> m_pendingWindowCaptureAction;
    std::shared_ptr<WindowCapturePreparation> m_windowCapturePreparation;
    QUuid m_windowCapturePreparationObserver;
    bool m_allowsCanvasScrolling = true;
    std::optional<ToolbarItemID> m_currentSelectedItemID;
    std::optional<ToolbarItemID> m_startSelect;
    EditorToolSettings m_toolSettings;
    std::optional<QString> m_currentEmoji;
    std::vector<std::string> m_recentEmojis;
    std::vector<std::string> m_beautifyToolbarPresetIDs;
    QColor m_pickedColorSwatch;
    EditorQRCodeRecognition m_qrCodeRecognition;
    QPointer<QMenu> m_insertImageMenu;
    std::function<void()> m_cancelCallback;
    std::unique_ptr<EditorItemDispatcher> m_dispatcher;
    ScrollCaptureSession m_scrollCaptureSession;
    std::unique_ptr<ScrollingCapturePreviewWindowController> m_scrollPreviewWindow;
    std::unique_ptr<ScrollingCapturePreviewWindowController> m_retiredScrollPreviewWindow;
    ScrollFrameSourceFactory m_scrollFrameSourceFactory;
    std::function<std::shared_ptr<void>()> m_suspendInputGrab;
    std::shared_ptr<void> m_inputGrabSuspension;
    bool m_hostShapeCut = false;
    /// Counts starts: a first frame still waiting is dropped by any later start or stop.
    std::uint64_t m_scrollStart = 0;
    /// The running capture's content moved past what it could join.
    bool m_scrollJoinLost = false;
    /// The top-level window that had the X input focus before the editor took it.
    std::optional<std::uint32_t> m_focusBeforeActivation;
    bool m_ended = false;
    LifetimeGuard m_lifetime;
};

} // namespace zs
