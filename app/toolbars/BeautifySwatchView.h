#pragma once

#include "BeautifyPreset.h"

#include <QImage>
#include <QWidget>
#include <optional>

class QScreen;

namespace zs {

/// One round swatch of a beautify preset: the checkerboard, the desktop picture (a landscape
/// placeholder until it arrives) or the preset's gradient; a selected swatch is larger with
/// the accent ring. It reports a click (press and release inside) through tapped(). Drawn
/// y-up. Main thread only.
class BeautifySwatchView : public QWidget {
    Q_OBJECT

public:
    BeautifySwatchView(BeautifyPreset preset, bool isSelected, QWidget* parent = nullptr);

    const BeautifyPreset& preset() const { return m_preset; }
    bool isSelected() const { return m_isSelected; }
    /// The owner redraws (update()) after a change.
    void setSelected(bool selected) { m_isSelected = selected; }
    int itemIndex() const { return m_itemIndex; }
    void setItemIndex(int index) { m_itemIndex = index; }
    const std::optional<QImage>& wallpaperThumbnail() const { return m_wallpaperThumbnail; }
    void setWallpaperThumbnail(std::optional<QImage> image);

    /// For a wallpaper preset: asks the renderer for the screen's desktop picture, delivered
    /// later on the main thread to this swatch while it lives.
    void requestWallpaper(QScreen* screen);

    /// The placeholder landscape: green ground, sky over the upper half.
    static QColor placeholderGround() { return QColor::fromRgbF(0.4f, 0.65f, 0.45f); }
    static QColor placeholderSky() { return QColor::fromRgbF(0.55f, 0.75f, 0.92f); }
    /// Draws a swatch y-up into a painter already flipped for a view of that size.
    static void drawSwatch(QPainter& painter, QSizeF size, const BeautifyPreset& preset,
                           bool isSelected, const std::optional<QImage>& thumbnail);

signals:
    void tapped(BeautifySwatchView* swatch);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    BeautifyPreset m_preset;
    bool m_isSelected;
    int m_itemIndex = 0;
    std::optional<QImage> m_wallpaperThumbnail;
    bool m_pressed = false;
};

} // namespace zs
