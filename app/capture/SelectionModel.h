#pragma once

#include "WindowDetector.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace zs {

/// The selection of one display's capture overlay without its widget: the state, the press,
/// drag and release gestures, the hover target and the cursor choice. Coordinates are the
/// view's own, y-up: origin bottom-left, "top" is the larger y. Main thread only.
class SelectionModel {
public:
    enum class State { idle, drawing, selected };
    /// Corners first, then edge centres: where squares overlap, corners win.
    enum class HandlePosition {
        topLeft,
        topRight,
        bottomLeft,
        bottomRight,
        topCenter,
        bottomCenter,
        leftCenter,
        rightCenter
    };
    struct DragAction {
        enum class Kind { resize, none, drawNew, move };
        Kind kind = Kind::none;
        HandlePosition handle = HandlePosition::topLeft; ///< `resize` only
        bool operator==(const DragAction&) const = default;
    };

    /// What the model tells its view.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void selectionDidChange(const QRectF& rect) = 0;
        virtual void resolveSelection(bool isWindowSelection, std::optional<std::uint32_t> window,
                                      const QRectF& rect) = 0;
        /// The hover target changed: the window, or none for a cleared or whole-display hover.
        virtual void hoverWindowDidChange(const std::optional<DetectedWindow>& window) = 0;
        virtual void requestConfirm() = 0;
        virtual void beginInteraction() = 0;
        /// A rectangle (or the whole view) needs repainting.
        virtual void needsDisplay(const std::optional<QRectF>& rect) = 0;
        virtual void setCursor(Qt::CursorShape cursor) = 0;
        /// The drawing host paints the view.
        virtual bool isHosted() const = 0;
    };

    /// The facts of one hover hit test, from the view's display and the window list.
    struct HoverProbe {
        bool hasScreen = false;      ///< the view has a window on a screen
        bool pointOnDisplay = false; ///< the point lies on the view's display
        bool hasDetector = false;
        std::optional<DetectedWindow> window; ///< the front-most window under the point
        QRectF windowFrameInView;             ///< its frame in view coordinates
    };

    static constexpr double windowClickThreshold = 4;
    static constexpr double handleSize = 8;
    static constexpr double handleHitSize = 12;
    static constexpr double borderWidth = 2;
    static constexpr double dimmingOverlayAlpha = 0.6;
    /// How close a resized edge may come to the opposite one.
    static constexpr double minimumResizeExtent = 12;

    explicit SelectionModel(Listener& listener);

    /// The view's bounds; the view covers its display.
    QRectF bounds;

    State state = State::idle;
    DragAction dragAction;
    QPointF selectionOrigin;
    std::optional<QRectF> selectionRect;
    QPointF dragStart;
    QRectF dragOriginalRect;
    bool annotationToolActive = false;
    bool mayActivateAppForCursor = true;
    bool selectionLocked = false;
    bool scrollCaptureActive = false;
    bool editorDrawsSelectionChrome = false;
    bool selectionInteractionEnabled = true;
    std::optional<QRectF> selectionAdjustmentBounds;
    std::optional<QString> selectionSizeLabelOverride;
    bool allowsDesktopSelection = false;
    bool requiresWindowSelection = false;
    bool requiresScreenSelection = false;
    std::optional<QRectF> hoverWindowRect;
    std::optional<QRectF> hoverWindowFullRect;
    std::optional<std::uint32_t> hoverWindowID;
    std::optional<QRectF> pendingWindowRect;
    std::optional<std::uint32_t> pendingWindowID;

    /// `hoverProbe` gives the hover facts at the press point (run before an idle press).
    void mouseDown(QPointF p, int clickCount, const std::function<HoverProbe()>& hoverProbe);
    void mouseDragged(QPointF p);
    void mouseUp(QPointF p, const std::function<HoverProbe()>& hoverProbe);
    void mouseMoved(QPointF p, const std::function<HoverProbe()>& hoverProbe);
    void mouseEntered(QPointF p, const std::function<HoverProbe()>& hoverProbe);
    void mouseExited();

    /// Stores a different rectangle when a selection exists; returns it, or none.
    std::optional<QRectF> setSelectionRect(const QRectF& rect);
    std::optional<QRectF> resizeSelection(HandlePosition handle, const QRectF& startRect,
                                          QPointF from, QPointF to);
    void commitSelectionAdjustment(const QRectF& reference, bool skipChangeNotice);

    void updateWindowHover(const HoverProbe& probe);
    void hoverEntireView();
    void clearHover();

    /// The cursor for a point, or none to leave the current one (the editor's tool cursor).
    std::optional<Qt::CursorShape> cursorAt(QPointF p) const;
    void updateCursor(QPointF p);

    /// The hover target painted in the idle state, or the pending click's target cut to the
    /// bounds; none when there is none or it is empty.
    std::optional<QRectF> paintedHoverTarget() const;
    /// The adjustment bounds, else the view's bounds.
    QRectF adjustmentBounds() const;

    static std::array<QPointF, 8> handlePoints(const QRectF& rect);
    static std::optional<HandlePosition> handle(QPointF at, const QRectF& rect, double hitSize);
    static std::optional<HandlePosition> handleFromRawValue(int raw);
    static Qt::CursorShape resizeCursor(HandlePosition handle);
    /// The resize rule: the handle's edges follow the moved handle point, clamped into the
    /// bounds, and stop 12 short of the opposite edges.
    static QRectF resizedRect(HandlePosition handle, const QRectF& startRect, QPointF from,
                              QPointF to, const QRectF& bounds);

    struct SizeLabelLayout {
        QRectF rect;
        QString text;
        QFont font;
    };
    /// The label above a rectangle: the override, else "W x H px" of its truncated size.
    static SizeLabelLayout sizeLabelLayout(const QRectF& rect,
                                           const std::optional<QString>& override);
    /// The label placed for drawing: inside the rectangle's top edge when there is no room
    /// above, and never outside the bounds.
    static QRectF placedSizeLabel(const QRectF& labelRect, const QRectF& rect,
                                  const QRectF& bounds);
    static QFont sizeLabelFont();

private:
    void redrawAfterChange(const std::optional<QRectF>& old);
    void refreshHover(const std::function<HoverProbe()>& probe);
    void clearHoverFields();

    Listener& m_listener;
};

} // namespace zs
