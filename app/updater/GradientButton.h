#pragma once

#include "AssetColors.h"

#include <QAbstractButton>
#include <QList>
#include <QMargins>
#include <QPointF>
#include <QSize>
#include <optional>
#include <utility>

class QVariantAnimation;

namespace zs {

/// A borderless push button filled with a linear gradient, with rounded corners and a centred
/// title. Colours resolve in the button's effective appearance (its palette, so a window with a
/// fixed light palette keeps them light) and again whenever that or the application's
/// appearance changes. Main thread only.
class GradientButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit GradientButton(QWidget* parent = nullptr);
    ~GradientButton() override;

    /// Default white, white.
    const QList<NamedColor>& gradientColors() const { return m_gradientColors; }
    void setGradientColors(QList<NamedColor> colors);
    /// Degrees, y-up: 90 runs left to right, 0 from the bottom to the top. Default 90.
    double gradientAngle() const { return m_gradientAngle; }
    void setGradientAngle(double degrees);
    /// Kept, but not used for the fill.
    const std::optional<QList<qreal>>& gradientLocations() const { return m_gradientLocations; }
    void setGradientLocations(std::optional<QList<qreal>> locations) {
        m_gradientLocations = std::move(locations);
    }
    /// Default clear.
    const NamedColor& borderColor() const { return m_borderColor; }
    void setBorderColor(NamedColor color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    /// Default 8; absent makes a capsule (half the height).
    std::optional<qreal> customCornerRadius() const { return m_customCornerRadius; }
    void setCustomCornerRadius(std::optional<qreal> radius);
    const NamedColor& titleColor() const { return m_titleColor; }
    void setTitleColor(NamedColor color);
    /// Default white at alpha 0.75.
    const NamedColor& highlightedTitleColor() const { return m_highlightedTitleColor; }
    void setHighlightedTitleColor(NamedColor color) { m_highlightedTitleColor = std::move(color); }
    /// Default 8, 16, 8, 16 (left, top, right, bottom in Qt's order).
    QMargins contentInsets() const { return m_contentInsets; }
    void setContentInsets(QMargins insets);

    /// The title (empty when none); setting it or the font re-lays the title.
    QString title() const { return text(); }
    void setTitle(const QString& title);
    void setTitleFont(const QFont& font);

    /// The gradient's start and end in unit coordinates, y-up, for an angle: both on the unit
    /// square's edges.
    static std::pair<QPointF, QPointF> gradientPoints(double degrees);
    std::pair<QPointF, QPointF> gradientPoints() const { return m_points; }
    /// customCornerRadius, or half the height without one.
    qreal cornerRadius() const;
    /// The gradient's opacity now: 0.8 while pressed, else 1 (changes over 0.1 s).
    qreal gradientOpacity() const { return m_gradientOpacity; }
    /// The colours as painted now.
    const QList<QColor>& resolvedGradientColors() const { return m_resolvedColors; }
    QColor resolvedBorderColor() const { return m_resolvedBorder; }
    /// titleColor, or highlightedTitleColor while pressed, resolved.
    QColor currentTitleColor() const;
    /// The font of the title: the one set, else the system font at 13 pixels, medium.
    QFont titleFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateGradientDirection();
    void updateColors();
    void updateTitle();
    void setHighlighted(bool highlighted);

    QList<NamedColor> m_gradientColors;
    double m_gradientAngle = 90;
    std::optional<QList<qreal>> m_gradientLocations;
    NamedColor m_borderColor = NamedColor::fixed(Qt::transparent);
    qreal m_borderWidth = 0;
    std::optional<qreal> m_customCornerRadius = 8;
    NamedColor m_titleColor = NamedColor::fixed(Qt::white);
    NamedColor m_highlightedTitleColor = NamedColor::fixed(QColor(255, 255, 255, 191));
    QMargins m_contentInsets{16, 8, 16, 8};
    std::optional<QFont> m_font;

    std::pair<QPointF, QPointF> m_points;
    QList<QColor> m_resolvedColors;
    QColor m_resolvedBorder;
    bool m_highlighted = false;
    qreal m_gradientOpacity = 1;
    QVariantAnimation* m_opacityAnimation = nullptr;
};

} // namespace zs
