#pragma once

#include "RawInputMonitor.h"

#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>

class QWidget;

namespace zs {

class ChipView;

/// The hint chip of a capture session: one line of text in a dark bubble just below and to the
/// right of the pointer, following it across the displays. It sits one level above the overlay
/// panels, lets clicks through to what is below, never takes focus, and is hidden around our
/// own screen grabs (other programs' screenshots may show it). One text for its whole life.
/// Main thread only; destroyed on the main thread whichever thread drops it (see make).
class CursorChipWindow {
public:
    static constexpr std::int64_t level = 1001;

    /// Builds the hidden chip for the text.
    explicit CursorChipWindow(const QString& text);
    ~CursorChipWindow();
    CursorChipWindow(const CursorChipWindow&) = delete;
    CursorChipWindow& operator=(const CursorChipWindow&) = delete;

    /// A chip whose destruction runs on the main thread.
    static std::shared_ptr<CursorChipWindow> make(const QString& text);

    /// Places the chip at the pointer, shows it and follows the pointer: through mouse moves
    /// over our own windows and raw motion anywhere else.
    void show();
    /// Stops following and hides the chip; safe when it is hidden already.
    void hide();

    /// Width: ceil(text width) + 30 clamped to 240...560, plus 24; height: ceil(line height)
    /// + 12 + 24.
    static QSizeF chipSize(const QString& text);
    /// Its top-left corner for a pointer position (global, y down).
    static QPointF origin(QPointF pointer, QSizeF size) {
        return {pointer.x() + 3, pointer.y() + 52 - size.height()};
    }
    /// The same kept on the display: on the pointer's left where its bubble would run past the
    /// display's right edge, and its bubble inside the display in any case.
    static QPointF origin(QPointF pointer, QSizeF size, const QRectF& display);
    /// The system font, 14 points, medium weight; made once.
    static const QFont& chipFont();

    /// Puts every visible chip above our other windows again (after an overlay panel maps).
    static void raiseVisibleChips();

    /// Moves the chip to the pointer.
    void placeAtPointer();

    QSizeF size() const { return m_size; }
    /// The text as drawn, with a tail ellipsis when it does not fit.
    QString displayedText() const;
    bool isVisible() const;
    bool isFollowing() const { return m_rawMotion != nullptr; }
    std::uint32_t windowNumber() const;
    /// The chip's own window.
    QWidget* view() const;

private:
    QSizeF m_size;
    std::unique_ptr<ChipView> m_view;
    RawInputMonitor::Subscription m_rawMotion;
    bool m_localMonitor = false;
};

} // namespace zs
