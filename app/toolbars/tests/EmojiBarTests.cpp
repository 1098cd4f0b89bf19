/*
 * Checks the emoji bar, the emoji grid picker and the single cell both draw with, through real
 * widgets that are never shown on a screen. Geometry is stated with y counted up from the bottom
 * and converted before comparing, selection is read back cell by cell, and painting is judged from
 * pixels of an offscreen image. The bar tests get their bar from the fake editor, while the picker
 * and cell tests build the widget directly. Callbacks are recorded to show that a press reports an
 * emoji without moving the marks.
 */
#include "EditorPickersFake.h"
#include "EmojiChoiceView.h"
#include "EmojiPickerView.h"
#include "EmojiSubToolbar.h"
#include "LocalizedBundle.h"
#include "OptionBarTestSupport.h"

#include <QFontMetricsF>

namespace zs {
namespace {

using namespace testing;

// Qt counts y down from the parent's top, so the distance from the bottom is parent height minus
// top minus own height. In a parent 36 high, a child at y 3 and 30 tall gives 36 - 3 - 30 = 3. The
// child must have a parent widget.
QRectF yUpFrame(const QWidget* child) {
    const QRect g = child->geometry();
    const int h = child->parentWidget()->height();
    return QRectF(g.x(), h - g.y() - g.height(), g.width(), g.height());
}

// The editor keeps a pointer to the host, so the host has to be declared first: it is then built
// before the editor and destroyed after it.
struct EmojiBar : AppearanceTest {
    QWidget host;
    EditorPickersFake editor{&host};
    void SetUp() override {
        // This override replaces the base SetUp, so without the call the defaults would not be
        // reset nor the light appearance forced.
        AppearanceTest::SetUp();
        host.resize(1200, 700);
    }
};

TEST_F(EmojiBar, TenCellsAndTheMoreButton) {
    EmojiSubToolbar* bar = editor.showEmojiSubToolbar();
    EXPECT_EQ(bar->emojis, EmojiSubToolbar::defaultQuickEmojis());
    ASSERT_EQ(bar->emojiViews().size(), 10);
    // Cells are 30 wide at a pitch of 34, which leaves gaps of 4. The last one starts at 8 + 34 *
    // 9 = 314 and ends at 344, and the more button follows 8 further on, at 352.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(yUpFrame(bar->emojiViews()[i]), QRectF(8 + 34 * i, 3, 30, 30));
    EXPECT_EQ(yUpFrame(bar->emojiViews()[9]).right(), 344);
    EXPECT_EQ(yUpFrame(bar->moreButton()), QRectF(352, 3, 30, 30));
    EXPECT_EQ(bar->moreButton()->toolTip(), localized("tipMoreEmoji"));
    EXPECT_EQ(bar->emojiViews()[0]->fontSize(), 19);

    // Twelve given, ten shown; none leaves the more button alone where it was.
    bar->emojis = EmojiSubToolbar::defaultQuickEmojis() + QStringList{"🎉", "💡"};
    bar->reloadEmojiViews();
    EXPECT_EQ(bar->emojiViews().size(), 10);
    bar->emojis.clear();
    bar->reloadEmojiViews();
    EXPECT_TRUE(bar->emojiViews().isEmpty());
    EXPECT_EQ(yUpFrame(bar->moreButton()), QRectF(352, 3, 30, 30));
}

TEST_F(EmojiBar, MarksChangeOnlyThroughSetSelectedEmoji) {
    // Set before the bar is shown, so the bar has to pick up its first mark from the editor: index
    // 2 gives the third '1' position.
    editor.currentEmoji = EmojiSubToolbar::defaultQuickEmojis()[2];
    EmojiSubToolbar* bar = editor.showEmojiSubToolbar();
    // Asks the bar for its cells on each call, so the string shows the state at that moment, one
    // digit per cell from left to right.
    auto marks = [&] {
        QString s;
        for (EmojiChoiceView* cell : bar->emojiViews())
            s += cell->isSelected() ? '1' : '0';
        return s;
    };
    EXPECT_EQ(marks(), "0010000000");
    // A press reports at once; with the callback the bar's marks stay until told.
    QStringList pressed;
    bar->onEmojiSelected = [&](const QString& e) { pressed << e; };
    sendMouse(bar->emojiViews()[5], QEvent::MouseButtonPress, {15, 15});
    EXPECT_EQ(pressed, QStringList({EmojiSubToolbar::defaultQuickEmojis()[5]}));
    EXPECT_EQ(marks(), "0010000000");
    bar->setSelectedEmoji(EmojiSubToolbar::defaultQuickEmojis()[5]);
    EXPECT_EQ(marks(), "0000010000");
    // An emoji that is not among the ten is accepted, and it clears the old mark instead of
    // leaving it.
    bar->setSelectedEmoji(QStringLiteral("🦄"));
    EXPECT_EQ(marks(), "0000000000");
    // Marks a cell again first, so that passing nullopt has something to clear.
    bar->setSelectedEmoji(EmojiSubToolbar::defaultQuickEmojis()[0]);
    bar->setSelectedEmoji(std::nullopt);
    EXPECT_EQ(marks(), "0000000000");
    EXPECT_FALSE(bar->moreButton()->isActive());
}

TEST_F(EmojiBar, GridFramesAndItsLimit) {
    EXPECT_EQ(EmojiPickerView::gridEmojis().size(), 40);
    // The comparison includes U+FE0F, so a bare star without its variation selector would fail
    // here.
    EXPECT_EQ(EmojiPickerView::gridEmojis()[25], QString::fromUtf8("\u2B50\uFE0F"));
    // 43 emojis go in and 40 cells must come out, so the last three are dropped.
    QStringList many = EmojiPickerView::gridEmojis() + QStringList{"🦄", "🐙", "🌵"};
    EmojiPickerView picker(QRect(QPoint(0, 0), EmojiPickerView::preferredSize()), many,
                           EmojiPickerView::gridEmojis()[9]);
    picker.buildGrid();
    ASSERT_EQ(picker.choiceViews().size(), 40);
    // Both ends of the first row, the start of the second and the very last cell. Index 39 is
    // column 7, row 4, so its y-up frame starts at x 44.5 + 399 = 443.5 and y 178 - 160 = 18.
    for (int i : {0, 7, 8, 39}) {
        SCOPED_TRACE(i);
        const QRectF expected(44.5 + 57 * (i % 8), 178 - 40 * (i / 8), 32, 32);
        // Flips the frame within the picker's height of 226: the first row's 178 becomes 226 - 178
        // - 32 = 16 from the top. Widget geometry is whole numbers, so toRect rounds x 44.5 to 45.
        EXPECT_EQ(picker.choiceViews()[i]->geometry(),
                  QRectF(expected.x(), 226 - expected.y() - 32, 32, 32).toRect());
    }
    EXPECT_TRUE(picker.choiceViews()[9]->isSelected());
    EXPECT_EQ(picker.choiceViews()[9]->fontSize(), 23);
    // A click only reports: the grid keeps its marks.
    QString reported;
    picker.onEmojiSelected = [&](const QString& e) { reported = e; };
    sendMouse(picker.choiceViews()[3], QEvent::MouseButtonPress, {16, 16});
    EXPECT_EQ(reported, many[3]);
    EXPECT_FALSE(picker.choiceViews()[3]->isSelected());
    EXPECT_TRUE(picker.choiceViews()[9]->isSelected());

    EmojiPickerView empty(QRect(0, 0, 520, 226), {}, std::nullopt);
    empty.buildGrid();
    EXPECT_TRUE(empty.choiceViews().isEmpty());
}

// How many pixels of a cell carry real colour (not grey): a box or a missing glyph has none.
int colouredPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Grey, black and white have equal channels and a spread of 0, while (200, 120, 60)
            // has 140. The limit of 25 ignores faint tints.
            const int spread =
                std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            if (spread > 25)
                ++count;
        }
    return count;
}

