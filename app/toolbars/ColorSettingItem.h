#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;

namespace zs {

class ColorSwatchButton;

/// The colour item of the colour, size and alignment bar: the caption "Color" beside the swatch
/// (43 × 26) that opens the colour panel. It passes the swatch's reports on: every colour, and
/// whether its swatch took (true) or let go of (false) the panel. Main thread only.
class ColorSettingItem : public QWidget {
    Q_OBJECT

public:
    ColorSettingItem(QColor selectedColor, std::function<void(QColor)> onColorChanged,
                     std::function<void(bool)> showColoPickerCallback, QWidget* parent = nullptr);
    ~ColorSettingItem() override;

    QLabel* colorLabel() const { return m_colorLabel; }
    ColorSwatchButton* colorButton() const { return m_colorButton; }
    /// The caption's width: its text in the label font, rounded up.
    double labelWidth() const;

    static constexpr double spacing = 6;
    static constexpr double swatchWidth = 43;
    static constexpr double swatchHeight = 26;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void(QColor)> m_onColorChanged;
    std::function<void(bool)> m_showColoPickerCallback;
    QLabel* m_colorLabel = nullptr;
    ColorSwatchButton* m_colorButton = nullptr;
};

} // namespace zs
