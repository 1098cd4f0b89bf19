#pragma once

#include "OverlayInputGrab.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

class QScreen;

namespace zs {

/// The transient popover of the pickers: a frameless popup that holds one content view, built
/// anew for each opening. It sits above its anchor (below when there is no room), on the
/// anchor's screen; it closes on a click outside it, on Escape and on closePopover(). Over a
/// running overlay it takes the keys through the grab owner and gives them back when it
/// closes. It fades in briefly where a compositor runs, else it shows at once. Deletes itself
/// once closed. Main thread only.
class PopoverWindow : public QWidget {
    Q_OBJECT

public:
    /// Takes the content (sized already) as its only child.
    explicit PopoverWindow(QWidget* content);
    ~PopoverWindow() override;

    static constexpr int anchorGap = 6;
    static constexpr int fadeMilliseconds = 120;

    /// The popover's frame (global) for an anchor (global) on a screen's available area:
    /// centred over the anchor and kept inside the area horizontally, above it with a gap,
    /// below it when the top would leave the area.
    static QRect frameFor(const QRect& anchor, QSize size, const QRect& available);

    /// Shows the popover at its anchor (a widget's bounds).
    void showRelativeTo(QWidget* anchor);
    /// The editor's close.
    void closePopover();
    QWidget* content() const { return m_content; }
    /// Whether it fades in (a compositor runs).
    bool fades() const { return m_fades; }

    /// Told once, when the popover has closed by any path.
    std::function<void()> onClosed;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* m_content;
    bool m_fades = false;
    bool m_closed = false;
    OverlayInputGrab::Handover m_handover;
};

} // namespace zs
