#include "StatusBarTableCellView.h"

#include "AppKitUpdateManager.h"
#include "Appearance.h"
#include "AssetImages.h"
#include "HoverView.h"
#include "LocalizedBundle.h"
#include "MovableWindow.h"
#include "ScreenshotHotKey.h"
#include "ShortcutDisplayText.h"

#include <QHBoxLayout>
#include <QLabel>

namespace zs {

namespace {

QColor menuColor(const char* name) {
    return AssetColors::named(QString::fromLatin1(name)).resolved(Appearance::shared().isDark());
}

QLabel* makeLabel(QWidget* parent, int pixelSize) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    // The highlight underneath keeps the pointer while it crosses the texts.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QString hintOf(UserDefaultWrapper<ShortcutConfig>* setting) {
    return setting ? QString::fromStdString(setting->value().displayString) : QString();
}

} // namespace

StatusBarTableCellView::StatusBarTableCellView(QWidget* parent)
    : QWidget(parent), m_hoverView(new HoverView(this)), m_content(new QWidget(this)),
      m_icon(new QLabel(m_content)), m_nameLable(makeLabel(m_content, 13)),
      m_keyboradLable(makeLabel(m_content, 12)) {
    m_hoverView->setCornerRadius(6);
    m_hoverView->setHoverColor(AssetColors::named(QStringLiteral("#E8EAED")));
    m_hoverView->setNormalColor(NamedColor::fixed(Qt::transparent));
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_icon->setFixedSize(20, 20);
    m_keyboradLable->setAlignment(Qt::AlignVCenter | Qt::AlignTrailing);

    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);
    row->addWidget(m_icon);
    row->addWidget(m_nameLable, 1);
    row->addSpacing(-2);
    row->addWidget(m_keyboradLable);
    applyColors();
    connect(&Appearance::shared(), &Appearance::changed, this,
            &StatusBarTableCellView::applyColors);
}

void StatusBarTableCellView::applyColors() {
    setTextColor(m_nameLable, menuColor("MenuTitleColor"));
    setTextColor(m_keyboradLable, menuColor("MenuHintColor"));
    // The row icons are drawn for the light menu; the dark one draws them in its title colour.
    if (!m_iconName.isEmpty()) {
        std::optional<QColor> tint;
        if (Appearance::shared().isDark())
            tint = menuColor("MenuTitleColor");
        m_icon->setPixmap(AssetImages::pixmap(m_iconName, {20, 20}, devicePixelRatioF(), tint));
    }
}

void StatusBarTableCellView::configure(OperationType operation) {
    m_nameLable->setText(localized(QString::fromUtf8(Operation::rawValue(operation).data())));
    m_keyHint.clear();
    m_hoverViewTop = 0;

    auto& hotKeys = ScreenshotHotKey::shared();
    const QString displayName = QString::fromStdString(AppKitUpdateManager::hostAppDisplayName());
    switch (operation) {
    case OperationType::captureArea:
        m_keyHint = hintOf(hotKeys.shortcutConfig(operation));
        m_iconName = QStringLiteral("icon_win_Capture_Selected_Area");
        m_hoverViewTop = 4;
        break;
    case OperationType::captureWindow:
        m_keyHint = hintOf(hotKeys.shortcutConfig(operation));
        m_iconName = QStringLiteral("icon_win_Capture_Window");
        break;
    case OperationType::captureScreen:
        m_keyHint = hintOf(hotKeys.shortcutConfig(operation));
        m_iconName = QStringLiteral("icon_win_Capture_Entire_Screen");
        break;
    case OperationType::scrollingCapture:
        m_keyHint = hintOf(hotKeys.shortcutConfig(operation));
        m_iconName = QStringLiteral("icon_win_Scrolling_Capture");
        break;
    case OperationType::settings:
        m_keyHint = QStringLiteral("⌘,");
        m_iconName = QStringLiteral("icon_win_Setting");
        m_hoverViewTop = 4;
        break;
    case OperationType::quit:
        m_nameLable->setText(localizedFormat(QStringLiteral("QUIT_SCREENSHOT"), {displayName}));
        m_keyHint = QStringLiteral("⌘Q");
        m_hoverViewTop = 4;
        m_iconName = QStringLiteral("icon_win_Quit");
        break;
    case OperationType::openScreenshot:
        m_nameLable->setText(localizedFormat(QStringLiteral("OPEN_SCREENSHOT"), {displayName}));
        m_iconName = QStringLiteral("icon_win_open");
        break;
    }
    m_keyboradLable->setText(ShortcutDisplayText::inLabel(m_keyHint));
    applyColors();
    layoutContent();
}

int StatusBarTableCellView::requiredWidth() const {
    // At least the gap of 8 between title and hint the row keeps when it has room.
    return m_content->layout()->sizeHint().width() + (m_keyHint.isEmpty() ? 0 : 8);
}

void StatusBarTableCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
}

void StatusBarTableCellView::layoutContent() {
    const QRect band(0, m_hoverViewTop, width(), highlightHeight);
    m_hoverView->setGeometry(band);
    m_content->setGeometry(band);
}

} // namespace zs
