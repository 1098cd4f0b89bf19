/*
 * Drives an EditCanvasModel through undo, redo, selection and double clicks, and checks both the
 * resulting state and what the model reports through its callbacks. An undo step is made by
 * calling pushUndoSnapshot before the change, so the snapshot holds the state to go back to. The
 * fixture's helper keeps that order, and tests that need no history append marks directly. States
 * are compared by the addresses of their marks, which shows that snapshots share marks rather than
 * copying them. Style adjustments take a second route: a pending snapshot that becomes a step on
 * commit.
 */
#include "CanvasModelFakes.h"
#include "CanvasScene.h"
#include "EditCanvasModel.h"
#include "MarkImages.h"
#include "MosaicRegion.h"
#include "ScreenshotStatistics.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>
#include <limits>

namespace zs {
namespace {

using testing::RecordingCanvasHost;

RectAnnotation rectAt(double x) {
    RectAnnotation mark;
    mark.rect = QRectF(x, 10, 20, 20);
    mark.color = Qt::red;
    mark.lineWidth = 4;
    return mark;
}

/// What undo restores: which shared marks, in order, the counter and the rotation.
struct HistoryState {
    // Addresses, so equality means the same mark objects in the same order. An undo that rebuilt
    // equal looking marks would not compare equal.
    std::vector<const Annotation*> marks;
    int numberCounter;
    ImageRotation rotation;
    bool operator==(const HistoryState&) const = default;
};

HistoryState stateOf(const EditCanvasModel& model) {
    HistoryState state{{}, model.numberCounter, model.imageRotation};
    for (const AnnotationRef& mark : model.annotations()) {
        state.marks.push_back(mark.get());
    }
    return state;
}

class EditCanvasHistoryTest : public ::testing::Test {
protected:
    // Subscribes to the shared statistics object and to the model's history callback. The mark
    // count is read inside the subscriber, while the event is being sent, so a test can tell
    // whether the event came before or after the marks changed.
    EditCanvasHistoryTest() {
        model.setCanvasSize({240, 160});
        events = ScreenshotStatistics::shared().sendValue.subscribe(
            [this](const ScreenshotStatisticsType& e) {
                published.push_back(e);
                marksAtPublish.push_back(model.annotations().size());
            });
        model.onHistoryStateChanged = [this](bool canUndo, bool canRedo) {
            history.emplace_back(canUndo, canRedo);
        };
    }

    /// Appends a mark as one undo step.
    void addMark(double x) {
        // The snapshot has to come first. Taken after the append it would already contain the new
        // mark, and undo would appear to do nothing.
        model.pushUndoSnapshot();
        model.appendAnnotation(rectAt(x));
    }

    testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    RecordingCanvasHost host;
    // Built from the host and the store, so it stays below them: members are constructed in
    // declaration order and destroyed in reverse.
    EditCanvasModel model{host, store};
    Subscription events;
    std::vector<ScreenshotStatisticsType> published;
    std::vector<std::size_t> marksAtPublish;
    std::vector<std::pair<bool, bool>> history;
};

// Walks between three states: no marks, one mark with the counter at 5, and two marks. The calls
// on the fresh model also show that a failed undo or redo returns false without an event or a
// history callback.
TEST_F(EditCanvasHistoryTest, UndoAndRedoStepThroughWholeSnapshots) {
    EXPECT_FALSE(model.undo());
    EXPECT_FALSE(model.redo());
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(history.empty());

    const HistoryState empty = stateOf(model);
    addMark(0);
    // Set after the first snapshot and before the second. The first undo therefore comes back to
    // 5, and the second to the counter the model started with.
    model.numberCounter = 5;
    const HistoryState one = stateOf(model);
    addMark(40);
    const HistoryState two = stateOf(model);

    ASSERT_TRUE(model.undo());
    EXPECT_EQ(stateOf(model), one);
    ASSERT_EQ(published, std::vector{ScreenshotStatisticsType::undo});
    // The count is 2 because both marks were still in the list when the event went out; after the
    // undo there is one.
    EXPECT_EQ(marksAtPublish, std::vector<std::size_t>{2}) << "published before the change";
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(stateOf(model), empty);
    EXPECT_EQ(history.back(), std::make_pair(false, true));

    ASSERT_TRUE(model.redo());
    EXPECT_EQ(stateOf(model), one);
    // Two undos left two redo steps and one has been used. A redo that cleared the stack the way a
    // new step does would leave 0 here and break the next redo.
    EXPECT_EQ(model.redoStack.size(), 1u) << "a redo keeps what is left to redo";
    ASSERT_TRUE(model.redo());
    EXPECT_EQ(stateOf(model), two);
    EXPECT_FALSE(model.redo());
    EXPECT_EQ(published.size(), 2u) << "redo publishes nothing";

    model.undo();
    addMark(80);
    EXPECT_TRUE(model.redoStack.empty()) << "a new step after an undo drops the redo steps";
    EXPECT_EQ(history.back(), std::make_pair(true, false));
}

// The field is assigned directly, which does not run the callback: the count is 1 after the undo
// and 2 after the redo. The editor is thus told about rotations that come from history.
TEST_F(EditCanvasHistoryTest, UndoingARotationRestoresItAndTellsTheEditor) {
    int rotations = 0;
    model.onImageRotationChanged = [&] { ++rotations; };
    model.pushUndoSnapshot();
    model.imageRotation = ImageRotation::left;
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.imageRotation, ImageRotation::none);
    EXPECT_EQ(rotations, 1);
    ASSERT_TRUE(model.redo());
    EXPECT_EQ(model.imageRotation, ImageRotation::left);
    EXPECT_EQ(rotations, 2);
}

TEST_F(EditCanvasHistoryTest, UndoKeepsOnlyTheSelectedMarksThatStillExist) {
    addMark(0);
    addMark(40);
    // Index 1 is both selected and primary. Undo takes that mark away, so the selection shrinks to
    // index 0 and the primary has to move there too.
    model.setSelection({0, 1}, 1);
    model.undo();
    EXPECT_EQ(model.selectedIndexes(), std::set<int>{0});
    EXPECT_EQ(model.primarySelectedIndex(), 0);
}

// Runs a chain of selections in which each step starts from the result of the one before, so the
// order of the table matters. A primary that is missing or not in the set falls back to the old
// primary if that is still selected, otherwise to the largest index.
TEST_F(EditCanvasHistoryTest, SelectionKeepsValidIndexesAndReportsOnlyRealChanges) {
    for (double x : {0.0, 40.0, 80.0}) {
        model.appendAnnotation(rectAt(x));
    }
    std::vector<bool> multi;
    std::vector<const Annotation*> selected;
    model.onMultiSelectionChanged = [&](bool isMulti) { multi.push_back(isMulti); };
    model.onAnnotationSelected = [&](const Annotation* mark) { selected.push_back(mark); };

    struct Step {
        const char* name;
        std::set<int> indexes;
        std::optional<int> primary;
        std::set<int> expected;
        std::optional<int> expectedPrimary;
    };
    const Step steps[] = {
        {"one mark", {0}, 0, {0}, 0},
        {"two, primary not given: the old one stays", {0, 1}, std::nullopt, {0, 1}, 0},
        {"three, a primary outside the set", {0, 1, 2, 7}, 9, {0, 1, 2}, 0},
        {"two, the old primary gone: the largest", {1, 2}, std::nullopt, {1, 2}, 2},
        {"one", {1}, 1, {1}, 1},
        {"indexes past the last mark", {5, 6}, 5, {}, std::nullopt},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        model.setSelection(s.indexes, s.primary);
        EXPECT_EQ(model.selectedIndexes(), s.expected);
        EXPECT_EQ(model.primarySelectedIndex(), s.expectedPrimary);
    }
    // Six steps give two calls: true when the count goes from one to two, false when it drops from
    // two to one. Going from two to three or from one to none is no change here.
    EXPECT_EQ(multi, (std::vector<bool>{true, false}));
    const AnnotationList& marks = model.annotations();
    // A mark is passed when exactly one is selected, and null for several or none. The three nulls
    // in the middle are the three steps with several marks.
    EXPECT_EQ(selected, (std::vector<const Annotation*>{marks[0].get(), nullptr, nullptr, nullptr,
                                                        marks[1].get(), nullptr}));

    model.setSelection({1}, 1);
    // Leaving out the primary keeps 1, so this equals the current selection. The first of these
    // two calls makes the seventh callback and this one adds none.
    model.setSelection({1}, std::nullopt);
    EXPECT_EQ(selected.size(), 7u);
    const std::size_t callbacks = selected.size();
    model.setSelection({1}, 1);
    EXPECT_EQ(selected.size(), callbacks) << "the same selection again calls nothing";
}

TEST_F(EditCanvasHistoryTest, AnAdjustmentBecomesOneUndoStepOnlyWhenCommitted) {
    addMark(0);
    addMark(40);
    const std::size_t steps = model.undoStack.size();

    model.setSelection({0, 1}, 0);
    model.beginStyleAdjustment();
    EXPECT_FALSE(model.pendingSnapshot) << "only a single selected mark is adjusted";
    model.commitPendingSnapshot();
    EXPECT_EQ(model.undoStack.size(), steps);

    model.setSelection({1}, 1);
    // Set beforehand so that the check below proves beginStyleAdjustment clears it.
    model.selectionAdjustmentDirty = true;
    model.beginStyleAdjustment();
    ASSERT_TRUE(model.pendingSnapshot);
    EXPECT_FALSE(model.selectionAdjustmentDirty);
    // A placeholder redo step, so that the commit has something to drop.
    model.redoStack.push_back({});
    model.commitPendingSnapshot();
    // The first commit used up the pending snapshot, so this one finds nothing and the stack grows
    // by one, not two.
    model.commitPendingSnapshot();
    EXPECT_EQ(model.undoStack.size(), steps + 1);
    EXPECT_TRUE(model.redoStack.empty());
}

// Re-rendering marks the adjustment as dirty and leaves the undo stack alone; the step comes from
// the begin and commit pair around an adjustment.
TEST_F(EditCanvasHistoryTest, ReRenderingTheSelectedMosaicReplacesItWithoutAnUndoStep) {
    model.previewImage = testing::frozenBase();
    const std::optional<MosaicRegion> region = makeMosaicImage(
        *model.previewImage, MosaicStyle::pixelate, QRectF(20, 20, 60, 40), 240, 160, 20, 12);
    ASSERT_TRUE(region);
    model.appendAnnotation(
        MosaicAnnotation{region->rect, region->pixelatedImage, 20, MosaicStyle::pixelate, 12});
    model.setSelection({0}, 0);
    const AnnotationRef before = model.annotations()[0];

    model.replaceSelectedAnnotation(MosaicStyle::pixelate, 20, 12);
    EXPECT_EQ(model.annotations()[0], before) << "the same settings change nothing";
    EXPECT_FALSE(model.selectionAdjustmentDirty);

    // A radius of 90 is stored as 48, so the value is limited before it is kept. The mark's
    // rectangle stays while its picture is rendered anew from the preview image.
    model.replaceSelectedAnnotation(MosaicStyle::blur, 20, 90);
    const auto* blurred = model.annotations()[0]->as<MosaicAnnotation>();
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->style, MosaicStyle::blur);
    EXPECT_EQ(blurred->blurRadius, 48);
    EXPECT_EQ(blurred->rect, region->rect);
    EXPECT_FALSE(isSameImage(blurred->pixelatedImage, region->pixelatedImage));
    EXPECT_TRUE(model.selectionAdjustmentDirty);
    EXPECT_TRUE(model.undoStack.empty());

