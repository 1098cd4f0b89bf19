/*
 * Fills a fresh set of style values for an editing session: each colour field gets the same named
 * asset colour, and the marker width comes from the preferences store. The shared palette starts
 * with that colour too.
 */
#include "EditorToolSettings.h"

#include "AssetColors.h"
#include "Preferences.h"
#include "UserDefaults.h"

namespace zs {
namespace {

QColor assetColor() {
    return AssetColors::named(QStringLiteral("ColorFA514D")).light;
}

} // namespace

EditorToolSettings EditorToolSettings::defaultSettings() {
    return defaultSettings(UserDefaults::standard());
}

EditorToolSettings EditorToolSettings::defaultSettings(UserDefaults& store) {
    EditorToolSettings settings;
    settings.color = assetColor();
    for (Stroke* stroke : {&settings.rectangle, &settings.ellipse, &settings.line, &settings.pen,
                           &settings.arrow, &settings.number})
        *stroke = Stroke{assetColor(), 4};
    settings.textColor = assetColor();
    settings.markerColor = assetColor();
    settings.markerLineWidth = Preferences::lastMarkerLineWidth(store);
    return settings;
}

const QList<QColor>& defaultAnnotationPalette() {
    // Built on the first call and handed out by reference, so later calls skip the asset lookup.
    static const QList<QColor> palette{assetColor(), QColor(Qt::white), QColor(Qt::black)};
    return palette;
}

} // namespace zs
