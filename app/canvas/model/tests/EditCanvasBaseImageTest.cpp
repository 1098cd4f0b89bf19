/*
 * Exercises how the canvas model finds its base picture and how its marks and history follow when
 * that base turns, moves or is captured again. A fake image service answers crops and live
 * captures with preset pictures and counts the calls, so the tests can check both which source won
 * and which were left alone. Pictures are recognised by width alone. Table tests that build a
 * model per row keep undo stacks and marks from leaking between rows; the others share the
 * fixture's model, which has a 400 x 200 canvas and a captured log.
 */
#include "CanvasModelFakes.h"
#include "EditCanvasModel.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zs {
namespace {

using testing::RecordingCanvasHost;
using testing::RecordingTextField;

/// A picture told apart by its point width.
Image pictureOfWidth(double width) {
    // The fraction of the width is cut off, and the height is 10 throughout, which the magnifier
    // test uses as its old source height.
    QImage pixels(static_cast<int>(width), 10, QImage::Format_RGB32);
    pixels.fill(Qt::gray);
    return Image::fromQImage(pixels);
}

/// Cuts and live captures that answer as told and count their calls.
class FakeImageServices : public CanvasImageServices {
public:
    // The source picture and the screen are ignored; an unset `crop` plays a failed cut.
    std::optional<Image> cropDisplayImage(const Image&, const QRectF& rect,
                                          const QScreen*) const override {
        ++crops;
        lastCropRect = rect;
        return crop;
    }
    // Leaving `live` unset plays a failed live capture, which still counts as a call.
    std::optional<Image> captureLive(const QRectF&, const QScreen*) const override {
        ++liveCaptures;
        return live;
    }

    std::optional<Image> crop;
    std::optional<Image> live;
    mutable int crops = 0;
    mutable int liveCaptures = 0;
    mutable std::optional<QRectF> lastCropRect;
};

RectAnnotation rectAt(double x, double y) {
    RectAnnotation mark;
    mark.rect = QRectF(x, y, 20, 20);
    mark.color = Qt::red;
    mark.lineWidth = 4;
    return mark;
}

// QRectF's top-left is the corner with the smallest x and y, the lower left in y-up coordinates.
// For rectAt(50, 60) the tests expect exactly (50, 60).
QPointF originOf(const AnnotationRef& mark) {
    return mark->bounds().topLeft();
}

class EditCanvasBaseImageTest : public ::testing::Test {
protected:
    EditCanvasBaseImageTest() {
        model.setCanvasSize({400, 200});
        model.imageServices = services;
        // Copies the line into a string, since a string_view does not keep its text alive.
        model.logLine = [this](std::string_view line) { logged.emplace_back(line); };
    }

