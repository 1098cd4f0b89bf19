#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

namespace zs {

/// One swatch of the colour and size option bar: a round palette dot or the ink bottle that
/// holds the colour picked from the screen. A click (press and release inside) is reported
/// through tapped(); the bar decides what it means. Drawn y-up. Main thread only.
class ColorSwatchView : public QWidget {
    Q_OBJECT

public:
    enum class Style { paletteDot, pickedInkBottle };

    /// The frame is y-up in the parent's coordinates of the given height.
    ColorSwatchView(QColor color, Style style, bool isSelected, QWidget* parent = nullptr);
    ~ColorSwatchView() override;

    QColor color() const { return m_color; }
    Style style() const { return m_style; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    int itemIndex() const { return m_itemIndex; }
    void setItemIndex(int index) { m_itemIndex = index; }
    const std::optional<QString>& hoverTip() const { return m_hoverTip; }
    void setHoverTip(std::optional<QString> tip) { m_hoverTip = std::move(tip); }

    /// Draws the swatch y-up into a painter already flipped for a view of that size.
    static void drawSwatch(QPainter& painter, QSizeF size, const QColor& color, Style style,
                           bool isSelected);
    /// White and 50 % grey get a thin grey outline so they stay visible.
    static bool needsLightOutline(const QColor& color);

signals:
    void tapped(ColorSwatchView* swatch);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    Style m_style;
    bool m_isSelected;
    int m_itemIndex = 0;
    std::optional<QString> m_hoverTip;
    bool m_pressed = false;
    bool m_tipAsked = false;
};

} // namespace zs
