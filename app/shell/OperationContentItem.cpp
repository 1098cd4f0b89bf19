/*
 * Builds one dashboard tile and turns a left click on it into onClicked. configure() supplies the
 * content: it looks up the title and icon for an operation, asks readShortcut for the shortcut and
 * rebuilds the label's rich text. Placement is done by hand in layOut() on each resize, and
 * requiredHeight() adds up the same constants, so the two have to change together.
 */
#include "OperationContentItem.h"

#include "AssetColors.h"
#include "AssetImages.h"
#include "LocalizedBundle.h"
#include "ShortcutDisplayText.h"

#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>

namespace zs {

namespace {

// Top to bottom: the icon covers 28 to 68, the text starts at 68 + 12 = 80, and 10 are kept free
// below it.
constexpr int kIconSize = 40;
constexpr int kIconTop = 28;
constexpr int kTextGap = 12;
constexpr int kTextInset = 6;
constexpr int kBottomMargin = 10;

QString cssColor(const QString& name) {
    // Takes the light value whatever the appearance, so the tile's text colours do not switch with
    // it. Opaque red comes out as "rgba(255,0,0,1.000)".
    const QColor color = AssetColors::named(name).light;
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

OperationContentItem::OperationContentItem(QWidget* parent)
    : HoverView(parent), m_iconImage(new QLabel(this)), m_descriptionField(new QLabel(this)) {
    m_iconImage->setObjectName(QStringLiteral("iconImage"));
    m_iconImage->setAlignment(Qt::AlignCenter);
    // Mouse events over the label go to the tile, which then sees the whole press and release
    // itself; the text label is set the same way.
    m_iconImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_descriptionField->setObjectName(QStringLiteral("descriptionField"));
    m_descriptionField->setTextFormat(Qt::RichText);
    m_descriptionField->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_descriptionField->setWordWrap(true);
    m_descriptionField->setAttribute(Qt::WA_TransparentForMouseEvents);
    setUpAppearance();
}

QString OperationContentItem::titleKey(OperationType operation) {
    switch (operation) {
    case OperationType::captureScreen:
        return QStringLiteral("CAPTURE_SCREEN");
    case OperationType::captureWindow:
        return QStringLiteral("CAPTURE_WINDOW");
    case OperationType::scrollingCapture:
        return QStringLiteral("SCROLLING_CATPTURE");
    // Covers captureArea and also openScreenshot, settings and quit, which have no title of their
    // own here; iconName() falls back in the same way.
    default:
        return QStringLiteral("CAPTURE_AREA");
    }
}

QString OperationContentItem::iconName(OperationType operation) {
    switch (operation) {
    case OperationType::captureScreen:
        return QStringLiteral("icon_Capture_Entire_Screen");
    case OperationType::captureWindow:
        return QStringLiteral("icon_Capture_Window");
    case OperationType::scrollingCapture:
        return QStringLiteral("icon_Scrolling_Capture");
    default:
        return QStringLiteral("icon_Capture_Selected_Area");
    }
}

void OperationContentItem::setUpAppearance() {
    setCornerRadius(10);
    setBorderWidth(1);
    setBorderColor(AssetColors::named(QStringLiteral("#31416E")));
    setNormalColor(AssetColors::named(QStringLiteral("#243257F5")));
    setHoverColor(AssetColors::named(QStringLiteral("#3A4B72F5")));
    setHoverBorderColor(AssetColors::named(QStringLiteral("#31416E")));
    setSelectedGradientColors(QList<NamedColor>{AssetColors::named(QStringLiteral("#6233FFF5")),
                                                AssetColors::named(QStringLiteral("#1E83E8F5"))});
    setGradientAngle(-46);
    QFont font = m_descriptionField->font();
    // Only a base font: the spans written by styleDescription() carry their own pixel sizes and
    // weights, which win for the text shown.
    font.setPointSizeF(14);
    font.setWeight(QFont::Medium);
    m_descriptionField->setFont(font);
}

void OperationContentItem::configure(OperationType operation, bool selected) {
    m_operation = operation;
    m_title = localized(titleKey(operation));
    // Cleared first, so a reused tile without a readShortcut callback does not keep the previous
    // operation's shortcut.
    m_shortcut.clear();
    if (readShortcut)
        m_shortcut = readShortcut(operation);
    // The pixel ratio is read now; the icon is not rendered again until the next configure().
    m_iconImage->setPixmap(AssetImages::pixmap(iconName(operation), QSizeF(kIconSize, kIconSize),
                                               devicePixelRatioF()));
    // The shortcut's colour is chosen only on this path, so changing the selection through
    // configure() keeps text and background in step.
    styleDescription(selected);
    if (isSelected() != selected)
        setSelected(selected);
}

void OperationContentItem::styleDescription(bool selected) {
    // The title and the shortcut as lines of their own fonts and colours, centred; sizes in
    // pixels like every other text of the interface (points would grow them by a third).
    const QString titleColor = cssColor(QStringLiteral("#FFFFFF89"));
    const QString shortcutColor =
        cssColor(selected ? QStringLiteral("#FFFFFF89") : QStringLiteral("#737F9D"));
    // The four-string arg() fills the places in one pass, so a "%1" inside a title stays as text.
    // Escaping keeps a "<" or "&" in the title or shortcut from being read as markup.
    m_descriptionField->setText(
        QStringLiteral("<div align=\"center\"><span style=\"font-size:14px; font-weight:500; "
                       "color:%1\">%2</span><br/><span style=\"font-size:13px; "
                       "font-weight:500; color:%3\">%4</span></div>")
            .arg(titleColor, m_title.toHtmlEscaped(), shortcutColor,
                 ShortcutDisplayText::inLabel(m_shortcut).toHtmlEscaped()));
}

int OperationContentItem::requiredHeight(int width) const {
    // At width 150 the text gets 138, and the result is 28 + 40 + 12 + 10 = 90 plus the wrapped
    // text's height. The floor of 1 keeps the width positive for very narrow tiles.
    const int textWidth = std::max(1, width - 2 * kTextInset);
    return kIconTop + kIconSize + kTextGap + m_descriptionField->heightForWidth(textWidth) +
           kBottomMargin;
}

void OperationContentItem::layOut() {
    m_iconImage->setGeometry((width() - kIconSize) / 2, kIconTop, kIconSize, kIconSize);
    const int top = kIconTop + kIconSize + kTextGap;
    // The label reaches the tile's bottom edge; the bottom margin appears because the text is
    // aligned to the top and requiredHeight() has added the space. The limits at 0 avoid negative
    // sizes in a small tile.
    m_descriptionField->setGeometry(kTextInset, top, std::max(0, width() - 2 * kTextInset),
                                    std::max(0, height() - top));
}

void OperationContentItem::resizeEvent(QResizeEvent* event) {
    HoverView::resizeEvent(event);
    layOut();
}

void OperationContentItem::mousePressEvent(QMouseEvent* event) {
    // Another button overwrites the flag, so left down, right down, left up is not a click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void OperationContentItem::mouseReleaseEvent(QMouseEvent* event) {
    const bool clicked = m_pressed && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    // The state is settled and the event accepted before the handler runs, since the members may
    // be gone afterwards.
    m_pressed = false;
    event->accept();
    if (clicked && onClicked) {
        // Copied first: the handler may reconfigure or drop this tile.
        auto handler = onClicked;
        handler();
    }
}

} // namespace zs
