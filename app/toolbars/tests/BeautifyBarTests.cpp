/*
 * Checks the preset bar, its swatches and the larger preset picker by geometry, by reported events
 * and by sampled pixels. The bar is opened through EditorPickersFake, whose log records what the
 * bar reports, while pickers and single swatches are built directly. Expected frames are written
 * with y growing upwards and compared through yUpFrame. The wallpaper test swaps in a shared fake
 * source and has to put the shared state back before it ends.
 */
#include "BeautifyPresetPickerView.h"
#include "BeautifyRenderer.h"
#include "BeautifySubToolbar.h"
#include "EditorPickersFake.h"
#include "EventLoop.h"
#include "FakeDesktopWallpaper.h"
#include "LocalizedBundle.h"
#include "OptionBarPainting.h"
#include "OptionBarTestSupport.h"

namespace zs {
namespace {

using namespace testing;

// Converts Qt's top-left geometry to a bottom-left origin using the parent's height. In a 200-high
// picker a 32-high swatch at Qt y = 18 comes out at 200 - 18 - 32 = 150.
QRectF yUpFrame(const QWidget* child) {
    const QRect g = child->geometry();
    const int h = child->parentWidget()->height();
    return QRectF(g.x(), h - g.y() - g.height(), g.width(), g.height());
}

// Draws a lone swatch without a bar or an editor. The ground is white, so pixels the swatch leaves
// uncovered read as white.
QImage drawnSwatch(const BeautifyPreset& preset, bool selected, int side,
                   std::optional<QImage> thumbnail = std::nullopt) {
    BeautifySwatchView swatch(preset, selected);
    swatch.resize(side, side);
    swatch.setWallpaperThumbnail(std::move(thumbnail));
    return rendered(swatch, Qt::white);
}

// The editor keeps to a host declared before it; members are destroyed in reverse order, so the
// host outlives the editor.
struct BeautifyBar : AppearanceTest {
    QWidget host;
    EditorPickersFake editor{&host};
    void SetUp() override {
        AppearanceTest::SetUp();
        host.resize(1200, 700);
    }
};

// For 10 presets the swatches end at 12 + 240 + 72 = 324, the more button spans 330 to 360, the
// rule stands at 366 and the slider spans 373 to 493; a margin of 12 makes 505. One preset gives
// 217. None gives 193, just one swatch less, so no negative gap is counted.
TEST_F(BeautifyBar, WidthsAndFramesFollowThePresetCount) {
    struct Width {
        int presets;
        double width;
    } widths[] = {{10, 505}, {1, 217}, {0, 193}};
    for (const Width& w : widths)
        EXPECT_DOUBLE_EQ(BeautifySubToolbar::preferredWidth(w.presets), w.width);

    BeautifySubToolbar* bar = editor.showBeautifySubToolbar();
    ASSERT_EQ(bar->presets.size(), 10u);
    EXPECT_EQ(bar->size(), QSize(505, 36));
    ASSERT_EQ(bar->swatchButtons().size(), 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(yUpFrame(bar->swatchButtons()[i]), QRectF(12 + 32 * i, 6, 24, 24));
        EXPECT_EQ(bar->swatchButtons()[i]->toolTip(), bar->presets[i].displayName);
    }
    // Right edge of the last of ten swatches; the frames below are chained from it, so a wrong gap
    // shows up in each frame after it.
    const double x = 12 + 24 * 10 + 8 * 9;
    const QRectF more(x + 6, 3, 30, 30);
    const QRectF rule(more.right() + 6, 6, 1, 24);
    const QRectF slider(rule.x() + 7, 8, 120, 20);
    EXPECT_EQ(yUpFrame(bar->moreButton()), more);
    EXPECT_EQ(yUpFrame(bar->separator()), rule);
    EXPECT_EQ(yUpFrame(bar->shadowSizeSlider()), slider);
    EXPECT_EQ(bar->shadowSizeSlider()->toolTip(), localized("beautifyShadowSizeHint"));
    EXPECT_EQ(bar->moreButton()->toolTip(), localized("tipMoreBeautifyPresets"));

    // Another count moves only the swatches.
    bar->presets.resize(4);
    // Changing the presets does nothing visible by itself; the swatches are rebuilt by this call.
    bar->reloadSwatches();
    EXPECT_EQ(bar->swatchButtons().size(), 4);
    EXPECT_EQ(yUpFrame(bar->moreButton()), more);
    EXPECT_EQ(yUpFrame(bar->separator()), rule);
    EXPECT_EQ(yUpFrame(bar->shadowSizeSlider()), slider);
}

TEST_F(BeautifyBar, SelectionAndTheMoreButton) {
    BeautifySubToolbar* bar = editor.showBeautifySubToolbar();
    // One digit per swatch in bar order, so a failure prints the whole row and a second marked
    // swatch cannot go unnoticed.
    auto marks = [&] {
        QString s;
        for (BeautifySwatchView* swatch : bar->swatchButtons())
            s += swatch->isSelected() ? '1' : '0';
        return s;
    };
    // The more button is active only when a preset is in use and the bar has no swatch for it;
    // with no preset at all it stays inactive.
    struct Case {
        const char* name;
        std::optional<std::string> id;
        QString marks;
        bool moreActive;
    } cases[] = {
        {"no preset in use", std::nullopt, "0000000000", false},
        {"the wallpaper", "wallpaper", "0100000000", false},
        {"a preset not on the bar", BeautifyPreset::extendedGradients().front().id, "0000000000",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->currentPresetID = c.id;
        // Setting the id is not enough, the marks are refreshed here.
        bar->updateSelection();
        EXPECT_EQ(marks(), c.marks);
        EXPECT_EQ(bar->moreButton()->isActive(), c.moreActive);
    }
    // A click marks, reports, and reports again on the selected swatch.
    editor.log.clear();
    click(bar->swatchButtons()[3], {12, 12});
    click(bar->swatchButtons()[3], {12, 12});
    const QString id = QString::fromStdString(bar->presets[3].id);
    EXPECT_EQ(editor.log, QStringList({"apply " + id, "apply " + id}));
    EXPECT_EQ(marks(), "0001000000");
    // The last case above left the button active, so this also shows that a click on a swatch
    // turns it off.
    EXPECT_FALSE(bar->moreButton()->isActive());
}

// Values outside the range are pulled to the nearest end, 3 to 6 and 100 to 60, while 24 passes
// unchanged. The comparison uses the slider's own text form.
TEST_F(BeautifyBar, TheSliderHoldsTheShadowSizeInSixToSixty) {
    struct Case {
        double initial, shown;
    } cases[] = {{3, 6}, {100, 60}, {24, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        editor.shadowSize = c.initial;
        BeautifySubToolbar* bar = editor.showBeautifySubToolbar();
        EXPECT_EQ(HUDSlider::valueText(bar->shadowSizeSlider()->doubleValue()),
                  QString::number(c.shown));
    }
    // Starting just below the top makes the first key press hit the limit and the second start
    // from it. Both must give a full began, value, ended sequence, even though the second cannot
    // raise the value.
    editor.shadowSize = 59.9;
    BeautifySubToolbar* bar = editor.showBeautifySubToolbar();
    // Drops whatever opening the bar may have logged, so the list compared below holds the key
    // presses alone.
    editor.log.clear();
    sendKey(bar->shadowSizeSlider(), Qt::Key_Up, Qt::ShiftModifier);
    sendKey(bar->shadowSizeSlider(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(editor.log, QStringList({"shadowBegan", "shadow 60", "shadowEnded", "shadowBegan",
                                       "shadow 60", "shadowEnded"}));
    bar->shadowSizeSlider()->setDoubleValue(0);
    // The handler is called directly, and the value it reports has to respect the lower limit as
    // well.
    bar->shadowSizeSliderChanged(bar->shadowSizeSlider());
    EXPECT_EQ(editor.log.last(), "shadow 6");
}

// Six swatches fit in a row and each further row adds 44 to the 68 of the first: 7 presets need
// two rows, 112, and 14 need three, 156. From 24 on the height stays at 200, because no more than
// four rows are shown; an empty picker keeps the height of one row.
TEST_F(BeautifyBar, PickerGridFramesAndItsLimit) {
    struct Size {
        int presets;
        QSize size;
    } sizes[] = {{0, {318, 68}},   {6, {318, 68}},   {7, {318, 112}},
                 {14, {318, 156}}, {24, {318, 200}}, {30, {318, 200}}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(s.presets);
        EXPECT_EQ(BeautifyPresetPickerView::preferredSize(s.presets), s.size);
    }
    std::vector<BeautifyPreset> many = BeautifyPreset::allPresets();
    many.insert(many.end(), BeautifyPreset::allPresets().begin(),
                BeautifyPreset::allPresets().end());
    // Without more presets than the limit, the count of 24 below would prove nothing.
    ASSERT_GT(many.size(), 24u);
    BeautifyPresetPickerView picker(QRect(QPoint(0, 0), QSize(318, 200)), many, nullptr,
                                    std::nullopt);
    picker.buildSwatches();
    ASSERT_EQ(picker.swatchViews().size(), 24);
    // Both ends of the first row, the start of the second and the last place. Index 23 is column
    // 5, row 3, so x = 18 + 250 = 268 and y = 150 - 132 = 18.
    for (int i : {0, 5, 6, 23}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(yUpFrame(picker.swatchViews()[i]),
                  QRectF(18 + 50 * (i % 6), 150 - 44 * (i / 6), 32, 32));
    }
    BeautifyPresetPickerView empty(QRect(0, 0, 318, 68), {}, nullptr, std::nullopt);
    empty.buildSwatches();
    EXPECT_TRUE(empty.swatchViews().isEmpty());
}

// The order matters to a handler that reads the picker: the new mark has to be set and the old one
// removed by the time it runs. The flag is therefore computed inside the callback and not after
// the click.
TEST_F(BeautifyBar, APickerClickMarksTheSwatchBeforeReporting) {
    const std::vector<BeautifyPreset> more = BeautifyPreset::extendedGradients();
    BeautifyPresetPickerView picker(
        QRect(QPoint(0, 0), BeautifyPresetPickerView::preferredSize(static_cast<int>(more.size()))),
        more, nullptr, more[0].id);
    picker.buildSwatches();
    EXPECT_TRUE(picker.swatchViews()[0]->isSelected());
    // Starts as false, so the test also fails if the callback never runs.
    bool markedFirst = false;
    std::string reported;
    picker.onPresetSelected = [&](const BeautifyPreset& p) {
        reported = p.id;
        markedFirst =
            picker.swatchViews()[2]->isSelected() && !picker.swatchViews()[0]->isSelected();
    };
    click(picker.swatchViews()[2], {16, 16});
    EXPECT_EQ(reported, more[2].id);
    EXPECT_TRUE(markedFirst);
    // Clearing the id has to remove the mark the click left.
    picker.setSelectedPresetID(std::nullopt);
    for (BeautifySwatchView* swatch : picker.swatchViews())
        EXPECT_FALSE(swatch->isSelected());
}

// Colours are sampled at single pixels of a 24 × 24 picture, counted from the top left. The
// tolerance is 2 where a flat colour is expected and larger near antialiased edges.
TEST_F(BeautifyBar, SwatchDrawing) {
    // The checkerboard: 4-point cells from the square's bottom-left corner, 0.88 then 0.72.
    const QImage checker = drawnSwatch(BeautifyPreset::transparent(), false, 24);
    EXPECT_TRUE(near(checker.pixel(12, 11), QColor::fromRgbF(0.88f, 0.88f, 0.88f), 2));
    // One cell to the left of the first sample, and the next line one cell below it, so both must
    // show the other grey.
    EXPECT_TRUE(near(checker.pixel(8, 11), QColor::fromRgbF(0.72f, 0.72f, 0.72f), 2));
    EXPECT_TRUE(near(checker.pixel(12, 15), QColor::fromRgbF(0.72f, 0.72f, 0.72f), 2));

    // The placeholder: sky over the upper half, ground below.
    const QImage placeholder = drawnSwatch(BeautifyPreset::wallpaper(), false, 24);
    // Rows 7 and 17 lie on either side of the middle at 12, clear of the horizon.
    EXPECT_TRUE(near(placeholder.pixel(12, 7), BeautifySwatchView::placeholderSky(), 2));
    EXPECT_TRUE(near(placeholder.pixel(12, 17), BeautifySwatchView::placeholderGround(), 2));

    // A delivered picture is drawn upright: its top row on top.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // Red fills rows 0 to 3 and blue stays in rows 4 to 7, so a picture drawn upside down would
    // swap the two checks below.
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 4; ++y)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    const QImage upright = drawnSwatch(BeautifyPreset::wallpaper(), false, 24, picture);
    EXPECT_GT(qRed(upright.pixel(12, 6)), 200);
    EXPECT_GT(qBlue(upright.pixel(12, 18)), 200);

    // A gradient at 0° runs from the start colour on the left to the end colour on the right.
    BeautifyPreset gradient;
    gradient.id = "test";
    gradient.startColor = Qt::red;
    gradient.endColor = Qt::blue;
    gradient.angleDegrees = 0;
    const QImage across = drawnSwatch(gradient, false, 24);
    // A margin of 100 between the channels leaves room for the mixing that a gradient has even
    // near its ends.
    EXPECT_GT(qRed(across.pixel(4, 12)), qBlue(across.pixel(4, 12)) + 100);
    EXPECT_GT(qBlue(across.pixel(20, 12)), qRed(across.pixel(20, 12)) + 100);
    gradient.angleDegrees = 90; // bottom to top
    const QImage up = drawnSwatch(gradient, false, 24);
    // Image rows count downwards, so row 20 is near the bottom, where the start colour belongs.
    EXPECT_GT(qRed(up.pixel(12, 20)), qBlue(up.pixel(12, 20)) + 100);
    EXPECT_GT(qBlue(up.pixel(12, 4)), qRed(up.pixel(12, 4)) + 100);

    // Selected: the circle reaches 1 point from the edge, inside the 2-point accent ring.
    const QImage plain = drawnSwatch(BeautifyPreset::wallpaper(), false, 24);
    const QImage selected = drawnSwatch(BeautifyPreset::wallpaper(), true, 24);
    const QColor accent = OptionBarPainting::color("Color2B6EE5");
    // The same pixel is white on the unselected swatch, which ties the ring to the selected state.
    EXPECT_TRUE(near(selected.pixel(12, 0), accent, 40));
    EXPECT_TRUE(near(plain.pixel(12, 0), Qt::white, 3));
    EXPECT_TRUE(near(selected.pixel(12, 2), BeautifySwatchView::placeholderSky(), 30));
}

// The picture is delivered through the event loop, never inside the call that opens the bar. The
// second half replaces swatches while the fake is holding back and then lets it go.
TEST_F(BeautifyBar, TheWallpaperArrivesLaterAndOnlyForALiveSwatch) {
    // A picture cached by an earlier test could otherwise be used in place of the fake's.
    BeautifyRenderer::resetWallpaperCacheForTesting();
    auto fake = std::make_shared<FakeDesktopWallpaper>();
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    WallpaperSource source;
    source.file = "/nowhere/wallpaper.png";
    fake->nextSource = source;
    fake->picture = picture;
    // Installed before the bar opens, because the bar's swatches ask for the wallpaper from then
    // on.
    DesktopWallpaper::setSharedForTesting(fake);

    host.show();
    BeautifySubToolbar* bar = editor.showBeautifySubToolbar();
    // Second on the bar, the same place the selection test marks for the wallpaper id.
    BeautifySwatchView* wallpaper = bar->swatchButtons()[1];
    ASSERT_TRUE(wallpaper->preset().isWallpaper);
    EXPECT_FALSE(wallpaper->wallpaperThumbnail()) << "never delivered before returning";
    ASSERT_TRUE(runEventsUntil([&] { return wallpaper->wallpaperThumbnail().has_value(); }));
    EXPECT_EQ(wallpaper->wallpaperThumbnail()->pixel(0, 0), picture.pixel(0, 0));

    // A swatch gone before its delivery is not touched.
    fake->hold();
    bar->reloadSwatches();
    // The second call discards the swatches made by the first while the fake is still held.
    bar->reloadSwatches();
    fake->release();
    // The condition is never true, so events run for the full 100 ms. No expectation follows:
    // touching a destroyed swatch would show as a crash.
    runEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    // The fake and the cached magenta picture are both removed, so later tests do not meet them.
    DesktopWallpaper::setSharedForTesting(nullptr);
    BeautifyRenderer::resetWallpaperCacheForTesting();
    host.hide();
}

} // namespace
} // namespace zs
