/*
 * Paints real toolbar widgets, never shown on screen, into one tall picture per appearance and
 * stacks the two. Each section function takes the y at which it may start and returns the y for
 * the next one, and paintPanel chains them and cuts the panel to the height used. Widgets are put
 * into a state by setters or a synthetic enter event, then drawn over a shadow made from their
 * outline. The appearance has to be switched before a panel's widgets are built. The checks cover
 * only that the sections fit and that the file is saved; the looks are left to the eye.
 */
#include "AdaptiveChromeSurfaceView.h"
#include "Appearance.h"
#include "AssetColors.h"
#include "BeautifyPresetPickerView.h"
#include "BeautifySubToolbar.h"
#include "ColorSizeAlignmentSubToolbar.h"
#include "ColorSizeSubToolbar.h"
#include "EmojiPickerView.h"
#include "EmojiSubToolbar.h"
#include "MoreOptionsButton.h"
#include "RotationSubToolbar.h"
#include "TempHome.h"
#include "ToolButton.h"
#include "ToolButtonV2.h"
#include "ToolbarView.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// The toolbars in their states, light and dark, saved as toolbar-gallery.png in the build
// folder for a designer's eye. Each section is one function that paints into the rows it is
// given; a new bar adds its own section.

namespace zs {
namespace {

using Item = ToolbarItemID;

// Image pixels per point. Sections lay out in points, and the panel's device pixel ratio does the
// conversion.
constexpr qreal kScale = 2;
// 859 points, or 1718 pixels. The 40 on each side is the same margin as kMargin, so change both
// together.
constexpr qreal kWidth = 779 + 2 * 40;
constexpr qreal kMargin = 40;

// The main strip section looks up rectangle, pen, mosaic, text and scrollCapture with at(), so
// those have to stay in this list.
const std::vector<Item> kMainItems = {
    Item::moveSelection, Item::rectangle, Item::ellipse,  Item::line,   Item::arrow, Item::pen,
    Item::mosaic,        Item::text,      Item::numbered, Item::undo,   Item::ocr,   Item::pin,
    Item::scrollCapture, Item::save,      Item::close,    Item::confirm};

// The flag selects the appearance the widgets are drawn in; the two colours are for the panel
// itself and the captions on it.
struct Backdrop {
    bool dark;
    QColor fill;
    QColor caption;
};

const Backdrop kLight{false, QColor(0xE9, 0xEC, 0xF1), QColor(0x4A, 0x50, 0x5C)};
const Backdrop kDark{true, QColor(0x1C, 0x1E, 0x23), QColor(0xA8, 0xAE, 0xBA)};

// Delivered at once, without a real pointer. No leave event follows, so the widget still counts as
// entered when it is drawn.
void hover(QWidget& widget) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&widget, &enter);
}