TEST_F(EmojiBar, EveryEmojiRendersInColourWithItsVariationSelector) {
    struct List {
        const char* name;
        QStringList emojis;
        double size;
    } lists[] = {{"quick", EmojiSubToolbar::defaultQuickEmojis(), 19},
                 {"grid", EmojiPickerView::gridEmojis(), 23}};
    for (const List& list : lists) {
        for (const QString& emoji : list.emojis) {
            SCOPED_TRACE(std::string(list.name) + " " + emoji.toStdString());
            EmojiChoiceView cell(emoji, list.size, false);
            cell.resize(32, 32);
            // The white background adds nothing to the count, so the pixels counted come from the
            // cell's own painting.
            EXPECT_GT(colouredPixels(rendered(cell, Qt::white)), 20);
            // The selector is shaped into the emoji, not drawn as a glyph of its own.
            const QFont font = EmojiChoiceView::emojiFont(list.size);
            // If the selector took a glyph of its own, the full string would measure wider than
            // the stripped one. For an emoji without a selector both strings are the same and the
            // check holds trivially.
            QString bare = emoji;
            bare.remove(QChar(0xFE0F));
            EXPECT_NEAR(QFontMetricsF(font).horizontalAdvance(emoji),
                        QFontMetricsF(font).horizontalAdvance(bare), 0.5);
        }
    }
}

TEST_F(EmojiBar, CellPlates) {
    const QColor accent(0x2B, 0x6E, 0xE5);
    // The last two flags are the expected result: selection or hover brings the plate, but only
    // selection brings the outline.
    struct Case {
        const char* name;
        bool selected, hovered;
        bool plate, outline;
    } cases[] = {{"plain", false, false, false, false},
                 {"hovered", false, true, true, false},
                 {"selected", true, false, true, true},
                 {"selected and hovered", true, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmojiChoiceView cell(QStringLiteral("🔥"), 19, c.selected);
        cell.resize(30, 30);
        if (c.hovered) {
            QEnterEvent enter({15, 15}, {15, 15}, {15, 15});
            QApplication::sendEvent(&cell, &enter);
        }
        const QImage image = rendered(cell, Qt::white);
        // Pixel (4, 4) stays at grey 255 on the white background unless a plate darkens it.
        EXPECT_EQ(qGray(image.pixel(4, 4)) < 250, c.plate);
        // Halfway along the top edge, white or grey has blue equal to red, so a gap above 60 needs
        // a clearly blue outline.
        EXPECT_EQ(qBlue(image.pixel(15, 1)) - qRed(image.pixel(15, 1)) > 60, c.outline);
    }
}

} // namespace
} // namespace zs
