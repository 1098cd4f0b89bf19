/*
 * Places a caption and a colour swatch side by side and passes the swatch's two reports on to the
 * callbacks given at construction. The swatch owns all dealings with the colour panel; this item
 * adds no state of its own beyond the callbacks. The label factory at the end is a free function
 * that the constructor also uses.
 */
#include "ColorSettingItem.h"

#include "ColorSwatchButton.h"
#include "LocalizedBundle.h"
#include "OptionBarPainting.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <cmath>

namespace zs {

// Declared here because the constructor calls it ahead of its definition below, and this item's
// header does not offer it.
QLabel* makeOptionBarLabel(const QString& text, QWidget* parent);

ColorSettingItem::ColorSettingItem(QColor selectedColor, std::function<void(QColor)> onColorChanged,
                                   std::function<void(bool)> showColoPickerCallback,
                                   QWidget* parent)
    : QWidget(parent), m_onColorChanged(std::move(onColorChanged)),
      m_showColoPickerCallback(std::move(showColoPickerCallback)) {
    m_colorButton = new ColorSwatchButton(this);
    // A report that comes once the item is gone finds a null pointer and is dropped.
    QPointer<ColorSettingItem> self(this);
    m_colorButton->onColorChanged = [self](QColor color) {
        if (self && self->m_onColorChanged)
            self->m_onColorChanged(color);
    };
    m_colorButton->showColoPickerCallback = [self](bool shown) {
        if (self && self->m_showColoPickerCallback)
            self->m_showColoPickerCallback(shown);
    };
    m_colorLabel = makeOptionBarLabel(localized(QStringLiteral("Color")), this);
    m_colorButton->setColor(selectedColor);
}

ColorSettingItem::~ColorSettingItem() {
    // The swatch reports its last let-go while this item is still whole.
    delete m_colorButton;
}

double ColorSettingItem::labelWidth() const {
    return std::ceil(QFontMetricsF(m_colorLabel->font()).horizontalAdvance(m_colorLabel->text()));
}

void ColorSettingItem::resizeEvent(QResizeEvent*) {
    const double label = labelWidth();
    m_colorLabel->setGeometry(0, 0, static_cast<int>(label), height());
    // The swatch is centred by height: in a 40 high item it sits at (40 - 26) / 2 = 7.
    m_colorButton->move(static_cast<int>(label + spacing),
                        static_cast<int>(std::round((height() - swatchHeight) / 2)));
}

QLabel* makeOptionBarLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(OptionBarPainting::interfaceFont(13, QFont::Medium));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, OptionBarPainting::color("ColorFFFFFF"));
    label->setPalette(palette);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setContentsMargins(0, 0, 0, 0);
    // With no margin or indent the text starts at 0, so the bare text width from labelWidth() is
    // room enough.
    label->setIndent(0);
    label->setMargin(0);
    return label;
}

} // namespace zs
