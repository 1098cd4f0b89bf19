#pragma once

#include "EditorDrawingRegion.h"
#include "SelectionModel.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QMouseEvent;

namespace zs {

class SelectionView;

/// The capture selection's frame, its eight handles and its size badge while the editor is
/// open, as the drawing host's chrome region; drags on the handles (and, in move mode, inside
/// the rectangle) propose new rectangles to the selection view, which applies them. Region
/// coordinates are y-up and cover the selection view exactly. The widget takes clicks only on
/// the handles and, in move mode, inside the rectangle: its input is masked to them, so every
/// other click reaches the canvas below. Main thread only.
class SelectionChromeOverlay : public EditorDrawingRegion {
    Q_OBJECT
public:
    using HandlePosition = SelectionModel::HandlePosition;

    explicit SelectionChromeOverlay(const QRect& frame, QWidget* parent = nullptr);
    ~SelectionChromeOverlay() override;

    /// The selection this overlay adjusts; not owned.
    QPointer<SelectionView> selectionView;
    /// After each applied change during a drag: (rectangle at the start, applied rectangle).
    std::function<void(const QRectF& start, const QRectF& applied)> onAdjustmentPreview;
    /// Once when a drag ends, with the rectangle at its start.
    std::function<void(const QRectF& start)> onAdjustmentEnd;

    bool isMoveModeEnabled() const { return m_isMoveModeEnabled; }
    void setMoveModeEnabled(bool enabled);
    bool isDraggingSelection() const { return m_isDraggingSelection; }
    const QRectF& selectionRectInView() const { return m_selectionRectInView; }
    bool isActiveAndVisible() const { return m_isActiveAndVisible; }
    const std::optional<QString>& sizeLabel() const { return m_sizeLabel; }
    std::optional<HandlePosition> dragHandle() const { return m_dragHandle; }

    QColor accentColor;
    QColor handleOutlineColor;
    double handleSize = 12;
    double handleHitSize = 16;
    double borderWidth = 2;
    double handleOutlineWidth = 2;

    /// Redraws when the rectangle or the visibility changed (and then recomputes where the
    /// overlay takes clicks and which cursor it shows), or only the label changed.
    void updateSelectionChrome(bool visible, const std::optional<QString>& sizeLabel,
                               const QRectF& rect);

    /// The selection grown by 12 and the badge; zero while not active and visible.
    QRectF drawingBounds() const override;
    void drawRegion(QPainter& painter) override;

    /// The badge's background rectangle for the current selection and label.
    QRectF sizeBadgeRect() const;
    /// Whether a point in region coordinates is the overlay's: a handle, or in move mode the
    /// inside of the rectangle; never while not active and visible.
    bool hitTest(QPointF point) const;
    /// The cursor areas, later ones winning where they overlap: the whole bounds while a move
    /// runs; else the rectangle in move mode, then each handle's square.
    std::vector<std::pair<QRectF, Qt::CursorShape>> cursorRects() const;
    /// Sets the cursor for a point in region coordinates (left as it is where nothing applies).
    void updateCursor(QPointF point);

    // The mouse in region coordinates; the widget's events arrive here.
    void mouseDown(QPointF p);
    void mouseDragged(QPointF p);
    void mouseUp(QPointF p);
    void mouseMoved(QPointF p);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<HandlePosition> handleAt(QPointF p) const;
    /// Where the cursor areas changed: the input mask and the cursor under the pointer follow.
    void resetCursorRects();
    void applyCursor(Qt::CursorShape cursor);

    bool m_isMoveModeEnabled = false;
    bool m_isDraggingSelection = false;
    QRectF m_selectionRectInView;
    bool m_isActiveAndVisible = false;
    std::optional<QString> m_sizeLabel;
    std::optional<HandlePosition> m_dragHandle;
    QRectF m_dragOriginalRect;
    QPointF m_resizeDragStart;
};

} // namespace zs
