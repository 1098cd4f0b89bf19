/*
 * Builds the dashboard from a gradient background holding a title, a row of tiles and a row of
 * buttons, and keeps it current. The tiles have no layout of their own: their geometry is computed
 * here whenever the row is resized, changes direction or is reloaded. Language and shortcut
 * notifications both end in reloadData, which configures each tile again, fits the row's height
 * and places the tiles. Clicking a tile only moves the selection; the capture button then closes
 * the window and hands the selected operation to the application delegate.
 */
#include "MainViewController.h"

#include "AppDelegate.h"
#include "AppDelegateMenu.h"
#include "AssetColors.h"
#include "AssetImages.h"
#include "Bundle.h"
#include "Dispatch.h"
#include "GradientView.h"
#include "HoverButton.h"
#include "LanguageManager.h"
#include "LocalizedBundle.h"
#include "OperationContentItem.h"
#include "ScreenshotHotKey.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace zs {

namespace {

// Also subtracted twice in fitTileRow to get from the content width to the row's width, so the
// layout's side margins and that sum must stay the same.
constexpr int kMargin = 24;
constexpr int kTitleHeight = 30;
// The row's starting height and its lower limit: fitTileRow can raise the row above it and bring
// it back, never below.
constexpr int kTileRowHeight = 160;

QIcon assetIcon(const QString& name, QSizeF size, qreal ratio) {
    return QIcon(AssetImages::pixmap(name, size, ratio));
}

} // namespace

// The owners are kept as references, so those passed in must outlive this widget.
MainViewController::MainViewController(QWidget* parent, ScreenshotHotKey* hotKeys,
                                       LanguageManager* language)
    : QWidget(parent), m_hotKeys(hotKeys ? *hotKeys : ScreenshotHotKey::shared()),
      m_language(language ? *language : LanguageManager::shared()) {
    setObjectName(QStringLiteral("MainViewController"));
    m_background = new GradientView(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_background);

    auto* layout = new QVBoxLayout(m_background);
    layout->setContentsMargins(kMargin, 18, kMargin, 20);
    layout->setSpacing(18);
    m_titleLabel = new QLabel(m_background);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setFixedHeight(kTitleHeight);
    layout->addWidget(m_titleLabel);

    m_operationContent = new QWidget(m_background);
    m_operationContent->setObjectName(QStringLiteral("operationContent"));
    m_operationContent->setFixedHeight(kTileRowHeight);
    // The tiles are placed by hand, so the row's resize and direction events have to be watched
    // here; otherwise they would keep their old geometry.
    m_operationContent->installEventFilter(this);
    layout->addWidget(m_operationContent);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_feedbackButton = new HoverButton(m_background);
    m_feedbackButton->setObjectName(QStringLiteral("feedbackButton"));
    m_settingsButton = new HoverButton(m_background);
    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_captureButton = new HoverButton(m_background);
    m_captureButton->setObjectName(QStringLiteral("captureButton"));
    buttons->addWidget(m_feedbackButton);
    buttons->addStretch(1);
    buttons->addWidget(m_settingsButton);
    buttons->addWidget(m_captureButton);
    layout->addLayout(buttons);
    // Takes up the spare height, so that the rows above stay together at the top when the window
    // is taller than they need.
    layout->addStretch(1);

    connect(m_captureButton, &QAbstractButton::clicked, this,
            [this] { captureSelectedOperation(); });
    connect(m_feedbackButton, &QAbstractButton::clicked, this, [this] { openFeedback(); });
    connect(m_settingsButton, &QAbstractButton::clicked, this, [this] { openSettings(); });

    // The tiles must come first: setUpTitleAndButtons ends in reloadData, which indexes m_items
    // once for each operation. The subscriptions come last, when everything their callbacks touch
    // exists.
    setUpCollectionView();
    setUpTitleAndButtons();
    setUpBackground();
    subscribeShortcutChanges();
    subscribeLanguageChanges();
}

MainViewController::~MainViewController() = default;

