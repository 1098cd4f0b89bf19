/*
 * Checks the geometry, colours and animation of the two gradient controls through their accessors
 * and paths, without comparing rendered pixels. Table-driven tests cover pure calculations such as
 * gradient end points and clamped progress. The animation tests spin the Qt event loop for a real
 * span of time and then read the state, so they depend on a running QApplication and on the
 * durations of the controls.
 */
#include "GradientButton.h"
#include "GradientProgressBar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPalette>
#include <cmath>
#include <gtest/gtest.h>

namespace zs {
namespace {

// Animations advance only while events are processed, so a plain sleep would leave them where they
// were. The span is a minimum in real time.
void processEventsFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void expectNear(QPointF actual, QPointF expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
}

// Changing the Window colour alone is enough for the controls to pick the dark variant of a named
// colour.
QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    return palette;
}

TEST(GradientButton, AnglesGiveStartAndEndOnTheUnitSquaresEdges) {
    struct Row {
        double angle;
        QPointF start;
        QPointF end;
    };
    // The line passes through the centre, so over half the width it moves by 0.5 * tan(6°), about
    // 0.0526. For 96° that gives a start near (0, 0.5526) and an end near (1, 0.4474).
    const double t = std::tan(6 * M_PI / 180) / 2; // 96°: six degrees below the horizontal
    const std::vector<Row> rows = {
        {90, {0, 0.5}, {1, 0.5}},  {0, {0.5, 0}, {0.5, 1}},
        {-90, {1, 0.5}, {0, 0.5}}, {270, {1, 0.5}, {0, 0.5}},
        {45, {0, 0}, {1, 1}},      {180, {0.5, 1}, {0.5, 0}},
        {450, {0, 0.5}, {1, 0.5}}, {96, {0, 0.5 + t}, {1, 0.5 - t}},
    };
    // Angles count modulo a full turn: 450 gives the points of 90, and 270 those of -90.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.angle);
        const auto [start, end] = GradientButton::gradientPoints(row.angle);
        expectNear(start, row.start);
        expectNear(end, row.end);
    }
    GradientButton button;
    button.setGradientAngle(-90);
    expectNear(button.gradientPoints().first, QPointF(1, 0.5));
}

TEST(GradientButton, SizeFollowsTheTitleAndInsetsWithAFloorOf20) {
    GradientButton button;
    EXPECT_EQ(button.title(), QString());
    button.setContentInsets(QMargins(0, 0, 0, 0));
    EXPECT_EQ(button.sizeHint(), QSize(20, 20));
    button.setContentInsets(QMargins(16, 8, 16, 8));
    // The insets alone give 16 + 16 = 32 across, above the floor, but 8 + 8 = 16 down, which is
    // raised to 20.
    EXPECT_EQ(button.sizeHint(), QSize(32, 20));

    button.setTitle(QStringLiteral("Update Now"));
    // The text is measured with the button's own font, so the expectation holds whichever font the
    // machine supplies. Fractions are rounded up so that the title is not cut off.
    const QSizeF text = QFontMetricsF(button.titleFont()).size(Qt::TextSingleLine, button.title());
    EXPECT_EQ(button.sizeHint(),
              QSize(32 + static_cast<int>(std::ceil(text.width())),
                    std::max(20, 16 + static_cast<int>(std::ceil(text.height())))));
    EXPECT_EQ(button.titleFont().pixelSize(), 13);
    EXPECT_EQ(button.titleFont().weight(), QFont::Medium);
}

TEST(GradientButton, WithoutACustomRadiusItIsACapsule) {
    GradientButton button;
    button.resize(120, 30);
    EXPECT_EQ(button.cornerRadius(), 8);
    button.setCustomCornerRadius(std::nullopt);
    // Without a custom radius it is half the height: 30 / 2 = 15.
    EXPECT_EQ(button.cornerRadius(), 15);
}

TEST(GradientButton, PressingDimsTheGradientAndTheTitle) {
    GradientButton button;
    button.resize(100, 30);
    EXPECT_EQ(button.currentTitleColor(), QColor(Qt::white));
    // Emitting the signal drives the pressed state without a mouse event. The title changes at
    // once, while the gradient's opacity needs the event loop to reach 0.8; its animation must end
    // within the 180 ms waited here.
    emit button.pressed();
    EXPECT_EQ(button.currentTitleColor(), QColor(255, 255, 255, 191));
    processEventsFor(180);
    EXPECT_DOUBLE_EQ(button.gradientOpacity(), 0.8);
    emit button.released();
    processEventsFor(180);
    EXPECT_DOUBLE_EQ(button.gradientOpacity(), 1.0);
    EXPECT_EQ(button.currentTitleColor(), QColor(Qt::white));
}

