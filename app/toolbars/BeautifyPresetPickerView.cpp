/*
 * Lays out preset swatches in rows on a rounded popover background and keeps one selection mark in
 * step with clicks. The constructor only stores the data and sets the frame; the owner calls
 * buildSwatches() afterwards, once, because it appends to the list without clearing it. A tap runs
 * through swatchTapped(), which moves the mark before it calls onPresetSelected.
 */
#include "BeautifyPresetPickerView.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "OptionBarPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace zs {

using namespace OptionBarPainting;

BeautifyPresetPickerView::BeautifyPresetPickerView(const QRect& frame,
                                                   std::vector<BeautifyPreset> presets,
                                                   QScreen* screen,
                                                   std::optional<std::string> selectedPresetID,
                                                   QWidget* parent)
    : QWidget(parent), m_selectedPresetID(std::move(selectedPresetID)),
      m_presets(std::move(presets)), m_screen(screen) {
    setGeometry(frame);
    // The colours are looked up at paint time, so a repaint is enough to follow an appearance
    // change. qOverload picks the update() without arguments.
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QSize BeautifyPresetPickerView::preferredSize(int presetCount) {
    const int shown = std::min(std::max(presetCount, 0), maximumSwatches);
    // Rounds up to whole rows and keeps one row even when empty. Eight presets give (8 + 5) / 6 =
    // 2 rows and a height of 36 + 64 + 12 = 112.
    const int rows = std::max(1, (shown + columns - 1) / columns);
    return QSize(318, 36 + 32 * rows + 12 * (rows - 1));
}

void BeautifyPresetPickerView::setSelectedPresetID(std::optional<std::string> id) {
    m_selectedPresetID = std::move(id);
    for (BeautifySwatchView* swatch : m_swatchViews) {
        swatch->setSelected(m_selectedPresetID && *m_selectedPresetID == swatch->preset().id);
        swatch->update();
    }
}

void BeautifyPresetPickerView::buildSwatches() {
    const int count = std::min(static_cast<int>(m_presets.size()), maximumSwatches);
    const double h = height();
    const double top = h - 18 - 32;
    for (int i = 0; i < count; ++i) {
        const BeautifyPreset& preset = m_presets[i];
        const int c = i % columns;
        const int r = i / columns;
        auto* swatch = new BeautifySwatchView(
            preset, m_selectedPresetID && *m_selectedPresetID == preset.id, this);
        // Columns are 50 apart and rows 44, counted down from the top in y-up terms. At height
        // 112, item 7 is column 1, row 1, so x = 68 and y = 62 - 44 = 18.
        swatch->setGeometry(flipped(QRectF(18 + 50.0 * c, top - 44.0 * r, 32, 32), h).toRect());
        swatch->setToolTip(preset.displayName);
        swatch->setAccessibleName(preset.displayName);
        swatch->setItemIndex(i);
        swatch->requestWallpaper(m_screen);
        connect(swatch, &BeautifySwatchView::tapped, this, &BeautifyPresetPickerView::swatchTapped);
        // A child added to a parent that is already visible stays hidden until shown.
        swatch->show();
        m_swatchViews.append(swatch);
    }
}

void BeautifyPresetPickerView::swatchTapped(BeautifySwatchView* swatch) {
    if (!swatch)
        return;
    const int index = swatch->itemIndex();
    if (index < 0 || index >= static_cast<int>(m_presets.size()))
        return;
    const BeautifyPreset preset = m_presets[index];
    setSelectedPresetID(preset.id);
    if (onPresetSelected)
        onPresetSelected(preset);
}

void BeautifyPresetPickerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::shared().isDark();
    QPainterPath path;
    // Inset by 1 so the outline, which is centred on the path, is not cut at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    painter.fillPath(path, AdaptivePalette::popoverBackground().resolved(dark));
    painter.strokePath(path, QPen(AdaptivePalette::border().resolved(dark), 1));
}

} // namespace zs
