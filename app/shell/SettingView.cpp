/*
 * Builds the settings page: a general card with two switches and the language list, a card with
 * one row per shortcut, and a tip that shows while a shortcut is recorded. The constructor creates
 * the widgets, fills them from the stored settings, and then subscribes to appearance, language
 * and recording changes. The text, colour and language-list methods run again on those changes and
 * so must bear repetition. The switches and the list are filled with their signals blocked, so
 * that loading a value is not taken for the user's choice.
 */
#include "SettingView.h"

#include "AdaptiveWindowPalette.h"
#include "AppKitUpdateManager.h"
#include "AppLanguageType.h"
#include "Appearance.h"
#include "LanguageManager.h"
#include "LaunchAtLoginManager.h"
#include "LocalizedBundle.h"
#include "LoggerManger.h"
#include "MovableWindow.h"
#include "PreferenceKeys.h"
#include "ScreenshotHotKey.h"
#include "SettingShotKeyCellView.h"
#include "StatusBarTableRowView.h"
#include "UserDefaultWrapper.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

namespace zs {
namespace {

constexpr int kRowHeight = 43;
constexpr int kPopUpExtraWidth = 32;
constexpr int kTipInset = 14;

// One wrapper for the whole process, created on first use, with true as the value while nothing is
// stored.
UserDefaultWrapper<bool>& openLoginState() {
    static UserDefaultWrapper<bool> setting(std::string(PreferenceKeys::openLoginState), true);
    return setting;
}

UserDefaultWrapper<bool>& automUpdateState() {
    static UserDefaultWrapper<bool> setting(std::string(PreferenceKeys::autoUpdateState), true);
    return setting;
}

// Plain text keeps Qt from treating a translated string as markup, which a label's default format
// would detect and render.
QLabel* makeLabel(QWidget* parent, int size, int weight) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(shellFont(size, weight));
    return label;
}

// A child widget paints no background by default; without the fill the line would show its
// parent's colour and not its own.
QFrame* makeLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    return line;
}

QFrame* makeBox(QWidget* parent, const char* objectName) {
    auto* box = new QFrame(parent);
    box->setObjectName(QString::fromUtf8(objectName));
    return box;
}

// The selector names this one box: QLabel is a QFrame too, so a bare QFrame rule would draw the
// border and corners round the labels inside the card. The object name must therefore be set
// first, as makeBox does.
void styleBox(QFrame* box) {
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; "
                                      "border-radius: 8px; }")
                           .arg(box->objectName(), shellColor("WindowSurfaceColor").name(),
                                shellColor("SettingBorderColor").name()));
}

