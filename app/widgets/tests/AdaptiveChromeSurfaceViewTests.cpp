/*
 * Checks the palette's light and dark colour pairs, the parser for asset colours, and the widgets
 * that paint with them. The palette and parser tests call plain functions and need no set-up. The
 * widget tests run in PaletteFixture, which starts them in the light appearance, because the
 * widgets resolve their colours through the shared Appearance. The test that flips the shared mode
 * reads the widgets again without running the event loop, so the new values must be there as soon
 * as setOverrideMode returns.
 */
#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "LightAppearanceTest.h"

#include <QImage>
#include <QPixmap>
#include <cmath>
#include <gtest/gtest.h>

using zs::AdaptiveChromeSurfaceView;
using zs::Appearance;
using zs::NamedColor;
namespace Palette = zs::AdaptivePalette;

namespace {

// Components run from 0 to 1, as QColor's float getters return them.
struct Rgba {
    double r, g, b, a;
};

// The default tolerance is one step of an 8-bit channel, about 0.0039. A value such as 0.12 lies
// between 30/255 and 31/255 and passes when rounded to either.
void expectColor(const QColor& actual, Rgba expected, double tolerance = 1.0 / 255) {
    EXPECT_NEAR(actual.redF(), expected.r, tolerance);
    EXPECT_NEAR(actual.greenF(), expected.g, tolerance);
    EXPECT_NEAR(actual.blueF(), expected.b, tolerance);
    EXPECT_NEAR(actual.alphaF(), expected.a, tolerance);
}

struct PaletteFixture : zs::testing::LightAppearanceTest {};

} // namespace

