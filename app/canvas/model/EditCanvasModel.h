#pragma once

#include "Annotation.h"
#include "BeautifyRenderer.h"
#include "CanvasImageServices.h"
#include "CanvasPointerInput.h"
#include "EditCanvasHost.h"
#include "EditCanvasTextField.h"
#include "EditTool.h"
#include "HandleDrag.h"
#include "Image.h"
#include "ImageRotation.h"
#include "KeyPress.h"
#include "LifetimeGuard.h"
#include "MarkStyles.h"
#include "TextAnnotation.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QSizeF>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <vector>

namespace zs {

class UserDefaults;

/// One mark of the canvas, shared: lists of marks (the canvas's, undo steps, the clipboard)
/// copy references, never marks or their pixels.
using AnnotationRef = std::shared_ptr<const Annotation>;
using AnnotationList = std::vector<AnnotationRef>;

inline AnnotationRef makeAnnotationRef(Annotation mark) {
    return std::make_shared<const Annotation>(std::move(mark));
}

/// The style each tool gives to the marks it makes. Plain values: read when a mark is made,
/// written by the editor's option bars.
struct EditCanvasToolStyles {
    QColor currentRectangleColor;
    double currentRectangleLineWidth = 4;
    QColor currentEllipseColor;
    double currentEllipseLineWidth = 4;
    QColor currentLineColor;
    double currentLineLineWidth = 4;
    QColor currentPenColor;
    double currentPenLineWidth = 4;
    QColor currentArrowColor;
    double currentArrowLineWidth = 4;
    QColor currentNumberColor;
    /// The size value of new numbered badges.
    double currentNumberLineWidth = 4;
    /// Point size of new text; the open field takes it through applyFontToActiveTextField.
    double currentFontSize = 20;
    bool currentTextStroke = false;
    bool currentTextCallout = false;
    ShapeFillMode currentShapeFillMode = ShapeFillMode::none;
    ShapeStrokeStyle currentShapeStrokeStyle = ShapeStrokeStyle::standard;
    double currentLineWidth = 4;
    ArrowStyle currentArrowStyle = ArrowStyle::line;
    QColor currentMarkerColor;
    double currentMosaicBlockSize = 20;
    MosaicStyle currentMosaicStyle = MosaicStyle::pixelate;
    double currentMosaicBlurRadius = 12;
    /// The emoji the emoji tool stamps; nothing is stamped while absent.
    std::optional<QString> currentEmoji;
};

/// One undo or redo entry.
struct EditorSnapshot {
    AnnotationList annotations;
    int numberCounter = 1;
    ImageRotation imageRotation = ImageRotation::none;
};

/// The whole canvas, kept as the double-click baseline.
struct RestorableState {
    AnnotationList annotations;
    int numberCounter = 1;
    std::set<int> selectedIndexes;
    std::optional<int> primarySelectedIndex;
    std::vector<EditorSnapshot> undoStack;
    std::vector<EditorSnapshot> redoStack;
    std::optional<Image> previewImage;
    ImageRotation imageRotation = ImageRotation::none;
    /// The canvas bounds size.
    QSizeF canvasSize;
    double presentationScale = 1;
};

/// A move drag of the selected marks.
struct DragState {
    int index = 0;
    QPointF startMouse;
    /// Every selected mark at the press, by index, as it was.
    std::map<int, AnnotationRef> originals;
    bool didDrag = false;
};

struct MarqueeSelection {
    QPointF start;
    QPointF current;
    /// The selection the marquee adds to.
    std::set<int> initialIndexes;
    bool didDrag = false;
};

struct EraserSelection {
    QPointF start;
    QPointF current;
    /// This stroke has removed at least one mark.
    bool didDelete = false;
};

struct PendingNumberCreate {
    QPointF start;
    QPointF current;
};

struct PendingTextCreate {
    QPointF start;
    QPointF current;
    /// A text field was open at the press.
    bool wasEditing = false;
};

/// The gesture in progress. Absent fields mean no such gesture.
struct EditCanvasGesture {
    std::optional<QList<QPointF>> currentPenPoints;
    std::optional<QList<QPointF>> currentMarkerPoints;
    std::optional<QPointF> shapeStart;
    std::optional<QPointF> shapeCurrent;
    std::optional<std::uint64_t> shapeRoughSeed;
    std::optional<Image> magnifierBaseImage;
    std::optional<DragState> dragState;
    std::optional<HandleDragState> handleDragState;
    std::optional<PendingNumberCreate> pendingNumberCreate;
    std::optional<PendingTextCreate> pendingTextCreate;
    std::optional<QPointF> emojiPreviewPoint;
    std::optional<EraserSelection> eraserSelection;
    std::optional<MarqueeSelection> marqueeSelection;
    /// The modifier flags of the latest input, in the stored encoding.
    std::uint64_t modifierFlags = 0;
};

/// The edit canvas's document: its marks, the style each tool gives new marks, the gesture in
/// progress, the selection and the undo history, and the callbacks the editor follows it by.
/// Coordinates are canvas points with the origin at the lower-left corner, y upward. Changes
/// ask the host to repaint what they touch, old and new drawing bounds, never the whole
/// canvas. Main thread only.
class EditCanvasModel {
public:
    /// The general and initial mark colour ("ColorFA514D"); a new colour object each call.
    static QColor defaultMarkColor();
    /// Highlight of marks on the canvas ("Color2B6EE5"), made once.
    static const QColor& selectionHighlightColor();
    /// Dashed outlines: white 0.36 at alpha 0.9, made once.
    static const QColor& dashedOutlineColor();
    /// The font of text marks: the named family (bold when it has a bold face) or font name of
    /// that size; the bold interface font for no name, an empty one or an unknown one.
    static QFont annotationFont(const std::optional<QString>& name, double size);