// A blurred copy of a path's coverage: the layer shadow the editor gives the strip and bars
// ("Color00000029", radius 4, 2 points down), approximated by three box blurs.
QImage shadowImage(const QPainterPath& path, QSizeF size, qreal radius) {
    // Room around the shape for the blur to spread into, in points: 12 on each side for radius 4.
    const int pad = int(std::ceil(radius * 3));
    // A bar of 188 by 36 points with radius 4 needs (188 + 24) * 2 = 424 by (36 + 24) * 2 = 120
    // pixels.
    const QSize pixels = ((size + QSizeF(2 * pad, 2 * pad)) * kScale).toSize();
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner block ends this painter before the loops below read and replace the image it
        // paints on.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(kScale, kScale);
        // Comes after the scale, so the padding is counted in points and not in pixels.
        p.translate(pad, pad);
        p.fillPath(path, Qt::black);
    }
    // Half the blur radius in pixels: 4 * 2 / 2 = 4. Three passes then reach 12 pixels, or 6
    // points, well within the padding of 12 points.
    const int r = std::max(1, int(radius * kScale / 2));
    for (int pass = 0; pass < 3; ++pass) {
        // A box blur can be split into a vertical and a horizontal run, here in that order, which
        // costs 2 * (2r + 1) samples per pixel instead of (2r + 1) squared.
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            // The copy shares its pixels with the mask until the first write detaches it. The sums
            // therefore read values from before this run; writing in place would feed blurred
            // pixels into their neighbours.
            QImage out = mask;
            const int w = mask.width();
            const int h = mask.height();
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    int sum = 0;
                    int n = 0;
                    for (int k = -r; k <= r; ++k) {
                        const int xx = horizontal ? x + k : x;
                        const int yy = horizontal ? y : y + k;
                        // Samples beyond the border are neither added nor counted. With r = 4 the
                        // first pixel of a row averages 5 samples instead of 9, so the border does
                        // not darken or fade by itself.
                        if (xx < 0 || yy < 0 || xx >= w || yy >= h)
                            continue;
                        sum += mask.constScanLine(yy)[xx];
                        ++n;
                    }
                    // The pixel itself, k = 0, is always inside, so n is at least 1. The mean is
                    // rounded down.
                    out.scanLine(y)[x] = uchar(sum / std::max(1, n));
                }
            }
            mask = out;
        }
    }
    // The light variant is used on both backdrops, so the shadow's colour does not change with the
    // appearance.
    const QColor color = AssetColors::named(QStringLiteral("Color00000029")).light;
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(color);
    QPainter p(&shadow);
    // Keeps the colour already there in proportion to the mask's alpha: where coverage is 128 of
    // 255, about half of the shadow's own opacity remains. The image must be filled before this
    // step.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
    p.end();
    // Lets the caller place the image in points; otherwise it would be drawn at twice its size.
    shadow.setDevicePixelRatio(kScale);
    return shadow;
}

void drawWithShadow(QPainter& painter, QWidget& widget, const QPainterPath& outline, QPointF at) {
    constexpr qreal radius = 4;
    const int pad = int(std::ceil(radius * 3));
    // Moves back by the padding so that the shape in the image lies over the widget, then 2 down
    // for the drop. For a widget at (40, 50) the image goes to (28, 40).
    painter.drawImage(at + QPointF(-pad, -pad + 2), shadowImage(outline, widget.size(), radius));
    // Drawn after the shadow to cover its middle. The position is rounded to whole points here but
    // not for the shadow, so pass whole coordinates to keep the two aligned.
    widget.render(&painter, at.toPoint(), {}, QWidget::DrawChildren);
}

void caption(QPainter& painter, const Backdrop& backdrop, QPointF at, const QString& text) {
    painter.setPen(backdrop.caption);
    // Takes the left margin off on the right too: starting at 40, the text has 859 - 80 = 779
    // points. Anything taller than 18 points is cut, and sections step 22 to what follows.
    painter.drawText(QRectF(at, QSizeF(kWidth - 2 * at.x(), 18)), Qt::AlignLeft | Qt::AlignTop,
                     text);
}