    model.previewImage.reset();
    const AnnotationRef current = model.annotations()[0];
    model.replaceSelectedAnnotation(MosaicStyle::pixelate, 8, 12);
    EXPECT_EQ(model.annotations()[0], current) << "no base image, no re-render";
}

// An edited badge moves the counter to one past its new number: 7 gives 8.
TEST_F(EditCanvasHistoryTest, TheCounterFollowsAnEditedBadgeAndRestartsWithoutBadges) {
    const NumberAnnotation three{{10, 10}, std::nullopt, std::nullopt, 3, Qt::red, 4};
    NumberAnnotation seven = three;
    seven.number = 7;
    NumberAnnotation huge = three;
    huge.number = std::numeric_limits<int>::max();
    model.advanceNumberCounter(three, seven);
    EXPECT_EQ(model.numberCounter, 8);
    model.advanceNumberCounter(seven, seven);
    EXPECT_EQ(model.numberCounter, 8);
    model.advanceNumberCounter(rectAt(0), seven);
    EXPECT_EQ(model.numberCounter, 8);
    // One past the largest int would overflow, so the counter starts again at 1.
    model.advanceNumberCounter(seven, huge);
    EXPECT_EQ(model.numberCounter, 1);

    model.numberCounter = 4;
    model.appendAnnotation(three);
    model.resetNumberCounterIfNoBadges();
    EXPECT_EQ(model.numberCounter, 4);
    // With the badge replaced by a rectangle no numbered mark is left, and the counter goes back
    // from 4 to 1.
    model.setAnnotations({makeAnnotationRef(rectAt(0))});
    model.resetNumberCounterIfNoBadges();
    EXPECT_EQ(model.numberCounter, 1);
}