    /// The host must outlive the model. The marker width is read from the store.
    explicit EditCanvasModel(EditCanvasHost& host);
    EditCanvasModel(EditCanvasHost& host, UserDefaults& store);
    EditCanvasModel(const EditCanvasModel&) = delete;
    EditCanvasModel& operator=(const EditCanvasModel&) = delete;

    EditCanvasHost& host() const { return m_host; }

    // The picture under the marks.
    /// The selection in global root-window pixels (top-left origin).
    std::optional<QRectF> captureRect;
    QPointer<QScreen> captureScreen;
    /// The frozen picture of the whole display of `captureScreen`, taken before the selection.
    std::optional<Image> preSnapshot;
    /// Cuts of `preSnapshot` and live captures; without it neither is tried.
    std::shared_ptr<const CanvasImageServices> imageServices;
    /// Where the model's log lines go: the application's log unless replaced.
    std::function<void(std::string_view)> logLine;
    std::optional<Image> overrideBaseImage;
    std::optional<Image> windowBaseImage;
    /// Replaces the base image, for example with a stitched scrolling capture.
    std::optional<Image> previewImage;
    /// Set by the editor; drawn when there is no preview image.
    std::optional<Image> externalBaseImage;
    /// Gesture previews may be drawn beyond the canvas.
    bool previewsAcrossSelectionEdge = false;
    ImageRotation imageRotation = ImageRotation::none;
    /// The canvas frame is presentationScale times its bounds size.
    double presentationScale = 1;
    /// When present, canvas drawing is cut to a rounded rectangle of this radius.
    std::optional<double> beautifyCornerRadius;
    /// The mask of that clip, kept between paints; drawing may rebuild it.
    mutable BeautifyRenderer::CornerMask beautifyCornerMask;
    /// A checkerboard under a base image that has transparency.
    bool drawsTransparencyBackdrop = true;