// The main strip: at rest, with a tool selected, hovered, selected and hovered, and with
// buttons disabled and faded while a feature runs.
qreal paintMainStripSection(QPainter& painter, const Backdrop& backdrop, qreal top) {
    // The function runs on a freshly built strip just before it is drawn.
    struct State {
        QString title;
        std::function<void(ToolbarView&)> apply;
    };
    const std::vector<State> states = {
        {QStringLiteral("Tool strip"), [](ToolbarView&) {}},
        {QStringLiteral("Rectangle selected"),
         [](ToolbarView& strip) { strip.buttons().at(Item::rectangle)->setSelected(true); }},
        {QStringLiteral("Pen selected, Mosaic hovered"),
         [](ToolbarView& strip) {
             strip.buttons().at(Item::pen)->setSelected(true);
             hover(*strip.buttons().at(Item::mosaic));
         }},
        {QStringLiteral("Text selected and hovered"),
         [](ToolbarView& strip) {
             strip.buttons().at(Item::text)->setSelected(true);
             hover(*strip.buttons().at(Item::text));
         }},
        {QStringLiteral("While a scrolling capture runs: tools disabled and faded"),
         [](ToolbarView& strip) {
             strip.buttons().at(Item::scrollCapture)->setSelected(true);
             // Scroll capture, close and confirm stay usable while the capture runs. Disabling and
             // fading are two separate calls, so a button needs both to look as the caption says.
             for (const auto& [item, button] : strip.buttons()) {
                 if (item == Item::scrollCapture || item == Item::close || item == Item::confirm)
                     continue;
                 button->setEnabled(false);
                 button->setAlphaValue(0.35);
             }
         }},
    };
    qreal y = top;
    for (const State& state : states) {
        caption(painter, backdrop, QPointF(kMargin, y), state.title);
        y += 22;
        // A new strip for each state, so that no selection or hover carries over from the one
        // before.
        ToolbarView strip(kMainItems, ToolbarView::Orientation::horizontal);
        state.apply(strip);
        drawWithShadow(painter, strip, strip.shadowPath(), QPointF(kMargin, y));
        // A state takes 22 for its caption, the strip's height and a gap of 22.
        y += strip.height() + 22;
    }
    return y;
}

// The older buttons of the option bars on an option-bar surface: normal, hovered, selected,
// pressed and disabled.
qreal paintToolButtonSection(QPainter& painter, const Backdrop& backdrop, qreal top) {
    caption(painter, backdrop, QPointF(kMargin, top),
            QStringLiteral("Option bar buttons: normal, hovered, selected, pressed, disabled"));
    top += 22;
    AdaptiveChromeSurfaceView bar(AdaptiveChromeSurfaceView::Style::toolbar, 8, 1);
    // Room for five buttons at a pitch of 36, so the 5 has to follow the number of states below.
    // The last button runs from 4 + 4 * 36 = 148 to 180 in a bar 188 wide.
    bar.resize(5 * 36 + 8, 36);
    bar.applyStyle();
    const NamedColor normal = AssetColors::named(QStringLiteral("ColorFFFFFF"));
    const NamedColor selected = AssetColors::named(QStringLiteral("Color2B6EE5"));
    const std::vector<std::function<void(ToolButton&)>> states = {
        [](ToolButton&) {},
        [](ToolButton& button) { hover(button); },
        [](ToolButton& button) { button.setSelected(true); },
        [](ToolButton& button) { button.setDown(true); },
        [](ToolButton& button) { button.setEnabled(false); },
    };
    // The buttons are also children of the bar. This vector is declared after the bar and so
    // destroyed first; each button then removes itself from its parent, and the bar does not
    // delete it a second time.
    std::vector<std::unique_ptr<ToolButton>> buttons;
    for (std::size_t i = 0; i < states.size(); ++i) {
        auto button =
            std::make_unique<ToolButton>(QRect(4 + int(i) * 36, 2, 32, 32), normal, selected, &bar);
        button->setImageName(QStringLiteral("undo_icon"));
        states[i](*button);
        buttons.push_back(std::move(button));
    }
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(bar.size())), 8, 8);
    drawWithShadow(painter, bar, outline, QPointF(kMargin, top));
    return top + bar.height() + 22;
}

// ---- The option bars (colour and size, colour/size/alignment, small controls, beautify, emoji)

QPainterPath barOutline(QSizeF size, qreal inset, qreal radius) {
    // Insets all four sides before rounding, so a bar 36 high with an inset of 2 casts the shadow
    // of a shape 32 high. The inset should match where the widget paints its edge.
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset), radius,
                        radius);
    return path;
}

