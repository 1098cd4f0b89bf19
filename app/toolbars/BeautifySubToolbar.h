#pragma once

#include "BeautifyPreset.h"
#include "BeautifySwatchView.h"
#include "HUDSlider.h"
#include "MoreOptionsButton.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScreen;

namespace zs {

/// The option bar of beautify mode: the preset swatches, the more button (active while the
/// preset in use is not on the bar), a separator and the shadow-size slider (6...60). It only
/// shows and reports; the editor applies, stores and decides what the bar shows. Geometry is
/// y-up. Main thread only.
class BeautifySubToolbar : public QWidget {
    Q_OBJECT

public:
    /// The frame is the bar's geometry in its parent; the controls are built at once.
    BeautifySubToolbar(const QRect& frame, std::vector<BeautifyPreset> presets, QScreen* screen,
                       double initialShadowSize, QWidget* parent = nullptr);

    /// 12 + 24n + 8(n − 1) + 36 + 133 + 12, the middle term 0 for no presets.
    static double preferredWidth(int presetCount);

    std::function<void(const BeautifyPreset&)> onPresetSelected;
    std::function<void(QWidget*)> onMoreRequested;
    std::optional<std::string> currentPresetID;
    std::function<void(double)> onShadowSizeChanged;
    std::function<void()> onShadowSizeEditingBegan;
    std::function<void()> onShadowSizeEditingEnded;

    std::vector<BeautifyPreset> presets;

    const QList<BeautifySwatchView*>& swatchButtons() const { return m_swatchButtons; }
    MoreOptionsButton* moreButton() const { return m_moreButton; }
    HUDSlider* shadowSizeSlider() const { return m_shadowSizeSlider; }
    QWidget* separator() const { return m_separator; }
    double initialShadowSize() const { return m_initialShadowSize; }

    static constexpr double swatchDiameter = 24;
    static constexpr double swatchSpacing = 8;
    static constexpr double innerPadding = 12;
    static constexpr double sliderWidth = 120;
    static constexpr double sliderHeight = 20;

    /// Rebuilds the swatches from `presets`; the other controls stay where they are.
    void reloadSwatches();
    /// Marks the swatch of currentPresetID and lights the more button when it is not shown.
    void updateSelection();
    void swatchTapped(BeautifySwatchView* swatch);
    void shadowSizeSliderChanged(HUDSlider* slider);
    void showMorePresets();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setUpControls();

    QScreen* m_screen;
    double m_initialShadowSize;
    QList<BeautifySwatchView*> m_swatchButtons;
    MoreOptionsButton* m_moreButton = nullptr;
    QPointer<HUDSlider> m_shadowSizeSlider;
    QWidget* m_separator = nullptr;
};

} // namespace zs