    // Has to stay above the model, which takes it by reference on construction; members are built
    // in declaration order and destroyed in reverse.
    RecordingCanvasHost host;
    EditCanvasModel model{host};
    std::shared_ptr<FakeImageServices> services = std::make_shared<FakeImageServices>();
    std::vector<std::string> logged;
};

TEST_F(EditCanvasBaseImageTest, TheFirstSourceThatGivesAPictureWins) {
    // The flags say which sources exist, and each source has its own width. In "failed cut goes
    // live" the snapshot is present but `crop` is unset: one cut is tried, gives nothing, and one
    // live capture returns the picture of width 5. Without a screen or a rectangle neither service
    // is called, even with a snapshot at hand.
    struct Row {
        const char* name;
        bool preview, override, window, snapshot, crop, live, rect, screen;
        double width; ///< the width of the picture expected, 0 for none
        int crops, liveCaptures;
    } rows[] = {
        {"preview over everything", true, true, true, true, true, true, true, true, 1, 0, 0},
        {"override next", false, true, true, true, true, true, true, true, 2, 0, 0},
        {"window picture next", false, false, true, true, true, true, true, true, 3, 0, 0},
        {"snapshot cut", false, false, false, true, true, true, true, true, 4, 1, 0},
        {"failed cut goes live", false, false, false, true, false, true, true, true, 5, 1, 1},
        {"no snapshot goes live", false, false, false, false, false, true, true, true, 5, 0, 1},
        {"failed live capture", false, false, false, false, false, false, true, true, 0, 0, 1},
        {"no screen", false, false, false, true, true, true, true, false, 0, 0, 0},
        {"no rectangle", false, false, false, true, true, true, false, true, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCanvasHost rowHost;
        EditCanvasModel m(rowHost);
        auto fake = std::make_shared<FakeImageServices>();
        m.imageServices = fake;
        m.logLine = [this](std::string_view line) { logged.emplace_back(line); };
        if (row.preview)
            m.previewImage = pictureOfWidth(1);
        if (row.override)
            m.overrideBaseImage = pictureOfWidth(2);
        if (row.window)
            m.windowBaseImage = pictureOfWidth(3);
        if (row.snapshot)
            m.preSnapshot = pictureOfWidth(100);
        if (row.crop)
            fake->crop = pictureOfWidth(4);
        if (row.live)
            fake->live = pictureOfWidth(5);
        if (row.rect)
            m.captureRect = QRectF(10, 20, 30, 40);
        if (row.screen)
            m.captureScreen = QGuiApplication::primaryScreen();
        const std::optional<Image> base = m.resolveBaseImage();
        if (row.width == 0) {
            EXPECT_FALSE(base.has_value());
        } else {
            ASSERT_TRUE(base.has_value());
            EXPECT_EQ(base->size().width(), row.width);
        }
        EXPECT_EQ(fake->crops, row.crops);
        EXPECT_EQ(fake->liveCaptures, row.liveCaptures);
        if (row.crops > 0) {
            // The cut is asked for with the capture rectangle unchanged, not scaled or moved.
            EXPECT_EQ(fake->lastCropRect, QRectF(10, 20, 30, 40));
        }
    }
    // Failed cuts, failed captures and absent inputs all pass without a log line; the next test
    // covers the case that does log.
    EXPECT_TRUE(logged.empty());
}

TEST_F(EditCanvasBaseImageTest, ARectangleWithoutAreaIsLoggedAndNeverCaptured) {
    // A live picture is ready and the screen is set, so only the check on the rectangle's size can
    // hold the capture back.
    services->live = pictureOfWidth(5);
    model.captureScreen = QGuiApplication::primaryScreen();
    model.captureRect = QRectF(10, 10, 0, 240);
    EXPECT_FALSE(model.resolveBaseImage().has_value());
    model.captureRect = QRectF(10, 10, 12.5, -1);
    EXPECT_FALSE(model.resolveBaseImage().has_value());
    EXPECT_EQ(services->liveCaptures, 0);
    // One line per attempt, with both sizes at one decimal. The second rectangle has a positive
    // width of 12.5, so a single bad side is enough.
    EXPECT_EQ(logged,
              (std::vector<std::string>{"[Capture] invalid capture dimensions: (0.0, 240.0)",
                                        "[Capture] invalid capture dimensions: (12.5, -1.0)"}));
}

TEST_F(EditCanvasBaseImageTest, WithoutServicesOnlyHeldPicturesAreFound) {
    model.imageServices.reset();
    // Snapshot, rectangle and screen are all set, yet without a service there is nothing to cut or
    // capture with. The window picture needs no service and is returned as it is.
    model.preSnapshot = pictureOfWidth(100);
    model.captureRect = QRectF(0, 0, 30, 30);
    model.captureScreen = QGuiApplication::primaryScreen();
    EXPECT_FALSE(model.resolveBaseImage().has_value());
    model.windowBaseImage = pictureOfWidth(3);
    EXPECT_EQ(model.resolveBaseImage()->size().width(), 3);
}

TEST_F(EditCanvasBaseImageTest, QuarterTurnsStepAndUndoOneAtATime) {
    struct Row {
        const char* name;
        std::vector<bool> clockwise;
        std::vector<ImageRotation> after;
    } rows[] = {
        {"counter-clockwise from none", {false}, {ImageRotation::left}},
        {"clockwise from none", {true}, {ImageRotation::right}},
        {"four counter-clockwise turns",
         {false, false, false, false},
         {ImageRotation::left, ImageRotation::upsideDown, ImageRotation::right,
          ImageRotation::none}},
        {"four clockwise turns",
         {true, true, true, true},
         {ImageRotation::right, ImageRotation::upsideDown, ImageRotation::left,
          ImageRotation::none}},
        {"there and back", {true, false}, {ImageRotation::right, ImageRotation::none}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCanvasHost rowHost;
        EditCanvasModel m(rowHost);
        int changes = 0;
        m.onImageRotationChanged = [&] { ++changes; };
        for (std::size_t i = 0; i < row.clockwise.size(); ++i) {
            m.applyImageRotation(row.clockwise[i]);
            EXPECT_EQ(m.imageRotation, row.after[i]);
            // Every turn adds its own undo step, including the fourth, which arrives back at
            // `none`.
            EXPECT_EQ(m.undoStack.size(), i + 1);
        }
        // Counted before the undo loop, so this says nothing about whether undo calls the
        // callback.
        EXPECT_EQ(changes, static_cast<int>(row.clockwise.size()));
        // The test comes before the decrement, so the body sees size - 1 down to 0 without the
        // unsigned index wrapping. After four turns the first undo has i = 3 and expects after[2];
        // the last has i = 0 and expects `none`.
        for (std::size_t i = row.clockwise.size(); i-- > 0;) {
            ASSERT_TRUE(m.undo());
            EXPECT_EQ(m.imageRotation, i == 0 ? ImageRotation::none : row.after[i - 1]);
        }
    }
}

TEST_F(EditCanvasBaseImageTest, ATurnEndsEditingAndDropsTheBaselineButKeepsTheMarks) {
    model.appendAnnotation(rectAt(10, 10));
    const AnnotationRef mark = model.annotations().front();
    // Made directly rather than through the host, so it has no callbacks and its commit is only
    // counted.
    RecordingTextField field;
    model.activeTextField = &field;
    // Filled in along with the gesture's start point, so finding both empty afterwards shows that
    // the turn cleared them.
    model.confirmDoubleClickBaseline = RestorableState{};
    model.gesture.shapeStart = QPointF(1, 1);
    model.applyImageRotation(false);
    EXPECT_EQ(field.commits, 1);
    EXPECT_FALSE(model.confirmDoubleClickBaseline.has_value());
    EXPECT_FALSE(model.gesture.shapeStart.has_value());
    ASSERT_EQ(model.annotations().size(), 1u);
    EXPECT_EQ(model.annotations().front(), mark);
}

// The expected shift is the selection's move scaled to the canvas, with its sign reversed so that
// marks stay over the same content. Moving right by 10 of 200 on a canvas 400 wide gives -10 * 400
// / 200 = -20; moving down by 10 of 100 on a height of 200 gives +20. An old rectangle missing one
// side yields no shift on either axis, although the other side could be scaled.
TEST_F(EditCanvasBaseImageTest, RebaseMovesByTheSelectionOffsetInCanvasPoints) {
    struct Row {
        const char* name;
        QRectF from, to;
        QPointF moved;
    } rows[] = {
        {"right by 10 of 200", {100, 100, 200, 100}, {110, 100, 200, 100}, {-20, 0}},
        {"down by 10 of 100", {100, 100, 200, 100}, {100, 90, 200, 100}, {0, 20}},
        {"old without height", {100, 100, 200, 0}, {110, 90, 200, 100}, {0, 0}},
        {"old without width", {100, 100, 0, 100}, {110, 90, 200, 100}, {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingCanvasHost rowHost;
        EditCanvasModel m(rowHost);
        m.setCanvasSize({400, 200});
        m.appendAnnotation(rectAt(50, 60));
        m.rebase(row.from, row.to);
        EXPECT_EQ(originOf(m.annotations().front()), QPointF(50, 60) + row.moved);
    }
}

TEST_F(EditCanvasBaseImageTest, TranslateAllMovesTheWholeHistory) {
    model.pushUndoSnapshot();
    model.appendAnnotation(rectAt(0, 0));
    model.pushUndoSnapshot();
    model.appendAnnotation(rectAt(100, 0));
    ASSERT_TRUE(model.undo());
    // Shown [a]; one step back to nothing; redo brings [a, b].
    model.pendingSnapshot = model.currentSnapshot();
    model.confirmDoubleClickBaseline = model.captureRestorableState();
    model.setSelection({0}, 0);

    model.translateAll(5, -3);
    const QPointF shift(5, -3);
    EXPECT_EQ(originOf(model.annotations()[0]), QPointF(0, 0) + shift);
    EXPECT_EQ(originOf(model.pendingSnapshot->annotations[0]), QPointF(0, 0) + shift);
    const RestorableState& baseline = *model.confirmDoubleClickBaseline;
    EXPECT_EQ(originOf(baseline.annotations[0]), QPointF(0, 0) + shift);
    // The baseline carries a redo stack of its own, and the mark waiting in it has to move too, or
    // restoring the baseline and then redoing would bring it back at its old place.
    ASSERT_EQ(baseline.redoStack.size(), 1u);
    EXPECT_EQ(originOf(baseline.redoStack[0].annotations[1]), QPointF(100, 0) + shift);
    EXPECT_EQ(model.selectedIndexes(), std::set<int>{0});

    // Walks the live history after the shift: redo shows both marks, the first undo returns to one
    // and the second to the empty canvas, so the number of steps is unchanged.
    ASSERT_TRUE(model.redo());
    EXPECT_EQ(originOf(model.annotations()[1]), QPointF(100, 0) + shift);
    ASSERT_TRUE(model.undo());
    ASSERT_TRUE(model.undo());
    EXPECT_TRUE(model.annotations().empty());
}

/// A field whose commit puts its text on the canvas, as the view's field does.
class CommittingTextField : public RecordingTextField {
public:
    explicit CommittingTextField(EditCanvasModel& model) : m_model(model) {}
    // Appends a new mark on each call; the base class's `finished` flag does not hold this back.
    void commitEditing() override {
        RecordingTextField::commitEditing();
        TextAnnotation text;
        text.text = QStringLiteral("hi");
        text.origin = QPointF(30, 40);
        text.fontSize = 20;
        m_model.appendAnnotation(text);
    }

private:
    EditCanvasModel& m_model;
};

TEST_F(EditCanvasBaseImageTest, TranslateAllCommitsTextFirstExceptForNoOffset) {
    CommittingTextField field(model);
    model.activeTextField = &field;
    // A zero offset has to return before the commit, or a move that changes nothing would end the
    // user's typing.
    model.translateAll(0, 0);
    EXPECT_EQ(field.commits, 0);
    EXPECT_TRUE(model.annotations().empty());

    model.translateAll(7, 0);
    EXPECT_EQ(field.commits, 1);
    ASSERT_EQ(model.annotations().size(), 1u);
    // The field places its text at x = 30, and 37 shows that the commit came before the shift.
    // Committing afterwards would leave the text 7 points behind the other marks.
    EXPECT_EQ(model.annotations()[0]->as<TextAnnotation>()->origin, QPointF(37, 40));
}

TEST_F(EditCanvasBaseImageTest, EveryMagnifierGetsAFreshSource) {
    MagnifierAnnotation first;
    first.center = QPointF(50, 50);
    first.radius = 30;
    // This loupe has no source point of its own, so its new one is worked out from its centre,
    // (50, 50).
    first.sourceImage = pictureOfWidth(100); // 100 x 10 points
    MagnifierAnnotation second = first;
    second.sourceCenter = QPointF(70, 70);
    // The rectangle takes index 0, which puts the loupes at 1 and 2.
    model.appendAnnotation(rectAt(0, 0));
    model.appendAnnotation(first);
    model.appendAnnotation(second);
    model.preSnapshot = pictureOfWidth(500);
    model.captureRect = QRectF(0, 0, 120, 16);
    model.captureScreen = QGuiApplication::primaryScreen();
    // The new cut is 120 x 16 against the old 100 x 10, a growth of 20 across and 6 up. A set flag
    // adds that axis's growth to the source point: with both, (50, 50) becomes (70, 56) and the
    // second loupe's (70, 70) becomes (90, 76).
    QImage crop(120, 16, QImage::Format_RGB32);
    crop.fill(Qt::blue);
    services->crop = Image::fromQImage(crop);

    struct Row {
        const char* name;
        bool shiftX, shiftY;
        QPointF source;
    } rows[] = {
        {"no shift", false, false, {50, 50}},
        {"left edge moved", true, false, {70, 50}},
        {"top edge stayed", false, true, {50, 56}},
        {"both", true, true, {70, 56}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts the old sources back for each row. Otherwise the second row would start from a 120
        // x 16 source, find no growth and expect a shift that could not happen.
        model.replaceAnnotation(1, first);
        model.replaceAnnotation(2, second);
        model.refreshMagnifierSources(row.shiftX, row.shiftY);
        const auto* updated = model.annotations()[1]->as<MagnifierAnnotation>();
        ASSERT_TRUE(updated);
        EXPECT_EQ(updated->sourceCenter, row.source);
        EXPECT_EQ(updated->sourceImage.size(), QSizeF(120, 16));
        // Only the place the loupe looks at moves; the loupe itself stays put.
        EXPECT_EQ(updated->center, first.center);
        // The second loupe's own source point moves by the same growth.
        const auto* later = model.annotations()[2]->as<MagnifierAnnotation>();
        ASSERT_TRUE(later);
        EXPECT_EQ(later->sourceImage.size(), QSizeF(120, 16));
        EXPECT_EQ(*later->sourceCenter, QPointF(70, 70) + (row.source - QPointF(50, 50)));
    }

    // `live` was not set in this test either, so no source gives a picture now. The loupe must
    // then keep its old picture and source point, even with both shifts asked for.
    services->crop.reset();
    model.replaceAnnotation(1, first);
    const AnnotationRef before = model.annotations()[1];
    model.refreshMagnifierSources(true, true);
    EXPECT_EQ(model.annotations()[1], before);
}

} // namespace
} // namespace zs
