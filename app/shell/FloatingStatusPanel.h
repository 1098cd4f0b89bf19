#pragma once

#include <QWidget>
#include <functional>

namespace zs {

class StatusBarMiniView;

/// The mini menu's window: a frameless pop-up of 292 × 328 (wider when a translation needs it)
/// with a white card of radius 10
/// holding the mini view. The pop-up's grab closes it on a press anywhere outside; that press
/// is not replayed, so a press on the status item that closes the menu does not open it
/// again. Without a compositing manager the window is opaque and clipped to the card. Main
/// thread only.
class FloatingStatusPanel : public QWidget {
    Q_OBJECT

public:
    FloatingStatusPanel();
    ~FloatingStatusPanel() override;

    /// Called on Esc instead of hiding the panel.
    std::function<void()> onClose;
    /// Called whenever the panel is hidden, by whatever path.
    std::function<void()> onHidden;

    StatusBarMiniView* miniView() const { return m_miniView; }
    bool isTranslucent() const { return m_translucent; }

    /// The least width; the height is fixed.
    static constexpr int width = 292;
    static constexpr int height = 328;
    static constexpr int cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    StatusBarMiniView* m_miniView;
    bool m_translucent;
};

} // namespace zs
