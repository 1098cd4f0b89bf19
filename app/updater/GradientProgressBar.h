#pragma once

#include "AssetColors.h"

#include <QList>
#include <QPainterPath>
#include <QWidget>

class QVariantAnimation;

namespace zs {

/// A capsule-shaped bar in which a horizontal gradient is revealed from the left as far as the
/// progress goes; a change slides the filled part over 0.25 s with an ease-out curve, from
/// where it is on screen. Colours resolve in the bar's effective appearance (its palette) and
/// again when that or the application's appearance changes. Main thread only.
class GradientProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit GradientProgressBar(QWidget* parent = nullptr);
    ~GradientProgressBar() override;

    /// 0...1; a value outside is clamped (−1, "size unknown", shows an empty bar).
    double progress() const { return m_progress; }
    void setProgress(double progress);
    bool isAnimated() const { return m_isAnimated; }
    void setAnimated(bool animated) { m_isAnimated = animated; }
    /// Seconds; default 0.25.
    double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double seconds) { m_animationDuration = seconds; }

    /// Default white.
    void setTrackColor(NamedColor color);
    /// Default the system blue; a single colour fills evenly.
    void setGradientColors(QList<NamedColor> colors);
    /// Default the system separator colour.
    void setBorderColor(NamedColor color);
    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    bool isCapsule() const { return m_isCapsule; }
    void setCapsule(bool capsule);
    /// Used when the bar is no capsule; default 4.
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

    /// Half the height for a capsule, else cornerRadius.
    qreal radius() const;
    /// The filled part as shown now (mid-animation too); empty while the bar has no size.
    QPainterPath fillPath() const;
    /// The outline; empty when borderWidth is 0 or the bar has no size.
    QPainterPath borderPath() const;
    /// The gradient's colours as painted (a single colour twice).
    const QList<QColor>& resolvedGradientColors() const { return m_resolvedGradient; }
    QColor resolvedTrackColor() const { return m_resolvedTrack; }
    QColor resolvedBorderColor() const { return m_resolvedBorder; }
    bool isAnimating() const;

    /// The rounded rectangle (0, 0, width, height) with corners of min(radius, width / 2).
    static QPainterPath fillShape(qreal width, qreal height, qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    void updateProgress(bool animated);
    bool hasSize() const { return width() > 0 && height() > 0; }

    double m_progress = 0;
    bool m_isAnimated = true;
    double m_animationDuration = 0.25;
    NamedColor m_trackColor = NamedColor::fixed(Qt::white);
    QList<NamedColor> m_gradientColors;
    NamedColor m_borderColor;
    qreal m_borderWidth = 1;
    bool m_isCapsule = true;
    qreal m_cornerRadius = 4;

    QList<QColor> m_resolvedGradient;
    QColor m_resolvedTrack;
    QColor m_resolvedBorder;
    /// The share of the width shown now, and the value the bar last settled on or slides to.
    double m_shownFraction = 0;
    double m_shownTarget = 0;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace zs
