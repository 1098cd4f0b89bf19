/*
 * Shows one operation's title and shortcut and stores what its button records. configure ties the
 * row to an operation and must come first, since a recording that arrives earlier is dropped. Each
 * later recording goes from the button's callback to applyRecordedShortcut, which stores or
 * refuses it and then configures the row again from the setting.
 */
#include "SettingShotKeyCellView.h"

#include "AppDelegate.h"
#include "Appearance.h"
#include "LocalizedBundle.h"
#include "MovableWindow.h"
#include "ScreenshotHotKey.h"
#include "ShortcutDisplayText.h"
#include "ShortcutRecorderButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace zs {

SettingShotKeyCellView::SettingShotKeyCellView(ScreenshotHotKey* owner, QWidget* parent)
    : QWidget(parent), m_keyName(new QLabel(this)), m_keyButton(new ShortcutRecorderButton(this)),
      m_hotKeys(owner) {
    m_keyName->setFont(shellFont(13, QFont::Normal));
    // Run once now and again on each appearance change; with this row as the connection's context,
    // Qt drops the connection when the row is destroyed.
    const auto applyColors = [this] { setTextColor(m_keyName, shellColor("WindowTextColor")); };
    applyColors();
    connect(&Appearance::shared(), &Appearance::changed, this, applyColors);
    m_keyButton->setHotKeys(owner);
    m_keyButton->shortcutRecordedFinshed =
        [self = QPointer<SettingShotKeyCellView>(this)](const std::optional<ShortcutConfig>& s) {
            if (self)
                self->applyRecordedShortcut(s);
        };

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->addWidget(m_keyName);
    layout->addStretch(1);
    layout->addWidget(m_keyButton);
}

ScreenshotHotKey& SettingShotKeyCellView::hotKeys() const {
    return m_hotKeys ? *m_hotKeys : ScreenshotHotKey::shared();
}

// An operation without a setting changes the title but leaves the button's text as it was.
void SettingShotKeyCellView::configure(OperationType operation) {
    m_operType = operation;
    m_keyName->setText(localized(QString::fromUtf8(Operation::rawValue(operation))));
    if (auto* setting = hotKeys().shortcutConfig(operation)) {
        m_keyButton->setTitle(
            ShortcutDisplayText::onScreen(QString::fromStdString(setting->value().displayString)));
    }
}

// An empty shortcut skips the storing and only puts the stored text back on the button.
void SettingShotKeyCellView::applyRecordedShortcut(const std::optional<ShortcutConfig>& shortcut) {
    if (!m_operType)
        return;
    const OperationType operation = *m_operType;
    if (shortcut) {
        ScreenshotHotKey& owner = hotKeys();
        if (ShortcutConfig::isInUse(shortcut->keyCode, shortcut->modifierRaw,
                                    owner.activeHotKeys())) {
            QPointer<SettingShotKeyCellView> self(this);
            ShortcutRecorderButton::showRefusalAlert(window(),
                                                     ShortcutRecorderButton::Refusal::inUse);
            // The window may have closed while the alert ran.
            if (!self)
                return;
        } else if (auto* setting = owner.shortcutConfig(operation)) {
            // Stored before the signal goes out, so a subscriber that reads the setting finds the
            // new combination.
            setting->setValue(*shortcut);
            owner.shortcutChangeSubject.send({});
            if (AppDelegate* delegate = AppDelegate::current())
                delegate->reportUsageEvent("1027");
        }
    }
    configure(operation);
}

} // namespace zs
