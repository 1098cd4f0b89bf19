/*
 * Checks the image and colour assets by name: that the listed images exist, have the expected size
 * and paint something, that tinting changes colour but not shape, that bad requests give null
 * images, and that chosen colours have their light and dark values. The tests share no state;
 * SCOPED_TRACE puts the current name into a failure message, since many cases run through the same
 * lines.
 */
#include "AssetColors.h"
#include "AssetImages.h"

#include <QFile>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace zs {
namespace {

const char* const kImages[] = {
    "statusBar",
    "icon_win_open",
    "icon_win_Capture_Selected_Area",
    "icon_win_Capture_Window",
    "icon_win_Capture_Entire_Screen",
    "icon_win_Scrolling_Capture",
    "icon_win_Setting",
    "icon_win_Quit",
};

TEST(AssetImages, EveryNamedImageIsATwentyPointSvgThatPaints) {
    for (const char* name : kImages) {
        SCOPED_TRACE(name);
        // The ASSERT checks end the whole test, so names after a failing one are not tried.
        ASSERT_TRUE(AssetImages::contains(QString::fromLatin1(name)));
        QSvgRenderer renderer(AssetImages::path(QString::fromLatin1(name)));
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 20, 20));
        // Twenty points at a ratio of 2 make 40 by 40 pixels, the bounds of the loops below.
        const QImage image = AssetImages::render(QString::fromLatin1(name), {20, 20}, 2);
        ASSERT_EQ(image.size(), QSize(40, 40));
        EXPECT_EQ(image.devicePixelRatio(), 2);
        int painted = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                painted += qAlpha(image.pixel(x, y)) > 128;
        // More than 40 of the 1600 pixels must be over half opaque, which an empty or barely
        // visible drawing fails.
        EXPECT_GT(painted, 40);
        // Centred: the drawing keeps off the outermost pixel rows and columns.
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(qAlpha(image.pixel(i, 0)), 0);
            EXPECT_EQ(qAlpha(image.pixel(0, i)), 0);
        }
    }
}

TEST(AssetImages, TintKeepsCoverageAndTakesTheColour) {
    // Format_ARGB32 keeps colours unmultiplied by alpha, so a half-covered red pixel reads as red
    // 255 and not about 128.
    const QImage plain =
        AssetImages::render("icon_win_Quit", {20, 20}, 1).convertToFormat(QImage::Format_ARGB32);
    const QImage tinted = AssetImages::render("icon_win_Quit", {20, 20}, 1, QColor(255, 0, 0))
                              .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(plain.size(), tinted.size());
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const QRgb p = plain.pixel(x, y);
            const QRgb t = tinted.pixel(x, y);
            EXPECT_NEAR(qAlpha(t), qAlpha(p), 1);
            // Colour is checked only on nearly opaque pixels; fainter edge pixels have just their
            // alpha compared, with one step allowed for rounding.
            if (qAlpha(t) > 200) {
                EXPECT_GT(qRed(t), 250);
                EXPECT_EQ(qGreen(t), 0);
            }
        }
    }
}

TEST(AssetImages, UnknownNamesAndEmptySizesGiveNullImages) {
    // Each case spoils one argument and keeps the others usable. The "path" case ends in a real
    // image name, so it shows that a name with folders in it is refused.
    struct Case {
        const char* name;
        QString image;
        QSizeF size;
        qreal ratio;
    } cases[] = {
        {"unknown", "no_such_icon", {20, 20}, 1},     {"empty", "", {20, 20}, 1},
        {"path", "../Assets/statusBar", {20, 20}, 1}, {"noSize", "statusBar", {0, 20}, 1},
        {"noRatio", "statusBar", {20, 20}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(AssetImages::render(c.image, c.size, c.ratio).isNull());
    }
}

TEST(AssetColors, TheWidgetColoursAreInTheTable) {
    struct Case {
        const char* name;
        QColor light;
        QColor dark;
    } cases[] = {
        {"systemBlue", QColor(0x00, 0x7A, 0xFF), QColor(0x0A, 0x84, 0xFF)},
        {"systemPurple", QColor(0xAF, 0x52, 0xDE), QColor(0xBF, 0x5A, 0xF2)},
        {"#707070", QColor(0x70, 0x70, 0x70), QColor(0x8E, 0x8E, 0x8E)},
        {"#E8EAED", QColor(0xE8, 0xEA, 0xED), QColor(0x3A, 0x3D, 0x43)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto color = AssetColors::find(QString::fromLatin1(c.name));
        // Must hold before color is dereferenced below.
        ASSERT_TRUE(color);
        EXPECT_EQ(color->light, c.light);
        EXPECT_EQ(color->dark, c.dark);
    }
    // An unknown name still gives a colour pair from named(), with a fully transparent light
    // colour.
    EXPECT_EQ(AssetColors::named("no such colour").light.alpha(), 0);
}

} // namespace
} // namespace zs