QSizeF MainViewController::tileSize(QSizeF collection, int count) {
    // Avoids dividing by zero for an empty row.
    if (count <= 0)
        return QSizeF(0, std::max<qreal>(0, collection.height()));
    // With four tiles in a row 592 wide, three gaps take 30 and each tile gets 562 / 4 = 140.5.
    // The result stays fractional; layOutTiles does the rounding. A row narrower than its gaps
    // would go negative and is clamped to 0 below.
    const qreal width = (collection.width() - (count - 1) * kTileSpacing) / count;
    return QSizeF(std::max<qreal>(0, width), std::max<qreal>(0, collection.height()));
}

void MainViewController::setUpCollectionView() {
    for (int position = 0; position < m_operationItems.size(); ++position) {
        auto* item = new OperationContentItem(m_operationContent);
        item->setObjectName(QStringLiteral("OperationContentItem%1").arg(position));
        // A callback instead of a fixed text, so the tile can fetch the current setting whenever
        // it needs it. An operation without a setting gives an empty string.
        item->readShortcut = [this](OperationType operation) {
            auto* setting = m_hotKeys.shortcutConfig(operation);
            return setting ? QString::fromStdString(setting->value().displayString) : QString();
        };
        // The position is copied, because the loop variable is gone by the time of a click.
        item->onClicked = [this, position] { didSelectItem(position); };
        m_items.push_back(item);
    }
    reloadData();
}

void MainViewController::setUpTitleAndButtons() {
    std::string name = Bundle::displayName();
    if (name.empty())
        name = "Zento Screenshot";
    m_titleLabel->setText(QString::fromStdString(name));
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSizeF(20);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, AssetColors::named(QStringLiteral("#FFFFFF")).light);
    m_titleLabel->setPalette(palette);

    const qreal ratio = devicePixelRatioF();
    m_feedbackButton->setImage(assetIcon(QStringLiteral("icon_feedback"), QSizeF(17, 17), ratio));
    m_feedbackButton->setHoverImage(
        assetIcon(QStringLiteral("icon_feedback_hover"), QSizeF(17, 17), ratio));
    m_feedbackButton->setImageTitleSpacing(7);
    m_feedbackButton->setCustomImageSize(QSizeF(17, 17));
    m_feedbackButton->setHorizontalPadding(2);
    m_feedbackButton->setCustomImageX(0);
    m_feedbackButton->setContentImagePosition(HoverButton::ImagePosition::leading);
    // Derived from this widget's own font, so the family is inherited, and shared by the feedback
    // and capture buttons.
    QFont buttonFont = font();
    buttonFont.setPointSizeF(13);
    buttonFont.setWeight(QFont::Medium);
    m_feedbackButton->setTitleFont(buttonFont);
    m_feedbackButton->setNormalTitleColor(AssetColors::named(QStringLiteral("#FFFFFF80")));
    m_feedbackButton->setHoverTitleColor(AssetColors::named(QStringLiteral("#2C68FF80")));

    m_captureButton->setBorderWidth(1);
    m_captureButton->setCornerRadius(4);
    m_captureButton->setContentImagePosition(HoverButton::ImagePosition::none);
    m_captureButton->setGradientAngle(0);
    m_captureButton->setNormalGradientColors(
        QList<NamedColor>{AssetColors::named(QStringLiteral("MainWindowCaptureBgColor1")),
                          AssetColors::named(QStringLiteral("MainWindowCaptureBgColor2"))});
    m_captureButton->setHoverGradientColors(
        QList<NamedColor>{AssetColors::named(QStringLiteral("MainWindowCaptureHoverBgColor1")),
                          AssetColors::named(QStringLiteral("MainWindowCaptureHoverBgColor2"))});
    m_captureButton->setTitleFont(buttonFont);
    m_captureButton->setMinimumHeight(36);
    m_captureButton->setHorizontalPadding(36);

    // The settings button is its icon alone, on the tiles' plate colours: an image beside an
    // empty title, so centred ("image only" would draw nothing).
    m_settingsButton->setImage(assetIcon(QStringLiteral("icon_Setting"), QSizeF(20, 20), ratio));
    m_settingsButton->setContentImagePosition(HoverButton::ImagePosition::left);
    m_settingsButton->setCustomImageSize(QSizeF(20, 20));
    m_settingsButton->setHorizontalPadding(8);
    m_settingsButton->setMinimumHeight(36);
    m_settingsButton->setCornerRadius(4);
    m_settingsButton->setBorderWidth(1);
    m_settingsButton->setBorderColor(AssetColors::named(QStringLiteral("#31416E")));
    m_settingsButton->setHoverBorderColor(AssetColors::named(QStringLiteral("#31416E")));
    m_settingsButton->setNormalColor(AssetColors::named(QStringLiteral("#243257F5")));
    m_settingsButton->setHoverColor(AssetColors::named(QStringLiteral("#3A4B72F5")));

    // Fills in the titles for the first time through the same path a language change takes, so the
    // texts are set in one place.
    updateLocalizedTexts();
}

