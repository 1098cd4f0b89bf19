#pragma once

#include <QAbstractButton>
#include <QString>
#include <optional>

namespace zs {

/// The hover behaviour of the toolbar buttons: isHovered follows the pointer, and the hover tip
/// goes through the shared tool-tip window after its delay; it is hidden when the pointer
/// leaves, before a press is handled and when the button is hidden. Painted by subclasses.
/// Main thread only.
class HoverTipButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit HoverTipButton(const QRect& frame, QWidget* parent = nullptr);

    bool isSelected() const { return m_isSelected; }
    /// Repaints only on request, as the editor asks for redisplay after setting it.
    void setSelected(bool selected) { m_isSelected = selected; }
    bool isHovered() const { return m_isHovered; }

    const std::optional<QString>& hoverTip() const { return m_hoverTip; }
    void setHoverTip(std::optional<QString> tip) { m_hoverTip = std::move(tip); }

    /// The position the owner gave the button (the strip: its place in the strip's items).
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    /// The opacity the whole button is drawn at (the editor fades buttons while features run).
    qreal alphaValue() const { return m_alphaValue; }
    void setAlphaValue(qreal alpha);

    QSize sizeHint() const override { return size(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool m_isSelected = false;
    bool m_isHovered = false;
    std::optional<QString> m_hoverTip;
    int m_tag = 0;
    qreal m_alphaValue = 1.0;
};

} // namespace zs
