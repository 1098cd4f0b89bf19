/*
 * Turns a list of styles into a row of items with thin rules between them and reports each choice
 * through the bar's public callbacks. The constructor makes the items and rules in list order,
 * then layoutItems() places them, as it does again on each resize. fittingWidth() and
 * layoutItems() both work from captionWidth() and the same fixed widths, so a change to one must
 * be made in the other. The callbacks are read at the moment of a choice, so they can be assigned
 * after the bar is built.
 */
#include "ColorSizeAlignmentSubToolbar.h"

#include "Appearance.h"
#include "ColorSettingItem.h"
#include "CustomDropdownView.h"
#include "GradientGeometry.h"
#include "LocalizedBundle.h"
#include "OptionBarPainting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

namespace zs {

using namespace OptionBarPainting;
using Style = ColorSizeAlignmentSubToolbar::ShowStyle;
using SelectItem = SizeSettingItem::SelectItem;

namespace {

// Measures in the 13 point medium font that makeOptionBarLabel() gives the colour caption. If the
// two fonts differed, the item widths would no longer fit their captions.
double captionWidth(Style style) {
    const QFontMetricsF metrics(interfaceFont(13, QFont::Medium));
    return std::ceil(metrics.horizontalAdvance(ColorSizeAlignmentSubToolbar::title(style)));
}

} // namespace

QString ColorSizeAlignmentSubToolbar::title(ShowStyle style) {
    switch (style) {
    case Style::color:
        return localized(QStringLiteral("Color"));
    case Style::lineWidth:
        return localized(QStringLiteral("Line_Width"));
    case Style::brushSize:
        return localized(QStringLiteral("Brush_Size"));
    case Style::fontSize:
        return localized(QStringLiteral("Font_Size"));
    case Style::alignment:
        return localized(QStringLiteral("Alignment"));
    }
    return {};
}

// The order here is the order in the drop-down, and the first entry is what makeItem() falls back
// to. The list for color is empty, so it must not reach that fallback.
QList<SelectItem> ColorSizeAlignmentSubToolbar::entries(ShowStyle style) {
    switch (style) {
    case Style::color:
        return {};
    case Style::lineWidth:
        return {{"2px", 2}, {"4px", 4}, {"7px", 7}};
    case Style::brushSize:
        return {{"10px", 10}, {"20px", 20}, {"40px", 40}};
    case Style::fontSize:
        return {{"14px", 14}, {"20px", 20}, {"28px", 28}, {"36px", 36}};
    case Style::alignment:
        return {{"Left", 1}, {"Center", 2}, {"Right", 3}};
    }
    return {};
}

double ColorSizeAlignmentSubToolbar::fittingWidth(const QList<ShowStyle>& styles) {
    if (styles.isEmpty())
        return 0;
    double width = 2 * edgeInset;
    // The 49 of the colour item is ColorSettingItem's spacing of 6 plus its swatch width of 43.
    // With captions of 30 for color and 60 for lineWidth the bar needs 40 + 79 + 136 + 41 = 296.
    for (Style style : styles)
        width += captionWidth(style) + (style == Style::color ? 49 : 76);
    return width + 41.0 * (styles.size() - 1);
}

double ColorSizeAlignmentSubToolbar::labelWidth(ShowStyle style) {
    return captionWidth(style) + edgeInset + 6;
}

ColorSizeAlignmentSubToolbar::ColorSizeAlignmentSubToolbar(const QRect& frame,
                                                           QList<ShowStyle> styles,
                                                           InitialValues values, QWidget* parent)
    : QWidget(parent), m_styles(std::move(styles)), m_values(std::move(values)) {
    setGeometry(frame);
    // paintEvent() looks up its gradient colours each time, so a repaint is enough to refresh the
    // background.
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    for (int i = 0; i < m_styles.size(); ++i) {
        QWidget* item = makeItem(m_styles[i]);
        m_items.append(item);
        // The last item gets no rule, so n items have n - 1 separators, and separator i follows
        // item i.
        if (i + 1 < m_styles.size())
            m_separators.append(addSeparator(item));
    }
    layoutItems();
}

ColorSizeAlignmentSubToolbar::~ColorSizeAlignmentSubToolbar() {
    // The colour item reports its swatch's last let-go while the bar is still whole.
    delete m_colorItem;
}

SizeSettingItem* ColorSizeAlignmentSubToolbar::sizeItem(ShowStyle style) const {
    // The two lists run in parallel: the position of a style in m_sizeStyles is that of its item
    // in m_sizeItems. A style without a drop-down item, such as color, gives null.
    const auto index = m_sizeStyles.indexOf(style);
    return index < 0 ? nullptr : m_sizeItems[index];
}

QWidget* ColorSizeAlignmentSubToolbar::makeItem(ShowStyle style) {
    QPointer<ColorSizeAlignmentSubToolbar> self(this);
    if (style == Style::color) {
        if (!m_colorItem) {
            m_colorItem = new ColorSettingItem(
                m_values.selectedColor,
                [self](QColor color) {
                    if (self && self->colorChange)
                        self->colorChange(color);
                },
                [self](bool shown) {
                    if (self && self->showColoPickerCallback)
                        self->showColoPickerCallback(shown);
                },
                this);
        }
        return m_colorItem;
    }
    // A style that comes up again gets the item already made, so there is at most one control per
    // style.
    if (SizeSettingItem* made = sizeItem(style))
        return made;
    const QList<SelectItem> list = entries(style);
    int initial = 0;
    switch (style) {
    case Style::lineWidth:
        initial = m_values.selectedLineWidth;
        break;
    case Style::brushSize:
        initial = m_values.selectedBrushSize;
        break;
    case Style::fontSize:
        initial = m_values.selectedFontSize;
        break;
    // Only alignment comes here, since color has returned above.
    default:
        initial = m_values.selectedAlignment;
        break;
    }
    // An initial value that is not offered selects the first entry: a line width of 4 shows "4px",
    // but 5 shows "2px". m_values keeps the 5, and nothing is reported for the substitution.
    SelectItem current = list.front();
    for (const SelectItem& entry : list) {
        if (entry.value == initial) {
            current = entry;
            break;
        }
    }
    auto* item = new SizeSettingItem(
        title(style), list, current,
        [self, style](const SelectItem& chosen) {
            if (!self)
                return;
            // Points at the bar's own member instead of copying it, so the callback set at the
            // time of the choice is the one called. An empty one is skipped.
            const std::function<void(int)>* callback = nullptr;
            switch (style) {
            case Style::lineWidth:
                callback = &self->lineWidthChange;
                break;
            case Style::brushSize:
                callback = &self->brushSizeChange;
                break;
            case Style::fontSize:
                callback = &self->fontSizeChange;
                break;
            default:
                callback = &self->alignmentChange;
                break;
            }
            if (*callback)
                (*callback)(chosen.value);
        },
        this);
    QStringList titles;
    for (const SelectItem& entry : list)
        titles.append(entry.title);
    item->dropdown()->setItems(titles);
    // Both lists must grow together, or sizeItem() would pair a style with the wrong item.
    m_sizeItems.append(item);
    m_sizeStyles.append(style);
    return item;
}

QWidget* ColorSizeAlignmentSubToolbar::addSeparator(QWidget*) {
    auto* separator = new QWidget(this);
    // A plain child widget paints no background by itself; with this on, Qt fills it with the
    // Window colour set below.
    separator->setAutoFillBackground(true);
    QPalette palette = separator->palette();
    palette.setColor(QPalette::Window, color("Color2B3557"));
    separator->setPalette(palette);
    return separator;
}

void ColorSizeAlignmentSubToolbar::layoutItems() {
    // A bar lower than the two insets gives 0 instead of a negative height: 40 leaves 24, while 10
    // would give -6.
    const int itemHeight = std::max(0, height() - 2 * static_cast<int>(verticalInset));
    double x = edgeInset;
    for (int i = 0; i < m_items.size(); ++i) {
        const Style style = m_styles[i];
        double width = captionWidth(style) + (style == Style::color ? 49 : 76);
        // The last item stretches to the right inset when the bar is wider than needed. At exactly
        // fittingWidth() the remaining room equals its own width, and in a narrower bar it keeps
        // that width and runs past the inset.
        if (i + 1 == m_items.size())
            width = std::max(width, this->width() - edgeInset - x);
        m_items[i]->setGeometry(static_cast<int>(std::round(x)), static_cast<int>(verticalInset),
                                static_cast<int>(std::round(width)), itemHeight);
        x += width;
        // The rule stands 20 after the item and the next item 20 after the rule. An item ending at
        // 99 puts the rule at 119 and the next item at 140, which is the 41 that fittingWidth()
        // counts.
        if (i < m_separators.size()) {
            m_separators[i]->setGeometry(static_cast<int>(std::round(x + edgeInset)),
                                         static_cast<int>(verticalInset), 1, itemHeight);
            x += 2 * edgeInset + 1;
        }
    }
}

void ColorSizeAlignmentSubToolbar::resizeEvent(QResizeEvent*) {
    layoutItems();
}

void ColorSizeAlignmentSubToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    QLinearGradient gradient = GradientGeometry::forAngle(QRectF(rect()), 180);
    gradient.setColorAt(0, color("Color132246"));
    gradient.setColorAt(1, color("Color091227"));
    // Only the rounded path is filled, so this call leaves the corners outside it untouched.
    painter.fillPath(path, gradient);
}

} // namespace zs
