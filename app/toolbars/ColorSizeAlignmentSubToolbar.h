#pragma once

#include "SizeSettingItem.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace zs {

class ColorSettingItem;

/// The option bar of the shapes, the pen, the numbered badge, the text and the mosaic: one item
/// per style, in order, separated by thin rules; the colour item opens the colour panel, the
/// others offer fixed entries in a drop-down. Every choice is reported at once; the bar keeps
/// its initial values (the editor builds a new one to show others). Main thread only.
class ColorSizeAlignmentSubToolbar : public QWidget {
    Q_OBJECT

public:
    enum class ShowStyle { color, lineWidth, brushSize, fontSize, alignment };

    struct InitialValues {
        QColor selectedColor;
        int selectedLineWidth = 4;
        int selectedBrushSize = 20;
        int selectedFontSize = 20;
        int selectedAlignment = 1;
    };

    /// The frame is the bar's geometry in its parent; the styles are never empty.
    ColorSizeAlignmentSubToolbar(const QRect& frame, QList<ShowStyle> styles, InitialValues values,
                                 QWidget* parent = nullptr);
    ~ColorSizeAlignmentSubToolbar() override;

    std::function<void(QColor)> colorChange;
    std::function<void(int)> lineWidthChange;
    std::function<void(int)> brushSizeChange;
    std::function<void(int)> fontSizeChange;
    std::function<void(int)> alignmentChange;
    std::function<void(bool)> showColoPickerCallback;

    /// The localised title of a style (the in-app language).
    static QString title(ShowStyle style);
    /// The entries of a drop-down style; empty for color.
    static QList<SizeSettingItem::SelectItem> entries(ShowStyle style);
    /// The bar's width for the styles: 40 + the rounded-up captions + 49 for color, 76 for each
    /// other style + 41 between neighbours.
    static double fittingWidth(const QList<ShowStyle>& styles);
    /// The room before a style's control: its rounded-up caption + 20 + 6.
    static double labelWidth(ShowStyle style);

    static constexpr double cornerRadius = 6;
    static constexpr double edgeInset = 20;
    static constexpr double verticalInset = 8;

    const QList<ShowStyle>& styles() const { return m_styles; }
    const InitialValues& initialValues() const { return m_values; }
    ColorSettingItem* colorItem() const { return m_colorItem; }
    SizeSettingItem* sizeItem(ShowStyle style) const;
    /// The item of each style in order, and the separators between them.
    const QList<QWidget*>& itemViews() const { return m_items; }
    const QList<QWidget*>& separators() const { return m_separators; }

protected:
    /// Adds the rule after an item (1 point wide, in "Color2B3557").
    virtual QWidget* addSeparator(QWidget* after);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeItem(ShowStyle style);
    void layoutItems();

    QList<ShowStyle> m_styles;
    InitialValues m_values;
    ColorSettingItem* m_colorItem = nullptr;
    QList<QWidget*> m_items;
    QList<QWidget*> m_separators;
    QList<SizeSettingItem*> m_sizeItems;
    QList<ShowStyle> m_sizeStyles;
};

} // namespace zs