TEST(AdaptivePalette, ColoursHoldTheirLightAndDarkValues) {
    struct Row {
        const char* name;
        const NamedColor& color;
        Rgba light;
        Rgba dark;
    };
    const Row rows[] = {
        {"floating",
         Palette::floatingBackground(),
         {0.98, 0.98, 0.98, 0.96},
         {0.15, 0.15, 0.15, 0.94}},
        {"panel", Palette::panelBackground(), {0.97, 0.975, 0.985, 0.98}, {0.13, 0.14, 0.16, 0.98}},
        {"popover", Palette::popoverBackground(), {0.99, 0.99, 0.99, 1}, {0.12, 0.13, 0.15, 1}},
        {"card", Palette::cardBackground(), {0, 0, 0, 0.055}, {1, 1, 1, 0.06}},
        {"border", Palette::border(), {0, 0, 0, 0.16}, {1, 1, 1, 0.16}},
        {"subtle", Palette::subtleFill(), {0, 0, 0, 0.08}, {1, 1, 1, 0.1}},
        {"selected", Palette::selectedFill(), {0, 0, 0, 0.1}, {1, 1, 1, 0.15}},
        {"separator", Palette::separator(), {0, 0, 0, 0.16}, {1, 1, 1, 0.2}},
        // The asset colour defines one variant, which serves both appearances.
        {"toolbar",
         Palette::toolbarBackground(),
         {0x16 / 255.0, 0x1f / 255.0, 0x35 / 255.0, 0xf5 / 255.0},
         {0x16 / 255.0, 0x1f / 255.0, 0x35 / 255.0, 0xf5 / 255.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 1e-4 is far finer than an 8-bit step, so a component rounded to 8 bits on the way fails:
        // 0.975 would come back as 249/255, about 0.9765.
        expectColor(Palette::resolvedColor(row.color, false), row.light, 1e-4);
        expectColor(Palette::resolvedColor(row.color, true), row.dark, 1e-4);
        // The float getters convert from other colour models, so the component checks alone would
        // not notice a colour left in another spec.
        EXPECT_EQ(Palette::resolvedColor(row.color, true).spec(), QColor::Rgb);
    }
    EXPECT_EQ(Palette::floatingBackground().name, "zento.Screenshot.floatingBackground");
    EXPECT_EQ(&Palette::border(), &Palette::border()) << "created once and kept";
}

TEST(AdaptivePalette, ConversionKeepsWhatCannotBeConverted) {
    // An invalid QColor reads as opaque black by its channels, so validity itself has to be
    // tested.
    EXPECT_FALSE(Palette::deviceRGBColor(QColor()).isValid());
    // Hue 0.5 is 180 degrees, which at full saturation and value is cyan: red 0, green 1, blue 1.
    // The alpha of 0.5 passes through unchanged.
    const QColor hsv = QColor::fromHsvF(0.5f, 1.0f, 1.0f, 0.5f);
    const QColor rgb = Palette::deviceRGBColor(hsv);
    EXPECT_EQ(rgb.spec(), QColor::Rgb);
    expectColor(rgb, {0, 1, 1, 0.5});

    QPalette dark;
    // Changing the Window role alone flips the answer: 30 of 255 counts as dark, 240 as light.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    EXPECT_TRUE(Palette::isDarkAppearance(dark));
    dark.setColor(QPalette::Window, QColor(240, 240, 240));
    EXPECT_FALSE(Palette::isDarkAppearance(dark));
}

TEST(AssetColors, ReadsWellFormedEntriesAndSkipsTheRest) {
    // A bad entry costs only itself: "a" and "b" are returned although the error text is set, so a
    // non-empty error does not mean that nothing was read.
    QString error;
    auto colors = zs::AssetColors::parse(R"({"colors": {
        "a": {"light": "#102030", "dark": [1, 0, 0, 0.5]},
        "b": {"light": "#10203040"},
        "bad_range": {"light": [2, 0, 0, 1]},
        "bad_hex": {"light": "#12345"},
        "bad_arity": {"light": [0, 0, 0]},
        "missing": {}
    }})",
                                         &error);
    ASSERT_EQ(colors.size(), 2);
    EXPECT_FALSE(error.isEmpty());
    // Entries are matched by name, so the order in which the parser returns them does not matter.
    for (const NamedColor& c : colors) {
        if (c.name == "a") {
            EXPECT_EQ(c.light, QColor(0x10, 0x20, 0x30));
            expectColor(c.dark, {1, 0, 0, 0.5});
        } else {
            // With eight digits the alpha comes last, so 0x40 is the alpha here; QColor's own
            // reading of eight digits puts it first.
            EXPECT_EQ(c.light, QColor(0x10, 0x20, 0x30, 0x40));
            EXPECT_EQ(c.dark, c.light);
        }
    }
    EXPECT_TRUE(zs::AssetColors::parse("not json", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // This is valid JSON, but its root is an array instead of an object. The error pointer may be
    // left out.
    EXPECT_TRUE(zs::AssetColors::parse("[1, 2]").isEmpty());
    EXPECT_FALSE(zs::AssetColors::find("no such colour"));
    EXPECT_TRUE(zs::AssetColors::find("Color161F35F5"));
    for (const char* bad : {"", "#", "#GGGGGG", "102030", "#1020304", "#102030405"})
        EXPECT_FALSE(zs::AssetColors::colorFromHex(bad).isValid()) << bad;
}

// Switching the appearance repaints a surface and a separator at once with the other values.
TEST_F(PaletteFixture, SurfaceAndSeparatorRepaintWhenTheAppearanceFlips) {
    AdaptiveChromeSurfaceView surface(AdaptiveChromeSurfaceView::Style::popover, 8, 1);
    surface.resize(60, 40);
    zs::AdaptiveSeparatorView separator(QRect(5, 6, 1, 20));
    EXPECT_EQ(separator.geometry(), QRect(5, 6, 1, 20));

    // The centre pixel, (30, 20) for the surface, lies clear of the rounded corners and the
    // border.
    auto centre = [](QWidget& w) {
        return w.grab().toImage().pixelColor(w.width() / 2, w.height() / 2);
    };
    expectColor(surface.surfaceColor(), {0.99, 0.99, 0.99, 1});
    expectColor(centre(surface), {0.99, 0.99, 0.99, 1}, 2.0 / 255);
    expectColor(separator.color(), {0, 0, 0, 0.16});

    Appearance::shared().setOverrideMode(Appearance::Mode::dark);
    expectColor(surface.surfaceColor(), {0.12, 0.13, 0.15, 1});
    expectColor(surface.borderColor(), {1, 1, 1, 0.16});
    expectColor(centre(surface), {0.12, 0.13, 0.15, 1}, 2.0 / 255);
    expectColor(separator.color(), {1, 1, 1, 0.2});

    Appearance::shared().setOverrideMode(Appearance::Mode::light);
    expectColor(surface.surfaceColor(), {0.99, 0.99, 0.99, 1});
    expectColor(separator.color(), {0, 0, 0, 0.16});
}

TEST_F(PaletteFixture, EachStylePaintsItsOwnSurfaceColour) {
    using Style = AdaptiveChromeSurfaceView::Style;
    struct Row {
        Style style;
        const NamedColor& color;
    };
    const Row rows[] = {
        {Style::floating, Palette::floatingBackground()},
        {Style::toolbar, Palette::toolbarBackground()},
        {Style::panel, Palette::panelBackground()},
        {Style::popover, Palette::popoverBackground()},
        {Style::card, Palette::cardBackground()},
    };
    AdaptiveChromeSurfaceView view;
    // One view passes through all the styles, so setStyle must replace the colour of the style
    // before it.
    for (const Row& row : rows) {
        view.setStyle(row.style);
        EXPECT_EQ(view.surfaceColor(), Palette::resolvedColor(row.color, false));
    }
    view.setCornerRadius(4);
    view.setBorderWidth(0);
    EXPECT_EQ(view.cornerRadius(), 4);
    EXPECT_EQ(view.borderWidth(), 0);
}
