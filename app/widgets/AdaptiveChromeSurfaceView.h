#pragma once

#include "AssetColors.h"

#include <QPalette>
#include <QWidget>

namespace zs {

/// The small set of named colours that follow the light or dark appearance. Each is read from
/// the asset catalogue once, on first use, and kept.
namespace AdaptivePalette {

const NamedColor& floatingBackground();
const NamedColor& panelBackground();
const NamedColor& popoverBackground();
const NamedColor& cardBackground();
const NamedColor& border();
const NamedColor& subtleFill();
const NamedColor& selectedFill();
const NamedColor& separator();
/// The catalogue colour "Color161F35F5".
const NamedColor& toolbarBackground();

/// True when the palette is a dark one (its window colour is darker than the middle grey).
bool isDarkAppearance(const QPalette& palette);
/// The colour's fixed components for an appearance, as device RGB.
QColor resolvedColor(const NamedColor& color, bool darkAppearance);
/// The colour as RGB, or the colour itself when it cannot be converted.
QColor deviceRGBColor(const QColor& color);

} // namespace AdaptivePalette

/// A rounded, bordered surface in one of five styles, painted from the palette; it repaints
/// itself when the appearance (zs::Appearance) changes. Create and destroy on the main thread.
class AdaptiveChromeSurfaceView : public QWidget {
    Q_OBJECT

public:
    enum class Style { floating, toolbar, panel, popover, card };

    explicit AdaptiveChromeSurfaceView(Style style = Style::floating, qreal cornerRadius = 12,
                                       qreal borderWidth = 1, QWidget* parent = nullptr);

    Style style() const { return m_style; }
    qreal cornerRadius() const { return m_cornerRadius; }
    qreal borderWidth() const { return m_borderWidth; }
    void setStyle(Style style);
    void setCornerRadius(qreal radius);
    void setBorderWidth(qreal width);

    /// Resolves the surface and border colours for the current appearance and repaints.
    void applyStyle();
    QColor surfaceColor() const { return m_surface; }
    QColor borderColor() const { return m_border; }

    /// The palette colour a style paints.
    static const NamedColor& surfaceColorOf(Style style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
    qreal m_cornerRadius;
    qreal m_borderWidth;
    QColor m_surface;
    QColor m_border;
};

/// A thin line in the palette's separator colour: the whole widget is the line, so its
/// geometry gives its length and thickness. Repaints when the appearance changes.
class AdaptiveSeparatorView : public QWidget {
    Q_OBJECT

public:
    explicit AdaptiveSeparatorView(const QRect& frame, QWidget* parent = nullptr);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColor();
    QColor m_color;
};

} // namespace zs
