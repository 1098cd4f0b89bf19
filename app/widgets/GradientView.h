#pragma once

#include "AssetColors.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <optional>

namespace zs {

/// A view whose background is a linear gradient beneath every child, in colours that follow
/// the light or dark appearance: they are resolved when set, at creation and again on every
/// Appearance::changed. Points are in unit coordinates, y-up: (0, 0) bottom left, (1, 1) top
/// right. Main thread only.
class GradientView : public QWidget {
    Q_OBJECT

public:
    explicit GradientView(QWidget* parent = nullptr);

    /// Default: the catalogue's "systemBlue" then "systemPurple".
    const QList<NamedColor>& colors() const { return m_colors; }
    void setColors(QList<NamedColor> colors);
    /// The colours' positions, 0...1; absent spreads them evenly. A list whose length differs
    /// from the colours' is used only as far as both go; the rest spread evenly.
    const std::optional<QList<qreal>>& locations() const { return m_locations; }
    void setLocations(std::optional<QList<qreal>> locations);
    /// Default (0, 1) to (1, 0): top-left corner to bottom-right corner.
    QPointF startPoint() const { return m_startPoint; }
    void setStartPoint(QPointF point);
    QPointF endPoint() const { return m_endPoint; }
    void setEndPoint(QPointF point);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    /// A border drawn inside the bounds, above the gradient and below the children.
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    const std::optional<NamedColor>& borderColor() const { return m_borderColor; }
    void setBorderColor(std::optional<NamedColor> color);
    /// A shadow around the view, drawn while it has a colour and an opacity above 0. The
    /// offset is y-up: the default (0, −3) falls 3 points below the view.
    const std::optional<NamedColor>& shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<NamedColor> color);
    float shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(float opacity);
    QSizeF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(QSizeF offset);
    qreal shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(qreal radius);

    /// Resolves the colours under the current appearance and repaints.
    void updateColors();

    /// The colours as they are painted now.
    const QList<QColor>& resolvedColors() const { return m_resolvedColors; }
    /// The gradient painted over a rectangle of the view's coordinates.
    QLinearGradient gradient(const QRectF& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColours();
    void applyShadow();

    QList<NamedColor> m_colors;
    std::optional<QList<qreal>> m_locations;
    QPointF m_startPoint{0, 1};
    QPointF m_endPoint{1, 0};
    qreal m_cornerRadius = 0;
    qreal m_borderWidth = 0;
    std::optional<NamedColor> m_borderColor;
    std::optional<NamedColor> m_shadowColor;
    float m_shadowOpacity = 0;
    QSizeF m_shadowOffset{0, -3};
    qreal m_shadowRadius = 0;

    QList<QColor> m_resolvedColors;
    QColor m_resolvedBorder;
    QColor m_resolvedShadow;
};

} // namespace zs
