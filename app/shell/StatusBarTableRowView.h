#pragma once

#include "AssetColors.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace zs {

/// A table row of the mini menu and the settings window: an optional separator line across
/// its top edge, inset from both sides. A press on the row calls onPressed at once. Main
/// thread only.
class StatusBarTableRowView : public QWidget {
    Q_OBJECT

public:
    explicit StatusBarTableRowView(QWidget* parent = nullptr);

    /// Default: the catalogue colour "#707070"; none draws nothing.
    const std::optional<NamedColor>& separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(std::optional<NamedColor> color);
    /// The separator's inset from the left and from the right; default 8.
    qreal separatorOrgX() const { return m_separatorOrgX; }
    void setSeparatorOrgX(qreal inset);
    bool showSeparator() const { return m_showSeparator; }
    void setShowSeparator(bool show);

    /// The separator's rectangle: (inset, 0, width − 2 × inset, 1).
    QRectF separatorRect() const;

    std::function<void()> onPressed;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::optional<NamedColor> m_separatorColor;
    qreal m_separatorOrgX = 8;
    bool m_showSeparator = false;
};

} // namespace zs
