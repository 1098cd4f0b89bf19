/*
 * Checks the colour, size and alignment option bar together with its dropdowns and the colour
 * panel that its swatches share. A test sets values on EditorOptionBarsFake, has it build a bar in
 * a host widget, drives the bar's items, then compares widget state with the lines the callbacks
 * left in the fake's log. Each showBar call deletes the bar before it, so pointers taken from an
 * earlier bar must not be used afterwards; SwatchOwnership steps around this to keep two bars
 * alive. The panel, the active swatch and the cancel flag are reached through static calls, so
 * those tests follow one sequence in which every step starts from the state the last one left.
 */
#include "CancelEditManger.h"
#include "ColorPanel.h"
#include "ColorSettingItem.h"
#include "ColorSizeAlignmentSubToolbar.h"
#include "ColorSwatchButton.h"
#include "CustomDropdownView.h"
#include "EditorOptionBarsFake.h"
#include "OptionBarPainting.h"
#include "OptionBarTestSupport.h"

#include <QColorDialog>
#include <QFontMetricsF>
#include <QMenu>
#include <QToolButton>
#include <cmath>

namespace zs {
namespace {

using namespace testing;
using Style = ColorSizeAlignmentSubToolbar::ShowStyle;

// Measures the caption anew with the 13-point medium interface font and rounds up, so the expected
// widths follow whatever font the machine provides instead of fixed pixel counts.
double caption(Style style) {
    const QFontMetricsF metrics(OptionBarPainting::interfaceFont(13, QFont::Medium));
    return std::ceil(metrics.horizontalAdvance(ColorSizeAlignmentSubToolbar::title(style)));
}

// Picks a dropdown entry by triggering its menu action, the same signal path a user's click takes.
// The first matching title wins. If none matches, ADD_FAILURE marks the test as failed but lets it
// run on, so later log comparisons may fail as well.
void choose(SizeSettingItem* item, const QString& title) {
    for (QAction* action : item->dropdown()->dropdownMenu()->actions()) {
        if (action->text() == title) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no entry " << title.toStdString();
}

// The host is declared before the editor because the editor's initializer takes its address, and
// members are built in declaration order and destroyed in reverse.
struct OptionBar : AppearanceTest {
    QWidget host;
    EditorOptionBarsFake editor{&host};
    void SetUp() override {
        AppearanceTest::SetUp();
        // Wide enough that the clamp in optionBarFrame leaves the bars where the tool button puts
        // them; the x check in the first test relies on this.
        host.resize(1200, 700);
    }
    // The bar goes first, while the host and whatever the base fixture set up are still in place.
    void TearDown() override {
        editor.remove();
        AppearanceTest::TearDown();
    }
};

// The constants are sums of the layout's parts: 40 is a margin of 20 at both ends, 41 is a
// separator of 1 with 20 on each side, and 49 is a gap of 6 plus the 43-wide swatch. Text has
// three items and so two separators, hence 82.
TEST_F(OptionBar, WidthsComeFromTheCaptionMetrics) {
    struct Case {
        const char* name;
        QList<Style> styles;
        double expected;
    } cases[] = {
        {"mosaic", {Style::brushSize}, 40 + caption(Style::brushSize) + 76},
        {"shape",
         {Style::color, Style::lineWidth},
         40 + 41 + caption(Style::color) + 49 + caption(Style::lineWidth) + 76},
        {"text",
         {Style::color, Style::fontSize, Style::alignment},
         40 + 82 + caption(Style::color) + caption(Style::fontSize) + caption(Style::alignment) +
             49 + 76 + 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ColorSizeAlignmentSubToolbar::fittingWidth(c.styles), c.expected);
    }
    // 26 is the left margin of 20 plus the gap of 6 between a caption and its control.
    EXPECT_DOUBLE_EQ(ColorSizeAlignmentSubToolbar::labelWidth(Style::color),
                     caption(Style::color) + 26);
    // The editor puts the bar's caption left of the button by exactly that room.
    ColorSizeAlignmentSubToolbar* bar = editor.showBar(FakeTool::rectangle);
    // The bar's x is a whole number, so the expected value is rounded in the same way as in
    // optionBarFrame.
    EXPECT_EQ(bar->x(), std::round(editor.buttonLeft -
                                   ColorSizeAlignmentSubToolbar::labelWidth(Style::color)));
    EXPECT_EQ(bar->height(), 42);
}

// A value with no entry of its own falls back to the first entry and not to the nearest: line
// width 5 shows 2px, font size 22 shows 14px and block size 33 shows 10px.
TEST_F(OptionBar, InitialValuesPickTheirEntryOrTheFirst) {
    struct Case {
        const char* name;
        FakeTool tool;
        double lineWidth, fontSize, blockSize;
        // Zero-based, as the editor keeps it. The fake adds 1 for the bar, so 0 selects Left and 2
        // selects Right.
        int alignment;
        QStringList shown;
    } cases[] = {
        {"text with 20 and left", FakeTool::text, 4, 20, 20, 0, {"20px", "Left"}},
        {"shape with 5 shows the first", FakeTool::arrow, 5, 20, 20, 0, {"2px"}},
        {"shape with 7", FakeTool::pen, 7, 20, 20, 0, {"7px"}},
        {"unknown font size", FakeTool::text, 4, 22, 20, 2, {"14px", "Right"}},
        {"mosaic 40", FakeTool::mosaic, 4, 20, 40, 0, {"40px"}},
        {"mosaic 33", FakeTool::mosaic, 4, 20, 33, 0, {"10px"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings have to be in place before showBar, which copies them into the new bar's
        // initial values.
        editor.lineWidth = c.lineWidth;
        editor.fontSize = c.fontSize;
        editor.mosaicBlockSize = c.blockSize;
        editor.alignmentIndex = c.alignment;
        ColorSizeAlignmentSubToolbar* bar = editor.showBar(c.tool);
        QStringList shown;
        // Items come in the order of the styles. The cast yields null for the colour item, so only
        // the dropdown titles are collected.
        for (QWidget* item : bar->itemViews())
            if (auto* size = qobject_cast<SizeSettingItem*>(item))
                shown << size->dropdown()->selectedItem();
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(OptionBar, ChoicesReachTheirCallbacks) {
    ColorSizeAlignmentSubToolbar* text = editor.showBar(FakeTool::text);
    SizeSettingItem* alignment = text->sizeItem(Style::alignment);
    SizeSettingItem* font = text->sizeItem(Style::fontSize);
    EXPECT_EQ(font->dropdown()->dropdownMenu()->actions().size(), 4);
    EXPECT_EQ(alignment->dropdown()->dropdownMenu()->actions().size(), 3);
    choose(alignment, "Center");
    choose(alignment, "Right");
    choose(font, "36px");
    // Choosing the entry that is already selected still reports, so the log holds fontSize 36
    // twice.
    choose(font, "36px");
    // Alignment is reported one-based: Center is 2 and Right is 3, while the editor's index for
    // them would be 1 and 2.
    EXPECT_EQ(editor.log,
              QStringList({"alignment 2", "alignment 3", "fontSize 36", "fontSize 36"}));
    EXPECT_EQ(alignment->dropdown()->selectedItem(), "Right");
    EXPECT_EQ(alignment->currentSize(), (SizeSettingItem::SelectItem{"Right", 3}));
    // The bar keeps its initial values.
    EXPECT_EQ(text->initialValues().selectedAlignment, 1);

    // No entry matches 5, so the dropdown already shows 2px as its fallback. Choosing 2px must
    // nevertheless report, because the value in use is still 5.
    editor.lineWidth = 5;
    ColorSizeAlignmentSubToolbar* shape = editor.showBar(FakeTool::line);
    editor.log.clear();
    choose(shape->sizeItem(Style::lineWidth), "2px");
    EXPECT_EQ(editor.log, QStringList({"lineWidth 2"}));

    // A title outside the list, and choices with the callback unset, change nothing.
    shape->sizeItem(Style::lineWidth)->dropdownSelectionChanged("9px");
    // With the callback unset a choice must neither crash nor reach the log, which therefore keeps
    // its single line.
    shape->lineWidthChange = nullptr;
    choose(shape->sizeItem(Style::lineWidth), "7px");
    EXPECT_EQ(editor.log, QStringList({"lineWidth 2"}));
}

TEST_F(OptionBar, ItemsAndSeparatorsAreTwentyApart) {
    ColorSizeAlignmentSubToolbar* mosaic = editor.showBar(FakeTool::mosaic);
    EXPECT_TRUE(mosaic->separators().isEmpty());
    // Copied by value, since the next showBar deletes the mosaic bar and its items.
    const QRect only = mosaic->itemViews().front()->geometry();
    EXPECT_EQ(only.left(), 20);
    // QRect::right() is left + width - 1, so the free space to the right needs a further 1 taken
    // off. The same correction appears in the other gap checks here.
    EXPECT_EQ(mosaic->width() - only.right() - 1, 20);
    EXPECT_EQ(only.top(), 8);
    EXPECT_EQ(mosaic->height() - only.bottom() - 1, 8);

    ColorSizeAlignmentSubToolbar* shape = editor.showBar(FakeTool::rectangle);
    // Stops the test before the index accesses below if the separator is missing.
    ASSERT_EQ(shape->separators().size(), 1);
    const QRect first = shape->itemViews()[0]->geometry();
    const QRect rule = shape->separators()[0]->geometry();
    const QRect second = shape->itemViews()[1]->geometry();
    EXPECT_EQ(rule.width(), 1);
    EXPECT_EQ(rule.left() - (first.right() + 1), 20);
    EXPECT_EQ(second.left() - (rule.right() + 1), 20);
    EXPECT_EQ(shape->width() - second.right() - 1, 20);
    EXPECT_EQ(shape->colorItem()->colorButton()->size(), QSize(43, 26));
    EXPECT_EQ(shape->colorItem()->colorButton()->color(), editor.toolColor);
}

// titleLayout gives the title's left edge, the width it may use and a scale of at most 1. In a
// 70-wide view the width left is 70 - 30.5 = 39.5.
TEST_F(OptionBar, LongTitlesShrinkButNeverGrow) {
    const QFont font = OptionBarPainting::interfaceFont(13, QFont::Medium);
    const auto fits = CustomDropdownView::titleLayout({70, 26}, "20px", font);
    EXPECT_DOUBLE_EQ(fits.left, 12);
    EXPECT_DOUBLE_EQ(fits.available, 70 - 12 - 2 - 0.5 - 4 - 12);
    EXPECT_DOUBLE_EQ(fits.scale, 1);
    const auto shrunk = CustomDropdownView::titleLayout({70, 26}, "Zentriert", font);
    EXPECT_LT(shrunk.scale, 1);
    // The scale is the available width divided by the width of the glyphs, so multiplying back
    // must give the available width again.
    EXPECT_NEAR(CustomDropdownView::glyphBounds("Zentriert", font).width() * shrunk.scale,
                shrunk.available, 1e-9);
    EXPECT_DOUBLE_EQ(CustomDropdownView::titleLayout({70, 26}, "", font).scale, 0);
    // By the sum above, a 20-wide view leaves 20 - 30.5 = -10.5. With no room at all the scale is
    // 0 and not negative.
    EXPECT_DOUBLE_EQ(CustomDropdownView::titleLayout({20, 26}, "2px", font).scale, 0);

    // Drawn: no title pixel reaches the arrow's column.
    CustomDropdownView view;
    view.resize(70, 26);
    view.setFont(font);
    view.setSelectedItem("WWWWWWWWWWWW");
    const QImage image = rendered(view);
    // ceil(12 + 39.5) = 52, so the scan below starts at 54 and ends before 55: one column over all
    // 26 rows.
    const int titleEnd = static_cast<int>(std::ceil(fits.left + fits.available));
    for (int y = 0; y < 26; ++y)
        for (int x = titleEnd + 2; x < 70 - 12 - 3; ++x)
            ASSERT_LT(qRed(image.pixel(x, y)), 24) << x << "," << y;
    EXPECT_GT(qRed(image.pixel(70 - 12, 13)), 60); // the chevron's tip
}

// Origins are lower-left corners with y pointing up, so a panel hanging below the pointer has y =
// pointer y - height.
TEST(OptionBarPlacement, PanelBesideThePointerInsideTheVisibleFrame) {
    const QRectF frame(0, 0, 1920, 1050); // y-up: a dock of 30 at the bottom is not counted
    const QSizeF size(300, 400);
    // For a pointer at (500, 600) the wanted origin is (500 + 15, 600 - 400) = (515, 200). At y
    // 100 that would be -300, so the panel stands on the pointer at y 100, as long as 100 + 400
    // fits. In a frame 450 high it doesn't, and -300 is clamped to 0. At x 1800 the right edge
    // gives 1920 - 300 = 1620.
    struct Case {
        const char* name;
        QPointF pointer;
        // Without a frame nothing is clamped or flipped, so even a negative y comes back
        // unchanged.
        std::optional<QRectF> visible;
        QPointF origin;
    } cases[] = {
        {"free space: top-left at 15 right of the pointer", {500, 600}, frame, {515, 200}},
        {"near the bottom: above the pointer", {500, 100}, frame, {515, 100}},
        {"near the bottom, no room above either: clamped",
         {500, 100},
         QRectF(0, 0, 1920, 450),
         {515, 0}},
        {"near the right edge", {1800, 600}, frame, {1620, 200}},
        {"near the top edge", {500, 1040}, frame, {515, 640}},
        {"a frame smaller than the panel: the lower bounds win",
         {50, 50},
         QRectF(10, 20, 100, 100),
         {10, 20}},
        {"no screen: the wanted origin", {1800, 100}, std::nullopt, {1815, -300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColorSwatchButton::panelOrigin(c.pointer, size, c.visible), c.origin);
    }
}

// Keeps several bars alive at once and records which swatch is told that it gained or lost the
// panel.
struct SwatchOwnership : OptionBar {
    QStringList shows;
    ColorSizeAlignmentSubToolbar* bar(FakeTool tool, const QString& name) {
        ColorSizeAlignmentSubToolbar* made = editor.showBar(tool);
        editor.subToolbarView = nullptr; // two bars at once: the test owns them
        made->showColoPickerCallback = [this, name](bool shown) {
            shows << name + (shown ? " true" : " false");
        };
        return made;
    }
    // Deletes the bars still in the host while `shows` exists. A bar that owns the panel reports
    // during its deletion, and members of this struct are destroyed before the host, so leaving
    // the bars to the host's destructor would let that report write to a dead list.
    void TearDown() override {
        qDeleteAll(host.findChildren<ColorSizeAlignmentSubToolbar*>(Qt::FindDirectChildrenOnly));
        OptionBar::TearDown();
    }
};

TEST_F(SwatchOwnership, TheOwnershipTable) {
    // A child widget counts as visible only when its parents are shown, and the panel is a child
    // of the host.
    host.show();
    ColorSizeAlignmentSubToolbar* first = bar(FakeTool::pen, "first");
    ColorSizeAlignmentSubToolbar* second = bar(FakeTool::text, "second");
    // Both bars start at the same height and are 42 high; 60 further down they no longer overlap.
    second->move(first->x(), first->y() + 60);
    ColorSwatchButton* a = first->colorItem()->colorButton();
    ColorSwatchButton* b = second->colorItem()->colorButton();

    a->showColorPanel();
    ColorPanel* panel = ColorPanel::existing();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &host);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(ColorSwatchButton::activeSwatch(), a);
    EXPECT_TRUE(CancelEditManger::shared().isColorPanelActive);
    EXPECT_EQ(panel->color(), editor.toolColor);

    // Pressing again re-aims the panel and never doubles the filter.
    a->showColorPanel();
    EXPECT_EQ(ColorSwatchButton::installedMonitorCount(), 1);

    // Every change in the panel reaches the bar's colorChange at once.
    panel->dialog()->setCurrentColor(QColor(0, 128, 255));
    EXPECT_EQ(editor.log.last(), "color #0080ff");
    EXPECT_EQ(a->color(), QColor(0, 128, 255));

    // A second swatch takes the panel without hiding it.
    b->showColorPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(ColorSwatchButton::activeSwatch(), b);
    EXPECT_EQ(ColorSwatchButton::installedMonitorCount(), 1);
    EXPECT_EQ(b->panelMonitorCount(), 1);
    EXPECT_EQ(a->panelMonitorCount(), 0);
    // The second swatch brings its own colour. The fake only logs colour changes and leaves
    // toolColor alone, so the blue picked for the first swatch must not show up here.
    EXPECT_EQ(panel->color(), editor.toolColor);
    // Both presses on the first swatch report true. On the handover the old owner hears false
    // before the new one hears true.
    EXPECT_EQ(shows, QStringList({"first true", "first true", "first false", "second true"}));

    // The panel's own close: told false, no colour.
    editor.log.clear();
    panel->closeButton()->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(CancelEditManger::shared().isColorPanelActive);
    EXPECT_EQ(ColorSwatchButton::activeSwatch(), nullptr);
    EXPECT_EQ(ColorSwatchButton::installedMonitorCount(), 0);
    EXPECT_EQ(shows.last(), "second false");
    EXPECT_TRUE(editor.log.isEmpty());

    // Removing the bar of the owner hides the panel and clears the flag.
    a->showColorPanel();
    // From here on `first` and its swatch `a` are gone; the panel object itself lives on and is
    // reused below.
    delete first;
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(CancelEditManger::shared().isColorPanelActive);
    EXPECT_EQ(ColorSwatchButton::installedMonitorCount(), 0);
    EXPECT_EQ(shows.last(), "first false");

    // So does taking the bar out of the host.
    b->showColorPanel();
    second->setParent(nullptr);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(CancelEditManger::shared().isColorPanelActive);
    // Without a parent the bar is out of reach of TearDown, which searches the host's children
    // only, so it is deleted here.
    delete second;
    host.hide();
}

// Escape closes the panel only when the key goes to the host's window; a separate top-level widget
// must leave the panel open.
TEST_F(SwatchOwnership, EscapeCommitsInTheHostAndPassesElsewhere) {
    host.show();
    QWidget unrelated;
    unrelated.resize(100, 100);
    unrelated.show();
    ColorSizeAlignmentSubToolbar* shape = bar(FakeTool::rectangle, "shape");
    ColorSwatchButton* swatch = shape->colorItem()->colorButton();

    swatch->showColorPanel();
    ColorPanel* panel = ColorPanel::existing();
    EXPECT_FALSE(sendKey(&unrelated, Qt::Key_Escape) && !panel->isVisible());
    EXPECT_TRUE(panel->isVisible());

    // A change, then Escape in the host: committed once more only when it differs.
    panel->dialog()->setCurrentColor(QColor(10, 20, 30));
    // Drops the line written by the change itself, so anything in the log afterwards could only
    // come from Escape.
    editor.log.clear();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    escape.ignore();
    const bool consumed = qApp->notify(&host, &escape);
    EXPECT_TRUE(consumed);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(editor.log.isEmpty()); // the colour was already the swatch's
    EXPECT_FALSE(CancelEditManger::shared().isColorPanelActive);
    // Closing with Escape keeps the picked colour and doesn't restore the one the panel opened
    // with.
    EXPECT_EQ(swatch->color(), QColor(10, 20, 30));

    // A hidden panel leaves Escape alone.
    EXPECT_EQ(ColorSwatchButton::installedMonitorCount(), 0);
    host.hide();
}

} // namespace
} // namespace zs
