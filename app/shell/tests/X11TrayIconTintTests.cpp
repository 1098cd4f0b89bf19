/*
 * Docks the program's icon in a tray window made by the test with a known background, reads it
 * back from the screen and checks its colour. startTray sets up the tray before launching the
 * program, and strongestPixel then reduces the picture to the one colour that the tests judge. The
 * checks poll, because the icon can be docked before it is painted in its final colour.
 */
#include "FakeSystemTray.h"
#include "ProgramUnderTest.h"
#include "TrayAppearance.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace zs {
namespace {

using namespace std::chrono_literals;
using testing::logText;
using testing::waitFor;

/// The pixel of the icon's picture that stands out most from the tray's colour.
QColor strongestPixel(const QImage& icon, QColor background) {
    // Starts from the background at ratio 1, the contrast of a colour with itself, so an empty or
    // blank picture yields the background and fails the tests' checks.
    QColor best = background;
    double contrast = 1;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QColor pixel(icon.pixel(x, y));
            const double ratio = TrayAppearance::contrastRatio(pixel, background);
            if (ratio > contrast) {
                contrast = ratio;
                best = pixel;
            }
        }
    return best;
}

// The program docks its icon in the test's XEmbed tray (no session bus, so no StatusNotifier
// host is looked for); the icon is read back from the screen.
struct X11TrayIconTint : testing::ProgramTest {
    QRect root = QGuiApplication::primaryScreen()->geometry();
    std::unique_ptr<testing::FakeSystemTray> tray;

    // The tray must be valid before the launch so that the program finds it. On a screen 1920
    // wide, right() is 1919 and the tray spans 1860 to 1919, flush with the edge.
    void startTray(QRgb background, std::optional<QColor> foreground = std::nullopt) {
        tray = std::make_unique<testing::FakeSystemTray>(QRect(root.right() - 59, 0, 60, 26),
                                                         QPoint(30, 2), QSize(22, 22), background,
                                                         foreground);
        ASSERT_TRUE(tray->isValid());
        launch(editorEnvironment());
        ASSERT_TRUE(waitFor([&] { return !tray->dockedIcons().empty(); }, 20s))
            << logText(logFolder);
    }
    void TearDown() override {
        // The program ends before its tray is destroyed, so the icon does not lose its host while
        // in use.
        ProgramTest::TearDown();
        tray.reset();
    }
    // Takes a new picture at each call, which lets the waits below see a repaint.
    QImage icon() const { return testing::rootPicture(tray->iconRect()); }
};

TEST_F(X11TrayIconTint, TheIconStandsOutFromALightTray) {
    const QColor light(0xEC, 0xEE, 0xF2);
    startTray(light.rgb());
    EXPECT_TRUE(waitFor(
        [&] { return TrayAppearance::contrastRatio(strongestPixel(icon(), light), light) >= 7; },
        20s))
        << strongestPixel(icon(), light).name().toStdString();
    // Lightness runs from 0 to 255, so the glyph must lie in the darkest third.
    EXPECT_LT(strongestPixel(icon(), light).lightness(), 80) << "a dark glyph";
}

TEST_F(X11TrayIconTint, TheIconStandsOutFromADarkTray) {
    const QColor dark(0x22, 0x25, 0x2B);
    startTray(dark.rgb());
    EXPECT_TRUE(waitFor(
        [&] { return TrayAppearance::contrastRatio(strongestPixel(icon(), dark), dark) >= 7; },
        20s))
        << strongestPixel(icon(), dark).name().toStdString();
    EXPECT_GT(strongestPixel(icon(), dark).lightness(), 180) << "a light glyph";
}

TEST_F(X11TrayIconTint, ATrayThatNamesItsIconColourGetsIt) {
    const QColor dark(0x22, 0x25, 0x2B);
    const QColor asked(0xF5, 0xA6, 0x23);
    startTray(dark.rgb(), asked);
    EXPECT_TRUE(waitFor(
        [&] {
            // Edge pixels blended with the dark tray have less contrast than the full colour, so
            // the strongest pixel is the glyph's own.
            const QColor glyph = strongestPixel(icon(), dark);
            // Each channel may be off by 8: for the red of 245, values from 237 to 253 pass.
            return std::abs(glyph.red() - asked.red()) <= 8 &&
                   std::abs(glyph.green() - asked.green()) <= 8 &&
                   std::abs(glyph.blue() - asked.blue()) <= 8;
        },
        20s))
        << strongestPixel(icon(), dark).name().toStdString();
}

} // namespace
} // namespace zs