// The marker's and the magnifier's bars: the slider, the palette and the ink bottle.
qreal paintColorSizeSection(QPainter& painter, const Backdrop& backdrop, qreal top) {
    caption(painter, backdrop, QPointF(kMargin, top),
            QStringLiteral("Marker bar: picked colour = first palette colour; magnifier bar: "
                           "black, size 2.5 shown as 3"));
    top += 22;
    const QColor picked = AssetColors::named(QStringLiteral("ColorFA514D")).light;
    const QList<QColor> palette = {picked, QColor(Qt::white), QColor(Qt::black)};
    const int width = int(ColorSizeSubToolbar::preferredWidth(4));
    ColorSizeSubToolbar marker(QRect(0, 0, width, 36), picked, 5, {3, 5, 8}, 10, palette, picked);
    // The second bar goes on the same row, 40 points to the right, so the section adds the height
    // of 36 only once.
    drawWithShadow(painter, marker, barOutline(marker.size(), 2, 8), QPointF(kMargin, top));
    ColorSizeSubToolbar magnifier(QRect(0, 0, width, 36), Qt::black, 2.5, {2, 4, 6}, 4, palette,
                                  QColor(0x2B, 0xB6, 0x73));
    drawWithShadow(painter, magnifier, barOutline(magnifier.size(), 2, 8),
                   QPointF(kMargin + width + 40, top));
    return top + 36 + 22;
}

// The shape, mosaic and text bars; the text bar's drop-downs show "36px" and "Center".
qreal paintColorSizeAlignmentSection(QPainter& painter, const Backdrop& backdrop, qreal top) {
    using Style = ColorSizeAlignmentSubToolbar::ShowStyle;
    caption(painter, backdrop, QPointF(kMargin, top),
            QStringLiteral("Shape bar, mosaic bar; text bar at 36px, centred"));
    top += 22;
    ColorSizeAlignmentSubToolbar::InitialValues values;
    values.selectedColor = AssetColors::named(QStringLiteral("ColorFA514D")).light;
    // Holds the values by reference, so each bar is built with whatever they contain at that call.
    // The changes further down reach the text bar alone, as the other two are already built and
    // drawn.
    auto make = [&](QList<Style> styles) {
        // Rounded up, because cutting off a fraction would make the bar narrower than its content
        // needs.
        const int width = int(std::ceil(ColorSizeAlignmentSubToolbar::fittingWidth(styles)));
        return std::make_unique<ColorSizeAlignmentSubToolbar>(QRect(0, 0, width, 42), styles,
                                                              values);
    };
    auto shape = make({Style::color, Style::lineWidth});
    drawWithShadow(painter, *shape, barOutline(shape->size(), 0, 6), QPointF(kMargin, top));
    auto mosaic = make({Style::brushSize});
    drawWithShadow(painter, *mosaic, barOutline(mosaic->size(), 0, 6),
                   QPointF(kMargin + shape->width() + 40, top));
    top += 42 + 22;
    values.selectedFontSize = 36;
    values.selectedAlignment = 2;
    values.selectedColor = QColor(0x2B, 0x6E, 0xE5);
    auto text = make({Style::color, Style::fontSize, Style::alignment});
    drawWithShadow(painter, *text, barOutline(text->size(), 0, 6), QPointF(kMargin, top));
    return top + 42 + 22;
}

