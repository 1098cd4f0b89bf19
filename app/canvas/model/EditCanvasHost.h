#pragma once

#include "EditCanvasTextField.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <optional>

namespace zs {

/// The pointer shapes the canvas asks for. The resize cursors name the directions they
/// point in; the last three are drawn by the canvas itself.
enum class CanvasCursor {
    arrow,
    crosshair,
    openHand,
    closedHand,
    pointingHand,
    iBeam,
    resizeUpDown,
    resizeLeftRight,
    /// Top left to bottom right.
    resizeDiagonalDown,
    /// Bottom left to top right.
    resizeDiagonalUp,
    magnifierTool,
    eraserTool,
    stamp,
};

/// What the canvas model needs of the widget that shows it: repaints, the cursor, toasts and
/// where the pointer is. Rectangles and points are in canvas coordinates (points, y upward).
/// Main thread only.
class EditCanvasHost {
public:
    virtual ~EditCanvasHost() = default;

    /// Repaints everything the canvas draws.
    virtual void setNeedsDisplay() = 0;
    /// Repaints the rectangle, which may reach past the canvas.
    virtual void setNeedsDisplayInRect(const QRectF& rect) = 0;
    virtual void setCursor(CanvasCursor cursor) = 0;
    /// Shows the localised toast of the key for that many seconds.
    virtual void showToast(const QString& key, double seconds) = 0;
    /// The pointer in canvas coordinates; none when it is not over the canvas's window.
    virtual std::optional<QPointF> pointerLocation() const = 0;
    /// The part of the canvas on screen; none when all of it shows.
    virtual std::optional<QRectF> visibleCanvasRect() const { return std::nullopt; }
    /// The modifier keys held now, in the stored encoding; none when the host cannot tell.
    virtual std::optional<std::uint64_t> liveModifierFlags() const { return std::nullopt; }
    /// The canvas size, presentation scale or image rotation changed.
    virtual void canvasGeometryChanged() {}
    /// Lays a new text field over the canvas, sized for its text and taking the keys; none
    /// when the host shows no fields. The host owns it.
    virtual EditCanvasTextField* openTextField(const EditCanvasTextField::Setup&) {
        return nullptr;
    }
    /// Gives the keys back to the canvas.
    virtual void focusCanvas() {}
    /// When the point lies on a handle of the capture selection around the editor (while it
    /// can be adjusted), shows that handle's cursor and answers true.
    virtual bool showSelectionHandleCursor(QPointF) { return false; }
};

/// A host that ignores every request: the state of a canvas without a view.
class NullEditCanvasHost : public EditCanvasHost {
public:
    void setNeedsDisplay() override {}
    void setNeedsDisplayInRect(const QRectF&) override {}
    void setCursor(CanvasCursor) override {}
    void showToast(const QString&, double) override {}
    std::optional<QPointF> pointerLocation() const override { return std::nullopt; }
};

} // namespace zs