// Checks identity at two levels: the mark objects themselves, and the pictures inside them.
// Copying pictures into every snapshot would make each undo step cost as much memory as the images
// it holds.
TEST_F(EditCanvasHistoryTest, SnapshotsShareTheMarksAndTheirPictures) {
    const Image base = testing::frozenBase();
    model.previewImage = base;
    const std::optional<MosaicRegion> region =
        makeMosaicImage(base, MosaicStyle::pixelate, QRectF(0, 0, 50, 50), 240, 160, 20, 12);
    ASSERT_TRUE(region);
    model.appendAnnotation(
        MosaicAnnotation{region->rect, region->pixelatedImage, 20, MosaicStyle::pixelate, 12});
    model.appendAnnotation(ImageAnnotation{base, QRectF(60, 60, 40, 40), 0});
    model.pushUndoSnapshot();
    const RestorableState whole = model.captureRestorableState();

    const EditorSnapshot& step = model.undoStack.back();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(step.annotations[i].get(), model.annotations()[i].get());
        EXPECT_EQ(whole.annotations[i].get(), model.annotations()[i].get());
    }
    EXPECT_TRUE(isSameImage(step.annotations[0]->as<MosaicAnnotation>()->pixelatedImage,
                            region->pixelatedImage));
    EXPECT_TRUE(isSameImage(step.annotations[1]->as<ImageAnnotation>()->image, base));
    ASSERT_TRUE(whole.previewImage);
    EXPECT_TRUE(isSameImage(*whole.previewImage, base));
}

// Plays the whole sequence of a double click. The first click stores a baseline, its press then
// disturbs the selection and starts a shape, and the second click puts the baseline back before
// confirming.
TEST_F(EditCanvasHistoryTest, ADoubleClickOnEmptyCanvasRestoresTheBaselineAndConfirms) {
    addMark(0);
    model.setSelection({0}, 0);
    model.setActiveTool(EditTool::rectangle);
    model.presentationScale = 2;
    const HistoryState before = stateOf(model);
    const std::size_t steps = model.undoStack.size();
    const QPointF empty(200, 120);

    // Has to run before mouseDown, because the press clears the selection that the baseline must
    // remember.
    EXPECT_FALSE(model.confirmDoubleClick(1, empty));
    model.mouseDown({empty, 0, 1});
    EXPECT_TRUE(model.selectedIndexes().empty()) << "the first click started a rectangle";
    EXPECT_TRUE(model.gesture.shapeStart);
    model.mouseUp({empty, 0, 1});
    // Changed between the clicks to show that the scale is part of the baseline: it returns to 2.
    model.presentationScale = 1;

    EXPECT_TRUE(model.confirmDoubleClick(2, empty));
    EXPECT_FALSE(model.confirmDoubleClickBaseline);
    EXPECT_FALSE(model.gesture.shapeStart);
    EXPECT_EQ(stateOf(model), before);
    EXPECT_EQ(model.undoStack.size(), steps);
    EXPECT_EQ(model.selectedIndexes(), std::set<int>{0});
    EXPECT_EQ(model.presentationScale, 2);
    EXPECT_FALSE(model.confirmDoubleClick(2, empty)) << "the baseline is used once";
}

TEST_F(EditCanvasHistoryTest, AFirstClickOnATextMarkOrAfterTheSecondStoresNoBaseline) {
    TextAnnotation text;
    text.text = QStringLiteral("Hello");
    text.origin = {20, 20};
    text.color = Qt::red;
    text.fontSize = 20;
    model.appendAnnotation(text);
    // The size of the text depends on the font, so the point is taken from the mark's own bounds.
    const QPointF onText = model.annotations()[0]->bounds().center();
    EXPECT_FALSE(model.confirmDoubleClick(1, onText));
    EXPECT_FALSE(model.confirmDoubleClickBaseline);
    EXPECT_FALSE(model.confirmDoubleClick(2, onText));

    model.confirmDoubleClick(1, {200, 140});
    EXPECT_TRUE(model.confirmDoubleClickBaseline);
    // A click count of 0 neither confirms nor uses up the baseline stored by the click before it.
    EXPECT_FALSE(model.confirmDoubleClick(0, {200, 140}));
    EXPECT_TRUE(model.confirmDoubleClickBaseline);
}

} // namespace
} // namespace zs