// The layout moves title and control under the new row, whatever parent they were made with; the
// stretch holds them at opposite edges.
QWidget* makeRow(QWidget* parent, QWidget* title, QWidget* control) {
    auto* row = new QWidget(parent);
    row->setFixedHeight(kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->addWidget(title);
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

} // namespace

SettingView::SettingView(QWidget* parent, ScreenshotHotKey* owner, LanguageManager* manager)
    : QWidget(parent), m_hotKeys(owner), m_language(manager) {
    m_generalLable = makeLabel(this, 13, QFont::DemiBold);
    m_generalStackView = makeBox(this, "generalStackView");
    m_openLoginLable = makeLabel(m_generalStackView, 13, QFont::Normal);
    m_openLoginSwitch = new QCheckBox(m_generalStackView);
    m_generalSeparatorLine = makeLine(m_generalStackView);
    m_automUpdateLable = makeLabel(m_generalStackView, 13, QFont::Normal);
    m_automSwitchButton = new QCheckBox(m_generalStackView);
    m_automSeparatorLine = makeLine(m_generalStackView);
    m_languageLable = makeLabel(m_generalStackView, 13, QFont::Normal);
    m_generalLanguagePopButton = new QComboBox(m_generalStackView);
    m_keyboradShotcutLable = makeLabel(this, 13, QFont::DemiBold);
    m_hotKeyBgView = makeBox(this, "hotKeyBgView");
    m_hotKeyTable = new QWidget(m_hotKeyBgView);
    m_shortcutTipLable = makeLabel(this, 12, QFont::Normal);
    m_shortcutTipLable->setWordWrap(true);
    m_shortcutTipLable->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // updateShortcutTip takes the same inset off both sides when it measures the text, so the two
    // must stay equal or the wrapped lines would differ from the height reserved.
    m_shortcutTipLable->setContentsMargins(kTipInset, 0, kTipInset, 0);

    auto* general = new QVBoxLayout(m_generalStackView);
    general->setContentsMargins(0, 0, 0, 0);
    general->setSpacing(0);
    general->addWidget(makeRow(m_generalStackView, m_openLoginLable, m_openLoginSwitch));
    general->addWidget(m_generalSeparatorLine);
    general->addWidget(makeRow(m_generalStackView, m_automUpdateLable, m_automSwitchButton));
    general->addWidget(m_automSeparatorLine);
    general->addWidget(makeRow(m_generalStackView, m_languageLable, m_generalLanguagePopButton));

    auto* table = new QVBoxLayout(m_hotKeyBgView);
    table->setContentsMargins(0, 0, 0, 0);
    table->addWidget(m_hotKeyTable);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(0);
    auto addInset = [&](QWidget* widget, int spacingAfter) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 0, 20, 0);
        row->addWidget(widget);
        layout->addLayout(row);
        layout->addSpacing(spacingAfter);
    };
    addInset(m_generalLable, 8);
    addInset(m_generalStackView, 16);
    addInset(m_keyboradShotcutLable, 8);
    addInset(m_hotKeyBgView, 16);
    layout->addWidget(m_shortcutTipLable);
    layout->addStretch(1);

    // Connected before the widgets are filled, so the setup methods have to block the signals of
    // the two switches. The list uses activated, which Qt emits for a user's pick and not for
    // setCurrentIndex.
    connect(m_openLoginSwitch, &QCheckBox::toggled, this, &SettingView::switchValueChanged);
    connect(m_automSwitchButton, &QCheckBox::toggled, this, &SettingView::automSwitchValueChanged);
    connect(m_generalLanguagePopButton, &QComboBox::activated, this, &SettingView::languageChanged);

    setUpGeneralSection();
    setUpLanguagePopUp();
    setUpShortcutTable();
    applyLocalizedTexts();
    applyColors();
    connect(&Appearance::shared(), &Appearance::changed, this, &SettingView::applyColors);
    observeLanguageChanges();
    // The pointer turns null when the view is destroyed, so a signal sent later finds nothing to
    // call.
    QPointer<SettingView> self(this);
    m_allCancelAble.push_back(hotKeys().shortcutChangeState.subscribe([self](bool recording) {
        if (self)
            self->updateShortcutTip(recording);
    }));
}

SettingView::~SettingView() = default;

ScreenshotHotKey& SettingView::hotKeys() const {
    return m_hotKeys ? *m_hotKeys : ScreenshotHotKey::shared();
}

LanguageManager& SettingView::language() const {
    return m_language ? *m_language : LanguageManager::shared();
}

// Has to cover m_hotKeyList, since reloadHotKeyTable configures only rows that exist. At 43 pixels
// each, the four rows make a table 172 pixels high.
int SettingView::numberOfRows() {
    return 4;
}

int SettingView::heightOfRow(int) {
    return kRowHeight;
}

void SettingView::observeLanguageChanges() {
    QPointer<SettingView> self(this);
    m_allCancelAble.push_back(language().languageChangedSubject.subscribe([self](const auto&) {
        if (!self)
            return;
        self->applyLocalizedTexts();
        self->setUpLanguagePopUp();
    }));
}

void SettingView::setUpGeneralSection() {
    m_shortcutTipLable->hide();
    const QSignalBlocker automBlocker(m_automSwitchButton);
    m_automSwitchButton->setChecked(automUpdateState().value());
    // Without this block, opening the page with a stored true would emit toggled and make
    // switchValueChanged call the launch-at-login manager.
    const QSignalBlocker loginBlocker(m_openLoginSwitch);
    m_openLoginSwitch->setChecked(openLoginState().value());
}

// Changes launch at login first and stores the choice only when that worked. On failure the box
// and the setting take the opposite of what was asked: a failed turn-on leaves both off.
void SettingView::switchValueChanged(bool on) {
    std::string why;
    const bool done = on ? LaunchAtLoginManager::enable(&why) : LaunchAtLoginManager::disable(&why);
    if (!done) {
        logPrint(std::string("[Settings] launch at login could not be turned ") +
                 (on ? "on" : "off") + ": " + why);
        // Unblocked, turning the box back would emit toggled again and start the opposite request
        // at once.
        const QSignalBlocker blocker(m_openLoginSwitch);
        m_openLoginSwitch->setChecked(!on);
        openLoginState().setValue(!on);
        return;
    }
    openLoginState().setValue(on);
}

void SettingView::automSwitchValueChanged(bool on) {
    automUpdateState().setValue(on);
}

