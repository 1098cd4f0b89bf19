#pragma once

#include "Annotation.h"
#include "BeautifyRenderer.h"
#include "CanvasPointerInput.h"
#include "EditCanvasHost.h"
#include "EditCanvasTextField.h"
#include "EditTool.h"
#include "Image.h"
#include "ImageRotation.h"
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
#include <set>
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
    std::optional<QRectF> captureRect;
    QPointer<QScreen> captureScreen;
    std::optional<Image> preSnapshot;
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
    /// Replaces the selection, tells the editor and repaints the old and new selected marks.
    void setSelection(std::set<int> indexes, std::optional<int> primary);
    void clearSelection() { setSelection({}, std::nullopt); }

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
    /// Follows the pointer after a change of tool, marks, selection or history.
    void refreshHoverAndCursor();

private:
    void repaint(const QRectF& rect);
    QRectF selectionRepaintBounds(const std::set<int>& indexes) const;

    EditCanvasHost& m_host;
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
