/*
 * Checks the compact bar of a size slider and round colour swatches, both as built by
 * EditorOptionBarsFake and constructed directly. Layout is compared in y-up coordinates, selection
 * is read as a string of marks, and callbacks are read from the fake's log. The drawing tests
 * render single swatches onto a known background and probe a few pixels. As with the other option
 * bar, building a new one deletes the last.
 */
#include "ColorSizeSubToolbar.h"
#include "EditorOptionBarsFake.h"
#include "HUDSlider.h"
#include "LocalizedBundle.h"
#include "OptionBarPainting.h"
#include "OptionBarTestSupport.h"
#include "ToolTipWindow.h"

#include <QEnterEvent>

namespace zs {
namespace {

using namespace testing;

struct ColorSizeBar : AppearanceTest {
    QWidget host;
    EditorOptionBarsFake editor{&host};
    void SetUp() override {
        AppearanceTest::SetUp();
        host.resize(1000, 600);
    }
};

// Turns a child's Qt geometry into a frame measured from the parent's bottom edge: a 24-high child
// at y 6 in a 36-high bar gives 36 - 6 - 24 = 6. The child must have a parent, which is used
// without a check.
QRectF yUpFrame(const QWidget* child) {
    const QRect g = child->geometry();
    const int h = child->parentWidget()->height();
    return QRectF(g.x(), h - g.y() - g.height(), g.width(), g.height());
}

TEST_F(ColorSizeBar, MarkerBarLaysOutSliderSeparatorAndSwatches) {
    ColorSizeSubToolbar* bar = editor.showColorSizeBar(FakeTool::marker);
    // The parts add up from the left: margin 12, slider 136, gap 8, separator 1, gap 9, so
    // swatches start at 166. Four of them, 18 wide and 23 apart, end at 166 + 69 + 18 = 253, and a
    // margin of 12 makes 265.
    EXPECT_EQ(bar->size(), QSize(265, 36));
    ASSERT_NE(bar->sizeSlider(), nullptr);
    EXPECT_EQ(yUpFrame(bar->sizeSlider()), QRectF(12, 6, 136, 24));
    EXPECT_EQ(yUpFrame(bar->separator()), QRectF(156, 6, 1, 24));
    ASSERT_EQ(bar->colorButtons().size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(yUpFrame(bar->colorButtons()[i]), QRectF(166 + 23 * i, 9, 18, 18));
        EXPECT_EQ(bar->colorButtons()[i]->itemIndex(), i);
    }
    // The picked colour comes after the three palette colours, and it alone carries a tip.
    EXPECT_EQ(bar->colorButtons()[3]->style(), ColorSwatchView::Style::pickedInkBottle);
    EXPECT_EQ(bar->colorButtons()[3]->hoverTip(), localized("tipPickedInkBottle"));
    EXPECT_FALSE(bar->colorButtons()[0]->hoverTip());
    EXPECT_DOUBLE_EQ(bar->sizeSlider()->doubleValue(), 5);
    EXPECT_DOUBLE_EQ(bar->sizeSlider()->maxValue(), 10);

    // One swatch needs 166 + 18 + 12 = 196. With none, the start of the swatches and the right
    // margin remain: 166 + 12 = 178.
    struct Width {
        int swatches;
        double width;
    } widths[] = {{4, 265}, {1, 196}, {0, 178}};
    for (const Width& w : widths)
        EXPECT_DOUBLE_EQ(ColorSizeSubToolbar::preferredWidth(w.swatches), w.width);
}

TEST_F(ColorSizeBar, SelectionFollowsTheCurrentColour) {
    // The picked colour equals the first palette colour when the editor opens: both marked.
    ColorSizeSubToolbar* bar = editor.showColorSizeBar(FakeTool::marker);
    // Captures `bar` by reference, so after the reassignment further down it reads the new bar and
    // not the deleted one.
    auto marks = [&] {
        QString s;
        for (ColorSwatchView* swatch : bar->colorButtons())
            s += swatch->isSelected() ? '1' : '0';
        return s;
    };
    EXPECT_EQ(marks(), "1001");
    // The picked colour equals the first palette colour, so clicking the bottle changes no mark:
    // selection goes by colour, not by the swatch that was clicked.
    click(bar->colorButtons()[3], {9, 9});
    EXPECT_EQ(editor.log.last(), "color " + editor.pickedColorSwatch.name());
    EXPECT_EQ(marks(), "1001");
    click(bar->colorButtons()[2], {9, 9});
    EXPECT_EQ(editor.log.last(), "color #000000");
    EXPECT_EQ(marks(), "0010");

    // A colour that matches no swatch marks none, and the bar still works.
    editor.markerColor = QColor(10, 200, 10);
    bar = editor.showColorSizeBar(FakeTool::marker);
    EXPECT_EQ(marks(), "0000");
    click(bar->colorButtons()[1], {9, 9});
    EXPECT_EQ(marks(), "0100");

    // Channels may differ slightly: 1 step of 255 still matches, 4 steps don't. Alpha is left out
    // of the comparison, and an invalid colour matches nothing, not even another invalid one.
    EXPECT_TRUE(ColorSizeSubToolbar::colorsMatch(QColor(100, 100, 100), QColor(101, 100, 100)));
    EXPECT_FALSE(ColorSizeSubToolbar::colorsMatch(QColor(100, 100, 100), QColor(104, 100, 100)));
    EXPECT_TRUE(ColorSizeSubToolbar::colorsMatch(QColor(1, 2, 3, 10), QColor(1, 2, 3, 255)));
    EXPECT_FALSE(ColorSizeSubToolbar::colorsMatch(QColor(), QColor()));
}

TEST_F(ColorSizeBar, SliderReportsUnroundedSizesInsideAnEdit) {
    ColorSizeSubToolbar* bar = editor.showColorSizeBar(FakeTool::marker);
    HUDSlider* slider = bar->sizeSlider();
    slider->setDoubleValue(3.47);
    // The handler is called directly after the value is set, so this checks the report alone,
    // without an edit around it.
    bar->sizeSliderChanged(slider);
    EXPECT_EQ(editor.log.last(), "size 3.47");
    // Only the text shown to the user is rounded; the reported size keeps its fraction.
    EXPECT_EQ(HUDSlider::valueText(slider->doubleValue()), "3");
    editor.log.clear();
    // One arrow key press is a complete edit: it opens, moves the value by 0.1 from 3.47 to 3.57,
    // and closes.
    sendKey(slider, Qt::Key_Right);
    EXPECT_EQ(editor.log, QStringList({"sizeBegan", "size 3.57", "sizeEnded"}));

    // The magnifier's slider ends at 4.
    bar = editor.showColorSizeBar(FakeTool::magnifier);
    EXPECT_DOUBLE_EQ(bar->sizeSlider()->maxValue(), 4);
    EXPECT_DOUBLE_EQ(bar->currentSize(), 4);
}

TEST_F(ColorSizeBar, WithoutSizesTheSwatchesStartAtTwelve) {
    // An empty size list leaves out the slider and its separator, and no picked colour means no
    // ink bottle. The three palette dots then start at the left margin of 12 instead of 166.
    ColorSizeSubToolbar bar(QRect(0, 0, 120, 36), Qt::white, 3, {}, 10,
                            EditorOptionBarsFake::defaultPalette(), std::nullopt, &host);
    EXPECT_EQ(bar.sizeSlider(), nullptr);
    EXPECT_EQ(bar.separator(), nullptr);
    ASSERT_EQ(bar.colorButtons().size(), 3);
    EXPECT_EQ(yUpFrame(bar.colorButtons()[0]), QRectF(12, 9, 18, 18));
}

TEST_F(ColorSizeBar, LightDotsGetAThinOutline) {
    struct Case {
        const char* name;
        QColor color;
        bool outlined;
    } cases[] = {{"white", Qt::white, true},
                 {"half grey", QColor::fromRgbF(0.5f, 0.5f, 0.5f), true},
                 {"black", Qt::black, false},
                 {"red", QColor(250, 81, 77), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColorSwatchView::needsLightOutline(c.color), c.outlined);
    }
    // Drawn on white: the white dot's outline ring shows at 2 points in.
    ColorSwatchView white(Qt::white, ColorSwatchView::Style::paletteDot, false);
    white.resize(18, 18);
    const QImage image = rendered(white, Qt::white);
    // The probe sits at the top middle of the dot. White on white would read 255, so anything
    // darker must be the outline.
    EXPECT_LT(qRed(image.pixel(9, 2)), 250);
    EXPECT_TRUE(near(image.pixel(9, 9), Qt::white, 2));

    // Selected: inset 1 with the accent ring on the bounds.
    ColorSwatchView selected(Qt::black, ColorSwatchView::Style::paletteDot, true);
    selected.resize(18, 18);
    const QImage ring = rendered(selected, Qt::white);
    // White and black both have equal red and blue, so a clear surplus of blue can only come from
    // the ring.
    EXPECT_GT(qBlue(ring.pixel(9, 0)), qRed(ring.pixel(9, 0)) + 60);
    EXPECT_TRUE(near(ring.pixel(9, 9), Qt::black, 2));
}

TEST_F(ColorSizeBar, InkBottleHoldsThePickedColourBelowItsCap) {
    ColorSwatchView bottle(QColor(0, 200, 0), ColorSwatchView::Style::pickedInkBottle, false);
    bottle.resize(18, 18);
    // On the bar's navy: the ink in the lower part (y-up 5...9, Qt rows 9...13), the cap on
    // top in the bar's light label colour.
    QColor navy = OptionBarPainting::barColor("Color161F35F5");
    // Made opaque so that the corner pixel checked at the end can be compared with this very
    // colour.
    navy.setAlpha(255);
    const QImage image = rendered(bottle, navy);
    EXPECT_GT(qGreen(image.pixel(9, 11)), 150);
    EXPECT_LT(qRed(image.pixel(9, 11)), 80);
    EXPECT_GT(qRed(image.pixel(9, 3)), 150);
    EXPECT_TRUE(near(image.pixel(1, 1), navy, 2));
}

TEST_F(ColorSizeBar, InkBottleTipWaitsAndGoes) {
    ColorSizeSubToolbar* bar = editor.showColorSizeBar(FakeTool::marker);
    host.show();
    ColorSwatchView* bottle = bar->colorButtons()[3];
    QEnterEvent enter({9, 9}, {9, 9}, bottle->mapToGlobal(QPointF(9, 9)));
    QApplication::sendEvent(bottle, &enter);
    // Entering only schedules the tip. Leaving before it appears must cancel that, or it would
    // show up with the pointer elsewhere.
    EXPECT_TRUE(ToolTipWindow::pendingWorkItem());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bottle, &leave);
    EXPECT_FALSE(ToolTipWindow::pendingWorkItem());

    // A palette dot asks for no tip.
    QApplication::sendEvent(bar->colorButtons()[0], &enter);
    EXPECT_FALSE(ToolTipWindow::pendingWorkItem());
    host.hide();
}

} // namespace
} // namespace zs
