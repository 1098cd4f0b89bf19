#pragma once

#include "HoverTipButton.h"

#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QString>
#include <optional>

namespace zs {

/// The tool strip's button: a gradient plate while it is the selected tool, a flat plate while
/// the pointer is over it (selected wins), and its image tinted white on top. Main thread only.
class ToolButtonV2 : public HoverTipButton {
    Q_OBJECT

public:
    /// The image is a named image of the asset catalogue; none, or a name the catalogue lacks,
    /// draws no image.
    ToolButtonV2(std::optional<QString> imageName, const QRect& frame, QWidget* parent = nullptr);

    const std::optional<QString>& imageName() const { return m_imageName; }
    bool hasImage() const { return m_hasImage; }

    /// The selected plate's colours, "#6233FFF5" to "#1E83E8F5" (the system purple and blue
    /// stand in for a missing one), at −46°.
    static const QList<QColor>& selectedGradientColors();
    static constexpr double selectedGradientAngle = -46;
    static constexpr qreal cornerRadius = 6;
    /// The side the image is drawn at, at most.
    static constexpr qreal imageSide = 20;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_imageName;
    bool m_hasImage = false;
    QImage m_image; // rendered for m_imageRatio
    qreal m_imageRatio = 0;
};

} // namespace zs