    /// The canvas's own rectangle: the origin and its size in canvas units.
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_canvasSize); }
    void setCanvasSize(QSizeF size) { m_canvasSize = size; }

    EditTool activeTool() const { return m_activeTool; }
    /// Runs the tool-change rules, also when the same tool is written again.
    void setActiveTool(EditTool tool);

    EditCanvasToolStyles styles;
    QColor currentColor() const { return m_currentColor; }
    /// Stores the colour; an open text field takes it at once.
    void setCurrentColor(const QColor& color);
    QColor currentFontColor() const { return m_currentFontColor; }
    void setCurrentFontColor(const QColor& color);
    TextAlignment currentTextAlignment() const { return m_currentTextAlignment; }
    void setCurrentTextAlignment(TextAlignment alignment);
    double currentMarkerLineWidth() const { return m_currentMarkerLineWidth; }
    /// Stores the width; a shown marker preview is repainted for the old and the new width.
    void setCurrentMarkerLineWidth(double width);
    /// The font family of new text; none is the bold interface font.
    const std::optional<QString>& currentFontName() const { return m_currentFontName; }
    /// Stores the name; when it changed, an open text field takes the new font.
    void setCurrentFontName(const std::optional<QString>& name);
    /// Gives an open text field the font of the current name and size.
    void applyFontToActiveTextField();
    /// Store the outline and callout settings of new text; an open text field takes them too.
    void setCurrentTextStroke(bool hasStroke);
    void setCurrentTextCallout(bool hasCallout);

    const AnnotationList& annotations() const { return m_annotations; }
    /// Replaces every mark; repaints the canvas and what the old and new marks reached.
    void setAnnotations(AnnotationList annotations);
    /// Puts a new mark at the top; repaints what it reaches.
    void appendAnnotation(Annotation mark);
    /// Replaces the mark at a valid index; repaints the old and the new mark's drawing bounds.
    /// An index out of range changes nothing.
    void replaceAnnotation(int index, Annotation mark);
    /// Where a mark's change shows: its drawing bounds; for a spotlight, its own rectangle,
    /// since the dimming outside it stays as it was.
    QRectF repaintBounds(const Annotation& mark) const;

    EditCanvasGesture gesture;
    int numberCounter = 1;
    /// The open text field; not owned.
    EditCanvasTextField* activeTextField = nullptr;
    std::optional<TextAnnotation> editingOriginalAnnotation;
    std::optional<int> editingOriginalIndex;
    /// Centre of the marker brush preview; change it through updateMarkerPreview.
    std::optional<QPointF> markerPreviewPoint() const { return m_markerPreviewPoint; }
    /// Moves or hides the marker brush preview, repainting where it was and where it goes.
    void updateMarkerPreview(std::optional<QPointF> point);
    /// The repaint area of the marker preview of width w at a point: min(6w, 8) wide and 6w
    /// high around it, grown by 2.
    static QRectF markerPreviewArea(QPointF point, double width);
    std::optional<int> hoveredAnnotationIndex;
    /// Distance in points before a press becomes a drag.
    double dragThreshold = 4;

    const std::set<int>& selectedIndexes() const { return m_selectedIndexes; }
    std::optional<int> primarySelectedIndex() const { return m_primarySelectedIndex; }
    /// Selects the valid ones of the indexes. The primary is the given one when selected, else
    /// the current one when still selected, else the largest selected index; none for an empty
    /// selection. Only a real change repaints the old and new selected marks and tells the
    /// editor: onMultiSelectionChanged when it crosses between one and two marks, then
    /// notifyAnnotationSelected.
    void setSelection(std::set<int> indexes, std::optional<int> primary);
    void clearSelection() { setSelection({}, std::nullopt); }
    /// Calls onAnnotationSelected with the primary mark when exactly one mark is selected and
    /// no marquee runs; with none otherwise.
    void notifyAnnotationSelected();
    /// The indexes that name a mark.
    std::set<int> validIndexes(const std::set<int>& indexes) const;

    /// The marks, counter and rotation as one undo entry; shares the marks.
    EditorSnapshot currentSnapshot() const;
    /// Makes the current state an undo step and empties the redo stack.
    void pushUndoSnapshot();
    /// Steps back; publishes the undo usage event before the marks change. False, with
    /// nothing published, when there is nothing to undo. Ends no gesture.
    bool undo();
    /// Steps forward again; publishes nothing. False when there is nothing to redo.
    bool redo();
    /// With exactly one mark selected, keeps the state as the pending snapshot of an
    /// adjustment; otherwise does nothing.
    void beginStyleAdjustment();
    /// Turns a pending snapshot into an undo step and empties the redo stack; nothing without
    /// one.
    void commitPendingSnapshot();
    /// Renders the one selected mosaic again with these settings, as part of an adjustment:
    /// no undo step. Nothing without a base image, without exactly one selected mark, for
    /// another kind of mark, when rendering fails or when nothing would change.
    void replaceSelectedAnnotation(MosaicStyle style, double blockSize, double blurRadius);
    /// After a badge's number changed from old to new, the next badge follows the new one
    /// (1 when that is below 1 or the largest number); any other change leaves the counter.
    void advanceNumberCounter(const Annotation& oldMark, const Annotation& newMark);
    /// Starts the numbering again at 1 when no badge is left.
    void resetNumberCounterIfNoBadges();

    /// The whole canvas, after committing an open text field.
    RestorableState captureRestorableState();
    /// Ends every gesture and puts the whole canvas back, geometry included; tells the editor
    /// of the selection and the history, but not of the rotation.
    void restoreRestorableState(const RestorableState& state);
    /// Called on every press in the editor before the canvas sees it. A single click on
    /// anything but the selected mark's chrome or a text mark stores the baseline; a second
    /// click restores it and answers true: the editor then confirms.
    bool confirmDoubleClick(int clickCount, QPointF point);

    /// The picture under the marks, resolved afresh on every call: the preview, override or
    /// window image, whichever comes first; else `preSnapshot` cut to `captureRect`; else a
    /// live capture of `captureRect`, which blocks for a bounded time. None without a capture
    /// rectangle and screen, and (logged) for a rectangle without area.
    std::optional<Image> resolveBaseImage() const;
    /// Turns the picture a quarter turn, clockwise or counter-clockwise, as one undo step:
    /// ends text editing and every gesture, drops the double-click baseline, tells the editor.
    /// No mark changes.
    void applyImageRotation(bool clockwise);
    /// The selection moved from one rectangle to another over a fixed picture (both in one
    /// y-up space): moves everything by the offset in canvas points, so marks keep their place
    /// over the picture. Nothing for an old rectangle without area.
    void rebase(const QRectF& fromCaptureRect, const QRectF& to);
    /// Moves every mark and every stored state (undo, redo, pending, baseline) by (dx, dy)
    /// after committing an open text field; nothing at all for (0, 0). The selection stays.
    void translateAll(double dx, double dy);
    /// Gives every magnifier a fresh source: `preSnapshot` cut to `captureRect`, its source
    /// point shifted by the growth of the source where the selection's left edge moved
    /// (`shiftX`) or its top edge stayed (`shiftY`). No undo step, no repaint; nothing when
    /// there is no magnifier or nothing can be cut.
    void refreshMagnifierSources(bool shiftX, bool shiftY);

    // Mouse gestures. Input arrives in canvas points; a press is ignored entirely in move
    // mode, while a colour panel is open or a save runs, and outside the visible rectangle.
    void mouseDown(const CanvasPointerInput& input);
    void mouseDragged(const CanvasPointerInput& input);
    void mouseUp(const CanvasPointerInput& input);
    /// The modifier keys changed: a shape preview that follows Shift is repainted.
    void flagsChanged(std::uint64_t modifierFlags);
    /// Whether Shift is down now: the host's live answer, else the latest input's flags.
    bool isShiftHeld() const;
    /// Ends every gesture without making anything, drops the pending snapshot unless an
    /// eraser stroke already deleted marks, clears the selection and cancels an open text
    /// field.
    void resetInteractionState();
    /// A rough-outline seed in 1 ... 2^64 - 1.
    std::uint64_t makeRoughSeed();
    /// The source of rough-outline seeds; tests may seed it.
    std::mt19937_64 seedGenerator{std::random_device{}()};

    // The selected mark's chrome. Both hit tests answer only while exactly one valid mark is
    // selected and no marquee runs, and look only at that mark.
    /// The chrome button under the point.
    std::optional<MarkChromeButton> chromeButton(QPointF point) const;
    /// The handle under the point.
    std::optional<HandleKind> handleKind(QPointF point) const;
    /// Commits the open text field and presses the selected mark's chrome button under the
    /// point; false, doing nothing, when there is none.
    bool pressChromeButton(QPointF point);
    /// Whether the point is on a chrome button or a handle of the selected mark.
    bool hitsSelectionChrome(QPointF point) const;
    /// Starts a drag of the selected mark's handle under the point; false when there is none.
    bool beginHandleDrag(QPointF point);
    /// Rebuilds the dragged mark from its original for the pointer, Shift read live.
    void handleDragStep(QPointF point);
    /// Runs one step of the drag; a dropped step or a stale index changes and repaints nothing.
    void continueHandleDrag(const HandleDragState& state, QPointF point);
    void endHandleDrag();

    // Keyboard editing and the in-editor clipboard. Key operations answer whether they
    // handled the key and change nothing while a text field is open.
    /// The marks copied by any canvas of the process; never the system clipboard.
    static AnnotationList& annotationClipboard();
    /// The canvas's own key handling: undo and redo shortcuts, then Command keys, the arrows,
    /// then Delete and Forward Delete without Control, Option or Command.
    bool keyDown(const KeyPress& key);
    /// Exactly Command (Caps Lock aside) with X, C, V or A: cut, copy, paste, select all.
    bool handleEditCommandKey(const KeyPress& key);
    /// An arrow moves the selection one screen point, turned into canvas axes; one undo step
    /// per press.
    bool nudgeSelection(const KeyPress& key);
    bool deleteSelection();
    bool copySelection();
    bool pasteClipboard();
    bool selectAllAnnotations();
    /// The moved copy of a mark: a loupe keeps the spot it magnifies, a callout keeps its
    /// detached tips, a mosaic shows what lies under its new place.
    Annotation translatedAnnotation(const Annotation& mark, double dx, double dy) const;
    /// The mosaic moved and rendered again from the base image; the old pixels when that
    /// fails.
    Annotation translatedMosaic(const MosaicAnnotation& mosaic, double dx, double dy) const;
    /// Adds a picture fitted into the canvas at the pointer (else the centre), selected.
    bool insertImage(const Image& image);
    /// Stamps the current emoji at the point; false when nothing was stamped.
    bool stampEmoji(QPointF point);
    /// The same size moved to keep 8 points inside the canvas; centred where it cannot.
    QRectF clampRectIntoCanvas(const QRectF& rect) const;
    /// The paste displacement: the marks' centre onto the pointer, else the cascade.
    QPointF pasteOffset(const AnnotationList& marks) const;
    /// 12 right and 12 down, pulled back to keep 4 points from the canvas edges.
    QPointF cascadePasteOffset(const AnnotationList& marks) const;
    /// The union of the marks' bounds; the zero rectangle for none.
    static QRectF unionBounds(const AnnotationList& marks);
    /// Asks whether the undo and redo shortcuts match a key; the editor's bindings unless set.
    std::function<bool(const KeyPress& key, bool redo)> matchesHistoryShortcut;

    // In-place text editing.
    /// Where an open text field sits: its reserved box, its frame, the wrapping width and
    /// the height it may grow to.
    struct TextFieldPlacement {
        QRectF textBox;
        QRectF frame;
        double wrappingWidth = 1;
        double maximumHeight = 1;
    };
    /// Places a field in the canvas bounds: from its left edge x and text top, or from a fixed
    /// frame; kept far enough from the right edge for 32 points of text and one line above
    /// the bottom edge; no wider than the default width (or the fixed frame) and the room left.
    static TextFieldPlacement placeTextField(const QRectF& bounds, bool callout, double lineHeight,
                                             double x, double top,
                                             const std::optional<QRectF>& fixedFrame,
                                             double defaultWidth);
    /// The box a text-tool drag from start to current spans, in the current text font; none
    /// with callouts on or for a drag under 4 points.
    std::optional<QRectF> draggedTextBox(QPointF start, QPointF current) const;
    /// The release of a text-tool press: opens a new, empty field there unless a field was
    /// open at the press.
    void beginNewText(QPointF start, QPointF end, bool wasEditing);
    /// Clears the selection and, on the next turn of the event loop, re-opens the text mark at
    /// the index (the mark given when the index no longer names it).
    void reopenTextAnnotation(int index);
    void reopenTextAnnotation(int index, const TextAnnotation& text);
    /// Takes the text mark at the index out of the list and opens a field on it; a stale index
    /// opens the given mark's content as a new text.
    void beginEditingTextAnnotation(const TextAnnotation& text, int index);
    /// The field's commit: a non-blank text becomes a mark (back at its index when re-edited)
    /// and one undo step; a blank new text leaves nothing, a blank re-edit deletes the mark
    /// as one undo step.
    void commitTextField(EditCanvasTextField* field, const QString& text);
    /// The field's cancel: a re-edited mark goes back unchanged; no undo step.
    void cancelTextField(EditCanvasTextField* field);
    /// Whether some text would not fit: the open field overflows, a text sticks out of its
    /// frame sideways, or a text leaves the canvas.
    bool hasTextOutsideSelection() const;
    /// Shows the "textAnnotationOverflow" toast.
    void showTextWarningToast();
    /// After a drag of text marks: the overflow toast for the first one whose text leaves the
    /// canvas or its frame, else the frame-outside toast for the first whose frame leaves it.
    void warnAboutTextAnnotations(const std::set<int>& indexes);

    /// The selected mark, or none.
    std::function<void(const Annotation*)> onAnnotationSelected;
    /// The selection crossed between at most one and two or more marks.
    std::function<void(bool isMulti)> onMultiSelectionChanged;
    std::function<void(bool canUndo, bool canRedo)> onHistoryStateChanged;
    std::function<void()> onEmojiStamped;
    std::function<void()> onImageRotationChanged;

    /// While set, a press on the canvas does nothing.
    bool isSelectionMoveModeEnabled = false;
    std::vector<EditorSnapshot> undoStack;
    std::vector<EditorSnapshot> redoStack;
    std::optional<RestorableState> confirmDoubleClickBaseline;
    std::optional<EditorSnapshot> pendingSnapshot;
    bool selectionAdjustmentDirty = false;

    /// Ends the open text field's editing.
    void commitActiveTextEditing();
    /// Follows the pointer after a change of tool, marks, selection or history: the hover,
    /// the marker preview and the cursor at the host's pointer location.
    void refreshHoverAndCursor();

    // Hover, previews and the cursor.
    /// No text field, eraser, drag, selection gesture or creation in progress.
    bool isHoverAllowed() const;
    /// The top-most mark under the point.
    std::optional<int> hoverScan(QPointF point) const;
    /// Stores a valid index or none; repaints only on a change.
    void setHoveredAnnotationIndex(std::optional<int> index);
    /// The pointer moved over the canvas without a button (ignored in move mode).
    void handleMouseMoved(QPointF point);
    /// The pointer left the canvas at the point (ignored in move mode).
    void handleMouseExited(QPointF point);
    /// The emoji preview follows the point inside the canvas while the emoji tool has one.
    void updateEmojiPreview(QPointF point);
    /// The marker preview at the point, unless hidden, off the marker tool, during drags,
    /// with a text field, or over a mark or the selected mark's chrome outside a stroke.
    void updateMarkerPreview(QPointF point, bool hide);
    /// The cursor for the point: the first rule that applies.
    void updateCursor(QPointF point);
    /// The marker tip outline at a point for a width: min(6w, 8) wide, 6w high, centred.
    static QRectF markerTipOutline(QPointF point, double width);

