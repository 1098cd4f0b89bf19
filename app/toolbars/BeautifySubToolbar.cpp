/*
 * Places the swatches, more button, separator and slider from left to right, and turns their
 * signals into the public callbacks. Selection lives in currentPresetID: a tap sets it, while an
 * owner that assigns it directly must call updateSelection() to see the change. In the same way, a
 * new presets list takes effect through reloadSwatches().
 */
#include "BeautifySubToolbar.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "LocalizedBundle.h"
#include "OptionBarPainting.h"

#include <algorithm>

namespace zs {

using namespace OptionBarPainting;

BeautifySubToolbar::BeautifySubToolbar(const QRect& frame, std::vector<BeautifyPreset> presetList,
                                       QScreen* screen, double initialShadowSize, QWidget* parent)
    : QWidget(parent), presets(std::move(presetList)), m_screen(screen),
      m_initialShadowSize(initialShadowSize) {
    // The button must exist before setUpControls(), because updateSelection() uses it unchecked.
    // The frame must be set by then too, since the layout reads height().
    m_moreButton = new MoreOptionsButton(this);
    m_moreButton->configure(localized(QStringLiteral("tipMoreBeautifyPresets")));
    setGeometry(frame);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    setUpControls();
}

double BeautifySubToolbar::preferredWidth(int presetCount) {
    const int n = std::max(presetCount, 0);
    // The 36 is a gap of 6 plus the 30-wide button; the 133 is 6 + 1 + 6 around the separator plus
    // the 120-wide slider. Three presets give 12 + 72 + 16 + 36 + 133 + 12 = 281. Keep these sums
    // in step with setUpControls().
    return 12 + 24.0 * n + 8.0 * std::max(n - 1, 0) + 36 + 133 + 12;
}

void BeautifySubToolbar::setUpControls() {
    reloadSwatches();
    const int n = static_cast<int>(presets.size());
    // Right edge of the last swatch. With three presets x = 100, the button spans 106 to 136, the
    // rule starts at 142 and the slider spans 149 to 269. These positions are fixed here from the
    // preset count at construction.
    const double x = innerPadding + swatchDiameter * n + swatchSpacing * std::max(n - 1, 0);
    const double h = height();
    const double m = h / 2;
    const QRectF more(x + 6, m - 15, 30, 30);
    m_moreButton->setGeometry(flipped(more, h).toRect());
    connect(m_moreButton, &QAbstractButton::clicked, this, &BeautifySubToolbar::showMorePresets);
    const QRectF rule(more.right() + 6, 6, 1, h - 12);
    m_separator = new AdaptiveSeparatorView(flipped(rule, h).toRect(), this);
    auto* slider = new HUDSlider(6, 60, m_initialShadowSize, this);
    slider->setContinuous(true);
    slider->setGeometry(
        flipped(QRectF(rule.x() + 1 + 6, m - 10, sliderWidth, sliderHeight), h).toRect());
    slider->setToolTip(localized(QStringLiteral("beautifyShadowSizeHint")));
    slider->setAccessibleName(localized(QStringLiteral("shadowSizeLabel")));
    connect(slider, &HUDSlider::actionSent, this, &BeautifySubToolbar::shadowSizeSliderChanged);
    slider->forwardEditing(this, onShadowSizeEditingBegan, onShadowSizeEditingEnded);
    m_shadowSizeSlider = slider;
    updateSelection();
}

void BeautifySubToolbar::reloadSwatches() {
    // Deletes the old widgets at once, then empties the list so that no dangling pointers remain
    // for updateSelection().
    qDeleteAll(m_swatchButtons);
    m_swatchButtons.clear();
    const double h = height();
    const double m = h / 2;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const BeautifyPreset& preset = presets[i];
        auto* swatch =
            new BeautifySwatchView(preset, currentPresetID && *currentPresetID == preset.id, this);
        // The step of 32 is the diameter of 24 plus the spacing of 8, so the third swatch starts
        // at 76.
        swatch->setGeometry(flipped(QRectF(12 + 32.0 * i, m - 12, 24, 24), h).toRect());
        swatch->setToolTip(preset.displayName);
        swatch->setAccessibleName(preset.displayName);
        swatch->setItemIndex(static_cast<int>(i));
        swatch->requestWallpaper(m_screen);
        connect(swatch, &BeautifySwatchView::tapped, this, &BeautifySubToolbar::swatchTapped);
        swatch->show();
        m_swatchButtons.append(swatch);
    }
    updateSelection();
}

void BeautifySubToolbar::updateSelection() {
    for (BeautifySwatchView* swatch : m_swatchButtons) {
        swatch->setSelected(currentPresetID && *currentPresetID == swatch->preset().id);
        swatch->update();
    }
    const bool shown = currentPresetID &&
                       std::any_of(presets.begin(), presets.end(), [&](const BeautifyPreset& p) {
                           return p.id == *currentPresetID;
                       });
    // Three cases: without an id nothing is marked; an id in presets marks its swatch only; an id
    // found nowhere in presets lights the more button instead.
    m_moreButton->setActive(currentPresetID && !shown);
    m_moreButton->update();
}

void BeautifySubToolbar::swatchTapped(BeautifySwatchView* swatch) {
    if (!swatch)
        return;
    const int index = swatch->itemIndex();
    // The presets list is public and may have shrunk since the swatches were built, so the stored
    // index is checked again.
    if (index < 0 || index >= static_cast<int>(presets.size()))
        return;
    // A copy, so the callback's argument stays valid even if the callback replaces presets.
    const BeautifyPreset preset = presets[index];
    currentPresetID = preset.id;
    updateSelection();
    if (onPresetSelected)
        onPresetSelected(preset);
}

void BeautifySubToolbar::shadowSizeSliderChanged(HUDSlider* slider) {
    // Limits the reported value to the slider's own range, so 72 would be reported as 60.
    if (slider && onShadowSizeChanged)
        onShadowSizeChanged(std::min(std::max(slider->doubleValue(), 6.0), 60.0));
}

void BeautifySubToolbar::showMorePresets() {
    if (onMoreRequested)
        onMoreRequested(m_moreButton);
}

void BeautifySubToolbar::paintEvent(QPaintEvent*) {
    paintBarBackground(*this);
}

} // namespace zs
