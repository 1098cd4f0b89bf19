#pragma once

#include "AssetColors.h"
#include "HoverTipButton.h"

#include <QImage>
#include <QString>
#include <optional>

namespace zs {

/// The older toolbar button of the option bars: a plate of the adaptive selected fill while
/// selected or hovered, and its image tinted in the normal or the selected colour, drawn at
/// 0.65 opacity while pressed and 0.5 while disabled. Main thread only.
class ToolButton : public HoverTipButton {
    Q_OBJECT

public:
    ToolButton(const QRect& frame, NamedColor normalColor, NamedColor selectedColor,
               QWidget* parent = nullptr);

    const NamedColor& normalColor() const { return m_normalColor; }
    const NamedColor& selectedColor() const { return m_selectedColor; }

    /// A named image of the asset catalogue, drawn at its own size (the catalogue's 20 × 20);
    /// none, or an unknown name, draws no image.
    void setImageName(std::optional<QString> name);
    const std::optional<QString>& imageName() const { return m_imageName; }
    static constexpr qreal imageSide = 20;

    /// The tint of the image now.
    QColor contentTintColor() const;
    /// The opacity the image is drawn at now.
    qreal imageOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NamedColor m_normalColor;
    NamedColor m_selectedColor;
    std::optional<QString> m_imageName;
};

} // namespace zs
