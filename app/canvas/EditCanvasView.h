#pragma once

#include "BeautifyFramedCanvas.h"
#include "EditCanvasDrawing.h"
#include "EditCanvasHost.h"
#include "EditCanvasLayerCache.h"
#include "EditCanvasModel.h"
#include "EditCanvasServices.h"
#include "EditableTextField.h"
#include "EditorDrawingRegion.h"
#include "SelectionView.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSizeF>
#include <cstdint>
#include <functional>
#include <memory>

class QKeyEvent;
class QMouseEvent;

namespace zs {

class UserDefaults;

/// The annotation canvas of the in-place editor: a drawing region of capture's drawing host
/// over the captured area, showing its model. The region is y-up; its bounds are the model's
/// canvas size, shown `presentationScale` times as large and turned by `imageRotation`, and
/// mouse events reach the model as canvas points through the same transform. It answers the
/// capture session's key routing and carries out the model's requests for repaints, cursors
/// and toasts. Main thread only.
class EditCanvasView : public EditorDrawingRegion,
                       public EditCanvasServices,
                       public EditCanvasHost,
                       public BeautifyFramedCanvas {
    Q_OBJECT
public:
    /// The phase of a pointer event handed on as a value.
    enum class PointerPhase { down, dragged, up, moved, exited };

    explicit EditCanvasView(QWidget* parent = nullptr);
    /// The marker width is read from the store.
    EditCanvasView(UserDefaults& store, QWidget* parent = nullptr);
    ~EditCanvasView() override;

    EditCanvasModel& model() { return *m_model; }
    const EditCanvasModel& model() const { return *m_model; }
    EditCanvasDecorations& decorations() { return m_decorations; }
    EditCanvasLayerCache& layerCache() { return m_cache; }

    /// The capture session's selection view that hosts the editor; not owned.
    SelectionView* hostSelectionView() const { return m_hostSelectionView.data(); }
    void setHostSelectionView(SelectionView* view) { m_hostSelectionView = view; }

    /// The canvas's size in canvas units (capture or override-image points).
    QSizeF canvasSize() const { return m_model->bounds().size(); }
    void setCanvasSize(QSizeF size);
    void setPresentationScale(double scale);
    void setImageRotation(ImageRotation rotation);
    /// Lets previews reach past the canvas; the host then stops clipping it.
    void setPreviewsAcrossSelectionEdge(bool across);

    // What the beautify container reads and writes.
    EditorDrawingRegion* canvasRegion() override { return this; }
    double presentationScale() const override { return m_model->presentationScale; }
    ImageRotation imageRotation() const override { return m_model->imageRotation; }
    std::optional<Image> shadowBaseImage() const override;
    std::optional<double> beautifyCornerRadius() const override;
    /// Rounds the canvas's corners; none for square ones.
    void setBeautifyCornerRadius(std::optional<double> radius);
    bool drawsTransparencyBackdrop() const override { return m_model->drawsTransparencyBackdrop; }
    void setDrawsTransparencyBackdrop(bool draws) override;

    /// Where pointer input goes once mapped to the canvas: the model's gestures, until the
    /// editor installs another handler. A press's click count runs up while presses follow
    /// within the double-click interval and the drag distance of each other.
    std::function<void(PointerPhase, const CanvasPointerInput&)> onPointerInput;
    /// Hands the input to the model's gestures, hover and cursor.
    void deliverToModel(PointerPhase phase, const CanvasPointerInput& input);

    // Drawing region.
    QRectF drawingBounds() const override;
    bool drawsOutsideBounds() const override;
    void drawRegion(QPainter& painter) override;

    // Capture's key routing.
    bool undo() override;
    bool redo() override;
    bool handleEditCommandKey(const EditorKeyEvent& event) override;
    bool nudgeSelection(const EditorKeyEvent& event) override;
    bool deleteSelection() override;
    void clearSelection() override;
    bool hasActiveTextField() const override;

    // The model's host.
    using QWidget::setCursor;
    void setNeedsDisplay() override;
    void setNeedsDisplayInRect(const QRectF& rect) override;
    void setCursor(CanvasCursor cursor) override;
    void showToast(const QString& key, double seconds) override;
    std::optional<QPointF> pointerLocation() const override;
    std::optional<QRectF> visibleCanvasRect() const override;
    std::optional<std::uint64_t> liveModifierFlags() const override;
    void canvasGeometryChanged() override;
    EditCanvasTextField* openTextField(const EditCanvasTextField::Setup& setup) override;
    void focusCanvas() override;
    bool showSelectionHandleCursor(QPointF point) override;

    /// The open text field, or none.
    EditableTextField* textField() const { return m_textField.data(); }

    /// Qt's keyboard modifiers in the stored encoding (the Control key is Command).
    static std::uint64_t modifierFlags(Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void applyGeometry();
    EditableTextField::Placement textFieldPlacement();
    void deliver(PointerPhase phase, const QMouseEvent& event, int clickCount);
    int countClick(const QMouseEvent& event);

    std::unique_ptr<EditCanvasModel> m_model;
    QPointer<EditableTextField> m_textField;
    EditCanvasDecorations m_decorations;
    EditCanvasLayerCache m_cache;
    QPointer<SelectionView> m_hostSelectionView;
    QElapsedTimer m_lastClick;
    QPointF m_lastClickPosition;
    int m_clickCount = 0;
};

} // namespace zs