void MainViewController::setUpBackground() {
    m_background->setColors({AssetColors::named(QStringLiteral("MainWindowBgColor1")),
                             AssetColors::named(QStringLiteral("MainWindowBgColor2"))});
    m_background->setLocations(QList<qreal>{0, 1});
    // Both points have x = 0.5, so the gradient runs vertically, with the first colour at y = 1
    // and the second at y = 0.
    m_background->setStartPoint(QPointF(0.5, 1));
    m_background->setEndPoint(QPointF(0.5, 0));
    m_background->setBorderColor(AssetColors::named(QStringLiteral("MainWindowBorderColor")));
    m_background->setBorderWidth(1);
}

void MainViewController::subscribeLanguageChanges() {
    // The callback holds a guarded pointer instead of this, so a notification that arrives after
    // the widget is destroyed does nothing.
    QPointer<MainViewController> weakSelf(this);
    m_allCancel.push_back(m_language.languageChangedSubject.subscribe([weakSelf](const auto&) {
        if (weakSelf)
            weakSelf->updateLocalizedTexts();
    }));
}

void MainViewController::subscribeShortcutChanges() {
    QPointer<MainViewController> weakSelf(this);
    // The payload is ignored: all tiles are read again, whichever shortcut changed.
    m_allCancel.push_back(m_hotKeys.shortcutChangeSubject.subscribe([weakSelf](const auto&) {
        if (weakSelf)
            weakSelf->reloadData();
    }));
}

void MainViewController::updateLocalizedTexts() {
    m_feedbackButton->setTitle(localized(QStringLiteral("FEEDBACK")));
    m_captureButton->setTitle(localized(QStringLiteral("CAPTURE")));
    m_settingsButton->setToolTip(localized(QStringLiteral("SETTINGS")));
    reloadData();
}

void MainViewController::reloadData() {
    // Relies on m_items having one tile per operation in the same order, as setUpCollectionView
    // creates them.
    for (int position = 0; position < m_operationItems.size(); ++position) {
        const OperationType operation = m_operationItems[position];
        m_items[static_cast<std::size_t>(position)]->configure(operation,
                                                               operation == m_currentSelectedType);
    }
    // Zero until fitTileRow is first called from outside; up to then a reload leaves the row at
    // its starting height.
    if (m_fittedWidth > 0)
        fitTileRow(m_fittedWidth);
    // Needed even after fitting: when the height did not change there is no resize event to
    // trigger it.
    layOutTiles();
}

int MainViewController::fitTileRow(int contentWidth) {
    m_fittedWidth = contentWidth;
    // Only the width matters here, so the height passed is 0. A content width of 640 leaves 640 -
    // 48 = 592 for the row and 140.5 for each tile.
    const QSizeF tile = tileSize(QSizeF(contentWidth - 2 * kMargin, 0), int(m_items.size()));
    int needed = kTileRowHeight;
    // Measured at the width rounded down, 140 in that example, because some tiles are laid out at
    // the smaller whole width and their texts may wrap sooner there.
    for (OperationContentItem* item : m_items)
        needed = std::max(needed, item->requiredHeight(int(std::floor(tile.width()))));
    // The minimum height is the height last fixed, while height() could still lag behind until the
    // layout has run. A row fixed at 180 whose texts now need only 160 gives -20, so the row and
    // window shrink again.
    const int change = needed - m_operationContent->minimumHeight();
    if (change == 0)
        return 0;
    m_operationContent->setFixedHeight(needed);
    // A longer translation makes the window taller, never the tiles' texts cut.
    if (QWidget* top = window(); top && top != this && top->minimumHeight() == top->maximumHeight())
        top->setFixedHeight(top->height() + change);
    return change;
}