// The more button (idle, hovered, pressed, active) and the rotation bar.
qreal paintSmallControlsSection(QPainter& painter, const Backdrop& backdrop, qreal top) {
    caption(painter, backdrop, QPointF(kMargin, top),
            QStringLiteral("More button: idle, hovered, pressed, active; rotation bar"));
    top += 22;
    AdaptiveChromeSurfaceView bar(AdaptiveChromeSurfaceView::Style::toolbar, 8, 1);
    // The last button spans 7 + 3 * 36 = 115 to 145, which leaves 7 on the right, the same as on
    // the left. The 4 has to match the number of states.
    bar.resize(4 * 36 + 8, 36);
    bar.applyStyle();
    const std::vector<std::function<void(MoreOptionsButton&)>> states = {
        [](MoreOptionsButton&) {},
        [](MoreOptionsButton& button) { hover(button); },
        [](MoreOptionsButton& button) { button.setDown(true); },
        [](MoreOptionsButton& button) { button.setActive(true); },
    };
    // Declared after the bar for the same reason as in the section above: the buttons must go
    // before their parent does.
    std::vector<std::unique_ptr<MoreOptionsButton>> buttons;
    for (std::size_t i = 0; i < states.size(); ++i) {
        auto button = std::make_unique<MoreOptionsButton>(&bar);
        button->configure(QStringLiteral("More"));
        button->setGeometry(7 + int(i) * 36, 3, 30, 30);
        states[i](*button);
        buttons.push_back(std::move(button));
    }
    drawWithShadow(painter, bar, barOutline(bar.size(), 0, 8), QPointF(kMargin, top));
    RotationSubToolbar rotation(QRect(0, 0, 92, 36));
    // Only one of its two buttons is hovered, so the picture shows both looks side by side.
    hover(*rotation.rightButton());
    drawWithShadow(painter, rotation, barOutline(rotation.size(), 2, 8),
                   QPointF(kMargin + bar.width() + 40, top));
    return top + 36 + 22;
}

// The beautify bar with a bar preset and with a picker preset (more button lit), and the
// preset picker.
qreal paintBeautifySection(QPainter& painter, const Backdrop& backdrop, qreal top) {
    caption(painter, backdrop, QPointF(kMargin, top),
            QStringLiteral("Beautify bar: wallpaper (placeholder) selected; a picker preset in "
                           "use lights the more button"));
    top += 22;
    const std::vector<BeautifyPreset> presets = BeautifyPreset::toolbarPresets({});
    const int width = int(BeautifySubToolbar::preferredWidth(int(presets.size())));
    BeautifySubToolbar first(QRect(0, 0, width, 36), presets, nullptr, 24);
    // The preset is a plain field, so updateSelection is called after writing it and before
    // drawing to bring the marks up to date.
    first.currentPresetID = BeautifyPreset::wallpaper().id;
    first.updateSelection();
    drawWithShadow(painter, first, barOutline(first.size(), 2, 8), QPointF(kMargin, top));
    top += 36 + 16;
    BeautifySubToolbar second(QRect(0, 0, width, 36), presets, nullptr, 48);
    // Needs at least one extended gradient, as front() has no meaning on an empty list.
    second.currentPresetID = BeautifyPreset::extendedGradients().front().id;
    second.updateSelection();
    drawWithShadow(painter, second, barOutline(second.size(), 2, 8), QPointF(kMargin, top));
    top += 36 + 22;
    caption(painter, backdrop, QPointF(kMargin, top),
            QStringLiteral("Preset picker, the preset in use marked"));
    top += 22;
    const std::vector<BeautifyPreset> more = BeautifyPreset::presets(presets);
    // The size depends on how many presets are listed, and the first of them is the one marked, so
    // the list must not be empty.
    BeautifyPresetPickerView picker(
        QRect(QPoint(0, 0), BeautifyPresetPickerView::preferredSize(int(more.size()))), more,
        nullptr, more.front().id);
    // The swatches are made by this call and not by the test itself, so it has to come before the
    // drawing.
    picker.buildSwatches();
    drawWithShadow(painter, picker, barOutline(picker.size(), 1, 14), QPointF(kMargin, top));
    return top + picker.height() + 22;
}

