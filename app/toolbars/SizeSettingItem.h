#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

namespace zs {

class CustomDropdownView;
class PopupBackgroundView;

/// A caption beside a drop-down of fixed entries (70 × 26); every choice, also of the entry
/// already shown, is reported with its entry. Main thread only.
class SizeSettingItem : public QWidget {
    Q_OBJECT

public:
    struct SelectItem {
        QString title;
        int value = 0;
        friend bool operator==(const SelectItem&, const SelectItem&) = default;
    };

    SizeSettingItem(QString title, QList<SelectItem> items, SelectItem currentSize,
                    std::function<void(SelectItem)> onSizeChanged, QWidget* parent = nullptr);

    const SelectItem& currentSize() const { return m_currentSize; }
    const QList<SelectItem>& items() const { return m_items; }
    QLabel* titleLabel() const { return m_titleLabel; }
    CustomDropdownView* dropdown() const { return m_dropdown; }
    PopupBackgroundView* dropdownContainer() const { return m_dropdownContainer; }
    double labelWidth() const;

    /// The drop-down's report: the first entry with that title becomes current and is
    /// reported; a title not in the list is ignored.
    void dropdownSelectionChanged(const QString& title);

    static constexpr double spacing = 6;
    static constexpr double dropdownWidth = 70;
    static constexpr double dropdownHeight = 26;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void(SelectItem)> m_onSizeChanged;
    SelectItem m_currentSize;
    QList<SelectItem> m_items;
    QLabel* m_titleLabel = nullptr;
    CustomDropdownView* m_dropdown = nullptr;
    PopupBackgroundView* m_dropdownContainer = nullptr;
};

} // namespace zs
