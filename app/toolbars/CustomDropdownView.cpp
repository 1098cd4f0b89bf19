/*
 * Shows the chosen text with a chevron and opens a QMenu on a left press. The items become menu
 * actions that carry their text as data; a triggered action comes back through
 * selectedItem(QAction*), which stores, redraws and reports it. m_handover lends the overlay's
 * input to the menu from the press until just after the menu hides. Measuring and painting use the
 * same glyph outlines, so titleLayout() predicts where the title ends.
 */
#include "CustomDropdownView.h"

#include "OptionBarPainting.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace zs {

using namespace OptionBarPainting;

CustomDropdownView::CustomDropdownView(QWidget* parent)
    : QWidget(parent), m_font(interfaceFont(20)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("dropdownMenu"));
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) { selectedItem(action); });
    // This fires for a choice and for a dismissal alike, so the handover ends either way. With the
    // view as the timer's context, a pending reset is dropped if the view is destroyed first.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        // Qt drops the menu's own grab as it closes: the overlay takes the keys back after it.
        QTimer::singleShot(0, this, [this] { m_handover.reset(); });
    });
}

// Ends a handover still held while the menu exists; the menu is a child and is deleted later, by
// QWidget's destructor.
CustomDropdownView::~CustomDropdownView() {
    m_handover.reset();
}

void CustomDropdownView::setItems(const QStringList& items) {
    m_items = items;
    rebuildMenu();
}

// Does not call onSelectionChanged, and accepts a text that is not among the items.
void CustomDropdownView::setSelectedItem(const QString& item) {
    m_selectedItem = item;
    update();
}

void CustomDropdownView::setFont(const QFont& font) {
    m_font = font;
    update();
}

void CustomDropdownView::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void CustomDropdownView::rebuildMenu() {
    m_menu->clear();
    for (const QString& item : m_items) {
        QAction* action = m_menu->addAction(item);
        action->setData(item);
    }
}

// Actions without a string as data are ignored. Choosing the current item again is still reported.
void CustomDropdownView::selectedItem(QAction* action) {
    if (!action || action->data().typeId() != QMetaType::QString)
        return;
    m_selectedItem = action->data().toString();
    update();
    if (onSelectionChanged)
        onSelectionChanged(m_selectedItem);
}

void CustomDropdownView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (m_items.isEmpty() || event->button() != Qt::LeftButton)
        return;
    // Clears the highlight left from the last time the menu was open.
    m_menu->setActiveAction(nullptr);
    // Forces the native window into being: before that windowHandle() is null and there would be
    // nothing to hand the input to. Both steps precede popup(), which returns at once; the choice
    // arrives later through triggered.
    m_menu->winId();
    if (QWindow* handle = m_menu->windowHandle())
        m_handover = OverlayInputGrab::shared().handOver(handle);
    m_menu->popup(mapToGlobal(QPoint(0, 0)));
}

QRectF CustomDropdownView::glyphBounds(const QString& text, const QFont& font) {
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path.boundingRect();
}

CustomDropdownView::TitleLayout CustomDropdownView::titleLayout(QSizeF bounds, const QString& title,
                                                                const QFont& font) {
    TitleLayout layout;
    layout.left = horizontalInset;
    // For a width of 80 the room is 80 - 12 - 2 - 0.5 - 4 - 12 = 49.5. Below a width of 30.5 it is
    // negative and the scale stays 0.
    layout.available = (bounds.width() - arrowTrailingOffset - arrowSize / 2 - arrowLineWidth / 2 -
                        titleArrowSpacing) -
                       layout.left;
    if (title.isEmpty() || layout.available <= 0 || bounds.height() <= 0)
        return layout;
    const QRectF glyphs = glyphBounds(title, font);
    // A title of spaces has no outline; returning here avoids dividing by zero.
    if (glyphs.width() <= 0 || glyphs.height() <= 0)
        return layout;
    // With 49.5 available, glyphs 66 wide and 20 high in a height of 26 give min(1, 0.75, 1.3) =
    // 0.75.
    layout.scale =
        std::min({1.0, layout.available / glyphs.width(), bounds.height() / glyphs.height()});
    return layout;
}

void CustomDropdownView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const TitleLayout layout = titleLayout(size(), m_selectedItem, m_font);
    if (layout.scale > 0) {
        // Filled as the outline that was measured, so the shrunk title ends where it was
        // measured to (hinted text at a scale would not).
        QPainterPath title;
        title.addText(0, 0, m_font, m_selectedItem);
        const QRectF glyphs = title.boundingRect();
        painter.save();
        // Transforms act on the path in reverse order: the glyphs' left edge and vertical centre
        // move to the origin, are scaled there, then placed at the inset and mid-height.
        painter.translate(layout.left, height() / 2.0);
        painter.scale(layout.scale, layout.scale);
        painter.translate(-glyphs.left(), -glyphs.center().y());
        painter.fillPath(title, m_textColor);
        painter.restore();
    }
    // Flipped only after the title, which would otherwise be drawn upside down. In y-up terms m -
    // 1 is the lower point, so the chevron points down.
    flipPainter(painter, height());
    const double c = width() - arrowTrailingOffset;
    const double m = height() / 2.0;
    QPainterPath arrow;
    arrow.moveTo(c - 2, m + 1);
    arrow.lineTo(c, m - 1);
    arrow.lineTo(c + 2, m + 1);
    QPen pen(m_textColor, arrowLineWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.strokePath(arrow, pen);
}

void PopupBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset keeps the 1-wide stroke between 0.25 and 1.25 from the edge, so the widget's
    // bounds do not cut it.
    path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    painter.strokePath(path, QPen(color("Color586584"), 1));
}

} // namespace zs
