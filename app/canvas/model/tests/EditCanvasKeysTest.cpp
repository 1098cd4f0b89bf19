/*
 * Drives the canvas model with key presses and with direct calls that paste, insert, stamp and
 * translate marks, then reads back bounds, selection, undo depth and the number counter. The
 * fixture ties one model to a recording host whose optional pointer position decides where pastes
 * and inserted pictures land. Copied marks sit in a clipboard that belongs to the model class, not
 * to an instance, so a second editor can paste them. Coordinates grow upwards, so moving a mark
 * down lowers its y.
 */
#include "CanvasModelFakes.h"
#include "CanvasScene.h"
#include "EditCanvasModel.h"
#include "HotKeys.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

namespace zs {
namespace {

using testing::rectMark;

namespace Flags = EventModifierFlags;

constexpr std::uint16_t kA = 0, kZ = 6, kX = 7, kC = 8, kV = 9, kDelete = 51, kLeft = 123,
                        kRight = 124, kDown = 125, kUp = 126;

NumberAnnotation badge(QPointF centre, int number) {
    return NumberAnnotation{centre, std::nullopt, std::nullopt, number, Qt::red, 4};
}

Image picture(double w, double h) {
    QImage pixels(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::blue);
    return Image::fromQImage(pixels);
}

class EditCanvasKeysTest : public ::testing::Test {
protected:
    // The static clipboard outlives the fixture. Without clearing it here and in the destructor,
    // marks copied by one test would be counted or pasted by the next.
    EditCanvasKeysTest() {
        EditCanvasModel::annotationClipboard().clear();
        model.setCanvasSize({500, 400});
    }
    ~EditCanvasKeysTest() override { EditCanvasModel::annotationClipboard().clear(); }
    // Makes the appended mark the sole and primary selection. Neither call records an undo step,
    // so the tests can count steps from zero afterwards.
    void select(Annotation mark) {
        model.appendAnnotation(std::move(mark));
        const int last = static_cast<int>(model.annotations().size()) - 1;
        model.setSelection({last}, last);
    }
    bool key(std::uint16_t code, std::uint64_t flags = 0) { return model.keyDown({code, flags}); }
    QRectF boundsAt(int i) const {
        return model.annotations()[static_cast<std::size_t>(i)]->bounds();
    }