OperationContentItem* MainViewController::item(int position) const {
    // Null for a position outside is relied on by didSelectItem, where indexOf can give -1.
    if (position < 0 || static_cast<std::size_t>(position) >= m_items.size())
        return nullptr;
    return m_items[static_cast<std::size_t>(position)];
}

void MainViewController::layOutTiles() {
    const QSizeF size = tileSize(m_operationContent->size(), int(m_items.size()));
    const QRect bounds = m_operationContent->rect();
    for (std::size_t position = 0; position < m_items.size(); ++position) {
        const qreal x = position * (size.width() + kTileSpacing);
        // Both edges are rounded, not the width, so rounding errors do not add up. At 140.5 wide
        // the tiles start at 0, 151, 301 and 452 with widths 141, 140, 141 and 140; each gap stays
        // 10 and the last tile ends exactly at 592.
        const QRect logical(qRound(x), 0, qRound(x + size.width()) - qRound(x),
                            qRound(size.height()));
        // Position 0 is the reading direction's first: on the right in a right-to-left layout.
        m_items[position]->setGeometry(
            QStyle::visualRect(m_operationContent->layoutDirection(), bounds, logical));
    }
}

bool MainViewController::eventFilter(QObject* watched, QEvent* event) {
    // The direction change matters when the language switches between left-to-right and
    // right-to-left: the size may stay the same, yet the tiles must swap sides.
    if (watched == m_operationContent &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
        layOutTiles();
    // The event is only observed, so it still reaches the row itself.
    return QWidget::eventFilter(watched, event);
}

void MainViewController::didSelectItem(int position) {
    if (position < 0 || position >= m_operationItems.size())
        return;
    const OperationType chosen = m_operationItems[position];
    if (chosen == m_currentSelectedType)
        return;
    // Only the two tiles concerned are configured again. The old one is found through
    // m_currentSelectedType, which is why that field is assigned last.
    const int previous = int(m_operationItems.indexOf(m_currentSelectedType));
    if (OperationContentItem* old = item(previous))
        old->configure(m_currentSelectedType, false);
    if (OperationContentItem* now = item(position))
        now->configure(chosen, true);
    m_currentSelectedType = chosen;
}

void MainViewController::captureSelectedOperation() {
    // Copied before the window closes, and the delayed call captures only this value and a static
    // method, so it still works if closing destroys this widget.
    const OperationType operation = m_currentSelectedType;
    if (QWidget* top = window(); top && top != this)
        top->close();
    // Going through the main queue returns control to the event loop first, so the close is
    // handled before the capture begins.
    DispatchQueue::main().asyncAfter(std::chrono::milliseconds(1),
                                     [operation] { dispatchOperation(operation); });
}

void MainViewController::dispatchOperation(OperationType operation) {
    if (AppDelegate* delegate = AppDelegate::current())
        delegate->performOperation(operation, AppDelegate::Source::mainWindow);
}

void MainViewController::openFeedback() {
    AppDelegate* delegate = AppDelegate::current();
    // The menu is checked as well as the delegate, so a click before either exists does nothing.
    if (delegate && delegate->appMenu())
        delegate->appMenu()->openFeedbackPage();
}

void MainViewController::openSettings() {
    // Unlike a capture, this asks the delegate at once, without closing the window here or
    // waiting.
    if (AppDelegate* delegate = AppDelegate::current())
        delegate->performOperation(OperationType::settings, AppDelegate::Source::mainWindow);
}

} // namespace zs
