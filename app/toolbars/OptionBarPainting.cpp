/*
 * Looks up colours, builds the font and paints the panel for the option bars. Colours are resolved
 * at the time of the call, so widgets using color() or paintBarBackground() must repaint when the
 * appearance changes; barColor() does not depend on it.
 */
#include "OptionBarPainting.h"

#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "AssetColors.h"

#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace zs::OptionBarPainting {

QColor color(const QString& name) {
    return AssetColors::named(name).resolved(Appearance::shared().isDark());
}

QColor barColor(const QString& name) {
    return AssetColors::named(name).dark;
}

QColor barColor(const NamedColor& color) {
    return color.dark;
}

// Scales the existing alpha instead of replacing it: 0.5 with factor 0.35 gives 0.175.
QColor withAlphaFactor(QColor color, double factor) {
    color.setAlphaF(static_cast<float>(color.alphaF() * factor));
    return color;
}

QFont interfaceFont(double pointSize, QFont::Weight weight) {
    // Pixel sizes: widgets, metrics and paths then agree whatever the screen's resolution.
    QFont font(QStringLiteral("DejaVu Sans"));
    // At least 1, as Qt requires a pixel size above zero.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pointSize))));
    font.setWeight(weight);
    return font;
}

void paintBarBackground(QWidget& bar) {
    QPainter painter(&bar);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(bar.rect()).adjusted(2, 2, -2, -2), 8, 8);
    painter.fillPath(path,
                     AdaptivePalette::toolbarBackground().resolved(Appearance::shared().isDark()));
}

} // namespace zs::OptionBarPainting
