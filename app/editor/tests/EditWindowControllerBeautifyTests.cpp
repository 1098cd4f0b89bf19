/*
 * Checks the editor's beautify mode, first through the static size rules and then through an
 * editor opened on a shown host window. The fixture binds a key to the mode, and the tests press
 * it, call the bar's and picker's callbacks directly and compare three places: the container view,
 * the canvas model and the preference store. The last test also reads pixels of the composed
 * picture.
 */
#include "BeautifyPresetPickerView.h"
#include "BeautifySubToolbar.h"
#include "EditWindowController.h"
#include "EditorHostTest.h"
#include "EditorKeyEvent.h"
#include "EventLoop.h"
#include "PreferenceKeys.h"
#include "Preferences.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace zs {
namespace {

using C = EditWindowController;

// Pins the layout arithmetic without opening an editor. The bar is 193 wide when empty, the first
// preset adds 24 and each further one 32, so 8 presets give 193 + 24 + 7 * 32 = 441. The bar class
// has to agree with the controller on every width.
TEST(EditorBeautifySizes, BarWidthAndPickerRows) {
    const std::pair<int, double> widths[] = {{0, 193}, {1, 217}, {2, 249}, {8, 441}};
    for (const auto& [n, width] : widths) {
        SCOPED_TRACE(n);
        EXPECT_DOUBLE_EQ(C::beautifyBarWidth(n), width);
        EXPECT_DOUBLE_EQ(C::beautifyBarWidth(n), BeautifySubToolbar::preferredWidth(n));
    }
    struct Case {
        int presets;
        int rows;
        int height;
    };
    // Six presets fill a row, with at least one row and at most four. The height is 24 plus 44 a
    // row: 7 presets need 2 rows and 112, while 30 stay at 4 rows and 200. The width is 318
    // throughout.
    const Case pickers[] = {{0, 1, 68},  {1, 1, 68},   {6, 1, 68},
                            {7, 2, 112}, {24, 4, 200}, {30, 4, 200}};
    for (const Case& c : pickers) {
        SCOPED_TRACE(c.presets);
        EXPECT_EQ(C::beautifyPresetPickerRows(c.presets), c.rows);
        EXPECT_EQ(C::beautifyPresetPickerSize(c.presets), QSize(318, c.height));
    }
    // Stored sizes are held between 6 and 60. NaN has its own case because it compares false with
    // both bounds, so a plain clamp would let it through; it becomes 24.
    const std::pair<double, double> shadows[] = {
        {100, 60}, {3, 6}, {24, 24}, {std::numeric_limits<double>::quiet_NaN(), 24}};
    for (const auto& [stored, used] : shadows)
        EXPECT_DOUBLE_EQ(C::clampedBeautifyShadowSize(stored), used);
}

/// A shown 400 x 300 window with a selection view and an editor over (100, 60, 200, 120).
class EditorBeautifyTest : public testing::HostedEditorTest {
protected:
    void SetUp() override { showHost(QSize(400, 300), Qt::darkCyan, QRectF(100, 60, 200, 120)); }

    // Preferences that the editor should find on opening must be in the store before this call.
    void open() {
        // The strip carries no beautify item: B switches the mode.
        const std::string json = R"({"overrides": {
            "toolbar.beautify": {"binding": {"keyCode": 11, "modifiers": 0}}}})";
        overrideShortcuts(json);
        CaptureEditor::Setup s = hostSetup();
        s.screen = QGuiApplication::primaryScreen();
        openEditor(std::move(s), false);
    }

    // Toggles the mode, so a second press leaves it. The assertion returns only from this helper;
    // the calling test runs on after a failure.
    void pressBeautify() {
        EditorKeyEvent event;
        event.keyCode = 11;
        ASSERT_TRUE(editor->handleShortcutKey(event));
    }

    // Null while the mode is off or another bar is shown. It asks the editor each time, because
    // leaving the mode takes the bar away.
    BeautifySubToolbar* bar() {
        return qobject_cast<BeautifySubToolbar*>(editor->beautifySubToolbarView());
    }
};

