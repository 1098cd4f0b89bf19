/*
 * Checks the toolbar strip by exact numbers: its length, the place of its buttons and separators,
 * the hover tips and the callback for a click. A second group renders single buttons into an image
 * and reads pixels to tell which plate and which image opacity were painted. The strip tests run
 * on a fixture that resets the standard store around them, because tips are built from stored
 * shortcuts; the button and tool-mapping tests need no such state. Expected coordinates follow one
 * rule: 15 at both ends, 41 per item and 31 more after an item that ends a group.
 */
#include "AssetColors.h"
#include "ShortcutDisplayText.h"
#include "TempHome.h"
#include "ToolButton.h"
#include "ToolButtonV2.h"
#include "ToolbarItemEditTool.h"
#include "ToolbarView.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

namespace zs {
namespace {

using Item = ToolbarItemID;

// The order matters: the position list in the placement test runs parallel to it. Arrow, undo and
// scrollCapture end a group here, which gives the full strip its three separators.
const std::vector<Item> kMainItems = {
    Item::moveSelection, Item::rectangle, Item::ellipse,  Item::line,   Item::arrow, Item::pen,
    Item::mosaic,        Item::text,      Item::numbered, Item::undo,   Item::ocr,   Item::pin,
    Item::scrollCapture, Item::save,      Item::close,    Item::confirm};

// Tips read the stored shortcuts: the standard store lives in a temporary home.
class ToolStrip : public ::testing::Test {
protected:
    // m_home is a member, so it is already built when this body runs, and the destructor body runs
    // before it is destroyed. Both resets therefore happen while the temporary home exists.
    ToolStrip() { UserDefaults::standard().reset(); }
    ~ToolStrip() override { UserDefaults::standard().reset(); }
    testing::TempHome m_home;
};

// Passing DrawChildren alone leaves out DrawWindowBackground, so pixels the widget doesn't paint
// itself keep alpha 0. The checks for rounded corners and missing plates depend on that.
QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// sendEvent delivers the enter event before it returns, so the hover state can be read on the next
// line and no real pointer is needed.
void hover(QWidget& widget) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&widget, &enter);
}

// Gives the strongest alpha in the image, or 0 if nothing was painted. With no plate behind it,
// this equals the opacity at which the icon was drawn.
int maxAlpha(const QImage& image) {
    int alpha = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            alpha = std::max(alpha, qAlpha(image.pixel(x, y)));
    return alpha;
}

TEST_F(ToolStrip, PreferredSizesCountItemsAndGroupEnds) {
    struct Row {
        std::vector<Item> items;
        QSize size;
        std::vector<int> separatorXs;
    };
    // One rectangle needs 15 + 41 + 15 = 71. An arrow ends a group, so it adds 31 for 102, with
    // its separator at 15 + 41 + 15 = 71. The main strip has 16 items and three group ends: 30 +
    // 16 * 41 + 3 * 31 = 779. An empty strip is still 50 long, and upload alone counts as empty.
    const std::vector<Row> rows = {
        {{}, {50, 50}, {}},
        {{Item::rectangle}, {71, 50}, {}},
        {{Item::arrow}, {102, 50}, {71}},
        {{Item::upload}, {50, 50}, {}},
        {kMainItems, {779, 50}, {235, 471, 625}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size.width());
        ToolbarView strip(row.items, ToolbarView::Orientation::horizontal);
        EXPECT_EQ(strip.size(), row.size);
        EXPECT_EQ(strip.preferredSize(), row.size);
        ASSERT_EQ(strip.separators().size(), row.separatorXs.size());
        for (std::size_t i = 0; i < row.separatorXs.size(); ++i)
            EXPECT_EQ(strip.separators()[i]->geometry(), QRect(row.separatorXs[i], 8, 1, 34));
        // Turning the strip swaps width and height and changes neither number, so the same rows
        // serve both orientations.
        const ToolbarView vertical(row.items, ToolbarView::Orientation::vertical);
        EXPECT_EQ(vertical.size(), row.size.transposed());
    }
    EXPECT_TRUE(ToolbarView({}, ToolbarView::Orientation::horizontal).buttons().empty());
}

