#pragma once

#include "DisplayMapping.h"
#include "EditorDrawingRegion.h"
#include "SelectionModel.h"
#include "WindowDetector.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSinglePointEvent;

namespace zs {

class OverlayPanel;
class SelectionView;

/// How a selection view reports to its capture session.
class SelectionViewDelegate {
public:
    virtual ~SelectionViewDelegate() = default;
    /// The selection changed during a move or resize, or through an editor adjustment.
    virtual void selectionViewDidChangeSelection(SelectionView& view, const QRectF& rect) = 0;
    /// A selection is final (view coordinates, y-up).
    virtual void resolveSelection(SelectionView& view, bool isWindowSelection,
                                  std::optional<std::uint32_t> windowNumber,
                                  const QRectF& rect) = 0;
    /// The hover target changed; none when cleared or for the whole display.
    virtual void selectionViewDidChangeHoverWindow(SelectionView& view,
                                                   const std::optional<DetectedWindow>& window) = 0;
    virtual void selectionViewDidRequestConfirm(SelectionView& view) = 0;
    virtual void selectionViewDidBeginInteraction(SelectionView& view) = 0;
};

/// The view that fills one display's overlay during a capture: the frozen picture, the dimming
/// outside the selection and the mouse gestures that make the selection (see SelectionModel).
/// Its region coordinates are y-up. Under the in-place editor it stays as the drawing host's
/// background region. Main thread only.
class SelectionView : public EditorDrawingRegion, private SelectionModel::Listener {
    Q_OBJECT
public:
    explicit SelectionView(const QRect& frame, QWidget* parent = nullptr);
    ~SelectionView() override;

    SelectionModel& model() { return m_model; }
    const SelectionModel& model() const { return m_model; }

    /// The session; it must clear this before it goes away.
    SelectionViewDelegate* delegate = nullptr;
    /// Called once after the first paint.
    std::function<void()> onFirstDrawCompleted;
    /// Called once when that paint has reached the window.
    std::function<void()> onFirstFramePresented;
    std::shared_ptr<WindowDetector> windowDetector;
    /// How the view's points become root pixels; set by the session for the view's display.
    DisplayMapping displayMapping;
    /// The view's place in its screen, in points (the panel's offset, usually none).
    QPointF offsetInScreen;

    bool didReportFirstDraw() const { return m_didReportFirstDraw; }
    bool didScheduleFirstFramePresentation() const { return m_didScheduleFirstFramePresentation; }

    const QImage& backgroundSnapshot() const { return m_backgroundSnapshot; }
    /// The frozen picture of the display, drawn pixel for pixel over the whole bounds.
    void setBackgroundSnapshot(const QImage& picture);

    bool editorDrawsSelectionChrome() const { return m_model.editorDrawsSelectionChrome; }
    bool scrollCaptureActive() const { return m_model.scrollCaptureActive; }
    /// These two decide how the drawing host shows this view, so changing one redraws it
    /// (through the host while hosted). The editor's other flags are the model's fields.
    void setEditorDrawsSelectionChrome(bool draws);
    void setScrollCaptureActive(bool active);
    const std::optional<QRectF>& selectionRect() const { return m_model.selectionRect; }
    SelectionModel::State state() const { return m_model.state; }

    std::optional<QRectF> setSelectionRect(const QRectF& rect);
    std::optional<QRectF> resizeSelection(SelectionModel::HandlePosition handle,
                                          const QRectF& startRect, QPointF from, QPointF to);
    void commitSelectionAdjustment(const QRectF& reference, bool skipChangeNotice);
    /// Recomputes the hover target for a point in root pixels.
    void updateWindowHover(QPointF rootPoint);

    /// View (y-up) to root pixels, and back, through the display mapping.
    QPointF rootPoint(QPointF viewPoint) const;
    QRectF rootRect(const QRectF& viewRect) const;
    QRectF viewRect(const QRectF& rootRect) const;
    /// View (y-up) to y-up global screen points, flipped at the first screen's height.
    QRectF screenRect(const QRectF& viewRect, double firstScreenHeight) const;

    static QColor accentColor();
    static QColor labelTextColor();

    void drawRegion(QPainter& painter) override;
    /// Where drawRegion draws more than the frozen picture, in widget coordinates: the dimming,
    /// the outline, the handles and the size label (with a margin for their soft edges).
    QRegion changedRegion() const;
    /// Draws the view straight into its overlay panel while the panel's X background is the
    /// frozen picture, until an editor hosts it; false when the panel cannot (then it paints
    /// as an ordinary widget).
    bool beginDrawingIntoPanel();
    void setDrawingCanvas(BigEditCanvasView* canvas) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void requestRepaint(const QRect& rect) override;

private:
    void selectionDidChange(const QRectF& rect) override;
    void resolveSelection(bool isWindowSelection, std::optional<std::uint32_t> window,
                          const QRectF& rect) override;
    void hoverWindowDidChange(const std::optional<DetectedWindow>& window) override;
    void requestConfirm() override;
    void beginInteraction() override;
    void needsDisplay(const std::optional<QRectF>& rect) override;
    void setCursor(Qt::CursorShape cursor) override;
    bool isHosted() const override;

    SelectionModel::HoverProbe probeAt(QPointF rootPoint) const;
    std::function<SelectionModel::HoverProbe()> probeForEvent(QPointF widgetPoint) const;
    QPointF viewPoint(QPointF widgetPoint) const;
    /// The event's position in widget coordinates at the pointer's exact root pixel.
    QPointF exactPosition(const QSinglePointEvent* event) const;
    void reportFirstDraw();
    void scheduleFirstFramePresentation();
    void handleFirstFrame();
    void drawSizeLabel(QPainter& painter, const QRectF& rect,
                       const std::optional<QString>& override);
    void drawHandleDots(QPainter& painter, const QRectF& rect);

    /// The panel drawing the view directly, while it does.
    OverlayPanel* directPanel() const;
    /// What drawRegion adds to the picture: the dimmed part and the rest (outline, handles,
    /// labels), in widget coordinates.
    struct Decoration {
        QRegion dimmed;
        QRegion details;
    };
    Decoration decoration() const;

    SelectionModel m_model;
    QImage m_backgroundSnapshot;
    QPointer<OverlayPanel> m_directPanel;
    /// The decoration of the last redraw asked of the panel.
    Decoration m_askedDecoration;
    bool m_didReportFirstDraw = false;
    bool m_didScheduleFirstFramePresentation = false;
};

} // namespace zs
