#pragma once

#include "Dispatch.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace zs {

class BubbleContentView;

/// The application's own tool tip: a dark bubble with one line of text, shown after a delay
/// centred above its anchor (below when there is no room), until hide() or the next tip. At
/// most one tip is visible and at most one is waiting. Main thread only; destroyed on the main
/// thread whichever thread drops it.
class ToolTipWindow {
public:
    static constexpr double showDelay = 0.35; ///< what every caller passes to show()
    static constexpr double fadeInDuration = 0.12;
    static constexpr std::int64_t level = 1004; ///< one above the toast

    /// Builds the invisible panel for the text.
    explicit ToolTipWindow(const QString& text);
    ~ToolTipWindow();
    ToolTipWindow(const ToolTipWindow&) = delete;
    ToolTipWindow& operator=(const ToolTipWindow&) = delete;

    /// Schedules the tip on the main queue after the delay (seconds), replacing a waiting one.
    /// The anchor is a control's bounds in global (top-left origin) coordinates. A visible tip
    /// stays until the new one is presented.
    static void show(const QString& text, const QRectF& anchor, double delay);
    /// Cancels the waiting tip and removes the visible one at once.
    static void hide();
    /// Builds, places and fades in a tip now, replacing the visible one.
    static void present(const QString& text, const QRectF& anchor);
    /// The visible tip, if any.
    static std::shared_ptr<ToolTipWindow> current();
    /// The waiting work item, if any (kept after it ran until hide() or the next show()).
    static WorkItemPtr pendingWorkItem();
    /// The window number of the visible tip, for keeping it out of our own snapshots.
    static std::vector<std::uint32_t> visibleWindowNumbers();

    /// What decides above or below: the main screen's bottom edge (global, y down) and the
    /// height of its available area. Without a main screen both are 800.
    struct MainScreenMetrics {
        double bottom = 800;
        double visibleHeight = 800;
    };
    static MainScreenMetrics mainScreenMetrics();
    /// The panel's top-left corner for an anchor: centred on it horizontally (never clamped),
    /// its bottom 2 points above the anchor, or its top 2 points below it when the panel's top
    /// would rise above the main screen's visible height counted from the main screen's bottom.
    static QPointF origin(const QRectF& anchor, QSizeF panelSize,
                          const MainScreenMetrics& mainScreen);
    /// A bubble window's top-left corner moved the least so that its bubble (13 points inside
    /// the window) lies on the display; a bubble larger than the display keeps to its top-left.
    static QPointF keptOnDisplay(QPointF topLeft, QSizeF panelSize, const QRectF& display);
    /// The geometry of the display holding the point, else the nearest one's; empty without
    /// displays.
    static QRectF displayAt(QPointF point);

    /// Draws the bubble 13 points inside the rectangle: radius 6, a soft shadow 2 points
    /// below it.
    static void drawBubbleBackground(QPainter& painter, const QRectF& rect);
    /// Fills a bubble window: cleared, then the bubble, when it is translucent; else all bubble
    /// colour, for the window's mask cuts it to the bubble and a shadow would fall outside it.
    static void paintBubbleWindow(QPainter& painter, const QRect& rect, bool translucent);
    static QColor bubbleColor();
    static QColor shadowColor();
    static QColor textColor();

    /// ceil(text width) + 54 by ceil(line height) + 36.
    static QSizeF panelSize(const QString& text, const QFont& font);

    const QFont& font() const { return m_font; }
    QSizeF size() const { return m_size; }
    BubbleContentView* view() const { return m_view.get(); }
    bool isVisible() const;
    std::uint32_t windowNumber() const;

private:
    QFont m_font;
    QSizeF m_size;
    std::unique_ptr<BubbleContentView> m_view;
};

} // namespace zs
