/*
 * Lays out a strip of tool buttons once, in the constructor, and reports clicks as items. The
 * filtered list m_items is the base for everything: the strip's size, the button positions and the
 * tags are derived from it, and buttonTapped uses a tag as an index into it. Layout and
 * preferredSize do the same sum separately, so a change to a gap has to be made in both.
 */
#include "ToolbarView.h"

#include "AssetColors.h"
#include "GradientGeometry.h"
#include "ToolButtonV2.h"

#include <QPainter>
#include <algorithm>

namespace zs {

namespace {

QColor catalogue(const char* name) {
    return AssetColors::named(QString::fromLatin1(name)).light;
}

QWidget* makeSeparator(const QRect& frame, QWidget* parent) {
    auto* separator = new QWidget(parent);
    separator->setGeometry(frame);
    // A plain QWidget paints no background of its own, so the palette colour shows only with auto
    // fill on.
    separator->setAutoFillBackground(true);
    QPalette palette = separator->palette();
    palette.setColor(QPalette::Window, catalogue("Color2B3557"));
    separator->setPalette(palette);
    // Clicks on the line pass through to the strip beneath.
    separator->setAttribute(Qt::WA_TransparentForMouseEvents);
    return separator;
}

} // namespace

ToolbarView::ToolbarView(const std::vector<ToolbarItemID>& items, Orientation orientation,
                         QWidget* parent)
    : QWidget(parent), m_orientation(orientation) {
    // Filtered before anything is measured or numbered, so an omitted item leaves neither a gap
    // nor a shifted tag.
    std::copy_if(items.begin(), items.end(), std::back_inserter(m_items),
                 [](ToolbarItemID item) { return item != ToolbarItemID::upload; });
    resize(preferredSize());
    // The bar is painted fully by paintEvent; its rounded corners stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);

    int x = edge;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const ToolbarItemID item = m_items[i];
        // A vertical strip is one column from the top down.
        const QRect frame = m_orientation == Orientation::horizontal
                                ? QRect(x, buttonInset, buttonSide, buttonSide)
                                : QRect(buttonInset, edge + pitch * int(i), buttonSide, buttonSide);
        auto* button = new ToolButtonV2(ToolbarItem::iconName(item), frame, this);
        const QString tip = ToolbarItem::onScreenDisplayTip(item);
        button->setHoverTip(tip);
        button->setAccessibleName(tip);
        const std::string_view raw = ToolbarItem::rawValue(item);
        // A string_view need not end in a null character, hence the explicit length.
        button->setObjectName(QStringLiteral("vantle.toolbar.") +
                              QString::fromLatin1(raw.data(), qsizetype(raw.size())));
        // The tag is the position and not the item, so duplicates of an item each report
        // correctly.
        button->setTag(int(i));
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { buttonTapped(button->tag()); });
        m_buttons[item] = button;
        x += pitch;
        // The 15 before the line and the 16 after its start make the 31 that preferredSize adds
        // per group end. With arrow and pen, arrow sits at 15, the line at 15 + 41 + 15 = 71 and
        // pen at 87; the length is 15 + 41 + 31 + 41 + 15 = 143.
        if (m_orientation == Orientation::horizontal && endsGroup(item)) {
            x += 15;
            m_separators.push_back(makeSeparator(QRect(x, buttonInset, 1, buttonSide), this));
            x += 16;
        }
    }
}

bool ToolbarView::endsGroup(ToolbarItemID item) {
    return item == ToolbarItemID::arrow || item == ToolbarItemID::undo ||
           item == ToolbarItemID::scrollCapture;
}

QSize ToolbarView::preferredSize(const std::vector<ToolbarItemID>& items, Orientation orientation) {
    int length = 30;
    if (!items.empty()) {
        length = edge;
        for (ToolbarItemID item : items)
            length += pitch + (endsGroup(item) ? 31 : 0);
        length += edge;
    }
    // Lifts the 30 of an empty strip, and any other short length, to the thickness: one ungrouped
    // item gives 15 + 41 + 15 = 71 and is left as it is.
    length = std::max(length, thickness);
    return orientation == Orientation::horizontal ? QSize(length, thickness)
                                                  : QSize(thickness, length);
}

QSize ToolbarView::preferredSize() const {
    return preferredSize(m_items, m_orientation);
}

QLinearGradient ToolbarView::backgroundGradient(const QRectF& bounds) {
    QLinearGradient gradient = GradientGeometry::forAngle(bounds, 180);
    gradient.setColorAt(0, catalogue("Color132246"));
    gradient.setColorAt(1, catalogue("Color091227"));
    return gradient;
}

void ToolbarView::buttonTapped(int tag) {
    // The method is public, so a tag outside the list is dropped here, as is a click while no
    // handler is set.
    if (tag < 0 || tag >= int(m_items.size()) || !onItemTriggered)
        return;
    onItemTriggered(m_items[std::size_t(tag)]);
}

void ToolbarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(path, backgroundGradient(QRectF(rect())));
}

QPainterPath ToolbarView::shadowPath() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size())), cornerRadius, cornerRadius);
    return path;
}

} // namespace zs
