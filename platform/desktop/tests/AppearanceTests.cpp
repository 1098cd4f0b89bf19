/*
 * Checks how `Appearance` decides between light and dark: from the palette's window colour, from
 * the text of a setting, and from an override that beats the palette. The static functions are
 * tested with plain tables. The live object is tested by swapping the application-wide palette and
 * recording each `changed` signal, so order matters there: every step starts from the state the
 * previous one left.
 */
#include "Appearance.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <vector>

using zs::Appearance;

namespace {

QPalette paletteWithWindow(const QColor& window) {
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

// The palette belongs to the whole application, so it is saved before the test body and put back
// afterwards; otherwise a dark palette would leak into later tests.
struct AppearanceFixture : ::testing::Test {
    QPalette original = QGuiApplication::palette();
    void TearDown() override { QGuiApplication::setPalette(original); }
};

} // namespace

TEST(Appearance, DarknessComesFromTheWindowColourAndTheSetting) {
    struct Row {
        const char* name;
        QColor window;
        bool dark;
    };
    // The last two rows pin the threshold: grey 128 still counts as light, 127 is already dark.
    const Row rows[] = {
        {"light_grey", QColor(0xef, 0xef, 0xef), false},
        {"white", Qt::white, false},
        {"black", Qt::black, true},
        {"dark_blue", QColor(0x16, 0x1f, 0x35), true},
        {"middle_grey", QColor(128, 128, 128), false},
        {"just_below", QColor(127, 127, 127), true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Appearance::isDarkPalette(paletteWithWindow(row.window)), row.dark) << row.name;

    EXPECT_EQ(Appearance::modeFromSetting("dark"), Appearance::Mode::dark);
    EXPECT_EQ(Appearance::modeFromSetting("light"), Appearance::Mode::light);
    // Matching is exact and case-sensitive, so "Dark" falls back to automatic just like an unknown
    // word.
    for (const char* other : {"", "Dark", "auto", "system"})
        EXPECT_EQ(Appearance::modeFromSetting(other), Appearance::Mode::automatic) << other;
}

TEST_F(AppearanceFixture, FollowsPaletteChangesUnlessOverriddenAndSignalsOnlyFlips) {
    Appearance appearance;
    std::vector<bool> spy;
    QObject::connect(&appearance, &Appearance::changed, [&](bool dark) { spy.push_back(dark); });
    EXPECT_FALSE(appearance.isDark());

    QGuiApplication::setPalette(paletteWithWindow(QColor(0x20, 0x20, 0x20)));
    EXPECT_TRUE(appearance.isDark());
    EXPECT_EQ(spy, std::vector<bool>{true});

    QGuiApplication::setPalette(paletteWithWindow(QColor(0x22, 0x22, 0x22)));
    EXPECT_EQ(spy.size(), 1u) << "still dark: no signal";

    appearance.setOverrideMode(Appearance::Mode::light);
    EXPECT_FALSE(appearance.isDark());
    QGuiApplication::setPalette(paletteWithWindow(Qt::black));
    EXPECT_FALSE(appearance.isDark()) << "the override wins over the palette";

    appearance.setOverrideMode(Appearance::Mode::automatic);
    EXPECT_TRUE(appearance.isDark());
    appearance.setOverrideMode(Appearance::Mode::dark);
    EXPECT_TRUE(appearance.isDark());
    // Only flips are recorded: dark palette (true), light override (false), back to automatic over
    // the black palette (true). The final dark override changes nothing and adds no entry.
    EXPECT_EQ(spy, (std::vector<bool>{true, false, true}));
}
