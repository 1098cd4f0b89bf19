/*
 * Checks the settings the annotation tools start with. `defaultSettings` reads the marker width
 * from a store and holds it within limits, while the other values tested here are fixed and the
 * colours come from one named asset. The store lives in a temporary home directory, so the user's
 * own preferences play no part.
 */
#include "AssetColors.h"
#include "EditorToolSettings.h"
#include "PreferenceKeys.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

// A missing value gives 5, not the lower limit; stored values are clamped, so 0.5 becomes 1 and 25
// becomes 10, while 3 passes unchanged.
TEST(EditorToolSettings, TheMarkerWidthComesFromTheStoreHeldToOneToTen) {
    struct Case {
        const char* name;
        std::optional<double> stored;
        double width;
    };
    const Case cases[] = {
        {"absent", std::nullopt, 5}, {"0.5", 0.5, 1}, {"25", 25, 10}, {"3", 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case keeps the width stored by one row from reaching the next.
        testing::TempHome home;
        UserDefaults store(home.path() / "defaults");
        if (c.stored)
            store.setDouble(PreferenceKeys::lastMarkerLineWidth, *c.stored);
        EXPECT_EQ(EditorToolSettings::defaultSettings(store).markerLineWidth, c.width);
    }
}

TEST(EditorToolSettings, TheDefaultsShareOneAssetColourAndTheTextHasNoFontName) {
    testing::TempHome home;
    UserDefaults store(home.path() / "defaults");
    const EditorToolSettings s = EditorToolSettings::defaultSettings(store);
    const QColor asset = AssetColors::named(QStringLiteral("ColorFA514D")).light;
    // Two invalid colours compare equal, so without this check a missing asset could let the
    // comparisons below pass.
    ASSERT_TRUE(asset.isValid());
    for (const QColor& c : {s.color, s.rectangle.color, s.ellipse.color, s.line.color, s.pen.color,
                            s.arrow.color, s.number.color, s.textColor, s.markerColor})
        EXPECT_EQ(c, asset);
    for (double w : {s.lineWidth, s.rectangle.lineWidth, s.ellipse.lineWidth, s.line.lineWidth,
                     s.pen.lineWidth, s.arrow.lineWidth, s.number.lineWidth})
        EXPECT_EQ(w, 4);
    EXPECT_EQ(s.textFontSize, 20);
    EXPECT_EQ(s.textAlignment, TextAlignment::left);
    EXPECT_FALSE(s.textFontName);
    EXPECT_EQ(s.arrowStyle, ArrowStyle::line) << "the third case, not the first";
    EXPECT_EQ(s.mosaicBlockSize, 20);
    EXPECT_EQ(s.mosaicStyle, MosaicStyle::pixelate);
    EXPECT_EQ(s.mosaicBlurRadius, 12);
    EXPECT_EQ(s.shapeFillMode, ShapeFillMode::none);
    EXPECT_EQ(s.shapeStrokeStyle, ShapeStrokeStyle::standard);

    const QList<QColor>& palette = defaultAnnotationPalette();
    EXPECT_EQ(palette, (QList<QColor>{asset, QColor(Qt::white), QColor(Qt::black)}));
    // Compares addresses: repeated calls must return the same list, not an equal copy.
    EXPECT_EQ(&palette, &defaultAnnotationPalette());
}

} // namespace
} // namespace zs
