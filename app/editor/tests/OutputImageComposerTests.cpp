/*
 * Composes output images from small synthetic pictures and checks the pixels, sizes, log lines and
 * call counts that result. A test fills the fixture's inputs and canvas, calls compose, then reads
 * the returned image next to the counters kept by the fake image services and the traced window
 * effects. The service callbacks point back into the fixture or a local tracer, so those objects
 * have to outlive the composition. The crop tests need no fixture: they pass rectangles in y-up
 * points and, for the raw crop rectangle, expect pixels counted from the top-left.
 */
#include "EditCanvasHost.h"
#include "EditCanvasModel.h"
#include "OutputImageComposer.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

/// A grey picture of that many points at a scale, its top-left pixel red.
Image picture(QSizeF points, double scale = 1, QColor fill = Qt::gray) {
    // Points and pixels are kept apart: 100 x 50 points at scale 2 give a bitmap of 200 x 100
    // pixels whose image still reports 100 x 50.
    QImage pixels((points * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    pixels.fill(fill);
    // One odd pixel in a corner shows which way up the result is after a turn or a crop.
    pixels.setPixelColor(0, 0, Qt::red);
    return Image(points, {ImageRep(BitmapImageRep(pixels, points))});
}

// Hands out prepared pictures whatever rectangle is asked for, and counts the requests. An unset
// optional plays a source that fails. The counters are mutable because the interface's methods are
// const.
class FakeImages : public CanvasImageServices {
public:
    std::optional<Image> cropDisplayImage(const Image&, const QRectF&,
                                          const QScreen*) const override {
        ++crops;
        return crop;
    }
    std::optional<Image> captureLive(const QRectF&, const QScreen*) const override {
        ++live;
        return liveImage;
    }
    std::optional<Image> crop;
    std::optional<Image> liveImage;
    mutable int crops = 0;
    mutable int live = 0;
};

/// Window effects that leave a trace: a mask marks the picture's size with +1000 points of
/// width, a shadow grows it by 10 pixels on each side.
struct TracedEffects {
    int masks = 0;
    int clips = 0;
    int shadows = 0;

    // The callbacks capture this object, so the returned effects may be used only while it exists.
    OutputWindowEffects effects() {
        OutputWindowEffects e;
        // The picture goes back unchanged, so of these effects only the shadow can alter the
        // output size.
        e.maskedWindowImage = [this](const Image& image, double radius) {
            EXPECT_EQ(radius, 16);
            ++masks;
            return image;
        };
        // Reports success without setting any clip on the painter, so marks still reach every
        // pixel they cover.
        e.clipToWindowMask = [this](QPainter&, const Image&, const QRectF&) {
            ++clips;
            return true;
        };
        e.shadowedWindowImage = [this](const Image& image, double size) {
            EXPECT_EQ(size, 22);
            ++shadows;
            // A 100 x 50 picture becomes 120 x 70. The result is blank, so after a shadow only its
            // size is worth checking.
            QImage grown(image.bestCGImage()->size() + QSize(20, 20),
                         QImage::Format_ARGB32_Premultiplied);
            grown.fill(Qt::transparent);
            return Image::fromQImage(grown);
        };
        return e;
    }
};

RectAnnotation redFrame(QRectF rect) {
    RectAnnotation mark;
    mark.rect = rect;
    mark.color = Qt::red;
    mark.lineWidth = 4;
    return mark;
}

class OutputImageComposerTest : public ::testing::Test {
protected:
    // No base picture is set here. A test that adds none ends at the live capture, which fails
    // because the fake's liveImage is unset.
    OutputImageComposerTest() {
        canvas.setCanvasSize({100, 50});
        inputs.canvas = &canvas;
        inputs.captureRect = QRectF(10, 20, 100, 50);
        inputs.captureLogMode = "area";
        // Shared with the fixture, so a test can change the fake's answers and read its counters
        // after the services are set up.
        services.images = images;
        services.store = &store;
        services.effects = traced.effects();
        services.log = [this](std::string_view line) { logged.emplace_back(line); };
    }

    std::optional<Image> compose() {
        return OutputImageComposer::composeOutputImage(inputs, services);
    }

    // Declaration order matters: the store's path is built from home, and the canvas takes a
    // reference to host.
    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    NullEditCanvasHost host;
    EditCanvasModel canvas{host};
    std::shared_ptr<FakeImages> images = std::make_shared<FakeImages>();
    TracedEffects traced;
    OutputImageComposer::Inputs inputs;
    OutputImageComposer::Services services;
    std::vector<std::string> logged;
};

TEST_F(OutputImageComposerTest, WithoutMarksTheBaseComesBackAsItIs) {
    const Image base = picture({100, 50}, 2);
    inputs.overrideBaseImage = base;
    const std::optional<Image> out = compose();
    ASSERT_TRUE(out);
    // Equal cache keys mean that both images share the same pixel data, so nothing was redrawn or
    // copied on the way.
    EXPECT_EQ(out->bestCGImage()->cacheKey(), base.bestCGImage()->cacheKey());
    EXPECT_TRUE(logged.empty());
}

TEST_F(OutputImageComposerTest, MarksAreDrawnAtThePixelSizeOfTheBase) {
    // The annotation keeps the same point coordinates at both scales, and only the pixels sampled
    // move: canvas y 40 is row 10 at scale 1 and row 20 at scale 2.
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        inputs.overrideBaseImage = picture({100, 50}, scale);
        // y-up canvas: a frame along the top edge of the picture.
        canvas.setAnnotations({makeAnnotationRef(redFrame(QRectF(20, 30, 60, 10)))});
        const std::optional<Image> out = compose();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), QSizeF(100, 50));
        const QImage pixels = *out->bestCGImage();
        EXPECT_EQ(pixels.size(), QSize(100 * scale, 50 * scale));
        // The frame's top edge at canvas y 40 lies at picture row 10 from the top.
        EXPECT_EQ(pixels.pixelColor(int(50 * scale), int(10 * scale)), QColor(Qt::red));
        // Row 15 is canvas y 35, midway between the frame's edges at 30 and 40, so grey here
        // proves that the frame is not filled. The last sample, at x 5, lies outside it.
        EXPECT_EQ(pixels.pixelColor(int(50 * scale), int(15 * scale)), QColor(Qt::gray));
        EXPECT_EQ(pixels.pixelColor(int(5 * scale), int(40 * scale)), QColor(Qt::gray));
    }
}

