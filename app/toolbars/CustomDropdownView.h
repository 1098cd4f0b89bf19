#pragma once

#include "OverlayInputGrab.h"

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <functional>

class QAction;
class QMenu;

namespace zs {

/// The drop-down of a size item: its chosen title (left-aligned, shrunk, never enlarged, to
/// fit before the arrow) and a downward chevron. A press opens its menu with the menu's
/// top-left corner on the view's top-left corner; over a running overlay the keys are handed
/// to the menu and given back when it closes. Main thread only.
class CustomDropdownView : public QWidget {
    Q_OBJECT

public:
    explicit CustomDropdownView(QWidget* parent = nullptr);
    ~CustomDropdownView() override;

    const QStringList& items() const { return m_items; }
    /// Rebuilds the menu.
    void setItems(const QStringList& items);
    const QString& selectedItem() const { return m_selectedItem; }
    void setSelectedItem(const QString& item);
    const QFont& font() const { return m_font; }
    void setFont(const QFont& font);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);

    std::function<void(QString)> onSelectionChanged;

    QMenu* dropdownMenu() const { return m_menu; }
    /// The menu's action: a text carried by the action becomes the selection and is reported.
    void selectedItem(QAction* action);

    static constexpr double horizontalInset = 12;
    static constexpr double arrowSize = 4;
    static constexpr double arrowLineWidth = 1;
    static constexpr double arrowTrailingOffset = 12;
    static constexpr double titleArrowSpacing = 4;

    /// How the title is drawn in bounds of that size (y-up): its left edge, the room before the
    /// arrow and the scale (≤ 1) that fits its glyph bounds; a scale of 0 draws nothing.
    struct TitleLayout {
        double left = 0;
        double available = 0;
        double scale = 0;
    };
    static TitleLayout titleLayout(QSizeF bounds, const QString& title, const QFont& font);
    /// The glyph-path bounds of a text at the origin (Qt's y-down, baseline at 0).
    static QRectF glyphBounds(const QString& text, const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuildMenu();

    QStringList m_items;
    QString m_selectedItem;
    QFont m_font;
    QColor m_textColor = Qt::white;
    QMenu* m_menu = nullptr;
    OverlayInputGrab::Handover m_handover;
};

/// The outline around a drop-down: the bounds inset by 0.75, radius 5, 1 point wide.
class PopupBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit PopupBackgroundView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zs