// The stored 100 is limited on the way into the view. The second press must clear the preset and
// corner radius from the views, yet the editor has to remember the choice for the third press.
TEST_F(EditorBeautifyTest, AStoredShadowOf100IsFramedAs60AndOffAndOnKeepsThePreset) {
    store.setDouble(PreferenceKeys::lastBeautifyShadowSize, 100);
    open();
    pressBeautify();
    ASSERT_TRUE(editor->isBeautifyActive());
    EXPECT_TRUE(store.boolean(PreferenceKeys::lastBeautifyEnabled));
    EXPECT_DOUBLE_EQ(editor->beautifyContainerView()->shadowSize(), 60);
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->height(), 36);
    EXPECT_EQ(editor->canvasView()->model().beautifyCornerRadius, 12.0);
    EXPECT_TRUE(editor->canvasView()->model().externalBaseImage);
    // The selection as shown grows by the frame.
    EXPECT_GT(editor->beautifiedSelectionRect().width(), 200);

    const BeautifyPreset gradient = BeautifyPreset::toolbarDefaults().at(3);
    editor->applyBeautifyPreset(gradient);
    EXPECT_EQ(bar()->currentPresetID, gradient.id);
    pressBeautify();
    EXPECT_FALSE(editor->isBeautifyActive());
    EXPECT_EQ(bar(), nullptr);
    EXPECT_FALSE(editor->beautifyContainerView()->beautifyPreset());
    EXPECT_FALSE(editor->canvasView()->model().beautifyCornerRadius);
    pressBeautify();
    ASSERT_TRUE(editor->currentBeautifyPreset());
    EXPECT_EQ(editor->currentBeautifyPreset()->id, gradient.id);
    EXPECT_DOUBLE_EQ(editor->beautifyContainerView()->shadowSize(), 60);
}

// A loaded wallpaper arrives with the id of its preset and may be shown only while that preset is
// the current one.
TEST_F(EditorBeautifyTest, AWallpaperFollowedAtOnceByAGradientNeverShowsTheWallpaper) {
    open();
    pressBeautify();
    editor->applyBeautifyPreset(BeautifyPreset::wallpaper());
    const BeautifyPreset gradient = BeautifyPreset::toolbarDefaults().at(2);
    editor->applyBeautifyPreset(gradient);
    // The wallpaper's late result, however it arrives.
    QImage wallpaper(64, 64, QImage::Format_RGB32);
    wallpaper.fill(Qt::red);
    editor->wallpaperDidLoad(wallpaper, BeautifyPreset::wallpaper().id);
    // The condition never holds, so events run for the full 300 ms and a load still under way has
    // time to report as well.
    testing::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(editor->beautifyContainerView()->wallpaperImage());
    EXPECT_EQ(editor->beautifyContainerView()->beautifyPreset()->id, gradient.id);

    // The counterpart: the same image and id are accepted once the wallpaper is current, so the
    // refusal above came from the changed preset.
    editor->applyBeautifyPreset(BeautifyPreset::wallpaper());
    editor->wallpaperDidLoad(wallpaper, BeautifyPreset::wallpaper().id);
    EXPECT_TRUE(editor->beautifyContainerView()->wallpaperImage());
}

