/*
 * Shows a caption next to a drop-down and turns a chosen title back into its entry. Only titles
 * pass between this class and the drop-down, so a report runs through dropdownSelectionChanged,
 * which looks the title up in m_items, stores the entry and then tells the owner. Placement is
 * left to resizeEvent, which measures the caption again on each call.
 */
#include "SizeSettingItem.h"

#include "CustomDropdownView.h"
#include "OptionBarPainting.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>
#include <cmath>

namespace zs {

QLabel* makeOptionBarLabel(const QString& text, QWidget* parent);

SizeSettingItem::SizeSettingItem(QString title, QList<SelectItem> items, SelectItem currentSize,
                                 std::function<void(SelectItem)> onSizeChanged, QWidget* parent)
    : QWidget(parent), m_onSizeChanged(std::move(onSizeChanged)),
      m_currentSize(std::move(currentSize)), m_items(std::move(items)) {
    m_dropdownContainer = new PopupBackgroundView(this);
    m_dropdown = new CustomDropdownView(m_dropdownContainer);
    m_dropdown->setSelectedItem(m_currentSize.title);
    m_dropdown->setFont(OptionBarPainting::interfaceFont(13, QFont::Medium));
    m_dropdown->setTextColor(Qt::white);
    // A guarded pointer turns a report that arrives after this widget's destruction into a no-op.
    QPointer<SizeSettingItem> self(this);
    m_dropdown->onSelectionChanged = [self](const QString& chosen) {
        if (self)
            self->dropdownSelectionChanged(chosen);
    };
    m_titleLabel = makeOptionBarLabel(title, this);
    m_dropdownContainer->resize(static_cast<int>(dropdownWidth), static_cast<int>(dropdownHeight));
    m_dropdown->resize(m_dropdownContainer->size());
}

double SizeSettingItem::labelWidth() const {
    return std::ceil(QFontMetricsF(m_titleLabel->font()).horizontalAdvance(m_titleLabel->text()));
}

void SizeSettingItem::dropdownSelectionChanged(const QString& title) {
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [&](const SelectItem& item) { return item.title == title; });
    if (found == m_items.end())
        return;
    // Stored before the owner is told, so currentSize() already gives the new entry inside the
    // callback.
    m_currentSize = *found;
    if (m_dropdown->items().contains(m_currentSize.title))
        m_dropdown->setSelectedItem(m_currentSize.title);
    if (m_onSizeChanged)
        m_onSizeChanged(m_currentSize);
}

void SizeSettingItem::resizeEvent(QResizeEvent*) {
    const double label = labelWidth();
    m_titleLabel->setGeometry(0, 0, static_cast<int>(label), height());
    // A caption of 41.2 is rounded up to 42, which puts the drop-down at x = 48; in a height of 36
    // its top is at (36 - 26) / 2 = 5.
    m_dropdownContainer->move(static_cast<int>(label + spacing),
                              static_cast<int>(std::round((height() - dropdownHeight) / 2)));
}

} // namespace zs
