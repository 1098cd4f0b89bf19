#pragma once

#include "AssetColors.h"

#include <QPushButton>
#include <optional>
#include <utility>

namespace zs {

/// A borderless button with a rounded plate of one colour or a left-to-right gradient and a
/// white 16 pt medium title. Main thread only.
class PanelActionButton : public QPushButton {
    Q_OBJECT
public:
    PanelActionButton(NamedColor backgroundColor,
                      std::optional<std::pair<NamedColor, NamedColor>> backgroundGradient,
                      QWidget* parent = nullptr);

    /// Sets the font and the title colour once; a later title keeps them.
    void applyStyle();

    const NamedColor& backgroundColor() const { return m_backgroundColor; }
    bool hasGradient() const { return m_backgroundGradient.has_value(); }
    static constexpr qreal backgroundCornerRadius = 6;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NamedColor m_backgroundColor;
    std::optional<std::pair<NamedColor, NamedColor>> m_backgroundGradient;
};

} // namespace zs
