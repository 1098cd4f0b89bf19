#include "EditorLayoutGeometry.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

namespace G = EditorLayoutGeometry;

void expectRect(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

TEST(EditorLayoutGeometry, RotationTransformsMapTheImageOntoItsDisplayedSize) {
    const QSizeF image(200, 100);
    struct Row {
        ImageRotation rotation;
        QPointF originMapsTo;
        QPointF cornerMapsTo; // (W, 0)
        QSizeF displayed;
    };
    const Row rows[] = {
        {ImageRotation::none, {0, 0}, {200, 0}, {200, 100}},
        {ImageRotation::left, {100, 0}, {100, 200}, {100, 200}},
        {ImageRotation::upsideDown, {200, 100}, {0, 100}, {200, 100}},
        {ImageRotation::right, {0, 200}, {0, 0}, {100, 200}},
    };
    for (const Row& row : rows) {
        const QTransform t = G::rotationTransform(row.rotation, image);
        EXPECT_EQ(t.map(QPointF(0, 0)), row.originMapsTo);
        EXPECT_EQ(t.map(QPointF(200, 0)), row.cornerMapsTo);
        EXPECT_EQ(G::displayedSize(row.rotation, image), row.displayed);
        expectRect(t.mapRect(QRectF(QPointF(0, 0), image)), QRectF(QPointF(0, 0), row.displayed));
    }
}

TEST(EditorLayoutGeometry, SizeLabelRoundsHalfAwayFromZeroAndSwapsForQuarterTurns) {
    EXPECT_EQ(G::selectionSizeLabel(2.5, 3.5), QStringLiteral("3 x 4 px"));
    EXPECT_EQ(G::selectionSizeLabel(10.4, 20.6), QStringLiteral("10 x 21 px"));
    EXPECT_EQ(G::selectionSizeLabel(0, 10), std::nullopt);
    EXPECT_EQ(G::selectionSizeLabel(10, -1), std::nullopt);
    EXPECT_EQ(G::pixelSizeLabel({640, 480}, ImageRotation::none), QStringLiteral("640 x 480 px"));
    EXPECT_EQ(G::pixelSizeLabel({640, 480}, ImageRotation::upsideDown),
              QStringLiteral("640 x 480 px"));
    EXPECT_EQ(G::pixelSizeLabel({640, 480}, ImageRotation::left), QStringLiteral("480 x 640 px"));
    EXPECT_EQ(G::pixelSizeLabel({640, 480}, ImageRotation::right), QStringLiteral("480 x 640 px"));
}

TEST(EditorLayoutGeometry, ToolStripSitsBelowTheSelectionElseAboveNeverPastTheTop) {
    const QRectF area(0, 0, 1000, 800);
    const QSizeF strip(400, 40);
    // 18 below, right edges aligned.
    expectRect(G::toolbarFrame({300, 300, 400, 300}, area, strip), {300, 242, 400, 40});
    // No room below: 18 above.
    expectRect(G::toolbarFrame({300, 20, 400, 300}, area, strip), {300, 338, 400, 40});
    // No room either way: held 18 below the top, less the safe-area inset.
    expectRect(G::toolbarFrame({0, 0, 1000, 800}, area, strip), {582, 742, 400, 40});
    expectRect(G::toolbarFrame({0, 0, 1000, 800}, area, strip, 30), {582, 712, 400, 40});
    // A negative inset counts as none; a selection at the left edge keeps 18 from it.
    expectRect(G::toolbarFrame({0, 300, 100, 300}, area, strip, -5), {18, 242, 400, 40});
}

TEST(EditorLayoutGeometry, OptionBarGapsAndPlacement) {
    EXPECT_EQ(G::optionBarGap(G::OptionBarKind::fresh, 42, false), 4);
    EXPECT_EQ(G::optionBarGap(G::OptionBarKind::replaced, 42, false), 4);
    EXPECT_EQ(G::optionBarGap(G::OptionBarKind::fresh, 42, true), 50);
    EXPECT_EQ(G::optionBarGap(G::OptionBarKind::fresh, 36, true), 44);
    EXPECT_EQ(G::optionBarGap(G::OptionBarKind::emojiOrRotation, 40, true), 44);
    EXPECT_EQ(G::optionBarGap(G::OptionBarKind::replaced, 36, true), 50);
    EXPECT_EQ(G::optionBarGap(G::OptionBarKind::beautify, 40, true), 4);

    const QRectF host(0, 0, 1000, 800);
    const QRectF strip(300, 242, 400, 40);
    // Centred under the strip, 4 below it.
    expectRect(G::optionBarFrame(host, strip, {242, 36}, std::nullopt, 4), {379, 202, 242, 36});
    // At the anchor (the button's left edge less the first item's caption room).
    expectRect(G::optionBarFrame(host, strip, {300, 42}, 350.0, 50), {350, 150, 300, 42});
    // Kept 8 from the host's edges.
    expectRect(G::optionBarFrame(host, strip, {300, 42}, 0.0, 4), {8, 196, 300, 42});
    expectRect(G::optionBarFrame(host, strip, {300, 42}, 900.0, 4), {692, 196, 300, 42});
    // No room below the strip: above it.
    expectRect(G::optionBarFrame(host, {300, 20, 400, 40}, {242, 36}, std::nullopt, 4),
               {379, 64, 242, 36});
}

TEST(EditorLayoutGeometry, RotatedCaptureScaleAndViewRect) {
    EXPECT_DOUBLE_EQ(G::presentationScale(1440, 3000), 0.336);
    EXPECT_DOUBLE_EQ(G::presentationScale(1440, 500), 1);
    const QRectF visible(0, 0, 1440, 900);
    // 3000 x 2000 at 0.336, centred on the old selection's centre.
    expectRect(G::rotatedSelectionRect({620, 350, 200, 200}, {3000, 2000}, 0.336, visible),
               {216, 114, 1008, 672});
    // Taller than the visible height less 120: cut to it and kept inside the frame.
    const QRectF tall = G::rotatedSelectionRect({0, 0, 100, 100}, {3000, 4000}, 0.336, visible);
    expectRect(tall, {0, 0, 1008, 780});
    EXPECT_LE(tall.height(), visible.height() - 120);
}

TEST(EditorLayoutGeometry, SelectionMoveBecomesACanvasOffsetAgainstTheMove) {
    // 10 points to the right at scale 0.5: marks go 20 canvas points to the left.
    EXPECT_EQ(G::canvasOffset({100, 100}, {110, 100}, ImageRotation::none, 0.5), QPointF(-20, 0));
    EXPECT_EQ(G::canvasOffset({100, 100}, {100, 90}, ImageRotation::none, 1), QPointF(0, 10));
    // Turned left, the same move runs along the canvas's y axis.
    const QPointF left = G::canvasOffset({100, 100}, {110, 100}, ImageRotation::left, 0.5);
    EXPECT_NEAR(left.x(), 0, 1e-9);
    EXPECT_NEAR(std::abs(left.y()), 20, 1e-9);
    const QPointF flipped = G::canvasOffset({100, 100}, {110, 100}, ImageRotation::upsideDown, 1);
    EXPECT_NEAR(flipped.x(), 10, 1e-9);
}

TEST(EditorLayoutGeometry, RecropFollowsTheViewAndIsClippedToTheImage) {
    const QSizeF image(200, 100);
    const QRectF half(0, 0, 100, 50);
    const QRectF oldView(0, 0, 200, 100); // the crop at scale 2
    // Grown to twice the size: the crop doubles.
    expectRect(G::recrop(oldView, {0, 0, 400, 200}, half, image, ImageRotation::none),
               {0, 0, 200, 100});
    // Beyond the image: the crop stops at its edges.
    expectRect(G::recrop(oldView, {0, 0, 600, 300}, half, image, ImageRotation::none),
               {0, 0, 200, 100});
    // Moved right by 20 view points: 10 image points.
    expectRect(G::recrop(oldView, {20, 0, 200, 100}, half, image, ImageRotation::none),
               {10, 0, 100, 50});
    // Turned left (displayed 100 x 200): a view moved half out of the image keeps the inside.
    expectRect(G::recrop({0, 0, 100, 200}, {50, 0, 100, 200}, {0, 0, 200, 100}, image,
                         ImageRotation::left),
               {0, 0, 200, 50});
    // Degenerate views and crops wholly outside change nothing.
    expectRect(G::recrop({0, 0, 0, 100}, {0, 0, 50, 50}, half, image, ImageRotation::none), half);
    expectRect(G::recrop(oldView, {900, 900, 200, 100}, half, image, ImageRotation::none), half);
}

TEST(EditorLayoutGeometry, CanvasBoundsFollowTheOverrideImage) {
    EXPECT_EQ(G::canvasBoundsSize({300, 150}, std::nullopt, ImageRotation::none, 1),
              QSizeF(300, 150));
    EXPECT_EQ(G::canvasBoundsSize({300, 150}, QSizeF(600, 300), ImageRotation::none, 1),
              QSizeF(300, 150));
    // Turned left at scale 0.5: the view's width is the image's height.
    EXPECT_EQ(G::canvasBoundsSize({150, 300}, QSizeF(600, 300), ImageRotation::left, 0.5),
              QSizeF(600, 300));
    // The height is floored, at least 1.
    EXPECT_EQ(G::canvasBoundsSize({100, 5}, QSizeF(1000, 3), ImageRotation::none, 1),
              QSizeF(100, 1));
    EXPECT_EQ(G::canvasBoundsSize({0, 5}, QSizeF(1000, 3), ImageRotation::none, 1), QSizeF(0, 5));
}

TEST(EditorLayoutGeometry, BeautifiedSelectionGrowsByTheShadowInsets) {
    const G::Insets insets{10, 20, 30, 40};
    expectRect(G::beautifiedSelectionRect({100, 100, 200, 100}, insets, {260, 140}, 100),
               {80, 70, 260, 140});
    // A scrolling canvas: the selection's own size plus the insets.
    expectRect(G::beautifiedSelectionRect({100, 100, 200, 100}, insets, {260, 500}, 400),
               {80, 70, 260, 140});
}

} // namespace
} // namespace zs