private:
    void repaint(const QRectF& rect);
    void restoreSnapshot(const EditorSnapshot& snapshot);
    void notifyHistory();
    void updateMarquee(QPointF point);
    void eraseWith(const QRectF& eraser);
    void commitShape(const CanvasPointerInput& input);
    /// Repaints what the gesture in progress shows.
    void repaintGesture();
    void clearHover();
    void clearEmojiPreview();
    bool textFieldContains(QPointF point) const;
    /// The selected mark's chrome under the point, by what the cursor shows for it.
    bool overChromeButton(QPointF point) const;
    std::optional<CanvasCursor> handleCursorAt(QPointF point) const;
    void showMarkerPreviewAt(QPointF point);
    QRectF selectionRepaintBounds(const std::set<int>& indexes) const;

    /// Text editing.
    void openTextField(EditCanvasTextField::Setup setup);
    bool textSticksOut(const TextAnnotation& text) const;
    void insertAnnotation(int index, AnnotationRef mark);
    void removeTextField(EditCanvasTextField* field);

    EditCanvasHost& m_host;
    UserDefaults* m_store;
    LifetimeGuard m_lifetime;
    QSizeF m_canvasSize;
    EditTool m_activeTool = EditTool::none;
    QColor m_currentColor;
    QColor m_currentFontColor;
    TextAlignment m_currentTextAlignment = TextAlignment::left;
    double m_currentMarkerLineWidth = 5;
    std::optional<QString> m_currentFontName;
    AnnotationList m_annotations;
    std::optional<QPointF> m_markerPreviewPoint;
    std::set<int> m_selectedIndexes;
    std::optional<int> m_primarySelectedIndex;
};

} // namespace zs
