#pragma once

#include "AssetColors.h"

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <optional>

namespace zs {

/// A flat button with a plate that changes while the pointer is inside it: a plain colour or
/// a gradient, an optional (gradient) border, an image at a fixed size and a title placed by
/// the image position. The size hint follows the title, image and paddings. The gradient
/// angle (degrees, y-up) is mirrored in right-to-left layouts unless mirrorsGradientInRTL is
/// off; leading and trailing follow layoutDirection. Colours are resolved at each paint and
/// the button repaints on Appearance::changed. Main thread only.
class HoverButton : public QAbstractButton {
    Q_OBJECT

public:
    /// The image positions by their raw values; other values draw neither image nor title.
    enum class ImagePosition {
        none = 0,
        imageOnly = 1,
        left = 2,
        right = 3,
        below = 4,
        above = 5,
        overlaps = 6,
        leading = 7,
        trailing = 8
    };

    explicit HoverButton(QWidget* parent = nullptr);

    bool isHovering() const { return m_isHovering; }
    void setHovering(bool hovering);

    /// The title (the button's text) and image (its icon) also resize and repaint when set.
    QString title() const { return text(); }
    void setTitle(const QString& title);
    void setImage(const QIcon& image);
    const QIcon& hoverImage() const { return m_hoverImage; }
    void setHoverImage(const QIcon& image);
    void setTitleFont(const QFont& font);

    qreal imageTitleSpacing() const { return m_imageTitleSpacing; }
    void setImageTitleSpacing(qreal spacing);
    QSizeF customImageSize() const { return m_customImageSize; }
    void setCustomImageSize(QSizeF size);
    ImagePosition contentImagePosition() const { return m_contentImagePosition; }
    void setContentImagePosition(ImagePosition position);
    /// The image's x from the left edge (from the right in right-to-left layouts).
    std::optional<qreal> customImageX() const { return m_customImageX; }
    void setCustomImageX(std::optional<qreal> x);
    /// The image's top-left point in the button (x mirrored in right-to-left layouts).
    std::optional<QPointF> customImageOrigin() const { return m_customImageOrigin; }
    void setCustomImageOrigin(std::optional<QPointF> origin);

    void setNormalTitleColor(NamedColor color);
    void setHoverTitleColor(NamedColor color);
    qreal horizontalPadding() const { return m_horizontalPadding; }
    void setHorizontalPadding(qreal padding);
    qreal verticalPadding() const { return m_verticalPadding; }
    void setVerticalPadding(qreal padding);
    qreal minimumHeight() const { return m_minimumHeight; }
    void setMinimumHeight(qreal height);

    void setNormalColor(NamedColor color);
    void setHoverColor(NamedColor color);
    void setNormalGradientColors(std::optional<QList<NamedColor>> colors);
    void setHoverGradientColors(std::optional<QList<NamedColor>> colors);
    double gradientAngle() const { return m_gradientAngle; }
    void setGradientAngle(double degrees);
    bool mirrorsGradientInRTL() const { return m_mirrorsGradientInRTL; }
    void setMirrorsGradientInRTL(bool mirrors);

    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    void setBorderColor(NamedColor color);
    void setHoverBorderColor(NamedColor color);
    void setNormalBorderGradientColors(std::optional<QList<NamedColor>> colors);
    void setHoverBorderGradientColors(std::optional<QList<NamedColor>> colors);
    /// Absent: the border uses gradientAngle.
    void setBorderGradientAngle(std::optional<double> degrees);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

    /// The angle the plate is painted at: 180 − gradientAngle in right-to-left layouts when
    /// mirroring is on, else gradientAngle.
    double effectiveGradientAngle() const;
    /// The same for the border.
    double effectiveBorderGradientAngle() const;

    /// The unrounded size the content needs; sizeHint is it rounded up.
    QSizeF intrinsicContentSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    /// Where the image and the title are drawn now, in the button's coordinates; an empty
    /// rectangle for what is not drawn.
    struct ContentLayout {
        QRectF image;
        QRectF title;
    };
    ContentLayout contentLayout() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSizeF titleSize() const;
    qreal spacing() const;
    void relayout();
    bool isImageFirst() const;

    bool m_isHovering = false;
    qreal m_imageTitleSpacing = 8;
    QSizeF m_customImageSize{20, 20};
    ImagePosition m_contentImagePosition = ImagePosition::above;
    std::optional<qreal> m_customImageX;
    std::optional<QPointF> m_customImageOrigin;
    QIcon m_hoverImage;
    NamedColor m_normalTitleColor = NamedColor::fixed(Qt::white);
    NamedColor m_hoverTitleColor = NamedColor::fixed(Qt::white);
    qreal m_horizontalPadding = 16;
    qreal m_verticalPadding = 6;
    qreal m_minimumHeight = 30;
    NamedColor m_normalColor = NamedColor::fixed(Qt::transparent);
    NamedColor m_hoverColor = NamedColor::fixed(Qt::transparent);
    std::optional<QList<NamedColor>> m_normalGradientColors;
    std::optional<QList<NamedColor>> m_hoverGradientColors;
    double m_gradientAngle = 0;
    bool m_mirrorsGradientInRTL = true;
    qreal m_borderWidth = 0;
    NamedColor m_borderColor = NamedColor::fixed(Qt::transparent);
    NamedColor m_hoverBorderColor = NamedColor::fixed(Qt::transparent);
    std::optional<QList<NamedColor>> m_normalBorderGradientColors;
    std::optional<QList<NamedColor>> m_hoverBorderGradientColors;
    std::optional<double> m_borderGradientAngle;
    qreal m_cornerRadius = 6;
};

} // namespace zs
