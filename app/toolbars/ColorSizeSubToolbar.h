#pragma once

#include "ColorSwatchView.h"
#include "HUDSlider.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace zs {

/// The option bar of the marker and the magnifier: a size slider, a separator and a row of
/// colour swatches (the palette, then an ink bottle with the picked colour). Every choice is
/// reported through the callbacks; the bar changes nothing else. Its values are fixed at
/// construction: the editor builds a new bar to show new ones. Geometry is y-up. Main thread.
class ColorSizeSubToolbar : public QWidget {
    Q_OBJECT

public:
    /// The size is clamped into 1...sizeMaxValue; the controls are built at once. The frame
    /// is the bar's geometry in its parent (Qt coordinates).
    ColorSizeSubToolbar(const QRect& frame, QColor color, double size, std::vector<double> sizes,
                        double sizeMaxValue, QList<QColor> baseColors,
                        std::optional<QColor> dynamicColor, QWidget* parent = nullptr);
    ~ColorSizeSubToolbar() override;

    /// 166 + 18n + 5(n − 1) + 12, rounded up, for n swatches (n − 1 not below 0).
    static double preferredWidth(int swatchCount);
    /// Colours match when their device RGB components each differ by less than 0.01.
    static bool colorsMatch(const QColor& a, const QColor& b);

    std::function<void(QColor)> onColorChanged;
    std::function<void()> onSizeBegan;
    std::function<void(double)> onSizeChanged;
    std::function<void()> onSizeEnded;

    QColor currentColor() const { return m_currentColor; }
    double currentSize() const { return m_currentSize; }
    double sizeMinValue() const { return 1; }
    double sizeMaxValue() const { return m_sizeMaxValue; }
    HUDSlider* sizeSlider() const { return m_sizeSlider; }
    QWidget* separator() const { return m_separator; }
    const QList<ColorSwatchView*>& colorButtons() const { return m_colorButtons; }
    /// The palette followed by the picked colour when there is one.
    QList<QColor> swatchColors() const;

    /// The slider's action: the size clamped into range, reported unrounded.
    void sizeSliderChanged(HUDSlider* slider);
    /// A swatch was clicked: its colour becomes current, is reported, then the marks follow.
    void colorTapped(ColorSwatchView* swatch);
    void updateColorSelection();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setUpControls();

    QColor m_currentColor;
    double m_currentSize;
    std::vector<double> m_sizes;
    double m_sizeMaxValue;
    QList<QColor> m_baseColors;
    std::optional<QColor> m_dynamicColor;
    QPointer<HUDSlider> m_sizeSlider;
    QPointer<QWidget> m_separator;
    QList<ColorSwatchView*> m_colorButtons;
};

} // namespace zs
