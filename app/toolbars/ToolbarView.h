#pragma once

#include "ToolbarItemID.h"

#include <QPainterPath>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

namespace zs {

class ToolButtonV2;

/// The rounded tool strip: one ToolButtonV2 per item, in groups parted by thin separators,
/// on a dark gradient. Every click is reported as the item through onItemTriggered; the strip
/// knows nothing of tools or actions. Built once: later size changes move nothing but the
/// shadow outline. The shadow itself (its colour, blur and offset) is the owner's, drawn around
/// shadowPath(). Main thread only.
class ToolbarView : public QWidget {
    Q_OBJECT

public:
    enum class Orientation { horizontal, vertical };

    /// Leaves every `upload` out; the size is preferredSize(), the position the caller's.
    ToolbarView(const std::vector<ToolbarItemID>& items, Orientation orientation,
                QWidget* parent = nullptr);

    Orientation orientation() const { return m_orientation; }
    const std::vector<ToolbarItemID>& items() const { return m_items; }
    /// The button of each item (a later duplicate's button replaces an earlier one here; both
    /// stay in the strip).
    const std::map<ToolbarItemID, ToolButtonV2*>& buttons() const { return m_buttons; }
    /// The separators, in order.
    const std::vector<QWidget*>& separators() const { return m_separators; }

    /// Called with the item of a clicked button.
    std::function<void(ToolbarItemID)> onItemTriggered;

    QSize preferredSize() const;
    /// The length of a strip of these items: 30 without items, else 15 + 41 per item + 31 per
    /// group end + 15, at least 50; the thickness is 50.
    static QSize preferredSize(const std::vector<ToolbarItemID>& items, Orientation orientation);
    /// arrow, undo and scrollCapture end a group.
    static bool endsGroup(ToolbarItemID item);

    /// The rounded outline of the bounds that the owner's shadow follows, always of the size
    /// the strip has now (also before a hidden strip has had its resize event).
    QPainterPath shadowPath() const;
    /// "Color132246" to "Color091227" at 180°: the start colour on the right.
    static QLinearGradient backgroundGradient(const QRectF& bounds);

    static constexpr qreal cornerRadius = 6;
    static constexpr int thickness = 50;
    static constexpr int buttonSide = 34;
    static constexpr int buttonInset = 8;
    static constexpr int pitch = 41;
    static constexpr int edge = 15;

    QSize sizeHint() const override { return preferredSize(); }

    /// The target of every button: reports the item at the position t, if any and if set.
    void buttonTapped(int tag);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Orientation m_orientation;
    std::vector<ToolbarItemID> m_items;
    std::map<ToolbarItemID, ToolButtonV2*> m_buttons;
    std::vector<QWidget*> m_separators;
};

} // namespace zs
