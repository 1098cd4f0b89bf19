/*
 * Draws a shortcut as a rounded button and, once pressed, records a new one through an event
 * filter on the whole application. Starting pauses the active hot keys, announces the recording
 * and installs the filter, which feeds key presses to handleKeyDown. That method waits, cancels,
 * records or shows the refusal alert. Each way of ending runs through stopRecording, which hands
 * the result to the callback and then registers the hot keys again or lifts their pause. The
 * callback and the alert may outlive the button, so the code after them avoids its members or
 * checks first that it still exists.
 */
#include "ShortcutRecorderButton.h"

#include "AdaptiveWindowPalette.h"
#include "Appearance.h"
#include "Bundle.h"
#include "KeyEventTranslation.h"
#include "LocalizedBundle.h"
#include "LoggerManger.h"
#include "MovableWindow.h"
#include "ScreenshotHotKey.h"
#include "ShortcutDisplayText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cmath>

namespace zs {
namespace {

namespace flags = EventModifierFlags;

// One function shared by the whole process; while it is empty, showRefusalAlert runs the real
// message box.
std::function<bool(ShortcutRecorderButton::Refusal)>& refusalAlertOverride() {
    static std::function<bool(ShortcutRecorderButton::Refusal)> alert;
    return alert;
}

// Notes whether the alert went away on Escape.
class EscapeWatch : public QObject {
public:
    bool escaped = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            escaped = true;
        // False lets the key travel on, so the box still closes on Escape by itself.
        return false;
    }
};

} // namespace

ShortcutRecorderButton::ShortcutRecorderButton(QWidget* parent) : QAbstractButton(parent) {
    setText(QStringLiteral(" "));
    setFont(shellFont(14, QFont::Normal));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

ShortcutRecorderButton::~ShortcutRecorderButton() {
    // The filter sits on the application object, so it is taken off before this button goes away.
    removeEventMonitor();
    // A window closed while recording must not leave every shortcut paused.
    if (m_isRecording)
        setHotKeysPaused(false);
}

void ShortcutRecorderButton::setHotKeys(ScreenshotHotKey* owner) {
    m_hotKeys = owner;
}

ScreenshotHotKey& ShortcutRecorderButton::hotKeys() const {
    return m_hotKeys ? *m_hotKeys : ScreenshotHotKey::shared();
}

void ShortcutRecorderButton::setTitle(const QString& title) {
    setText(title);
    updateGeometry();
    update();
}

QSize ShortcutRecorderButton::intrinsicContentSize(const QString& title, const QFont& font) {
    const QFontMetricsF metrics(font);
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(title)));
    const int height = static_cast<int>(std::ceil(metrics.height()));
    // Text 50.2 wide is rounded up to 51 and gives 51 + 28 = 79; text 20 wide gives 48, so the
    // minimum of 60 applies.
    return {std::max(minWidth, width + 2 * horizontalPadding), height + 2 * verticalPadding};
}

QSize ShortcutRecorderButton::sizeHint() const {
    return intrinsicContentSize(title(), font());
}

// Command+Option and Command+Shift pass. Command alone fails for want of Shift, and Control+Shift
// fails because Control or Option always requires Command.
bool ShortcutRecorderButton::acceptsModifierFlags(std::uint64_t modifierFlags) {
    const bool command = modifierFlags & flags::command;
    const bool controlOrOption = modifierFlags & (flags::control | flags::option);
    if (controlOrOption)
        return command;
    return command && (modifierFlags & flags::shift);
}

std::optional<ShortcutConfig> ShortcutRecorderButton::shortcutFor(std::uint16_t keyCode,
                                                                  std::uint64_t modifierFlags) {
    // The rule, the stored flags and the display text all use the same normalized value, so they
    // cannot disagree.
    const std::uint64_t normalized = ShortcutConfig::normalizedModifierFlags(modifierFlags);
    const auto key = HotKeyKey::fromVirtualKeyCode(keyCode);
    if (!acceptsModifierFlags(normalized) || !key)
        return std::nullopt;
    return ShortcutConfig{keyCode, normalized, ShortcutConfig::makeDisplayString(normalized, *key)};
}

void ShortcutRecorderButton::setHotKeysPaused(bool paused) {
    for (const auto& hotKey : hotKeys().activeHotKeys()) {
        if (hotKey)
            hotKey->setIsPaused(paused);
    }
}

void ShortcutRecorderButton::startRecording() {
    m_isRecording = true;
    setTitle(localized(QStringLiteral("TYPE_SHORTCUT_TITLE")));
    setHotKeysPaused(true);

    if (QWidget* top = window()) {
        top->raise();
        top->activateWindow();
        // Activation is only a request to the window manager, so the result is looked at half a
        // second later. The check just logs; recording continues either way.
        QTimer::singleShot(500, this, [self = QPointer<ShortcutRecorderButton>(this)] {
            if (self && self->m_isRecording && !self->window()->isActiveWindow())
                logPrint("[Settings] the window manager did not activate the settings window; "
                         "key presses go elsewhere until it is clicked");
        });
    }
    hotKeys().shortcutChangeState.send(true);

    // Clears the flag and the filter left by an earlier start, so calling this twice in a row
    // still leaves a single installation to undo.
    removeEventMonitor();
    qApp->installEventFilter(this);
    m_eventMonitor = true;
}