void SettingView::setUpLanguagePopUp() {
    QComboBox* popUp = m_generalLanguagePopButton;
    const QSignalBlocker blocker(popUp);
    popUp->clear();
    // One item per choice: the system choice heads the list once (a title item of its own
    // would show it twice in a list that has no title).
    popUp->addItems(AppLanguage::allDisplayNames());
    const QString current = AppLanguage::displayName(language().selectedLanguage());
    // findText answers -1 for a name that is not in the list; the maximum turns that into 0, the
    // first item.
    popUp->setCurrentIndex(std::max(0, popUp->findText(current, Qt::MatchExactly)));
    popUp->setFixedHeight(28);
    // Has to follow the refill, because it also measures: the button's width comes from the
    // current text and the open list's from all the names.
    stylePopUp();
}

// name() without a format gives #rrggbb and drops the alpha; the selection fill asks for HexArgb
// to keep it. The sheet is set before the two fit calls because its padding and border count in
// the size the style reports.
void SettingView::stylePopUp() {
    m_generalLanguagePopButton->setStyleSheet(
        QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 8px; background: %2; "
                       "padding: 2px 22px 2px 8px; color: %3; }"
                       "QComboBox::drop-down { border: none; width: 18px; }"
                       "QComboBox QAbstractItemView { border: 1px solid %1; background: %4; "
                       "color: %3; selection-background-color: %5; selection-color: %3; }")
            .arg(shellColor("SettingPopButtonBoderColor").name(),
                 shellColor("SettingPopButtonBgColor").name(), shellColor("WindowTextColor").name(),
                 shellColor("WindowSurfaceColor").name(),
                 shellColor("zento.Screenshot.selectedFill").name(QColor::HexArgb)));
    fitPopUpWidth(kPopUpExtraWidth);
    fitPopUpList();
}

void SettingView::applyColors() {
    const QColor text = shellColor("WindowTextColor");
    for (QLabel* label : {m_generalLable, m_openLoginLable, m_automUpdateLable, m_languageLable,
                          m_keyboradShotcutLable})
        setTextColor(label, text);
    setTextColor(m_shortcutTipLable, shellColor("Color4E4E4E"));
    for (QFrame* line : {m_generalSeparatorLine, m_automSeparatorLine})
        setBackgroundColor(line, shellColor("SettingSpearatorColor"));
    // The colours are written into the style sheets as text, so the sheets have to be built anew
    // for each appearance.
    styleBox(m_generalStackView);
    styleBox(m_hotKeyBgView);
    stylePopUp();
    // Inside a style-sheeted card the switches no longer take the window's palette: each gets
    // it itself, so its box is drawn on the card's colour.
    const QPalette native = AdaptiveWindowPalette::palette(Appearance::shared().isDark());
    for (QCheckBox* toggle : {m_openLoginSwitch, m_automSwitchButton})
        toggle->setPalette(native);
}

// Fixes the button's width to the larger of two measures of the current text. For an advance of
// 50.3 the text counts as 51, and 51 + 32 gives 83; if the style asks for 95, the button becomes
// 95 wide.
void SettingView::fitPopUpWidth(int extraWidth) {
    QComboBox* popUp = m_generalLanguagePopButton;
    // With no current item there is no text to measure, and the width stays as it was.
    if (popUp->currentIndex() < 0)
        return;
    const QFontMetricsF metrics(popUp->font());
    const int text =
        static_cast<int>(std::ceil(metrics.horizontalAdvance(popUp->currentText().trimmed())));
    // The style's own frame, padding and arrow, so the title is never cut.
    QStyleOptionComboBox option;
    option.initFrom(popUp);
    option.currentText = popUp->currentText();
    const QSize styled = popUp->style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                          QSize(text, metrics.height()), popUp);
    popUp->setFixedWidth(std::max(text + extraWidth, styled.width()));
}

// Sets the open list's minimum width from its widest item. With a widest hint of 120 and a frame
// of 1, the list gets 120 + 2 + 8 = 130, and the container around it 130 plus its own left and
// right margins.
void SettingView::fitPopUpList() {
    QComboBox* popUp = m_generalLanguagePopButton;
    QAbstractItemView* list = popUp->view();
    int widest = 0;
    for (int row = 0; row < popUp->count(); ++row)
        widest = std::max(widest, list->sizeHintForIndex(popUp->model()->index(row, 0)).width());
    // Every name whole in the open list, however narrow the button.
    const int width = widest + 2 * list->frameWidth() + 8;
    list->setMinimumWidth(width);
    if (QWidget* container = list->parentWidget())
        container->setMinimumWidth(width + container->contentsMargins().left() +
                                   container->contentsMargins().right());
}