TEST_F(OutputImageComposerTest, ARotatedCanvasTurnsThePictureWithItsMarks) {
    inputs.overrideBaseImage = picture({100, 50}, 2);
    canvas.setAnnotations({makeAnnotationRef(redFrame(QRectF(20, 30, 60, 10)))});
    canvas.imageRotation = ImageRotation::left;
    const std::optional<Image> out = compose();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), QSizeF(50, 100));
    const QImage pixels = *out->bestCGImage();
    // Before the turn the bitmap is 200 x 100 and the frame's top edge passes through pixel (100,
    // 20). Turning left sends (x, y) to (y, 199 - x), so that point lands at (20, 99), on the same
    // red line as the sample at row 100. The corner (0, 0) lands at (0, 199).
    EXPECT_EQ(pixels.size(), QSize(100, 200));
    // Turned left, the picture's top row becomes its left column.
    EXPECT_EQ(pixels.pixelColor(20, 100), QColor(Qt::red));
    EXPECT_EQ(pixels.pixelColor(0, 199), QColor(Qt::red)); // the base's own top-left pixel
}

TEST_F(OutputImageComposerTest, TheBaseComesFromTheFirstSourceThatHasOne) {
    struct Row {
        const char* name;
        // The sources a row offers. Their pictures differ in width, with 1 for the preview, 2 for
        // the override, 3 for the window picture, 4 for the snapshot cut and 5 for the live
        // capture, so the output width names the one that was used.
        bool preview, override, window, snapshot, windowCapture;
        double width; ///< the base's point width; 0 for none
        int crops, live;
    } rows[] = {
        {"preview first", true, true, true, true, true, 1, 0, 0},
        {"override", false, true, true, true, false, 2, 0, 0},
        {"window picture over override for a window capture", false, true, true, true, true, 3, 0,
         0},
        {"window picture", false, false, true, true, true, 3, 0, 0},
        {"window picture ignored for an area", false, false, true, true, false, 4, 1, 0},
        {"snapshot cut", false, false, false, true, false, 4, 1, 0},
        {"live capture", false, false, false, false, false, 5, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Canvas, inputs and fake are new for each row, so no preview or count carries over to the
        // next.
        NullEditCanvasHost rowHost;
        EditCanvasModel rowCanvas(rowHost);
        rowCanvas.setCanvasSize({100, 50});
        auto fake = std::make_shared<FakeImages>();
        // The cut is always 4 points wide, whatever the 400 x 400 snapshot holds, so width 4 can
        // only come through cropDisplayImage.
        fake->crop = picture({4, 4});
        fake->liveImage = picture({5, 5});
        OutputImageComposer::Inputs in;
        in.canvas = &rowCanvas;
        in.captureRect = QRectF(0, 0, 100, 50);
        if (row.preview)
            rowCanvas.previewImage = picture({1, 1});
        if (row.override)
            in.overrideBaseImage = picture({2, 2});
        if (row.window)
            in.windowBaseImage = picture({3, 3});
        if (row.snapshot)
            in.preSnapshot = picture({400, 400});
        // This flag decides whether the window picture counts. With window and snapshot both
        // offered, a window capture gives width 3 and an area capture gives width 4 after one
        // crop.
        in.isWindowCapture = row.windowCapture;
        OutputImageComposer::Services s = services;
        s.images = fake;
        const std::optional<Image> out = OutputImageComposer::composeOutputImage(in, s);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size().width(), row.width);
        EXPECT_EQ(fake->crops, row.crops);
        EXPECT_EQ(fake->live, row.live);
    }
}

