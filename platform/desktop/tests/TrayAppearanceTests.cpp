/*
 * Checks the choice of a tray icon tint for a given background and the reading of that background
 * from an image of the icon's place. Both parts are called directly with made-up colours and
 * images, so no tray is needed.
 */
#include "TrayAppearance.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace zs {
namespace {

TEST(TrayAppearance, TheTintStandsOutFromLightAndDarkTrays) {
    struct Case {
        const char* name;
        QColor tray;
        bool darkTint;
    };
    for (const Case& c :
         {Case{"white", QColor(Qt::white), true},
          Case{"light grey panel", QColor(0xE0, 0xE3, 0xE8), true},
          Case{"dark grey panel", QColor(0x30, 0x36, 0x40), false},
          Case{"black", QColor(Qt::black), false}, Case{"navy", QColor(0x16, 0x1F, 0x35), false}}) {
        SCOPED_TRACE(c.name);
        const QColor tint = TrayAppearance::tintFor(c.tray);
        // Lightness runs from 0 to 255, so below 128 counts as a dark tint. The contrast check
        // that follows also rules out a tint on the right side but too close to the tray colour.
        EXPECT_EQ(tint.lightness() < 128, c.darkTint);
        EXPECT_GE(TrayAppearance::contrastRatio(tint, c.tray), 7);
    }
    // Black on white is the largest ratio, (1 + 0.05) / (0 + 0.05) = 21, and a colour against
    // itself gives 1.
    EXPECT_NEAR(TrayAppearance::contrastRatio(Qt::black, Qt::white), 21, 0.01);
    EXPECT_DOUBLE_EQ(TrayAppearance::contrastRatio(Qt::red, Qt::red), 1);
}

TEST(TrayAppearance, TheBackgroundIsReadFromTheIconsOuterRingOnly) {
    QImage icon(22, 22, QImage::Format_RGB32);
    icon.fill(QColor(0xD0, 0xD4, 0xDA));
    // 18 pixels from offset 2 leave a border 2 wide on each side of the 22. Any black read from
    // inside would darken the average.
    QPainter(&icon).fillRect(QRect(2, 2, 18, 18), Qt::black);
    EXPECT_EQ(TrayAppearance::ringAverage(icon), QColor(0xD0, 0xD4, 0xDA));
    // A single pixel is all ring, and a null image has no ring and so gives no value.
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::red);
    EXPECT_EQ(TrayAppearance::ringAverage(one), QColor(Qt::red));
    EXPECT_FALSE(TrayAppearance::ringAverage(QImage()).has_value());
}

} // namespace
} // namespace zs