// Between began and ended a change reaches only the view; the end writes the last value, here 42,
// to the store.
TEST_F(EditorBeautifyTest, TheSliderStoresTheShadowOnceAtTheEndOfADrag) {
    open();
    pressBeautify();
    ASSERT_NE(bar(), nullptr);
    // With the key removed, a value found during the drag could only have been written by the drag
    // itself.
    store.remove(PreferenceKeys::lastBeautifyShadowSize);
    bar()->onShadowSizeEditingBegan();
    for (double size : {30.0, 36.0, 42.0})
        bar()->onShadowSizeChanged(size);
    EXPECT_FALSE(store.object(PreferenceKeys::lastBeautifyShadowSize));
    EXPECT_DOUBLE_EQ(editor->beautifyContainerView()->shadowSize(), 42);
    bar()->onShadowSizeEditingEnded();
    EXPECT_DOUBLE_EQ(store.doubleValue(PreferenceKeys::lastBeautifyShadowSize), 42.0);
    EXPECT_FALSE(editor->isAdjustingBeautifyShadowSize());
    // Outside a drag each change is stored at once.
    bar()->onShadowSizeChanged(12);
    EXPECT_DOUBLE_EQ(store.doubleValue(PreferenceKeys::lastBeautifyShadowSize), 12.0);
}

// One pick has to update the current preset, the bar's selection and quick list, both stored keys,
// and close the popover.
TEST_F(EditorBeautifyTest, APickInTheFullPickerJoinsTheQuickPresetsAndIsStored) {
    open();
    pressBeautify();
    ASSERT_NE(bar(), nullptr);
    const std::size_t before = bar()->presets.size();
    BeautifyPresetPickerView* picker = editor->showBeautifyPresetPicker(nullptr, bar());
    ASSERT_NE(picker, nullptr);
    // Read before the pick, because the pick changes the bar's list from which the offer is worked
    // out.
    const std::vector<BeautifyPreset> more = BeautifyPreset::presets(bar()->presets);
    ASSERT_FALSE(more.empty());
    EXPECT_EQ(picker->size(), C::beautifyPresetPickerSize(int(more.size())));
    const BeautifyPreset chosen = more.back();
    picker->onPresetSelected(chosen);
    EXPECT_EQ(editor->currentBeautifyPreset()->id, chosen.id);
    EXPECT_EQ(bar()->currentPresetID, chosen.id);
    bool joined = false;
    for (const BeautifyPreset& p : bar()->presets)
        joined = joined || p.id == chosen.id;
    EXPECT_TRUE(joined);
    // The bar may shrink to 8 presets but no further: 10 before allow 8 after, while 5 before must
    // stay at least 5.
    EXPECT_GE(bar()->presets.size(), std::min<std::size_t>(before, 8));
    const auto stored = store.stringArray(PreferenceKeys::beautifyToolbarPresetIDs);
    ASSERT_TRUE(stored);
    EXPECT_NE(std::find(stored->begin(), stored->end(), chosen.id), stored->end());
    EXPECT_EQ(store.string(PreferenceKeys::lastBeautifyPresetID), chosen.id);
    EXPECT_EQ(editor->beautifyPresetPopover(), nullptr);
}

TEST_F(EditorBeautifyTest, TheConfirmedPictureIsFramedOnTheGradient) {
    open();
    pressBeautify();
    const BeautifyPreset gradient = BeautifyPreset::toolbarDefaults().at(3);
    editor->applyBeautifyPreset(gradient);
    const std::optional<Image> framed = editor->composedImage();
    ASSERT_TRUE(framed);
    const std::optional<QImage> pixels = framed->bestCGImage();
    ASSERT_TRUE(pixels);
    // The sample points come from the picture's own pixel size, so the middle is right even when a
    // unit covers several pixels.
    const QImage& picture = *pixels;
    // The frame's padding and shadow around the 200 x 120 capture.
    EXPECT_GT(framed->size().width(), 200);
    EXPECT_GT(framed->size().height(), 120);
    // The middle keeps the capture; the corner shows the background, not the capture.
    const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_EQ(middle.rgb(), QColor(Qt::darkCyan).rgb());
    EXPECT_NE(picture.pixelColor(2, 2).rgb(), QColor(Qt::darkCyan).rgb());
    // Leaves the picture in the build directory for viewing; the result of the write does not
    // affect the test.
    picture.save(QStringLiteral(ZS_BINARY_DIR "/beautify-framed.png"));
}

} // namespace
} // namespace zs
