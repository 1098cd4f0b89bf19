#pragma once

#include "BeautifyPreset.h"
#include "BeautifySwatchView.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScreen;

namespace zs {

/// The grid of the presets that are not on the beautify bar, shown in a popover: six columns,
/// at most 24 swatches. A click marks the swatch, then reports it. Geometry is y-up. Main
/// thread only.
class BeautifyPresetPickerView : public QWidget {
    Q_OBJECT

public:
    BeautifyPresetPickerView(const QRect& frame, std::vector<BeautifyPreset> presets,
                             QScreen* screen, std::optional<std::string> selectedPresetID,
                             QWidget* parent = nullptr);

    static constexpr int maximumSwatches = 24;
    static constexpr int columns = 6;
    /// 318 × (36 + 32r + 12(r − 1)), r = max(1, ⌈min(count, 24) / 6⌉).
    static QSize preferredSize(int presetCount);

    std::function<void(const BeautifyPreset&)> onPresetSelected;

    const std::optional<std::string>& selectedPresetID() const { return m_selectedPresetID; }
    /// Re-marks the swatches: the one of that id, none for none.
    void setSelectedPresetID(std::optional<std::string> id);
    const std::vector<BeautifyPreset>& presets() const { return m_presets; }
    const QList<BeautifySwatchView*>& swatchViews() const { return m_swatchViews; }

    void buildSwatches();
    void swatchTapped(BeautifySwatchView* swatch);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::string> m_selectedPresetID;
    std::vector<BeautifyPreset> m_presets;
    QScreen* m_screen;
    QList<BeautifySwatchView*> m_swatchViews;
};

} // namespace zs