void ShortcutRecorderButton::stopRecording() {
    m_isRecording = false;
    removeEventMonitor();
    // The owner, the result and the callback are all taken into locals before the callback runs,
    // because it may destroy this button. Resetting the member also keeps an old result out of the
    // next recording, where a cancel must report none.
    ScreenshotHotKey& owner = hotKeys();
    owner.shortcutChangeState.send(false);
    const std::optional<ShortcutConfig> recorded = m_shortcutConfig;
    m_shortcutConfig.reset();
    if (auto finished = shortcutRecordedFinshed)
        finished(recorded);
    // Nothing of this button is touched from here on: the window may have closed while the
    // row's alert ran, and the hot keys come back all the same.
    if (recorded) {
        owner.registerHotKeys();
    } else {
        // Repeats the loop of setHotKeysPaused on the local owner, since calling that method would
        // need this button to be alive.
        for (const auto& hotKey : owner.activeHotKeys()) {
            if (hotKey)
                hotKey->setIsPaused(false);
        }
    }
}

void ShortcutRecorderButton::removeEventMonitor() {
    if (!m_eventMonitor)
        return;
    if (qApp)
        qApp->removeEventFilter(this);
    m_eventMonitor = false;
}

void ShortcutRecorderButton::handleKeyDown(const TranslatedKey& key) {
    // A modifier pressed alone is only the start of a combination, so recording waits for the main
    // key.
    if (key.isModifierKey)
        return;
    // Tested before the accept rule, so Escape cancels even with modifiers held and can never be
    // recorded.
    if (key.virtualKeyCode == escapeKeyCode) {
        stopRecording();
        return;
    }
    if (key.virtualKeyCode) {
        if (auto shortcut = shortcutFor(*key.virtualKeyCode, key.modifierFlags)) {
            m_shortcutConfig = shortcut;
            stopRecording();
            return;
        }
    }
    // The alert runs its own event loop, in which this button can be deleted or the recording
    // stopped; both are checked before stopping here.
    QPointer<ShortcutRecorderButton> self(this);
    const bool escaped = showRefusalAlert(window(), Refusal::notAllowed);
    if (self && escaped && m_isRecording)
        stopRecording();
}

bool ShortcutRecorderButton::eventFilter(QObject* watched, QEvent* event) {
    if (!m_isRecording)
        return false;
    // The refusal alert and other modal windows keep their own events.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // The application sees a press once per widget it travels through; the first one
        // decides, and the press goes on.
        if (!watched->isWidgetType())
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            return false;
        // The press may belong to any widget, so its global position is converted to this button's
        // coordinates.
        const QPoint inButton = mapFromGlobal(mouse->globalPosition().toPoint());
        // A press inside is left to mousePressEvent. Stopping here as well would clear
        // m_isRecording first, and mousePressEvent would then start a new recording.
        if (!rect().contains(inButton))
            stopRecording();
        return false;
    }
    case QEvent::ShortcutOverride:
        // Taken, so no shortcut of a window acts on the key.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        const TranslatedKey key = KeyEventTranslation::translate(*static_cast<QKeyEvent*>(event));
        handleKeyDown(key);
        // Swallowed whatever handleKeyDown decided; no member is read after it, as the button may
        // be gone by now.
        return true;
    }
    case QEvent::KeyRelease:
        // Releases are held back too, so no widget sees a release without its press.
        return true;
    default:
        return false;
    }
}

void ShortcutRecorderButton::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!isEnabled())
        return;
    // Acts on the press, so a second press on the button cancels the recording.
    if (m_isRecording)
        stopRecording();
    else
        startRecording();
}

void ShortcutRecorderButton::mouseReleaseEvent(QMouseEvent* event) {
    // The press did the work; a button of this kind sends no click of its own.
    event->accept();
}

void ShortcutRecorderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels: a button 100 wide is
    // outlined from 0.5 to 99.5, inside its bounds.
    const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(shellColor("SettingPopButtonBoderColor"), 1));
    painter.setBrush(shellColor("SettingPopButtonBgColor"));
    painter.drawRoundedRect(plate, 8, 8);
    painter.setPen(shellColor(isEnabled() ? "WindowTextColor" : "Color939393"));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, ShortcutDisplayText::isolated(title()));
}

QString ShortcutRecorderButton::refusalMessage(Refusal reason) {
    return localized(reason == Refusal::inUse ? QStringLiteral("CHANGE_SHORT_KEY_ERROR_TITP")
                                              : QStringLiteral("SHORTCUT_NOT_ALLOWED_TIP"));
}

bool ShortcutRecorderButton::showRefusalAlert(QWidget* parent, Refusal reason) {
    if (auto& alert = refusalAlertOverride()) {
        // Runs a copy, so the function may replace or clear the override while it is still
        // executing.
        auto copy = alert;
        return copy(reason);
    }
    QMessageBox box(parent);
    box.setPalette(AdaptiveWindowPalette::palette(Appearance::shared().isDark()));
    box.setIcon(QMessageBox::Critical);
    std::string name = Bundle::displayName();
    box.setWindowTitle(QString::fromStdString(name.empty() ? "Zento Screenshot" : name));
    box.setText(refusalMessage(reason));
    QPushButton* ok = box.addButton(localized(QStringLiteral("OK")), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    EscapeWatch watch;
    box.installEventFilter(&watch);
    // A focused button receives the key before the box does, so both are watched.
    ok->installEventFilter(&watch);
    box.exec();
    return watch.escaped;
}

void ShortcutRecorderButton::setRefusalAlertForTesting(std::function<bool(Refusal)> alert) {
    refusalAlertOverride() = std::move(alert);
}

} // namespace zs