// The emoji bar (a selected and a hovered cell) and the emoji picker.
qreal paintEmojiSection(QPainter& painter, const Backdrop& backdrop, qreal top) {
    caption(painter, backdrop, QPointF(kMargin, top),
            QStringLiteral("Emoji bar: heart selected, fire hovered; emoji picker"));
    top += 22;
    const QStringList quick = EmojiSubToolbar::defaultQuickEmojis();
    // Index 1 is selected and index 8 hovered, so the quick list must keep at least nine entries,
    // and the caption names both emojis by hand.
    EmojiSubToolbar bar(QRect(0, 0, 390, 36), quick, quick[1]);
    hover(*bar.emojiViews()[8]);
    drawWithShadow(painter, bar, barOutline(bar.size(), 2, 8), QPointF(kMargin, top));
    top += 36 + 22;
    EmojiPickerView picker(QRect(QPoint(0, 0), EmojiPickerView::preferredSize()),
                           EmojiPickerView::gridEmojis(), EmojiPickerView::gridEmojis()[29]);
    // Has to come before the next line, which takes cell 12 from the finished grid.
    picker.buildGrid();
    hover(*picker.choiceViews()[12]);
    drawWithShadow(painter, picker, barOutline(picker.size(), 1, 14), QPointF(kMargin, top));
    return top + picker.height() + 22;
}

// One backdrop's panel, cut to what its sections painted.
QImage paintPanel(const Backdrop& backdrop) {
    // Set before any section runs, since each section builds its own widgets. It is left set on
    // return; the test puts it back to automatic after both panels.
    Appearance::shared().setOverrideMode(backdrop.dark ? Appearance::Mode::dark
                                                       : Appearance::Mode::light);
    // A generous height in points, as the real one is known only after painting. The canvas is
    // 1718 by 4000 pixels.
    const qreal maxHeight = 2000;
    QImage panel((QSizeF(kWidth, maxHeight) * kScale).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    // Must precede the painter, so that everything from here on is measured in points.
    panel.setDevicePixelRatio(kScale);
    panel.fill(backdrop.fill);
    QPainter painter(&panel);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels of the painter's coordinates does not depend on the screen's resolution, so
    // captions keep fitting their 18 points.
    font.setPixelSize(12);
    painter.setFont(font);
    qreal y = 28;
    y = paintMainStripSection(painter, backdrop, y);
    y = paintToolButtonSection(painter, backdrop, y);
    y = paintColorSizeSection(painter, backdrop, y);
    y = paintColorSizeAlignmentSection(painter, backdrop, y);
    y = paintSmallControlsSection(painter, backdrop, y);
    y = paintBeautifySection(painter, backdrop, y);
    y = paintEmojiSection(painter, backdrop, y);
    painter.end();
    // An ASSERT cannot be used in a function that returns a value. The test goes on after a
    // failure, and the min below keeps the cut inside the panel.
    EXPECT_LE(y, maxHeight);
    // Sections end with a gap of 22, and 6 more closes the panel. If they end at 1000, the cut is
    // (1000 + 6) * 2 = 2012 rows. copy() below counts in pixels, hence the scale.
    const int height = int(std::ceil(std::min(y + 6, maxHeight) * kScale));
    QImage cut = panel.copy(0, 0, panel.width(), height);
    cut.setDevicePixelRatio(1); // stacked pixel for pixel
    return cut;
}

TEST(ToolbarGallery, TheStripAndButtonsInTheirStatesLightAndDark) {
    testing::TempHome home;
    UserDefaults::standard().reset();
    const QImage light = paintPanel(kLight);
    const QImage dark = paintPanel(kDark);
    // Shared state is put back before the final check, because a failing ASSERT returns from the
    // test at once.
    Appearance::shared().setOverrideMode(Appearance::Mode::automatic);
    UserDefaults::standard().reset();
    // Both panels have the same width, from kWidth, but each is cut to its own height.
    QImage gallery(light.width(), light.height() + dark.height(),
                   QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&gallery);
    painter.drawImage(0, 0, light);
    painter.drawImage(0, light.height(), dark);
    // The painter has to let go of the image before it is saved.
    painter.end();
    ASSERT_TRUE(gallery.save(QStringLiteral(ZS_BINARY_DIR "/toolbar-gallery.png")));
}

} // namespace
} // namespace zs
