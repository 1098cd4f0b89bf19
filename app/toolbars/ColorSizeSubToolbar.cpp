/*
 * Builds a bar with an optional size slider and a row of colour swatches, and reports what the
 * user does with them. setUpControls() runs once, from the constructor, and places everything from
 * the left with a running x in y-up coordinates that flipped() converts. A swatch carries only its
 * index into swatchColors(), so the tap handler, the selection marks and the construction loop all
 * depend on that list keeping its order.
 */
#include "ColorSizeSubToolbar.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "HUDSlider.h"
#include "LocalizedBundle.h"
#include "OptionBarPainting.h"

#include <algorithm>
#include <cmath>

namespace zs {

using namespace OptionBarPainting;

ColorSizeSubToolbar::ColorSizeSubToolbar(const QRect& frame, QColor color, double size,
                                         std::vector<double> sizes, double sizeMaxValue,
                                         QList<QColor> baseColors,
                                         std::optional<QColor> dynamicColor, QWidget* parent)
    : QWidget(parent), m_currentColor(color),
      m_currentSize(std::min(std::max(size, 1.0), sizeMaxValue)), m_sizes(std::move(sizes)),
      m_sizeMaxValue(sizeMaxValue), m_baseColors(std::move(baseColors)),
      m_dynamicColor(dynamicColor) {
    setGeometry(frame);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    setUpControls();
}

ColorSizeSubToolbar::~ColorSizeSubToolbar() = default;

double ColorSizeSubToolbar::preferredWidth(int swatchCount) {
    // The 166 is where the first swatch starts when there is a slider: 12 + 136 + 18. Seven
    // swatches need 30 + 126 + 166 + 12 = 334.
    return std::ceil(5.0 * std::max(swatchCount - 1, 0) + 18.0 * swatchCount + 166 + 12);
}

bool ColorSizeSubToolbar::colorsMatch(const QColor& a, const QColor& b) {
    // An invalid colour matches nothing, not even another invalid one.
    if (!a.isValid() || !b.isValid())
        return false;
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    // Alpha is left out. For 8-bit components, a difference of 2 (about 0.0078) still matches and
    // 3 (about 0.0118) does not.
    return std::abs(x.redF() - y.redF()) < 0.01 && std::abs(x.greenF() - y.greenF()) < 0.01 &&
           std::abs(x.blueF() - y.blueF()) < 0.01;
}

QList<QColor> ColorSizeSubToolbar::swatchColors() const {
    QList<QColor> colors = m_baseColors;
    if (m_dynamicColor)
        colors.append(*m_dynamicColor);
    return colors;
}

void ColorSizeSubToolbar::setUpControls() {
    const double h = height();
    const double midY = h / 2;
    double x = 12;
    // The list only decides whether there is a slider; its values do not limit the slider's steps
    // here. Without it the swatches start at x = 12.
    if (!m_sizes.empty()) {
        auto* slider = new HUDSlider(1, m_sizeMaxValue, m_currentSize, this);
        slider->setContinuous(true);
        slider->setGeometry(flipped(QRectF(x, midY - 12, 136, 24), h).toRect());
        connect(slider, &HUDSlider::actionSent, this, &ColorSizeSubToolbar::sizeSliderChanged);
        slider->forwardEditing(this, onSizeBegan, onSizeEnded);
        m_sizeSlider = slider;
        x += 136;
        m_separator =
            new AdaptiveSeparatorView(flipped(QRectF(x + 8, 6, 1, h - 12), h).toRect(), this);
        // Room of 8, the rule of 1 and 9 more: the rule stands at 156 and the first swatch at 166.
        x += 18;
    }
    const QList<QColor> colors = swatchColors();
    for (int i = 0; i < colors.size(); ++i) {
        // The picked colour comes last in swatchColors(), so its index equals the palette's size:
        // with six palette colours it is 6.
        const bool bottle = m_dynamicColor && i == m_baseColors.size();
        auto* swatch = new ColorSwatchView(colors[i],
                                           bottle ? ColorSwatchView::Style::pickedInkBottle
                                                  : ColorSwatchView::Style::paletteDot,
                                           colorsMatch(colors[i], m_currentColor), this);
        swatch->setGeometry(flipped(QRectF(x, midY - 9, 18, 18), h).toRect());
        if (bottle)
            swatch->setHoverTip(localized(QStringLiteral("tipPickedInkBottle")));
        swatch->setItemIndex(i);
        connect(swatch, &ColorSwatchView::tapped, this, &ColorSizeSubToolbar::colorTapped);
        m_colorButtons.append(swatch);
        x += 23;
    }
}

void ColorSizeSubToolbar::sizeSliderChanged(HUDSlider* slider) {
    if (!slider)
        return;
    // Stored before the report, so a callback that asks currentSize() gets the new value.
    m_currentSize = std::min(std::max(slider->doubleValue(), 1.0), m_sizeMaxValue);
    if (onSizeChanged)
        onSizeChanged(m_currentSize);
}

void ColorSizeSubToolbar::colorTapped(ColorSwatchView* swatch) {
    if (!swatch)
        return;
    const QList<QColor> colors = swatchColors();
    const int index = swatch->itemIndex();
    if (index < 0 || index >= colors.size())
        return;
    m_currentColor = colors[index];
    QPointer<ColorSizeSubToolbar> self(this);
    if (onColorChanged)
        onColorChanged(m_currentColor);
    // The editor may replace the bar from inside the callback.
    if (self)
        updateColorSelection();
}

void ColorSizeSubToolbar::updateColorSelection() {
    const QList<QColor> colors = swatchColors();
    // Marks go by colour, not by index: a picked colour that equals a palette colour marks both
    // swatches, and a current colour outside the row marks none.
    for (int i = 0; i < m_colorButtons.size() && i < colors.size(); ++i)
        m_colorButtons[i]->setSelected(colorsMatch(colors[i], m_currentColor));
}

void ColorSizeSubToolbar::paintEvent(QPaintEvent*) {
    paintBarBackground(*this);
}

} // namespace zs