TEST_F(ToolStrip, TheMainStripPlacesTagsAndNamesItsButtons) {
    ToolbarView strip(kMainItems, ToolbarView::Orientation::horizontal);
    // Steps are 41 inside a group and 72 across a group end: arrow sits at 179 and pen at 179 + 41
    // + 31 = 251.
    const std::vector<int> xs = {15,  56,  97,  138, 179, 251, 292, 333,
                                 374, 415, 487, 528, 569, 641, 682, 723};
    ASSERT_EQ(strip.items(), kMainItems);
    ASSERT_EQ(strip.buttons().size(), kMainItems.size());
    for (std::size_t i = 0; i < kMainItems.size(); ++i) {
        const Item item = kMainItems[i];
        SCOPED_TRACE(ToolbarItem::rawValue(item));
        ToolButtonV2* button = strip.buttons().at(item);
        EXPECT_EQ(button->parentWidget(), &strip);
        EXPECT_EQ(button->geometry(), QRect(xs[i], 8, 34, 34));
        // The tag is the index into items(), which is how a tapped button is traced back to its
        // item.
        EXPECT_EQ(button->tag(), int(i));
        EXPECT_TRUE(button->hasImage());
        EXPECT_EQ(button->objectName().toStdString(),
                  "vantle.toolbar." + std::string(ToolbarItem::rawValue(item)));
        EXPECT_EQ(button->accessibleName(), ToolbarItem::onScreenDisplayTip(item));
        EXPECT_EQ(button->hoverTip(), ToolbarItem::onScreenDisplayTip(item));
    }
    // A tip is the plain text plus the isolated shortcut in brackets. An item without a shortcut,
    // such as moveSelection below, gets no brackets at all.
    EXPECT_EQ(strip.buttons().at(Item::rectangle)->hoverTip(),
              ToolbarItem::tip(Item::rectangle) +
                  (" (" + ShortcutDisplayText::isolated("R") + ")"));
    EXPECT_EQ(strip.buttons().at(Item::undo)->hoverTip(),
              ToolbarItem::tip(Item::undo) +
                  (" (" + ShortcutDisplayText::isolated("Ctrl+Z") + ")"));
    EXPECT_EQ(strip.buttons().at(Item::moveSelection)->hoverTip(),
              ToolbarItem::tip(Item::moveSelection));
}

TEST_F(ToolStrip, UploadIsSkippedDuplicatesAndItemsWithoutIconStillWork) {
    // Upload is dropped before positions and tags are given out, so marker gets tag 1 and x = 15 +
    // 41 = 56, as if upload had not been passed.
    ToolbarView strip({Item::rectangle, Item::upload, Item::marker, Item::rectangle},
                      ToolbarView::Orientation::horizontal);
    EXPECT_EQ(strip.items(), (std::vector<Item>{Item::rectangle, Item::marker, Item::rectangle}));
    // Both rectangles exist as child widgets, though buttons() has one entry per item and keeps
    // the last one made.
    EXPECT_EQ(strip.findChildren<ToolButtonV2*>().size(), 3);
    EXPECT_EQ(strip.findChild<QWidget*>(QStringLiteral("vantle.toolbar.upload")), nullptr);
    ToolButtonV2* marker = strip.buttons().at(Item::marker);
    EXPECT_EQ(marker->tag(), 1);
    EXPECT_EQ(marker->geometry().x(), 56);
    EXPECT_FALSE(marker->hasImage());
    EXPECT_EQ(marker->hoverTip(),
              ToolbarItem::tip(Item::marker) + (" (" + ShortcutDisplayText::isolated("H") + ")"));
    EXPECT_EQ(strip.buttons().at(Item::rectangle)->tag(), 2); // the later one

    std::vector<Item> triggered;
    marker->click(); // no callback yet: nothing happens
    strip.onItemTriggered = [&](Item item) { triggered.push_back(item); };
    marker->click();
    strip.buttons().at(Item::rectangle)->click();
    // Three items make 0 to 2 the valid tags. One below and one above that range must be ignored
    // without calling the callback.
    strip.buttonTapped(-1);
    strip.buttonTapped(3);
    EXPECT_EQ(triggered, (std::vector<Item>{Item::marker, Item::rectangle}));
}