void SettingView::languageChanged(int index) {
    if (index < 0 || index >= m_generalLanguagePopButton->count())
        return;
    // Copied before the choice is set, because the language subscription clears and refills this
    // very list.
    const QString title = m_generalLanguagePopButton->itemText(index);
    fitPopUpWidth(kPopUpExtraWidth);
    // The pick is matched by its name and not by its index, so the list need not follow the order
    // of allCases. A title that no case has changes nothing.
    for (AppLanguageType candidate : AppLanguage::allCases()) {
        if (AppLanguage::displayName(candidate) == title) {
            language().setSelectedLanguage(candidate);
            return;
        }
    }
}

// Run once, from the constructor: a second run would append four more rows to m_rows and m_cells,
// and Qt does not accept a second layout on the same widget.
void SettingView::setUpShortcutTable() {
    auto* layout = new QVBoxLayout(m_hotKeyTable);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int row = 0; row < numberOfRows(); ++row) {
        auto* rowView = new StatusBarTableRowView(m_hotKeyTable);
        rowView->setFixedHeight(heightOfRow(row));
        rowView->setSeparatorColor(AssetColors::named(QStringLiteral("SettingBorderColor")));
        rowView->setShowSeparator(true);
        rowView->setSeparatorOrgX(0);
        // The owner is passed on as it is, null included; the cell then falls back to the shared
        // one by the same rule as hotKeys() here, so page and rows use the same instance.
        auto* cell = new SettingShotKeyCellView(m_hotKeys, rowView);
        auto* rowLayout = new QVBoxLayout(rowView);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(cell);
        layout->addWidget(rowView);
        m_rows.append(rowView);
        m_cells.append(cell);
    }
    reloadHotKeyTable();
}

// Configures rows and operations pairwise up to the shorter of the two lists. It also runs on each
// language change, since the titles are localised in configure.
void SettingView::reloadHotKeyTable() {
    for (int row = 0; row < m_cells.size(); ++row) {
        if (row < static_cast<int>(m_hotKeyList.size()))
            m_cells[row]->configure(m_hotKeyList[row]);
    }
}

void SettingView::applyLocalizedTexts() {
    m_shortcutTipLable->setText(localized(QStringLiteral("SHORTCUT_TIP")));
    // window() returns the view itself while no window holds it, so a call from the constructor
    // without a parent sets the labels only and leaves the title alone.
    if (QWidget* top = window(); top && top != this) {
        top->setWindowTitle(
            localizedFormat(QStringLiteral("SETTING_TITLE"),
                            {QString::fromStdString(AppKitUpdateManager::hostAppDisplayName())}));
    }
    m_languageLable->setText(localized(QStringLiteral("LANGUAGE_TITLE")));
    m_openLoginLable->setText(localized(QStringLiteral("OPENT_AT_LOGIN")));
    m_generalLable->setText(localized(QStringLiteral("GENERAL_TITLE")));
    m_keyboradShotcutLable->setText(localized(QStringLiteral("KEYBOARD_SHORTCUTS")));
    m_automUpdateLable->setText(localized(QStringLiteral("AUTOM_CHECK_UPDATE")));
    reloadHotKeyTable();
}

// Makes the window taller to show the tip and takes the height back when recording ends. In a
// window 400 wide and 500 high the text wraps at 400 - 28 = 372; if it is 32 high, the tip takes
// 42 and the window grows to 542, then returns to 500. The change is relative to the present
// height, so calls with true and false have to alternate.
void SettingView::updateShortcutTip(bool recording) {
    QWidget* top = window();
    if (!top || top == this)
        return;
    const QRect frame = top->geometry();
    int height = 30;
    // Measured on the first call and kept, so that the amount taken away equals the amount added.
    if (m_lableHeight) {
        height = *m_lableHeight;
    } else {
        const int width = frame.width();
        const QString tip = localized(QStringLiteral("SHORTCUT_TIP"));
        height = 10;
        // A window no wider than the two insets, 28 pixels, or an empty tip leaves just the 10
        // pixels of padding.
        if (width - 2 * kTipInset > 0 && !tip.isEmpty()) {
            const QFontMetrics metrics(m_shortcutTipLable->font());
            height += metrics
                          .boundingRect(QRect(0, 0, width - 2 * kTipInset, INT_MAX),
                                        Qt::TextWordWrap, tip)
                          .height();
        }
        m_lableHeight = height;
    }
    m_shortcutTipLable->setFixedHeight(height);
    m_shortcutTipLable->setVisible(recording);
    const int change = recording ? height : -height;
    const QSize size(frame.width(), frame.height() + change);
    // The window is of fixed size: its bounds move with it, its top edge stays.
    top->setFixedSize(size);
    top->setGeometry(QRect(frame.topLeft(), size));
}

} // namespace zs
