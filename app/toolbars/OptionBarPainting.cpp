#include "OptionBarPainting.h"

#include "Appearance.h"
#include "AssetColors.h"
#include "ShapeDrawing.h"

namespace zs::OptionBarPainting {

QColor color(const QString& name) {
    return AssetColors::named(name).resolved(Appearance::shared().isDark());
}

QColor withAlphaFactor(QColor color, double factor) {
    color.setAlphaF(static_cast<float>(color.alphaF() * factor));
    return color;
}

QFont interfaceFont(double pointSize, QFont::Weight weight) {
    QFont font = ShapeDrawing::fontAtPixelSize(QFont(QStringLiteral("DejaVu Sans")), pointSize);
    font.setBold(false);
    font.setWeight(weight);
    return font;
}

} // namespace zs::OptionBarPainting
