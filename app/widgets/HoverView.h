#pragma once

#include "AssetColors.h"

#include <QList>
#include <QWidget>
#include <optional>

namespace zs {

/// A plate that shows one look while the pointer is inside it, another while it is selected
/// (its owner decides), and a third otherwise: a plain colour or a gradient, with an optional
/// border. Colours are resolved at each paint, so they follow the appearance; it repaints on
/// Appearance::changed. The gradient angle is never mirrored in right-to-left layouts. Main
/// thread only.
class HoverView : public QWidget {
    Q_OBJECT

public:
    explicit HoverView(QWidget* parent = nullptr);

    NamedColor normalColor() const { return m_normalColor; }
    void setNormalColor(NamedColor color);
    NamedColor hoverColor() const { return m_hoverColor; }
    void setHoverColor(NamedColor color);
    const std::optional<NamedColor>& selectedColor() const { return m_selectedColor; }
    void setSelectedColor(std::optional<NamedColor> color);
    void setNormalGradientColors(std::optional<QList<NamedColor>> colors);
    void setHoverGradientColors(std::optional<QList<NamedColor>> colors);
    void setSelectedGradientColors(std::optional<QList<NamedColor>> colors);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    void setBorderColor(NamedColor color);
    void setHoverBorderColor(NamedColor color);
    void setSelectedBorderColor(std::optional<NamedColor> color);
    void setNormalBorderGradientColors(std::optional<QList<NamedColor>> colors);
    void setHoverBorderGradientColors(std::optional<QList<NamedColor>> colors);
    void setSelectedBorderGradientColors(std::optional<QList<NamedColor>> colors);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    /// Degrees, y-up; used by fill and border gradients alike.
    double gradientAngle() const { return m_gradientAngle; }
    void setGradientAngle(double degrees);

    /// True while the pointer is inside (from enter and leave events).
    bool isHovering() const { return m_isHovering; }
    void setHovering(bool hovering);
    bool isSelected() const { return m_isSelected; }
    /// Repaints only when the value changes.
    void setSelected(bool selected);

    /// Selected: the selected gradient; else none when a selected colour is set; else the
    /// hover gradient. Not selected: the hover gradient while hovering, else the normal one.
    std::optional<QList<NamedColor>> currentFillGradientColors() const;
    /// Selected: the selected colour, else the hover colour. Not selected: hover or normal.
    NamedColor currentFillColor() const;
    std::optional<QList<NamedColor>> currentBorderGradientColors() const;
    NamedColor currentBorderColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    NamedColor m_normalColor = NamedColor::fixed(Qt::transparent);
    NamedColor m_hoverColor = NamedColor::fixed(Qt::transparent);
    std::optional<NamedColor> m_selectedColor;
    std::optional<QList<NamedColor>> m_normalGradientColors;
    std::optional<QList<NamedColor>> m_hoverGradientColors;
    std::optional<QList<NamedColor>> m_selectedGradientColors;
    qreal m_borderWidth = 0;
    NamedColor m_borderColor = NamedColor::fixed(Qt::transparent);
    NamedColor m_hoverBorderColor = NamedColor::fixed(Qt::transparent);
    std::optional<NamedColor> m_selectedBorderColor;
    std::optional<QList<NamedColor>> m_normalBorderGradientColors;
    std::optional<QList<NamedColor>> m_hoverBorderGradientColors;
    std::optional<QList<NamedColor>> m_selectedBorderGradientColors;
    qreal m_cornerRadius = 0;
    double m_gradientAngle = 0;
    bool m_isHovering = false;
    bool m_isSelected = false;
};

} // namespace zs