TEST(GradientControls, ColoursResolveAgainInTheEffectiveAppearance) {
    const NamedColor blue{QStringLiteral("blue"), QColor(0, 0, 255), QColor(0, 0, 128)};
    GradientButton button;
    button.setGradientColors({blue});
    button.setBorderColor(blue);
    GradientProgressBar bar;
    bar.setGradientColors({blue});
    bar.setTrackColor(blue);
    bar.setBorderColor(blue);
    EXPECT_EQ(button.resolvedGradientColors(), QList<QColor>{QColor(0, 0, 255)});
    // A single colour is given to the gradient twice.
    EXPECT_EQ(bar.resolvedGradientColors(), (QList<QColor>{QColor(0, 0, 255), QColor(0, 0, 255)}));

    // No colour is set again after the palette changes, so the dark values appear only if the
    // controls keep the named colours rather than the ones first resolved.
    button.setPalette(darkPalette());
    bar.setPalette(darkPalette());
    EXPECT_EQ(button.resolvedGradientColors(), QList<QColor>{QColor(0, 0, 128)});
    EXPECT_EQ(button.resolvedBorderColor(), QColor(0, 0, 128));
    EXPECT_EQ(bar.resolvedGradientColors().front(), QColor(0, 0, 128));
    EXPECT_EQ(bar.resolvedTrackColor(), QColor(0, 0, 128));
    EXPECT_EQ(bar.resolvedBorderColor(), QColor(0, 0, 128));
}

TEST(GradientProgressBar, ProgressIsClampedAndFillsItsShareOfTheWidth) {
    struct Row {
        double set;
        double stored;
        double width;
    };
    const std::vector<Row> rows = {
        {-1, 0, 0}, {0, 0, 0}, {0.25, 0.25, 50}, {1, 1, 200}, {1.5, 1, 200},
    };
    GradientProgressBar bar;
    // Without this the fill would still be sliding when its width is read straight after
    // setProgress().
    bar.setAnimated(false);
    bar.resize(200, 10);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.set);
        bar.setProgress(row.set);
        EXPECT_EQ(bar.progress(), row.stored);
        EXPECT_DOUBLE_EQ(bar.fillPath().boundingRect().width(), row.width);
    }
    // A capsule's radius is half the height, 10 / 2 = 5; otherwise the fixed radius of 4 applies.
    EXPECT_EQ(bar.radius(), 5);
    bar.setCapsule(false);
    EXPECT_EQ(bar.radius(), 4);
}

TEST(GradientProgressBar, WithoutASizeNothingIsShownUntilItHasOne) {
    GradientProgressBar bar;
    bar.resize(0, 10);
    // The value is stored although there is no width to draw it in; the later resize then shows
    // 0.5 * 200 = 100 without a slide.
    bar.setProgress(0.5);
    EXPECT_EQ(bar.progress(), 0.5);
    EXPECT_TRUE(bar.fillPath().isEmpty());
    EXPECT_TRUE(bar.borderPath().isEmpty());
    bar.resize(200, 10);
    EXPECT_FALSE(bar.isAnimating()); // a layout shows the value at once
    EXPECT_DOUBLE_EQ(bar.fillPath().boundingRect().width(), 100);
}

TEST(GradientProgressBar, TheFillsCornersNeverExceedHalfItsWidth) {
    // A 2-point fill in a 10-point capsule: with corners of 5 the shape would lose its middle.
    const QPainterPath narrow = GradientProgressBar::fillShape(2, 10, 5);
    // A fill 2 wide allows corners of at most 1, so its middle column at x = 1 stays filled close
    // to the top edge.
    EXPECT_TRUE(narrow.contains(QPointF(1, 5)));
    EXPECT_TRUE(narrow.contains(QPointF(1, 0.6)));
    EXPECT_TRUE(GradientProgressBar::fillShape(0, 10, 5).boundingRect().isEmpty());
}

TEST(GradientProgressBar, TheBorderIsInsetByHalfItsWidthOrAbsent) {
    GradientProgressBar bar;
    bar.resize(200, 10);
    // The default border is 1 wide, so its path is inset by 0.5 on each side: 200 - 1 = 199 by 10
    // - 1 = 9. A width of 4 insets by 2 and leaves 196 by 6.
    EXPECT_EQ(bar.borderPath().boundingRect(), QRectF(0.5, 0.5, 199, 9));
    bar.setBorderWidth(4);
    EXPECT_EQ(bar.borderPath().boundingRect(), QRectF(2, 2, 196, 6));
    bar.setBorderWidth(0);
    EXPECT_TRUE(bar.borderPath().isEmpty());
}

TEST(GradientProgressBar, ChangesSlideFromWhereTheFillIsOnScreen) {
    GradientProgressBar bar;
    bar.resize(200, 10);
    EXPECT_DOUBLE_EQ(bar.animationDuration(), 0.25);
    bar.setProgress(1);
    EXPECT_TRUE(bar.isAnimating());
    // 100 ms falls inside the 250 ms slide, so the fill must be strictly between empty and full.
    processEventsFor(100);
    const double midway = bar.fillPath().boundingRect().width();
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 200);
    // A new value starts from the shown width, not from the old target or from zero.
    bar.setProgress(0.5);
    processEventsFor(15);
    const double after = bar.fillPath().boundingRect().width();
    // After about 15 ms the fill can have moved only a little. The tolerance of 40 leaves room for
    // timer jitter, yet a restart from zero or a jump to 200 should fall outside it.
    EXPECT_NEAR(after, midway, 40);
    processEventsFor(350);
    EXPECT_FALSE(bar.isAnimating());
    EXPECT_DOUBLE_EQ(bar.fillPath().boundingRect().width(), 100);
}

} // namespace
} // namespace zs