    ::zs::testing::TempHome home;
    UserDefaults store{home.path() / "defaults"};
    ::zs::testing::RecordingCanvasHost host;
    EditCanvasModel model{host, store};
};

// An added shift or option makes the model refuse the key, while caps lock is ignored. The
// clipboard size shows that a refused key copied nothing either.
TEST_F(EditCanvasKeysTest, CommandKeysNeedExactlyCommand) {
    select(rectMark({100, 100, 40, 40}));
    struct Case {
        const char* name;
        std::uint16_t code;
        std::uint64_t flags;
        bool handled;
    };
    const std::vector<Case> cases{
        {"command shift C", kC, Flags::command | Flags::shift, false},
        {"command option C", kC, Flags::command | Flags::option, false},
        {"C alone", kC, 0, false},
        {"command C with caps lock", kC, Flags::command | Flags::capsLock, true},
        {"command B", 11, Flags::command, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditCanvasModel::annotationClipboard().clear();
        EXPECT_EQ(model.handleEditCommandKey({c.code, c.flags}), c.handled);
        EXPECT_EQ(EditCanvasModel::annotationClipboard().size(), c.handled ? 1U : 0U);
    }
}

TEST_F(EditCanvasKeysTest, CutCopiesAndDeletesAsOneStep) {
    // With nothing selected the cut is refused and leaves no undo step, which the count of 1 after
    // the real cut confirms.
    EXPECT_FALSE(key(kX, Flags::command));
    select(rectMark({100, 100, 40, 40}));
    model.appendAnnotation(rectMark({10, 10, 20, 20}));
    model.setSelection({0, 1}, 1);
    EXPECT_TRUE(key(kX, Flags::command));
    EXPECT_TRUE(model.annotations().empty());
    EXPECT_EQ(EditCanvasModel::annotationClipboard().size(), 2U);
    EXPECT_EQ(model.undoStack.size(), 1U);
    // The clipboard keeps the copied places: pasting with the pointer away cascades.
    EXPECT_TRUE(key(kV, Flags::command));
    // 12 right and 12 down, but the lower mark keeps 4 from the bottom edge.
    EXPECT_EQ(boundsAt(0), QRectF(112, 94, 40, 40));
    // Twelve down would take this mark from y 10 to -2, so it is held at 4 and the shared offset
    // becomes (12, -6). The other mark therefore goes from 100 to 94, not 88, and the two keep
    // their distance.
    EXPECT_EQ(boundsAt(1), QRectF(22, 4, 20, 20));
    EXPECT_EQ(model.selectedIndexes(), (std::set<int>{0, 1}));
    EXPECT_EQ(model.primarySelectedIndex(), 1);
    EXPECT_TRUE(key(kA, Flags::command));
}

TEST_F(EditCanvasKeysTest, DeleteKeysAndTheNumberCounter) {
    select(badge({100, 100}, 1));
    // The counter holds the next number to hand out. Deleting badge 1 has to bring it back from 2
    // to 1.
    model.numberCounter = 2;
    EXPECT_FALSE(key(kDelete, Flags::command));
    EXPECT_FALSE(key(kDelete, Flags::control));
    EXPECT_EQ(model.annotations().size(), 1U);
    EXPECT_TRUE(key(kDelete, Flags::shift));
    EXPECT_TRUE(model.annotations().empty());
    EXPECT_EQ(model.numberCounter, 1);
    EXPECT_FALSE(key(117));
    // Ctrl+Z undoes through the editor's shortcut.
    EXPECT_TRUE(key(kZ, Flags::command));
    EXPECT_EQ(model.annotations().size(), 1U);
}

// The expected moves are in image coordinates, while an arrow key names a direction on the screen.
// With the image turned left, the right arrow has to lower y by 1, since that is what looks like a
// move to the right after the turn. Shift does not enlarge the step.
TEST_F(EditCanvasKeysTest, ArrowsNudgeInScreenDirectionsOneStepEach) {
    select(rectMark({100, 100, 40, 40}));
    const std::vector<std::tuple<ImageRotation, std::uint16_t, QPointF>> cases{
        {ImageRotation::none, kRight, {1, 0}},  {ImageRotation::none, kUp, {0, 1}},
        {ImageRotation::none, kDown, {0, -1}},  {ImageRotation::left, kRight, {0, -1}},
        {ImageRotation::left, kUp, {1, 0}},     {ImageRotation::upsideDown, kLeft, {1, 0}},
        {ImageRotation::right, kRight, {0, 1}},
    };
    std::size_t steps = 0;
    for (const auto& [rotation, code, moved] : cases) {
        SCOPED_TRACE(code);
        model.imageRotation = rotation;
        const QPointF before = boundsAt(0).topLeft();
        EXPECT_TRUE(key(code, Flags::shift));
        EXPECT_EQ(boundsAt(0).topLeft() - before, moved);
        EXPECT_EQ(model.undoStack.size(), ++steps);
    }
    EXPECT_FALSE(key(kRight, Flags::option));
    model.clearSelection();
    EXPECT_FALSE(key(kRight));
}

// The centre of the united bounds lands on the pointer, not the centre of each mark. The counter
// has to end above the highest copied number: it goes from 4 to 6, past badge 5.
TEST_F(EditCanvasKeysTest, PasteCentresOnThePointerAndRaisesTheCounter) {
    model.appendAnnotation(badge({100, 100}, 3));
    model.appendAnnotation(badge({200, 100}, 5));
    model.setSelection({0, 1}, 1);
    ASSERT_TRUE(model.copySelection());
    model.numberCounter = 4;
    host.pointer = QPointF(300, 300);
    EXPECT_TRUE(model.pasteClipboard());
    EXPECT_EQ(model.numberCounter, 6);
    const QRectF pasted = boundsAt(2).united(boundsAt(3));
    EXPECT_EQ(pasted.center(), QPointF(300, 300));
    // Outside the canvas the cascade is pulled 4 inside the edges.
    host.pointer = QPointF(-10, 50);
    // The right edge at 490 may go no further than 496, which cuts the 12 to 6. The bottom at 2
    // has to rise to 4, so the downward 12 turns into 2 upwards.
    EditCanvasModel::annotationClipboard() = {makeAnnotationRef(rectMark({470, 2, 20, 20}))};
    EXPECT_EQ(model.cascadePasteOffset(EditCanvasModel::annotationClipboard()), QPointF(6, 2));
    EXPECT_TRUE(model.pasteClipboard());
    EXPECT_EQ(boundsAt(4), QRectF(476, 4, 20, 20));
}

TEST_F(EditCanvasKeysTest, CopyInOneEditorPasteInTheNext) {
    select(rectMark({100, 100, 40, 40}));
    ASSERT_TRUE(key(kC, Flags::command));
    ::zs::testing::RecordingCanvasHost nextHost;
    // A separate model with its own host finds the marks through the shared clipboard. Pasting
    // leaves the clipboard's own places unchanged, so the second paste computes the same offset as
    // the first.
    EditCanvasModel next{nextHost, store};
    next.setCanvasSize({500, 400});
    EXPECT_TRUE(next.keyDown({kV, Flags::command}));
    EXPECT_EQ(next.annotations().size(), 1U);
    EXPECT_TRUE(next.keyDown({kV, Flags::command}));
    // The copy lands at the same place again.
    EXPECT_EQ(next.annotations()[1]->bounds(), next.annotations()[0]->bounds());
}

TEST_F(EditCanvasKeysTest, NothingWhileATextFieldIsOpen) {
    select(rectMark({100, 100, 40, 40}));
    ::zs::testing::RecordingTextField field;
    model.activeTextField = &field;
    EXPECT_FALSE(key(kC, Flags::command));
    EXPECT_FALSE(key(kRight));
    EXPECT_FALSE(key(kDelete));
    EXPECT_FALSE(key(kA, Flags::command));
    // The field is a local of this test while the model belongs to the fixture and outlives it, so
    // the pointer is dropped before the field is destroyed.
    model.activeTextField = nullptr;
}

TEST_F(EditCanvasKeysTest, InsertedPicturesAreFittedAndKeptInside) {
    model.setCanvasSize({500, 500});
    host.pointer = QPointF(480, 250);
    ASSERT_TRUE(model.insertImage(picture(1000, 500)));
    // The 1000 by 500 picture shrinks to 360 by 180. Centred on x 480 it would reach 660, so it is
    // pulled back until its right edge is 8 inside the canvas; y stays centred, 250 - 90 = 160.
    EXPECT_EQ(boundsAt(0), QRectF(500 - 8 - 360, 160, 360, 180));
    EXPECT_EQ(model.selectedIndexes(), std::set<int>{0});
    host.pointer.reset();
    ASSERT_TRUE(model.insertImage(picture(20, 20)));
    EXPECT_EQ(boundsAt(1), QRectF(240, 240, 20, 20));
    model.setCanvasSize({30, 500});
    ASSERT_TRUE(model.insertImage(picture(20, 20)));
    // Margins of 8 on both sides would leave 14 of the 30 for a picture 20 wide. As that cannot be
    // met, the picture is centred.
    EXPECT_EQ(boundsAt(2).center().x(), 15);
    // A picture without width is refused and records no undo step, so the count stays at the three
    // successful inserts.
    EXPECT_FALSE(model.insertImage(Image(QSizeF(0, 10))));
    EXPECT_EQ(model.undoStack.size(), 3U);
}

TEST_F(EditCanvasKeysTest, AnEmojiAtACornerIsPulled8Inside) {
    EXPECT_FALSE(model.stampEmoji({0, 0}));
    model.styles.currentEmoji = QStringLiteral("\u2B50");
    ASSERT_TRUE(model.stampEmoji({499, 1}));
    // Centred on (499, 1) the 44 wide stamp would cross two edges and is pulled in on both axes.
    // The preview point still keeps the raw position.
    EXPECT_EQ(boundsAt(0), QRectF(500 - 8 - 44, 8, 44, 44));
    EXPECT_EQ(model.gesture.emojiPreviewPoint, QPointF(499, 1));
    EXPECT_EQ(model.primarySelectedIndex(), 0);
}

TEST_F(EditCanvasKeysTest, MovedCopiesKeepWhatTheyPointAt) {
    // The lens moves by (30, -10) but its source centre stays at the old place, so the copy goes
    // on magnifying the same spot.
    const MagnifierAnnotation lens{{200, 150},  40, Qt::red, 3, 2, Image(QSizeF(500, 400)),
                                   std::nullopt};
    const Annotation moved = model.translatedAnnotation(lens, 30, -10);
    EXPECT_EQ(moved.as<MagnifierAnnotation>()->center, QPointF(230, 140));
    EXPECT_EQ(moved.as<MagnifierAnnotation>()->sourceCenter, QPointF(200, 150));

    // A mosaic pasted half outside keeps the part inside, rendered afresh.
    model.setCanvasSize({240, 160});
    model.overrideBaseImage = testing::frozenBase();
    // Shifted by 200 the rectangle spans 220 to 260 on a canvas 240 wide, which leaves 20 of its
    // 40. The new pixels come from the base image set above, hence the different size.
    const MosaicAnnotation mosaic{{20, 20, 40, 40}, picture(40, 40), 8, MosaicStyle::pixelate, 12};
    const Annotation shifted = model.translatedAnnotation(mosaic, 200, 0);
    const auto* out = shifted.as<MosaicAnnotation>();
    EXPECT_EQ(out->rect, QRectF(220, 20, 20, 40));
    EXPECT_NE(out->pixelatedImage.size(), mosaic.pixelatedImage.size());
    // Entirely outside nothing renders: the old pixels move along.
    const Annotation gone = model.translatedAnnotation(mosaic, 500, 0);
    EXPECT_EQ(gone.as<MosaicAnnotation>()->rect, QRectF(520, 20, 40, 40));
}

} // namespace
} // namespace zs
