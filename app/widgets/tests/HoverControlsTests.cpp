/*
 * Checks HoverButton, which lays out a title and an image, and HoverView by their computed sizes
 * and rectangles and by pixels of the drawn widget. Both take their fill from a plain colour or a
 * gradient list, where a list of one colour is a plain fill and an empty list counts as none.
 * Hovering and selection are set through setters, so no mouse events are needed. Drawing goes onto
 * black, so a pixel the widget leaves alone reads as black.
 */
#include "Appearance.h"
#include "HoverButton.h"
#include "HoverView.h"
#include "LightAppearanceTest.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>

namespace zs {
namespace {

using testing::rendered;

bool near(QRgb pixel, QColor expected, int tolerance = 4) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

NamedColor fixed(QColor color) {
    return NamedColor::fixed(color);
}

// A flat colour lets a single pixel inside the drawn image identify it, however the icon was
// scaled.
QIcon solidIcon(QColor color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(color);
    return QIcon(pixmap);
}

struct HoverControls : testing::LightAppearanceTest {};

TEST_F(HoverControls, ButtonSizesFollowTitleImageAndPaddings) {
    HoverButton empty;
    // Without content just the paddings remain: 32 across, while the 12 down are raised to the
    // minimum height of 30.
    EXPECT_EQ(empty.sizeHint(), QSize(32, 30));
    empty.resize(32, 30);
    const QImage clear = rendered(empty);
    // A button with no colours set must leave all 960 pixels untouched; ASSERT stops at the first
    // one that differs.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(clear.pixel(x, y), qRgb(0, 0, 0));

    HoverButton titled;
    titled.setTitle("Capture");
    const QFontMetricsF metrics(titled.font());
    const qreal tw = metrics.horizontalAdvance("Capture");
    EXPECT_DOUBLE_EQ(titled.intrinsicContentSize().width(), tw + 32);
    EXPECT_DOUBLE_EQ(titled.intrinsicContentSize().height(),
                     std::max<qreal>(metrics.height() + 12, 30));
    // The layout is computed for the current size, so the resize comes first. The title is centred
    // in the actual whole-pixel width, not in the fractional intrinsic one.
    titled.resize(titled.sizeHint());
    const auto layout = titled.contentLayout();
    EXPECT_NEAR(layout.title.center().x(), titled.width() / 2.0, 1e-9);
    EXPECT_TRUE(layout.image.isEmpty());

    struct Case {
        const char* name;
        HoverButton::ImagePosition position;
        QSizeF expected;
    };
    // The image counts as 20 by 20, the gap as 8, the paddings as 32 and 12. For a title 50 wide
    // and 17 high, leading gives 20 + 8 + 50 + 32 = 110 by 32, above gives 82 by 20 + 8 + 17 + 12
    // = 57, and overlaps gives 82 by 32.
    const qreal th = metrics.height();
    const Case cases[] = {
        {"leading",
         HoverButton::ImagePosition::leading,
         {20 + 8 + tw + 32, std::max(20.0, th) + 12}},
        {"above",
         HoverButton::ImagePosition::above,
         {std::max(20.0, tw) + 32, std::max(20 + 8 + th + 12, 30.0)}},
        {"overlaps",
         HoverButton::ImagePosition::overlaps,
         {std::max(20.0, tw) + 32, std::max(std::max(20.0, th) + 12, 30.0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HoverButton button;
        button.setTitle("Capture");
        // The icon is 64 pixels wide on purpose: the expected sizes hold only if the button
        // ignores the icon's own size.
        button.setImage(solidIcon(Qt::red, 64));
        button.setContentImagePosition(c.position);
        EXPECT_NEAR(button.intrinsicContentSize().width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(button.intrinsicContentSize().height(), std::max(c.expected.height(), 30.0),
                    1e-9);
    }
}

TEST_F(HoverControls, AnImageOfAnySizeIsDrawnAtTheCustomSizeAndLeadingFollowsTheLayout) {
    HoverButton button;
    button.setTitle("Go");
    button.setImage(solidIcon(Qt::red, 64));
    button.setContentImagePosition(HoverButton::ImagePosition::leading);
    button.resize(120, 40);
    auto layout = button.contentLayout();
    EXPECT_EQ(layout.image.size(), QSizeF(20, 20));
    EXPECT_LT(layout.image.x(), layout.title.x());
    const QImage ltr = rendered(button);
    EXPECT_TRUE(near(ltr.pixel(int(layout.image.center().x()), 20), Qt::red, 0));

    // Leading and trailing follow the reading direction: from right to left the leading image
    // stands right of the title and the trailing one left of it.
    button.setLayoutDirection(Qt::RightToLeft);
    layout = button.contentLayout();
    EXPECT_GT(layout.image.x(), layout.title.x());
    button.setContentImagePosition(HoverButton::ImagePosition::trailing);
    EXPECT_LT(button.contentLayout().image.x(), button.contentLayout().title.x());

    button.setCustomImageX(10);
    // The custom x counts from the leading edge, the right one here, and overrides the trailing
    // position: 120 - 10 - 20 puts the image's left side at 90.
    EXPECT_DOUBLE_EQ(button.contentLayout().image.x(), 120 - 10 - 20);
}

TEST_F(HoverControls, TheButtonMirrorsItsAngleInRightToLeftAndTheViewNever) {
    HoverButton button;
    button.setGradientAngle(30);
    EXPECT_DOUBLE_EQ(button.effectiveGradientAngle(), 30);
    button.setLayoutDirection(Qt::RightToLeft);
    // Mirroring left and right turns an angle into 180 minus it, so 30 becomes 150.
    EXPECT_DOUBLE_EQ(button.effectiveGradientAngle(), 150);
    button.setMirrorsGradientInRTL(false);
    EXPECT_DOUBLE_EQ(button.effectiveGradientAngle(), 30);

    // Drawn: a left-to-right red-to-blue plate starts blue on the left once mirrored.
    HoverButton plate;
    plate.setCornerRadius(0);
    plate.setNormalGradientColors(QList{fixed(Qt::red), fixed(Qt::blue)});
    plate.resize(100, 30);
    // At x = 1 of 100 the plate is already about 1.5 % blue, some 4 steps of 255, hence the
    // tolerance of 8.
    EXPECT_TRUE(near(rendered(plate).pixel(1, 15), Qt::red, 8));
    plate.setLayoutDirection(Qt::RightToLeft);
    EXPECT_TRUE(near(rendered(plate).pixel(1, 15), Qt::blue, 8));

    HoverView view;
    view.setNormalGradientColors(QList{fixed(Qt::red), fixed(Qt::blue)});
    view.resize(100, 30);
    view.setLayoutDirection(Qt::RightToLeft);
    EXPECT_TRUE(near(rendered(view).pixel(1, 15), Qt::red, 8));
}

TEST_F(HoverControls, ViewStateChoice) {
    HoverView view;
    view.setNormalColor(fixed(Qt::white));
    view.setHoverColor(fixed(Qt::gray));
    view.setHoverGradientColors(QList{fixed(Qt::red), fixed(Qt::blue)});
    view.setSelected(true);
    // Selected without selected colours looks hovered.
    EXPECT_EQ(view.currentFillColor().light, QColor(Qt::gray));
    ASSERT_TRUE(view.currentFillGradientColors());
    EXPECT_EQ(view.currentFillGradientColors()->size(), 2);

    // A selected colour without a selected gradient wins over the hover gradient.
    view.setSelectedColor(fixed(Qt::green));
    view.resize(50, 20);
    // The fallback to the hover look is all or nothing: once one selected value is set, the
    // missing selected gradient counts as none and is not borrowed from the hover values.
    EXPECT_FALSE(view.currentFillGradientColors());
    EXPECT_TRUE(near(rendered(view).pixel(25, 10), Qt::green, 0));

    view.setSelected(false);
    EXPECT_TRUE(near(rendered(view).pixel(25, 10), Qt::white, 0));
    view.setHovering(true);
    // Hovering has both a plain gray and a gradient set; within one state the gradient goes first.
    EXPECT_TRUE(near(rendered(view).pixel(1, 10), Qt::red, 8));
}

TEST_F(HoverControls, OneColourListsArePlainEmptyListsFallBackAndNoWidthNoBorder) {
    struct Case {
        const char* name;
        // Optional keeps "no list" apart from "empty list", so that both can be shown to leave the
        // magenta normal colour in place.
        std::optional<QList<NamedColor>> gradient;
        QColor expected;
    } cases[] = {
        {"oneColour", QList{fixed(Qt::cyan)}, Qt::cyan},
        {"emptyList", QList<NamedColor>{}, Qt::magenta},
        {"noList", std::nullopt, Qt::magenta},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HoverView view;
        view.setNormalColor(fixed(Qt::magenta));
        view.setNormalGradientColors(c.gradient);
        view.setBorderColor(fixed(Qt::yellow));
        // Both kinds of border colour are set but no width, so a yellow corner pixel would mean
        // that a border is drawn by default.
        view.setNormalBorderGradientColors(QList{fixed(Qt::yellow), fixed(Qt::yellow)});
        view.resize(40, 20);
        const QImage viewImage = rendered(view);
        EXPECT_TRUE(near(viewImage.pixel(20, 10), c.expected, 0));
        EXPECT_TRUE(near(viewImage.pixel(0, 0), c.expected, 0)) << "no border at width 0";

        HoverButton button;
        button.setCornerRadius(0);
        button.setNormalColor(fixed(Qt::magenta));
        button.setNormalGradientColors(c.gradient);
        button.resize(40, 30);
        EXPECT_TRUE(near(rendered(button).pixel(20, 15), c.expected, 0));
    }

    HoverView bordered;
    bordered.setNormalColor(fixed(Qt::white));
    bordered.setBorderWidth(2);
    bordered.setNormalBorderGradientColors(QList{fixed(Qt::red), fixed(Qt::blue)});
    bordered.resize(100, 20);
    const QImage image = rendered(bordered);
    // The border's gradient spans the whole width, so the left edge is red and the right edge
    // blue, while the middle of the view keeps its white fill.
    EXPECT_TRUE(near(image.pixel(0, 10), Qt::red, 10));
    EXPECT_TRUE(near(image.pixel(99, 10), Qt::blue, 10));
    EXPECT_TRUE(near(image.pixel(50, 10), Qt::white, 0));
}

TEST_F(HoverControls, PositionsWithoutAPlaceForTheImageDrawOnlyThePlate) {
    // The last value is cast from a bare number to cover a position the layout has no case for.
    for (auto position :
         {HoverButton::ImagePosition::none, HoverButton::ImagePosition::imageOnly,
          HoverButton::ImagePosition::overlaps, static_cast<HoverButton::ImagePosition>(42)}) {
        SCOPED_TRACE(int(position));
        HoverButton button;
        button.setCornerRadius(0);
        button.setNormalColor(fixed(Qt::darkGreen));
        button.setNormalTitleColor(fixed(Qt::red));
        button.setTitle("Title");
        // Title and image are both red on a green plate, so the exact comparison of every pixel
        // below catches either of them, down to a faint glyph edge.
        button.setImage(solidIcon(Qt::red, 20));
        button.setContentImagePosition(position);
        button.resize(button.sizeHint());
        const QImage image = rendered(button);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_TRUE(near(image.pixel(x, y), Qt::darkGreen, 0)) << x << "," << y;
    }
}

TEST_F(HoverControls, AHoverImageWithoutANormalImageShowsOnlyWhileHovering) {
    HoverButton button;
    button.setTitle("Open");
    button.setHoverImage(solidIcon(Qt::red, 20));
    button.setContentImagePosition(HoverButton::ImagePosition::left);
    // The size already reserves room for the hover image, 20 + 8 beside the paddings and the
    // title, so the button need not grow when the pointer enters. Until then the layout gives the
    // image no rectangle and centres the title in the full width.
    EXPECT_GT(button.intrinsicContentSize().width(), 20 + 8 + 32);
    button.resize(button.sizeHint());
    EXPECT_TRUE(button.contentLayout().image.isEmpty());
    EXPECT_NEAR(button.contentLayout().title.center().x(), button.width() / 2.0, 1e-9);
    button.setHovering(true);
    EXPECT_EQ(button.contentLayout().image.size(), QSizeF(20, 20));
}

} // namespace
} // namespace zs