TEST_F(OutputImageComposerTest, WindowCapturesAreShapedAndShadowedOnlyWithoutBeautify) {
    struct Row {
        const char* name;
        bool windowPicture, preview, beautify, shadowSetting;
        int masks, shadows;
        QSizeF size;
    } rows[] = {
        {"override masked once before and once after", false, false, false, true, 2, 1, {120, 70}},
        {"own window picture not masked", true, false, false, true, 0, 1, {120, 70}},
        {"shadow setting off", true, false, false, false, 0, 0, {100, 50}},
        {"preview gets no window effects", true, true, false, true, 0, 0, {100, 50}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TracedEffects effects;
        // Counts start at zero for each row. The callbacks point at this row's local tracer, so
        // they must be replaced before the next composition.
        services.effects = effects.effects();
        store.setBoolean("windowShadowEnabled", row.shadowSetting);
        inputs.isWindowCapture = true;
        // The override is present in every row, so the rows with a window picture or a preview
        // also show that these win over it.
        inputs.overrideBaseImage = picture({100, 50});
        // Inputs and canvas are shared by the rows, so a picture left by an earlier row has to be
        // cleared first.
        inputs.windowBaseImage.reset();
        if (row.windowPicture)
            inputs.windowBaseImage = picture({100, 50});
        canvas.previewImage.reset();
        if (row.preview)
            canvas.previewImage = picture({100, 50});
        canvas.setAnnotations({makeAnnotationRef(redFrame(QRectF(20, 20, 10, 10)))});
        const std::optional<Image> out = compose();
        ASSERT_TRUE(out);
        EXPECT_EQ(effects.masks, row.masks);
        EXPECT_EQ(effects.shadows, row.shadows);
        // Clipping depends on the preview alone: with the shadow setting off the marks are still
        // clipped once.
        EXPECT_EQ(effects.clips, row.preview ? 0 : 1);
        EXPECT_EQ(out->size(), row.size);
    }
}

TEST_F(OutputImageComposerTest, FailuresLogOneLineAndGiveNothing) {
    struct Row {
        const char* name;
        bool withCanvas;
        QRectF rect;
        // The exact lines in order. A zero width gives two, first the bad dimensions and then the
        // missing picture.
        std::vector<std::string> lines;
    } rows[] = {
        {"no canvas",
         false,
         {0, 0, 100, 50},
         {"[Capture] mode=area stage=output.compose reason=editor canvas is unavailable"}},
        {"live capture fails",
         true,
         {0, 0, 100, 50},
         {"[Capture] mode=area stage=output.compose reason=no usable screenshot or preview "
          "image; window=false, size=(100.0, 50.0)"}},
        {"empty rectangle",
         true,
         {0, 0, 0, 50},
         {"[Capture] invalid capture dimensions: (0.0, 50.0)",
          "[Capture] mode=area stage=output.compose reason=no usable screenshot or preview "
          "image; window=false, size=(0.0, 50.0)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logged.clear();
        inputs.canvas = row.withCanvas ? &canvas : nullptr;
        inputs.captureRect = row.rect;
        // The count would otherwise add up over the rows, since the fake belongs to the fixture.
        images->live = 0;
        EXPECT_FALSE(compose());
        EXPECT_EQ(logged, row.lines);
        // The live capture is tried only with a canvas and a rectangle that has width; the other
        // rows must stop before asking for it.
        EXPECT_EQ(images->live, row.rect.width() > 0 && row.withCanvas ? 1 : 0);
    }
}

TEST(OutputImageComposerCrop, PixelCropRectRoundsAndKeepsToTheGrid) {
    struct Row {
        const char* name;
        // Both are y-up points, while expected is in pixels from the top-left. For {10, 10, 1, 1}
        // on a 50 point high image at 2x, the upper edge lies 50 - 11 = 39 points down, which
        // gives row 78 and a size of 2 x 2.
        QRectF rect, bounds;
        double pixelWidth, pixelHeight;
        QRectF expected;
    } rows[] = {
        {"one point on a 2x image", {10, 10, 1, 1}, {0, 0, 100, 50}, 200, 100, {20, 78, 2, 2}},
        {"flipped to the top-left origin",
         {0, 40, 100, 10},
         {0, 0, 100, 50},
         100,
         50,
         {0, 0, 100, 10}},
        {"halves round away from zero",
         {0.25, 0, 10, 50},
         {0, 0, 100, 50},
         200,
         100,
         {1, 0, 20, 100}},
        {"past the last pixel", {95, 0, 20, 50}, {0, 0, 100, 50}, 100, 50, {95, 0, 5, 50}},
        {"at least one pixel", {10, 10, 0.1, 0.1}, {0, 0, 100, 50}, 100, 50, {10, 40, 1, 1}},
        {"start kept on the grid", {120, -10, 5, 5}, {0, 0, 100, 50}, 100, 50, {99, 49, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Limits apply after scaling. A start at x 120 is pulled back to column 99, a width of 20
        // from column 95 is cut to 5, and a size of 0.1 still gives one pixel.
        EXPECT_EQ(OutputImageComposer::pixelCropRect(row.rect, row.bounds, row.pixelWidth,
                                                     row.pixelHeight),
                  row.expected);
    }
}

TEST(OutputImageComposerCrop, CroppedImageCutsInPointSpace) {
    const Image image = picture({100, 50}, 2);
    // A rectangle reaching past every edge is cut to the image, and the whole image then comes
    // back with its pixel data shared.
    const auto whole = OutputImageComposer::croppedImage(image, QRectF(-5, -5, 200, 200));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->bestCGImage()->cacheKey(), image.bestCGImage()->cacheKey());
    // No overlap with the image gives no result instead of an empty picture.
    EXPECT_FALSE(OutputImageComposer::croppedImage(image, QRectF(200, 0, 10, 10)));
    // The top-left 10 x 5 points (y-up: the upper edge) hold the red pixel.
    const auto corner = OutputImageComposer::croppedImage(image, QRectF(0, 45, 10, 5));
    ASSERT_TRUE(corner);
    EXPECT_EQ(corner->size(), QSizeF(10, 5));
    EXPECT_EQ(corner->bestCGImage()->size(), QSize(20, 10));
    EXPECT_EQ(corner->bestCGImage()->pixelColor(0, 0), QColor(Qt::red));
    // The helper takes only the dimensions from the image: 200 x 100 pixels for 100 x 50 points.
    // The corner is transparent here although it is red in the source.
    const auto blank = OutputImageComposer::bitmapImageRep(image);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->pixels().size(), QSize(200, 100));
    EXPECT_EQ(blank->size(), QSizeF(100, 50));
    EXPECT_EQ(blank->pixels().pixelColor(0, 0).alpha(), 0);
}

} // namespace
} // namespace zs