TEST_F(ToolStrip, AVerticalStripIsOneColumnFromTheTop) {
    ToolbarView strip({Item::rectangle, Item::arrow, Item::pen},
                      ToolbarView::Orientation::vertical);
    // Arrow's group end still adds its 31 to the length, 184 in all, but it does not push pen
    // down: pen is at 56 + 41 = 97, so the extra space is left at the bottom.
    EXPECT_EQ(strip.size(), QSize(50, 15 + 3 * 41 + 31 + 15));
    EXPECT_EQ(strip.buttons().at(Item::rectangle)->geometry(), QRect(8, 15, 34, 34));
    EXPECT_EQ(strip.buttons().at(Item::arrow)->geometry(), QRect(8, 56, 34, 34));
    EXPECT_EQ(strip.buttons().at(Item::pen)->geometry(), QRect(8, 97, 34, 34));
}

TEST_F(ToolStrip, TheShadowOutlineFollowsTheSizeAndNothingElseMoves) {
    ToolbarView strip({Item::rectangle, Item::arrow}, ToolbarView::Orientation::horizontal);
    // 15 + 2 * 41 + 31 + 15 = 143. After the resize the outline takes the new size, while the
    // button and the separator stay where the item list put them.
    EXPECT_EQ(strip.shadowPath().boundingRect(), QRectF(0, 0, 143, 50));
    strip.resize(300, 60);
    EXPECT_EQ(strip.shadowPath().boundingRect(), QRectF(0, 0, 300, 60));
    EXPECT_EQ(strip.buttons().at(Item::arrow)->geometry(), QRect(56, 8, 34, 34));
    EXPECT_EQ(strip.separators().at(0)->geometry(), QRect(112, 8, 1, 34));
}

TEST_F(ToolStrip, TheBarIsTheDarkGradientWithItsStartOnTheRight) {
    ToolbarView strip({Item::rectangle, Item::ellipse, Item::line},
                      ToolbarView::Orientation::horizontal);
    const QImage image = rendered(strip);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corner";
    // Both samples are taken at half height, a few pixels in from the ends to keep off the rounded
    // corners. The colour there is slightly past the gradient's end stop, hence the tolerances.
    const QColor right = image.pixelColor(strip.width() - 3, 25);
    const QColor left = image.pixelColor(2, 25);
    // 0x132246 on the right, 0x091227 on the left.
    EXPECT_NEAR(right.red(), 0x13, 2);
    EXPECT_NEAR(right.blue(), 0x46, 3);
    EXPECT_NEAR(left.red(), 0x09, 2);
    EXPECT_NEAR(left.blue(), 0x27, 3);
}

TEST(ToolButtonPixels, V2PlatesSelectedWinsOverHovered) {
    ToolButtonV2 button(QStringLiteral("rectangle_icon"), QRect(0, 0, 34, 34));
    // Neither: only the white image.
    QImage plain = rendered(button);
    // (3, 17) lies beside the icon but inside the plate area, so it shows the plate alone:
    // transparent here, filled once the button is hovered.
    EXPECT_EQ(qAlpha(plain.pixel(3, 17)), 0);
    EXPECT_EQ(plain.pixelColor(17, 17 - 5).rgb(), QColor(Qt::white).rgb()) << "the top edge";

    hover(button);
    ASSERT_TRUE(button.isHovered());
    const QImage hovered = rendered(button);
    EXPECT_EQ(hovered.pixelColor(3, 17).rgb(), QColor(0x344671).rgb());
    // QColor::rgb() reports an opaque value whatever the alpha is, so the colour comparison above
    // can't notice a translucent plate.
    EXPECT_EQ(hovered.pixelColor(3, 17).alpha(), 255);
    EXPECT_EQ(qAlpha(hovered.pixel(0, 0)), 0) << "rounded corner";

    // The button is still hovered at this point. The gradient must replace the hover colour, which
    // the last check confirms at the same pixel that showed it before.
    button.setSelected(true);
    const QImage selected = rendered(button);
    const QColor topLeft = selected.pixelColor(3, 3);
    const QColor bottomRight = selected.pixelColor(30, 30);
    // From #6233FF at the top left to #1E83E8 at the bottom right, at alpha 0xF5.
    EXPECT_NEAR(topLeft.alpha(), 0xF5, 2);
    EXPECT_GT(topLeft.red(), 0x50);
    EXPECT_LT(topLeft.green(), 0x45);
    EXPECT_LT(bottomRight.red(), 0x30);
    EXPECT_GT(bottomRight.green(), 0x70);
    EXPECT_NE(selected.pixelColor(3, 17).rgb(), QColor(0x344671).rgb());
}

TEST(ToolButtonPixels, ToolButtonImageOpacityFollowsPressAndEnabledState) {
    const NamedColor white = NamedColor::fixed(Qt::white);
    const NamedColor blue = NamedColor::fixed(QColor(0x2B6EE5));
    ToolButton button(QRect(0, 0, 32, 32), white, blue);
    button.setImageName(QStringLiteral("close_icon"));
    struct Row {
        bool enabled;
        bool down;
        double opacity;
    };
    // The last row sets both conditions: a disabled button stays at 0.5 even when it is down, so
    // disabled wins over pressed. At 0.65 the strongest alpha is about 166 of 255.
    for (const Row& row : {Row{true, false, 1.0}, Row{true, true, 0.65}, Row{false, false, 0.5},
                           Row{false, true, 0.5}}) {
        SCOPED_TRACE(row.opacity);
        button.setEnabled(row.enabled);
        button.setDown(row.down);
        EXPECT_DOUBLE_EQ(button.imageOpacity(), row.opacity);
        const QImage image = rendered(button);
        EXPECT_NEAR(maxAlpha(image), row.opacity * 255, 2);
        EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0) << "no plate";
    }
    button.setEnabled(true);
    button.setDown(false);
    button.setSelected(true);
    EXPECT_EQ(button.contentTintColor(), QColor(0x2B6EE5));
    const QImage selected = rendered(button);
    EXPECT_EQ(qAlpha(selected.pixel(1, 16)), 0) << "the plate is inset by 2";
    EXPECT_GT(qAlpha(selected.pixel(3, 16)), 0);
    // The image takes the selected colour.
    const QColor centre = selected.pixelColor(16, 16);
    // An untinted white icon would have equal blue and red, so more blue than red shows that the
    // tint reached the pixels and not just contentTintColor().
    EXPECT_GT(centre.blue(), centre.red());
}

TEST(ToolbarItemEditTool, ToolsOfTheFirstFourteenItemsOnly) {
    // qrCode is the exception in this range: it is a toolbar item with no edit tool, so it maps to
    // nullopt between items that do have one.
    const std::vector<std::pair<Item, std::optional<EditTool>>> rows = {
        {Item::rectangle, EditTool::rectangle},
        {Item::ellipse, EditTool::ellipse},
        {Item::arrow, EditTool::arrow},
        {Item::line, EditTool::line},
        {Item::pen, EditTool::pen},
        {Item::marker, EditTool::marker},
        {Item::spotlight, EditTool::spotlight},
        {Item::mosaic, EditTool::mosaic},
        {Item::eraser, EditTool::eraser},
        {Item::magnifier, EditTool::magnifier},
        {Item::numbered, EditTool::numbered},
        {Item::text, EditTool::text},
        {Item::qrCode, std::nullopt},
        {Item::emoji, EditTool::emoji},
    };
    for (const auto& [item, tool] : rows) {
        SCOPED_TRACE(ToolbarItem::rawValue(item));
        EXPECT_EQ(ToolbarItem::editTool(item), tool);
    }
    // Walks the enum by ordinal up to count, so an item added after insertImage is covered too and
    // has to map to no tool.
    for (int ordinal = int(Item::insertImage); ordinal < ToolbarItem::count; ++ordinal) {
        SCOPED_TRACE(ordinal);
        EXPECT_EQ(ToolbarItem::editTool(Item(ordinal)), std::nullopt);
    }
    EXPECT_EQ(ToolbarItem::editTool(Item::scrollCapture), std::nullopt);
}

} // namespace
} // namespace zs
